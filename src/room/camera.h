// Cameras: a view and a projection matrix with their product and inverses, the view rectangle and
// angle they were built from, a follow target with border and speed, and three optional scripts
// run around the view (update, begin, end). The camera manager (one per program) owns every
// camera in a list whose slot number is the camera's id, caches the cameras looked up every frame
// (the default camera and the current room's eight view cameras), remembers the active camera that
// drawing goes through, makes cameras for room views as rooms are loaded and copied, destroys the
// copies at room end, and writes and reads every camera for saved games.
// Cameras are made only in newer-behaviour games (the room views look through them). Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/matrix.h"
#include "value/object.h"
#include "value/rvalue.h"

class CCamera;
class CInstance;
class CRoom;
class IBuffer;
struct CView;

// The single-precision degrees-to-radians factor every camera angle is turned with.
constexpr float kCameraDegToRad = 0.0174533f;
// Depth of the eye of a 2-D camera and the far plane of every camera.
constexpr float kCameraEyeDepth = -16000.0f;
constexpr float kCameraFar = 32000.0f;

// The collectable object (object kind 7) that keeps the methods a camera's script values hold
// alive: it lives in the global container while its camera does, and marks the camera's three
// script values when the collector marks it.
class Camera_GCProxy : public QBObjectBase {
 public:
  // Takes a table index and joins the global container.
  explicit Camera_GCProxy(CCamera* camera);
  ~Camera_GCProxy() override;
  // Base marking; a newly marked proxy that still has a camera marks its three scripts.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;
  void FreeInternal(bool keepSmallMap) override;
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;

  CCamera* camera;  // null once the camera is gone
};

class CCamera {
 public:
  // The values of Camera_InitDefaults.
  CCamera();
  // Release.
  ~CCamera();
  CCamera(const CCamera&) = delete;
  CCamera& operator=(const CCamera&) = delete;

  // ---- Matrices ----
  // 2-D: looking from (cx, cy, -16000) at (cx, cy, 0), 'up' turned by the view angle; an
  // orthographic projection of the view's size, depth 0 to 32000.
  void BuildOrthoMatrices(float cx, float cy);
  // 3-D: the same look-at from (cx, cy, -viewWidth); a perspective of width 1 and height
  // -viewHeight / viewWidth, depth 1 to 32000.
  void BuildPerspectiveMatrices(float cx, float cy);
  // Rebuilds around the rectangle's centre, perspective when the projection is one.
  void RebuildMatrices();
  // Store a matrix and its inverse, then the product, its inverse and the 2-D test.
  void SetViewMat(const Matrix44& m);
  void SetProjMat(const Matrix44& m);
  void UpdateIs2D();
  // Makes the camera the view drawing goes through: the graphics view area and cull rectangle
  // (recovered from the matrices for a 2-D camera, the whole room for a perspective one), and the
  // matrices to the renderer with the projection flipped in y.
  void Apply();
  // Runs the update script, or follows the target within the borders, speeds and room.
  void Update();

  // ---- Scripts ----
  // Runs a script value (a method, or a script index; -1 is none) on the manager's script
  // instance with event_object set to the camera's id. True when something ran.
  bool RunScript(RValue* value);
  bool RunBeginScript() { return RunScript(&beginScript); }
  bool RunEndScript() { return RunScript(&endScript); }

  // ---- Readers ----
  float GetViewX() const { return viewX; }
  float GetViewY() const { return viewY; }
  float GetViewWidth() const { return viewWidth; }
  float GetViewHeight() const { return viewHeight; }
  float GetViewAngle() const { return viewAngle; }
  int32_t GetId() const { return id; }
  bool Is2D() const { return is2D; }
  bool IsDirty() const { return dirty; }
  void GetViewMat(Matrix44* out) const { *out = viewMat; }
  void GetProjMat(Matrix44* out) const { *out = projMat; }
  void GetViewProjMat(Matrix44* out) const { *out = viewProjMat; }
  void GetInvViewProjMat(Matrix44* out) const { *out = invViewProjMat; }

  // ---- Saved games ----
  // The camera record: id, the six matrices, rectangle and motion, target, the three scripts as
  // integers (a method as -1), is2D and dirty.
  void Serialise(IBuffer* buffer) const;
  // Reads a record into this camera (scripts become reals). False, with the camera unchanged,
  // when the record runs past the data.
  bool Deserialise(IBuffer* buffer);

  // Lets go of the proxy (it leaves the global container) and of the three script values, which
  // are left unset.
  void Release();

  Camera_GCProxy* gcProxy;
  Matrix44 projMat;
  Matrix44 viewMat;
  Matrix44 viewProjMat;
  Matrix44 invProjMat;
  Matrix44 invViewMat;
  Matrix44 invViewProjMat;
  float viewX, viewY, viewWidth, viewHeight;
  float speedX, speedY;  // largest follow step per update; negative: unlimited
  float borderX, borderY;
  float viewAngle;       // degrees
  int32_t target;        // below 100000 an object index, else an instance id; -1 none
  int32_t id;            // slot in the manager's list
  RValue beginScript;
  RValue endScript;
  RValue updateScript;
  bool is2D;
  bool dirty;            // the matrices must be rebuilt from the rectangle and angle
  bool destroyAtRoomEnd;
  bool keepWithRoom;
};

// Sets every field of 'camera' to its initial value (identity matrices, empty rectangle, no
// target, id -1, scripts real -1, 2-D). Holds nothing to release.
void Camera_InitDefaults(CCamera* camera);

// ---- The follow rule ----
// The live instance a follow target names: below 100000 the first live instance of that object
// (its own and its descendants'), else the instance with that id; null for a negative target or
// when none is live.
CInstance* Camera_FollowedInstance(int32_t target);
// One axis of the follow rule: the start of a view of 'size' now at 'start' that keeps the point
// 'p' at least 'border' inside it (centred when the borders leave no room between them), then
// inside the room when there is one (a room smaller than the view gives a negative start), then
// moved at most 'speed' from 'start' (a negative speed: no limit).
float Camera_FollowAxis(float p, float start, float size, float border, float speed,
                        bool haveRoom, int32_t roomSize);

// ---- Script values ----
// Checks that 'value' can name a camera or layer script (a number, a bool or a method); reports
// "<builtinName> :: invalid script reference" otherwise. True when valid.
bool ScriptRef_Check(const RValue* value, const char* builtinName);
// Store a script value (reported when invalid, stored all the same). Nothing for a null camera.
void Camera_SetBeginScript(CCamera* camera, const RValue* value);
void Camera_SetEndScript(CCamera* camera, const RValue* value);
void Camera_SetUpdateScript(CCamera* camera, const RValue* value);

// ---- The camera manager ----
constexpr int32_t kCameraCacheSlots = 9;  // the default camera, then views 0 to 7

class CCameraManager {
 public:
  CCameraManager();
  ~CCameraManager();
  CCameraManager(const CCameraManager&) = delete;
  CCameraManager& operator=(const CCameraManager&) = delete;

  // A new default camera in the first empty slot from 'firstFreeHint', doubling the list when
  // none is empty; its id is its slot.
  CCamera* Add();
  // The camera with 'id' (cache first, then a scan), or null.
  CCamera* Find(int32_t id);
  // Destroys the camera with 'id' (nothing for an unknown id); the active camera becomes none
  // when it was that one.
  void Destroy(int32_t id);
  // Puts 'camera' into slot 'index' (-1: as Add does), growing the list and destroying a camera
  // already there. An index below -1 is refused: false, and the camera is freed.
  bool PlaceAt(std::unique_ptr<CCamera> camera, int32_t index);
  // The default camera and the current room's view cameras into the cache (only while a room
  // is current).
  void RefreshCache();
  // Destroys every camera; no active camera, no script instance.
  void Clear();
  // A camera from a room view: its rectangle, speeds, borders and follow object, built 2-D.
  // Null for a null view.
  CCamera* AddFromRoomView(const CView* view);
  // A copy of camera 'id' for a live room (destroyed at that room's end), or null.
  CCamera* Copy(int32_t id);
  // Makes the script instance when there is none, then refreshes the cache.
  void RoomStart();
  // Lets go of the script instance, destroys the copies made for a room that is not kept, and
  // empties the cache.
  void FreeRoomCameras();
  // Saved games: the slot count, then per slot 1 and the camera record, or 0.
  void Serialise(IBuffer* buffer) const;
  // Replaces every camera with the saved ones, each in its saved slot. Saved data is untrusted:
  // a record or count that runs past the data, or an id outside the saved slot count, refuses
  // the whole read (false) and leaves the cameras as they were.
  bool Deserialise(IBuffer* buffer);

  // The number of cameras held (tests and diagnostics).
  int32_t Count() const;

  CCamera* activeCamera = nullptr;
  CInstance* scriptInstance = nullptr;
  std::vector<std::unique_ptr<CCamera>> cameras;  // slot i: the camera with id i, or null
  CCamera* cache[kCameraCacheSlots] = {};
  int32_t capacity = 1;
  int32_t firstFreeHint = 0;
  int32_t lastFound = -1;
  // The default camera's id, made at load (kept beside the manager).
  int32_t defaultCameraId = -1;

 private:
  // The first empty slot from 'firstFreeHint'; the list doubles when there is none.
  int32_t TakeFreeSlot();
  void Grow(int32_t newCapacity);
  void Put(std::unique_ptr<CCamera> camera, int32_t slot);
};

extern CCameraManager g_CameraManager;

// The camera with 'id', or null (-1 and unknown ids).
CCamera* Camera_Get(int32_t id);
// A new camera made the default one.
CCamera* Camera_CreateDefault();
// Makes the camera with 'id' the active one (none for an unknown id) and returns it.
CCamera* Camera_SetActive(int32_t id);
CCamera* Camera_GetActive();
// True when a camera is active and its view or projection is not a plain 2-D one.
bool Camera_ActiveIs3D();
// The room positions of the clip-space corners (-1, 1), (1, 1), (1, -1), (-1, -1) under camera
// 'id's inverse view-projection (rebuilt first when dirty); false when no camera has that id.
bool Camera_ViewCorners(int32_t id, float xs[4], float ys[4]);

// ---- Room flow ----
// Room end: the room's view cameras are kept with the room when it is persistent, then the
// room's copies are freed (CCameraManager::FreeRoomCameras).
void Camera_RoomEnd(const CRoom* room);
