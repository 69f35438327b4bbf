// Type tests, typeof and instanceof, method inspection and weak references. The is_* tests
// compare the whole kind word (top bits included) unless they name kinds; the silent numeric
// tests read their argument with errors suppressed and put the error state back as it was.
// Binding itself (method, method_get_self, Script_IndexOf) lives in method_binding.cpp.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/conversions.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/weak_ref.h"
#include "vm/arguments.h"
#include "vm/builtin_in_place.h"
#include "vm/errors.h"
#include "vm/language_builtins_internal.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/string_table.h"

namespace {

// Class names of script-made structs: a constructor's struct is named after its script
// ("kxl_Script_<name>"), an anonymous one "___struct___<n>".
constexpr char kScriptClassPrefix[] = "kxl_Script";
constexpr size_t kScriptClassPrefixTest = 10;  // characters compared
constexpr size_t kScriptClassPrefixDrop = 11;  // characters dropped, the separator included
constexpr char kAnonymousClassPrefix[] = "___struct___";
constexpr int32_t kMatrixItems = 16;

void SetBool(RValue& result, bool on) {
  RValue_Free(&result);
  RValue_SetBool(&result, on);
}

void SetTruth(RValue& result, bool on) {
  RValue_Free(&result);
  RValue_SetReal(&result, on ? 1.0 : 0.0);
}

// The tests of a single kind word.
void IsKindWord(RValue& result, int32_t argc, const RValue* args, uint32_t kindWord) {
  SetTruth(result, ArgGet(argc, args, 0)->kind == kindWord);
}

bool IsMatrixItemKind(uint32_t kind) {
  return kind == kKindReal || kind == kKindInt32 || kind == kKindInt64;
}

// ArgGetReal with every report silenced; the error flags are left as they were.
double SilentReal(int32_t argc, const RValue* args) {
  const bool suppressed = g_SuppressErrors;
  const bool raised = g_ErrorRaised;
  g_SuppressErrors = true;
  const double d = ArgGetReal(argc, args, 0);
  g_SuppressErrors = suppressed;
  g_ErrorRaised = raised;
  return d;
}

// What instanceof names a struct by (object kind 0).
const char* StructClassName(const QBObjectBase* object) {
  const char* name = object->ClassName();
  if (name == nullptr) return object == g_pGlobalObject ? "global" : "<unknown>";
  if (std::strncmp(name, kScriptClassPrefix, kScriptClassPrefixTest) == 0) {
    // A name of exactly the prefix has no separator to drop: nothing of it is left.
    name += std::strlen(name) >= kScriptClassPrefixDrop ? kScriptClassPrefixDrop
                                                        : kScriptClassPrefixTest;
  }
  if (std::strncmp(name, kAnonymousClassPrefix, sizeof(kAnonymousClassPrefix) - 1) == 0) {
    return "struct";
  }
  return name;
}

// The weak reference a value holds, or null.
const CWeakRef* WeakRefOf(const RValue& value) {
  if (value.Kind() != kKindObject || value.pObj == nullptr) return nullptr;
  if (value.pObj->objectKind != kObjectKindWeakRef) return nullptr;
  return static_cast<const CWeakRef*>(value.pObj);
}

}  // namespace

// ---- Type tests ----

void F_IsReal(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindReal);
}
void F_IsString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindString);
}
void F_IsArray(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindArray);
}
void F_IsPtr(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindPtr);
}
void F_IsVec3(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindVec3);
}
void F_IsUndefined(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindUndefined);
}
void F_IsInt32(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindInt32);
}
void F_IsVec4(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindVec4);
}
void F_IsInt64(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindInt64);
}
void F_IsBool(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IsKindWord(result, argc, args, kKindBool);
}

void F_IsNumeric(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const uint32_t kind = ArgGet(argc, args, 0)->Kind();
  SetTruth(result, kind == kKindReal || kind == kKindInt32 || kind == kKindInt64 ||
                       kind == kKindBool || kind == kKindRef);
}

void F_IsMatrix(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = ArgGet(argc, args, 0);
  bool matrix = v->Kind() == kKindVec44;
  if (v->Kind() == kKindArray && v->pArray != nullptr && v->pArray->length == kMatrixItems &&
      v->pArray->items != nullptr) {
    matrix = true;
    for (int32_t i = 0; i < kMatrixItems && matrix; ++i) {
      matrix = IsMatrixItemKind(v->pArray->Item(i)->Kind());
    }
  }
  SetTruth(result, matrix);
}

void F_IsStruct(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = ArgGet(argc, args, 0);
  SetTruth(result, v->kind == kKindObject && v->pObj != nullptr &&
                       v->pObj->objectKind != kObjectKindInstance);
}

void F_IsMethod(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = ArgGet(argc, args, 0);
  SetTruth(result, v->kind == kKindObject && v->pObj != nullptr &&
                       v->pObj->objectKind == kObjectKindFunction);
}

void F_IsNan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetTruth(result, std::isnan(SilentReal(argc, args)));
}

void F_IsInfinity(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetTruth(result, std::isinf(SilentReal(argc, args)));
}

void F_QbAsm(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  (void)ArgGetString(argc, args, 0);
}

// ---- typeof and instanceof ----

namespace {

// KindNameConstant's first call for kind slot 'slot': the table searched. Out of line, so that
// the found case needs no stack frame.
[[gnu::noinline]] RefString* SearchKindName(int32_t slot, const RValue* v) {
  return GameFile_NamedStringRecord(slot, RValueKindName(v));
}

}  // namespace

// The string record of the kind name of 'v' (set), with one reference for the caller: the
// game's own constant of that text where it has one (a typeof is mostly compared with it), so
// no record is made per call; else null.
RefString* KindNameConstant(const RValue* v) {
  uint32_t kind = v->Kind();
  if (kind > kKindRef) {
    kind = kKindRef + 1;  // "unknown"
  } else if (kind == kKindObject && v->pObj != nullptr &&
             v->pObj->objectKind == kObjectKindFunction) {
    kind = kKindRef + 2;  // "method"
  }
  static_assert(kKindRef + 2 < kNamedStringSlots);
  const auto slot = static_cast<int32_t>(kind);
  if (RefString* found = GameFile_FoundStringRecord(slot)) [[likely]] return found;
  return SearchKindName(slot, v);
}

void F_Typeof(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = ArgGet(argc, args, 0);
  if (v->Kind() == kKindUnset) {
    ReportError("typeof : argument is unset");
    return;
  }
  if (RefString* record = KindNameConstant(v)) {
    RValue_Release(&result);
    result.pRefString = record;
    result.flags = 0;
    result.kind = kKindString;
    return;
  }
  RValueSetRefString(&result, RValueKindName(v));
}

void F_Instanceof(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc != 1) {
    ReportError("too many arguments to instanceof");
    return;
  }
  if (args[0].Kind() != kKindObject || args[0].pObj == nullptr) return;
  const QBObjectBase* object = args[0].pObj;
  const char* name = nullptr;
  switch (object->objectKind) {
    case kObjectKindStruct: name = StructClassName(object); break;
    case kObjectKindInstance: name = "instance"; break;
    case kObjectKindAccessor: name = "accessor"; break;
    case kObjectKindFunction: name = "function"; break;
    case kObjectKindWeakRef: name = "weakref"; break;
    default: return;
  }
  RValueSetRefString(&result, name);
}

// ---- Methods ----

void F_MethodGetIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* m = ArgGet(argc, args, 0);
  if (!JS_IsCallable(m)) return;
  RValue_Free(&result);
  RValue_SetReal(&result, Script_IndexOf(m));
}

// ---- Weak references ----

void F_WeakRefCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc != 1) {
    ReportError("incorrect number of arguments to weak_ref_create");
    return;
  }
  if (args[0].Kind() != kKindObject || args[0].pObj == nullptr) {
    ReportError("invalid argument passed to weak_ref_create");
    return;
  }
  QBObjectBase* made = QBObjectBase_Alloc(0, kKindUnset, kObjectKindWeakRef, false);
  if (made == nullptr) return;
  // Joins the target's weak-reference list as well.
  CWeakRef_SetTarget(static_cast<CWeakRef*>(made), args[0].pObj);
  RValue_Free(&result);
  result.pObj = made;
  result.flags = 0;
  result.kind = kKindObject;
}

void F_WeakRefAlive(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc != 1) {
    ReportError("incorrect number of arguments to weak_ref_alive");
    return;
  }
  const CWeakRef* weakRef = WeakRefOf(args[0]);
  if (weakRef != nullptr) SetBool(result, weakRef->target != nullptr);
}

void F_WeakRefAnyAlive(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1 || argc > 3) {
    ReportError("incorrect number of arguments to weak_ref_any_alive");
    return;
  }
  if (args[0].Kind() != kKindArray) {
    ReportError("first argument to weak_ref_any_alive is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = args[0].pArray;
  // An empty array has no item block yet; it is valid and examines nothing.
  if (array == nullptr || (array->items == nullptr && array->length != 0)) {
    ReportError("array passed to weak_ref_any_alive is invalid");
    return;
  }
  const int64_t n = array->length;
  // 64-bit sums: an offset and a length near the int32 limits never wrap.
  int64_t offset = argc > 1 ? ArgGetInt32(argc, args, 1) : 0;
  int64_t length = argc > 2 ? ArgGetInt32(argc, args, 2) : n;
  if (offset < 0) {
    length += offset;
    offset = 0;
  }
  if (offset >= n) return;
  const int64_t count = offset + length < n ? length : n - offset;
  if (count <= 0) return;
  // Any item that is not a weak reference makes the answer undefined; the walk reads them all.
  bool allWeak = true;
  bool anyAlive = false;
  for (int64_t i = offset; i < offset + count; ++i) {
    const CWeakRef* weakRef = WeakRefOf(*array->Item(static_cast<int32_t>(i)));
    if (weakRef == nullptr) {
      allWeak = false;
    } else if (weakRef->target != nullptr) {
      anyAlive = true;
    }
  }
  if (allWeak) SetBool(result, anyAlive);
}

namespace {

// The kind tests' common case in place: the whole kind word compared, as their handlers do.
template <uint32_t kKindWord>
bool IsKindWordInPlace(RValue* args, int32_t, RValue* out) {
  RValue_SetReal(out, args[0].kind == kKindWord ? 1.0 : 0.0);
  return true;
}

// typeof with a set argument whose kind name the game holds as a constant.
bool TypeofInPlace(RValue* args, int32_t, RValue* out) {
  if (args[0].Kind() == kKindUnset) return false;
  RefString* record = KindNameConstant(&args[0]);
  if (record == nullptr) return false;
  out->pRefString = record;
  out->flags = 0;
  out->kind = kKindString;
  return true;
}

const BuiltinInPlaceRow kInPlaceRows[] = {
    VM_ReadingInPlaceRow<TypeofInPlace>(F_Typeof),
    VM_ReadingInPlaceRow<IsKindWordInPlace<kKindReal>>(F_IsReal),
    VM_ReadingInPlaceRow<IsKindWordInPlace<kKindString>>(F_IsString),
    VM_ReadingInPlaceRow<IsKindWordInPlace<kKindUndefined>>(F_IsUndefined),
    VM_ReadingInPlaceRow<IsKindWordInPlace<kKindBool>>(F_IsBool),
};

}  // namespace

std::span<const BuiltinInPlaceRow> TypeBuiltins_InPlaceRows() { return kInPlaceRows; }
