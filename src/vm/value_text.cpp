// The text form of script values and the recursion guard (see the header).
#include "vm/value_text.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/struct_text.h"
#include "value/value_services.h"
#include "vm/array_element.h"
#include "vm/errors.h"

int32_t g_TextFormNesting = 0;
int32_t g_TextQuoteDepth = 0;

namespace {

// The guard set: container addresses in address order. It grows to 3/2 of its capacity (at
// least 10 entries) and is only ever emptied, never shrunk.
std::vector<const void*> g_guard;

void GuardReserveForOneMore() {
  if (g_guard.size() < g_guard.capacity()) return;
  g_guard.reserve(std::max<size_t>(10, g_guard.capacity() * 3 / 2));
}

// A container entered into the guard set for the life of the scope, so that a script exception
// thrown by a "toString" leaves the set as it was.
class GuardEntry {
 public:
  explicit GuardEntry(const void* object) : object_(object), position_(RecursionGuardAdd(object)) {}
  ~GuardEntry() { RecursionGuardRemove(position_, object_); }
  GuardEntry(const GuardEntry&) = delete;
  GuardEntry& operator=(const GuardEntry&) = delete;

 private:
  const void* object_;
  int32_t position_;
};

// Raises the quote depth for the life of the scope.
class QuoteLevel {
 public:
  QuoteLevel() { ++g_TextQuoteDepth; }
  ~QuoteLevel() { --g_TextQuoteDepth; }
  QuoteLevel(const QuoteLevel&) = delete;
  QuoteLevel& operator=(const QuoteLevel&) = delete;
};

// One text-form call: the outermost one empties the guard set and both counters are restored on
// every exit.
class TextFormCall {
 public:
  TextFormCall() : quoteDepth_(g_TextQuoteDepth) {
    if (g_TextFormNesting++ == 0) g_guard.clear();
  }
  ~TextFormCall() {
    --g_TextFormNesting;
    g_TextQuoteDepth = quoteDepth_;
  }
  TextFormCall(const TextFormCall&) = delete;
  TextFormCall& operator=(const TextFormCall&) = delete;

 private:
  int32_t quoteDepth_;
};

void AppendReal(char** cursor, char** text, int32_t* capacity, double d) {
  char buffer[kRealTextBytes];
  RealToText(d, buffer);
  TextAppend(cursor, text, capacity, buffer);
}

void AppendString(char** cursor, char** text, int32_t* capacity, const RValue* value) {
  if (value->pRefString == nullptr || value->pRefString->text == nullptr) return;
  if (g_TextQuoteDepth > 0) TextAppend(cursor, text, capacity, "\"");
  TextAppend(cursor, text, capacity, value->pRefString->text);
  if (g_TextQuoteDepth > 0) TextAppend(cursor, text, capacity, "\"");
}

void AppendArray(char** cursor, char** text, int32_t* capacity, const RValue* value) {
  QuoteLevel level;
  RefDynamicArrayOfRValue* array = value->pArray;
  if (array == nullptr || RecursionGuardContains(array)) {
    TextAppend(cursor, text, capacity, "\"Warning: recursive array found\"");
    return;
  }
  GuardEntry entry(array);
  TextAppend(cursor, text, capacity, "[ ");
  // The length is read on every step: a getter may have changed the array.
  for (int32_t i = 0; i < array->length; ++i) {
    if (i > 0) TextAppend(cursor, text, capacity, ",");
    ScopedRValue element;
    ArrayGetElement(&element.v, value, nullptr, i, false, false);
    RValueToString(cursor, text, capacity, &element.v);
  }
  TextAppend(cursor, text, capacity, " ]");
}

// The object's own "toString" text, or, when it has no callable one, the member listing of
// a plain struct.
void AppendObject(char** cursor, char** text, int32_t* capacity, QBObjectBase* object) {
  QuoteLevel level;
  if (RecursionGuardContains(object)) {
    TextAppend(cursor, text, capacity, "\"Warning: recursive struct found\"");
    return;
  }
  GuardEntry entry(object);
  ScopedRValue method;
  JS_GetPropertyFromPrototypes(object, &method.v, "toString");
  ScopedRValue result;
  auto* function = JS_IsCallable(&method.v) ? dynamic_cast<CScriptRef*>(method.v.pObj) : nullptr;
  if (function != nullptr) {
    Script_CallFunctionObject(object, object, &result.v, function, 0, nullptr);
  } else {
    StructToString(result.v, reinterpret_cast<CInstance*>(object), nullptr, 0, nullptr);
  }
  if (result.v.Kind() == kKindString && result.v.pRefString != nullptr &&
      result.v.pRefString->text != nullptr) {
    TextAppend(cursor, text, capacity, result.v.pRefString->text);
  }
}

void AppendFormatted(char** cursor, char** text, int32_t* capacity, const char* format,
                     long long number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, number);
  TextAppend(cursor, text, capacity, buffer);
}

}  // namespace

// ---- Text block ----

int32_t RealToText(double d, char (&buffer)[kRealTextBytes]) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(d)) {
    std::strcpy(buffer, "NaN");
    return 3;
  }
  if (std::isinf(d)) {
    std::strcpy(buffer, d < 0 ? "-inf" : "inf");
    return d < 0 ? 4 : 3;
  }
  if (d > -kTwo63 && d < kTwo63 && d == std::trunc(d)) {
    // The digits of a whole number, as "%lld" writes them: two at a time from the last one into
    // the end of a scratch block, then the 24 bytes that hold them all copied at once.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const auto whole = static_cast<long long>(d);
    uint64_t n = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
    char scratch[48];
    char* first = scratch + 24;
    while (n >= 100) {
      first -= 2;
      std::memcpy(first, kPairs + 2 * (n % 100), 2);
      n /= 100;
    }
    if (n >= 10) {
      first -= 2;
      std::memcpy(first, kPairs + 2 * n, 2);
    } else {
      *--first = static_cast<char>('0' + n);
    }
    if (whole < 0) *--first = '-';
    const auto length = static_cast<int32_t>(scratch + 24 - first);
    std::memcpy(buffer, first, 24);
    buffer[length] = '\0';
    return length;
  }
  return std::snprintf(buffer, kRealTextBytes, "%.2f", d);
}

void TextAppend(char** cursor, char** text, int32_t* capacity, const char* append) {
  const size_t used = *text == nullptr ? 0 : static_cast<size_t>(*cursor - *text);
  const size_t length = std::strlen(append);
  const size_t need = used + length + 1;
  if (need > INT32_MAX) return;  // a text form of 2 GB is cut, never overrun
  if (*text == nullptr || need > static_cast<size_t>(*capacity)) {
    const size_t grown = std::max(need, static_cast<size_t>(std::max(*capacity, 0)) * 2);
    const size_t newCapacity = std::min<size_t>(grown, INT32_MAX);
    void* block = MemoryManager::ReAlloc(*text, newCapacity, __FILE__, __LINE__);
    if (block == nullptr) return;
    *text = static_cast<char*>(block);
    *capacity = static_cast<int32_t>(newCapacity);
    *cursor = *text + used;
  }
  std::memcpy(*cursor, append, length + 1);
  *cursor += length;
}

// ---- Recursion guard ----

int32_t RecursionGuardAdd(const void* object) {
  GuardReserveForOneMore();
  auto at = std::lower_bound(g_guard.begin(), g_guard.end(), object);
  at = g_guard.insert(at, object);
  return static_cast<int32_t>(at - g_guard.begin());
}

bool RecursionGuardContains(const void* object) {
  return std::binary_search(g_guard.begin(), g_guard.end(), object);
}

void RecursionGuardRemove(int32_t position, const void* object) {
  if (position < 0 || static_cast<size_t>(position) >= g_guard.size() || g_guard[position] != object) {
    g_pDebugConsole->Output("This should not happen\n");
    return;
  }
  g_guard.erase(g_guard.begin() + position);
}

// ---- Text form ----

void RValueToString(char** cursor, char** text, int32_t* capacity, const RValue* value) {
  TextFormCall call;
  switch (value->Kind()) {
    case kKindReal:
      AppendReal(cursor, text, capacity, value->val);
      break;
    case kKindString:
      AppendString(cursor, text, capacity, value);
      break;
    case kKindArray:
      AppendArray(cursor, text, capacity, value);
      break;
    case kKindPtr:
      if (value->ptr == nullptr) {
        TextAppend(cursor, text, capacity, "null");
      } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%p", value->ptr);
        TextAppend(cursor, text, capacity, buffer);
      }
      break;
    case kKindUndefined:
      TextAppend(cursor, text, capacity, "undefined");
      break;
    case kKindObject:
      if (value->pObj == nullptr) {
        TextAppend(cursor, text, capacity, "null");
      } else {
        AppendObject(cursor, text, capacity, value->pObj);
      }
      break;
    case kKindInt32:
      AppendFormatted(cursor, text, capacity, "%lld", value->v32);
      break;
    case kKindInt64:
      AppendFormatted(cursor, text, capacity, "%lld", value->v64);
      break;
    case kKindBool:
      TextAppend(cursor, text, capacity, value->val != 0.0 ? "1" : "0");
      break;
    case kKindRef:
      AppendFormatted(cursor, text, capacity, "ref %lld", value->v32);
      break;
    case kKindUnset:
      ReportError("STRING argument is unset");
      break;
    default:
      break;  // vec3, vec4, vec44, accessor, null, iterator: no text
  }
}

// ---- Small helpers ----

int32_t BoundedStringLength(const char* text, int32_t n) {
  if (n <= 0) return 0;
  const void* nul = std::memchr(text, '\0', static_cast<size_t>(n));
  return nul == nullptr ? n : static_cast<int32_t>(static_cast<const char*>(nul) - text);
}

char* IntToText(int32_t value, char* buffer, int32_t radix) {
  if (radix < 2 || radix > 36) {
    buffer[0] = '\0';
    return buffer;
  }
  const bool negative = radix == 10 && value < 0;
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[33];
  int32_t n = 0;
  do {
    const uint32_t d = magnitude % static_cast<uint32_t>(radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude != 0);
  char* p = buffer;
  if (negative) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  *p = '\0';
  return buffer;
}
