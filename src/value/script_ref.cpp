// Function objects: construction, marking of the bound values, and calling a function object.
#include "value/script_ref.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "value/gc.h"
#include "value/var_map.h"
#include "value/variable_names.h"

ScriptFunctionHooks g_ScriptFunctionHooks;

namespace {

// Arguments up to this many are padded, or pointed at, in a buffer on the machine stack.
constexpr int32_t kInlineArguments = 16;

VariableIdMemo g_lengthId;  // id of "length", checked against the name tables on each use

bool IsObjectValue(const RValue& v) { return v.Kind() == kKindObject && v.pObj != nullptr; }

bool Unwinding() {
  return g_ScriptFunctionHooks.unwinding != nullptr && g_ScriptFunctionHooks.unwinding();
}

// Self and other travel as CInstance pointers, whatever the object is (a struct, an instance).
// The address is the same: CInstance derives from QBObjectBase alone.
CInstance* AsInstanceArg(QBObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// The caller's arguments followed by undefined cells up to 'length'. The first 'argc' cells are
// bit copies: their references stay with the caller, and whatever the code left in them moves
// back when the block goes (an unwound run leaves them as they were, so that is a no-op). The
// padding cells belong to the block and are released with it.
class PaddedArguments {
 public:
  PaddedArguments(RValue* args, int32_t argc, int32_t length) : m_args(args), m_argc(argc), m_length(length) {
    if (length > kInlineArguments) {
      m_heap.resize(static_cast<size_t>(length));
      m_cells = m_heap.data();
    }
    if (argc > 0) std::memcpy(static_cast<void*>(m_cells), args, static_cast<size_t>(argc) * sizeof(RValue));
    for (int32_t i = argc; i < length; ++i) RValue_SetUndefined(&m_cells[i]);
  }
  ~PaddedArguments() {
    if (m_argc > 0) std::memcpy(static_cast<void*>(m_args), m_cells, static_cast<size_t>(m_argc) * sizeof(RValue));
    for (int32_t i = m_argc; i < m_length; ++i) RValue_Free(&m_cells[i]);
  }
  PaddedArguments(const PaddedArguments&) = delete;
  PaddedArguments& operator=(const PaddedArguments&) = delete;

  RValue* Cells() { return m_cells; }

 private:
  RValue* m_args;
  int32_t m_argc;
  int32_t m_length;
  RValue m_inline[kInlineArguments];
  RValue* m_cells = m_inline;
  std::vector<RValue> m_heap;
};

void RunScript(CScriptRef* function, QBObjectBase* self, QBObjectBase* other, RValue* result,
               int32_t argc, RValue* args) {
  const auto run = g_ScriptFunctionHooks.runScript;
  if (run == nullptr) return;
  const int32_t length = ScriptRef_DeclaredLength(function);
  if (length <= argc) {
    run(function, self, other, result, argc, args);
    return;
  }
  PaddedArguments padded(args, argc, length);
  run(function, self, other, result, length, padded.Cells());
}

void RunNativeVector(ScriptRefVectorFn fn, QBObjectBase* self, QBObjectBase* other, RValue* result,
                     int32_t argc, RValue* args) {
  RValue* inlinePointers[kInlineArguments];
  std::vector<RValue*> heapPointers;
  RValue** pointers = inlinePointers;
  if (argc > kInlineArguments) {
    heapPointers.resize(static_cast<size_t>(argc));
    pointers = heapPointers.data();
  }
  for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
  ContextStackScope holder(self);
  fn(AsInstanceArg(self), AsInstanceArg(other), *result, argc, pointers);
}

// A call's result that nobody reads, released however the call ends.
struct DroppedResult {
  RValue value{};
  DroppedResult() { RValue_SetUndefined(&value); }
  ~DroppedResult() { RValue_Free(&value); }
  DroppedResult(const DroppedResult&) = delete;
  DroppedResult& operator=(const DroppedResult&) = delete;
};

}  // namespace

int32_t ScriptRef_DeclaredLength(const CScriptRef* function) {
  // No member at all (the usual function object) needs no name lookup.
  const bool own = function->varMap.HasBlock() && function->varMap.Count() > 0;
  const QBObjectBase* prototype = function->prototype;
  const bool inherited = prototype != nullptr && prototype->varMap.HasBlock() &&
                         prototype->varMap.Count() > 0;
  if (!own && !inherited) return 0;
  const int32_t lengthId = VariableIdByNameMemo("length", &g_lengthId);
  if (lengthId == kNoVariableId) return 0;
  // The home place first, inline: a map without the member usually answers there.
  const RValue* cell = own ? function->varMap.FindHomeFirst(lengthId) : nullptr;
  if (cell == nullptr && inherited) cell = prototype->varMap.FindHomeFirst(lengthId);
  if (cell == nullptr) return 0;
  double length = 0.0;
  switch (cell->Kind()) {
    case kKindReal:
    case kKindBool: length = cell->val; break;
    case kKindInt32: length = cell->v32; break;
    case kKindInt64: length = static_cast<double>(cell->v64); break;
    default: return 0;
  }
  if (!(length > 0.0) || length > kMaxPaddedArguments) return 0;  // NaN fails the first test
  return static_cast<int32_t>(length);
}

// ======================================================================= the class

CScriptRef::CScriptRef(uint32_t slotCount, uint32_t defaultKind, bool takeTableIndex)
    : QBObjectBase(slotCount, defaultKind) {
  RValue_SetUndefined(&boundStatic);
  boundStatic.kind = kKindUnset;
  RValue_SetUndefined(&boundSelf);
  boundSelf.kind = kKindUnset;
  if (takeTableIndex) ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindFunction;
}

CScriptRef::~CScriptRef() {
  // Bound values are objects in every use the language makes, but a string or array bound by
  // native code still holds a count that must go.
  RValue_Free(&boundStatic);
  RValue_Free(&boundSelf);
  methodObject = nullptr;
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);  // deleted without the collector
}

bool CScriptRef::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  ValueMarkReferenced(&boundStatic);
  ValueMarkReferenced(&boundSelf);
  if (methodObject != nullptr) ObjectMarkReferenced(methodObject, false);
  return true;
}

void CScriptRef::SetBoundSelf(const RValue* value) {
  PushContextStack(this);
  RValue_Assign(&boundSelf, value);
  PopContextStack(1);
}

void CScriptRef::SetBoundStatic(const RValue* value) {
  PushContextStack(this);
  RValue_Assign(&boundStatic, value);
  PopContextStack(1);
}

void CScriptRef::SetMethodObject(QBObjectBase* object) {
  methodObject = object;
  GCWriteBarrier(this, object);
}

// ======================================================================= calls

int32_t Script_CallFunctionObject(QBObjectBase* self, QBObjectBase* other, RValue* result,
                                  CScriptRef* function, int32_t argc, RValue* args) {
  if (function == nullptr || result == nullptr) return Unwinding() ? 2 : 0;
  if (args == nullptr || argc < 0) argc = 0;
  if (IsObjectValue(function->boundSelf)) self = function->boundSelf.pObj;
  if (function->script != nullptr) {
    RunScript(function, self, other, result, argc, args);
  } else if (function->nativeFunction != nullptr) {
    ContextStackScope holder(self);
    function->nativeFunction(*result, AsInstanceArg(self), AsInstanceArg(other), argc, args);
  } else if (function->nativeVectorFunction != nullptr) {
    RunNativeVector(function->nativeVectorFunction, self, other, result, argc, args);
  }
  return Unwinding() ? 2 : 0;
}

int32_t Script_CallIfFunctionObject(QBObjectBase* self, QBObjectBase* other, RValue* function,
                                    int32_t argc, RValue* args) {
  if (function == nullptr || !IsObjectValue(*function)) return 1;
  auto* scriptRef = dynamic_cast<CScriptRef*>(function->pObj);
  if (scriptRef == nullptr) return 1;
  (void)other;  // the function runs with 'self' as its other too
  DroppedResult result;
  return Script_CallFunctionObject(self, self, &result.value, scriptRef, argc, args);
}

void Script_ResetFunctionObjectCache() { g_lengthId = VariableIdMemo{}; }
