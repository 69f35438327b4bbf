// The object side of a game instance: CInstance is the collectable object (object kind 1) whose
// members are the instance's variables. Its behaviour fields (flags, image, motion, box, layer)
// are plain members with their initial values here, kept consistent by the instance subsystem's
// setters (instance/instance_state.h); the resources it owns elsewhere (physics, skeleton,
// collision and list entries) this module reaches only through g_CInstanceHooks.
// Invariants:
// - an instance's resources (pending lists, physics body, collision entry, object-type lists,
//   skeleton) are released once, on the main thread, before its memory goes; the collector thread
//   only frees its variables and deletes it;
// - every instance made by the full constructor shares one prototype, the "[[Instance]]" object,
//   which the global container keeps alive;
// - the attached object is held, not owned: marking visits it, nothing frees it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "value/object.h"

class CCode;
class CInstance;
class CObjectType;
class CPhysicsObject;
class CSkeletonInstance;
struct ActiveInstanceList;

// The data file's instance-variable count: the slot count of new instances and containers. Set by
// the loader; 0 until then.
extern uint32_t g_InstanceVariableCount;

// The event-pass counter: every event pass over instances takes the current value as its stamp
// and raises it by one; an instance records the value current when it is constructed, so a pass
// that began before the instance existed sees a newer stamp on it and skips it.
extern int64_t g_EventPassCounter;

// ---- Instance flags word (CInstance::instanceFlags) ----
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

// An instance's path-and-timeline record (52 bytes), made on first use by the path and timeline
// setters and freed with the instance.
struct CPathTimelineState {
  int32_t pathIndex = -1;
  float pathPosition = 0.0f;
  float pathPositionPrevious = 0.0f;
  float pathSpeed = 0.0f;
  float pathScale = 0.0f;
  float pathOrientation = 0.0f;
  int32_t pathEndAction = 0;
  int32_t reserved[2] = {0, 0};
  int32_t timelineIndex = -1;
  float timelinePositionPrevious = 0.0f;
  float timelinePosition = 0.0f;
  float timelineSpeed = 1.0f;
};
static_assert(sizeof(CPathTimelineState) == 52, "the path-and-timeline record is 52 bytes");

// What an instance calls in the subsystems that own its game state. Each subsystem installs its
// entries at start-up; a null entry does nothing. All are called on the main thread.
struct CInstanceHooks {
  // Sets the object type and the fields taken from it (CInstance_SetObjectIndex).
  void (*setObjectIndex)(CInstance* instance, int32_t objectIndex, bool addToObjectLists) = nullptr;
  // Takes the instance off the frame's pending lists (Run_RemoveFromPendingLists).
  void (*removeFromPendingLists)(CInstance* instance) = nullptr;
  // Takes the instance out of the collision structures (Collision_RemoveInstance); harmless when
  // it is in none of them.
  void (*removeFromCollision)(CInstance* instance) = nullptr;
  // Removes the instance from its type's instance lists (Object_RemoveInstance).
  void (*removeFromObjectType)(CObjectType* type, CInstance* instance) = nullptr;
  // Destroys a physics object and frees its memory.
  void (*destroyPhysicsObject)(CPhysicsObject* physics) = nullptr;
  // Destroys a skeleton state and frees its memory.
  void (*destroySkeleton)(CSkeletonInstance* skeleton) = nullptr;
  // The current drawing depth (GetObjectDepth of a non-instance).
  float (*currentDrawDepth)() = nullptr;
};
extern CInstanceHooks g_CInstanceHooks;

class CInstance : public QBObjectBase {
 public:
  static constexpr int32_t kAlarmCount = 12;

  // A new instance: g_InstanceVariableCount slots (no dense array), default kind unset, the
  // object type set through the setObjectIndex hook, a table index and the birth generation,
  // object kind 1, and the shared "[[Instance]]" prototype.
  CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists);
  // The object side alone, for QBObjectBase_Alloc (which gives the table index itself): no
  // object type, no prototype.
  CInstance(uint32_t slotCount, uint32_t defaultKind);
  // Releases the resources (unless already released), frees the path-and-timeline record, lets
  // go of the attached object and gives up the table entry.
  ~CInstance() override;

  // Base marking; a newly marked instance also marks its attached object.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;
  // Clears weak references (which releases the resources), frees the variables, deletes.
  void FreeInternal(bool keepSmallMap) override;
  // Collector thread: frees the variables into the batch and deletes the instance.
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;
  // Releases the instance's resources, then clears the weak references to it.
  void ClearWeakRefs() override;

  // Alarm counter n for 0 <= n <= 11, else -1.
  int32_t GetAlarm(int32_t n) const;
  // Stores the attached object, passing the write barrier.
  void SetAttachedObject(QBObjectBase* object);

  // ---- Walked every frame ----
  // What the per-frame walks over a room's instances read (the event passes, previous positions
  // and animation, motion, the default draw) fills the two cache lines after the object's own
  // fields, in the order those walks read it: a room's instances span tens of megabytes, so
  // each further line a walk touches is one more wait on memory per instance.
  float x = 0.0f;
  float y = 0.0f;
  // kInstanceFlag* bits. Named apart from QBObjectBase::flags, the object-model flags word.
  uint32_t instanceFlags = kInstanceFlagBBoxDirty | kInstanceFlagDefaultDraw;
  int32_t objectIndex = -1;
  // Links of the room instance list that holds the instance (its active or deactivated list)
  // and the event-pass counter at construction (an event pass skips instances made after it
  // began).
  CInstance* listPrev = nullptr;
  CInstance* listNext = nullptr;
  int64_t createdPass = g_EventPassCounter;
  CObjectType* objectType = nullptr; // null after removal from the type's lists
  std::unique_ptr<CPathTimelineState> pathTimeline;
  int32_t spriteIndex = -1;
  float imageIndex = 0.0f;
  float imageSpeed = 1.0f;
  float xprevious = 0.0f;  // the position at the start of the step (x, y at construction)
  float yprevious = 0.0f;
  // Motion (speed and direction always match hspeed and vspeed; see the setters).
  float hspeed = 0.0f;
  float vspeed = 0.0f;
  float friction = 0.0f;
  float gravity = 0.0f;
  float depth = 0.0f;
  CSkeletonInstance* skeleton = nullptr;
  float imageXScale = 1.0f;
  float imageYScale = 1.0f;
  float imageAngle = 0.0f;
  float imageAlpha = 1.0f;
  uint32_t imageBlend = 0xFFFFFF;

  // ---- Read less often ----
  int32_t id = 0;            // 100000 and up for game instances
  float sortedDepth = 0.0f;  // the depth it had when last inserted by depth
  float sequenceHeadPosition = 0.0f;
  float lastFrameCount = -1.0f;
  float xstart = 0.0f;       // both x, y at construction
  float ystart = 0.0f;
  float direction = 0.0f;
  float speed = 0.0f;
  float gravityDirection = 270.0f;

  // ---- Bounding box (recomputed lazily while kInstanceFlagBBoxDirty is set) ----
  float bboxLeft = 0.0f;
  float bboxTop = 0.0f;
  float bboxRight = 0.0f;
  float bboxBottom = 0.0f;
  int32_t collisionStamp = -1;  // the collision event pass in which it last searched the tree
  // The mouse's relation to it: bits 0-1 this step's (1 inside, 2 outside), bits 2-3 that value
  // XOR the previous step's. Outside when made.
  uint16_t mouseHover = 2;
  // Its places in the collision upkeep's moved and collision-check lists (collision_upkeep.h),
  // -1 when not on them.
  int32_t movedSlot = -1;
  int32_t checkSlot = -1;
  bool OnMovedList() const { return movedSlot >= 0; }
  // The collision tree that holds its entry (0 for none), the box the entry was stored with and
  // the leaf that holds it.
  // Only the upkeep writes them, so the entry is found and removed whatever the flags say.
  uint32_t treeGeneration = 0;
  float treeBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  void* treeLeaf = nullptr;  // the tree's leaf node that holds the entry

  // ---- Layer and mask ----
  int32_t layer = -1;
  int32_t maskIndex = -1;
  QBObjectBase* sequenceInstance = nullptr;  // the driving sequence instance (held by its element)

  // ---- Object change and deferred destroy ----
  CObjectType* previousObject = nullptr;  // the type before a deferred object change
  int64_t deferredDestroyFrame = 0;       // the rollback frame a deferred destroy waits for

  // ---- Creation code (shared with the code table; run once by room start) ----
  CCode* creationCode = nullptr;
  CCode* preCreateCode = nullptr;

  ActiveInstanceList* ownerList = nullptr;  // the room instance list that holds it, or null
  std::array<int32_t, kAlarmCount> alarm{};
  CPhysicsObject* physicsObject = nullptr;
  QBObjectBase* attachedObject = nullptr;  // marked, never freed here

 private:
  // Pending lists, physics, collision, object type, skeleton, collision again; once.
  void ReleaseResources();

  bool m_resourcesReleased = false;
};

// The instance's depth truncated to an integer for an instance, else the current drawing depth
// truncated the same way (NaN gives 0, out-of-range values saturate).
int32_t GetObjectDepth(QBObjectBase* object);

// Forgets the shared "[[Instance]]" prototype (shut-down and restart, when the global container
// that kept it is gone); the next instance makes a new one.
void CInstance_ForgetPrototype();

// Takes a table index for a newly constructed object and, with the collector on, its birth
// generation and creation stamp, widening the generation's index range. Shared by the object
// classes' constructors.
void ObjectClass_TakeTableIndex(QBObjectBase* object);
