// The time-source tree: the two roots, user sources and their states, configuration checks, the
// per-step update and the fire walk that runs expired callbacks. Callbacks may create, destroy or
// reconfigure sources while the walk runs: it works on a snapshot of each child list, skips
// children that have left it, and removes sources marked for destruction only after their
// callbacks have returned.
#include "vm/time_source.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <memory>

#include "platform/console.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/object_container.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

int32_t g_NextTimeSourceId = 0;

namespace {

constexpr double kMinPeriodSeconds = 0.000001;
constexpr double kMicrosecondsPerSecond = 1000000.0;
// The largest double below 2^63: periods above it are stored as this value.
constexpr double kMaxPeriod = 9223372036854774784.0;
// Children snapshots of up to this many sources live on the stack.
constexpr size_t kInlineSnapshot = 16;
// Levels of user sources below a root. The update, the fire walk and destruction recurse once
// per level, so an unbounded chain made by a script loop would exhaust the native stack.
constexpr int32_t kMaxDepth = 1000;

// The roots live until the process ends: at exit their user sources would refer to collector
// objects that shut-down has already freed, so the union never runs their destructors. The
// global root is made first (id 0), the game root second (id 1); user ids start at 2.
struct TimeSourceRoots {
  TimeSourceRoots() : global(kTimeSourceKindGlobal, 0), game(kTimeSourceKindGame, 1) {
    game.state = kTimeSourceStateActive;
  }
  CTimeSource global;
  CStatefulTimeSource game;
};
union RootStorage {
  RootStorage() : roots() {}
  ~RootStorage() {}
  TimeSourceRoots roots;
};
RootStorage s_rootStorage;

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

void PrintMissing(int32_t id) {
  g_pRuntimeConsole->Output("Error: Index %d does not correspond to an existing time source\n",
                            id);
}

// Visits 'node' and then every descendant, depth first in child order.
template <typename Fn>
void ForSubtree(CStatefulTimeSource* node, Fn&& fn) {
  fn(node);
  for (int64_t i = 0; i < node->children.Count(); ++i) ForSubtree(node->children[i], fn);
}

CTimeSource* FindIn(CTimeSource* node, int32_t id) {
  if (node->id == id) {
    const bool pending = node->kind == kTimeSourceKindUser &&
                         static_cast<CConfigurableTimeSource*>(node)->destroyPending;
    if (!pending) return node;
  }
  for (int64_t i = 0; i < node->children.Count(); ++i) {
    if (CTimeSource* found = FindIn(node->children[i], id)) return found;
  }
  return nullptr;
}

// Levels of user sources from 'node' up to its root (0 for a root).
int32_t DepthOf(CTimeSource* node) {
  int32_t depth = 0;
  for (CTimeSource* n = node; n->GetParent() != n; n = n->GetParent()) ++depth;
  return depth;
}

int32_t CountNodes(CTimeSource* node) {
  int32_t n = 1;
  for (int64_t i = 0; i < node->children.Count(); ++i) n += CountNodes(node->children.Items()[i]);
  return n;
}

// Whether a callback value can be called: a method (function object), a built-in index or the
// id of an existing script.
bool IsCallableCallback(const RValue* callback) {
  const uint32_t kind = callback->Kind();
  if (kind == kKindObject) {
    return callback->pObj != nullptr && callback->pObj->objectKind == kObjectKindFunction;
  }
  if (kind != kKindReal && kind != kKindInt32 && kind != kKindInt64 && kind != kKindBool) {
    return false;
  }
  const int32_t id = RValueToInt32(callback);
  return CodeBuiltinEntry(id) != nullptr || (id >= kFunctionIdScriptBase && Script_Exists(id));
}

bool IsUsableArray(const RValue* value) {
  return value->Kind() == kKindArray && value->pArray != nullptr &&
         (value->pArray->items != nullptr || value->pArray->length == 0);
}

// The stored period: microseconds (seconds units, at least 1e-6 s) or steps (at least 1),
// toward zero, within int64. NaN counts as too low.
int64_t StoredPeriod(double period, int32_t units) {
  double v = 0.0;
  if (units == kTimeSourceUnitsSeconds) {
    v = (period >= kMinPeriodSeconds ? period : kMinPeriodSeconds) * kMicrosecondsPerSecond;
  } else {
    v = period >= 1.0 ? period : 1.0;
  }
  v = std::trunc(v);
  if (v > kMaxPeriod) v = kMaxPeriod;
  return v < 1.0 ? 1 : static_cast<int64_t>(v);
}

// The checks of a configuration: errors through ReportError (which raises unless suppressed),
// period warnings to the runtime console.
void CheckConfiguration(double period, int32_t units, const RValue* callback,
                        const RValue* arguments, int64_t repetitions, int32_t expiryType) {
  if (units != kTimeSourceUnitsSeconds && units != kTimeSourceUnitsFrames) {
    ReportError("Illegal time source unit type: %d", units);
  }
  if (units == kTimeSourceUnitsSeconds) {
    if (!(period >= kMinPeriodSeconds)) {
      g_pRuntimeConsole->Output(
          "Warning: Second-based time source period was too low and will be clipped "
          "(min: 1e-6).\n");
    }
  } else if (units == kTimeSourceUnitsFrames) {
    if (!(period >= 1.0)) {
      g_pRuntimeConsole->Output(
          "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
    }
    if (std::isfinite(period) && period != std::trunc(period)) {
      g_pRuntimeConsole->Output(
          "Warning: Non-integral period for a frame-based time source will be converted to an "
          "integer.\n");
    }
  } else {
    g_pRuntimeConsole->Output(
        "Error: Time source units were invalid and so the period could not be validated.\n");
    ReportError("Illegal time source unit type: %d", units);
  }
  if (!IsCallableCallback(callback)) {
    ReportError("Time source callback must be a method or function");
  }
  if (arguments != nullptr && !IsUsableArray(arguments)) {
    ReportError("Time source callback arguments must be an array");
  }
  if (repetitions == 0 || repetitions < -1) {
    ReportError("Illegal time source repetition value: %" PRId64, repetitions);
  }
  if (expiryType != kTimeSourceExpiryNearest && expiryType != kTimeSourceExpiryAfter) {
    ReportError("Illegal time source expiry type: %d", expiryType);
  }
}

void SetCallback(CConfigurableTimeSource* source, const RValue* callback) {
  source->DropCallback();
  const uint32_t kind = callback->Kind();
  if (kind == kKindObject && callback->pObj != nullptr) {
    auto* proxy = new TSCallback_GCProxy(callback->pObj);
    GCGlobalContainer_Add(proxy);
    source->callbackProxy = proxy;
    source->callback.pObj = callback->pObj;
    source->callback.flags = 0;
    source->callback.kind = kKindObject;
  } else if (kind != kKindArray && kind != kKindObject) {
    // Only a failed check with errors suppressed gets here with anything but a number; an array
    // is not kept (nothing would keep it alive), other kinds hold their own references.
    RValue_Assign(&source->callback, callback);
  }
}

void SetArguments(CConfigurableTimeSource* source, const RValue* arguments) {
  source->DropArguments();
  if (arguments == nullptr || !IsUsableArray(arguments)) return;
  RefDynamicArrayOfRValue* original = arguments->pArray;
  RefArray_AddRef(original);  // the copy takes the count it drops back
  RefDynamicArrayOfRValue* copy = ArrayCopyOnWrite(original, g_CurrentArrayOwner);
  if (copy == nullptr) {
    RefArray_DecRef(original);
    return;
  }
  GCGlobalContainer_Add(copy);
  source->arguments = copy;
  source->argumentCount = copy->length;
  source->argumentPointers.resize(static_cast<size_t>(copy->length));
  for (int32_t i = 0; i < copy->length; ++i) {
    source->argumentPointers[static_cast<size_t>(i)] = copy->Item(i);
  }
}

// Whether an active child fires this step; 'early' is set when it fires before its period is
// over (nearest expiry: the step after would be farther from the exact expiry).
bool IsDue(const CConfigurableTimeSource* child, bool* early) {
  *early = false;
  if (child->elapsed >= child->period) return true;
  if (child->expiryType != kTimeSourceExpiryNearest || child->units != kTimeSourceUnitsSeconds) {
    return false;
  }
  const int64_t left = SaturatingSub(child->period, child->elapsed);
  *early = left < SaturatingSub(child->pendingTime, left);
  return *early;
}

// Counts one firing: repetitions, state and elapsed time.
void CountFiring(CConfigurableTimeSource* child, bool early) {
  child->repetitionsCompleted = SaturatingAdd(child->repetitionsCompleted, 1);
  if (child->repetitionsRemaining > 0) --child->repetitionsRemaining;
  if (child->repetitionsRemaining == 0) {
    child->state = kTimeSourceStateStopped;
    child->elapsed = child->period;
  } else if (early) {
    child->elapsed -= child->period;
  } else {
    child->elapsed %= child->period;
  }
}

// Runs a child's callback with the global object as self and other; its flag is cleared however
// the call ends.
void RunCallback(CConfigurableTimeSource* child) {
  struct InCallback {
    CConfigurableTimeSource* source;
    explicit InCallback(CConfigurableTimeSource* s) : source(s) { source->inCallback = true; }
    ~InCallback() { source->inCallback = false; }
  } flag(child);
  auto* global = reinterpret_cast<CInstance*>(g_pGlobalObject);
  ScopedRValue result;
  CallMethod(global, global, result.get(), child->argumentCount, &child->callback,
             child->argumentPointers.data());
}

// The children of a node as they were when its walk began.
class ChildSnapshot {
 public:
  explicit ChildSnapshot(CTimeSource* node) : count_(static_cast<size_t>(node->children.Count())) {
    if (count_ > kInlineSnapshot) {
      heap_.assign(node->children.Items(), node->children.Items() + count_);
      items_ = heap_.data();
    } else {
      for (size_t i = 0; i < count_; ++i) inline_[i] = node->children.Items()[i];
    }
  }
  size_t size() const { return count_; }
  CConfigurableTimeSource* operator[](size_t i) const { return items_[i]; }

 private:
  size_t count_;
  CConfigurableTimeSource* inline_[kInlineSnapshot] = {};
  CConfigurableTimeSource** items_ = inline_;
  std::vector<CConfigurableTimeSource*> heap_;
};

}  // namespace

// ======================================================================= CTimeSource

CTimeSource::CTimeSource(int32_t kind) : kind(kind), id(g_NextTimeSourceId) {
  g_NextTimeSourceId = static_cast<int32_t>(static_cast<uint32_t>(g_NextTimeSourceId) + 1u);
}

CTimeSource::CTimeSource(int32_t kind, int32_t id) : kind(kind), id(id) {
  g_NextTimeSourceId = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
}

CTimeSource::~CTimeSource() = default;

void CTimeSource::RemoveChild(CTimeSource* child) {
  if (child == this) {
    cArray_SetLength(&children, 0);
    return;
  }
  const int64_t index = IndexOfChild(child);
  if (index >= 0) DestroyChildAt(index);
}

void CTimeSource::Update(int64_t timeUs) { pendingTime = SaturatingAdd(pendingTime, timeUs); }

CConfigurableTimeSource* CTimeSource::FindInCallback() {
  for (int64_t i = 0; i < children.Count(); ++i) {
    if (CConfigurableTimeSource* found = children[i]->FindInCallback()) return found;
  }
  return nullptr;
}

void CTimeSource::MarkForDestroy(bool recursive) {
  if (!recursive) return;
  for (int64_t i = 0; i < children.Count(); ++i) children[i]->MarkForDestroy(true);
}

void CTimeSource::PropagateUpdate() {
  for (int64_t i = 0; i < children.Count(); ++i) children[i]->Update(pendingTime);
  pendingTime = 0;
}

int64_t CTimeSource::IndexOfChild(const CTimeSource* child) const {
  const int64_t n = children.Count();
  for (int64_t i = 0; i < n; ++i) {
    if (children[i] == child) return i;
  }
  return -1;
}

void CTimeSource::DestroyChildAt(int64_t index) {
  const int64_t n = children.Count();
  children.DeleteElement(index);  // destroys the child and its subtree; the slot becomes null
  CConfigurableTimeSource** items = children.Items();
  for (int64_t i = index; i + 1 < n; ++i) items[i] = items[i + 1];
  items[n - 1] = nullptr;
  cArray_SetLength(&children, n - 1);
}

// ======================================================================= CStatefulTimeSource

void CStatefulTimeSource::Start() { SetStateTree(kTimeSourceStateActive); }

void CStatefulTimeSource::Pause() {
  ForSubtree(this, [](CStatefulTimeSource* s) {
    if (s->state == kTimeSourceStateActive) s->state = kTimeSourceStatePaused;
  });
}

void CStatefulTimeSource::Resume() {
  ForSubtree(this, [](CStatefulTimeSource* s) {
    if (s->state == kTimeSourceStatePaused) s->state = kTimeSourceStateActive;
  });
}

void CStatefulTimeSource::SetStateTree(int32_t newState) {
  ForSubtree(this, [newState](CStatefulTimeSource* s) { s->state = newState; });
}

// ======================================================================= CConfigurableTimeSource

CConfigurableTimeSource::CConfigurableTimeSource(CTimeSource* parent)
    : CStatefulTimeSource(kTimeSourceKindUser), parent(parent) {}

CConfigurableTimeSource::~CConfigurableTimeSource() {
  parent = nullptr;
  DropCallback();
  DropArguments();
  for (int64_t i = children.Count() - 1; i >= 0; --i) children.DeleteElement(i);
}

void CConfigurableTimeSource::RemoveChild(CTimeSource* child) {
  const int64_t index = IndexOfChild(child);
  if (index >= 0) DestroyChildAt(index);
}

void CConfigurableTimeSource::Update(int64_t timeUs) {
  pendingTime = timeUs;
  if (state == kTimeSourceStateActive) {
    if (units == kTimeSourceUnitsSeconds) {
      elapsed = SaturatingAdd(elapsed, timeUs);
    } else if (units == kTimeSourceUnitsFrames) {
      elapsed = SaturatingAdd(elapsed, 1);
    }
  }
  for (int64_t i = 0; i < children.Count(); ++i) children[i]->Update(timeUs);
}

CConfigurableTimeSource* CConfigurableTimeSource::FindInCallback() {
  if (inCallback) return this;
  return CTimeSource::FindInCallback();
}

void CConfigurableTimeSource::MarkForDestroy(bool recursive) {
  destroyPending = true;
  CTimeSource::MarkForDestroy(recursive);
}

void CConfigurableTimeSource::Start() {
  if (repetitionsRemaining == 0) {
    repetitionsRemaining = repetitions;
    elapsed = 0;
  }
  CStatefulTimeSource::Start();
}

void CConfigurableTimeSource::Stop() {
  ForSubtree(this, [](CStatefulTimeSource* s) {
    auto* source = static_cast<CConfigurableTimeSource*>(s);
    if (source->state != kTimeSourceStateInitial && source->repetitionsRemaining != 0) {
      source->state = kTimeSourceStateStopped;
      source->elapsed = 0;
    }
  });
}

void CConfigurableTimeSource::Reset() {
  SetStateTree(kTimeSourceStateInitial);
  repetitionsRemaining = repetitions;
  elapsed = 0;
  repetitionsCompleted = 0;
}

double CConfigurableTimeSource::PeriodInUnits() const {
  const auto p = static_cast<double>(period);
  return units == kTimeSourceUnitsSeconds ? p / kMicrosecondsPerSecond : p;
}

double CConfigurableTimeSource::TimeRemainingInUnits() const {
  const int64_t left = std::max<int64_t>(SaturatingSub(period, elapsed), 0);
  const auto r = static_cast<double>(left);
  return units == kTimeSourceUnitsSeconds ? r / kMicrosecondsPerSecond : r;
}

void CConfigurableTimeSource::DropCallback() {
  if (callbackProxy != nullptr) GCGlobalContainer_Remove(callbackProxy);
  callbackProxy = nullptr;
  if (callback.Kind() == kKindObject) {
    RValue_SetUndefined(&callback);  // the proxy held it; no reference of ours
  } else {
    RValue_Free(&callback);
  }
  callback.kind = kKindUnset;
}

void CConfigurableTimeSource::DropArguments() {
  argumentPointers.clear();
  argumentPointers.shrink_to_fit();
  argumentCount = 0;
  if (arguments == nullptr) return;
  RefArray_DecRef(arguments);
  GCGlobalContainer_Remove(arguments);
  arguments = nullptr;
}

// ======================================================================= the tree

CTimeSource* TimeSource_GlobalRoot() { return &s_rootStorage.roots.global; }

CStatefulTimeSource* TimeSource_GameRoot() { return &s_rootStorage.roots.game; }

CTimeSource* TimeSource_Find(int32_t id) {
  if (CTimeSource* found = FindIn(TimeSource_GlobalRoot(), id)) return found;
  return FindIn(TimeSource_GameRoot(), id);
}

int32_t TimeSource_CountUser() {
  return CountNodes(TimeSource_GlobalRoot()) + CountNodes(TimeSource_GameRoot()) - 2;
}

CConfigurableTimeSource* ConfigurableTimeSource_New(CTimeSource* parent, double period,
                                                    int32_t units, const RValue* callback,
                                                    const RValue* arguments, int64_t repetitions,
                                                    int32_t expiryType) {
  if (parent == nullptr || callback == nullptr || DepthOf(parent) >= kMaxDepth) return nullptr;
  auto source = std::make_unique<CConfigurableTimeSource>(parent);
  TimeSource_Configure(source.get(), period, units, callback, arguments, repetitions, expiryType);
  const int64_t n = parent->children.Count();
  if (!cArray_SetLength(&parent->children, n + 1)) return nullptr;
  parent->children[n] = source.release();
  return parent->children[n];
}

void TimeSource_Configure(CConfigurableTimeSource* source, double period, int32_t units,
                          const RValue* callback, const RValue* arguments, int64_t repetitions,
                          int32_t expiryType) {
  CheckConfiguration(period, units, callback, arguments, repetitions, expiryType);
  source->period = StoredPeriod(period, units);
  source->units = units;
  source->repetitions = repetitions;
  source->expiryType = expiryType;
  SetCallback(source, callback);
  SetArguments(source, arguments);
  source->SetStateTree(kTimeSourceStateInitial);
  source->elapsed = 0;
  source->repetitionsRemaining = repetitions;
  source->repetitionsCompleted = 0;
}

void TimeSource_Destroy(int32_t id) {
  CTimeSource* found = TimeSource_Find(id);
  if (found == nullptr) {
    PrintMissing(id);
    return;
  }
  if (found->kind != kTimeSourceKindUser) {
    g_pRuntimeConsole->Output("Error: Cannot destroy a built-in time source\n");
    return;
  }
  if (found->children.Count() > 0) {
    g_pRuntimeConsole->Output(
        "Error: Cannot destroy the time source (index %d) until its children have been destroyed\n",
        id);
    return;
  }
  auto* source = static_cast<CConfigurableTimeSource*>(found);
  if (source->inCallback) {
    source->destroyPending = true;
    return;
  }
  source->parent->RemoveChild(source);
}

void TimeSource_DestroyTree(int32_t id) {
  CTimeSource* found = TimeSource_Find(id);
  if (found == nullptr) {
    PrintMissing(id);
    return;
  }
  if (found->FindInCallback() != nullptr) {
    found->MarkForDestroy(true);
    return;
  }
  found->GetParent()->RemoveChild(found);  // a root is its own parent: it loses its children
}

// ======================================================================= per-step driving

void TimeSource_AddGlobalTime(int64_t elapsedUs) { TimeSource_GlobalRoot()->Update(elapsedUs); }

void TimeSource_Step(int64_t frameDeltaUs) {
  CTimeSource* global = TimeSource_GlobalRoot();
  CStatefulTimeSource* game = TimeSource_GameRoot();
  global->PropagateUpdate();
  game->Update(frameDeltaUs);
  game->PropagateUpdate();
  TimeSource_FireExpired(global);
  TimeSource_FireExpired(game);
}

void TimeSource_FireExpired(CTimeSource* node) {
  const ChildSnapshot snapshot(node);
  for (size_t i = 0; i < snapshot.size(); ++i) {
    CConfigurableTimeSource* child = snapshot[i];
    if (node->IndexOfChild(child) < 0) continue;  // destroyed by an earlier callback
    if (child->destroyPending) {
      node->RemoveChild(child);
      continue;
    }
    bool early = false;
    if (child->state == kTimeSourceStateActive && IsDue(child, &early)) {
      CountFiring(child, early);
      if (child->callback.Kind() != kKindUnset) RunCallback(child);
    }
    TimeSource_FireExpired(child);
    if (child->destroyPending) node->RemoveChild(child);
  }
}

// ======================================================================= tempo

double Time_BpmToSeconds(double bpm) { return bpm > 0.0 ? 60.0 / bpm : HUGE_VAL; }

double Time_SecondsToBpm(double seconds) { return seconds > 0.0 ? 60.0 / seconds : HUGE_VAL; }
