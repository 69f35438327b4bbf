// Time sources: timers that call a script function after a period, a given number of times or
// forever. They form a tree under two roots that live for the whole process: the global root
// (id 0, kind 0, no state), fed with real elapsed time by the main loop, and the game root (id 1,
// kind 1), fed with each step's frame delta and able to pause everything below it. User sources
// (kind 2) hang below either root or below each other and count microseconds (seconds units) or
// steps (frames units).
// Invariants: ids come from one counter and are never reused; a source owns its children (removing
// a child destroys its whole subtree); a source whose callback is running is never destroyed at
// once, only marked, and the fire walk removes it when the callback has returned.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/c_array.h"
#include "value/object.h"
#include "value/rvalue.h"

class CConfigurableTimeSource;
class RefDynamicArrayOfRValue;

// ---- Kinds, states, units, expiry types ----
constexpr int32_t kTimeSourceKindGlobal = 0;  // the stateless global root
constexpr int32_t kTimeSourceKindGame = 1;    // the stateful game root
constexpr int32_t kTimeSourceKindUser = 2;    // a configurable source
constexpr int32_t kTimeSourceStateInitial = 0;
constexpr int32_t kTimeSourceStateActive = 1;
constexpr int32_t kTimeSourceStatePaused = 2;
constexpr int32_t kTimeSourceStateStopped = 3;
constexpr int32_t kTimeSourceUnitsSeconds = 0;
constexpr int32_t kTimeSourceUnitsFrames = 1;
constexpr int32_t kTimeSourceExpiryNearest = 0;
constexpr int32_t kTimeSourceExpiryAfter = 1;

// The next id a source takes when it is not given one.
extern int32_t g_NextTimeSourceId;

// A node of the tree; on its own, the global root.
class CTimeSource {
 public:
  // Kind 'kind', id from the counter (which moves on).
  explicit CTimeSource(int32_t kind);
  // Kind 'kind', id 'id'; the counter becomes id + 1.
  CTimeSource(int32_t kind, int32_t id);
  virtual ~CTimeSource();
  CTimeSource(const CTimeSource&) = delete;
  CTimeSource& operator=(const CTimeSource&) = delete;

  // 'child' is this root itself: destroys every child. Otherwise destroys 'child' when it is a
  // direct child, closing the gap in the children.
  virtual void RemoveChild(CTimeSource* child);
  // The root itself; a user source's parent.
  virtual CTimeSource* GetParent() { return this; }
  // Roots: 'timeUs' joins the pending time.
  virtual void Update(int64_t timeUs);
  // The first source of the subtree whose callback is running, or null.
  virtual CConfigurableTimeSource* FindInCallback();
  // With 'recursive', marks every descendant for destruction (a user source also marks itself).
  virtual void MarkForDestroy(bool recursive);

  // Passes the pending time to every child (Update), then clears it.
  void PropagateUpdate();
  // Index of 'child' among the direct children, or -1.
  int64_t IndexOfChild(const CTimeSource* child) const;

  int64_t pendingTime = 0;  // roots: time not yet passed down; user sources: this step's time
  cOwningArrayDelete<CConfigurableTimeSource*> children;
  int32_t kind;
  int32_t id;

 protected:
  // Destroys the child at 'index' and shrinks the children by one.
  void DestroyChildAt(int64_t index);
};

// A source with a state: on its own, the game root.
class CStatefulTimeSource : public CTimeSource {
 public:
  CStatefulTimeSource(int32_t kind, int32_t id) : CTimeSource(kind, id) {}
  explicit CStatefulTimeSource(int32_t kind) : CTimeSource(kind) {}
  // State active for this source and every descendant.
  virtual void Start();

  // Each of these applies to this source and then to every descendant, each by its own state.
  void Pause();   // active becomes paused
  void Resume();  // paused becomes active
  void SetStateTree(int32_t newState);

  int32_t state = kTimeSourceStateInitial;
};

// A user source.
class CConfigurableTimeSource : public CStatefulTimeSource {
 public:
  // Kind 2, id from the counter, parent 'parent', no callback and no arguments.
  explicit CConfigurableTimeSource(CTimeSource* parent);
  // Drops the callback and the arguments, then destroys the children from the last to the first.
  ~CConfigurableTimeSource() override;

  void RemoveChild(CTimeSource* child) override;
  CTimeSource* GetParent() override { return parent; }
  // Keeps 'timeUs' as this step's time; when active, counts it (seconds) or one step (frames);
  // then updates every child.
  void Update(int64_t timeUs) override;
  CConfigurableTimeSource* FindInCallback() override;
  void MarkForDestroy(bool recursive) override;
  // When no repetitions remain, refills them and restarts the period; then state active for
  // this source and every descendant.
  void Start() override;

  // A started source with repetitions left becomes stopped with elapsed 0; then the same for
  // every descendant, each by its own fields.
  void Stop();
  // State initial for the source and every descendant; the source's repetitions, elapsed and
  // completed count start over.
  void Reset();

  // The period and the time remaining in the source's units (frames as a count, seconds as
  // seconds).
  double PeriodInUnits() const;
  double TimeRemainingInUnits() const;

  // Lets go of the callback: its proxy leaves the global container; the callback becomes unset.
  void DropCallback();
  // Lets go of the argument copy and its pointers.
  void DropArguments();

  CTimeSource* parent;
  QBObjectBase* callbackProxy = nullptr;        // the TSCallback_GCProxy of a method callback
  RValue callback{{0}, 0, kKindUnset};          // method object, function number, or unset
  RefDynamicArrayOfRValue* arguments = nullptr;  // private copy, kept by the global container
  std::vector<RValue*> argumentPointers;        // one per item of 'arguments'
  int32_t argumentCount = 0;
  int64_t period = 1;                           // microseconds or steps
  int32_t units = kTimeSourceUnitsSeconds;
  int64_t elapsed = 0;                          // unit of 'period'; negative after an early firing
  int64_t repetitions = 1;                      // -1 forever
  int64_t repetitionsRemaining = 1;             // -1 forever
  int64_t repetitionsCompleted = 0;
  int32_t expiryType = kTimeSourceExpiryAfter;
  bool inCallback = false;
  bool destroyPending = false;
};

// Keeps a time source's method callback alive: a collectable object (kind 7) in the global
// container that marks the one object it holds.
class TSCallback_GCProxy : public QBObjectBase {
 public:
  // Registered in the object table, holding 'method' (the write barrier is applied).
  explicit TSCallback_GCProxy(QBObjectBase* method);
  ~TSCallback_GCProxy() override;

  // Base marking; a newly marked proxy marks the object it holds.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;
  // Clears weak references, frees the variables, deletes.
  void FreeInternal(bool keepSmallMap) override;
  // Collector thread: frees the variables into the batch and deletes the proxy.
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;

  QBObjectBase* method;
};

// ---- The tree ----
CTimeSource* TimeSource_GlobalRoot();
CStatefulTimeSource* TimeSource_GameRoot();
// The source with 'id': the global root's subtree, then the game root's, each node before its
// children; a source marked for destruction counts as absent. Null when none.
CTimeSource* TimeSource_Find(int32_t id);
// User sources under both roots.
int32_t TimeSource_CountUser();
// A new user source below 'parent', configured (TimeSource_Configure) and then appended to the
// parent's children. A configuration error raises its script exception and leaves no source;
// null when the parent is already 1000 levels below its root or memory runs out.
CConfigurableTimeSource* ConfigurableTimeSource_New(CTimeSource* parent, double period,
                                                    int32_t units, const RValue* callback,
                                                    const RValue* arguments, int64_t repetitions,
                                                    int32_t expiryType);
// Checks the settings (errors through ReportError, warnings to the runtime console), then stores
// them, replacing the callback and arguments, and returns the source and its descendants to the
// initial state. 'arguments' may be null (no arguments).
void TimeSource_Configure(CConfigurableTimeSource* source, double period, int32_t units,
                          const RValue* callback, const RValue* arguments, int64_t repetitions,
                          int32_t expiryType);
// Destroys user source 'id': refused (console message) for a missing id, a root and a source
// with children; marked only while its own callback runs.
void TimeSource_Destroy(int32_t id);
// Destroys the subtree of 'id' (for a root: all its children); marked only while a callback in
// it runs. A missing id prints the index message.
void TimeSource_DestroyTree(int32_t id);

// ---- Per-step driving ----
// The main loop: the microseconds since its previous iteration join the global root.
void TimeSource_AddGlobalTime(int64_t elapsedUs);
// The update stage: passes the global root's pending time down, feeds the game root the step's
// frame delta, then fires the expired sources under the global root and then the game root.
void TimeSource_Step(int64_t frameDeltaUs);
// The fire walk over 'node's children (and, recursively, theirs).
void TimeSource_FireExpired(CTimeSource* node);

// ---- Tempo ----
double Time_BpmToSeconds(double bpm);     // 60 / bpm, infinity unless bpm > 0
double Time_SecondsToBpm(double seconds);  // 60 / seconds, infinity unless seconds > 0

// Registers the time_source_* and tempo built-ins.
void RegisterTimeSourceBuiltins();
