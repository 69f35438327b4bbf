// The behaviour half of an instance: where it is, how it moves, what it looks like for collision,
// and the setters that keep those fields consistent. Three invariants hold:
// - speed and direction always describe the same motion as hspeed and vspeed: writing one side
//   recomputes the other at once;
// - every change that can move the bounding box sets the dirty flag 0x8 and marks the instance
//   moved for the collision upkeep; the box itself is recomputed lazily by whoever needs it;
// - the path and timeline record is made on first write; reading a missing one gives defaults.
// The fields live in a record kept beside the instance (made on first use, dropped when the
// instance releases its resources). Main thread only.
#pragma once

#include <cstdint>

#include "value/instance.h"

class CCode;

// ---- Instance flags word ----
constexpr uint32_t kInstanceFlagDestroyed = 0x1;
constexpr uint32_t kInstanceFlagDeactivated = 0x2;
constexpr uint32_t kInstanceFlagCreated = 0x4;
constexpr uint32_t kInstanceFlagBBoxDirty = 0x8;
constexpr uint32_t kInstanceFlagVisible = 0x10;
constexpr uint32_t kInstanceFlagSolid = 0x20;
constexpr uint32_t kInstanceFlagPersistent = 0x40;
constexpr uint32_t kInstanceFlagDestroyEventRan = 0x80;
constexpr uint32_t kInstanceFlagPrecise = 0x200;
constexpr uint32_t kInstanceFlagOnLayer = 0x400;
constexpr uint32_t kInstanceFlagTimelineRunning = 0x800;
constexpr uint32_t kInstanceFlagTimelineLoop = 0x1000;
constexpr uint32_t kInstanceFlagDefaultDraw = 0x4000;
constexpr uint32_t kInstanceFlagInTree = 0x8000;
constexpr uint32_t kInstanceFlagDrawnBySequence = 0x10000;
constexpr uint32_t kInstanceFlagInSequence = 0x20000;
constexpr uint32_t kInstanceFlagChangePending = 0x40000;
constexpr uint32_t kInstanceFlagInDeactivatedList = 0x80000;
constexpr uint32_t kInstanceFlagDeferredDestroy = 0x100000;
constexpr uint32_t kInstanceFlagManaged = 0x200000;
constexpr uint32_t kInstanceFlagDeferredDestroyEvent = 0x400000;
// Gone to every collision operation, walks and commands.
constexpr uint32_t kInstanceFlagsSkipped = 0x100003;
// Gone to instance-id targets and the instance-against-instance test.
constexpr uint32_t kInstanceFlagsSkippedById = 0x100001;

// The path and timeline record. Its two reserved words hold the path's x and y start as float
// bits (see CInstance_GetPathXStart).
using InstancePathState = CPathTimelineState;

// The behaviour fields that CInstance itself does not carry (x, y, id, object index, depth,
// alarms and the path record live on the instance).
struct CInstanceState {
  uint32_t flags = kInstanceFlagBBoxDirty | kInstanceFlagDefaultDraw;
  int32_t spriteIndex = -1;
  float sequenceHeadPosition = 0.0f;
  float imageIndex = 0.0f;
  float imageSpeed = 1.0f;
  float imageXScale = 1.0f;
  float imageYScale = 1.0f;
  float imageAngle = 0.0f;
  float imageAlpha = 1.0f;
  uint32_t imageBlend = 0xFFFFFF;
  float xstart = 0.0f;
  float ystart = 0.0f;
  float xprevious = 0.0f;
  float yprevious = 0.0f;
  float direction = 0.0f;
  float speed = 0.0f;
  float friction = 0.0f;
  float gravityDirection = 270.0f;
  float gravity = 0.0f;
  float hspeed = 0.0f;
  float vspeed = 0.0f;
  float bboxLeft = 0.0f;
  float bboxTop = 0.0f;
  float bboxRight = 0.0f;
  float bboxBottom = 0.0f;
  CObjectType* previousObject = nullptr;  // the type before a deferred object change
  int32_t layer = -1;
  int32_t maskIndex = -1;
  float lastFrameCount = -1.0f;
  int64_t deferredDestroyFrame = 0;  // the rollback frame a deferred destroy waits for
  CCode* creationCode = nullptr;     // shared with the code table; run once by room start
  CCode* preCreateCode = nullptr;
  int32_t collisionStamp = -1;
};

// ---- The record beside the instance ----
// The instance's record, made with the initial values (start and previous position = x, y) on
// first use. Never null for a non-null instance.
CInstanceState* CInstance_State(CInstance* instance);
// The record or null, without making one.
CInstanceState* CInstance_FindState(const CInstance* instance);
// Forgets the record (the instance is being released).
void CInstance_DropState(const CInstance* instance);
// Forgets every record (tests and shut-down).
void CInstance_DropAllStates();
// Installs the release hooks (pending lists, room list, id map, record; collision lists) where no
// other subsystem has put its own. Done on the first record and the first id-map entry, so that
// nothing this subsystem keeps outlives an instance.
void CInstance_InstallReleaseHooks();
// The release hooks and the object-type hook of the constructor (CInstance_SetObjectIndex), so
// that new instances take their object's fields. Done before a room makes its instances.
void CInstance_InstallHooks();
// The creation code and pre-create code a stored record gave the instance (null: none).
void CInstance_SetCreationCode(CInstance* instance, CCode* creation, CCode* preCreate);
CCode* CInstance_GetCreationCode(const CInstance* instance);
CCode* CInstance_GetPreCreateCode(const CInstance* instance);

// ---- Flags ----
uint32_t CInstance_GetFlags(const CInstance* instance);  // 0 without a record
void CInstance_SetFlags(CInstance* instance, uint32_t flags);
// Whether the instance is gone to walks and queries (any bit of 0x100003).
bool CInstance_IsGone(const CInstance* instance);

// ---- Setters (moved = dirty flag, then Collision_MarkInstanceMoved) ----
// Stores x and y and marks moved, unless both are unchanged and the instance has no skeleton.
void CInstance_SetPosition(CInstance* instance, float x, float y);
// Store a changed value and recompute speed and direction.
void CInstance_SetHSpeed(CInstance* instance, float v);
void CInstance_SetVSpeed(CInstance* instance, float v);
// Stores a changed speed and recomputes hspeed and vspeed.
void CInstance_SetSpeed(CInstance* instance, float v);
// Direction wrapped into [0, 360), then hspeed and vspeed recomputed (always).
void CInstance_SetDirection(CInstance* instance, float d);
// Store a changed value, update the default-draw flag, mark moved.
void CInstance_SetImageAngle(CInstance* instance, float a);
void CInstance_SetImageXScale(CInstance* instance, float s);
void CInstance_SetImageYScale(CInstance* instance, float s);
// Sets flag 0x4000 when both scales and alpha are 1, the angle 0 and the blend white.
void Instance_UpdateDefaultDrawFlag(CInstance* instance);
// Alarm n for n in 0..11; other slots are ignored.
void CInstance_SetAlarm(CInstance* instance, int32_t n, int32_t v);

// ---- Path and timeline fields (setters make the record; getters give defaults without one) ----
void CInstance_SetPathIndex(CInstance* instance, int32_t v);
void CInstance_SetPathPosition(CInstance* instance, float v);          // clamped to [0, 1]
void CInstance_SetPathPositionPrevious(CInstance* instance, float v);  // clamped to [0, 1]
void CInstance_SetPathSpeed(CInstance* instance, float v);
void CInstance_SetPathScale(CInstance* instance, float v);
void CInstance_SetPathOrientation(CInstance* instance, float v);
void CInstance_SetPathEndAction(CInstance* instance, int32_t v);
void CInstance_SetPathXStart(CInstance* instance, float v);
void CInstance_SetPathYStart(CInstance* instance, float v);
void CInstance_SetTimelineIndex(CInstance* instance, int32_t v);
void CInstance_SetTimelinePosition(CInstance* instance, float v);
void CInstance_SetTimelinePositionPrevious(CInstance* instance, float v);
void CInstance_SetTimelineSpeed(CInstance* instance, float v);
// The record's values, or the defaults when the instance has no record.
InstancePathState CInstance_GetPathState(const CInstance* instance);
float CInstance_GetPathXStart(const CInstance* instance);
float CInstance_GetPathYStart(const CInstance* instance);

// ---- Derived values ----
// Direction and speed from hspeed and vspeed (single precision, near-whole results snapped).
void CInstance_SetSpeedFromVector(CInstance* instance);
// hspeed and vspeed from speed and direction (near-whole results snapped).
void CInstance_SetVectorFromSpeed(CInstance* instance);
// Adds a motion of 'speed' along 'direction' degrees to the vector, then recomputes speed and
// direction (motion_add).
void CInstance_MotionAdd(CInstance* instance, float direction, float speed);

// ---- Per-step motion (before x += hspeed, y += vspeed) ----
void CInstance_ApplyFrictionGravity(CInstance* instance);
// Moves the instance along its path; true when the path's end was reached this step.
bool CInstance_StepPath(CInstance* instance);
// Starts (path >= 0) or ends (path < 0) a path: path_start and path_end.
void CInstance_StartPath(CInstance* instance, int32_t path, float speed, float scale,
                         float orientation, bool relative, int32_t endAction);

// ---- Activation requests (carried out by the room at the next flush) ----
void CInstance_Activate(CInstance* instance);
void CInstance_Deactivate(CInstance* instance);
// Sets or clears the deactivated flag without the activation-change list (layer built-ins).
void CInstance_SetDeactivated(CInstance* instance, bool deactivated);
