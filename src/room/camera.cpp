// One camera: its matrices, how it becomes the view drawing goes through, its follow rule, its
// script values and their collector proxy, and its saved-game record.
#include "room/camera.h"

#include <algorithm>
#include <cmath>

#include "data/ibuffer.h"
#include "draw/cull_rect.h"
#include "draw/graphics_frame.h"
#include "instance/event_dispatch.h"
#include "instance/instance_box.h"
#include "instance/instance_id_map.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "render/render_states.h"
#include "room/camera_internal.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_container.h"
#include "value/script_ref.h"
#include "vm/arguments.h"
#include "vm/errors.h"
#include "vm/scripts.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr int32_t kFirstInstanceId = 100000;  // targets from here on name instances

// ---- Matrix helpers ----

bool IsPerspective(const Matrix44& projection) { return projection.At(2, 3) != 0.0f; }

// The point (x, y, 0, 1) times 'm', without the division by w.
void MapPoint(const Matrix44& m, float x, float y, float* outX, float* outY) {
  *outX = x * m.At(0, 0) + y * m.At(1, 0) + m.At(3, 0);
  *outY = x * m.At(0, 1) + y * m.At(1, 1) + m.At(3, 1);
}

// ---- Follow rule ----

// The instance a target names when it is live: an object's first live instance (its own and its
// descendants'), or the instance with that id.
CInstance* FollowedInstance(int32_t target) {
  if (target < 0) return nullptr;
  if (target >= kFirstInstanceId) {
    CInstance* instance = Instance_FindById(target);
    return instance != nullptr && !CInstance_IsGone(instance) ? instance : nullptr;
  }
  CObjectType* type = Object_Get(target);
  if (type == nullptr) return nullptr;
  for (InstanceList::Node* n = type->allInstances.First(); n != nullptr; n = n->next) {
    if (n->item != nullptr && !CInstance_IsGone(n->item)) return n->item;
  }
  return nullptr;
}

// The view's new start on one axis: the target kept at least 'border' inside the view, or
// centred when the borders leave no room between them.
float FollowAxis(float p, float start, float size, float border) {
  if (2.0f * border >= size) return p - size / 2.0f;
  if (start > p - border) return p - border;
  if (p + border > start + size) return p + border - size;
  return start;
}

// Keeps the view inside the room (a room smaller than the view gives a negative start).
float ClampToRoom(float start, float size, bool haveRoom, int32_t roomSize) {
  start = std::max(0.0f, start);
  const float room = static_cast<float>(roomSize);
  if (haveRoom && start + size > room) start = room - size;
  return start;
}

// Limits the move from 'from' to 'to' to 'speed' (a negative speed: no limit).
float LimitMove(float from, float to, float speed) {
  if (speed < 0.0f) return to;
  if (from > to && from - to > speed) return from - speed;
  if (to > from && to - from > speed) return from + speed;
  return to;
}

// ---- Saved-game fields ----

void WriteF32(IBuffer* buffer, float v) {
  RValue value;
  RValue_SetReal(&value, v);
  buffer->Write(kBufferF32, &value);
}

bool ReadF32(IBuffer* buffer, float* out) {
  RValue value;
  if (!BufferReadRecordValue(buffer, kBufferF32, &value)) return false;
  *out = static_cast<float>(value.val);
  return true;
}

// A script value as its saved integer: a method has none.
int32_t SavedScriptIndex(const RValue& script) {
  if (script.Kind() == kKindObject) return -1;
  return ArgGetInt32(1, &script, 0);
}

// Keeps the running event's object at a camera's id for a scope, also when a script exception
// leaves it.
class EventObjectScope {
 public:
  explicit EventObjectScope(int32_t id) : saved_(g_CurrentEventObject) {
    g_CurrentEventObject = id;
  }
  ~EventObjectScope() { g_CurrentEventObject = saved_; }
  EventObjectScope(const EventObjectScope&) = delete;
  EventObjectScope& operator=(const EventObjectScope&) = delete;

 private:
  int32_t saved_;
};

// Stores a script value in one of a camera's three script cells.
void StoreScript(CCamera* camera, RValue CCamera::*script, const RValue* value,
                 const char* builtinName) {
  if (camera == nullptr || value == nullptr) return;
  RValue* cell = &(camera->*script);
  ScriptRef_Check(value, builtinName);  // reported, and stored all the same
  if (value->Kind() == kKindObject && camera->gcProxy == nullptr) {
    camera->gcProxy = new Camera_GCProxy(camera);
  }
  ContextStackScope holder(camera->gcProxy);
  RValue_Assign(cell, value);
}

}  // namespace

// ---- Collector proxy ----

Camera_GCProxy::Camera_GCProxy(CCamera* camera) : QBObjectBase(0, kKindUnset), camera(camera) {
  ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindContainer;
  GCGlobalContainer_Add(this);
}

Camera_GCProxy::~Camera_GCProxy() {
  // Freed while its camera lives (only when nothing kept it alive): the camera forgets it.
  if (camera != nullptr && camera->gcProxy == this) camera->gcProxy = nullptr;
  camera = nullptr;
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);  // deleted without the collector
}

bool Camera_GCProxy::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  if (camera != nullptr) {
    ValueMarkReferenced(&camera->beginScript);
    ValueMarkReferenced(&camera->endScript);
    ValueMarkReferenced(&camera->updateScript);
  }
  return true;
}

void Camera_GCProxy::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void Camera_GCProxy::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

// ---- Shared helpers ----

void Camera_WriteS32(IBuffer* buffer, int32_t v) {
  RValue value;
  RValue_SetReal(&value, v);
  buffer->Write(kBufferS32, &value);
}

bool Camera_ReadS32(IBuffer* buffer, int32_t* out) {
  RValue value;
  if (!BufferReadRecordValue(buffer, kBufferS32, &value)) return false;
  *out = static_cast<int32_t>(value.val);
  return true;
}

Matrix44 Camera_LookAtCentre(float cx, float cy, float eyeZ, float angle) {
  const float a = -angle * kCameraDegToRad;
  Matrix44 view;
  Matrix_BuildLookAt(view, {cx, cy, eyeZ}, {cx, cy, 0.0f}, {std::sin(a), std::cos(a), 0.0f});
  return view;
}

void Camera_SetGraphicsViewArea(float x, float y, float w, float h, float angle) {
  Graphics_RecordViewArea(x, y, w, h, angle);
  Graphics_InvalidateCullRect();
}

Matrix44 Camera_PerspectiveFor(float width, float height) {
  // An empty view has no aspect: its projection is the identity rather than a division by 0.
  Matrix44 projection;
  Matrix_BuildPerspective(projection, 1.0f, width != 0.0f ? -height / width : 0.0f, 1.0f,
                          kCameraFar);
  return projection;
}

// ---- Construction ----

void Camera_InitDefaults(CCamera* camera) {
  camera->gcProxy = nullptr;
  camera->projMat = kMatrixIdentity;
  camera->viewMat = kMatrixIdentity;
  camera->viewProjMat = kMatrixIdentity;
  camera->invProjMat = kMatrixIdentity;
  camera->invViewMat = kMatrixIdentity;
  camera->invViewProjMat = kMatrixIdentity;
  camera->viewX = camera->viewY = camera->viewWidth = camera->viewHeight = 0.0f;
  camera->speedX = camera->speedY = 0.0f;
  camera->borderX = camera->borderY = 0.0f;
  camera->viewAngle = 0.0f;
  camera->target = -1;
  camera->id = -1;
  RValue_SetReal(&camera->beginScript, -1.0);
  RValue_SetReal(&camera->endScript, -1.0);
  RValue_SetReal(&camera->updateScript, -1.0);
  camera->is2D = true;
  camera->dirty = false;
  camera->destroyAtRoomEnd = false;
  camera->keepWithRoom = false;
}

CCamera::CCamera() { Camera_InitDefaults(this); }

CCamera::~CCamera() { Release(); }

void CCamera::Release() {
  if (gcProxy != nullptr) {
    gcProxy->camera = nullptr;
    GCGlobalContainer_Remove(gcProxy);
    gcProxy = nullptr;
  }
  for (RValue* script : {&beginScript, &endScript, &updateScript}) {
    RValue_Release(script);
    script->v64 = 0;
    script->flags = 0;
    script->kind = kKindUnset;
  }
}

// ---- Matrices ----

void CCamera::BuildOrthoMatrices(float cx, float cy) {
  Matrix44 projection;
  Matrix_BuildOrtho(projection, viewWidth, viewHeight, 0.0f, kCameraFar);
  SetViewMat(Camera_LookAtCentre(cx, cy, kCameraEyeDepth, viewAngle));
  SetProjMat(projection);
  dirty = false;
}

void CCamera::BuildPerspectiveMatrices(float cx, float cy) {
  SetViewMat(Camera_LookAtCentre(cx, cy, -viewWidth, viewAngle));
  SetProjMat(Camera_PerspectiveFor(viewWidth, viewHeight));
  dirty = false;
}

void CCamera::RebuildMatrices() {
  const float cx = viewX + viewWidth * 0.5f;
  const float cy = viewY + viewHeight * 0.5f;
  if (IsPerspective(projMat)) {
    BuildPerspectiveMatrices(cx, cy);
  } else {
    BuildOrthoMatrices(cx, cy);
  }
}

namespace {

// The product of the view and projection and its inverse. An inverse that does not exist is
// left as Matrix_Inverse leaves it (the matrix itself).
void UpdateProducts(CCamera* c) {
  Matrix_Multiply(c->viewProjMat, c->viewMat, c->projMat);
  c->invViewProjMat = c->viewProjMat;
  Matrix_Inverse(c->invViewProjMat);
}

}  // namespace

void CCamera::SetViewMat(const Matrix44& m) {
  viewMat = m;
  invViewMat = m;
  Matrix_Inverse(invViewMat);
  UpdateProducts(this);
  UpdateIs2D();
}

void CCamera::SetProjMat(const Matrix44& m) {
  projMat = m;
  invProjMat = m;
  Matrix_Inverse(invProjMat);
  UpdateProducts(this);
  UpdateIs2D();
}

void CCamera::UpdateIs2D() {
  const Matrix44& p = projMat;
  is2D = p.At(2, 3) == 0.0f && p.At(1, 0) == 0.0f && p.At(2, 0) == 0.0f && p.At(0, 1) == 0.0f &&
         p.At(2, 1) == 0.0f && p.At(0, 2) == 0.0f && p.At(1, 2) == 0.0f &&
         viewMat.At(0, 2) == 0.0f && viewMat.At(1, 2) == 0.0f;
}

// ---- Applying ----

namespace {

// The room rectangle a 2-D camera shows, recovered from its matrices: the room images of the
// edge midpoints of clip space give the size, the inverse view's translation the centre, and the
// direction from the top midpoint to the bottom one the turn (the opposite of the view angle).
void ApplyOrthoViewArea(const CCamera& c) {
  float lx, ly, rx, ry, tx, ty, bx, by;
  MapPoint(c.invViewProjMat, -1.0f, 0.0f, &lx, &ly);
  MapPoint(c.invViewProjMat, 1.0f, 0.0f, &rx, &ry);
  MapPoint(c.invViewProjMat, 0.0f, -1.0f, &tx, &ty);
  MapPoint(c.invViewProjMat, 0.0f, 1.0f, &bx, &by);
  const float w = std::hypot(rx - lx, ry - ly);
  const float h = std::hypot(bx - tx, by - ty);
  const float x = c.invViewMat.At(3, 0) - w / 2.0f;
  const float y = c.invViewMat.At(3, 1) - h / 2.0f;
  float angle = 0.0f;
  if (h != 0.0f) {
    const float dx = (bx - tx) / h;
    const float dy = std::clamp((by - ty) / h, -1.0f, 1.0f);
    float a = std::acos(dy);
    if (dx < 0.0f) a = kTwoPi - a;
    angle = a / kTwoPi * 360.0f;
  }
  Camera_SetGraphicsViewArea(x, y, w, h, angle);
}

}  // namespace

void CCamera::Apply() {
  if (dirty) RebuildMatrices();
  if (!IsPerspective(projMat)) {
    ApplyOrthoViewArea(*this);
  } else {
    const CRoom* room = Room_Current();
    const float w = room != nullptr ? static_cast<float>(room->width) : 1.0f;
    const float h = room != nullptr ? static_cast<float>(room->height) : 1.0f;
    Camera_SetGraphicsViewArea(0.0f, 0.0f, w, h, 0.0f);
  }
  // The renderer's y grows downward: the projection is always flipped in y.
  Matrix44 flipped = projMat;
  for (int r = 0; r < 4; ++r) flipped.At(r, 1) = -flipped.At(r, 1);
  GR_D3D_SetViewProjection(nullptr, viewMat.m, flipped.m);
}

// ---- Following ----

CInstance* Camera_FollowedInstance(int32_t target) { return FollowedInstance(target); }

float Camera_FollowAxis(float p, float start, float size, float border, float speed,
                        bool haveRoom, int32_t roomSize) {
  const float to = ClampToRoom(FollowAxis(p, start, size, border), size, haveRoom, roomSize);
  return LimitMove(start, to, speed);
}

void CCamera::Update() {
  if (!RunScript(&updateScript)) {
    if (CInstance* instance = FollowedInstance(target)) {
      if (CInstance_HasFlag(instance, kInstanceFlagBBoxDirty)) CInstance_ComputeBBox(instance);
      const float w = viewWidth;
      const float h = viewHeight;
      const CRoom* room = Room_Current();
      const bool haveRoom = room != nullptr;
      viewX = Camera_FollowAxis(std::floor(instance->x), viewX, w, borderX, speedX, haveRoom,
                                haveRoom ? room->width : 0);
      viewY = Camera_FollowAxis(std::floor(instance->y), viewY, h, borderY, speedY, haveRoom,
                                haveRoom ? room->height : 0);
      RebuildMatrices();
    }
  }
  if (dirty) RebuildMatrices();
}

// ---- Scripts ----

bool CCamera::RunScript(RValue* value) {
  if (value == nullptr) return false;
  EventObjectScope eventObject(id);
  CInstance* self = g_CameraManager.scriptInstance;
  if (value->Kind() == kKindObject) {
    Script_CallIfFunctionObject(self, self, value, 0, nullptr);
    return true;
  }
  const int32_t index = ArgGetInt32(1, value, 0);
  if (index == -1) return false;
  if (self != nullptr) {
    ScopedRValue result;
    Script_Execute(index, self, self, 0, result.get(), nullptr);
  }
  return true;
}

bool ScriptRef_Check(const RValue* value, const char* builtinName) {
  switch (value->Kind()) {
    case kKindReal:
    case kKindInt32:
    case kKindInt64:
    case kKindBool: return true;
    case kKindObject:
      if (IsFunctionObject(value->pObj)) return true;
      break;
    default: break;
  }
  ReportError("%s :: invalid script reference", builtinName);
  return false;
}

void Camera_SetBeginScript(CCamera* camera, const RValue* value) {
  StoreScript(camera, &CCamera::beginScript, value, "camera_set_begin_script");
}

void Camera_SetEndScript(CCamera* camera, const RValue* value) {
  StoreScript(camera, &CCamera::endScript, value, "camera_set_end_script");
}

void Camera_SetUpdateScript(CCamera* camera, const RValue* value) {
  StoreScript(camera, &CCamera::updateScript, value, "camera_set_update_script");
}

// ---- Saved games ----

namespace {

// The record's matrices and floats, in their saved order.
constexpr Matrix44 CCamera::*kSavedMatrices[] = {&CCamera::projMat,    &CCamera::viewMat,
                                                 &CCamera::viewProjMat, &CCamera::invProjMat,
                                                 &CCamera::invViewMat,  &CCamera::invViewProjMat};
constexpr float CCamera::*kSavedFloats[] = {&CCamera::viewX,   &CCamera::viewY,
                                            &CCamera::viewWidth, &CCamera::viewHeight,
                                            &CCamera::speedX,  &CCamera::speedY,
                                            &CCamera::borderX, &CCamera::borderY,
                                            &CCamera::viewAngle};
constexpr RValue CCamera::*kSavedScripts[] = {&CCamera::beginScript, &CCamera::endScript,
                                              &CCamera::updateScript};

}  // namespace

void CCamera::Serialise(IBuffer* buffer) const {
  Camera_WriteS32(buffer, id);
  for (Matrix44 CCamera::*m : kSavedMatrices) {
    for (float v : (this->*m).m) WriteF32(buffer, v);
  }
  for (float CCamera::*v : kSavedFloats) WriteF32(buffer, this->*v);
  Camera_WriteS32(buffer, target);
  for (RValue CCamera::*script : kSavedScripts) {
    Camera_WriteS32(buffer, SavedScriptIndex(this->*script));
  }
  Camera_WriteS32(buffer, is2D ? 1 : 0);
  Camera_WriteS32(buffer, dirty ? 1 : 0);
}

bool CCamera::Deserialise(IBuffer* buffer) {
  // Read into a scratch record first, so that a record cut short changes nothing.
  struct Record {
    int32_t id;
    Matrix44 matrices[6];
    float motion[9];
    int32_t target;
    int32_t scripts[3];
    int32_t flags[2];
  } r;
  bool ok = Camera_ReadS32(buffer, &r.id);
  for (Matrix44& m : r.matrices) {
    for (float& v : m.m) ok = ok && ReadF32(buffer, &v);
  }
  for (float& v : r.motion) ok = ok && ReadF32(buffer, &v);
  ok = ok && Camera_ReadS32(buffer, &r.target);
  for (int32_t& v : r.scripts) ok = ok && Camera_ReadS32(buffer, &v);
  for (int32_t& v : r.flags) ok = ok && Camera_ReadS32(buffer, &v);
  if (!ok) return false;

  id = r.id;
  for (int i = 0; i < 6; ++i) this->*kSavedMatrices[i] = r.matrices[i];
  for (int i = 0; i < 9; ++i) this->*kSavedFloats[i] = r.motion[i];
  target = r.target;
  for (int i = 0; i < 3; ++i) {
    RValue* script = &(this->*kSavedScripts[i]);
    RValue_Release(script);
    RValue_SetReal(script, r.scripts[i]);
  }
  is2D = r.flags[0] != 0;
  dirty = r.flags[1] != 0;
  return true;
}
