// Cameras: the follow rule (borders, speeds, the room's edges, update scripts), the manager's
// slots and growth, applying a camera (the view area recovered from its matrices, perspective
// cameras over the whole room, the y-flipped projection), script values, saved cameras read
// back into their slots and damaged saves refused, the view rectangle cache, and the cameras the
// room loader, room copies and room end make and free.
#include "room/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/ibuffer.h"
#include "draw/cull_rect.h"
#include "draw/graphics_state.h"
#include "game/data_file.h"
#include "instance/event_dispatch.h"
#include "instance/instance_id_map.h"
#include "instance/object_types.h"
#include "room/room.h"
#include "room/room_list.h"
#include "room/view_cache.h"
#include "support/data_file_writer.h"
#include "support/null_device_fixture.h"
#include "support/object_cleanup.h"
#include "support/object_types.h"
#include "support/test_room.h"
#include "support/values.h"
#include "value/instance.h"
#include "value/script_ref.h"
#include "value/variable_names.h"
#include "vm/errors.h"

namespace camera_test {

namespace {

// Registered from a static initialiser, so the environment is in place before main starts the
// tests. GoogleTest takes ownership of it, which is why nothing here deletes it.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// Back to a manager as the program starts it: one empty slot, nothing active, no default.
void ResetCameraManager() {
  // Fixtures call this both before and after a test because the manager is a global that outlives
  // them.
  CCameraManager& m = g_CameraManager;
  m.Clear();
  // The vector is emptied before it is resized: resize(1) alone would keep whatever already sits
  // in slot 0. The capacity is a separate field and has to be set to match the one null slot.
  m.cameras.clear();
  m.cameras.resize(1);
  m.capacity = 1;
  m.defaultCameraId = -1;
}

// Shared setup for the tests that need object types, variable tables and the view cache as well as
// cameras. The cameras a test makes belong to g_CameraManager, while function objects made through
// NewMethod belong to the fixture.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole header is saved rather than the one flag, because RoomCameraTest also changes
    // bytecodeVersion in it.
    savedHeader_ = g_GameFile.header;
    g_GameFile.header.newBehaviour = true;
    VariableTablesInit(16, 16);
    Object_Init();
    ResetCameraManager();
    ViewCache_Reset();
  }
  void TearDown() override {
    // Cameras go first, while the function objects their script cells may point to still exist;
    // owned_ is deleted further down. Destroying a camera also detaches its proxy, so the proxies
    // no longer name a camera when the collectable objects are freed.
    ResetCameraManager();
    ViewCache_Reset();
    InstanceIdMap_Clear();
    Object_FreeAll();
    for (QBObjectBase* o : owned_) delete o;
    test::FreeCollectableObjects();
    VariableTablesFree();
    g_GameFile.header = savedHeader_;
  }

  // A 2-D camera of the global manager showing (x, y, w, h) turned 'angle' degrees.
  static CCamera* MakeCamera(float x, float y, float w, float h, float angle = 0.0f) {
    // The manager keeps ownership; the returned pointer is good until the camera is destroyed or
    // the manager is reset.
    CCamera* c = g_CameraManager.Add();
    c->viewX = x;
    c->viewY = y;
    c->viewWidth = w;
    c->viewHeight = h;
    c->viewAngle = angle;
    // The matrices are built around the centre while the fields hold the corner, so half the size
    // is added: x = 10 with w = 320 gives a centre of 170.
    c->BuildOrthoMatrices(x + w * 0.5f, y + h * 0.5f);
    return c;
  }
  // A function object calling 'fn', deleted after the test.
  CScriptRef* NewMethod(ScriptRefNativeFn fn) {
    auto* f = new CScriptRef(0, kKindUnset, false);
    f->nativeFunction = fn;
    owned_.push_back(f);
    return f;
  }
  // The fields are filled in directly, so the value merely points at f. The fixture's owned_ list
  // is what keeps f alive until TearDown.
  static RValue MethodValue(CScriptRef* f) {
    RValue v;
    v.pObj = f;
    v.flags = 0;
    v.kind = kKindObject;
    return v;
  }

  GameFileHeader savedHeader_;
  std::vector<QBObjectBase*> owned_;
};

// ---- Following ----

struct FollowCase {
  const char* name;
  // Corner and size of the view before the update.
  float viewX, viewY, width, height;
  // A speed is the furthest the view may move along that axis in one update: 4 allows four units,
  // 0 holds the view still, and -1 lifts the limit.
  float borderX, borderY, speedX, speedY;
  float targetX, targetY;
  int32_t roomWidth, roomHeight;
  // Corner expected after a single update.
  float wantX, wantY;
};

TEST_F(CameraTest, FollowKeepsTheTargetInsideBordersAtLimitedSpeedWithinTheRoom) {
  // Right-hand rule, for x = 100, width 640, border 32: the target may reach 100 + 640 - 32 = 708.
  // At 710.9 the fraction is dropped, 710 is 2 too far, and the view goes to 102. On the left the
  // limit is 132, so 120 pulls the view back 12 to 88. A border of at least half the size centres
  // instead: 1000 - 320 = 680. Room edges come last: 990 would give 382, held to 1000 - 640 = 360.
  // With a view wider than the room the right edge wins, giving 300 - 400 = -100.
  const FollowCase cases[] = {
      {"border of half the width centres", 0, 0, 640, 480, 320, 32, -1, -1, 1000.7f, 240, 2000, 2000, 680, 0},
      {"border past half the width centres", 0, 0, 640, 480, 400, 32, -1, -1, 1000, 240, 2000, 2000, 680, 0},
      {"border past half the height centres", 0, 0, 640, 480, 32, 300, -1, -1, 300, 1000, 2000, 2000, 0, 760},
      {"30 from the right edge moves 2 right", 100, 0, 640, 480, 32, 32, -1, -1, 710.9f, 240, 2000, 2000, 102, 0},
      {"20 from the left edge moves 12 left", 100, 0, 640, 480, 32, 32, -1, -1, 120, 240, 2000, 2000, 88, 0},
      {"well inside the borders stays", 100, 0, 640, 480, 32, 32, -1, -1, 400, 240, 2000, 2000, 100, 0},
      {"speed 4 limits a move right", 100, 0, 640, 480, 32, 32, 4, 4, 1000, 240, 2000, 2000, 104, 0},
      {"speed 4 limits a move left", 100, 0, 640, 480, 32, 32, 4, 4, 20, 240, 2000, 2000, 96, 0},
      {"speed -1 jumps", 100, 0, 640, 480, 32, 32, -1, -1, 1000, 240, 2000, 2000, 392, 0},
      {"speed 4 limits a move down", 0, 0, 640, 480, 32, 32, 4, 4, 300, 900, 2000, 2000, 0, 4},
      {"speed 0 never moves", 100, 0, 640, 480, 32, 32, 0, 0, 1000, 900, 2000, 2000, 100, 0},
      {"the room's left and top edges", 100, 100, 640, 480, 32, 32, -1, -1, 10, 10, 2000, 2000, 0, 0},
      {"the room's right edge", 100, 0, 640, 480, 32, 32, -1, -1, 990, 240, 1000, 2000, 360, 0},
      {"room 300 wide, view 400 wide", 0, 0, 400, 300, 32, 32, -1, -1, 150, 150, 300, 300, -100, 0},
  };
  for (const FollowCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    test::TestRoom room;
    room.room.width = fc.roomWidth;
    room.room.height = fc.roomHeight;
    // Object index -1 ties the target to no object type, so the camera can reach it just by its
    // id, through the map filled on the next line.
    auto* target = new CInstance(fc.targetX, fc.targetY, 100001, -1, false);
    InstanceIdMap_Add(target);
    CCamera* c = MakeCamera(fc.viewX, fc.viewY, fc.width, fc.height);
    c->borderX = fc.borderX;
    c->borderY = fc.borderY;
    c->speedX = fc.speedX;
    c->speedY = fc.speedY;
    c->target = 100001;
    c->Update();
    EXPECT_FLOAT_EQ(c->viewX, fc.wantX);
    EXPECT_FLOAT_EQ(c->viewY, fc.wantY);
    // The matrices follow the view: the view matrix's inverse sits at the new centre.
    EXPECT_FLOAT_EQ(c->invViewMat.At(3, 0), fc.wantX + fc.width / 2);
    EXPECT_FLOAT_EQ(c->invViewMat.At(3, 1), fc.wantY + fc.height / 2);
    EXPECT_FALSE(c->IsDirty());
    // Each case reuses id 100001 and expects a new camera, so both the camera and the map entry
    // are removed before the next one.
    g_CameraManager.Destroy(c->id);
    InstanceIdMap_Clear();
  }
}

TEST_F(CameraTest, FollowFindsTheFirstLiveInstanceOfAnObjectAndStopsWithoutOne) {
  CObjectType* type = test::DefineObjectType(3, "obj_player", -1);
  test::TestRoom room;
  room.room.width = 4000;
  room.room.height = 4000;
  // The destroyed instance is added to the object first. A search that ignored the flag would pick
  // it and give 2000 + 32 - 640 = 1392 instead of 392.
  auto* destroyed = new CInstance(2000, 0, 100001, 3, false);
  destroyed->instanceFlags |= kInstanceFlagDestroyed;
  Object_AddInstance(type, destroyed);
  Object_AddInstance(type, new CInstance(1000, 0, 100002, 3, false));
  CCamera* c = MakeCamera(0, 0, 640, 480);
  c->borderX = c->borderY = 32;
  c->speedX = c->speedY = -1;
  c->target = 3;
  c->Update();
  EXPECT_FLOAT_EQ(c->viewX, 392);  // the live instance at 1000, not the destroyed one at 2000

  // An object index naming no object, and an instance id naming no instance: no following.
  for (int32_t target : {7, 100099}) {
    c->target = target;
    // With the live instance still at 1000, a follow would move the view away from 5, so an
    // unchanged 5 shows that neither target was resolved to it.
    c->viewX = 5;
    c->Update();
    EXPECT_FLOAT_EQ(c->viewX, 5) << target;
  }
}

// Written by RecordCall and read by the update script test. They are not reset between tests, so
// the expected count of 1 depends on nothing having called RecordCall earlier.
CInstance* g_MethodSelf = nullptr;
int32_t g_MethodEventObject = -2;
int32_t g_MethodCalls = 0;
// Has the signature of a native script function, so it can stand behind a CScriptRef. It notes the
// self instance and the event object as they are during the call, which can't be seen once Update
// has returned.
void RecordCall(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  g_MethodSelf = self;
  g_MethodEventObject = g_CurrentEventObject;
  ++g_MethodCalls;
  RValue_SetReal(&result, 0);
}

TEST_F(CameraTest, AnUpdateScriptReplacesTheFollowAndMinusOneLetsItRun) {
  test::TestRoom room;
  room.room.width = 4000;
  auto* target = new CInstance(1000, 0, 100001, -1, false);
  InstanceIdMap_Add(target);
  // Creates the script instance that methods are called on; it has to run before the first Update
  // that calls one.
  g_CameraManager.RoomStart();
  CCamera* c = MakeCamera(0, 0, 640, 480);
  c->borderX = c->borderY = 32;
  c->speedX = c->speedY = -1;
  c->target = 100001;

  // A method: called on the script instance with event_object the camera's id.
  g_CurrentEventObject = 77;
  const RValue method = MethodValue(NewMethod(RecordCall));
  Camera_SetUpdateScript(c, &method);
  c->Update();
  EXPECT_EQ(g_MethodCalls, 1);
  EXPECT_EQ(g_MethodSelf, g_CameraManager.scriptInstance);
  EXPECT_EQ(g_MethodEventObject, c->id);
  // The camera's id replaces the event object for the length of the call and the earlier value,
  // 77, is put back afterwards.
  EXPECT_EQ(g_CurrentEventObject, 77);
  // Following the target at 1000 would have given 1000 + 32 - 640 = 392, so 0 means the follow was
  // skipped.
  EXPECT_FLOAT_EQ(c->viewX, 0);

  // A script index other than -1 counts as run (there is no such script to run here).
  RValue index;
  RValue_SetReal(&index, 5);
  Camera_SetUpdateScript(c, &index);
  // Nothing moves the camera in this step, so the flag is set by hand to give the update a rebuild
  // to do.
  c->dirty = true;
  c->Update();
  EXPECT_FLOAT_EQ(c->viewX, 0);
  EXPECT_FALSE(c->IsDirty());  // rebuilt all the same

  RValue_SetReal(&index, -1);
  Camera_SetUpdateScript(c, &index);
  c->Update();
  EXPECT_FLOAT_EQ(c->viewX, 392);
}

// ---- Script values ----

TEST_F(CameraTest, ScriptSettersReportInvalidValuesAndStoreThemAllTheSame) {
  CCamera* c = MakeCamera(0, 0, 100, 100);
  struct Setter {
    void (*set)(CCamera*, const RValue*);
    // A pointer to the member lets one loop check that each setter writes its own cell rather than
    // a neighbour's.
    RValue CCamera::*cell;
    const char* name;
  };
  const Setter setters[] = {
      {Camera_SetBeginScript, &CCamera::beginScript, "camera_set_begin_script"},
      {Camera_SetEndScript, &CCamera::endScript, "camera_set_end_script"},
      {Camera_SetUpdateScript, &CCamera::updateScript, "camera_set_update_script"},
  };
  for (const Setter& s : setters) {
    SCOPED_TRACE(s.name);
    RValue text = test::StringValue("scr_follow");
    EXPECT_EQ(test::ErrorOf([&] { s.set(c, &text); }), std::string(s.name) + " :: invalid script reference");
    // The first call is there for its message. The second runs with errors suppressed, so the
    // raised flag and the stored value can be looked at after it; suppression is switched off at
    // once to keep later errors visible.
    g_SuppressErrors = true;
    g_ErrorRaised = false;
    s.set(c, &text);
    g_SuppressErrors = false;
    EXPECT_TRUE(g_ErrorRaised);
    EXPECT_EQ((c->*s.cell).Kind(), kKindString);
    RValue_Free(&text);

    RValue number;
    RValue_SetReal(&number, 12);
    g_ErrorRaised = false;
    s.set(c, &number);
    EXPECT_FALSE(g_ErrorRaised);
    EXPECT_EQ((c->*s.cell).Kind(), kKindReal);
    EXPECT_EQ((c->*s.cell).val, 12.0);
  }
  EXPECT_EQ(c->gcProxy, nullptr);  // numbers need no proxy

  // A method gets the camera a proxy that marks it; destroying the camera detaches the proxy.
  const RValue method = MethodValue(NewMethod(RecordCall));
  Camera_SetBeginScript(c, &method);
  // The proxy is kept in a local because the camera is gone by the time its link is checked. It
  // has to outlive the camera: destroying the camera clears the link and leaves the proxy object
  // in place.
  Camera_GCProxy* proxy = c->gcProxy;
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->objectKind, kObjectKindContainer);
  EXPECT_EQ(proxy->camera, c);
  Camera_SetEndScript(c, &method);
  EXPECT_EQ(c->gcProxy, proxy);  // one proxy per camera
  g_CameraManager.Destroy(c->id);
  EXPECT_EQ(proxy->camera, nullptr);

  RValue valid;
  // A boolean passes the check although it names no script, while an undefined value is refused.
  // The message starts with whatever function name the caller hands in.
  RValue_SetBool(&valid, true);
  EXPECT_TRUE(ScriptRef_Check(&valid, "layer_script_begin"));
  RValue undefinedValue;
  RValue_SetUndefined(&undefinedValue);
  EXPECT_EQ(test::ErrorOf([&] { ScriptRef_Check(&undefinedValue, "layer_script_begin"); }),
            "layer_script_begin :: invalid script reference");
}

// ---- The manager ----

TEST_F(CameraTest, AddFillsFreeSlotsFromTheHintAndDoublesAFullList) {
  // A local manager keeps the growth figures independent of the global one that the fixture
  // resets.
  CCameraManager m;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.Add()->id, i);
    capacities.push_back(m.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));  // full at 4: 8, and id 4
  // Adding a camera also makes its slot the last found one.
  EXPECT_EQ(m.lastFound, 4);

  m.Destroy(1);
  EXPECT_EQ(m.Find(1), nullptr);
  // Slots 2, 3 and 4 are taken, so a search from 2 reaches 5 and passes over the hole at 1. Moving
  // the hint back to 0 makes that hole reachable again.
  m.firstFreeHint = 2;
  EXPECT_EQ(m.Add()->id, 5);  // slot 1 lies before the hint
  m.firstFreeHint = 0;
  EXPECT_EQ(m.Add()->id, 1);
}

TEST_F(CameraTest, PlaceAtGrowsTheListAndRefusesIdsBelowMinusOne) {
  struct Case {
    int32_t index;
    int32_t wantCapacity;
  };
  // Starting from 8 slots, index 5 already fits. Index 12 fits in the doubled list of 16. Indices
  // 16 and 40 lie past that, and the sizes expected for them are the index plus the doubled size:
  // 16 + 16 = 32 and 40 + 16 = 56.
  for (const Case& tc : {Case{40, 56}, Case{12, 16}, Case{16, 32}, Case{5, 8}}) {
    SCOPED_TRACE(tc.index);
    CCameraManager m;
    for (int i = 0; i < 8; ++i) m.Add();
    ASSERT_EQ(m.capacity, 8);
    EXPECT_TRUE(m.PlaceAt(std::make_unique<CCamera>(), tc.index));
    EXPECT_EQ(m.capacity, tc.wantCapacity);
    ASSERT_NE(m.Find(tc.index), nullptr);
    // The camera takes its id from the slot it is placed in, which keeps id and slot index equal.
    EXPECT_EQ(m.Find(tc.index)->id, tc.index);
  }

  CCameraManager m;
  m.Add();
  CCamera* old = m.Add();
  old->viewX = 1;
  // Made active so that the replacement has a stale pointer to clear. From the PlaceAt call on,
  // old points to a destroyed camera and must not be read.
  m.activeCamera = old;
  auto replacement = std::make_unique<CCamera>();
  replacement->viewX = 2;
  EXPECT_TRUE(m.PlaceAt(std::move(replacement), 1));
  EXPECT_EQ(m.Find(1)->viewX, 2.0f);
  EXPECT_EQ(m.activeCamera, nullptr);  // the camera it replaced was destroyed
  EXPECT_EQ(m.Count(), 2);

  EXPECT_TRUE(m.PlaceAt(std::make_unique<CCamera>(), -1));  // as Add: the first free slot
  EXPECT_EQ(m.lastFound, 2);
  EXPECT_FALSE(m.PlaceAt(std::make_unique<CCamera>(), -2));
  EXPECT_FALSE(m.PlaceAt(nullptr, 3));
  // Both refused calls left the list alone: two cameras, plus the one placed through -1.
  EXPECT_EQ(m.Count(), 3);
}

TEST_F(CameraTest, LookupsUseTheLastFoundSlotAndTheCacheBeforeAScan) {
  test::TestRoom room;
  for (int i = 0; i < 4; ++i) g_CameraManager.Add();
  // Cache entry 0 belongs to the default camera and entry v + 1 to view v of the current room, so
  // view 3, whose id names no camera, leaves entry 4 null.
  g_CameraManager.defaultCameraId = 0;
  room.room.views[0].cameraId = 2;
  room.room.views[3].cameraId = 9;  // names no camera
  g_CameraManager.RefreshCache();
  EXPECT_EQ(g_CameraManager.cache[0], Camera_Get(0));
  EXPECT_EQ(g_CameraManager.cache[1], Camera_Get(2));
  EXPECT_EQ(g_CameraManager.cache[4], nullptr);

  // Pointing the last found slot at 3 separates the lookup paths. Camera 2 comes from the cache
  // and leaves the field alone; camera 1 is in neither place, so the scan finds it and moves the
  // field to 1.
  g_CameraManager.lastFound = 3;
  EXPECT_EQ(Camera_Get(2)->id, 2);
  EXPECT_EQ(g_CameraManager.lastFound, 3);  // served by the cache
  EXPECT_EQ(Camera_Get(1)->id, 1);
  EXPECT_EQ(g_CameraManager.lastFound, 1);  // found by the scan
  EXPECT_EQ(Camera_Get(-1), nullptr);
  EXPECT_EQ(Camera_Get(42), nullptr);

  // Destroying the active camera leaves none active, and no cache entry names it.
  EXPECT_EQ(Camera_SetActive(2), Camera_Get(2));
  g_CameraManager.Destroy(2);
  EXPECT_EQ(Camera_GetActive(), nullptr);
  EXPECT_EQ(g_CameraManager.cache[1], nullptr);
  EXPECT_EQ(Camera_Get(2), nullptr);
  g_CameraManager.Destroy(42);  // unknown: nothing
  EXPECT_EQ(g_CameraManager.Count(), 3);
  EXPECT_EQ(Camera_SetActive(42), nullptr);
}

TEST_F(CameraTest, CopiesAreFreedAtRoomEndUnlessTheRoomIsKept) {
  CCamera* source = MakeCamera(10, 20, 300, 200, 15);
  source->speedX = 3;
  source->borderY = 40;
  // No instance has this id; the number is just a value to compare in the copy.
  source->target = 100005;
  RValue script;
  RValue_SetReal(&script, 4);
  Camera_SetEndScript(source, &script);
  // The search for a free slot starts on the source itself, which is occupied, so the copy has to
  // land in a different one.
  g_CameraManager.firstFreeHint = source->id;

  CCamera* copy = g_CameraManager.Copy(source->id);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->id, source->id);
  EXPECT_EQ(copy->viewX, 10.0f);
  EXPECT_EQ(copy->viewAngle, 15.0f);
  EXPECT_EQ(copy->speedX, 3.0f);
  EXPECT_EQ(copy->borderY, 40.0f);
  EXPECT_EQ(copy->target, 100005);
  EXPECT_EQ(copy->endScript.val, 4.0);
  // Compared byte for byte: the copy's combined matrix must be identical to the source's, not just
  // close to it.
  EXPECT_EQ(0, std::memcmp(copy->viewProjMat.m, source->viewProjMat.m, sizeof copy->viewProjMat.m));
  EXPECT_TRUE(copy->destroyAtRoomEnd);
  EXPECT_FALSE(source->destroyAtRoomEnd);
  EXPECT_EQ(g_CameraManager.Copy(42), nullptr);

  test::TestRoom room;
  room.room.views[0].cameraId = copy->id;
  g_CameraManager.RoomStart();
  CInstance* scripts = g_CameraManager.scriptInstance;
  ASSERT_NE(scripts, nullptr);
  EXPECT_EQ(scripts->id, 0);
  EXPECT_EQ(scripts->objectIndex, g_InternalObjectIndex);
  g_CameraManager.RoomStart();
  EXPECT_EQ(g_CameraManager.scriptInstance, scripts);  // made once

  // A persistent room keeps its copies; a room that is left frees them, but never the source.
  room.room.persistent = true;
  Camera_RoomEnd(&room.room);
  // The script instance goes at every room end tried here, even when the persistent room keeps its
  // copied cameras.
  EXPECT_EQ(g_CameraManager.scriptInstance, nullptr);
  EXPECT_NE(Camera_Get(copy->id), nullptr);
  room.room.persistent = false;
  // The id is read before the room ends, since copy is a dangling pointer afterwards.
  const int32_t copyId = copy->id;
  Camera_RoomEnd(&room.room);
  EXPECT_EQ(Camera_Get(copyId), nullptr);
  EXPECT_NE(Camera_Get(source->id), nullptr);
  // Cached pointers have to go together with the cameras they name, or a later lookup could return
  // a freed one.
  for (CCamera* c : g_CameraManager.cache) EXPECT_EQ(c, nullptr);
}

// ---- Applying ----

TEST_F(CameraTest, ApplyRecoversTheViewAreaFromTheMatrices) {
  struct Case {
    float x, y, w, h, angle;
    // The angle recovered from the matrices turns the opposite way: 360 - 30 = 330 and 360 - 200 =
    // 160, while 0 stays 0.
    float wantAngle;
  };
  const Case cases[] = {{10, 20, 320, 240, 0, 0}, {10, 20, 320, 240, 30, 330}, {-50, 5, 200, 400, 90, 270},
                        {0, 0, 640, 480, 200, 160}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.angle);
    CCamera* c = MakeCamera(tc.x, tc.y, tc.w, tc.h, tc.angle);
    EXPECT_TRUE(c->Is2D());
    c->Apply();
    const GraphicsState& g = g_GraphicsState;
    // A tolerance is needed because the rectangle is worked back out of float matrices rather than
    // copied from the camera's fields.
    EXPECT_NEAR(g.viewArea[0], tc.x, 1e-3);
    EXPECT_NEAR(g.viewArea[1], tc.y, 1e-3);
    EXPECT_NEAR(g.viewArea[2], tc.w, 1e-3);
    EXPECT_NEAR(g.viewArea[3], tc.h, 1e-3);
    EXPECT_NEAR(g.viewAngle, tc.wantAngle, 1e-2);
    // Sets the state directly to obtain the expected bounds, overwriting what the first Apply left
    // there. The camera therefore has to be applied again before the comparison.
    Graphics_SetCullRect(tc.x, tc.y, tc.w, tc.h, tc.angle);  // the turned view's bounds
    const CullRect want = Graphics_GetCullRect();
    c->Apply();
    EXPECT_NEAR(Graphics_GetCullRect().left, want.left, 1e-2);
    EXPECT_NEAR(Graphics_GetCullRect().bottom, want.bottom, 1e-2);
  }
}

TEST_F(CameraTest, APerspectiveCameraAppliesTheWholeRoom) {
  CCamera* c = MakeCamera(100, 100, 320, 240);
  // The arguments are the view's centre: 100 + 320 / 2 = 260 and 100 + 240 / 2 = 220.
  c->BuildPerspectiveMatrices(260, 220);
  EXPECT_FALSE(c->Is2D());
  c->Apply();
  EXPECT_EQ(g_GraphicsState.viewArea[2], 1.0f);  // no room: one unit each way
  test::TestRoom room;
  room.room.width = 900;
  room.room.height = 700;
  c->Apply();
  const GraphicsState& g = g_GraphicsState;
  EXPECT_EQ((std::vector<float>{g.viewArea[0], g.viewArea[1], g.viewArea[2], g.viewArea[3], g.viewAngle}),
            (std::vector<float>{0, 0, 900, 700, 0}));
  // Taken as a copy first, because the next call replaces the current rectangle with the expected
  // one.
  const CullRect applied = Graphics_GetCullRect();
  Graphics_SetCullRect(0, 0, 900, 700, 0);
  EXPECT_EQ((std::vector<float>{applied.left, applied.top, applied.right, applied.bottom}),
            (std::vector<float>{Graphics_GetCullRect().left, Graphics_GetCullRect().top,
                                Graphics_GetCullRect().right, Graphics_GetCullRect().bottom}));
  c->dirty = true;
  c->Apply();  // rebuilt as a perspective camera
  EXPECT_FALSE(c->Is2D());
  EXPECT_FALSE(c->IsDirty());

  // An empty perspective view gives no division by zero.
  CCamera* empty = MakeCamera(0, 0, 0, 0);
  // Width and height of 0 would make a plain width-to-height ratio 0 / 0, and the resulting NaN
  // would show up in the projection matrix.
  empty->BuildPerspectiveMatrices(0, 0);
  for (float v : empty->projMat.m) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(CameraTest, ViewCornersAreTheRoomPositionsOfTheClipCorners) {
  CCamera* c = MakeCamera(10, 20, 100, 50);
  float xs[4], ys[4];
  ASSERT_TRUE(Camera_ViewCorners(c->id, xs, ys));
  // The corners run bottom left, bottom right, top right, top left, with y growing downwards in
  // the room: x spans 10 to 10 + 100 and y spans 20 to 20 + 50.
  const float wantX[4] = {10, 110, 110, 10};
  const float wantY[4] = {70, 70, 20, 20};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(xs[k], wantX[k], 1e-3) << k;
    EXPECT_NEAR(ys[k], wantY[k], 1e-3) << k;
  }
  c->viewX = 30;
  c->dirty = true;  // moved: rebuilt before the corners are taken
  ASSERT_TRUE(Camera_ViewCorners(c->id, xs, ys));
  EXPECT_NEAR(xs[0], 30, 1e-3);
  EXPECT_FALSE(Camera_ViewCorners(42, xs, ys));
}

// Built on the device fixture rather than CameraTest, so it empties the global camera manager
// itself, before the device is taken down.
class CameraRendererTest : public test::NullDeviceFixture {
 protected:
  void TearDown() override {
    ResetCameraManager();
    test::NullDeviceFixture::TearDown();
  }
};

TEST_F(CameraRendererTest, ApplyHandsTheRendererTheViewAndTheProjectionFlippedInY) {
  CCamera* c = g_CameraManager.Add();
  c->viewWidth = 320;
  c->viewHeight = 240;
  c->viewAngle = 30;
  c->RebuildMatrices();
  c->Apply();
  float view[16], projection[16];
  GR_D3D_GetMatrix(0, view);
  GR_D3D_GetMatrix(1, projection);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(view[i], c->viewMat.m[i]) << i;
    // Elements 1, 5, 9 and 13 make up the y column, and negating them turns the image over
    // vertically. Exact comparison works even where the element is zero, since -0.0 and 0.0
    // compare equal.
    EXPECT_EQ(projection[i], i % 4 == 1 ? -c->projMat.m[i] : c->projMat.m[i]) << i;
  }
}

// ---- Saved games ----

constexpr int32_t kCameraRecordBytes = 4 + 6 * 16 * 4 + 9 * 4 + 4 + 3 * 4 + 2 * 4;

TEST_F(CameraTest, SavedCamerasComeBackInTheirSlotsWhateverExistedBefore) {
  for (int32_t slot : {0, 2, 5}) {
    auto c = std::make_unique<CCamera>();
    c->viewX = static_cast<float>(slot * 10);
    c->viewWidth = 320;
    c->viewHeight = 200;
    c->speedY = -1;
    c->target = 100000 + slot;
    c->BuildOrthoMatrices(100, 100);
    // One camera is saved with its flag set and the others without, so a loader that cleared the
    // flag or rebuilt the matrices would be noticed.
    c->dirty = slot == 2;
    ASSERT_TRUE(g_CameraManager.PlaceAt(std::move(c), slot));
  }
  RValue script;
  RValue_SetReal(&script, 9);
  Camera_SetBeginScript(Camera_Get(2), &script);
  const RValue method = MethodValue(NewMethod(RecordCall));
  Camera_SetUpdateScript(Camera_Get(5), &method);
  // A copy by value, because the reset below destroys the camera it comes from.
  const Matrix44 savedViewProj = Camera_Get(5)->viewProjMat;

  IBuffer buffer;
  g_CameraManager.Serialise(&buffer);
  // One 4-byte count, a 4-byte presence word for every slot including empty ones, and 4 + 384 + 36
  // + 4 + 12 + 8 = 448 bytes for each of the three cameras.
  EXPECT_EQ(buffer.Size(), 4 + g_CameraManager.capacity * 4 + 3 * kCameraRecordBytes);

  ResetCameraManager();
  // These fill slots 0 to 3, overlapping the saved 0 and 2. Loading must replace those two and
  // remove 1 and 3, which the save marks as empty; camera 1 is active, so that has to be cleared
  // too.
  for (int i = 0; i < 4; ++i) MakeCamera(1, 1, 1, 1);
  Camera_SetActive(1);
  // Writing leaves the position at the end of the data, so the buffer is rewound before it is
  // read.
  buffer.Seek(0, 0);
  ASSERT_TRUE(g_CameraManager.Deserialise(&buffer));

  std::vector<int32_t> ids;
  for (const auto& c : g_CameraManager.cameras) {
    if (c != nullptr) ids.push_back(c->id);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 5}));
  EXPECT_EQ(Camera_GetActive(), nullptr);
  const CCamera* two = Camera_Get(2);
  EXPECT_EQ(two->viewX, 20.0f);
  EXPECT_EQ(two->speedY, -1.0f);
  EXPECT_EQ(two->target, 100002);
  EXPECT_TRUE(two->IsDirty());
  EXPECT_EQ(two->beginScript.Kind(), kKindReal);
  EXPECT_EQ(two->beginScript.val, 9.0);
  const CCamera* five = Camera_Get(5);
  EXPECT_EQ(five->updateScript.Kind(), kKindReal);
  EXPECT_EQ(five->updateScript.val, -1.0);  // a method is saved as none
  EXPECT_EQ(0, std::memcmp(five->viewProjMat.m, savedViewProj.m, sizeof savedViewProj.m));
  // A proxy exists to mark methods, and the saved method came back as the number -1.
  EXPECT_EQ(five->gcProxy, nullptr);
}

// A saved list: 'slots' as the count, then the given (presence, camera id) entries.
IBuffer SavedList(int32_t slots, const std::vector<std::pair<int32_t, int32_t>>& entries) {
  IBuffer b;
  auto s32 = [&](int32_t v) {
    RValue r;
    RValue_SetReal(&r, v);
    b.Write(kBufferS32, &r);
  };
  // The count is written as given and is not tied to the number of entries, which is how a caller
  // makes a list that claims more slots than it contains.
  s32(slots);
  for (const auto& [present, id] : entries) {
    s32(present);
    // An empty slot is just its presence word; a camera record follows when that word is 1.
    if (present != 1) continue;
    // A default camera outside any manager is enough here, as the id is the one field these tests
    // vary.
    CCamera c;
    c.id = id;
    c.Serialise(&b);
  }
  b.Seek(0, 0);
  return b;
}

TEST_F(CameraTest, DamagedSavesAreRefusedAndLeaveTheCamerasAsTheyWere) {
  IBuffer good = SavedList(3, {{1, 0}, {0, 0}, {1, 2}});
  struct Case {
    const char* name;
    IBuffer data;
  };
  std::vector<Case> cases = {
      {"slot count far past the data", SavedList(0x7FFFFFFF, {{1, 0}})},
      {"negative slot count", SavedList(-4, {})},
      {"negative camera id", SavedList(2, {{1, -5}, {0, 0}})},
      {"camera id past the slot count", SavedList(2, {{1, 1000000}, {0, 0}})},
  };
  // The good list is 4 + 3 * 4 + 2 * 448 = 912 bytes long. Steps of 7 put cuts inside words as
  // well as between them, from an empty buffer up to 910 bytes.
  for (int32_t cut = 0; cut < good.Size(); cut += 7) {
    IBuffer shortened;
    shortened.Assign(good.Data(), cut);
    cases.push_back({"cut short", shortened});
  }
  for (Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ResetCameraManager();
    MakeCamera(1, 2, 3, 4);
    MakeCamera(5, 6, 7, 8);
    Camera_SetActive(1);
    tc.data.Seek(0, 0);
    EXPECT_FALSE(g_CameraManager.Deserialise(&tc.data));
    // A refused load must change nothing, so the data has to be checked in full before the present
    // cameras are touched. The cameras, their values and the active one are compared with the
    // state set up above.
    EXPECT_EQ(g_CameraManager.Count(), 2);
    EXPECT_EQ(Camera_Get(1)->viewX, 5.0f);
    EXPECT_EQ(Camera_GetActive(), Camera_Get(1));
    // Guards against growing the list to a slot count taken from the save before that count has
    // been checked.
    EXPECT_LE(g_CameraManager.capacity, 2);
  }
  ResetCameraManager();
  // The undamaged list loads, so the refusals above come from the damage and not from the way
  // SavedList writes.
  EXPECT_TRUE(g_CameraManager.Deserialise(&good));
  EXPECT_EQ(g_CameraManager.Count(), 2);
  EXPECT_NE(Camera_Get(2), nullptr);
}

// ---- The view cache ----

TEST_F(CameraTest, TheSameRectangleTwiceIsBuiltOnceAndCopiedFromTheCache) {
  CCamera* a = MakeCamera(0, 0, 1, 1);
  CCamera* b = MakeCamera(0, 0, 1, 1);
  Camera_SetViewRect(10, 20, 320, 240, 0, a);
  EXPECT_EQ(a->viewX, 10.0f);
  EXPECT_NEAR(g_GraphicsState.viewArea[2], 320, 1e-3);
  // Entries are cameras whose target field holds the frame number of their last use instead of
  // something to follow; -1 marks an unused entry.
  const CCamera& entry = g_ViewRectCache.entries[0];
  EXPECT_EQ(entry.target, 0);  // stamped with the frame number
  EXPECT_EQ(0, std::memcmp(entry.invViewProjMat.m, a->invViewProjMat.m, sizeof entry.invViewProjMat.m));
  EXPECT_EQ(g_ViewRectCache.entries[1].target, -1);

  // A mark in the entry shows that the second camera's matrices came from it, not a new build.
  g_ViewRectCache.entries[0].viewMat.m[12] = 12345.0f;
  // Moves the frame number from 0 to 1, so that the second use can be told apart by its stamp.
  ViewCache_FrameEnd();
  Camera_SetViewRect(10, 20, 320, 240, 0, b);
  EXPECT_EQ(b->viewMat.m[12], 12345.0f);
  EXPECT_EQ(b->viewX, 10.0f);
  EXPECT_EQ(g_ViewRectCache.entries[0].target, 1);
  EXPECT_EQ(g_ViewRectCache.entries[1].target, -1);
  // Only the matrices and the key travel: the target, scripts and flags stay the camera's.
  EXPECT_EQ(b->target, -1);
  EXPECT_EQ(b->id, 1);
}

TEST_F(CameraTest, RectanglesWithinTheToleranceShareAnEntry) {
  struct Case {
    float x;
    bool shares;
  };
  // The first x differs from the stored 1.0 by 0.000005 and matches it; the second differs by
  // 0.0001 and gets entry 1 of its own. The tolerance lies between the two.
  for (const Case& tc : {Case{1.000005f, true}, Case{1.0001f, false}}) {
    SCOPED_TRACE(tc.x);
    ViewCache_Reset();
    CCamera* c = MakeCamera(0, 0, 1, 1);
    Camera_SetViewRect(1.0f, 0, 100, 100, 0, c);
    // The same camera is used for both calls, so the mark can reach it just by being copied back
    // out of the entry.
    g_ViewRectCache.entries[0].viewMat.m[13] = 999.0f;
    Camera_SetViewRect(tc.x, 0, 100, 100, 0, c);
    EXPECT_EQ(c->viewMat.m[13] == 999.0f, tc.shares);
    EXPECT_EQ(g_ViewRectCache.entries[1].target != -1, !tc.shares);
  }
}

TEST_F(CameraTest, ASeventeenthRectangleReplacesTheOldestEntryLowestFirst) {
  CCamera* c = MakeCamera(0, 0, 1, 1);
  // Fills entry i with the rectangle at x = i, each stamped with frame 0, so that position and
  // index agree in the checks below.
  for (int i = 0; i < kViewCacheEntries; ++i) Camera_SetViewRect(static_cast<float>(i), 0, 64, 64, 0, c);
  ViewCache_FrameEnd();
  for (int i : {0, 1, 2, 5}) Camera_SetViewRect(static_cast<float>(i), 0, 64, 64, 0, c);  // used again
  // Entries 0, 1, 2 and 5 now carry frame 1. The oldest are the rest, taken from the lowest index:
  // 3, then 4, then 6, because 5 was used again.
  Camera_SetViewRect(100, 0, 64, 64, 0, c);
  EXPECT_EQ(g_ViewRectCache.entries[3].viewX, 100.0f);  // the lowest of the entries left in frame 0
  EXPECT_EQ(g_ViewRectCache.entries[3].target, 1);
  Camera_SetViewRect(101, 0, 64, 64, 0, c);
  EXPECT_EQ(g_ViewRectCache.entries[4].viewX, 101.0f);
  Camera_SetViewRect(102, 0, 64, 64, 0, c);
  EXPECT_EQ(g_ViewRectCache.entries[6].viewX, 102.0f);
  EXPECT_EQ(g_ViewRectCache.entries[5].viewX, 5.0f);
}

TEST_F(CameraTest, APerspectiveCameraNeverUsesTheCacheAndKeepsItsRectangle) {
  test::TestRoom room;
  CCamera* c = MakeCamera(7, 8, 90, 60);
  c->BuildPerspectiveMatrices(52, 38);
  // For this camera the rectangle goes to the graphics state and the matrices, while its own
  // fields stay as they were.
  Camera_SetViewRect(10, 20, 320, 240, 45, c);
  for (const CCamera& e : g_ViewRectCache.entries) EXPECT_EQ(e.target, -1);
  EXPECT_EQ((std::vector<float>{c->viewX, c->viewY, c->viewWidth, c->viewHeight}),
            (std::vector<float>{7, 8, 90, 60}));
  EXPECT_FALSE(c->Is2D());
  // The angle is passed on as given, 45, and not as the 360 - 45 that applying a 2-D camera would
  // report.
  const GraphicsState& g = g_GraphicsState;
  EXPECT_EQ((std::vector<float>{g.viewArea[0], g.viewArea[1], g.viewArea[2], g.viewArea[3], g.viewAngle}),
            (std::vector<float>{10, 20, 320, 240, 45}));
  EXPECT_FLOAT_EQ(c->invViewMat.At(3, 0), 170);  // looking at the rectangle's centre
  // The camera stands back from the room by the rectangle's width, 320; its own width of 90 plays
  // no part.
  EXPECT_FLOAT_EQ(c->invViewMat.At(3, 2), -320);
  Camera_SetViewRect(1, 2, 3, 4, 0, nullptr);  // no camera: nothing
}

TEST_F(CameraTest, SetupDefaultViewActivatesTheDefaultCameraEvenWhenThereIsNone) {
  CCamera* other = MakeCamera(0, 0, 10, 10);
  Camera_SetActive(other->id);
  // The id is set by hand to an empty slot while another camera is active, so the call has to
  // clear the active camera instead of leaving the old one or resizing it.
  g_CameraManager.defaultCameraId = 5;  // names no camera
  Camera_SetupDefaultView(0, 0, 640, 480, 0);
  EXPECT_EQ(Camera_GetActive(), nullptr);
  EXPECT_EQ(other->viewWidth, 10.0f);

  CCamera* def = Camera_CreateDefault();
  Camera_SetupDefaultView(0, 0, 640, 480, 0);
  EXPECT_EQ(Camera_GetActive(), def);
  EXPECT_EQ(def->viewWidth, 640.0f);
  EXPECT_FALSE(Camera_ActiveIs3D());
}

TEST_F(CameraTest, TheSurfaceStackSavesAndRestoresTheActiveCamera) {
  // The five values are x, y, width, height and angle. The caller owns all three arrays and passes
  // them back unchanged to restore.
  float view[5], viewMatrix[16], projMatrix[16];
  EXPECT_FALSE(Camera_SaveActive(view, viewMatrix, projMatrix));
  CCamera* def = Camera_CreateDefault();
  Camera_SetupDefaultView(0, 0, 640, 480, 0);
  ASSERT_TRUE(Camera_SaveActive(view, viewMatrix, projMatrix));
  EXPECT_EQ(view[2], 640.0f);
  const Matrix44 saved = def->viewProjMat;

  Camera_SetupDefaultView(0, 0, 64, 32, 0);  // a surface target
  EXPECT_EQ(def->viewWidth, 64.0f);
  Camera_RestoreActive(view, viewMatrix, projMatrix);
  EXPECT_EQ(def->viewWidth, 640.0f);
  // An exact match is expected because the saved matrices themselves are put back. The check after
  // it shows that restoring also applies the view to the graphics state.
  EXPECT_EQ(0, std::memcmp(def->viewProjMat.m, saved.m, sizeof saved.m));
  EXPECT_NEAR(g_GraphicsState.viewArea[3], 480, 1e-3);
}

// ---- Rooms ----

class RoomCameraTest : public CameraTest {
 protected:
  void SetUp() override {
    // The base setup comes first since it empties the camera manager. The default camera made last
    // then takes slot 0, and the view cameras of the loaded rooms start at 1.
    CameraTest::SetUp();
    g_GameFile.header.bytecodeVersion = 15;
    Room_Init();
    Camera_CreateDefault();
  }
  void TearDown() override {
    // Rooms are freed while the camera manager still stands. The game file's pointers are cleared
    // here because image_ goes away with the fixture and the base class restores just the header.
    Room_FreeAll();
    g_GameFile.image = nullptr;
    g_GameFile.size = 0;
    g_GameFile.end = nullptr;
    CameraTest::TearDown();
  }
  void Load(test::DataFileWriter& w) {
    // The bytes are kept in a member so that they outlast this call. A failed ASSERT leaves this
    // helper alone; the calling test carries on.
    image_ = w.Build();
    ASSERT_FALSE(image_.empty()) << w.error();
    ASSERT_TRUE(ROOM_Load(test::RoomChunkOf(&image_, w.layout().chunks.at("ROOM"))));
  }
  static test::RoomDef RoomWithViews(int count) {
    test::RoomDef r;
    for (int i = 0; i < count; ++i) {
      test::RoomViewDef v;
      // Views differ in x alone, so view 1 can be recognised by its 100.
      v.viewX = 100 * i;
      v.viewY = 7;
      v.viewWidth = 320;
      v.viewHeight = 240;
      v.hBorder = 40;
      v.vSpeed = 6;
      v.followObject = 3;
      r.views.push_back(v);
    }
    return r;
  }
  std::vector<uint8_t> image_;
};

TEST_F(RoomCameraTest, LoadedViewsGetTemplateCamerasThatRoomCopiesCopy) {
  test::DataFileWriter w;
  w.AddRoom(RoomWithViews(2));
  w.AddRoom(RoomWithViews(1));
  Load(w);
  const CRoom* first = Room_Get(0);
  const CRoom* second = Room_Get(1);
  // Ids are given out in load order across rooms: 0 is the default camera, the first room's views
  // get 1 and 2, the second room's view gets 3, and an unused view keeps -1.
  EXPECT_EQ(first->views[0].cameraId, 1);
  EXPECT_EQ(first->views[1].cameraId, 2);
  EXPECT_EQ(second->views[0].cameraId, 3);
  EXPECT_EQ(second->views[1].cameraId, -1);
  EXPECT_EQ(g_CameraManager.firstFreeHint, 3);  // the last view camera made
  const CCamera* c = Camera_Get(2);
  EXPECT_EQ((std::vector<float>{c->viewX, c->viewY, c->viewWidth, c->viewHeight, c->borderX, c->speedY}),
            (std::vector<float>{100, 7, 320, 240, 40, 6}));
  EXPECT_EQ(c->target, 3);
  // The matrices were built at load time around the view's centre: 100 + 320 / 2 = 260.
  EXPECT_FLOAT_EQ(c->invViewMat.At(3, 0), 260);

  // A live room gets copies, freed when it ends; the templates stay.
  CRoom live;
  Room_SetCurrent(0, &live);
  live.CopyFrom(first, false, false);
  // Ids 0 to 3 belong to the default camera and the three templates, so a copy's id has to lie
  // above them.
  EXPECT_GT(live.views[0].cameraId, 3);
  EXPECT_GT(live.views[1].cameraId, 3);
  EXPECT_EQ(live.views[2].cameraId, -1);
  EXPECT_TRUE(Camera_Get(live.views[0].cameraId)->destroyAtRoomEnd);
  const int32_t copyId = live.views[0].cameraId;
  Camera_RoomEnd(&live);
  EXPECT_EQ(Camera_Get(copyId), nullptr);
  // The default camera and the three templates remain; both copies are gone.
  EXPECT_EQ(g_CameraManager.Count(), 4);
  // live is a local, so it must stop being the current room before this function returns.
  Room_SetCurrent(-1, nullptr);

  // A duplicate room is a template: its cameras are never freed at a room end.
  const int32_t duplicate = Room_Duplicate(0);
  const int32_t duplicateCamera = Room_Get(duplicate)->views[0].cameraId;
  EXPECT_FALSE(Camera_Get(duplicateCamera)->destroyAtRoomEnd);
}

TEST_F(RoomCameraTest, OlderGamesMakeNoViewCameras) {
  // Set before loading, because the loader decides there whether views get cameras. The base
  // TearDown restores the header.
  g_GameFile.header.newBehaviour = false;
  test::DataFileWriter w;
  w.AddRoom(RoomWithViews(2));
  Load(w);
  EXPECT_EQ(Room_Get(0)->views[0].cameraId, -1);
  EXPECT_EQ(g_CameraManager.Count(), 1);  // the default camera made by the fixture
}

}  // namespace

}  // namespace camera_test
