// Conversions, comparisons and operators of the script language (see the header).
#include "value/conversions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/number_text.h"
#include "platform/utf8.h"
#include "value/instance.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/value_services.h"
#include "vm/errors.h"

namespace {

// NaN as the script language stores it.
constexpr uint64_t kNaNBits = 0x7FFFFFFFFFFFFFFFull;
// 2^32 is the modulus of the 32-bit conversions; 2^63 is the magnitude from which a double may no
// longer fit int64_t, so Low32Bits changes method there.
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo63 = 9223372036854775808.0;

// Bit (kind) set for each kind of a kind set.
constexpr uint32_t kPrimitiveKinds = (1u << 0) | (1u << 1) | (1u << 5) | (1u << 7) | (1u << 10) |
                                     (1u << 12) | (1u << 13) | (1u << 15);
constexpr uint32_t kNumericKinds = (1u << 0) | (1u << 7) | (1u << 10) | (1u << 13) | (1u << 15);
// The numeric kinds without bool, which JS_ToString, JS_ToBoolean and F_JS_typeof handle on its
// own.
constexpr uint32_t kNumberKinds = (1u << 0) | (1u << 7) | (1u << 10) | (1u << 15);

// The range test must come first: a kind of 32 or more belongs to no set, and shifting by that
// much would be undefined.
bool InSet(uint32_t kind, uint32_t set) { return kind < 32 && ((1u << kind) & set) != 0; }
bool IsPrimitive(const RValue* v) { return InSet(v->Kind(), kPrimitiveKinds); }

// Writes the exact bit pattern through the integer view of the value and sets the kind as well,
// because StringToNumber may call it after ParseHex has already made 'out' an int64.
void SetNaN(RValue* out) {
  out->v64 = static_cast<int64_t>(kNaNBits);
  out->flags = 0;
  out->kind = kKindReal;
}

// The numeric value of a value of a numeric kind (ints by their value, bool by its payload).
double NumericValue(const RValue* v) {
  // Kinds not listed here are read through 'val', so the caller must have checked the kind first.
  // An int64 beyond 2^53 is rounded to the nearest double.
  switch (v->Kind()) {
    case kKindInt32:
    case kKindRef:
      return static_cast<double>(v->v32);
    case kKindInt64:
      return static_cast<double>(v->v64);
    default:
      return v->val;
  }
}

// The text of a string value; a null record or text reads as empty.
const char* StringText(const RValue* v) {
  if (v->pRefString == nullptr || v->pRefString->text == nullptr) return "";
  return v->pRefString->text;
}

bool TextsEqual(const RValue* a, const RValue* b) {
  return std::strcmp(StringText(a), StringText(b)) == 0;
}

// ---- Text to number ----

const char* SkipWhiteSpace(const char* p) {
  // Decodes on a copy of the pointer, so that 'p' still stands on the first character that is not
  // white space when the loop stops.
  while (*p != '\0') {
    const char* next = p;
    if (!IsUnicodeWhiteSpace(Utf8_DecodeCursor(&next))) break;
    p = next;
  }
  return p;
}

// Reads hexadecimal digits after "0x" into 'out'; returns the first character after them.
const char* ParseHex(RValue* out, const char* p, bool integerWanted) {
  // The caller has checked that at least one digit follows. Accumulating unsigned keeps the wrap
  // well defined: sixteen F digits give all bits set, which reads as -1 once made signed.
  uint64_t acc = 0;
  int digit;
  while ((digit = DigitValueInRadix(static_cast<unsigned char>(*p), 16)) >= 0) {
    acc = (acc << 4) | static_cast<uint64_t>(digit);  // wraps past 16 digits
    ++p;
  }
  const int64_t value = static_cast<int64_t>(acc);
  // A value within int32 range stays a real, with the kind 0 set by the caller. "0xFF" gives the
  // real 255, while "0xFFFFFFFF" is 4294967295, above INT32_MAX, and gives an int64. With
  // 'integerWanted' even "0xFF" becomes an int64.
  if (integerWanted || value < INT32_MIN || value > INT32_MAX) {
    out->v64 = value;
    out->kind = kKindInt64;
  } else {
    out->val = static_cast<double>(value);
  }
  return p;
}

// Parses the text of a string value into 'out' (its kind already 0).
void StringToNumber(RValue* out, const char* text, bool integerWanted) {
  const char* p = SkipWhiteSpace(text);
  out->val = 0.0;
  // Empty text and text of white space alone count as 0, not as NaN.
  if (*p == '\0') return;
  const char* end = nullptr;
  // Tested before the plain number branch, which also accepts a leading '0'. A prefix with no
  // digit after it is NaN; without that check ParseHex would return 0 for it.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    if (DigitValueInRadix(static_cast<unsigned char>(p[2]), 16) < 0) return SetNaN(out);
    end = ParseHex(out, p + 2, integerWanted);
  } else if (*p == 'I') {
    if (std::strncmp(p, "Infinity", 8) != 0) return SetNaN(out);
    out->val = std::numeric_limits<double>::infinity();
    end = p + 8;
  } else if (*p == '-' && std::strncmp(p, "-Infinity", 9) == 0) {
    out->val = -std::numeric_limits<double>::infinity();
    end = p + 9;
  } else if (*p == '+' && std::strncmp(p, "+Infinity", 9) == 0) {
    out->val = std::numeric_limits<double>::infinity();
    end = p + 9;
  } else if (*p == '-' || *p == '+' || *p == '.' || (*p >= '0' && *p <= '9')) {
    char* e = nullptr;
    // strtod stops at the first character it can't use and leaves the verdict to the check at the
    // end. "12abc" stops at 'a'; a lone "-" converts nothing and leaves 'e' at its start. Both
    // therefore end as NaN.
    out->val = std::strtod(p, &e);
    end = e;
  } else {
    return SetNaN(out);
  }
  // Only white space may follow the number: "12  " stays 12, but "12 px" or "Infinityx" throws
  // away what was parsed and becomes NaN.
  if (*SkipWhiteSpace(end) != '\0') {
    out->kind = kKindReal;
    SetNaN(out);
  }
}

// ---- Object default value ----

// 'out' (unset) becomes O's member 'name': the get-own hook of O or of the first prototype that
// has one, called on O; without any hook O's own member. An unset result is then looked up
// along O's prototypes.
void FetchMember(QBObjectBase* o, RValue* out, const char* name) {
  // The walk stops at the nearest hook, and the hook gets 'o' itself rather than the prototype it
  // was found on, so it answers for the object being converted.
  GetOwnHook hook = nullptr;
  for (QBObjectBase* p = o; p != nullptr && hook == nullptr; p = p->prototype) hook = p->HookGetOwn();
  if (hook != nullptr) {
    hook(o, out, name);
  } else {
    bool found = false;
    RValue* cell = Object_GetMemberIfExists(o, name, &found);
    if (found && cell != nullptr) RValue_Assign(out, cell);
  }
  // Unset means that no member was found, whereas a member holding undefined counts as found and
  // ends the search.
  if (out->Kind() == kKindUnset && o->prototype != nullptr) {
    RValue_Free(out);
    JS_GetPropertyFromPrototypes(o->prototype, out, name);
  }
}

// Tries one of "valueOf"/"toString": kConvDone with 'out' set when it gave a primitive,
// kConvFailed when it gave none, kConvUnwinding when its call is unwinding.
int32_t TryDefaultValueMethod(RValue* out, QBObjectBase* o, const char* name) {
  ScopedRValue member;
  // Marked unset beforehand, so that FetchMember can tell "nothing found" from a member whose
  // value is undefined.
  member->kind = kKindUnset;
  FetchMember(o, member.get(), name);
  const uint32_t kind = member->Kind();
  // The member may be an accessor object instead of the method itself. Its getter, kept in slot 0,
  // is run on 'o' and the result takes the place of 'member', so the checks below see what the
  // getter returned. An unset or undefined getter isn't called.
  if (kind == kKindObject && member->pObj != nullptr &&
      member->pObj->objectKind == kObjectKindAccessor) {
    ScopedRValue got;
    RValue* getter = member->pObj->FindSlot(0);
    if (getter != nullptr && getter->Kind() != kKindUnset && getter->Kind() != kKindUndefined) {
      if (Accessor_CallGetter(o, got.get(), member.get()) == kConvUnwinding) return kConvUnwinding;
    }
    RValue_Free(member.get());
    member.v = got.v;  // moves the getter's result (and its reference) into 'member'
    // 'member' now owns the reference; clearing 'got' keeps its destructor from releasing the same
    // reference a second time.
    RValue_SetUndefined(got.get());
  }
  if (member->Kind() == kKindObject) {
    auto* function = dynamic_cast<CScriptRef*>(member->pObj);
    if (function == nullptr) return kConvFailed;  // not a function object: skipped
    ScopedRValue result;
    // Called without arguments and with 'o' as both self and other. Script code can run here, so
    // the unwinding status has to be passed up before the result is looked at.
    if (Script_CallFunctionObject(o, o, result.get(), function, 0, nullptr) == kConvUnwinding) {
      return kConvUnwinding;
    }
    // A method that returns an object counts as having given nothing, so DefaultValue goes on to
    // the other name.
    if (!IsPrimitive(result.get())) return kConvFailed;
    RValue_Assign(out, result.get());
    return kConvDone;
  }
  if (!IsPrimitive(member.get()) && member->Kind() != kKindUnset) {
    ReportError("unhandled type for JS_IsCallable %d", static_cast<int>(member->Kind()));
  }
  return kConvFailed;
}

int32_t DefaultValue(RValue* out, QBObjectBase* o, int32_t hint) {
  // The hint decides which method is tried first: the string hint starts with "toString", the
  // number hints with "valueOf". Any other hint starts with "valueOf" too, except for an object
  // whose class name is "Date", which starts with "toString".
  const bool numberHint = hint == 0 || hint == 7 || hint == 10;
  const bool isDate = o->ClassName() != nullptr && std::strcmp(o->ClassName(), "Date") == 0;
  const bool stringFirst = hint == kHintString || (!numberHint && isDate);
  const char* order[2] = {"valueOf", "toString"};
  if (stringFirst) std::swap(order[0], order[1]);
  for (const char* name : order) {
    const int32_t status = TryDefaultValueMethod(out, o, name);
    // Only a plain failure moves on to the second method. A primitive ends the search, and so does
    // unwinding, since no further script code may be called then.
    if (status != kConvFailed) return status;
  }
  return kConvFailed;
}

// ---- Equality helpers ----

bool SameKindEquals(const RValue* x, const RValue* y) {
  switch (x->Kind()) {
    case kKindReal:
      return !std::isnan(x->val) && !std::isnan(y->val) && x->val == y->val;
    case kKindString:
      return TextsEqual(x, y);
    case kKindUndefined:
    case kKindNull:
      return true;
    case kKindObject:
      return x->pObj == y->pObj;
    case kKindBool:
      return x->val == y->val;
    default:
      return false;
  }
}

// The ES5 modulo-2^32 step of ToInt32/ToUint32 on an integral double; exact for any magnitude.
uint32_t Low32Bits(double v) {
  // Below 2^63 the cast to int64_t is exact for an integral value, and narrowing keeps the low 32
  // bits: -1 gives 4294967295 and 2^32 + 5 gives 5.
  if (std::fabs(v) < kTwo63) return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
  // For larger values fmod is exact but keeps the sign of 'v', so a negative remainder is moved up
  // into 0..2^32-1. NaN and infinities must not get here, as their cast would be undefined;
  // ToLow32 filters them out.
  double m = std::fmod(v, kTwo32);
  if (m < 0) m += kTwo32;
  return static_cast<uint32_t>(m);
}

// The integer step shared by ToInt32 and ToUint32: the low 32 bits of the truncated number.
int32_t ToLow32(uint32_t* bits, const RValue* value) {
  ScopedRValue number;
  const int32_t status = JS_ToNumber(number.get(), value, false);
  if (status != kConvDone) return status;
  // An int64 comes back only for hexadecimal text, because JS_ToNumber turns int64 values into
  // reals. Its low bits are taken directly, as a detour through a double could lose them.
  if (number->Kind() == kKindInt64) {
    *bits = static_cast<uint32_t>(number->v64);
    return kConvDone;
  }
  const double x = number->Kind() == kKindReal ? number->val : 0.0;
  // NaN, infinities and zero all give 0. Other numbers are cut towards zero first, so -3.7 becomes
  // -3 and not -4.
  if (std::isnan(x) || std::isinf(x) || x == 0.0) {
    *bits = 0;
  } else {
    *bits = Low32Bits(std::trunc(x));
  }
  return kConvDone;
}

}  // namespace

// ---- Conversions ----

int32_t F_JS_ToPrimitive(RValue* out, const RValue* value, int32_t hint) {
  if (IsPrimitive(value)) {
    RValue_SetUndefined(out);
    RValue_Assign(out, value);
    return kConvDone;
  }
  if (value->Kind() == kKindObject) {
    if (value->pObj == nullptr) return kConvFailed;  // a null object has no default value
    return DefaultValue(out, value->pObj, hint);
  }
  // Neither a primitive nor an object, for example an unset value: reported, and 'out' is left
  // untouched.
  ReportError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(value->Kind()));
  return kConvFailed;
}

// 'out' becomes a real, except for hexadecimal text, which can give an int64; 'integerWanted'
// matters for such text alone. Null and undefined both become 0.
int32_t JS_ToNumber(RValue* out, const RValue* value, bool integerWanted) {
  switch (value->Kind()) {
    case kKindReal:
    case kKindBool:
      RValue_SetReal(out, value->val);
      return kConvDone;
    case kKindInt32:
    case kKindRef:
      RValue_SetReal(out, static_cast<double>(value->v32));
      return kConvDone;
    case kKindInt64:
      RValue_SetReal(out, static_cast<double>(value->v64));
      return kConvDone;
    case kKindNull:
    case kKindUndefined:
      RValue_SetReal(out, 0.0);
      return kConvDone;
    case kKindString:
      RValue_SetReal(out, 0.0);
      StringToNumber(out, StringText(value), integerWanted);
      return kConvDone;
    case kKindObject: {
      QBObjectBase* o = value->pObj;
      // An instance converts to its id at once, without a look at its "valueOf" or "toString", so
      // no script code runs for it.
      if (o != nullptr && o->objectKind == kObjectKindInstance) {
        RValue_SetReal(out, static_cast<double>(static_cast<CInstance*>(o)->id));
        return kConvDone;
      }
      ScopedRValue primitive;
      const int32_t status = F_JS_ToPrimitive(primitive.get(), value, kHintNumber);
      if (status != kConvDone) return status;
      // Goes one level deep at most, because the value passed on is a primitive and can't lead
      // back to the object case.
      return JS_ToNumber(out, primitive.get(), integerWanted);
    }
    default:
      // Remaining kinds, unset among them, leave 'out' as the caller made it and still report
      // success. ToLow32 relies on its own kind test for this case.
      return kConvDone;
  }
}

int32_t JS_ToString(RValue* out, const RValue* value) {
  // Overwrites 'out' without freeing it, so the caller must pass a value that owns nothing.
  out->v64 = 0;
  out->flags = 0;
  out->kind = kKindUnset;
  const uint32_t kind = value->Kind();
  if (InSet(kind, kNumberKinds)) {
    const double d = NumericValue(value);
    char buffer[256];
    const char* text = buffer;
    if (std::isnan(d)) {
      text = "NaN";
    } else if (std::isinf(d)) {
      text = d > 0 ? "Infinity" : "-Infinity";
    } else if (d == 0.0) {
      // Handled apart so that negative zero also reads "0", without a sign.
      text = "0";
    } else if (FormatDouble(buffer, d, 0, sizeof buffer) == nullptr) {
      text = "NaN";  // cannot happen: the shortest form of a double fits 256 bytes
    }
    RValueSetString(out, text);
    return kConvDone;
  }
  switch (kind) {
    case kKindString:
      RValue_SetUndefined(out);
      RValue_Assign(out, value);
      return kConvDone;
    case kKindUndefined:
      RValueSetString(out, "undefined");
      return kConvDone;
    case kKindNull:
      RValueSetString(out, "null");
      return kConvDone;
    case kKindBool:
      RValueSetString(out, value->val != 0.0 ? "true" : "false");
      return kConvDone;
    case kKindObject: {
      ScopedRValue primitive;
      // The string hint makes DefaultValue try "toString" before "valueOf", the reverse of the
      // order JS_ToNumber asks for.
      const int32_t status = F_JS_ToPrimitive(primitive.get(), value, kHintString);
      if (status != kConvDone) return status;
      return JS_ToString(out, primitive.get());
    }
    default:
      RValueSetString(out, "[[unknown]]");
      return kConvDone;
  }
}

bool JS_ToBoolean(const RValue* value) {
  const uint32_t kind = value->Kind();
  if (InSet(kind, kNumberKinds)) {
    const double d = NumericValue(value);
    return d != 0.0 && !std::isnan(d);
  }
  switch (kind) {
    case kKindObject:
      // True for an object value even when its pointer is null, as the pointer isn't looked at.
      return true;
    case kKindString:
      // Only the length counts: "0" and "false" are true, and empty text is false.
      return StringText(value)[0] != '\0';
    case kKindBool:
      return value->val != 0.0;
    case kKindUndefined:
    case kKindNull:
      return false;
    default:
      ReportError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(kind));
      return false;
  }
}

int32_t JS_ToInt32(RValue* out, const RValue* value) {
  uint32_t bits = 0;
  const int32_t status = ToLow32(&bits, value);
  if (status != kConvDone) return status;
  // Reads the same 32 bits as signed: 4294967295 becomes -1 and 2147483648 becomes -2147483648.
  // The result is stored as a real.
  RValue_SetReal(out, static_cast<double>(static_cast<int32_t>(bits)));
  return kConvDone;
}

int32_t JS_ToUint32(RValue* out, const RValue* value) {
  uint32_t bits = 0;
  const int32_t status = ToLow32(&bits, value);
  if (status != kConvDone) return status;
  // Keeps the bits unsigned, so -1 becomes 4294967295, which a double holds exactly.
  RValue_SetReal(out, static_cast<double>(bits));
  return kConvDone;
}

bool IsFunctionObject(const QBObjectBase* object) {
  return object != nullptr && object->objectKind == kObjectKindFunction;
}

bool JS_IsCallable(const RValue* value) {
  // Primitives and unset values are quietly not callable; a report is raised only for kinds that
  // are neither these nor objects.
  if (IsPrimitive(value) || value->Kind() == kKindUnset) return false;
  if (value->Kind() == kKindObject) return IsFunctionObject(value->pObj);
  ReportError("unhandled type for JS_IsCallable %d", static_cast<int>(value->Kind()));
  return false;
}

// ---- Comparisons ----

int32_t JS_AbstractEquals(double* out, const RValue* left, const RValue* right) {
  // The temporaries own the converted sides, and 'x' and 'y' are redirected to them, so the
  // operands themselves stay unchanged.
  ScopedRValue leftTemp;
  ScopedRValue rightTemp;
  const RValue* x = left;
  const RValue* y = right;
  // Each conversion makes one side a primitive number or primitive, so a few rounds suffice.
  for (;;) {
    const uint32_t kx = x->Kind();
    const uint32_t ky = y->Kind();
    if (kx == ky) {
      *out = SameKindEquals(x, y) ? 1.0 : 0.0;
      return kConvDone;
    }
    int32_t status = kConvDone;
    // A bool is turned into a number before anything else is tried. For "1" == true the right side
    // becomes 1, the next round converts the text to 1, and the round after that compares two
    // reals. For null == false the right side becomes 0, which null doesn't match.
    if ((kx == kKindReal && ky == kKindString) || (kx != kKindBool && ky == kKindBool)) {
      ScopedRValue n;
      status = JS_ToNumber(n.get(), y, false);
      if (status == kConvFailed) ReportError("Failed to convert right-hand-side of == to a number.");
      if (status != kConvDone) return status;
      RValue_Free(rightTemp.get());
      // The conversion goes into a separate value because 'y' may already point at 'rightTemp'
      // from an earlier round. Only after it has succeeded is the old content freed and the new
      // one swapped in.
      std::swap(rightTemp.v, n.v);
      y = rightTemp.get();
    } else if ((kx == kKindString && ky == kKindReal) || kx == kKindBool) {
      ScopedRValue n;
      status = JS_ToNumber(n.get(), x, false);
      if (status == kConvFailed) ReportError("Failed to convert left-hand-side of == to a number.");
      if (status != kConvDone) return status;
      RValue_Free(leftTemp.get());
      std::swap(leftTemp.v, n.v);
      x = leftTemp.get();
    } else if ((kx == kKindUndefined && ky == kKindNull) || (kx == kKindNull && ky == kKindUndefined)) {
      *out = 1.0;
      // Undefined and null equal each other but are never converted, so neither equals 0, empty
      // text or an object.
      return kConvDone;
    } else if ((kx == kKindReal || kx == kKindString) && ky == kKindObject) {
      ScopedRValue p;
      // The primitive isn't compared here; the next round does that, and converts once more if it
      // is text facing a real.
      status = F_JS_ToPrimitive(p.get(), y, kHintNumber);
      if (status == kConvFailed) ReportError("Failed to convert right-hand-side of == to a primitive.");
      if (status != kConvDone) return status;
      RValue_Free(rightTemp.get());
      std::swap(rightTemp.v, p.v);
      y = rightTemp.get();
    } else if (kx == kKindObject && (ky == kKindReal || ky == kKindString)) {
      ScopedRValue p;
      status = F_JS_ToPrimitive(p.get(), x, kHintNumber);
      if (status == kConvFailed) ReportError("Failed to convert left-hand-side of == to a primitive.");
      if (status != kConvDone) return status;
      RValue_Free(leftTemp.get());
      std::swap(leftTemp.v, p.v);
      x = leftTemp.get();
    } else {
      *out = 0.0;
      return kConvDone;
    }
  }
}

// Puts 1 in 'out' when x is less than y, 0 when it isn't and undefined when a side is NaN.
// 'leftFirst' only sets which operand is converted first, which matters because the conversion can
// run script methods; the question stays x < y either way.
int32_t JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst) {
  out->flags = 0;
  out->kind = kKindReal;
  out->val = 0.0;
  ScopedRValue px;
  ScopedRValue py;
  int32_t status = leftFirst ? F_JS_ToPrimitive(px.get(), x, kHintNumber)
                             : F_JS_ToPrimitive(py.get(), y, kHintNumber);
  if (status == kConvDone) {
    status = leftFirst ? F_JS_ToPrimitive(py.get(), y, kHintNumber)
                       : F_JS_ToPrimitive(px.get(), x, kHintNumber);
  }
  if (status == kConvFailed) ReportError("Comparison failed to convert left argument to primitive value.");
  if (status != kConvDone) return status;

  // Text order applies only when both sides are text: "10" < "9" is true because '1' comes before
  // '9', while "10" < 9 compares numbers and is false.
  if (px->Kind() == kKindString && py->Kind() == kKindString) {
    const char* a = StringText(px.get());
    const char* b = StringText(py.get());
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    // These two tests settle equal texts and prefixes: "ab" is less than "abc", but not the
    // reverse. Afterwards the texts differ somewhere before either one ends, which lets the loop
    // below step through both together.
    if (lb <= la && std::memcmp(a, b, lb) == 0) return kConvDone;  // py a prefix of px
    if (la < lb && std::memcmp(a, b, la) == 0) {
      out->val = 1.0;
      return kConvDone;
    }
    while (*a != '\0') {
      const int32_t ca = Utf8_DecodeCursor(&a);
      const int32_t cb = Utf8_DecodeCursor(&b);
      if (ca != cb) {
        out->val = ca < cb ? 1.0 : 0.0;
        return kConvDone;
      }
    }
    // Two texts that differ only inside malformed sequences decode alike.
    ReportError("I don't think we should get here...");
    out->val = 1.0;
    return kConvDone;
  }

  ScopedRValue nx;
  ScopedRValue ny;
  if ((status = JS_ToNumber(nx.get(), px.get(), false)) != kConvDone) return status;
  if ((status = JS_ToNumber(ny.get(), py.get(), false)) != kConvDone) return status;
  // Hexadecimal text can come back as an int64, whose payload must not be read through 'val'.
  const double a = nx->Kind() == kKindInt64 ? static_cast<double>(nx->v64) : nx->val;
  const double b = ny->Kind() == kKindInt64 ? static_cast<double>(ny->v64) : ny->val;
  if (std::isnan(a) || std::isnan(b)) {
    RValue_SetUndefined(out);
    return kConvDone;
  }
  constexpr double kInf = std::numeric_limits<double>::infinity();
  bool less;
  // Equality goes first, so two infinities of the same sign are never less than each other and the
  // tests after it meet only unequal values.
  if (a == b) {
    less = false;  // also +0 against -0
  } else if (a == kInf) {
    less = false;
  } else if (b == kInf) {
    less = true;
  } else if (b == -kInf) {
    less = false;
  } else if (a == -kInf) {
    less = true;
  } else {
    less = a < b;
  }
  out->val = less ? 1.0 : 0.0;
  return kConvDone;
}

bool RValue_StrictEquals(const RValue* left, const RValue* right) {
  const RValue* x = left;
  const RValue* y = right;
  const uint32_t kx = x->Kind();
  const uint32_t ky = y->Kind();
  // Values of different kinds can be equal only when both are numeric: the int32 1 equals the real
  // 1, and true equals 1. The text "1" and the number 1 differ without any conversion.
  if (kx != ky && !(InSet(kx, kNumericKinds) && InSet(ky, kNumericKinds))) return false;
  // Mixed numeric kinds compare from the side that is a real or bool, so that the test gives the
  // same answer whichever operand comes first.
  if (kx != ky && kx != kKindReal && kx != kKindBool) std::swap(x, y);
  switch (x->Kind()) {
    case kKindUndefined:
    case kKindNull:
      return true;
    case kKindReal: {
      const double b = NumericValue(y);
      return !std::isnan(x->val) && !std::isnan(b) && x->val == b;
    }
    case kKindBool:
      return x->val == NumericValue(y);
    case kKindString:
      return TextsEqual(x, y);
    case kKindObject:
      return x->pObj == y->pObj;
    default:
      return false;
  }
}

bool RValue_SameValue(const RValue* a, const RValue* b) {
  const uint32_t kind = a->Kind();
  // Unlike RValue_StrictEquals, different kinds are never the same here, so the real 1 and the
  // int64 1 don't match.
  if (kind != b->Kind() || kind > kKindRef) return false;
  switch (kind) {
    case kKindReal:
    case kKindInt32:
    case kKindInt64:
    case kKindRef:
      return NumericValue(a) == NumericValue(b);  // NaN never equal
    case kKindString:
      return TextsEqual(a, b);
    case kKindUndefined:
    case kKindNull:
      return true;
    case kKindObject:
      return a->pObj == b->pObj;
    default:
      return false;
  }
}

int32_t Utf8_DecodeCursor(const char** cursor) { return Utf8_DecodeNext(cursor); }

// ---- typeof and instanceof ----

void F_JS_typeof(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  const char* name = "undefined";
  if (argc > 0) {
    const RValue* v = &args[0];
    const uint32_t kind = v->Kind();
    if (InSet(kind, kNumberKinds)) {
      name = "number";
    } else if (kind == kKindString) {
      name = "string";
    } else if (kind == kKindUndefined || kind == kKindUnset) {
      name = "undefined";
    } else if (kind == kKindObject) {
      name = IsFunctionObject(v->pObj) ? "function" : "object";
    } else if (kind == kKindNull) {
      name = "object";
    } else if (kind == kKindBool) {
      name = "boolean";
    } else {
      name = "[[unknown]]";
    }
  }
  RValue_Free(&result);
  RValueSetString(&result, name);
}

// Answers 1 when the function's prototype object, held in its slot 0, is on the value's prototype
// chain, 0 when it isn't, and 2 when slot 0 holds no object. A value that isn't an object gives 0
// before the slot is looked at.
int32_t JS_DefaultHasInstance(CScriptRef* function, const RValue* value) {
  if (value->Kind() != kKindObject || value->pObj == nullptr) return 0;
  RValue* cell = function->FindSlot(0);
  if (cell == nullptr || cell->Kind() != kKindObject || cell->pObj == nullptr) return 2;
  const QBObjectBase* prototype = cell->pObj;
  // Starts at the value's prototype and not at the value itself, so a prototype object isn't an
  // instance of its own function.
  for (const QBObjectBase* p = value->pObj->prototype; p != nullptr; p = p->prototype) {
    if (p == prototype) return 1;
  }
  return 0;
}

void F_JS_instanceof(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                     RValue* args) {
  // Argument 0 is the right-hand side (the constructor), argument 1 the value tested.
  RValue unset{};
  // Stands in for an argument that wasn't passed, so that a missing one and an unset one raise the
  // same error.
  unset.kind = kKindUnset;
  const RValue* constructor = argc > 0 ? &args[0] : &unset;
  const RValue* value = argc > 1 ? &args[1] : &unset;
  if (value->Kind() == kKindUnset) return ThrowReferenceError("lhs of instanceof does not exist");
  if (constructor->Kind() == kKindUnset) return ThrowReferenceError("rhs of instanceof does not exist");
  RValue_Free(&result);
  // The answer is set to false before the remaining checks, so each early return below leaves a
  // valid bool in 'result'.
  result.kind = kKindBool;
  result.val = 0.0;
  if (constructor->Kind() != kKindObject) {
    return ReportError("Trying to look for instances of something which isn't an object");
  }
  QBObjectBase* function = constructor->pObj;
  if (function == nullptr) return;
  if (!IsFunctionObject(function)) {
    return ReportError("Trying to find instances of something which isn't a function (2)");
  }
  // The object kind alone doesn't prove the class, so the cast is checked too, and so is the hook,
  // before it is called.
  auto* scriptRef = dynamic_cast<CScriptRef*>(function);
  if (scriptRef == nullptr || scriptRef->hasInstance == nullptr) {
    return ReportError("Trying to find instances of something which isn't a function (1)");
  }
  const int32_t answer = scriptRef->hasInstance(scriptRef, value);
  if (answer == 2) return ReportError("Left-hand side of instanceof is not an object");
  result.val = answer == 1 ? 1.0 : 0.0;
}
