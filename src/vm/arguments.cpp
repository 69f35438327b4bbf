// Argument accessors and single-value conversions. Each is one switch on the value's kind; only
// text made from a non-string allocates (a temporary for the text form, then the scratch copy).
// Float-to-integer truncation is defined for every double: NaN and values outside the target
// range give the target's minimum (what the x86 truncating conversions produce), never undefined
// behaviour.
#include "vm/arguments.h"

#include "platform/hash.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/conversions.h"
#include "value/object.h"
#include "value/value_services.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/value_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Stands in for a missing argument and is the start value of number results. ArgGet hands out its
// address, so one object is shared by many callers and must stay const.
const RValue kUndefinedArg = {{0.0}, 0, kKindUndefined};

// ---- Number helpers ----

int64_t TruncToInt64(double d) {
  // 2^63 is exact as a double while INT64_MAX is not, so the upper test uses >= against 2^63.
  // -2^63 itself is a valid result and passes. The test must come before the cast, which is
  // undefined for NaN and out-of-range values.
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

int32_t TruncToInt32(double d) {
  // The lower bound is one further out than INT32_MIN because the cast drops the fraction:
  // -2147483648.5 still truncates to -2147483648 and is in range.
  if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// Keeps the low 32 bits and so wraps instead of clamping: 4294967297 gives 1 and 3000000000 gives
// -1294967296.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Null when the value has no string record; callers must test for it before parsing.
const char* StringText(const RValue* v) {
  return v->pRefString != nullptr ? v->pRefString->text : nullptr;
}

// A sign, a space or a dot in front makes this false, so "-5" and ".5" do not count. Null text is
// false too, which lets callers pass StringText's result unchecked.
bool IsDigitLed(const char* text) { return text != nullptr && text[0] >= '0' && text[0] <= '9'; }

// Makes sure "0x" is followed by a digit before the hexadecimal reading is chosen; "0xg" goes to
// strtod instead, which reads the "0".
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The number at the start of a digit-led text (trailing text ignored): "0x" with hexadecimal
// digits gives an int64 when it leaves the int32 range or an integer is wanted, else a real;
// anything else is read by strtod.
RValue LeadingNumber(const char* text, bool integerWanted) {
  RValue out = kUndefinedArg;
  // The tests run left to right, so text[2] is read only once text[1] is known to be an x and not
  // the terminator.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && IsHexDigit(text[2])) {
    // strtoull saturates at 2^64 - 1, so more than 16 significant digits turn into -1 after the
    // cast.
    const int64_t v = static_cast<int64_t>(std::strtoull(text + 2, nullptr, 16));
    // With no integer wanted, "0x10" gives the real 16, while "0xFFFFFFFF" is 4294967295, beyond
    // int32, and stays an int64.
    if (integerWanted || v < INT32_MIN || v > INT32_MAX) {
      out.v64 = v;
      out.kind = kKindInt64;
    } else {
      out.val = static_cast<double>(v);
      out.kind = kKindReal;
    }
    return out;
  }
  out.val = std::strtod(text, nullptr);
  out.kind = kKindReal;
  return out;
}

// An object's number through its primitive value; false when it has none (an unwinding script
// exception included: the caller then gives its default).
bool ObjectToNumber(const RValue* v, bool integerWanted, RValue* out) {
  *out = kUndefinedArg;
  // The object's own conversion may run script code. 'out' is set to undefined beforehand, so it
  // holds a defined value even when the conversion does not finish.
  const int32_t status = JS_ToNumber(out, v, integerWanted);
  if (status != kConvDone) return false;
  // Accepting just these two kinds ends the recursion in the callers: they pass the result back to
  // themselves, and neither kind leads to another object or string conversion.
  const uint32_t kind = out->Kind();
  return kind == kKindReal || kind == kKindInt64;
}

// The message every accessor gives for a kind it does not take, then its default.
void WrongType(const RValue* v, int32_t index, const char* expected) {
  // 'index' counts from 0 but the message counts from 1, so index 0 is reported as argument 1.
  ReportError("%s argument %d incorrect type (%s) expecting a %s", CodeCurrentBuiltinName(),
              index + 1, RValueKindName(v), expected);
}

// ---- String parsers (C library rules, trailing text ignored) ----

bool ParseReal(const char* text, double* out) {
  // strtod leaves 'end' at the start when it read nothing, which is how "" and "abc" are told from
  // a real 0. "12abc" succeeds with 12.
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text;
}

// Base 10 stops at the first other character: "3.7" gives 3 and "0x10" gives 0, both as successes.
// Unlike the digit-led test, leading spaces and a sign are accepted. Out-of-range text saturates
// at the int64 limits.
bool ParseInt64(const char* text, int64_t* out) {
  char* end = nullptr;
  *out = std::strtoll(text, &end, 10);
  return end != text;
}

// Decimal int32 parse; values beyond the range saturate as the 32-bit strtol does.
bool ParseInt32(const char* text, int32_t* out) {
  // Parsing in 64 bits first leaves room to see the overflow: "3000000000" arrives whole and is
  // then clamped to 2147483647.
  int64_t v = 0;
  if (!ParseInt64(text, &v)) return false;
  *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  return true;
}

bool ParseBool(const char* text, bool* out) {
  // The numeric reading goes first and takes a prefix, so "1" is true and "0.5" is false. The
  // words are compared whole, ignoring case, so "True" matches but "trueish" fails.
  double d = 0.0;
  if (ParseReal(text, &d)) {
    *out = d > 0.5;
    return true;
  }
  if (strcasecmp(text, "true") == 0) {
    *out = true;
    return true;
  }
  if (strcasecmp(text, "false") == 0) {
    *out = false;
    return true;
  }
  // False here means the text was not understood; 'out' may have been written by the failed number
  // parse and should not be used.
  return false;
}

// ---- Text form of a non-string into the scratch area ----

// The temporary text block; the writer may move it as it grows, so the guard frees whatever
// block 'p' holds when it goes, also when the text form raises a script exception.
struct TextBlock {
  // Must hold the current block at all times, as the destructor frees whatever it points to.
  char* p = nullptr;
  ~TextBlock() { MemoryManager::Free(p); }
};

// Builds the text in a temporary block that may grow, then copies it to the scratch area, so the
// caller frees nothing. The result lasts until the scratch area is reset. Running out of memory
// gives "".
const char* TextFormToScratch(const RValue* v) {
  TextBlock block;
  block.p = static_cast<char*>(MemoryManager::Alloc(16, __FILE__, __LINE__, true));
  if (block.p == nullptr) return "";
  // Has to equal the size allocated above, since the writer decides from it when to grow the
  // block.
  int32_t capacity = 16;
  char* cursor = block.p;
  // Cursor, block and capacity go by address because growing moves the block; the length below is
  // right only when taken from the updated cursor and block.
  RValueToString(&cursor, &block.p, &capacity, v);
  const size_t length = static_cast<size_t>(cursor - block.p);
  // One byte more than the text, for the terminator written after the copy.
  char* copy = static_cast<char*>(ScratchTextAlloc(static_cast<int32_t>(length + 1)));
  if (copy == nullptr) return "";
  std::memcpy(copy, block.p, length);
  copy[length] = 0;
  return copy;
}

}  // namespace

// ==== Argument accessors ====

const RValue* ArgGet(int32_t argc, const RValue* args, int32_t index) {
  // Gives a usable pointer for every index: a negative one or one past the end yields the shared
  // undefined value. 'args' is not touched then, so it may be null when argc is 0.
  return (index >= 0 && index < argc) ? &args[index] : &kUndefinedArg;
}

// A missing argument reads as undefined and gives false with no message. Strings are not parsed
// here and end in the error, unlike in RValueToBool.
bool ArgGetBoolSlow(int32_t argc, const RValue* args, int32_t index) {
  const RValue* v = ArgGet(argc, args, index);
  switch (v->Kind()) {
    // Reals and bools use different thresholds: a real 0.3 is false, while a bool is true for any
    // nonzero payload. The integer kinds need a value above zero, so -1 is false.
    case kKindReal: return v->val > 0.5;
    case kKindBool: return v->val != 0.0;
    case kKindInt32:
    case kKindRef: return v->v32 > 0;
    case kKindInt64: return v->v64 > 0;
    case kKindPtr:
    case kKindObject: return v->ptr != nullptr;
    case kKindUndefined: return false;
    default: WrongType(v, index, "Boolean (QBGB)"); return false;
  }
}

float ArgGetFloatSlow(int32_t argc, const RValue* args, int32_t index) {
  const RValue* v = ArgGet(argc, args, index);
  switch (v->Kind()) {
    case kKindReal:
    case kKindBool: return static_cast<float>(v->val);
    case kKindInt32:
    case kKindRef: return static_cast<float>(v->v32);
    case kKindInt64: return static_cast<float>(v->v64);
    case kKindObject: {
      RValue n;
      // The converted number goes back through the accessor as a one-element argument list. Its
      // kind is accepted there, so no message can name index 0 in place of the caller's index.
      if (ObjectToNumber(v, false, &n)) return ArgGetFloat(1, &n, 0);
      break;
    }
    case kKindString: {
      const char* text = StringText(v);
      // This accessor also takes a minus sign followed by a digit, so "-2.5" is read as a number.
      // The sign keeps LeadingNumber out of its hexadecimal branch, leaving the text to strtod.
      const bool minusDigit = text != nullptr && text[0] == '-' && text[1] >= '0' && text[1] <= '9';
      if (IsDigitLed(text) || minusDigit) {
        const RValue n = LeadingNumber(text, false);
        return ArgGetFloat(1, &n, 0);
      }
      break;
    }
    default: break;
  }
  // Reached by a missing argument, by text that does not start as a number and by an object with
  // no number; each is reported before the default is returned.
  WrongType(v, index, "Number (QBGF)");
  return 0.0f;
}

int32_t ArgGetInt32Slow(int32_t argc, const RValue* args, int32_t index) {
  const RValue* v = ArgGet(argc, args, index);
  switch (v->Kind()) {
    case kKindReal:
    // Going through int64 makes large reals wrap: 4294967297.0 gives 1. NaN and values beyond
    // int64 become INT64_MIN, whose low half is 0. RValueToInt32 gives INT32_MIN for such values
    // instead.
    case kKindBool: return Low32(TruncToInt64(v->val));
    case kKindInt32:
    case kKindRef: return v->v32;
    case kKindInt64: return Low32(v->v64);
    case kKindObject: {
      RValue n;
      if (ObjectToNumber(v, false, &n)) return ArgGetInt32(1, &n, 0);
      break;
    }
    case kKindString:
      if (IsDigitLed(StringText(v))) {
        // Decimal text becomes a real first and then wraps like one: "3000000000" gives
        // -1294967296. "0x1FFFFFFFF" arrives as an int64 and its low half gives -1.
        const RValue n = LeadingNumber(StringText(v), false);
        return ArgGetInt32(1, &n, 0);
      }
      break;
    default: break;
  }
  WrongType(v, index, "Number (QBGI32)");
  return 0;
}

int64_t ArgGetInt64Slow(int32_t argc, const RValue* args, int32_t index) {
  const RValue* v = ArgGet(argc, args, index);
  switch (v->Kind()) {
    case kKindReal:
    case kKindBool: return TruncToInt64(v->val);
    case kKindInt32:
    case kKindRef: return v->v32;
    case kKindInt64: return v->v64;
    case kKindObject: {
      RValue n;
      // Asks for an integer, so that an int64 can come back without passing through a double,
      // which is exact only up to 2^53.
      if (ObjectToNumber(v, true, &n)) return ArgGetInt64(1, &n, 0);
      break;
    }
    case kKindString:
      if (IsDigitLed(StringText(v))) {
        const char* text = StringText(v);
        // Plain decimal integers are read exactly; anything else through the number reading.
        if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
          char* end = nullptr;
          const int64_t whole = std::strtoll(text, &end, 10);
          // A dot or an exponent means strtoll stopped too early: "1e3" would give 1, so it is
          // read again as a real, giving 1000. "9007199254740993" returns here exactly, where a
          // double would round it to 9007199254740992.
          if (*end != '.' && *end != 'e' && *end != 'E') return whole;
        }
        const RValue n = LeadingNumber(text, true);
        return ArgGetInt64(1, &n, 0);
      }
      break;
    default: break;
  }
  WrongType(v, index, "Number");
  return 0;
}

// Takes the pointer kind alone; numbers, undefined and a missing argument are reported and give
// null.
void* ArgGetPointer(int32_t argc, const RValue* args, int32_t index) {
  const RValue* v = ArgGet(argc, args, index);
  if (v->Kind() == kKindPtr) return v->ptr;
  WrongType(v, index, "Pointer");
  return nullptr;
}

// Failure gives -1, not the 0 of the number accessors, and bools are refused. A pointer is
// returned as its raw 64 bits.
int64_t ArgGetPointerOrNumber(int32_t argc, const RValue* args, int32_t index) {
  const RValue* v = ArgGet(argc, args, index);
  switch (v->Kind()) {
    case kKindReal: return TruncToInt64(v->val);
    case kKindPtr:
    case kKindInt64: return v->v64;
    case kKindInt32:
    case kKindRef: return v->v32;
    default: WrongType(v, index, "Number or Pointer"); return -1;
  }
}

double ArgGetRealSlow(int32_t argc, const RValue* args, int32_t index) {
  const RValue* v = ArgGet(argc, args, index);
  switch (v->Kind()) {
    case kKindReal:
    case kKindBool: return v->val;
    case kKindInt32:
    case kKindRef: return static_cast<double>(v->v32);
    // Integers beyond 2^53 are rounded to the nearest double.
    case kKindInt64: return static_cast<double>(v->v64);
    case kKindObject: {
      RValue n;
      if (ObjectToNumber(v, false, &n)) return ArgGetReal(1, &n, 0);
      break;
    }
    case kKindString:
      if (IsDigitLed(StringText(v))) {
        const RValue n = LeadingNumber(StringText(v), false);
        return ArgGetReal(1, &n, 0);
      }
      break;
    default: break;
  }
  WrongType(v, index, "Number (QBGR)");
  return 0.0;
}

// A string argument is returned without a copy, so the text lives as long as its string record.
// Other accepted kinds return scratch text, which lives until the next reset. The caller frees
// neither.
const char* ArgGetStringSlow(int32_t argc, const RValue* args, int32_t index) {
  const RValue* v = ArgGet(argc, args, index);
  switch (v->Kind()) {
    case kKindString: {
      const char* text = StringText(v);
      return text != nullptr ? text : "";
    }
    case kKindReal:
    case kKindObject:
    case kKindInt32:
    case kKindInt64:
    case kKindBool:
    case kKindRef: return TextFormToScratch(v);
    default: WrongType(v, index, "String (QBGS)"); return "";
  }
}

uint32_t ArgGetUInt32Slow(int32_t argc, const RValue* args, int32_t index) {
  const RValue* v = ArgGet(argc, args, index);
  switch (v->Kind()) {
    case kKindReal:
    case kKindBool:
      // Negative reals clamp to the int32 range before the cast: -1.0 gives 4294967295 and
      // -3000000000.0 gives 2147483648. Non-negative ones go through int64, so 3000000000.0 is
      // kept whole and 4294967296.0 wraps to 0.
      if (v->val < 0.0) return static_cast<uint32_t>(TruncToInt32(v->val));
      return static_cast<uint32_t>(Low32(TruncToInt64(v->val)));
    case kKindInt32:
    case kKindRef: return static_cast<uint32_t>(v->v32);
    case kKindInt64: return static_cast<uint32_t>(Low32(v->v64));
    case kKindObject: {
      RValue n;
      if (ObjectToNumber(v, false, &n)) return ArgGetUInt32(1, &n, 0);
      break;
    }
    case kKindString:
      if (IsDigitLed(StringText(v))) {
        const RValue n = LeadingNumber(StringText(v), false);
        return ArgGetUInt32(1, &n, 0);
      }
      break;
    default: break;
  }
  WrongType(v, index, "Number (QBGU32)");
  return 0;
}

// ==== Single-value conversions ====

bool RValueToBool(const RValue* value) {
  switch (value->Kind()) {
    case kKindReal:
    case kKindBool: return value->val > 0.5;
    case kKindString: {
      const char* text = StringText(value);
      // A string value without a record is false with no message; text that is neither a number
      // nor a bool word is reported.
      if (text == nullptr) return false;
      bool b = false;
      if (ParseBool(text, &b)) return b;
      ReportError("unable to convert string \"%s\" to bool", text);
      return false;
    }
    case kKindUndefined: return false;
    case kKindArray: ReportError("bool argument is array"); return false;
    case kKindPtr:
    case kKindObject: return value->ptr != nullptr;
    case kKindInt32:
    case kKindRef: return value->v32 > 0;
    case kKindInt64: return value->v64 > 0;
    case kKindUnset: ReportError("bool argument is unset"); return false;
    default: ReportError("bool argument incorrect type %d", static_cast<int>(value->Kind())); return false;
  }
}

int32_t RValueToInt32(const RValue* value) {
  switch (value->Kind()) {
    case kKindReal:
    // Does not wrap: 3000000000.0 and NaN both give INT32_MIN, where ArgGetInt32Slow keeps the low
    // 32 bits.
    case kKindBool: return TruncToInt32(value->val);
    case kKindString: {
      const char* text = StringText(value);
      if (text == nullptr) return 0;
      int32_t v = 0;
      // Follows ParseInt32, not the accessors' digit-led reading: " -12" gives -12 and "0x10"
      // gives 0.
      if (ParseInt32(text, &v)) return v;
      ReportError("unable to convert string \"%s\" to integer", text);
      return 0;
    }
    case kKindArray: ReportError("I32 argument is array"); return 0;
    case kKindPtr:
    case kKindInt64: return Low32(value->v64);
    case kKindInt32:
    case kKindRef: return value->v32;
    case kKindUndefined: ReportError("I32 argument is undefined"); return 0;
    case kKindObject: {
      RValue n;
      // An object without a number gives 0, with no message from this function. Otherwise the
      // second call gets a real or an int64 and goes no deeper.
      return ObjectToNumber(value, false, &n) ? RValueToInt32(&n) : 0;
    }
    case kKindUnset: ReportError("I32 argument is unset"); return 0;
    default: ReportError("I32 argument incorrect type %d", static_cast<int>(value->Kind())); return 0;
  }
}

int64_t RValueToInt64(const RValue* value) {
  switch (value->Kind()) {
    case kKindReal:
    case kKindBool: return TruncToInt64(value->val);
    case kKindString: {
      const char* text = StringText(value);
      if (text == nullptr) return 0;
      int64_t v = 0;
      if (ParseInt64(text, &v)) return v;
      ReportError("unable to convert string \"%s\" to int64", text);
      return 0;
    }
    case kKindArray: ReportError("INT64 argument is array"); return 0;
    case kKindPtr:
    case kKindInt64: return value->v64;
    case kKindUndefined: ReportError("I64 argument is undefined"); return 0;
    case kKindObject: {
      RValue n;
      // The integer request lets a 64-bit result through without rounding to a double.
      return ObjectToNumber(value, true, &n) ? RValueToInt64(&n) : 0;
    }
    case kKindInt32:
    case kKindRef: return value->v32;
    case kKindUnset: ReportError("I64 argument is unset"); return 0;
    default: ReportError("I64 argument incorrect type %d", static_cast<int>(value->Kind())); return 0;
  }
}

double RValueToReal(const RValue* value) {
  switch (value->Kind()) {
    case kKindReal:
    case kKindBool: return value->val;
    case kKindString: {
      const char* text = StringText(value);
      if (text == nullptr) return 0.0;
      double d = 0.0;
      if (ParseReal(text, &d)) return d;
      ReportError("unable to convert string \"%s\" to number", text);
      return 0.0;
    }
    case kKindObject: {
      RValue n;
      return ObjectToNumber(value, false, &n) ? RValueToReal(&n) : 0.0;
    }
    case kKindInt32:
    case kKindRef: return static_cast<double>(value->v32);
    case kKindInt64: return static_cast<double>(value->v64);
    case kKindUnset: ReportError("REAL argument is unset"); return 0.0;
    // Arrays, pointers and undefined have no case of their own here and are reported by kind name.
    default: ReportError("REAL argument incorrect type %s", RValueKindName(value)); return 0.0;
  }
}

int64_t RValueToPointer(const RValue* value) {
  switch (value->Kind()) {
    case kKindReal:
    case kKindBool: return TruncToInt64(value->val);
    case kKindString: {
      const char* text = StringText(value);
      // Text is read as hexadecimal with or without "0x": "10" and "0x10" both give 16. Text with
      // no digits gives 0 and no message.
      return text != nullptr ? static_cast<int64_t>(std::strtoull(text, nullptr, 16)) : 0;
    }
    case kKindArray:
    case kKindPtr:
    case kKindObject:
    // Arrays and objects give the address held in the value, so the number means something only
    // while that array or object exists.
    case kKindInt64: return value->v64;
    case kKindInt32:
    case kKindRef: return value->v32;
    case kKindUndefined: ReportError("PTR argument is undefined"); return 0;
    case kKindUnset: ReportError("PTR argument is unset"); return 0;
    default: ReportError("PTR argument incorrect type %d", static_cast<int>(value->Kind())); return 0;
  }
}

uint32_t RValueToHash(const RValue* value) {
  switch (value->Kind()) {
    // The fraction is dropped, so 3.2 and 3.9 share the hash 3, as does an int64 3. Equal hashes
    // therefore do not prove equal values.
    case kKindReal: return static_cast<uint32_t>(Low32(TruncToInt64(value->val)));
    case kKindString: {
      if (value->pRefString == nullptr) return 0;
      // Hashes the characters, not the record's address, so equal texts in separate records agree.
      return Crc32_String(value->pRefString->text);
    }
    case kKindArray: {
      const RefDynamicArrayOfRValue* array = value->pArray;
      // Identity, not content: two arrays with equal items differ, and an array's hash changes if
      // its item storage moves.
      const auto items = reinterpret_cast<uintptr_t>(array != nullptr ? array->items : nullptr);
      return static_cast<uint32_t>(items);
    }
    case kKindUndefined: return 1;
    // Leaves the switch after the message, so an unset value still gets a hash from its payload
    // bits.
    case kKindUnset: ReportError("HASH argument is unset"); break;
    default: break;
  }
  return static_cast<uint32_t>(value->v64);
}

const char* RValueKindName(const RValue* value) {
  switch (value->Kind()) {
    case kKindReal: return "number";
    case kKindString: return "string";
    case kKindArray: return "array";
    case kKindPtr: return "ptr";
    case kKindVec3: return "vec3";
    case kKindUndefined: return "undefined";
    case kKindObject:
      // The null test must come first, as the object's kind is read through the pointer. A null
      // object is called "struct".
      return (value->pObj != nullptr && value->pObj->objectKind == kObjectKindFunction) ? "method"
                                                                                          : "struct";
    case kKindInt32: return "int32";
    case kKindVec4: return "vec4";
    case kKindVec44: return "vec44";
    case kKindInt64: return "int64";
    case kKindAccessor: return "accessor";
    case kKindNull: return "null";
    case kKindBool: return "bool";
    case kKindIterator: return "iterator";
    case kKindRef: return "ref";
    default: return "unknown";
  }
}

// ==== Typed bytecode operands ====

const uint8_t* VM_ReadTypedValue(RValue* out, int32_t dataType, const uint8_t* read) {
  // Decodes one operand at 'read' and returns the position just after it, so the caller can go on
  // from there. Operands are copied with memcpy because the byte stream need not be aligned for
  // their types.
  switch (dataType) {
    case kTypeDouble: {
      double d;
      std::memcpy(&d, read, 8);
      out->val = d;
      out->flags = 0;
      out->kind = kKindReal;
      return read + 8;
    }
    case kTypeFloat: {
      float f;
      std::memcpy(&f, read, 4);
      out->val = f;
      out->flags = 0;
      out->kind = kKindReal;
      return read + 4;
    }
    case kTypeInt32:
    case kTypeBool: {
      int32_t i;
      std::memcpy(&i, read, 4);
      out->val = i;
      out->flags = 0;
      // The payload is a double for both types, matching the accessors, which read 'val' for bools
      // as well as reals. Every int32 fits a double exactly.
      out->kind = dataType == kTypeBool ? kKindBool : kKindReal;
      return read + 4;
    }
    case kTypeInt64: {
      int64_t i;
      std::memcpy(&i, read, 8);
      // An int64 operand becomes a real, so values beyond 2^53 lose their lowest bits.
      out->val = static_cast<double>(i);
      out->flags = 0;
      out->kind = kKindReal;
      return read + 8;
    }
    // A bitwise copy that runs no assignment code: no reference is added for what the value points
    // to, and the old content of 'out' is not released.
    case kTypeVariable: std::memcpy(static_cast<void*>(out), read, sizeof(RValue)); return read + sizeof(RValue);
    case kTypeString: {
      RefString* s;
      std::memcpy(&s, read, sizeof(s));
      // Stores the record's pointer without adding a reference in this function.
      out->pRefString = s;
      out->flags = 0;
      out->kind = kKindString;
      return read + 8;
    }
    // Has no operand bytes, so the position does not move.
    case kTypeClear: RValue_SetUndefined(out); return read;
    default: return read;
  }
}

// ==== Scratch text area ====

struct alignas(16) ScratchText::Block {
  // The block made before this one; the chain runs from newest to oldest.
  Block* next;
  int64_t capacity;  // bytes after the header
  // Grows in multiples of 16 from 0, which keeps every returned pointer aligned.
  int64_t used;
  // The bytes start right after the header. The 16-byte alignment of the struct also pads its
  // size, so they are aligned whenever the block is.
  unsigned char* Data() { return reinterpret_cast<unsigned char*>(this + 1); }
};

namespace {
constexpr int64_t kScratchMinBlock = 1024;
}  // namespace

// Sets up the header alone; linking the block and counting its capacity in roundBytes_ are left to
// the caller. 'capacity' excludes the header.
ScratchText::Block* ScratchText::NewBlock(int64_t capacity) {
  void* p = MemoryManager::AllocAligned(static_cast<uint64_t>(sizeof(ScratchText::Block) + capacity), 16,
                                        __FILE__, __LINE__, false);
  if (p == nullptr) return nullptr;
  auto* block = static_cast<Block*>(p);
  block->next = nullptr;
  block->capacity = capacity;
  block->used = 0;
  return block;
}

ScratchText::~ScratchText() {
  while (head_ != nullptr) {
    Block* next = head_->next;
    MemoryManager::Free(head_);
    head_ = next;
  }
}

// Returns uninitialised bytes that stay in place until the next reset, however many blocks are
// added. A negative size or a failed allocation gives null. A size of 0 takes no room, so the next
// call may return the same address.
void* ScratchText::Alloc(int32_t n) {
  if (n < 0) return nullptr;
  used_ = true;
  // Rounds up to a multiple of 16: 17 becomes 32. Widening first keeps the addition from
  // overflowing near INT32_MAX.
  const int64_t rounded = (static_cast<int64_t>(n) + 15) & ~int64_t{15};
  // Just the newest block is tried; space left in older ones stays unused until the reset.
  if (head_ == nullptr || head_->capacity - head_->used < rounded) {
    // Grow by a new block: earlier blocks stay where they are until the next reset.
    const int64_t old = head_ != nullptr ? head_->capacity : 0;
    // The largest of three sizes wins: 1.5 times the last block, 1.5 times the request, and the
    // minimum. A first request of 100 rounds to 112 and gets 1024 bytes; a following one of 2000
    // compares 1536 with 3000 and gets 3000.
    int64_t capacity = old * 3 / 2;
    if (rounded * 3 / 2 > capacity) capacity = rounded * 3 / 2;
    if (capacity < kScratchMinBlock) capacity = kScratchMinBlock;
    Block* block = NewBlock(capacity);
    // The chain has not been touched yet, so earlier text remains valid after a failure.
    if (block == nullptr) return nullptr;
    block->next = head_;
    head_ = block;
    // Keeps the sum of all capacities in the chain, which ResetBlocks uses as the size of the
    // merged block.
    roundBytes_ += capacity;
  }
  void* p = head_->Data() + head_->used;
  head_->used += rounded;
  return p;
}

// Ends the life of all text handed out so far. A single block is rewound and reused; several are
// replaced by one of their combined size, so an equal load next time fits without growing. Blocks
// of 1024 and 3000 become one of 4024.
void ScratchText::ResetBlocks() {
  used_ = false;
  if (head_ == nullptr) return;
  if (head_->next == nullptr) {
    head_->used = 0;
    return;
  }
  const int64_t total = roundBytes_;
  while (head_ != nullptr) {
    Block* next = head_->next;
    MemoryManager::Free(head_);
    head_ = next;
  }
  // Cleared before the new allocation, so that if it fails the area is consistently empty and the
  // next Alloc starts a fresh chain.
  roundBytes_ = 0;
  head_ = NewBlock(total);
  if (head_ != nullptr) roundBytes_ = total;
}

// Adds up the whole chain, used and unused bytes alike, without the headers.
int64_t ScratchText::Capacity() const {
  int64_t total = 0;
  for (const Block* b = head_; b != nullptr; b = b->next) total += b->capacity;
  return total;
}

// The process-wide area (constant-initialised, so usable from any static initialiser).
constinit ScratchText g_ScratchText;

// Callers share one area, and Alloc takes no lock, so calls must not overlap between threads.
void* ScratchTextAlloc(int32_t n) { return g_ScratchText.Alloc(n); }
void ScratchTextReset() { g_ScratchText.Reset(); }
