// The camera manager: the list of cameras by id, the lookup cache, the active camera, the
// cameras of room views and their room-end clean-up, and the saved-game form of the list.
#include <algorithm>
#include <limits>

#include "data/ibuffer.h"
#include "instance/object_types.h"
#include "room/camera.h"
#include "room/camera_internal.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/instance.h"

// Holds the program's cameras in a list where slot number and id are the same, and hands out
// borrowed pointers to them. Cameras enter through Add or PlaceAt, which both end in Put, and
// single ones leave through Destroy, which first clears the raw pointers in the active camera and
// the cache. Lookups try the last hit, then the cache, then a scan. At room end, Camera_RoomEnd
// must mark the kept cameras before FreeRoomCameras destroys the rest of the copies.
CCameraManager g_CameraManager;

namespace {

// Growth stops short of overflowing the slot numbers; no game makes that many cameras.
constexpr int32_t kMaxCameraSlots = std::numeric_limits<int32_t>::max() - 16;

}  // namespace

// One slot, matching the initial capacity of 1. The capacity must never be 0, since growth works
// by doubling.
CCameraManager::CCameraManager() { cameras.resize(1); }

// The list's owning pointers free the cameras; activeCamera and the cache only borrow them.
CCameraManager::~CCameraManager() = default;

// Keeps the list's length equal to 'capacity', which the other loops rely on. New slots are null.
// Callers pass a larger value; a smaller one would destroy the cameras at the end.
void CCameraManager::Grow(int32_t newCapacity) {
  capacity = newCapacity;
  cameras.resize(static_cast<size_t>(capacity));
}

// The id is written before the move, which empties 'camera'. The slot should be empty: overwriting
// a camera here would free it without clearing the pointers to it.
void CCameraManager::Put(std::unique_ptr<CCamera> camera, int32_t slot) {
  camera->id = slot;
  cameras[static_cast<size_t>(slot)] = std::move(camera);
}

// The slot is not reserved until Put fills it. When a list of 4 is full, slot 4 is returned and
// the capacity becomes 8. A destroyed camera's slot, and so its id, can be given out again.
int32_t CCameraManager::TakeFreeSlot() {
  for (int32_t i = std::max(0, firstFreeHint); i < capacity; ++i) {
    if (cameras[static_cast<size_t>(i)] == nullptr) return i;
  }
  const int32_t slot = capacity;
  Grow(capacity * 2);
  return slot;
}

CCamera* CCameraManager::Add() {
  const int32_t slot = TakeFreeSlot();
  Put(std::make_unique<CCamera>(), slot);
  lastFound = slot;
  return cameras[static_cast<size_t>(slot)].get();
}

CCamera* CCameraManager::Find(int32_t id) {
  if (lastFound >= 0 && lastFound < capacity) {
    CCamera* c = cameras[static_cast<size_t>(lastFound)].get();
    // The id is compared because the remembered slot may belong to another camera than the one
    // asked for.
    if (c != nullptr && c->id == id) return c;
  }
  for (CCamera* c : cache) {
    if (c != nullptr && c->id == id) return c;
  }
  // -1 means no camera, so it skips the full scan.
  if (id == -1) return nullptr;
  for (int32_t i = 0; i < capacity; ++i) {
    CCamera* c = cameras[static_cast<size_t>(i)].get();
    if (c != nullptr && c->id == id) {
      lastFound = i;
      return c;
    }
  }
  return nullptr;
}

void CCameraManager::Destroy(int32_t id) {
  CCamera* camera = Find(id);
  if (camera == nullptr) return;
  if (activeCamera == camera) activeCamera = nullptr;
  // The cache is refreshed only while a room is current: no entry may outlive its camera.
  for (CCamera*& c : cache) {
    if (c == camera) c = nullptr;
  }
  // The slot is read while the camera still exists; the next line frees it.
  const int32_t slot = camera->id;
  cameras[static_cast<size_t>(slot)].reset();
  if (lastFound == slot) lastFound = -1;
  // Comes after the slot is emptied, so the refresh cannot pick the destroyed camera up again.
  RefreshCache();
}

bool CCameraManager::PlaceAt(std::unique_ptr<CCamera> camera, int32_t index) {
  if (camera == nullptr) return false;
  // Ids come from saved games: one below -1 names no slot, and growth stays countable.
  if (index < -1 || index >= kMaxCameraSlots) return false;
  if (index == -1) {
    const int32_t slot = TakeFreeSlot();
    Put(std::move(camera), slot);
    lastFound = slot;
    return true;
  }
  if (index >= capacity) {
    const int64_t doubled = int64_t{2} * capacity;
    // Doubles unless that is still too small: from capacity 4, index 5 gives 8, while index 20
    // gives 36. The doubling is done in 64 bits so that it cannot overflow before the comparison.
    Grow(index >= doubled ? index + 16 : static_cast<int32_t>(doubled));
  }
  // Goes through Destroy so that the active camera and cache let go of the old camera before its
  // slot is reused.
  if (cameras[static_cast<size_t>(index)] != nullptr) Destroy(index);
  Put(std::move(camera), index);
  return true;
}

void CCameraManager::RefreshCache() {
  const CRoom* room = Room_Current();
  if (room == nullptr) return;
  cache[0] = defaultCameraId >= 0 && defaultCameraId < capacity
                 ? cameras[static_cast<size_t>(defaultCameraId)].get()
                 : nullptr;
  for (int32_t i = 0; i < kRoomSlotCount; ++i) {
    const int32_t id = room->views[i].cameraId;
    // View i lands in entry 1 + i, as entry 0 is the default camera. Find reads the cache while it
    // is being refilled, so no entry may dangle at this point.
    cache[1 + i] = id == -1 ? nullptr : Find(id);
  }
}

// The list keeps its length; only its slots are emptied.
void CCameraManager::Clear() {
  for (std::unique_ptr<CCamera>& c : cameras) c.reset();
  std::fill(std::begin(cache), std::end(cache), nullptr);
  activeCamera = nullptr;
  ScriptInstance_Release(&scriptInstance);
  lastFound = -1;
  // A game loaded again starts its list from the first slot.
  firstFreeHint = 0;
}

CCamera* CCameraManager::AddFromRoomView(const CView* view) {
  if (view == nullptr) return nullptr;
  CCamera* c = Add();
  c->viewX = view->viewX;
  c->viewY = view->viewY;
  c->viewWidth = view->viewWidth;
  c->viewHeight = view->viewHeight;
  c->speedX = static_cast<float>(view->hSpeed);
  c->speedY = static_cast<float>(view->vSpeed);
  c->borderX = static_cast<float>(view->hBorder);
  c->borderY = static_cast<float>(view->vBorder);
  c->viewAngle = 0.0f;
  c->target = view->followObject;
  // Built around the centre: a view at (0, 0) of 1024 x 768 uses (512, 384). The camera is not
  // marked for destruction at room end, unlike those Copy makes.
  c->BuildOrthoMatrices(c->viewX + c->viewWidth * 0.5f, c->viewY + c->viewHeight * 0.5f);
  return c;
}

CCamera* CCameraManager::Copy(int32_t id) {
  const CCamera* src = Find(id);
  if (src == nullptr) return nullptr;
  CCamera* c = Add();  // the list may grow; cameras themselves never move
  c->viewX = src->viewX;
  c->viewY = src->viewY;
  c->viewWidth = src->viewWidth;
  c->viewHeight = src->viewHeight;
  c->speedX = src->speedX;
  c->speedY = src->speedY;
  c->borderX = src->borderX;
  c->borderY = src->borderY;
  c->viewAngle = src->viewAngle;
  c->target = src->target;
  Camera_SetBeginScript(c, &src->beginScript);
  Camera_SetEndScript(c, &src->endScript);
  Camera_SetUpdateScript(c, &src->updateScript);
  // The matrices are copied, not rebuilt from the rectangle, so one set by a script carries over;
  // the setters also work out the inverses and the product.
  c->SetViewMat(src->viewMat);
  c->SetProjMat(src->projMat);
  c->destroyAtRoomEnd = true;
  c->keepWithRoom = src->keepWithRoom;
  return c;
}

void CCameraManager::RoomStart() {
  // The hidden instance camera scripts run on, kept until the room's end lets it go.
  ScriptInstance_Hold(&scriptInstance);
  RefreshCache();
}

void CCameraManager::FreeRoomCameras() {
  ScriptInstance_Release(&scriptInstance);
  for (int32_t i = std::max(0, firstFreeHint); i < capacity; ++i) {
    const CCamera* c = cameras[static_cast<size_t>(i)].get();
    // Destroy empties the slot without shortening the list, so the loop can go on.
    if (c != nullptr && c->destroyAtRoomEnd && !c->keepWithRoom) Destroy(c->id);
  }
  // Each Destroy may refill the cache from the current room, so it is emptied last.
  std::fill(std::begin(cache), std::end(cache), nullptr);
}

int32_t CCameraManager::Count() const {
  return static_cast<int32_t>(
      std::count_if(cameras.begin(), cameras.end(), [](const auto& c) { return c != nullptr; }));
}

// ---- Saved games ----

void CCameraManager::Serialise(IBuffer* buffer) const {
  // Empty slots are written too: capacity 4 with cameras 0 and 2 gives 4, 1, record, 0, 1, record,
  // 0.
  Camera_WriteS32(buffer, capacity);
  for (const std::unique_ptr<CCamera>& c : cameras) {
    Camera_WriteS32(buffer, c != nullptr ? 1 : 0);
    if (c != nullptr) c->Serialise(buffer);
  }
}

bool CCameraManager::Deserialise(IBuffer* buffer) {
  // Everything is read and checked before the current cameras go, so that a damaged save
  // leaves them as they were.
  int32_t slots = 0;
  if (!Camera_ReadS32(buffer, &slots)) return false;
  // Every slot takes at least its presence word: that bounds a hostile count.
  const int32_t left = buffer->Size() - buffer->Position();
  // With 40 bytes left, at most 10 slots are accepted.
  if (slots < 0 || slots > left / 4) return false;
  std::vector<std::unique_ptr<CCamera>> loaded;
  for (int32_t i = 0; i < slots; ++i) {
    int32_t present = 0;
    if (!Camera_ReadS32(buffer, &present)) return false;
    if (present != 1) continue;
    auto camera = std::make_unique<CCamera>();
    if (!camera->Deserialise(buffer)) return false;
    // This also keeps out -1, which PlaceAt would take as a request for any free slot.
    if (camera->id < 0 || camera->id >= slots) return false;
    loaded.push_back(std::move(camera));
  }
  for (int32_t i = 0; i < capacity; ++i) {
    if (cameras[static_cast<size_t>(i)] != nullptr) Destroy(cameras[static_cast<size_t>(i)]->id);
  }
  for (std::unique_ptr<CCamera>& camera : loaded) {
    // The id is copied first because the move empties 'camera'. Should two records share an id,
    // the later one replaces the earlier.
    const int32_t id = camera->id;
    PlaceAt(std::move(camera), id);
  }
  return true;
}

// ---- Program-wide calls ----

CCamera* Camera_Get(int32_t id) { return g_CameraManager.Find(id); }

CCamera* Camera_CreateDefault() {
  CCamera* camera = g_CameraManager.Add();
  g_CameraManager.defaultCameraId = camera->id;
  return camera;
}

CCamera* Camera_SetActive(int32_t id) {
  // An unknown id clears the active camera; the previous one does not stay.
  g_CameraManager.activeCamera = Camera_Get(id);
  return g_CameraManager.activeCamera;
}

CCamera* Camera_GetActive() { return g_CameraManager.activeCamera; }

bool Camera_ActiveIs3D() {
  const CCamera* c = g_CameraManager.activeCamera;
  return c != nullptr && !c->Is2D();
}

bool Camera_ViewCorners(int32_t id, float xs[4], float ys[4]) {
  CCamera* c = Camera_Get(id);
  if (c == nullptr) return false;
  if (c->IsDirty()) c->RebuildMatrices();
  static constexpr float kCornerX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
  static constexpr float kCornerY[4] = {1.0f, 1.0f, -1.0f, -1.0f};
  const Matrix44& m = c->invViewProjMat;
  for (int k = 0; k < 4; ++k) {
    const float x = kCornerX[k], y = kCornerY[k];
    // Multiplies the row vector (x, y, 0, 1) by the inverse; depth is 0, so row 2 drops out. The
    // result is divided by w, so w = 2 halves both coordinates, and w = 0 leaves them undivided.
    const float w = x * m.At(0, 3) + y * m.At(1, 3) + m.At(3, 3);
    const float scale = w != 0.0f ? 1.0f / w : 1.0f;
    xs[k] = (x * m.At(0, 0) + y * m.At(1, 0) + m.At(3, 0)) * scale;
    ys[k] = (x * m.At(0, 1) + y * m.At(1, 1) + m.At(3, 1)) * scale;
  }
  return true;
}

void Camera_RoomEnd(const CRoom* room) {
  for (const CView& view : room->views) {
    if (CCamera* c = view.cameraId != -1 ? Camera_Get(view.cameraId) : nullptr) {
      // Written for both outcomes, so a flag copied from the source camera is replaced by this
      // room's own setting before the clean-up reads it.
      c->keepWithRoom = room->persistent;
    }
  }
  g_CameraManager.FreeRoomCameras();
}
