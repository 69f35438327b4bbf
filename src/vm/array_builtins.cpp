// The array built-ins (length queries, element reads and writes by call, the two-dimensional
// forms, creation, copy, resize, push, pop, insert, delete, equality and sort) and the routines
// other modules build arrays with. Every failure is checked before anything changes, and every
// built-in that sets the current array owner restores it on all paths, a script exception
// included. Sorting runs script comparators, which may throw or change the array: it orders a
// list of positions and moves the items only once the order is complete.
#include "vm/array_builtins.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "value/array.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/value_compare.h"
#include "vm/arguments.h"
#include "vm/array_element.h"
#include "vm/builtin_in_place.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/fast_handlers.h"
#include "vm/language_builtins_internal.h"
#include "vm/maths_builtins.h"
#include "vm/method_calls.h"

namespace {

// Sets the current array owner for a scope and restores the previous one however it ends.
class ArrayOwnerScope {
 public:
  explicit ArrayOwnerScope(int64_t owner) : saved_(g_CurrentArrayOwner) {
    g_CurrentArrayOwner = owner;
  }
  ~ArrayOwnerScope() { g_CurrentArrayOwner = saved_; }
  ArrayOwnerScope(const ArrayOwnerScope&) = delete;
  ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;

 private:
  int64_t saved_;
};

bool IsArray(const RValue* v) { return v != nullptr && v->Kind() == kKindArray; }
bool IsImmutable(const RefDynamicArrayOfRValue* a) {
  return (a->arrayFlags & kArrayFlagImmutable) != 0;
}

void SetArrayResult(RValue& result, RefDynamicArrayOfRValue* array) {
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
}

// Argument 0 of the element built-ins: a reference to an array element (as an element read in
// write mode gives) is followed once. Null when there is no argument.
RValue* ElementTarget(int32_t argc, RValue* args) {
  if (argc < 1) return nullptr;
  RValue* v = &args[0];
  if (v->Kind() == kKindPtr && v->ptr != nullptr && (v->flags & kFlagOwnsPointer) == 0) {
    v = static_cast<RValue*>(v->ptr);
  }
  return v;
}

// Reports the index-error record, when the last access set it, with 'format' (index, length).
bool ReportIndexError(const char* format) {
  if (!g_ArrayIndexError.raised) return false;
  const ArrayIndexError e = g_ArrayIndexError;
  ArrayIndexError_Clear();
  ReportError(format, e.index, e.length);
  return true;
}

// An element read for the built-ins. The element routine takes the index INT32_MIN to mean the
// whole value; here it is an index like any other negative one, so it is out of range.
bool ReadElement(RValue* out, RValue* holder, QBObjectBase* self, int32_t index, bool writeMode,
                 bool grow) {
  if (index != kNoArrayIndex) return ArrayGetElement(out, holder, self, index, writeMode, grow);
  RValue_SetReal(out, 0.0);
  if (!IsArray(holder)) {
    ReportError("trying to index a variable which is not an array");
    return false;
  }
  g_ArrayIndexError.raised = true;
  g_ArrayIndexError.index = index;
  g_ArrayIndexError.length = holder->pArray != nullptr ? holder->pArray->length : 0;
  return false;
}

// The one limit on array sizes (kArrayMaxLength): sizes asked for by count are refused above it
// with one message, as element writes past it are.
bool LengthAllowed(int64_t length) {
  if (length <= kArrayMaxLength) return true;
  ReportError("Array: length %lld is beyond the largest array size (%d)",
              static_cast<long long>(length), kArrayMaxLength);
  return false;
}
bool IndexAllowed(int64_t index) {
  if (index < kArrayMaxLength) return true;
  ReportError("Array: index %lld is beyond the largest array size (%d)",
              static_cast<long long>(index), kArrayMaxLength);
  return false;
}

bool GrowArray(RefDynamicArrayOfRValue* array, int32_t length) {
  if (array->Resize(length)) return true;
  ReportError("Array: no memory to grow an array to %lld items", static_cast<long long>(length));
  return false;
}

// ---- Two-dimensional stores ----

struct Set2DTexts {
  const char* takes;
  const char* notArray;
  const char* entryNotArray;
  const char* outOfRange;
};
enum class Set2DResult { kNone, kStoredValue, kOldValue };

// array_set_2D and its _pre and _post forms: fetches element i of the outer array in write mode
// with growth (a non-array element becomes an empty array), then stores at j of that inner array.
void Set2D(RValue& result, CInstance* self, int32_t argc, RValue* args, const Set2DTexts& texts,
           Set2DResult mode) {
  if (argc != 4) {
    ReportError("%s", texts.takes);
    return;
  }
  RValue* outer = ElementTarget(argc, args);
  if (!IsArray(outer)) {
    ReportError("%s", texts.notArray);
    return;
  }
  if (outer->pArray == nullptr) return;
  const int32_t i = ArgGetInt32(argc, args, 1);
  const int32_t j = ArgGetInt32(argc, args, 2);
  const RValue* value = &args[3];
  if (!IndexAllowed(j)) return;  // refused before the fetch can change the outer array
  ArrayOwnerScope owner(outer->pArray->owner);
  ArrayIndexError_Clear();
  ScopedRValue entry;
  const bool fetched = ReadElement(entry.get(), outer, self, i, true, true);
  if (ReportIndexError(texts.outOfRange) || !fetched) return;
  RValue* inner = entry->Kind() == kKindPtr ? static_cast<RValue*>(entry->ptr) : nullptr;
  if (inner == nullptr || !IsArray(inner) || inner->pArray == nullptr) {
    ReportError("%s", texts.entryNotArray);
    return;
  }
  if (mode == Set2DResult::kOldValue) ReadElement(&result, inner, self, j, false, false);
  const bool stored = ArraySetAtIndex(inner, value, self, j);
  if (ReportIndexError(texts.outOfRange)) return;
  if (mode == Set2DResult::kStoredValue && stored) RValue_Assign(&result, value);
}

// ---- Equality ----

// Whether two arrays hold equal items: nested arrays (kind word exactly array) by content,
// everything else by RValue_Compare. Walks with its own stack, so deep nesting cannot exhaust
// the native one, and a pair of arrays met again inside itself counts as equal, so arrays that
// contain themselves end the walk.
bool ArraysEqual(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b) {
  auto lengthOf = [](const RefDynamicArrayOfRValue* x) { return x != nullptr ? x->length : 0; };
  struct Frame {
    RefDynamicArrayOfRValue* a;
    RefDynamicArrayOfRValue* b;
    int32_t next;
  };
  if (lengthOf(a) != lengthOf(b)) return false;
  std::vector<Frame> path{{a, b, 0}};
  std::set<std::pair<const void*, const void*>> onPath{{a, b}};
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next >= lengthOf(top.a)) {
      onPath.erase({top.a, top.b});
      path.pop_back();
      continue;
    }
    const RValue* x = top.a->Item(top.next);
    const RValue* y = top.b->Item(top.next);
    ++top.next;
    if (x->kind == kKindArray && y->kind == kKindArray) {
      if (lengthOf(x->pArray) != lengthOf(y->pArray)) return false;
      if (lengthOf(x->pArray) > 0 && onPath.insert({x->pArray, y->pArray}).second) {
        path.push_back({x->pArray, y->pArray, 0});
      }
      continue;
    }
    if (RValue_Compare(y, x, g_MathEpsilon, false) != 0) return false;
  }
  return true;
}

// ---- Sorting ----

// The order of two items by position: negative when the item at 'x' sorts first. Script
// comparators get counted copies of the items, so a comparator that changes the array can
// neither free what it is given nor make the sort read outside the array.
class SortOrder {
 public:
  SortOrder(RefDynamicArrayOfRValue* array, const RValue* function, bool ascending,
            CInstance* self, CInstance* other)
      : array_(array), function_(function), ascending_(ascending), self_(self), other_(other) {}

  int32_t operator()(int32_t x, int32_t y) const {
    if (function_ == nullptr) {
      const int32_t c = RValue_Compare(array_->Item(x), array_->Item(y), g_MathEpsilon, false);
      return ascending_ ? c : -c;
    }
    ScopedRValue first;
    ScopedRValue second;
    if (x < array_->length) RValue_Assign(first.get(), array_->Item(x));
    if (y < array_->length) RValue_Assign(second.get(), array_->Item(y));
    RValue* argv[2] = {first.get(), second.get()};
    ScopedRValue answer;
    CallMethod(self_, other_, answer.get(), 2, function_, argv);
    return RValueToInt32(answer.get());
  }

 private:
  RefDynamicArrayOfRValue* array_;
  const RValue* function_;  // null: RValue_Compare
  bool ascending_;
  CInstance* self_;
  CInstance* other_;
};

// Bottom-up merge sort of the positions 0..n-1. Any comparator answer is accepted (an
// inconsistent one gives some order, never a read outside the list), and a comparator that
// throws leaves only this list behind. Stable; n log n comparisons at most.
std::vector<int32_t> SortedPositions(int32_t n, const SortOrder& order) {
  std::vector<int32_t> from(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) from[static_cast<size_t>(i)] = i;
  std::vector<int32_t> to(static_cast<size_t>(n));
  for (int64_t width = 1; width < n; width *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * width) {
      const int64_t mid = std::min<int64_t>(lo + width, n);
      const int64_t hi = std::min<int64_t>(lo + 2 * width, n);
      int64_t l = lo;
      int64_t r = mid;
      int64_t out = lo;
      while (l < mid && r < hi) {
        to[out++] = order(from[l], from[r]) > 0 ? from[r++] : from[l++];
      }
      while (l < mid) to[out++] = from[l++];
      while (r < hi) to[out++] = from[r++];
    }
    std::swap(from, to);
  }
  return from;
}

// Moves the items into the order 'positions' gives (item i becomes the old item positions[i]),
// following each cycle of the permutation: raw moves, so no count changes.
void ApplyPermutation(RefDynamicArrayOfRValue* array, std::vector<int32_t>& positions) {
  const auto n = static_cast<int32_t>(positions.size());
  for (int32_t i = 0; i < n; ++i) {
    if (positions[i] == i) continue;
    const RValue saved = *array->Item(i);
    int32_t j = i;
    for (;;) {
      const int32_t k = positions[j];
      positions[j] = j;
      if (k == i) {
        *array->Item(j) = saved;
        break;
      }
      *array->Item(j) = *array->Item(k);
      j = k;
    }
  }
}

bool IsCallableObject(const RValue* v) {
  return v->Kind() == kKindObject && v->pObj != nullptr &&
         v->pObj->objectKind == kObjectKindFunction;
}
bool IsNumberId(const RValue* v) {
  const uint32_t kind = v->Kind();
  return kind == kKindReal || kind == kKindInt32 || kind == kKindInt64;
}

}  // namespace

// ---- Lengths ----

namespace {

// array_length's whole work on at least one argument: the length, undefined (left as 'result'
// holds it) for anything but an array.
[[gnu::always_inline]] inline void ArrayLengthOf(const RValue* args, RValue* result) {
  if (args[0].kind != kKindArray) return;
  RValue_SetReal(result, args[0].pArray != nullptr ? args[0].pArray->length : 0);
}

// array_length in place: every case.
bool ArrayLengthInPlace(RValue* args, int32_t, RValue* out) {
  RValue_SetUndefined(out);
  ArrayLengthOf(args, out);
  return true;
}

}  // namespace

// array_length(arr), array_length_1d(arr): the length; undefined for anything but an array.
void F_ArrayLength(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  if (argc < 1) return;
  ArrayLengthOf(args, &result);
}

// array_length_2d(arr, row): the length of the array at 'row', else 0.
void F_ArrayLength2d(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                     RValue* args) {
  RValue_SetReal(&result, 0.0);
  const RValue* v = ArgGet(argc, args, 0);
  if (!IsArray(v) || v->pArray == nullptr) return;
  const int32_t row = ArgGetInt32(argc, args, 1);
  if (row < 0 || row >= v->pArray->length) return;
  const RValue* entry = v->pArray->Item(row);
  if (IsArray(entry) && entry->pArray != nullptr) RValue_SetReal(&result, entry->pArray->length);
}

// array_height_2d(arr): the length of the one array argument, else 0.
void F_ArrayHeight2d(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                     RValue* args) {
  RValue_SetReal(&result, 0.0);
  if (argc == 1 && IsArray(&args[0]) && args[0].pArray != nullptr) {
    RValue_SetReal(&result, args[0].pArray->length);
  }
}

// ---- Element reads and writes ----

// array_get(arr, index [, writable]): a copy of the element, or with 'writable' a reference to it
// (a non-array element becoming an empty array).
void F_ArrayGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  RValue* arr = ElementTarget(argc, args);
  const RValue* shown = arr != nullptr ? arr : ArgGet(argc, args, 0);
  if (!IsArray(shown)) {
    ReportError("array_get :: argument 0 is not an array %d(%08x)", static_cast<int>(shown->kind),
                shown->kind);
    return;
  }
  if (arr->pArray == nullptr) {
    ReportError("array_get :: takes 2 arguments");
    return;
  }
  const int32_t index = ArgGetInt32(argc, args, 1);
  const bool writable = argc > 2 && ArgGetBool(argc, args, 2);
  ArrayIndexError_Clear();
  ReadElement(&result, arr, self, index, writable, false);
  ReportIndexError("array_get :: Index [%d] out of range [%d]");
}

namespace {

// array_set and array_set_pre: the store at 'index', growing the array; true when stored.
bool SetChecked(CInstance* self, int32_t argc, RValue* args, const char* takes,
                const char* notArray, const char* outOfRange) {
  RValue* arr = ElementTarget(argc, args);
  const bool isArray = IsArray(arr);
  if (argc != 3 || !isArray || arr->pArray == nullptr) {
    ReportError("%s", isArray ? takes : notArray);
    return false;
  }
  const int32_t index = ArgGetInt32(argc, args, 1);
  ArrayIndexError_Clear();
  const bool stored = ArraySetAtIndex(arr, &args[2], self, index);
  if (ReportIndexError(outOfRange)) return false;
  return stored;
}

}  // namespace

// array_set(arr, index, value).
void F_ArraySet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  SetChecked(self, argc, args, "array_set :: takes 3 arguments",
             "array_set :: argument 0 is not an array",
             "array_set :: variable Index [%d] out of range [%d]");
}

// array_set_pre(arr, index, value): the stored value.
void F_ArraySetPre(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  if (SetChecked(self, argc, args, "array_set_pre :: takes 3 arguments",
                 "array_set_pre :: argument 0 is not an array",
                 "array_set_pre :: variable Index [%d] out of range [%d]")) {
    RValue_Assign(&result, &args[2]);
  }
}

// array_set_post(arr, index, value): the old element; never grows the array.
void F_ArraySetPost(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                    RValue* args) {
  RValue missing;
  RValue_SetUndefined(&missing);
  RValue* arr = ElementTarget(argc, args);
  if (arr == nullptr) arr = &missing;
  const int32_t index = ArgGetInt32(argc, args, 1);
  ArrayIndexError_Clear();
  const bool found = ReadElement(&result, arr, self, index, false, false);
  if (ReportIndexError("array_set_post :: variable Index [%d] out of range [%d]") || !found) {
    return;
  }
  if (!IsArray(arr)) {  // a property object read through its getter: nothing to store into
    ReportError("trying to index a variable which is not an array");
    return;
  }
  ArraySetAtIndex(arr, ArgGet(argc, args, 2), self, index);  // inside the array: never grows
}

// array_get_2D(arr, i, j): element j of the array at i.
void F_ArrayGet2D(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                  RValue* args) {
  RValue* arr = ElementTarget(argc, args);
  const bool isArray = IsArray(arr);
  if (argc != 3 || !isArray || arr->pArray == nullptr) {
    ReportError(isArray ? "array_get_2D :: takes 3 arguments"
                        : "array_get_2D :: argument 0 is not an array");
    return;
  }
  const int32_t i = ArgGetInt32(argc, args, 1);
  const int32_t j = ArgGetInt32(argc, args, 2);
  const char* const outOfRange = "array_get_2d :: variable Index [%d] out of range [%d]";
  ArrayIndexError_Clear();
  ScopedRValue entry;
  ReadElement(entry.get(), arr, self, i, false, false);
  if (ReportIndexError(outOfRange)) return;
  RValue* inner = entry.get();
  if (inner->Kind() == kKindPtr && inner->ptr != nullptr &&
      (inner->flags & kFlagOwnsPointer) == 0) {
    inner = static_cast<RValue*>(inner->ptr);
  }
  if (!IsArray(inner) || inner->pArray == nullptr) {
    ReportError("array_get_2D :: first referenced entry is not an array");
    return;
  }
  ReadElement(&result, inner, self, j, false, false);
  ReportIndexError(outOfRange);
}

// array_set_2D(arr, i, j, value).
void F_ArraySet2D(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                  RValue* args) {
  static constexpr Set2DTexts kTexts = {
      "array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array",
      "array_set_2D :: first referenced entry is not an array",
      "array_set_2d :: variable Index [%d] out of range [%d]"};
  Set2D(result, self, argc, args, kTexts, Set2DResult::kNone);
}

// array_set_2D_pre(arr, i, j, value): the stored value.
void F_ArraySet2DPre(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                     RValue* args) {
  static constexpr Set2DTexts kTexts = {
      "array_set_2d_pre :: takes 4 arguments", "array_set_2d_pre :: argument 0 is not an array",
      "array_set_2D_pre :: first referenced entry is not an array",
      "array_set_2d_pre :: variable Index [%d] out of range [%d]"};
  Set2D(result, self, argc, args, kTexts, Set2DResult::kStoredValue);
}

// array_set_2D_post(arr, i, j, value): the old element.
void F_ArraySet2DPost(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                      RValue* args) {
  static constexpr Set2DTexts kTexts = {
      "array_set_2d_post :: takes 4 arguments", "array_set_2d_post :: argument 0 is not an array",
      "array_set_2D_post :: first referenced entry is not an array",
      "array_set_2d_post :: variable Index [%d] out of range [%d]"};
  Set2D(result, self, argc, args, kTexts, Set2DResult::kOldValue);
}

// ---- Whole arrays ----

// array_equals(a, b): bool, nested arrays compared by content.
void F_ArrayEquals(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  result.val = 0.0;
  result.flags = 0;
  result.kind = kKindBool;
  if (argc != 2) {
    ReportError("array_equals :: takes 2 arguments");
    return;
  }
  if (!IsArray(&args[0]) || !IsArray(&args[1])) {
    ReportError(IsArray(&args[0]) ? "array_equals :: argument 1 is not an array"
                                  : "array_equals :: argument 0 is not an array");
    return;
  }
  if (ArraysEqual(args[0].pArray, args[1].pArray)) result.val = 1.0;
}

// array_create(n [, value]): n real zeros, or n copies of the value; owned by the current owner.
void F_ArrayCreate(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  const int32_t n = argc > 0 ? ArgGetInt32(argc, args, 0) : 0;
  if (!LengthAllowed(n)) return;
  RefDynamicArrayOfRValue* array = ArrayCreate();
  array->owner = g_CurrentArrayOwner;
  SetArrayResult(result, array);
  if (n <= 0 || !GrowArray(array, n)) return;
  if (argc < 2) return;  // the grown items are real 0
  ContextStackScope holder(array);
  for (int32_t i = n - 1; i >= 0; --i) RValue_Assign(array->Item(i), &args[1]);
}

// array_copy(dest, dest_index, src, src_index, length): copies the source items that exist.
// Within one array the copy runs in the direction that reads every source item before it is
// overwritten: upwards when the destination lies before the source, downwards otherwise.
void F_ArrayCopy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (argc != 5) {
    ReportError("array_copy :: takes 5 arguments");
    return;
  }
  RValue* dest = &args[0];
  const RValue* src = &args[2];
  if (!IsArray(dest) || !IsArray(src)) {
    ReportError(IsArray(dest) ? "array_copy :: argument 2 is not an array"
                              : "array_copy :: argument 0 is not an array");
    return;
  }
  const int64_t destIndex = ArgGetInt32(argc, args, 1);
  const int64_t srcIndex = ArgGetInt32(argc, args, 3);
  const int64_t length = ArgGetInt32(argc, args, 4);
  RefDynamicArrayOfRValue* to = dest->pArray;
  RefDynamicArrayOfRValue* from = src->pArray;
  if (length < 1 || to == nullptr || from == nullptr) return;
  // Offsets k with a source item, and (a negative index never being written) a destination.
  const int64_t first = std::max<int64_t>({0, -srcIndex, -destIndex});
  const int64_t end = std::min<int64_t>(length, from->length - srcIndex);
  if (first >= end) return;
  if (IsImmutable(to)) {
    ReportError("Unable to write to immutable array");
    return;
  }
  if (!IndexAllowed(destIndex + end - 1)) return;
  auto copyOne = [&](int64_t k) {
    if (srcIndex + k >= from->length) return true;  // a setter shrank the source meanwhile
    return ArraySetAtIndex(dest, from->Item(static_cast<int32_t>(srcIndex + k)), self,
                           destIndex + k);
  };
  if (to == from && destIndex < srcIndex) {
    for (int64_t k = first; k < end; ++k) {
      if (!copyOne(k)) return;
    }
  } else {
    for (int64_t k = end - 1; k >= first; --k) {
      if (!copyOne(k)) return;
    }
  }
}

// array_resize(arr, n): drops the items from n on, or adds real zeros up to n.
void F_ArrayResize(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  if (argc < 1 || !IsArray(&args[0])) {
    ReportError("array_resize :: argument 0 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = args[0].pArray;
  if (array == nullptr) return;
  if (IsImmutable(array)) {
    ReportError("Unable to resize an immutable array");
    return;
  }
  const int32_t n = ArgGetInt32(argc, args, 1);
  if (n < 0) {
    ReportError("array_resize :: size cannot be negative");
    return;
  }
  if (!LengthAllowed(n)) return;
  if (n > array->length) {
    GrowArray(array, n);
    return;
  }
  for (int32_t i = n; i < array->length; ++i) RValue_Free(array->Item(i));
  array->length = n;
  if (n == 0) ArrayFreeItems(array);
}

namespace {

// Kept out of line and out of interprocedural specialisation (gcc's noipa; clang has only
// noinline).
#if defined(__clang__)
#define KR_OUT_OF_LINE [[gnu::noinline]]
#else
#define KR_OUT_OF_LINE [[gnu::noipa]]
#endif

// array_push's general form: each value stored by the element store at the end of the array,
// under the array's own owner. Out of line and not specialised, so that the one-value form keeps
// no stack frame and reaches it with a plain jump (it takes the built-in's own parameters).
KR_OUT_OF_LINE void PushValues(RValue&, CInstance* self, CInstance*, int32_t argc,
                               RValue* args) {
  if (argc < 1 || !IsArray(&args[0])) {
    ReportError("array_push :: argument 0 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = args[0].pArray;
  if (array == nullptr) return;
  ArrayOwnerScope owner(array->owner);
  const int64_t base = array->length;
  // The last value first, so that the array grows once.
  for (int32_t k = argc - 2; k >= 0; --k) {
    if (!ArraySetValue(&args[0], &args[k + 1], self, base + k)) return;
  }
}

// array_push of one plain value to a writable array: the element store at the end under the
// array's own owner (never a copy) would grow the block, zero the new item and assign the
// value's 16 bytes over it; this does the same. With 'kGrow' false only into the room the block
// already has. False with nothing changed when the general form must decide (another shape, an
// immutable array, no room, the largest size, no memory).
template <bool kGrow>
[[gnu::always_inline]] inline bool PushOnePlain(RValue* args, int32_t argc) {
  if (argc != 2 || args[0].Kind() != kKindArray || !VM_IsPlainKind(args[1].kind)) return false;
  RefDynamicArrayOfRValue* array = args[0].pArray;
  if (array == nullptr || IsImmutable(array)) return false;
  const int32_t length = array->length;
  if (length < array->capacity) [[likely]] {
    ++array->length;
  } else if (!kGrow || length >= kArrayMaxLength || !array->Resize(length + 1)) {
    return false;
  }
  std::memcpy(static_cast<void*>(array->Item(length)), &args[1], sizeof(RValue));
  return true;
}

// array_push in place: one plain value into the room the block has; the result is undefined.
// A push that grows the block takes the general call (once per doubling).
bool ArrayPushInPlace(RValue* args, int32_t argc, RValue* out) {
  if (!PushOnePlain<false>(args, argc)) return false;
  RValue_SetUndefined(out);
  return true;
}

}  // namespace

// array_push(arr, value...): appends the values in place (never a copy of the array).
void F_ArrayPush(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (PushOnePlain<true>(args, argc)) [[likely]] return;
  PushValues(result, self, other, argc, args);
}

// array_pop(arr): the last item, removed; undefined for an empty array.
void F_ArrayPop(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (argc < 1 || !IsArray(&args[0])) {
    ReportError("array_pop :: argument 0 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = args[0].pArray;
  if (array == nullptr || array->length == 0) return;
  if (IsImmutable(array)) {
    ReportError("Unable to resize an immutable array");
    return;
  }
  RValue* last = array->Item(array->length - 1);
  RValue_Assign(&result, last);
  RValue_Free(last);
  --array->length;
}

// array_insert(arr, index, value...): the values at index, the items from index on moving up;
// an index past the end leaves real zeros in the gap.
void F_ArrayInsert(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 1);
  if (index < 0) {
    ReportError("array_insert :: base index cannot be negative");
    return;
  }
  if (argc < 1 || !IsArray(&args[0])) {
    ReportError("array_insert :: argument 0 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = args[0].pArray;
  if (array == nullptr) return;
  if (IsImmutable(array)) {
    ReportError("Unable to resize an immutable array");
    return;
  }
  const int32_t m = argc - 2;
  if (m <= 0) return;
  const int32_t oldLength = array->length;
  if (!IndexAllowed(int64_t{std::max(oldLength, index)} + m - 1)) return;
  if (index < oldLength) {
    if (!GrowArray(array, oldLength + m)) return;
    std::memmove(static_cast<void*>(array->Item(index + m)), array->Item(index),
                 static_cast<size_t>(oldLength - index) * sizeof(RValue));
    for (int32_t i = index; i < index + m; ++i) RValue_SetUndefined(array->Item(i));
  }
  ArrayOwnerScope owner(array->owner);
  for (int32_t k = m - 1; k >= 0; --k) {
    if (!ArraySetValue(&args[0], &args[k + 2], self, int64_t{index} + k)) return;
  }
}

// array_delete(arr, index, count): removes up to 'count' items from 'index' on.
void F_ArrayDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 1);
  int32_t count = ArgGetInt32(argc, args, 2);
  if (index < 0) {
    ReportError("array_delete :: base index cannot be negative");
    return;
  }
  if (count < 0) {
    ReportError("array_delete :: count delete cannot be negative");
    return;
  }
  if (argc < 1 || !IsArray(&args[0])) {
    ReportError("array_delete :: argument 0 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = args[0].pArray;
  if (array == nullptr) return;
  if (IsImmutable(array)) {
    ReportError("Unable to resize an immutable array");
    return;
  }
  if (index > array->length) {
    ReportError("array_delete :: index is not within the array bounds");
    return;
  }
  count = std::min(count, array->length - index);
  if (count == 0) return;
  for (int32_t i = index; i < index + count; ++i) RValue_Free(array->Item(i));
  const int32_t after = array->length - index - count;
  std::memmove(static_cast<void*>(array->Item(index)), array->Item(index + count),
               static_cast<size_t>(after) * sizeof(RValue));
  for (int32_t i = array->length - count; i < array->length; ++i) {
    RValue_SetUndefined(array->Item(i));
  }
  array->length -= count;
}

// array_sort(arr, order): ascending (true) or descending (false) by RValue_Compare, or by a
// function (method or function id) answering negative when its first argument sorts first.
// The items move only after the whole order is known: a comparator that throws leaves the
// array as it was, and one that changes the array's length leaves it as the comparator made it.
void F_ArraySort(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (argc < 1 || !IsArray(&args[0])) {
    ReportError("array_sort :: argument 0 is not an array");
    return;
  }
  RefDynamicArrayOfRValue* array = args[0].pArray;
  const RValue* order = ArgGet(argc, args, 1);
  const bool byFunction = IsCallableObject(order) || IsNumberId(order);
  const bool ascending = byFunction || ArgGetBool(argc, args, 1);
  if (array == nullptr) return;
  if (IsImmutable(array)) {
    ReportError("Unable to resize an immutable array");
    return;
  }
  const int32_t n = array->length;
  if (n < 2) return;
  const SortOrder compare(array, byFunction ? order : nullptr, ascending, self, other);
  std::vector<int32_t> positions = SortedPositions(n, compare);
  if (array->length != n) return;
  ApplyPermutation(array, positions);
}

// @@array_set_owner@@(owner): the current array owner, for the rest of the call.
void F_ArraySetOwner(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                     RValue* args) {
  g_CurrentArrayOwner = ArgGetInt64(argc, args, 0);
}

// ---- Routines for other modules ----

void RefArray_PushValue(RefDynamicArrayOfRValue* array, const RValue* item) {
  if (array == nullptr || !IndexAllowed(array->length)) return;
  const RValue copy = *item;  // 'item' may lie in the block that is about to move
  if (!GrowArray(array, array->length + 1)) return;
  ContextStackScope holder(array);
  RValue_Assign(array->Item(array->length - 1), &copy);
}

void RValue_ArrayPush(RValue* value, const RValue* item) {
  if (value->Kind() == kKindArray) RefArray_PushValue(value->pArray, item);
}

void RValue_CreateRealArray(RValue* value, int32_t n, ...) {
  RValue_Free(value);
  RefDynamicArrayOfRValue* array = ArrayCreate();
  SetArrayResult(*value, array);
  if (n <= 0 || !LengthAllowed(n) || !GrowArray(array, n)) return;
  va_list list;
  va_start(list, n);
  for (int32_t i = 0; i < n; ++i) RValue_SetReal(array->Item(i), va_arg(list, double));
  va_end(list);
}

namespace {
template <class Real>
void CreateRealArrayOf(RValue* value, const Real* values, int32_t n) {
  RValue_Free(value);
  RefDynamicArrayOfRValue* array = ArrayCreate();
  SetArrayResult(*value, array);
  if (n <= 0 || !LengthAllowed(n) || !GrowArray(array, n)) return;
  for (int32_t i = 0; i < n; ++i) RValue_SetReal(array->Item(i), static_cast<double>(values[i]));
}
}  // namespace

void RValue_CreateRealArrayOf(RValue* value, const double* values, int32_t n) {
  CreateRealArrayOf(value, values, n);
}

void RValue_CreateRealArrayOf(RValue* value, const float* values, int32_t n) {
  CreateRealArrayOf(value, values, n);
}

void RValue_CreateMixedArray(RValue* value, int32_t n, ...) {
  RValue_Free(value);
  RefDynamicArrayOfRValue* array = ArrayCreate();
  SetArrayResult(*value, array);
  if (n <= 0 || !LengthAllowed(n) || !GrowArray(array, n)) return;
  va_list list;
  va_start(list, n);
  for (int32_t i = 0; i < n; ++i) {
    const double real = va_arg(list, double);
    const char* text = va_arg(list, const char*);
    if (text != nullptr) {
      RValueSetString(array->Item(i), text);
    } else {
      RValue_SetReal(array->Item(i), real);
    }
  }
  va_end(list);
}

// ---- Calls run in place ----

namespace {

const BuiltinInPlaceRow kInPlaceRows[] = {
    VM_ReadingInPlaceRow<ArrayLengthInPlace>(F_ArrayLength),
    {F_ArrayPush, VM_CallBuiltinInPlace<ArrayPushInPlace>,
     VM_RunBuiltinInPlace<ArrayPushInPlace>},
};

}  // namespace

std::span<const BuiltinInPlaceRow> ArrayBuiltins_InPlaceRows() { return kInPlaceRows; }
