// Arithmetic, comparison and conversion instructions.
//
// Binary instructions take the right operand from the top of the stack (type 1) and the left one
// below it (type 2). A variable operand (type 5) is first replaced by the type its value's kind
// stands for; the pair of effective types then picks the operation. Both operands are consumed
// and the result takes their place, its last byte where the left operand's last byte was. When
// either declared type is a variable the result is a whole 16-byte value, else a typed item.
//
// Mode bits 8-11 switch most instructions to the script-object semantics (conversions through
// valueOf/toString, abstract equality, relational comparison), implemented with the value
// conversion routines.
//
// Integer division and remainder of the most negative integer by -1 wrap (the quotient is the
// dividend, the remainder 0) instead of trapping. Doubles outside an integer's range, and NaN,
// truncate to the integer's most negative value, as the processor's own conversion does.
// A number plus a string adds the text's whole number in the number's own type: 5 + "3.7" is 8,
// an int32 stays an int32.
#include <cstdarg>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>
#include <string>

#include "value/conversions.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "vm/errors.h"
#include "vm/fast_handlers.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/maths_builtins.h"
#include "vm/number_rules.h"

using namespace vm_numbers;

namespace {


// ---- Operands ----

// Effective operand types; the numbers of the data types where one exists.
constexpr int kEffDouble = kTypeDouble;
constexpr int kEffFloat = kTypeFloat;
constexpr int kEffInt32 = kTypeInt32;
constexpr int kEffInt64 = kTypeInt64;
constexpr int kEffBool = kTypeBool;
constexpr int kEffString = kTypeString;
constexpr int kEffPayload = 20;    // comparison: arrays, pointers, objects by payload
constexpr int kEffUndefined = 21;  // comparison: undefined
constexpr int kEffOther = 22;      // no rule

struct Operand {
  int declared = 0;   // the type field
  int type = kEffOther;
  double d = 0;
  int32_t i = 0;
  int64_t l = 0;
  RefString* s = nullptr;
  RValue value{};     // a variable operand's value (its reference is released when consumed)
  bool holdsRef = false;
};

int StackBytes(int type) {
  return type == kTypeDebugString ? 8 : VM_StackSizeOfType(type);
}

const char* TextOf(const RefString* s) {
  return (s != nullptr && s->text != nullptr) ? s->text : "";
}

void LoadOperand(Operand& o, int declared, const uint8_t* p) {
  o.declared = declared;
  switch (declared) {
    case kTypeDouble: std::memcpy(&o.d, p, 8); o.type = kEffDouble; break;
    case kTypeFloat: {
      float f;
      std::memcpy(&f, p, 4);
      o.d = f;
      o.type = kEffFloat;
      break;
    }
    case kTypeInt32: std::memcpy(&o.i, p, 4); o.type = kEffInt32; break;
    case kTypeInt64: std::memcpy(&o.l, p, 8); o.type = kEffInt64; break;
    case kTypeBool: std::memcpy(&o.i, p, 4); o.type = kEffBool; break;
    case kTypeString: case kTypeDebugString:
      std::memcpy(&o.s, p, 8);
      o.type = kEffString;
      o.holdsRef = true;
      break;
    case kTypeVariable:
      std::memcpy(&o.value, p, 16);
      o.holdsRef = true;
      o.type = kEffOther;
      break;
    default: o.type = kEffOther; break;
  }
}

void ReleaseOperand(Operand& o) {
  if (!o.holdsRef) return;
  o.holdsRef = false;
  if (o.declared == kTypeVariable) {
    RValue_Release(&o.value);
  } else if (o.s != nullptr) {
    RefString_Release(o.s);
    o.s = nullptr;
  }
}

// Releases the operands a handler consumed on every way out, a raised error included, so that
// no reference is left behind on the abandoned stack.
struct OperandGuard {
  Operand* a;
  Operand* b;
  ~OperandGuard() {
    if (a != nullptr) ReleaseOperand(*a);
    if (b != nullptr) ReleaseOperand(*b);
  }
};

// The names and texts of one arithmetic handler.
struct OpInfo {
  const char* name;        // "DoAdd"
  const char* execError;   // "DoAdd :: Execution Error"
  bool keepsStrings;       // strings stay strings (add, mul, set, conv)
  bool bareVarTexts;       // DoMul's texts without the handler's name
};

// Resolves a variable operand to its effective type. 'side' is 1 for the right operand, 2 for
// the left. False after an error was raised.
bool ResolveVariable(Operand& o, const OpInfo& op, int side, VMFrame* frame) {
  if (o.declared != kTypeVariable) return true;
  const RValue& v = o.value;
  const char* what = nullptr;
  switch (v.kind) {  // the whole kind word: top bits set count as malformed
    case kKindReal: case kKindBool: o.d = v.val; o.type = kEffDouble; return true;
    case kKindInt32: o.i = v.v32; o.type = kEffInt32; return true;
    case kKindInt64: o.l = v.v64; o.type = kEffInt64; return true;
    case kKindString: o.s = v.pRefString; o.type = kEffString; return true;
    case kKindArray: what = "illegal array use"; break;
    case kKindPtr: what = "illegal pointer use"; break;
    case kKindUndefined: what = "undefined value"; break;
    default: what = nullptr; break;
  }
  if (op.bareVarTexts) {
    bool malformed = what == nullptr || (side == 2 && v.kind == kKindArray);
    VM_Error(frame, "%s", malformed ? "Variable is malformed" : what);
  } else {
    VM_Error(frame, "%s :%d: %s", op.name, side, what != nullptr ? what : "Malformed variable");
  }
  return false;
}

// strtod of a string operand for the handlers that compute with numbers only. False after an
// error was raised.
bool StringToDoubleOperand(Operand& o, const OpInfo& op, int side, VMFrame* frame) {
  if (o.type != kEffString) return true;
  const char* text = TextOf(o.s);
  char* end = nullptr;
  double d = std::strtod(text, &end);
  if (end == text) {
    ReportError("unable to convert string \"%s\" to float", text);
    bool divRem = std::strcmp(op.name, "DoDiv") == 0 || std::strcmp(op.name, "DoRem") == 0;
    if (divRem && side == 1) {
      VM_Error(frame, "%s :1: Execution Engine - Cannot operate on string type", op.name);
    } else {
      VM_Error(frame, "%s :: Execution Engine - Cannot operate on string type", op.name);
    }
    return false;
  }
  o.d = d;
  o.type = kEffDouble;
  return true;
}

// ---- Results ----

struct Result {
  int type = kEffOther;  // kEffDouble, kEffInt32, kEffInt64, kEffBool, kEffString
  double d = 0;
  int32_t i = 0;
  int64_t l = 0;
  RefString* s = nullptr;
};

Result MakeDouble(double d) { Result r; r.type = kEffDouble; r.d = d; return r; }
Result MakeInt32(int32_t i) { Result r; r.type = kEffInt32; r.i = i; return r; }
Result MakeInt64(int64_t l) { Result r; r.type = kEffInt64; r.l = l; return r; }
Result MakeBool(bool b) { Result r; r.type = kEffBool; r.i = b ? 1 : 0; return r; }
Result MakeString(RefString* s) { Result r; r.type = kEffString; r.s = s; return r; }

uint32_t KindOfResult(int type) {
  switch (type) {
    case kEffInt32: return kKindInt32;
    case kEffInt64: return kKindInt64;
    case kEffString: return kKindString;
    case kEffBool: return kKindBool;
    default: return kKindReal;
  }
}

// Writes 'r' in place of the operands that occupied [sp, top): a 16-byte value when 'asValue'
// (keeping 'flags'), else the typed item. Returns the new stack pointer.
uint8_t* WriteResult(const Result& r, uint8_t* top, bool asValue, uint32_t flags) {
  if (asValue) {
    RValue v{};
    switch (r.type) {
      case kEffInt32: v.v32 = r.i; break;
      case kEffInt64: v.v64 = r.l; break;
      case kEffString: v.pRefString = r.s; break;
      case kEffBool: v.val = r.i != 0 ? 1.0 : 0.0; break;
      default: v.val = r.d; break;
    }
    v.flags = flags;
    v.kind = KindOfResult(r.type);
    top -= 16;
    std::memcpy(top, &v, 16);
    return top;
  }
  switch (r.type) {
    case kEffInt32: case kEffBool: top -= 4; std::memcpy(top, &r.i, 4); break;
    case kEffInt64: top -= 8; std::memcpy(top, &r.l, 8); break;
    case kEffString: top -= 8; std::memcpy(top, &r.s, 8); break;
    default: top -= 8; std::memcpy(top, &r.d, 8); break;
  }
  return top;
}

// ---- Binary operations, typed mode ----


const OpInfo& InfoOf(BinOp op) {
  static const OpInfo kInfo[] = {
      {"DoAdd", "DoAdd :: Execution Error", true, false},
      {"DoSub", "DoSub:: Execution Error", false, false},
      {"DoMul", "DoMul :: Execution Error", true, true},
      {"DoDiv", "DoDiv :: Execution Error", false, false},
      {"DoRem", "DoRem :: Execution Error", false, false},
      {"DoMod", "DoMod :: Execution Error", false, false},
      {"DoAnd", "DoAnd :: Execution Error", false, false},
      {"DoOr", "DoOr :: Execution Error", false, false},
      {"DoXor", "DoXor :: Execution Error", false, false},
      {"DoShl", "DoShl :: Execution Error", false, false},
      {"DoShr", "DoShr :: Execution Error", false, false},
  };
  return kInfo[static_cast<int>(op)];
}

bool IsNumeric(int t) { return t == kEffDouble || t == kEffInt32 || t == kEffInt64; }

double AsDouble(const Operand& o) {
  switch (o.type) {
    case kEffInt32: case kEffBool: return o.i;
    case kEffInt64: return static_cast<double>(o.l);
    default: return o.d;
  }
}

int64_t AsInt64(const Operand& o) {
  switch (o.type) {
    case kEffInt32: case kEffBool: return o.i;
    case kEffInt64: return o.l;
    default: return TruncToInt64(o.d);
  }
}

// Which arithmetic a numeric pair is computed in.
enum class Arith { kDouble, kInt32, kInt64 };

Arith PairArith(const Operand& l, const Operand& r) {
  if (l.type == kEffDouble || r.type == kEffDouble) return Arith::kDouble;
  if (l.type == kEffInt32 && r.type == kEffInt32) return Arith::kInt32;
  return Arith::kInt64;
}

Result FromArith(Arith a, int64_t v) {
  if (a == Arith::kInt32) return MakeInt32(Wrap32(v));
  if (a == Arith::kInt64) return MakeInt64(v);
  return MakeDouble(static_cast<double>(v));
}


// A number plus the text of a string on the right: a double adds the text's strtod truncated
// to an int32, an int32 or int64 its base-10 strtoll, computed in the left operand's type. A
// text that does not convert is reported, and the value the library gave is still used. False
// for a left operand of another type.
bool AddNumberAndString(const Operand& l, const Operand& r, Result* out) {
  const char* text = TextOf(r.s);
  char* end = nullptr;
  if (l.type == kEffDouble) {
    const double v = std::strtod(text, &end);
    if (end == text) ReportError("unable to convert string \"%s\" to float", text);
    *out = MakeDouble(static_cast<double>(TruncToInt32(v)) + l.d);
    return true;
  }
  if (l.type != kEffInt32 && l.type != kEffInt64) return false;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text) ReportError("unable to convert string \"%s\" to int64", text);
  if (l.type == kEffInt32) {
    *out = MakeInt32(Wrap32(WrapAdd(l.i, v)));
  } else {
    *out = MakeInt64(WrapAdd(l.l, v));
  }
  return true;
}

// The text of 's' repeated 'count' times (0 or less gives ""). Null after an error.
RefString* RepeatString(const RefString* s, int32_t count, VMFrame* frame) {
  const char* text = TextOf(s);
  const int64_t length = static_cast<int64_t>(std::strlen(text));
  const int64_t n = count > 0 ? count : 0;
  if (length * n > std::numeric_limits<int32_t>::max() - 1) {
    VM_Error(frame, "DoMul :: string of %" PRId64 " bytes is too long", length * n);
    return nullptr;
  }
  std::string out;
  out.reserve(static_cast<size_t>(length * n));
  for (int64_t k = 0; k < n; ++k) out.append(text, static_cast<size_t>(length));
  return RefString_Create(out.data(), static_cast<int32_t>(out.size()));
}

// Shift of 'l' by 'r' (count taken modulo the width); 'clearSign' for shr's bit 15.
Result Shift(BinOp op, const Operand& l, const Operand& r, bool clearSign) {
  const Arith a = PairArith(l, r);
  const int64_t count = AsInt64(r);
  if (l.type == kEffInt32) {
    const uint32_t c = static_cast<uint32_t>(count) & 31;
    uint32_t bits;
    if (op == BinOp::kShl) {
      bits = static_cast<uint32_t>(l.i) << c;
    } else {
      bits = static_cast<uint32_t>(l.i >> c);
      if (clearSign) bits &= 0x7FFFFFFFu;
    }
    if (a == Arith::kDouble) {
      return MakeDouble(op == BinOp::kShr ? static_cast<double>(bits)
                                          : static_cast<double>(static_cast<int32_t>(bits)));
    }
    return FromArith(a, static_cast<int32_t>(bits));
  }
  const uint32_t c = static_cast<uint32_t>(count) & 63;
  const int64_t left = AsInt64(l);
  uint64_t bits;
  if (op == BinOp::kShl) {
    bits = static_cast<uint64_t>(left) << c;
  } else {
    bits = static_cast<uint64_t>(left >> c);
    if (clearSign) bits &= 0x7FFFFFFFFFFFFFFFull;
  }
  if (a == Arith::kDouble) {
    return MakeDouble(op == BinOp::kShr ? static_cast<double>(bits)
                                        : static_cast<double>(static_cast<int64_t>(bits)));
  }
  return FromArith(a, static_cast<int64_t>(bits));
}

// The typed-mode operation on resolved operands. False after an error was raised.
bool Compute(BinOp op, uint32_t word, Operand& l, Operand& r, Result* out, VMFrame* frame) {
  const OpInfo& info = InfoOf(op);
  // Strings that only add and mul keep; the others compute with their number.
  if (!info.keepsStrings) {
    if (!StringToDoubleOperand(r, info, 1, frame)) return false;
    if (!StringToDoubleOperand(l, info, 2, frame)) return false;
  }
  if (op == BinOp::kAdd && (l.type == kEffString || r.type == kEffString)) {
    if (l.type == kEffString && r.type == kEffString) {
      *out = MakeString(RefString_Concat(l.s, r.s));
      return true;
    }
    if (r.type == kEffString && AddNumberAndString(l, r, out)) return true;
    VM_Error(frame, "%s", info.execError);
    return false;
  }
  if (op == BinOp::kMul && (l.type == kEffString || r.type == kEffString)) {
    if (r.type == kEffString && (l.type == kEffDouble || l.type == kEffInt32)) {
      int32_t n = l.type == kEffInt32 ? l.i : TruncToInt32(l.d);
      RefString* s = RepeatString(r.s, n, frame);
      if (s == nullptr) return false;
      *out = MakeString(s);
      return true;
    }
    VM_Error(frame, "%s", info.execError);
    return false;
  }
  const bool logic = op == BinOp::kAnd || op == BinOp::kOr || op == BinOp::kXor;
  if (logic && (l.type == kEffBool || r.type == kEffBool)) {
    if (l.type == kEffBool && r.type == kEffBool) {
      bool a = l.i != 0, b = r.i != 0;
      *out = MakeBool(op == BinOp::kAnd ? (a && b) : op == BinOp::kOr ? (a || b) : (a != b));
      return true;
    }
    // and, or: a bool against a double takes part as its integer.
    if (op != BinOp::kXor && (l.type == kEffDouble || r.type == kEffDouble)) {
      auto asInt = [&](const Operand& o) -> int64_t {
        if (o.type != kEffBool) return TruncToInt64(o.d);
        return op == BinOp::kOr ? (o.i == 1 ? 1 : 0) : o.i;
      };
      int64_t a = asInt(l), b = asInt(r);
      *out = MakeDouble(static_cast<double>(op == BinOp::kAnd ? (a & b) : (a | b)));
      return true;
    }
    VM_Error(frame, "%s", info.execError);
    return false;
  }
  if (!IsNumeric(l.type) || !IsNumeric(r.type)) {
    VM_Error(frame, "%s", info.execError);
    return false;
  }
  const Arith a = PairArith(l, r);
  switch (op) {
    case BinOp::kAdd: case BinOp::kSub: case BinOp::kMul: {
      if (a == Arith::kDouble) {
        double x = AsDouble(l), y = AsDouble(r);
        *out = MakeDouble(op == BinOp::kAdd ? x + y : op == BinOp::kSub ? x - y : x * y);
      } else {
        int64_t x = AsInt64(l), y = AsInt64(r);
        *out = FromArith(a, op == BinOp::kAdd ? WrapAdd(x, y)
                            : op == BinOp::kSub ? WrapSub(x, y) : WrapMul(x, y));
      }
      return true;
    }
    case BinOp::kDiv: {
      if (a == Arith::kDouble) {
        *out = MakeDouble(AsDouble(l) / AsDouble(r));
        return true;
      }
      int64_t y = AsInt64(r);
      if (y == 0) {
        VM_Error(frame, "DoDiv :: Divide by zero");
        return false;
      }
      *out = a == Arith::kInt32 ? MakeInt32(SafeDiv32(l.i, r.i)) : MakeInt64(SafeDiv64(AsInt64(l), y));
      return true;
    }
    case BinOp::kRem: {
      const bool zero = r.type == kEffDouble ? TruncToInt32(std::fabs(r.d)) == 0 : AsInt64(r) == 0;
      if (zero) {
        VM_Error(frame, "DoRem :: Divide by zero");
        return false;
      }
      if (l.type == kEffInt32 && r.type != kEffInt64) {
        // An int32 dividend divides in 32 bits; a double divisor truncates to int32.
        int32_t y = r.type == kEffDouble ? TruncToInt32(r.d) : r.i;
        *out = FromArith(a, SafeDiv32(l.i, y));
        return true;
      }
      *out = FromArith(a, SafeDiv64(AsInt64(l), AsInt64(r)));
      return true;
    }
    case BinOp::kMod: {
      if (a == Arith::kDouble) {
        double y = AsDouble(r);
        if (r.type == kEffDouble ? std::fabs(y) < 1e-10 : y == 0) {
          VM_Error(frame, "DoMod :: Divide by zero");
          return false;
        }
        *out = MakeDouble(ModReal(AsDouble(l), y));
        return true;
      }
      int64_t y = AsInt64(r);
      if (y == 0) {
        VM_Error(frame, "DoMod :: Divide by zero");
        return false;
      }
      *out = FromArith(a, SafeRem64(AsInt64(l), y));
      return true;
    }
    case BinOp::kAnd: case BinOp::kOr: case BinOp::kXor: {
      int64_t x = AsInt64(l), y = AsInt64(r);
      int64_t v = op == BinOp::kAnd ? (x & y) : op == BinOp::kOr ? (x | y) : (x ^ y);
      *out = FromArith(a, v);
      return true;
    }
    case BinOp::kShl: case BinOp::kShr:
      *out = Shift(op, l, r, (word & kWordBit15) != 0);
      return true;
  }
  return false;
}

// ---- Script-object modes ----

// A stack item made a value: typed items become number, string or bool values (a string item's
// reference moves into the value); variables as they are.
RValue ItemToValue(int type, const uint8_t* p) {
  RValue v{};
  switch (type) {
    case kTypeDouble: std::memcpy(&v.val, p, 8); v.kind = kKindReal; break;
    case kTypeFloat: { float f; std::memcpy(&f, p, 4); v.val = f; v.kind = kKindReal; break; }
    case kTypeInt32: { int32_t i; std::memcpy(&i, p, 4); v.val = i; v.kind = kKindReal; break; }
    case kTypeInt64: std::memcpy(&v.v64, p, 8); v.kind = kKindInt64; break;
    case kTypeBool: { int32_t b; std::memcpy(&b, p, 4); v.val = b != 0; v.kind = kKindBool; break; }
    case kTypeString: case kTypeDebugString:
      std::memcpy(&v.pRefString, p, 8);
      v.kind = kKindString;
      break;
    case kTypeVariable: std::memcpy(&v, p, 16); break;
    case kTypeImmediate: { int32_t i; std::memcpy(&i, p, 4); v.val = i; v.kind = kKindReal; break; }
    default: v.kind = kKindUndefined; break;
  }
  return v;
}

double NumberOf(const RValue& v) {
  switch (v.Kind()) {
    case kKindInt32: return v.v32;
    case kKindInt64: return static_cast<double>(v.v64);
    case kKindReal: case kKindBool: return v.val;
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

// Holds the values of one script-object operation and releases them on every path.
struct ValueScope {
  RValue values[6]{};
  int count = 0;
  RValue* Add(const RValue& v) {
    values[count] = v;
    return &values[count++];
  }
  RValue* Empty() {
    RValue v{};
    RValue_SetUndefined(&v);
    return Add(v);
  }
  ~ValueScope() {
    for (int k = 0; k < count; ++k) RValue_Release(&values[k]);
  }
};

// Outcome of a conversion step: go on, or stop the handler (an error was raised, or a script
// exception is unwinding and the handler returns at once).
bool Check(int32_t status, const char* failText) {
  if (status == kConvDone) return true;
  if (status == kConvFailed) ReportError("%s", failText);
  return false;
}

bool IsUnset(const RValue& v) { return v.Kind() == kKindUnset; }

struct JsTexts {
  const char* unsetLeft;
  const char* unsetRight;
  const char* convLeft;
  const char* convRight;
};

// Number of 'v' through JS_ToNumber, as a double. False after a failure.
bool ToNumberChecked(ValueScope& scope, const RValue* v, const char* failText, double* out) {
  RValue* n = scope.Empty();
  if (!Check(JS_ToNumber(n, v, false), failText)) return false;
  *out = NumberOf(*n);
  return true;
}

bool ToInt32Checked(ValueScope& scope, const RValue* v, const char* failText, int32_t* out) {
  RValue* n = scope.Empty();
  if (!Check(JS_ToInt32(n, v), failText)) return false;
  *out = TruncToInt32(NumberOf(*n));
  return true;
}

// The script-object form of a binary instruction. Returns the new stack pointer.
uint8_t* BinaryScriptMode(BinOp op, uint32_t word, uint8_t* sp, int rightBytes, int leftBytes,
                          VMFrame* frame) {
  const int mode = VM_WordMode(word);
  ValueScope scope;
  RValue* right = scope.Add(ItemToValue(VM_WordType1(word), sp));
  RValue* left = scope.Add(ItemToValue(VM_WordType2(word), sp + rightBytes));
  uint8_t* const top = sp + rightBytes + leftBytes;
  // The operands now belong to the scope; their stack bytes are dead.
  RValue result{};
  result.kind = kKindReal;
  JsTexts t{};
  switch (op) {
    case BinOp::kAdd:
      t = mode == 1 ? JsTexts{"could not find variable before '+' operator",
                              "could not find variable after '+' operator",
                              "Could not convert left-hand-side of add operator to a number",
                              "Could not convert right-hand-side of add operator to a number"}
                    : JsTexts{"could not find variable before '+'", "could not find variable after '+'",
                              "Could not convert left-hand-side of add operator to a number # 2",
                              "Could not convert right-hand-side of add operator to a number # 2"};
      break;
    case BinOp::kSub:
      t = {"could not find variable before '-'", "could not find variable after '-'",
           "Could not convert left-hand-side of subtraction operator to a number",
           "Could not convert right-hand-side of subtraction operator to a number"};
      break;
    case BinOp::kMul:
      t = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
           "Could not convert left-hand-side of '*' operator to a number",
           "Could not convert right-hand-side of '*' operator to a number"};
      break;
    case BinOp::kDiv:
      t = {"could not find lhs variable on div", "could not find lhs variable on div",
           "Could not convert left-hand-side of '*' operator to a number",
           "Could not convert right-hand-side of '*' operator to a number"};
      break;
    case BinOp::kMod:
      t = {"could not find lhs variable on mod", "could not find lhs variable on mod",
           "Could not convert left-hand-side of '%' operator to a number",
           "Could not convert right-hand-side of '%' operator to a number"};
      break;
    case BinOp::kAnd:
      t = {"could not find variable before '&'", "could not find variable after '&'",
           "DoAdd - could not convert lhs expr to a number",
           "DoAdd - could not convert rhs expr to a number"};
      break;
    case BinOp::kOr:
      t = {"could not find variable before '|'", "could not find variable after '|'",
           "DoOr - could not convert lhs expr to a number",
           "DoOr - could not convert rhs expr to a number"};
      break;
    case BinOp::kXor:
      t = {"could not find variable before '^'", "could not find variable after '^'",
           "DoXor - could not convert lhs expr to a number",
           "DoXor - could not convert rhs expr to a number"};
      break;
    case BinOp::kShl:
      t = {"could not find variable before '<<'", "could not find variable after '<<'",
           "DoOr - could not convert lhs expr to a number",
           "DoOr - could not convert rhs expr to a number"};
      break;
    case BinOp::kShr: {
      const bool logical = (word & kWordBit15) != 0;
      t = {"could not find variable before '>>'", "could not find variable after '>>'",
           logical ? "DoOr - could not convert lhs expr to a number #1"
                   : "DoOr - could not convert lhs expr to a number #2",
           logical ? "DoOr - could not convert rhs expr to a number #1"
                   : "DoOr - could not convert rhs expr to a number #2"};
      break;
    }
    case BinOp::kRem:
      break;
  }
  if (IsUnset(*left)) {
    ReportError("%s", t.unsetLeft);
    return top;
  }
  if (IsUnset(*right)) {
    ReportError("%s", t.unsetRight);
    return top;
  }
  if (op == BinOp::kAdd && mode == 1) {
    RValue* lp = scope.Empty();
    RValue* rp = scope.Empty();
    if (!Check(F_JS_ToPrimitive(lp, left, kHintDefault),
               "Could not convert left-hand-side of add operator to a primitive") ||
        !Check(F_JS_ToPrimitive(rp, right, kHintDefault),
               "Could not convert right-hand-side of add operator to a primitive")) {
      return top;
    }
    if (lp->Kind() == kKindString || rp->Kind() == kKindString) {
      RValue* ls = scope.Empty();
      RValue* rs = scope.Empty();
      if (!Check(JS_ToString(ls, lp), t.convLeft) || !Check(JS_ToString(rs, rp), t.convRight)) {
        return top;
      }
      result.pRefString = RefString_Concat(ls->pRefString, rs->pRefString);
      result.kind = kKindString;
    } else {
      double x, y;
      if (!ToNumberChecked(scope, lp, t.convLeft, &x) || !ToNumberChecked(scope, rp, t.convRight, &y)) {
        return top;
      }
      result.val = x + y;
    }
  } else if (op == BinOp::kAnd || op == BinOp::kOr || op == BinOp::kXor || op == BinOp::kShl ||
             op == BinOp::kShr) {
    int32_t x, y;
    if (!ToInt32Checked(scope, left, t.convLeft, &x) || !ToInt32Checked(scope, right, t.convRight, &y)) {
      return top;
    }
    const uint32_t c = static_cast<uint32_t>(y) & 31;
    switch (op) {
      case BinOp::kAnd: result.val = x & y; break;
      case BinOp::kOr: result.val = x | y; break;
      case BinOp::kXor: result.val = x ^ y; break;
      case BinOp::kShl: result.val = static_cast<int32_t>(static_cast<uint32_t>(x) << c); break;
      default:
        result.val = (word & kWordBit15) != 0 ? static_cast<double>(static_cast<uint32_t>(x) >> c)
                                              : static_cast<double>(x >> c);
        break;
    }
  } else {
    double x, y;
    if (!ToNumberChecked(scope, left, t.convLeft, &x) || !ToNumberChecked(scope, right, t.convRight, &y)) {
      return top;
    }
    switch (op) {
      case BinOp::kAdd: result.val = x + y; break;
      case BinOp::kSub: result.val = x - y; break;
      case BinOp::kMul: result.val = x * y; break;
      case BinOp::kDiv: result.val = x / y; break;
      default: result.val = std::fmod(x, y); break;
    }
  }
  uint8_t* out = top - 16;
  std::memcpy(out, &result, 16);
  return out;
}

// ---- Binary handler body ----

uint8_t* Underflow(VMFrame* frame) {
  VM_Error(frame, "Interpreter: value stack underflow (offset %d)", VM_CurrentOffset(frame));
  return reinterpret_cast<uint8_t*>(frame->header);
}

// The common typed pairs (int32 . int32 and double . double in mode 0, without division or
// shifts) computed inline, skipping the general pair dispatch. False: take the general path.
inline bool FastBinary(BinOp op, uint32_t word, uint8_t** sp, const VMFrame* frame) {
  if ((word & 0x00FF0F00u) == ((kTypeInt32 << 20) | (kTypeInt32 << 16))) {
    if (*sp + 8 > reinterpret_cast<const uint8_t*>(frame->header)) return false;
    int32_t l, r;
    std::memcpy(&r, *sp, 4);
    std::memcpy(&l, *sp + 4, 4);
    uint32_t v;
    switch (op) {
      case BinOp::kAdd: v = static_cast<uint32_t>(l) + static_cast<uint32_t>(r); break;
      case BinOp::kSub: v = static_cast<uint32_t>(l) - static_cast<uint32_t>(r); break;
      case BinOp::kMul: v = static_cast<uint32_t>(l) * static_cast<uint32_t>(r); break;
      default: return false;
    }
    *sp += 4;
    std::memcpy(*sp, &v, 4);
    return true;
  }
  if ((word & 0x00FF0F00u) == 0) {  // double . double, mode 0
    if (*sp + 16 > reinterpret_cast<const uint8_t*>(frame->header)) return false;
    double l, r;
    std::memcpy(&r, *sp, 8);
    std::memcpy(&l, *sp + 8, 8);
    double v;
    switch (op) {
      case BinOp::kAdd: v = l + r; break;
      case BinOp::kSub: v = l - r; break;
      case BinOp::kMul: v = l * r; break;
      case BinOp::kDiv: v = l / r; break;
      default: return false;
    }
    *sp += 8;
    std::memcpy(*sp, &v, 8);
    return true;
  }
  return false;
}

// A number operand of declared type 'type' at 'p' as a double for the fast paths: a double, an
// int32, or a variable whose kind word is exactly a real ('flags' then receives its flags).
// False for every other operand, which the general path handles.
inline bool FastReal(int type, const uint8_t* p, double* out, uint32_t* flags) {
  switch (type) {
    case kTypeDouble:
      std::memcpy(out, p, 8);
      return true;
    case kTypeInt32: {
      int32_t i;
      std::memcpy(&i, p, 4);
      *out = i;
      return true;
    }
    case kTypeVariable: {
      uint32_t kind;
      std::memcpy(&kind, p + 12, 4);
      if (kind != kKindReal) return false;
      std::memcpy(out, p, 8);
      std::memcpy(flags, p + 8, 4);
      return true;
    }
    default:
      return false;
  }
}

// Writes a binary fast path's result below 'top', where its operands were: a value of 'kind'
// with the left variable's flags when either operand is a variable, else an 8-byte item.
// 'payload' points at the 8 bytes of the result (a double or a record pointer).
inline void PutBinaryResult(int t1, int t2, uint32_t leftFlags, const void* payload,
                            uint32_t kind, uint8_t* top, uint8_t** sp) {
  if (t1 == kTypeVariable || t2 == kTypeVariable) {
    RValue out;
    std::memcpy(&out.v64, payload, 8);
    out.flags = t2 == kTypeVariable ? leftFlags : 0;
    out.kind = kind;
    *sp = top - 16;
    std::memcpy(*sp, &out, 16);
  } else {
    *sp = top - 8;
    std::memcpy(*sp, payload, 8);
  }
}

// Operand pairs of mode 0 computed in doubles whose operands are doubles, int32s or real
// variables (not two int32s, which compute in integers): the result is the general path's,
// a value with the left variable's flags when either operand is a variable.
inline bool FastRealBinary(BinOp op, uint32_t word, uint8_t** sp, const VMFrame* frame) {
  if (op != BinOp::kAdd && op != BinOp::kSub && op != BinOp::kMul && op != BinOp::kDiv) {
    return false;
  }
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  if (VM_WordMode(word) != 0 || (t1 == kTypeInt32 && t2 == kTypeInt32)) return false;
  const int rightBytes = VM_StackSizeOfType(t1);
  uint8_t* const top = *sp + rightBytes + VM_StackSizeOfType(t2);
  if (top > reinterpret_cast<const uint8_t*>(frame->header)) return false;
  double r, l;
  uint32_t rightFlags = 0, leftFlags = 0;
  if (!FastReal(t1, *sp, &r, &rightFlags) || !FastReal(t2, *sp + rightBytes, &l, &leftFlags)) {
    return false;
  }
  double v;
  switch (op) {
    case BinOp::kAdd: v = l + r; break;
    case BinOp::kSub: v = l - r; break;
    case BinOp::kMul: v = l * r; break;
    default: v = l / r; break;
  }
  PutBinaryResult(t1, t2, leftFlags, &v, kKindReal, top, sp);
  return true;
}

// ---- String joining ----

// The record of a string operand of declared type 'type' at 'p' for the joining fast path: a
// string item, or a variable whose kind word is exactly a string ('flags' then receives its
// flags). Null for every other operand and for a string without a record.
inline RefString* FastStringOperand(int type, const uint8_t* p, uint32_t* flags) {
  RefString* s = nullptr;
  if (type == kTypeVariable) {
    uint32_t kind;
    std::memcpy(&kind, p + 12, 4);
    if (kind != kKindString) return nullptr;
    std::memcpy(flags, p + 8, 4);
  } else if (type != kTypeString) {
    return nullptr;
  }
  std::memcpy(&s, p, 8);
  return s;
}

// s = s + t: when the left text's one other holder is the local that the next instruction (a
// plain store into a local) overwrites with the result, the local lets go of it now, so the
// join can append in place instead of copying the whole text. Nothing runs between the join and
// the store, and the store overwrites the local whatever the join gives. Not while a debugger
// may stop between the two.
inline void LetStoredLocalGo(RefString* left, const VMFrame* frame) {
  if (g_VMDebuggerConnected || frame->instructions == nullptr || frame->buffer == nullptr ||
      frame->locals == nullptr || frame->locals->slots == nullptr) {
    return;
  }
  const int32_t next = frame->nextIndex;
  if (next < 0 || next >= frame->endIndex) return;
  const VMInstruction& in = frame->instructions[next];
  if (in.offset + 8 > frame->buffer->size) return;
  const int32_t slot = VM_LocalStoreSlot(in.word, frame->buffer->code + in.offset + 4);
  if (slot < 0 || static_cast<uint32_t>(slot) >= frame->locals->SlotCount()) return;
  RValue& cell = frame->locals->slots[slot];
  if (cell.Kind() != kKindString || cell.pRefString != left) return;
  RValue_SetUndefined(&cell);
  --left->refs;
}

// add of two strings in mode 0 (string items or string variables with records): the joined
// text takes over the left operand's reference, so a left text that nothing else holds (the
// result of the previous add of a chain) is extended in place; the right operand is released.
// The result is the general path's: a value with the left variable's flags when either operand
// is a variable, else a string item; a string without a record when the join fails.
inline bool FastStringAdd(uint32_t word, uint8_t** sp, const VMFrame* frame) {
  if (VM_WordMode(word) != 0) return false;
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  if ((t1 != kTypeString && t1 != kTypeVariable) || (t2 != kTypeString && t2 != kTypeVariable)) {
    return false;
  }
  const int rightBytes = VM_StackSizeOfType(t1);
  uint8_t* const top = *sp + rightBytes + VM_StackSizeOfType(t2);
  if (top > reinterpret_cast<const uint8_t*>(frame->header)) return false;
  uint32_t rightFlags = 0, leftFlags = 0;
  RefString* right = FastStringOperand(t1, *sp, &rightFlags);
  RefString* left = FastStringOperand(t2, *sp + rightBytes, &leftFlags);
  if (right == nullptr || left == nullptr) return false;
  // A constant's record with two references is held by the table and this operand: no local.
  if (left->refs == 2 && left != right && !RefString_IsConstant(left)) LetStoredLocalGo(left, frame);
  RefString* joined = RefString_Append(left, TextOf(right),
                                       static_cast<size_t>(RefString_TextBytes(right)));
  RefString_Release(right);
  PutBinaryResult(t1, t2, leftFlags, &joined, kKindString, top, sp);
  return true;
}

uint8_t* Binary(BinOp op, uint32_t word, uint8_t* sp, VMFrame* frame) {
  if (FastBinary(op, word, &sp, frame)) return sp;
  if (FastRealBinary(op, word, &sp, frame)) return sp;
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  const int rightBytes = StackBytes(t1);
  const int leftBytes = StackBytes(t2);
  uint8_t* const top = sp + rightBytes + leftBytes;
  if (top > reinterpret_cast<uint8_t*>(frame->header)) return Underflow(frame);
  if (op != BinOp::kRem && VM_WordMode(word) != 0) {
    return BinaryScriptMode(op, word, sp, rightBytes, leftBytes, frame);
  }
  const OpInfo& info = InfoOf(op);
  Operand right, left;
  LoadOperand(right, t1, sp);
  LoadOperand(left, t2, sp + rightBytes);
  OperandGuard guard{&right, &left};
  if (!ResolveVariable(right, info, 1, frame) || !ResolveVariable(left, info, 2, frame)) return top;
  Result r;
  if (!Compute(op, word, left, right, &r, frame)) return top;
  const uint32_t flags = t2 == kTypeVariable ? left.value.flags : 0;
  ReleaseOperand(right);
  ReleaseOperand(left);
  return WriteResult(r, top, t1 == kTypeVariable || t2 == kTypeVariable, flags);
}

// ---- Comparison ----

// Compares two resolved numbers under the epsilon rules; 'truncate' for a double against a bool.
bool CompareNumbers(int kind, const Operand& l, const Operand& r) {
  const double eps = g_MathEpsilon;
  double d;
  if (l.type == kEffDouble || r.type == kEffDouble || l.type == kEffFloat || r.type == kEffFloat) {
    double x = AsDouble(l), y = AsDouble(r);
    d = x - y;
    if (std::isnan(d)) {
      if (std::isinf(x) && std::isinf(y)) {
        d = 0;
      } else if (std::isnan(x) && std::isnan(y)) {
        d = 2 * eps;
      } else {
        return false;  // NaN against a number: false for all six, not-equal included
      }
    }
    if (l.type == kEffBool || r.type == kEffBool) d = TruncToInt32(d);
  } else {
    // Integer difference without overflow.
    __int128 diff = static_cast<__int128>(AsInt64(l)) - static_cast<__int128>(AsInt64(r));
    d = static_cast<double>(diff);
  }
  return VM_CompareDifference(kind, d);
}

bool SignTest(int kind, int sign) {
  switch (kind) {
    case kCmpLess: return sign < 0;
    case kCmpLessEqual: return sign <= 0;
    case kCmpEqual: return sign == 0;
    case kCmpNotEqual: return sign != 0;
    case kCmpGreaterEqual: return sign >= 0;
    case kCmpGreater: return sign > 0;
    default: return false;
  }
}

bool IsOrdering(int kind) { return kind != kCmpEqual && kind != kCmpNotEqual; }

// StringToBool: a text that starts with a number gives number > 0.5; else "true" and "false"
// compared case-insensitively; else false, reported when asked.
bool StringToBoolText(const char* text, bool report, bool* ok) {
  char* end = nullptr;
  double d = std::strtod(text, &end);
  *ok = true;
  if (end != text) return d > 0.5;
  if (strcasecmp(text, "true") == 0) return true;
  if (strcasecmp(text, "false") == 0) return false;
  *ok = false;
  if (report) ReportError("unable to convert string \"%s\" to bool", text);
  return false;
}

// Converts a string operand compared against the number 'other' into that number's class.
// False when the text could not be converted (reported for the ordering comparisons only); the
// operand then holds what the library gave.
bool StringAgainstNumber(Operand& s, const Operand& other, int kind) {
  const char* text = TextOf(s.s);
  const bool report = IsOrdering(kind);
  if (other.type == kEffDouble || other.type == kEffFloat) {
    char* end = nullptr;
    s.d = std::strtod(text, &end);
    s.type = kEffDouble;
    if (end == text) {
      if (report) ReportError("unable to convert string \"%s\" to float", text);
      return false;
    }
    return true;
  }
  if (other.type == kEffBool) {
    bool ok;
    s.i = StringToBoolText(text, report, &ok) ? 1 : 0;
    s.type = kEffBool;
    return ok;
  }
  char* end = nullptr;
  s.l = std::strtoll(text, &end, 10);
  s.type = kEffInt64;
  if (end == text) {
    if (report) ReportError("unable to convert string \"%s\" to int64", text);
    return false;
  }
  return true;
}

// Resolves a variable operand of a comparison. False after an error was raised.
bool ResolveCompare(Operand& o, int side, VMFrame* frame) {
  if (o.declared != kTypeVariable) {
    if (o.type == kEffOther) {
      VM_Error(frame, "DoSet :%d: Malformed variable", side);
      return false;
    }
    return true;
  }
  const RValue& v = o.value;
  switch (v.kind) {
    case kKindReal: case kKindBool: o.d = v.val; o.type = kEffDouble; return true;
    case kKindString: o.s = v.pRefString; o.type = kEffString; return true;
    case kKindInt32: case kKindRef: o.i = v.v32; o.type = kEffInt32; return true;
    case kKindInt64: o.l = v.v64; o.type = kEffInt64; return true;
    case kKindArray: case kKindPtr: case kKindObject: o.l = v.v64; o.type = kEffPayload; return true;
    case kKindUndefined: o.i = v.v32; o.type = kEffUndefined; return true;
    default:
      VM_Error(frame, "DoSet :%d: Malformed variable", side);
      return false;
  }
}

bool IsNumberClass(int t) {
  return t == kEffDouble || t == kEffFloat || t == kEffInt32 || t == kEffInt64 || t == kEffBool;
}

// The typed comparison. False after an error was raised; '*out' the truth.
bool CompareTyped(int kind, Operand& l, Operand& r, bool* out, VMFrame* frame) {
  const bool lArray = l.declared == kTypeVariable && l.value.kind == kKindArray;
  const bool rArray = r.declared == kTypeVariable && r.value.kind == kKindArray;
  if ((lArray || rArray) && IsOrdering(kind)) {
    const bool leftAllowed = lArray && (rArray || r.type == kEffUndefined);
    if (!leftAllowed) {
      VM_Error(frame, "illegal array use");
      return false;
    }
  }
  if (IsNumberClass(l.type) && IsNumberClass(r.type)) {
    *out = CompareNumbers(kind, l, r);
    return true;
  }
  // A text that does not convert is unequal to any number; the ordering comparisons, which
  // reported it, go on with the number the conversion gave.
  if (l.type == kEffString && IsNumberClass(r.type)) {
    const bool converted = StringAgainstNumber(l, r, kind);
    *out = converted || IsOrdering(kind) ? CompareNumbers(kind, l, r) : kind == kCmpNotEqual;
    return true;
  }
  if (r.type == kEffString && IsNumberClass(l.type)) {
    const bool converted = StringAgainstNumber(r, l, kind);
    *out = converted || IsOrdering(kind) ? CompareNumbers(kind, l, r) : kind == kCmpNotEqual;
    return true;
  }
  if (l.type == kEffString && r.type == kEffString) {
    const int c = std::strcmp(TextOf(l.s), TextOf(r.s));  // strcmp compares as unsigned char
    *out = SignTest(kind, c < 0 ? -1 : c > 0 ? 1 : 0);
    return true;
  }
  if (l.type == kEffPayload && r.type == kEffPayload) {
    *out = SignTest(kind, l.l < r.l ? -1 : l.l > r.l ? 1 : 0);
    return true;
  }
  if (l.type == kEffUndefined && r.type == kEffUndefined) {
    *out = SignTest(kind, l.i < r.i ? -1 : l.i > r.i ? 1 : 0);
    return true;
  }
  *out = kind == kCmpNotEqual;
  return true;
}

// The script-object comparison modes 7 to 15.
uint8_t* CompareScriptMode(uint32_t word, uint8_t* sp, int rightBytes, int leftBytes, VMFrame* frame) {
  const int mode = VM_WordMode(word);
  ValueScope scope;
  RValue* right = scope.Add(ItemToValue(VM_WordType1(word), sp));
  RValue* left = scope.Add(ItemToValue(VM_WordType2(word), sp + rightBytes));
  uint8_t* const top = sp + rightBytes + leftBytes;
  const char* unsetLeft = "could not find lhs variable on assignment";
  const char* unsetRight = "could not find lhs variable on assignment";
  if (mode == 11) {
    unsetLeft = "could not find variable before 'in'";
    unsetRight = "could not find variable after 'in'";
  } else if (mode == 12 || mode == 13) {
    unsetLeft = "could not find variable before comparison";
    unsetRight = "could not find variable after comparison";
  } else if (mode == 14 || mode == 15) {
    unsetLeft = "could not find variable before '==='/'!=='";
    unsetRight = "could not find variable after '==='/'!=='";
  }
  if (IsUnset(*left)) {
    ReportError("%s", unsetLeft);
    return top;
  }
  if (IsUnset(*right)) {
    ReportError("%s", unsetRight);
    return top;
  }
  bool truth = false;
  if (mode >= 7 && mode <= 10) {
    RValue* cmp = scope.Empty();
    int32_t status = kConvDone;
    switch (mode) {
      case 7: status = JS_RelationalCompare(cmp, left, right, true); break;
      case 8: status = JS_RelationalCompare(cmp, right, left, false); break;
      case 9: status = JS_RelationalCompare(cmp, right, left, false); break;
      default: status = JS_RelationalCompare(cmp, left, right, true); break;
    }
    if (status != kConvDone) return top;  // the comparison reported its own failure
    if (cmp->Kind() == kKindUndefined) {
      truth = false;
    } else {
      const bool less = NumberOf(*cmp) != 0;
      truth = (mode == 7 || mode == 8) ? less : !less;
    }
  } else if (mode == 11) {
    if (right->Kind() != kKindObject || right->pObj == nullptr) {
      ReportError("right-hand side of in operator must be an object");
      return top;
    }
    RValue* name = scope.Empty();
    if (!Check(JS_ToString(name, left), "could not convert left-hand side of in operator to a string")) {
      return top;
    }
    truth = right->pObj->HasMember(TextOf(name->pRefString));
  } else if (mode == 12 || mode == 13) {
    double eq = 0;
    if (JS_AbstractEquals(&eq, left, right) != kConvDone) return top;
    truth = (eq != 0) == (mode == 12);
  } else if (mode == 14 || mode == 15) {
    truth = RValue_StrictEquals(left, right) == (mode == 14);
  }
  int32_t b = truth ? 1 : 0;
  uint8_t* out = top - 4;
  std::memcpy(out, &b, 4);
  return out;
}

// ---- Unary ----

enum class UnOp { kNeg, kNot };

// Unary result of a string operand: strtod of its text, negated or complemented, as a number
// value in a 16-byte slot. Null after an error was raised.
bool UnaryOfText(UnOp op, const char* text, double* out, VMFrame* frame) {
  char* end = nullptr;
  double d = std::strtod(text, &end);
  if (end == text) {
    ReportError("unable to convert string \"%s\" to float", text);
    VM_Error(frame, "%s :: Execution Engine - Cannot operate on string type",
             op == UnOp::kNeg ? "DoNeg" : "DoNot");
    return false;
  }
  *out = op == UnOp::kNeg ? -d : static_cast<double>(~TruncToInt64(d));
  return true;
}

uint8_t* UnaryScriptMode(UnOp op, uint32_t word, uint8_t* sp, int bytes, VMFrame* frame) {
  const int mode = VM_WordMode(word);
  ValueScope scope;
  RValue* v = scope.Add(ItemToValue(VM_WordType1(word), sp));
  uint8_t* const top = sp + bytes;
  const char* unsetText = op == UnOp::kNeg
                              ? (mode == 1 ? "could not find lhs variable in unary-"
                                           : "could not find lhs variable in unary - #2")
                              : (mode == 1 ? "could not find lhs variable in logical not"
                                           : "could not find lhs variable in binary not");
  if (IsUnset(*v)) {
    ReportError("%s", unsetText);
    return top;
  }
  if (op == UnOp::kNot && mode == 1) {
    int32_t b = JS_ToBoolean(v) ? 0 : 1;
    uint8_t* out = top - 4;
    std::memcpy(out, &b, 4);
    return out;
  }
  RValue result{};
  result.kind = kKindReal;
  if (op == UnOp::kNot) {
    int32_t x;
    if (!ToInt32Checked(scope, v, "Unary ~ could not convert expr to a number", &x)) return top;
    result.val = ~x;
  } else {
    double x;
    if (!ToNumberChecked(scope, v, "Unary - could not convert expr to a number", &x)) return top;
    if (mode == 1) {
      if (std::isnan(x)) {
        const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
        std::memcpy(&x, &bits, 8);
      } else {
        x = -x;
      }
    }
    result.val = x;
  }
  uint8_t* out = top - 16;
  std::memcpy(out, &result, 16);
  return out;
}

uint8_t* Unary(UnOp op, uint32_t word, uint8_t* sp, VMFrame* frame) {
  const int type = VM_WordType1(word);
  const int bytes = StackBytes(type);
  if (sp + bytes > reinterpret_cast<uint8_t*>(frame->header)) return Underflow(frame);
  const int mode = VM_WordMode(word);
  if ((op == UnOp::kNeg && mode != 0) || (op == UnOp::kNot && (mode == 1 || mode == 2))) {
    return UnaryScriptMode(op, word, sp, bytes, frame);
  }
  const bool neg = op == UnOp::kNeg;
  switch (type) {
    case kTypeDouble: {
      double d;
      std::memcpy(&d, sp, 8);
      d = neg ? -d : static_cast<double>(~TruncToInt64(d));
      std::memcpy(sp, &d, 8);
      return sp;
    }
    case kTypeFloat: {
      float f;
      std::memcpy(&f, sp, 4);
      f = neg ? -f : static_cast<float>(~TruncToInt32(f));
      std::memcpy(sp, &f, 4);
      return sp;
    }
    case kTypeInt32: {
      int32_t i;
      std::memcpy(&i, sp, 4);
      i = neg ? Wrap32(-static_cast<int64_t>(i)) : ~i;
      std::memcpy(sp, &i, 4);
      return sp;
    }
    case kTypeInt64: {
      int64_t l;
      std::memcpy(&l, sp, 8);
      l = neg ? WrapSub(0, l) : ~l;
      std::memcpy(sp, &l, 8);
      return sp;
    }
    case kTypeBool: {
      int32_t b;
      std::memcpy(&b, sp, 4);
      b = neg ? Wrap32(-static_cast<int64_t>(b)) : (b == 0 ? 1 : 0);
      std::memcpy(sp, &b, 4);
      return sp;
    }
    case kTypeString: case kTypeDebugString: {
      Operand o;
      LoadOperand(o, type, sp);
      OperandGuard guard{&o, nullptr};
      double d;
      if (!UnaryOfText(op, TextOf(o.s), &d, frame)) return sp + 8;
      RValue v{};
      v.val = d;
      v.kind = kKindReal;
      uint8_t* out = sp + 8 - 16;
      std::memcpy(out, &v, 16);
      return out;
    }
    case kTypeVariable: {
      Operand o;
      LoadOperand(o, type, sp);
      OperandGuard guard{&o, nullptr};  // released only on a way out by error
      RValue v = o.value;
      switch (v.kind) {
        case kKindReal: case kKindBool:
          v.val = neg ? -v.val : static_cast<double>(~TruncToInt64(v.val));
          break;
        case kKindInt32: v.v32 = neg ? Wrap32(-static_cast<int64_t>(v.v32)) : ~v.v32; break;
        case kKindInt64: v.v64 = neg ? WrapSub(0, v.v64) : ~v.v64; break;
        case kKindString: {
          double d;
          if (!UnaryOfText(op, TextOf(v.pRefString), &d, frame)) return sp + 16;
          ReleaseOperand(o);
          v.val = d;
          v.kind = kKindReal;
          break;
        }
        default:
          if (neg) {
            const char* what = v.kind == kKindArray ? "illegal array use"
                               : v.kind == kKindPtr ? "illegal pointer use"
                               : v.kind == kKindUndefined ? "undefined value" : "Malformed variable";
            VM_Error(frame, "DoNeg :1: %s", what);
          } else {
            VM_Error(frame, "%s", v.kind == kKindArray ? "DoNot :: illegal array use"
                                                       : "DoNot :: Malformed variable");
          }
          return sp + 16;
      }
      o.holdsRef = false;  // the value stays in its slot
      std::memcpy(sp, &v, 16);
      return sp;
    }
    default:
      VM_Error(frame, "%s :: Execution Error", neg ? "DoNeg" : "DoNot");
      return sp;
  }
}

}  // namespace

// ---- Handlers ----

namespace {
// Joined strings take the fast path before the general one, whose set-up is kept out of line.
[[gnu::noinline]] uint8_t* AddGeneral(uint32_t w, uint8_t* sp, VMFrame* f) {
  return Binary(BinOp::kAdd, w, sp, f);
}
}  // namespace

uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
  if (FastStringAdd(w, &sp, f)) return sp;
  return AddGeneral(w, sp, f);
}
uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kSub, w, sp, f); }
uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kMul, w, sp, f); }
uint8_t* DoDiv(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kDiv, w, sp, f); }
uint8_t* DoRem(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kRem, w, sp, f); }
uint8_t* DoMod(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kMod, w, sp, f); }
uint8_t* DoAnd(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kAnd, w, sp, f); }
uint8_t* DoOr(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kOr, w, sp, f); }
uint8_t* DoXor(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kXor, w, sp, f); }
uint8_t* DoShl(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kShl, w, sp, f); }
uint8_t* DoShr(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Binary(BinOp::kShr, w, sp, f); }
uint8_t* DoNeg(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Unary(UnOp::kNeg, w, sp, f); }
uint8_t* DoNot(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return Unary(UnOp::kNot, w, sp, f); }

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  const int rightBytes = StackBytes(t1);
  const int leftBytes = StackBytes(t2);
  uint8_t* const top = sp + rightBytes + leftBytes;
  if (top > reinterpret_cast<uint8_t*>(frame->header)) return Underflow(frame);
  const int kind = VM_WordMode(word);
  if (t1 == kTypeInt32 && t2 == kTypeInt32 && kind >= kCmpLess && kind <= kCmpGreater &&
      g_MathEpsilon < 1.0) {
    // Two int32s: an epsilon below 1 cannot make different integers equal.
    int32_t l, r;
    std::memcpy(&r, sp, 4);
    std::memcpy(&l, sp + 4, 4);
    const int sign = l < r ? -1 : l > r ? 1 : 0;
    int32_t b = SignTest(kind, sign) ? 1 : 0;
    std::memcpy(top - 4, &b, 4);
    return top - 4;
  }
  if (kind >= kCmpLess && kind <= kCmpGreater && !(t1 == kTypeInt32 && t2 == kTypeInt32)) {
    // Doubles, int32s and real variables compare as doubles under the epsilon; a NaN
    // difference takes the general path's rules.
    double r, l;
    uint32_t flags;
    if (FastReal(t1, sp, &r, &flags) && FastReal(t2, sp + rightBytes, &l, &flags)) {
      const double d = l - r;
      if (!std::isnan(d)) [[likely]] {
        const int32_t b = VM_CompareDifference(kind, d) ? 1 : 0;
        std::memcpy(top - 4, &b, 4);
        return top - 4;
      }
    }
  }
  if (kind >= 7) return CompareScriptMode(word, sp, rightBytes, leftBytes, frame);
  Operand right, left;
  LoadOperand(right, t1, sp);
  LoadOperand(left, t2, sp + rightBytes);
  OperandGuard guard{&right, &left};
  if (!ResolveCompare(right, 1, frame) || !ResolveCompare(left, 2, frame)) return top;
  bool truth = false;
  if (!CompareTyped(kind, left, right, &truth, frame)) return top;
  ReleaseOperand(right);
  ReleaseOperand(left);
  int32_t b = truth ? 1 : 0;
  uint8_t* out = top - 4;
  std::memcpy(out, &b, 4);
  return out;
}

// ---- Conversion ----

namespace {

// Formats a number text into a new string (64-byte buffer).
RefString* NumberText(const char* format, ...) __attribute__((format(printf, 1, 2)));
RefString* NumberText(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof(text))) n = sizeof(text) - 1;
  return RefString_Create(text, n);
}

constexpr uint32_t kConvTruthBit = 0x100;   // bit 8: truth value of the operand
constexpr uint32_t kConvNumberBit = 0x200;  // bit 9: number of the operand

uint8_t* ConvScriptMode(uint32_t word, uint8_t* sp, int bytes, VMFrame* frame) {
  ValueScope scope;
  RValue* v = scope.Add(ItemToValue(VM_WordType1(word), sp));
  uint8_t* const top = sp + bytes;
  if (IsUnset(*v)) {
    ReportError("could not find lhs variable on conv");
    return top;
  }
  if ((word & kConvTruthBit) != 0) {
    int32_t b = JS_ToBoolean(v) ? 1 : 0;
    uint8_t* out = top - 4;
    std::memcpy(out, &b, 4);
    return out;
  }
  double x;
  if (!ToNumberChecked(scope, v, "DoConv - could not convert expr to a number", &x)) return top;
  RValue result{};
  result.val = x;
  result.kind = kKindReal;
  uint8_t* out = top - 16;
  std::memcpy(out, &result, 16);
  return out;
}

}  // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  if ((word & 0x00FF0F00u) == ((kTypeDouble << 20) | (kTypeInt32 << 16)) &&
      sp + 4 <= reinterpret_cast<uint8_t*>(frame->header)) {
    int32_t i;  // the frequent int32 to double widening
    std::memcpy(&i, sp, 4);
    const double d = i;
    std::memcpy(sp - 4, &d, 8);
    return sp - 4;
  }
  if ((word & 0x00FF0F00u) == ((kTypeVariable << 20) | (kTypeString << 16)) &&
      sp + 8 <= reinterpret_cast<uint8_t*>(frame->header)) {
    RValue v;  // a string item becomes a string value: its reference moves into the value
    std::memcpy(&v.pRefString, sp, 8);
    v.flags = 0;
    v.kind = kKindString;
    std::memcpy(sp - 8, &v, 16);
    return sp - 8;
  }
  if ((word & 0x00FF0F00u) == ((kTypeInt32 << 20) | (kTypeVariable << 16)) &&
      sp + 16 <= reinterpret_cast<uint8_t*>(frame->header)) {
    RValue v;  // a real variable truncated to an index, the frequent form of array access
    std::memcpy(&v, sp, 16);
    if (v.kind == kKindReal) {
      const int32_t i = TruncToInt32(v.val);
      std::memcpy(sp + 12, &i, 4);
      return sp + 12;
    }
  }
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  const int bytes = StackBytes(t1);
  uint8_t* const top = sp + bytes;
  if (top > reinterpret_cast<uint8_t*>(frame->header)) return Underflow(frame);
  if ((word & (kConvTruthBit | kConvNumberBit)) != 0) return ConvScriptMode(word, sp, bytes, frame);

  Operand src;
  LoadOperand(src, t1, sp);
  OperandGuard guard{&src, nullptr};
  if (t1 == kTypeVariable) {
    const RValue& v = src.value;
    switch (v.kind) {
      case kKindReal: case kKindBool: src.d = v.val; src.type = kEffDouble; break;
      case kKindString: src.s = v.pRefString; src.type = kEffString; break;
      case kKindPtr: case kKindObject: case kKindInt64: src.l = v.v64; src.type = kEffInt64; break;
      case kKindInt32: case kKindRef: src.i = v.v32; src.type = kEffInt32; break;
      case kKindUndefined: case kKindNull:
        if (t2 != kTypeBool) {
          VM_Error(frame, "DoConv :1: illegal undefined/null use");
          return top;
        }
        src.i = v.v32;
        src.type = kEffBool;
        break;
      case kKindArray: VM_Error(frame, "DoConv :1: illegal array use"); return top;
      case kKindUnset: VM_Error(frame, "DoConv :1: Could not find variable"); return top;
      default: VM_Error(frame, "DoConv :1: Malformed variable"); return top;
    }
  }
  if (src.type == kEffOther) {
    VM_Error(frame, "DoConv :: Execution Error");
    return top;
  }
  const char* text = src.type == kEffString ? TextOf(src.s) : "";
  // The number a string source stands for, reported when it cannot be converted.
  auto stringReal = [&]() {
    char* end = nullptr;
    double d = std::strtod(text, &end);
    if (end == text) ReportError("unable to convert string \"%s\" to float", text);
    return d;
  };
  auto stringInt64 = [&]() -> int64_t {
    char* end = nullptr;
    long long l = std::strtoll(text, &end, 10);
    if (end == text) ReportError("unable to convert string \"%s\" to int64", text);
    return l;
  };
  auto real = [&]() -> double {
    switch (src.type) {
      case kEffDouble: case kEffFloat: return src.d;
      case kEffInt32: return src.i;
      case kEffInt64: return static_cast<double>(src.l);
      case kEffBool: return src.i != 0 ? 1.0 : 0.0;
      default: return stringReal();
    }
  };
  auto int64 = [&]() -> int64_t {
    switch (src.type) {
      case kEffDouble: case kEffFloat: return TruncToInt64(src.d);
      case kEffInt32: return src.i;
      case kEffInt64: return src.l;
      case kEffBool: return src.i != 0 ? 1 : 0;
      default: return stringInt64();
    }
  };
  auto truth = [&]() -> bool {
    switch (src.type) {
      case kEffDouble: case kEffFloat: return src.d > 0.5;
      case kEffInt32: return src.i > 0;
      case kEffInt64: return src.l > 0;
      case kEffBool: return src.i != 0;
      default: {
        bool ok;
        return StringToBoolText(text, true, &ok);
      }
    }
  };

  uint8_t out[16];
  int outBytes = 0;
  bool keepsString = false;  // the string source's reference moves into the result
  switch (t2) {
    case kTypeDouble: { double d = real(); std::memcpy(out, &d, 8); outBytes = 8; break; }
    case kTypeFloat: { float f = static_cast<float>(real()); std::memcpy(out, &f, 4); outBytes = 4; break; }
    case kTypeInt32: {
      int32_t i = (src.type == kEffDouble || src.type == kEffFloat) ? TruncToInt32(src.d)
                                                                    : Wrap32(int64());
      std::memcpy(out, &i, 4);
      outBytes = 4;
      break;
    }
    case kTypeInt64: { int64_t l = int64(); std::memcpy(out, &l, 8); outBytes = 8; break; }
    case kTypeBool: { int32_t b = truth() ? 1 : 0; std::memcpy(out, &b, 4); outBytes = 4; break; }
    case kTypeVariable: {
      RValue v{};
      switch (src.type) {
        case kEffInt64: v.v64 = src.l; v.kind = kKindInt64; break;
        case kEffBool: v.val = src.i != 0 ? 1.0 : 0.0; v.kind = kKindBool; break;
        case kEffString: v.pRefString = src.s; v.kind = kKindString; keepsString = true; break;
        default: v.val = real(); v.kind = kKindReal; break;
      }
      std::memcpy(out, &v, 16);
      outBytes = 16;
      break;
    }
    case kTypeString: {
      RefString* s = nullptr;
      switch (src.type) {
        case kEffDouble: case kEffFloat: s = NumberText("%g", src.d); break;
        case kEffInt32: s = NumberText("%d", src.i); break;
        case kEffInt64: s = NumberText("%lld", static_cast<long long>(src.l)); break;
        case kEffBool: s = RefString_Create(src.i != 0 ? "true" : "false", src.i != 0 ? 4 : 5); break;
        default: s = src.s; keepsString = true; break;
      }
      std::memcpy(out, &s, 8);
      outBytes = 8;
      break;
    }
    default:
      VM_Error(frame, "DoConv :: Execution Error");
      return top;
  }
  if (keepsString) src.holdsRef = false;
  ReleaseOperand(src);
  uint8_t* result = top - outBytes;
  std::memcpy(result, out, outBytes);
  return result;
}

uint8_t* DoConvVarToIntFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (sp + 16 <= reinterpret_cast<uint8_t*>(frame->header)) [[likely]] {
    uint32_t kind;
    std::memcpy(&kind, sp + 12, 4);
    if (kind == kKindReal) [[likely]] {
      double d;
      std::memcpy(&d, sp, 8);
      const int32_t i = TruncToInt32(d);
      std::memcpy(sp + 12, &i, 4);
      return sp + 12;
    }
  }
  return DoConv(word, sp, operand, frame);
}

uint8_t* DoConvIntToVarFast(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  if (sp + 4 > reinterpret_cast<uint8_t*>(frame->header)) return Underflow(frame);
  int32_t i;
  std::memcpy(&i, sp, 4);
  RValue v{};
  v.val = i;
  v.kind = kKindReal;
  uint8_t* out = sp + 4 - 16;
  std::memcpy(out, &v, 16);
  return out;
}

// conv.i.b and conv.v.b: the truth a condition (if, while, repeat's count) tests. An int32 is
// true above 0; a real or bool value above 0.5, an int32 value above 0; any other value, and a
// short stack, take the general conversion.
uint8_t* DoConvIntToBoolFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (sp + 4 > reinterpret_cast<uint8_t*>(frame->header)) [[unlikely]] {
    return DoConv(word, sp, operand, frame);
  }
  int32_t i;
  std::memcpy(&i, sp, 4);
  const int32_t b = i > 0 ? 1 : 0;
  std::memcpy(sp, &b, 4);
  return sp;
}

uint8_t* DoConvVarToBoolFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (sp + 16 > reinterpret_cast<uint8_t*>(frame->header)) [[unlikely]] {
    return DoConv(word, sp, operand, frame);
  }
  RValue v;
  std::memcpy(static_cast<void*>(&v), sp, 16);
  int32_t b;
  if (v.kind == kKindReal || v.kind == kKindBool) {
    b = v.val > 0.5 ? 1 : 0;
  } else if (v.kind == kKindInt32) {
    b = v.v32 > 0 ? 1 : 0;
  } else {
    return DoConv(word, sp, operand, frame);
  }
  std::memcpy(sp + 12, &b, 4);
  return sp + 12;
}

// conv.b.v: a bool item (a bool constant's push, a comparison's truth) becomes a bool value, 1
// for any item not 0, as the general conversion makes it.
uint8_t* DoConvBoolToVarFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (sp + 4 > reinterpret_cast<uint8_t*>(frame->header)) [[unlikely]] {
    return DoConv(word, sp, operand, frame);
  }
  int32_t b;
  std::memcpy(&b, sp, 4);
  RValue v;
  v.val = b != 0 ? 1.0 : 0.0;
  v.flags = 0;
  v.kind = kKindBool;
  uint8_t* out = sp + 4 - 16;
  std::memcpy(out, &v, 16);
  return out;
}

uint8_t* DoConvStringToVarFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (sp + 8 > reinterpret_cast<uint8_t*>(frame->header)) [[unlikely]] {
    return DoConv(word, sp, operand, frame);
  }
  RValue v;
  std::memcpy(&v.pRefString, sp, 8);
  v.flags = 0;
  v.kind = kKindString;
  std::memcpy(sp - 8, &v, 16);
  return sp - 8;
}

// ---- Typed handlers the pre-decoder picks ----
// One handler per operation and pair of declared operand types (int32, double, variable), mode
// 0: the number cases are computed inline, everything else goes to the general handler.

namespace {

template <int kType>
inline bool TypedReal(const uint8_t* p, double* out, uint32_t* flags) {
  if constexpr (kType == kTypeDouble) {
    std::memcpy(out, p, 8);
    return true;
  } else if constexpr (kType == kTypeInt32) {
    int32_t i;
    std::memcpy(&i, p, 4);
    *out = i;
    return true;
  } else {
    uint32_t kind;
    std::memcpy(&kind, p + 12, 4);
    std::memcpy(out, p, 8);
    std::memcpy(flags, p + 8, 4);
    return kind == kKindReal;
  }
}

template <BinOp kOp, int kT1, int kT2>
uint8_t* DoBinaryTyped(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  constexpr int kRight = VM_StackSizeOfType(kT1);
  constexpr int kLeft = VM_StackSizeOfType(kT2);
  uint8_t* const top = sp + kRight + kLeft;
  if (top <= reinterpret_cast<uint8_t*>(frame->header)) [[likely]] {
    if constexpr (kT1 == kTypeInt32 && kT2 == kTypeInt32 && kOp == BinOp::kDiv) {
      // Integer division has its zero and overflow rules: the general path.
    } else if constexpr (kT1 == kTypeInt32 && kT2 == kTypeInt32) {
      int32_t l, r;
      std::memcpy(&r, sp, 4);
      std::memcpy(&l, sp + 4, 4);
      uint32_t v;
      if constexpr (kOp == BinOp::kAdd) v = static_cast<uint32_t>(l) + static_cast<uint32_t>(r);
      if constexpr (kOp == BinOp::kSub) v = static_cast<uint32_t>(l) - static_cast<uint32_t>(r);
      if constexpr (kOp == BinOp::kMul) v = static_cast<uint32_t>(l) * static_cast<uint32_t>(r);
      std::memcpy(top - 4, &v, 4);
      return top - 4;
    } else {
      double r, l;
      uint32_t rightFlags = 0, leftFlags = 0;
      if (TypedReal<kT1>(sp, &r, &rightFlags) && TypedReal<kT2>(sp + kRight, &l, &leftFlags))
          [[likely]] {
        double v;
        if constexpr (kOp == BinOp::kAdd) v = l + r;
        if constexpr (kOp == BinOp::kSub) v = l - r;
        if constexpr (kOp == BinOp::kMul) v = l * r;
        if constexpr (kOp == BinOp::kDiv) v = l / r;
        if constexpr (kT1 == kTypeVariable || kT2 == kTypeVariable) {
          RValue out;
          out.val = v;
          out.flags = kT2 == kTypeVariable ? leftFlags : 0;
          out.kind = kKindReal;
          std::memcpy(top - 16, &out, 16);
          return top - 16;
        } else {
          std::memcpy(top - 8, &v, 8);
          return top - 8;
        }
      }
    }
  }
  // Strings and every other case: the instruction's own handler.
  if constexpr (kOp == BinOp::kAdd) return DoAdd(word, sp, operand, frame);
  return Binary(kOp, word, sp, frame);
}


// A number operand of declared type 'kType' for the integer-family handlers: an int32 item
// ('isInt', 'i'), a double item or a real variable ('d'; 'flags' its flags). False otherwise.
template <int kType>
inline bool TypedNumber(const uint8_t* p, bool* isInt, int32_t* i, double* d, uint32_t* flags) {
  if constexpr (kType == kTypeInt32) {
    std::memcpy(i, p, 4);
    *isInt = true;
    return true;
  } else {
    *isInt = false;
    return TypedReal<kType>(p, d, flags);
  }
}

// The typed handler of mod, rem, and, or, xor, shl and shr: int32 items, double items and real
// variables computed inline, everything else (and every error) by the general handler.
template <BinOp kOp, int kT1, int kT2>
uint8_t* DoIntegerTyped(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  constexpr int kRight = VM_StackSizeOfType(kT1);
  constexpr int kLeft = VM_StackSizeOfType(kT2);
  uint8_t* const top = sp + kRight + kLeft;
  if (top <= reinterpret_cast<uint8_t*>(frame->header)) [[likely]] {
    bool lInt, rInt, isInt;
    int32_t li = 0, ri = 0, vi = 0;
    double ld = 0, rd = 0, vd = 0;
    uint32_t rightFlags = 0, leftFlags = 0;
    if (TypedNumber<kT1>(sp, &rInt, &ri, &rd, &rightFlags) &&
        TypedNumber<kT2>(sp + kRight, &lInt, &li, &ld, &leftFlags) &&
        IntegerFamily<kOp>(word, lInt, li, ld, rInt, ri, rd, &isInt, &vi, &vd)) [[likely]] {
      if constexpr (kT1 == kTypeVariable || kT2 == kTypeVariable) {
        RValue out;
        out.val = vd;
        out.flags = kT2 == kTypeVariable ? leftFlags : 0;
        out.kind = kKindReal;
        std::memcpy(top - 16, &out, 16);
        return top - 16;
      } else if constexpr (kT1 == kTypeInt32 && kT2 == kTypeInt32) {
        std::memcpy(top - 4, &vi, 4);
        return top - 4;
      } else {
        std::memcpy(top - 8, &vd, 8);
        return top - 8;
      }
    }
  }
  return Binary(kOp, word, sp, frame);
}

template <int kT1, int kT2>
uint8_t* DoSetTyped(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  constexpr int kRight = VM_StackSizeOfType(kT1);
  uint8_t* const top = sp + kRight + VM_StackSizeOfType(kT2);
  if (top <= reinterpret_cast<uint8_t*>(frame->header)) [[likely]] {
    const int kind = VM_WordMode(word);
    double r, l;
    uint32_t flags;
    if (TypedReal<kT1>(sp, &r, &flags) && TypedReal<kT2>(sp + kRight, &l, &flags)) [[likely]] {
      const double d = l - r;
      if (!std::isnan(d)) [[likely]] {
        const int32_t b = VM_CompareDifference(kind, d) ? 1 : 0;
        std::memcpy(top - 4, &b, 4);
        return top - 4;
      }
    }
  }
  return DoSet(word, sp, operand, frame);
}

// A comparison followed by bt or bf, run as one step when the comparison has a fast answer:
// the branch word is the next instruction (checked again here), the truth value never reaches
// the stack, and the branch is counted as its own handler counts it. Without a fast answer only
// the comparison runs and the loop goes on to the branch.
template <int kT1, int kT2>
uint8_t* DoSetBranchTyped(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  constexpr int kRight = VM_StackSizeOfType(kT1);
  uint8_t* const top = sp + kRight + VM_StackSizeOfType(kT2);
  // The branch must be inside this buffer (which may run a shorter stretch of a longer block).
  const VMInstruction& next = frame->instructions[frame->nextIndex];
  const int32_t branchPc = next.offset;
  const uint32_t branch = frame->nextIndex < frame->endIndex ? next.word : 0;
  const uint8_t opcode = VM_WordOpcode(branch);
  if (top <= reinterpret_cast<uint8_t*>(frame->header) && (opcode == kOpBf || opcode == kOpBt))
      [[likely]] {
    const int kind = VM_WordMode(word);
    bool truth;
    bool known = false;
    if constexpr (kT1 == kTypeInt32 && kT2 == kTypeInt32) {
      if (g_MathEpsilon < 1.0) {
        int32_t l, r;
        std::memcpy(&r, sp, 4);
        std::memcpy(&l, sp + 4, 4);
        truth = SignTest(kind, l < r ? -1 : l > r ? 1 : 0);
        known = true;
      }
    } else {
      double r, l;
      uint32_t flags;
      if (TypedReal<kT1>(sp, &r, &flags) && TypedReal<kT2>(sp + kRight, &l, &flags)) [[likely]] {
        const double d = l - r;
        if (!std::isnan(d)) [[likely]] {
          truth = VM_CompareDifference(kind, d);
          known = true;
        }
      }
    }
    if (known) [[likely]] {
      // The state the branch's own handler sees: it is the instruction being executed.
      ++frame->nextIndex;
      VM_CountBranch();
      if (truth == (opcode == kOpBt)) {
        VM_SetPosition(frame, branchPc + 4 * VM_WordBranchOffset(branch));
      }
      return top;
    }
  }
  if constexpr (kT1 == kTypeInt32 && kT2 == kTypeInt32) {
    return DoSet(word, sp, operand, frame);
  } else {
    return DoSetTyped<kT1, kT2>(word, sp, operand, frame);
  }
}

template <int kT1>
VMHandler SetBranchForLeft(int t2) {
  switch (t2) {
    case kTypeInt32: return DoSetBranchTyped<kT1, kTypeInt32>;
    case kTypeDouble: return DoSetBranchTyped<kT1, kTypeDouble>;
    case kTypeVariable: return DoSetBranchTyped<kT1, kTypeVariable>;
    default: return nullptr;
  }
}

// The typed handler of an operation, or (kThenReturn) that handler followed by ret.v as one step.
template <BinOp kOp, int kT1, int kT2, bool kThenReturn>
VMHandler BinaryHandler() {
  constexpr bool kFamily = kOp != BinOp::kAdd && kOp != BinOp::kSub && kOp != BinOp::kMul &&
                           kOp != BinOp::kDiv;
  if constexpr (kFamily && kThenReturn) {
    return DoThenReturnValue<DoIntegerTyped<kOp, kT1, kT2>>;
  } else if constexpr (kFamily) {
    return DoIntegerTyped<kOp, kT1, kT2>;
  } else if constexpr (kThenReturn) {
    return DoThenReturnValue<DoBinaryTyped<kOp, kT1, kT2>>;
  } else {
    return DoBinaryTyped<kOp, kT1, kT2>;
  }
}

template <BinOp kOp, int kT1, bool kThenReturn>
VMHandler BinaryForLeft(int t2) {
  switch (t2) {
    case kTypeInt32: return BinaryHandler<kOp, kT1, kTypeInt32, kThenReturn>();
    case kTypeDouble: return BinaryHandler<kOp, kT1, kTypeDouble, kThenReturn>();
    case kTypeVariable: return BinaryHandler<kOp, kT1, kTypeVariable, kThenReturn>();
    default: return nullptr;
  }
}

template <BinOp kOp, bool kThenReturn>
VMHandler BinaryFor(int t1, int t2) {
  switch (t1) {
    case kTypeInt32: return BinaryForLeft<kOp, kTypeInt32, kThenReturn>(t2);
    case kTypeDouble: return BinaryForLeft<kOp, kTypeDouble, kThenReturn>(t2);
    case kTypeVariable: return BinaryForLeft<kOp, kTypeVariable, kThenReturn>(t2);
    default: return nullptr;
  }
}

template <int kT1>
VMHandler SetForLeft(int t2) {
  switch (t2) {
    case kTypeInt32: return DoSetTyped<kT1, kTypeInt32>;
    case kTypeDouble: return DoSetTyped<kT1, kTypeDouble>;
    case kTypeVariable: return DoSetTyped<kT1, kTypeVariable>;
    default: return nullptr;
  }
}

bool IsFastType(int t) { return t == kTypeInt32 || t == kTypeDouble || t == kTypeVariable; }

// The typed handler of an arithmetic word (mode 0, operand types int32, double or variable;
// int32 division keeps the general handler), or null.
template <bool kThenReturn>
VMHandler ChooseBinary(uint32_t word) {
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  if (!IsFastType(t1) || !IsFastType(t2) || VM_WordMode(word) != 0) return nullptr;
  const bool ints = t1 == kTypeInt32 && t2 == kTypeInt32;
  switch (VM_WordOpcode(word)) {
    case kOpAdd: return BinaryFor<BinOp::kAdd, kThenReturn>(t1, t2);
    case kOpSub: return BinaryFor<BinOp::kSub, kThenReturn>(t1, t2);
    case kOpMul: return BinaryFor<BinOp::kMul, kThenReturn>(t1, t2);
    case kOpDiv: return ints ? nullptr : BinaryFor<BinOp::kDiv, kThenReturn>(t1, t2);
    case kOpMod: return BinaryFor<BinOp::kMod, kThenReturn>(t1, t2);
    case kOpRem: return BinaryFor<BinOp::kRem, kThenReturn>(t1, t2);
    case kOpAnd: return BinaryFor<BinOp::kAnd, kThenReturn>(t1, t2);
    case kOpOr: return BinaryFor<BinOp::kOr, kThenReturn>(t1, t2);
    case kOpXor: return BinaryFor<BinOp::kXor, kThenReturn>(t1, t2);
    case kOpShl: return BinaryFor<BinOp::kShl, kThenReturn>(t1, t2);
    case kOpShr: return BinaryFor<BinOp::kShr, kThenReturn>(t1, t2);
    default: return nullptr;
  }
}

}  // namespace

VMHandler VM_ChooseArithmeticThenReturnHandler(uint32_t word) { return ChooseBinary<true>(word); }

VMHandler VM_ChooseCompareBranchHandler(uint32_t word) {
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  const int mode = VM_WordMode(word);
  if (VM_WordOpcode(word) != kOpSet || !IsFastType(t1) || !IsFastType(t2) || mode < kCmpLess ||
      mode > kCmpGreater) {
    return nullptr;
  }
  switch (t1) {
    case kTypeInt32: return SetBranchForLeft<kTypeInt32>(t2);
    case kTypeDouble: return SetBranchForLeft<kTypeDouble>(t2);
    default: return SetBranchForLeft<kTypeVariable>(t2);
  }
}

VMHandler VM_ChooseArithmeticHandler(uint32_t word) {
  const int t1 = VM_WordType1(word);
  const int t2 = VM_WordType2(word);
  const int mode = VM_WordMode(word);
  if (!IsFastType(t1) || !IsFastType(t2)) return nullptr;
  const bool ints = t1 == kTypeInt32 && t2 == kTypeInt32;
  switch (VM_WordOpcode(word)) {
    case kOpAdd: case kOpSub: case kOpMul: case kOpDiv: case kOpMod: case kOpRem: case kOpAnd:
    case kOpOr: case kOpXor: case kOpShl: case kOpShr:
      return ChooseBinary<false>(word);
    case kOpSet:
      // Two int32s keep the general handler's integer comparison.
      if (ints || mode < kCmpLess || mode > kCmpGreater) return nullptr;
      switch (t1) {
        case kTypeInt32: return SetForLeft<kTypeInt32>(t2);
        case kTypeDouble: return SetForLeft<kTypeDouble>(t2);
        default: return SetForLeft<kTypeVariable>(t2);
      }
    default:
      return nullptr;
  }
}
