// Saved games in a whole loaded game: a save read back and saved again gives the same bytes
// (rooms, layers of every element kind, instances, globals, cameras and the random state all
// survive), and a damaged save of any kind is refused with a warning and leaves the game exactly
// as it was (a save written after the refusal equals one written before it).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/globals_legacy.h"
#include "data/ibuffer.h"
#include "game/saved_game.h"
#include "instance/instance_box.h"
#include "instance/instance_id_map.h"
#include "instance/instance_state.h"
#include "instance/score_variables.h"
#include "platform/debug_events.h"
#include "platform/random.h"
#include "data/game_image.h"
#include "vm/errors.h"
#include "room/camera.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/data_file_writer.h"
#include "support/loaded_game.h"
#include "support/object_cleanup.h"
#include "support/values.h"
#include "value/array.h"
#include "value/object.h"
#include "value/instance.h"
#include "value/rvalue.h"
#include "value/variable_names.h"

namespace saved_game_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFirstCell = 0xA1B2C301u;

Bytes Save() {
  IBuffer buffer(1);
  EXPECT_TRUE(SavedGame_Write(&buffer));
  return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
}

bool Load(const Bytes& bytes) {
  IBuffer buffer(1);
  buffer.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
  return SavedGame_Read(&buffer);
}

// "" when the two saves are the same; else where they first differ.
std::string Difference(const Bytes& a, const Bytes& b) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::string around;
  for (size_t j = i > 16 ? i - 16 : 0; j < i + 24 && j < a.size() && j < b.size(); ++j) {
    around += std::to_string(a[j]) + "/" + std::to_string(b[j]) + " ";
  }
  return around + "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i);
}

void PutS32(Bytes* bytes, size_t at, int32_t v) { std::memcpy(bytes->data() + at, &v, 4); }

class SavedGameTest : public test::LoadedGameTest {
 protected:
  static std::vector<int32_t> DeactivatedIds() {
    std::vector<int32_t> ids;
    for (CInstance* i = Room_Current()->DeactivatedFirst(); i != nullptr; i = CRoom::DeactivatedNext(i)) {
      ids.push_back(i->id);
    }
    return ids;
  }
  std::vector<int32_t> activeOrder_, deactivatedOrder_;

  // Two rooms. The first is persistent and holds every layer kind the record writes: a
  // background, an assets layer with two tiles and two sprites, a 3 x 2 tilemap, a nameless
  // layer and the instance layer with two instances; it has a view, so a camera. The second
  // holds one instance.
  void StartGame() {
    test::ObjectDef a;
    a.name = "obj_a";
    w_.AddObject(a);
    test::ObjectDef b;
    b.name = "obj_b";
    b.depth = 5;
    b.solid = true;  // its instances are tracked by the collision tree
    w_.AddObject(b);

    test::RoomDef r0;
    r0.name = "rm_first";
    r0.caption = "First";
    r0.persistent = true;
    r0.flags = 0x1 | 0x2;
    test::RoomViewDef view;
    view.visible = true;
    view.viewX = 12;
    view.viewWidth = 200;
    r0.views = {view};
    r0.instances = {{.x = 1, .y = 2, .object = 0, .id = 100001},
                    {.x = 3, .y = 4, .object = 1, .id = 100002},
                    {.x = 5, .y = 6, .object = 0, .id = 100004},
                    {.x = 7, .y = 8, .object = 0, .id = 100005},
                    {.x = 9, .y = 9, .object = 0, .id = 100006}};
    test::RoomLayerDef instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.instanceIds = {100001, 100002, 100004, 100005, 100006};
    test::RoomLayerDef back;
    back.name = "Back";
    back.id = 2;
    back.type = 1;
    back.depth = 100;
    back.bgSprite = 3;
    back.bgHTiled = true;
    test::RoomLayerDef assets;
    assets.name = "Assets";
    assets.id = 3;
    assets.type = 3;
    assets.depth = 50;
    assets.tiles = {{.x = 5, .y = 6, .background = 1, .id = 57}, {.x = 7, .y = 8, .id = 58}};
    assets.sprites = {{.name = "s1", .index = 2, .x = 9, .frame = 3.0f},
                      {.name = "s2", .index = 4, .y = 11}};
    test::RoomLayerDef map;
    map.name = "Map";
    map.id = 4;
    map.type = 4;
    map.depth = 60;
    map.tileset = 1;
    map.tilemapWidth = 3;
    map.tilemapHeight = 2;
    map.cells = {kFirstCell, 2, 3, 4, 5, 6};
    test::RoomLayerDef nameless;
    nameless.id = 5;
    nameless.depth = 70;
    r0.layers = {instances, back, assets, map, nameless};
    w_.AddRoom(r0);

    test::RoomDef r1;
    r1.name = "rm_second";
    r1.instances = {{.x = 20, .y = 30, .object = 0, .id = 100003}};
    test::RoomLayerDef main;
    main.name = "Main";
    main.id = 9;
    main.instanceIds = {100003};
    r1.layers = {main};
    w_.AddRoom(r1);
    w_.gen8().roomOrder = {0, 1};
    w_.gen8().lastInstanceId = 100006;
    Start();
    ASSERT_EQ(Room_CurrentIndex(), 0);
    activeOrder_ = ActiveIds();

    // State a save must carry beyond what the room data gave.
    CInstance* first = Instance_FindById(100001);
    ASSERT_NE(first, nullptr);
    CInstance_SetPosition(first, 10.75f, 2.0f);
    CInstance_ComputeBBox(first, true);  // a save holds the box as it is
    first->alarm[3] = 9;
    RValue* hp = first->GetSlotRef(VariableFindOrAddId("hp"));
    RValue_SetReal(hp, 42.5);
    // Two deactivated instances.
    for (int32_t id : {100006, 100005}) CInstance_Deactivate(Instance_FindById(id));
    Room_Current()->ApplyActivationChanges();
    ASSERT_EQ(Room_Current()->DeactivatedCount(), 2);
    deactivatedOrder_ = DeactivatedIds();
    g_Score = 321;
    Random_SetSeed(77);
    Random_Next();
  }
};

TEST_F(SavedGameTest, ASaveReadBackSavesTheSameBytesAndRestoresTheState) {
  StartGame();
  const Bytes first = Save();
  ASSERT_GT(first.size(), 200u);
  const uint32_t nextDraw = [] {
    RandomStateRecord saved;
    Random_SaveState(&saved);
    const uint32_t v = Random_Next();
    Random_RestoreState(&saved);
    return v;
  }();

  // Everything changes: score, the instance, the random state, the room's layers.
  g_Score = 5;
  Instance_FindById(100001)->x = 0.0f;
  Random_SetSeed(1);
  Layer_Destroy(Room_Current(), 3);
  ASSERT_TRUE(Load(first)) << runtime_.text;

  EXPECT_EQ(g_Score, 321);
  EXPECT_EQ(Room_CurrentIndex(), 0);
  CInstance* restored = Instance_FindById(100001);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->x, 10.75f);
  EXPECT_EQ(restored->alarm[3], 9);
  const RValue* hp = restored->GetSlotRef(VariableFindOrAddId("hp"));
  ASSERT_NE(hp, nullptr);
  EXPECT_EQ(hp->Kind(), kKindReal);
  EXPECT_EQ(hp->val, 42.5);
  EXPECT_EQ(restored->objectIndex, 0);
  EXPECT_NE(Instance_FindById(100002), nullptr);
  EXPECT_EQ(Instance_FindById(100003), nullptr);  // of the other room, which was never entered
  // Active instances in depth order (equal depths as they were), deactivated ones in theirs,
  // flagged as deactivated and as in the deactivated list.
  std::vector<int32_t> active = ActiveIds();
  EXPECT_EQ(active.size(), 3u);
  std::vector<int32_t> kept = activeOrder_;
  std::erase_if(kept, [](int32_t id) { return id == 100005 || id == 100006; });
  EXPECT_EQ(active, kept);
  EXPECT_EQ(DeactivatedIds(), deactivatedOrder_);
  for (CInstance* i = Room_Current()->DeactivatedFirst(); i != nullptr; i = CRoom::DeactivatedNext(i)) {
    EXPECT_TRUE(CInstance_HasFlag(i, kInstanceFlagInDeactivatedList));
    EXPECT_TRUE(CInstance_HasFlag(i, kInstanceFlagDeactivated));
  }
  EXPECT_NE(Instance_FindById(100005), nullptr);
  EXPECT_EQ(Random_Next(), nextDraw);
  CRoom* room = Room_Current();
  ASSERT_NE(room, nullptr);
  EXPECT_STREQ(room->caption.get(), "First");
  EXPECT_TRUE(room->clearViewBackground);  // kept from the room's template
  EXPECT_EQ(room->views[0].viewX, 12.0f);
  CLayer* nameless = Layer_FindById(room, 5);
  ASSERT_NE(nameless, nullptr);
  EXPECT_EQ(nameless->name, nullptr);  // a layer without a name comes back without one
  CLayer* map = Layer_FindById(room, 4);
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->elements.first, nullptr);
  ASSERT_EQ(map->elements.first->kind, LayerElementKind::Tilemap);
  const auto* tilemap = static_cast<const CLayerTilemapElement*>(map->elements.first);
  EXPECT_EQ(tilemap->width, 3);
  EXPECT_EQ(tilemap->cells[0], kFirstCell);
  EXPECT_EQ(tilemap->cells[5], 6u);
  ASSERT_NE(Layer_FindById(room, 3), nullptr);
  EXPECT_EQ(Layer_FindById(room, 3)->elements.count, 4);
  // Instances are back on their layer.
  EXPECT_EQ(Layer_GetInstanceLayer(room, 100001), 1);

  // Saved again straight away, the game gives the first save's bytes (the random draw above
  // is put back first).
  Random_SetSeed(77);
  Random_Next();
  const Bytes second = Save();
  EXPECT_EQ(Difference(first, second), "");
}

TEST_F(SavedGameTest, AStructInAGlobalRefusesTheSaveWithAMessage) {
  StartGame();
  RValue* slot = &g_pGlobalObject->slots[VariableFindOrAddGlobalId("log")];
  const RValue kept = *slot;
  // A struct nothing else holds: the collector frees it once the slot lets go of it.
  *slot = test::Object(new QBObjectBase(0, kKindUnset));
  IBuffer buffer(1);
  EXPECT_FALSE(SavedGame_Write(&buffer));
  EXPECT_EQ(buffer.Position(), 0);  // nothing written
  EXPECT_NE(runtime_.text.find("global.log holds a struct or method"), std::string::npos)
      << runtime_.text;
  *slot = kept;
  // The same for a struct inside an array an instance variable holds.
  runtime_.text.clear();
  RValue* hp = Instance_FindById(100001)->GetSlotRef(VariableFindOrAddId("hp"));
  const RValue number = *hp;
  RefDynamicArrayOfRValue* array = ArrayCreate();
  ASSERT_TRUE(array->Resize(2));
  *array->Item(1) = test::Object(new QBObjectBase(0, kKindUnset));
  hp->pArray = array;
  hp->kind = kKindArray;
  EXPECT_FALSE(SavedGame_Write(&buffer));
  EXPECT_EQ(buffer.Position(), 0);
  EXPECT_NE(runtime_.text.find("variable hp of instance 100001 holds a struct or method"),
            std::string::npos)
      << runtime_.text;
  *hp = number;
}

TEST_F(SavedGameTest, DamagedSavesAreRefusedAndChangeNothing) {
  StartGame();
  const Bytes good = Save();
  const int32_t elementIds = g_LayerSystem.nextElementId;

  // Where the blocks start, from the writers of the blocks themselves.
  size_t runState = 8 * 4;
  for (const RefString* caption : {g_CaptionScore, g_CaptionLives, g_CaptionHealth}) {
    runState += std::strlen(caption != nullptr ? caption->text : "\x04") + 1;
  }
  runState += 2 * 4 + 8 + 4 + 3 * 4;
  IBuffer globals(1);
  Globals_SaveLegacy(&globals);
  IBuffer cameras(1);
  g_CameraManager.Serialise(&cameras);
  const size_t roomCountAt = runState + globals.Position() + cameras.Position();
  size_t cellAt = 0;
  for (size_t i = 0; i + 4 <= good.size(); ++i) {
    if (std::memcmp(good.data() + i, &kFirstCell, 4) == 0) cellAt = i;
  }
  ASSERT_GT(cellAt, 12u);

  struct Row {
    std::string what;
    Bytes bytes;
    std::string warning;
  };
  std::vector<Row> rows;
  auto patched = [&good](size_t at, int32_t v) {
    Bytes b = good;
    PutS32(&b, at, v);
    return b;
  };
  rows.push_back({"another format's tag", patched(0, 853), "not a saved game"});
  rows.push_back({"current room past the end", patched(8, 2), "current room 2"});
  rows.push_back({"current room far past the end", patched(8, 1 << 30), "current room"});
  rows.push_back({"no current room", patched(8, -1), "current room -1"});
  rows.push_back({"a state request for a room past the end", patched(12, 2), "state request 2"});
  rows.push_back({"a state request of no kind", patched(12, -300), "state request -300"});
  rows.push_back({"a huge global count", patched(runState, 0x7FFFFFFF), "globals"});
  rows.push_back({"a huge camera count", patched(runState + globals.Position(), 0x7FFFFFFF),
                  "cameras"});
  rows.push_back({"a huge room count", patched(roomCountAt, 0x7FFFFFFF), "room"});
  rows.push_back({"another room count", patched(roomCountAt, 3), "3 rooms"});
  rows.push_back({"a huge tilemap", [&] {
                    Bytes b = patched(cellAt - 12, 0x10000);
                    PutS32(&b, cellAt - 8, 0x10000);
                    return b;
                  }(), "room 0"});
  rows.push_back({"a negative tilemap width", patched(cellAt - 12, -3), "room 0"});
  rows.push_back({"virtual keys of another format", patched(good.size() - 18 * 4 - 8, 1), "virtual keys"});
  for (size_t cut : {size_t{0}, size_t{3}, size_t{4}, runState - 1, roomCountAt + 2, cellAt,
                     good.size() / 2, good.size() - 18 * 4 - 1, good.size() - 1}) {
    rows.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut), ""});
  }
  // Every further cut length, a word apart.
  for (size_t cut = 5; cut < good.size() - 18 * 4; cut += 4) {
    rows.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut), ""});
  }

  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    runtime_.text.clear();
    EXPECT_FALSE(Load(r.bytes));
    const std::string said = runtime_.text;
    EXPECT_NE(said.find("WARNING: Game load failed, "), std::string::npos) << said;
    if (!r.warning.empty()) {
      EXPECT_NE(said.find(r.warning), std::string::npos) << said;
    }
    EXPECT_EQ(Difference(Save(), good), "");
    EXPECT_EQ(g_LayerSystem.nextElementId, elementIds);
  }
  // The game still reads its own save.
  EXPECT_TRUE(Load(good)) << runtime_.text;
  EXPECT_EQ(Difference(Save(), good), "");
}

TEST_F(SavedGameTest, APhysicsRoomRefusesTheSaveWithTheError) {
  StartGame();
  Room_Current()->physicsEnabled = true;
  IBuffer buffer(1);
  std::string message;
  try {
    SavedGame_Write(&buffer);
  } catch (QBKXLException& e) {
    message = test::ErrorMessage(e.value);
  }
  EXPECT_NE(message.find("ERROR: game_save unavailable for rooms using physics"), std::string::npos)
      << message;
  EXPECT_EQ(buffer.Position(), 0);
  Room_Current()->physicsEnabled = false;
}

// Newer-format games whose debugger is not switched off tell it of saves and loads.
TEST_F(SavedGameTest, SavesAndLoadsAreDebuggerEvents) {
  StartGame();
  ASSERT_TRUE(g_GameFile.header.newBehaviour);
  const uint8_t saved = g_GameFile.header.debuggingDisabledByte;
  Debug_ClearEvents();
  Save();
  EXPECT_EQ(Debug_EventCount(), 0u);  // the test games switch debugger events off
  g_GameFile.header.debuggingDisabledByte = 0;
  Save();
  EXPECT_FALSE(Game_LoadBuffer(12345));  // no buffer: no load, no event
  g_GameFile.header.debuggingDisabledByte = saved;
  ASSERT_EQ(Debug_EventCount(), 1u);
  EXPECT_EQ(Debug_EventAt(0)->category, 2);
  EXPECT_EQ(Debug_EventAt(0)->text, "Save game");
  EXPECT_NE(runtime_.text.find("WARNING: No buffer available for 12345"), std::string::npos);
  Debug_ClearEvents();
}

}  // namespace

}  // namespace saved_game_test
