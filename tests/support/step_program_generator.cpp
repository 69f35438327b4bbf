// The program generator of the register-step differential test. Every expression pushes exactly
// one item and reports its declared type; every statement consumes what its expressions pushed,
// so blocks, arms, loop bodies and with bodies leave the stack as they found it. Typed items
// (int32, int64, real, bool, string) are mixed with values on purpose: an operation of two typed
// items gets the type the arithmetic gives it (real when either is a real, int32 when both are,
// else int64), and a bool or string item meets only a value, so the item sizes stay known.
//
// Arrays and structs order by their addresses, so an ordering of two of them differs from run to
// run as the allocator places them. The generator follows where each value item may have come
// from (the places it read) and which places a store may have given an array or a struct; once
// the program is written, an ordering of two values that may both hold one becomes an (in)equality.
#include "support/step_program_generator.h"

#include <string>
#include <utility>
#include <vector>

namespace test {
namespace {

enum class Ty { kI, kD, kL, kB, kV, kS };

const char* Suffix(Ty t) {
  switch (t) {
    case Ty::kI: return "i";
    case Ty::kD: return "d";
    case Ty::kL: return "l";
    case Ty::kB: return "b";
    case Ty::kS: return "s";
    default: return "v";
  }
}

// Constants chosen to sit on the edges the steps test: zero, signs, fractions near the
// truncation points, values past int32, texts that are and are not numbers.
constexpr const char* kReals[] = {"0",   "1",   "-1",  "2.5",        "-7.9", "0.5",        "3",
                                  "1e12", "-0.5", "1.9", "2147483648", "2",    "4294967296", "1e-12"};
constexpr const char* kInt16s[] = {"0", "1", "2", "3", "-1", "7", "-32768", "32767", "1", "2"};
constexpr const char* kInt32s[] = {"0", "1", "3", "-1", "2147483647", "-2147483648", "20", "2"};
constexpr const char* kInt64s[] = {"0", "5", "-1", "9007199254740993", "-9223372036854775808",
                                   "4294967296", "2", "1"};
constexpr const char* kTexts[] = {"7", "abc", "", "2.5", "x", "-3", "1e3", "ab", "12", "0.5"};
constexpr const char* kNumberTexts[] = {"7", "-3", "12"};
// Seed kinds of tame programs: reals, int32s and int64s (see SeedValue).
constexpr int kTameSeeds[] = {0, 1, 2, 8, 0, 7};
constexpr const char* kBinaryOps[] = {"add", "sub", "mul", "div", "rem", "mod",
                                      "and", "or",  "xor", "shl", "shr"};
constexpr const char* kComparisons[] = {"lt", "le", "eq", "ne", "ge", "gt"};

struct BuiltinCall {
  const char* name;
  int argc;
};
// Plain built-ins of the language group: maths, conversions and text, some with in-place bodies
// the call steps run, all raising their own errors on a wrong kind.
constexpr BuiltinCall kCalls[] = {
    {"abs", 1},         {"floor", 1},          {"round", 1},        {"sign", 1},
    {"sqr", 1},         {"frac", 1},           {"min", 2},          {"max", 2},
    {"min", 3},         {"clamp", 3},          {"power", 2},        {"real", 1},
    {"string", 1},      {"string_length", 1},  {"is_real", 1},      {"is_string", 1},
    {"int64", 1},       {"bool", 1},           {"string_upper", 1}, {"string_char_at", 2},
    {"array_length", 1}, {"is_undefined", 1}};
// The first kTameCalls rows take and give numbers.
constexpr int kTameCalls = 11;

template <class T, size_t N>
constexpr int Count(const T (&)[N]) {
  return static_cast<int>(N);
}

// Places a value item may come from, one bit each: the scalar locals l0 to l5, la, lg, lp, the
// arguments 0 to 2, the globals g0 to g2, the members by name (of self, of the struct or of an
// instance of a with body alike), the elements of any array, and a struct made by the item itself.
using Places = uint32_t;
constexpr Places kPlaceLa = 1u << 6;
constexpr Places kPlaceLg = 1u << 7;
constexpr Places kPlaceLp = 1u << 8;
constexpr int kPlaceArgument = 9;
constexpr int kPlaceGlobal = 12;
constexpr Places kPlaceElements = 1u << 20;
constexpr Places kPlaceNewStruct = 1u << 21;
constexpr const char* kMemberPlaces[] = {"m0", "m1", "m2", "x", "y"};
constexpr int kPlaceMember = 15;
// What may hold an array or a struct before any store: la, lg, lp, argument2, self.m2 (and the
// struct a NewObject call makes).
constexpr Places kHoldersAtStart = kPlaceLa | kPlaceLg | kPlaceLp | (1u << (kPlaceArgument + 2)) |
                                   (1u << (kPlaceMember + 2)) | kPlaceNewStruct;

// The place of a variable reference as the text names it ("local.l3", "argument.argument2",
// "global.g0", "self.m2", "stacktop.x"); 0 for loop counters, arguments past 2 and global gs.
Places PlaceOf(const std::string& ref) {
  const auto digit = [&](size_t at, int below) {
    return ref.size() == at + 1 && ref[at] >= '0' && ref[at] < '0' + below ? ref[at] - '0' : -1;
  };
  if (ref.rfind("local.l", 0) == 0) {
    if (ref == "local.la") return kPlaceLa;
    if (ref == "local.lg") return kPlaceLg;
    if (ref == "local.lp") return kPlaceLp;
    const int k = digit(7, 6);
    return k < 0 ? 0 : 1u << k;
  }
  if (ref.rfind("argument.argument", 0) == 0) {
    const int k = digit(17, 3);
    return k < 0 ? 0 : 1u << (kPlaceArgument + k);
  }
  if (ref.rfind("global.g", 0) == 0) {
    const int k = digit(8, 3);
    return k < 0 ? 0 : 1u << (kPlaceGlobal + k);
  }
  const size_t dot = ref.find('.');
  if (dot != std::string::npos && (ref.rfind("self.", 0) == 0 || ref.rfind("stacktop.", 0) == 0)) {
    for (int k = 0; k < Count(kMemberPlaces); ++k) {
      if (ref.compare(dot + 1, std::string::npos, kMemberPlaces[k]) == 0) {
        return 1u << (kPlaceMember + k);
      }
    }
  }
  return 0;
}

class Generator {
 public:
  Generator(const uint8_t* data, size_t size, const StepGeneratorOptions& options)
      : data_(data), size_(size), options_(options) {}

  std::string Run() {
    tame_ = Pick(2) == 0;
    Prologue();
    const int statements = 1 + Pick(options_.maxStatements);
    for (int k = 0; k < statements && !Exhausted(); ++k) Statement(options_.maxDepth);
    ToValue(Expression(2));
    Line("ret.v");
    SettleOrderings();
    return out_;
  }

 private:
  // ---- Choices ----
  // Each choice reads one byte; past the end every choice is 0, the simplest form, and no
  // chance is taken.
  int Pick(int bound) {
    const int b = at_ < size_ ? data_[at_++] : 0;
    return bound <= 1 ? 0 : b % bound;
  }
  bool Chance(int outOf) { return !Exhausted() && Pick(outOf) == 0; }
  bool Exhausted() const { return at_ >= size_; }
  template <class T, size_t N>
  const T& Of(const T (&table)[N]) {
    return table[Pick(static_cast<int>(N))];
  }

  // A choice a wild program takes one time in 'outOf' and a tame one never.
  bool Wild(int outOf) { return !tame_ && Chance(outOf); }
  std::string Text() { return tame_ ? kNumberTexts[Pick(Count(kNumberTexts))] : Of(kTexts); }

  void Line(const std::string& s) {
    out_ += s;
    out_ += '\n';
  }
  std::string NewLabel() { return "L" + std::to_string(labels_++); }
  std::string Scalar() { return std::string("local.l") + std::to_string(Pick(6)); }

  // ---- Where values may have come from ----

  // The item just pushed may come from 'places'; returns its type.
  Ty From(Places places, Ty t) {
    from_ = places;
    return t;
  }
  // Pushes the variable 'ref' by 'push' (push.v, pushlocal.v, pushglobal.v) as a value.
  Ty Read(const char* push, const std::string& ref) {
    Line(std::string(push) + " " + ref);
    return From(PlaceOf(ref), Ty::kV);
  }
  // A store into 'target' (a place's bits) of an item that may come from 'places'.
  void Stored(Places target, Places places) {
    if (target != 0 && places != 0) stores_.emplace_back(target, places);
  }
  // Writes the comparison word "set.<right>.<left> <op>", noting an ordering of two values.
  void CompareWord(Ty left, Ty right, Places leftFrom, Places rightFrom) {
    const std::string head = std::string("set.") + Suffix(right) + "." + Suffix(left) + " ";
    const std::string op = Of(kComparisons);
    if (left == Ty::kV && right == Ty::kV && op != "eq" && op != "ne") {
      orderings_.push_back({out_.size() + head.size(), leftFrom, rightFrom});
    }
    Line(head + op);
  }
  // Turns every ordering of two values that may both hold an array or a struct into an equality
  // (le, ge) or an inequality (lt, gt): identity decides those alike in every run.
  void SettleOrderings() {
    Places holders = kHoldersAtStart;
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [target, places] : stores_) {
        if ((places & holders) != 0 && (target & ~holders) != 0) {
          holders |= target;
          grew = true;
        }
      }
    }
    for (const Ordering& o : orderings_) {
      if ((o.left & holders) == 0 || (o.right & holders) == 0) continue;
      const bool orEqual = out_[o.at + 1] == 'e';
      out_.replace(o.at, 2, orEqual ? "eq" : "ne");
    }
  }

  // ---- Values ----

  // Pushes one value of a kind picked from the bytes.
  void SeedValue() {
    switch (tame_ ? kTameSeeds[Pick(Count(kTameSeeds))] : Pick(9)) {
      case 0: Line(std::string("push.d ") + Of(kReals)); Line("conv.d.v"); break;
      case 1: Line(std::string("pushint.e ") + Of(kInt16s)); Line("conv.i.v"); break;
      case 2: Line(std::string("push.l ") + Of(kInt64s)); Line("conv.l.v"); break;
      case 3: Line("push.s \"" + Text() + "\""); Line("conv.s.v"); break;
      case 4: BoolLiteral(); break;
      case 5: Line("push.d 0"); Line("push.d 0"); Line("div.d.d"); Line("conv.d.v"); break;
      case 6: Line("push.v argument.argument7"); break;  // past the count: undefined
      case 7: Line("push.d 1"); Line("push.d 0"); Line("div.d.d"); Line("conv.d.v"); break;
      default: Line(std::string("push.i ") + Of(kInt32s)); Line("conv.i.v"); break;
    }
  }

  // A struct value: a new one, the one local lp holds, or that one through an argument.
  void StructValue() {
    switch (Pick(3)) {
      case 0: Line("call.i @@NewObject@@ 0"); From(kPlaceNewStruct, Ty::kV); break;
      case 1: Read("pushlocal.v", "local.lp"); break;
      default:
        Line("pushlocal.v local.lp");
        Line("pop.v.v argument.argument1");
        Stored(PlaceOf("argument.argument1"), kPlaceLp);
        Read("push.v", "argument.argument1");
        break;
    }
  }

  // A bool literal as a value: a 4-byte constant push of any form made a bool by conv.b.v.
  void BoolLiteral() {
    switch (Pick(4)) {
      case 0: Line(Chance(2) ? "push.b true" : "push.b false"); break;
      case 1: Line(std::string("pushint.e ") + Of(kInt16s)); break;
      case 2: Line(std::string("push.e ") + Of(kInt16s)); break;
      default: Line(std::string("push.i ") + Of(kInt32s)); break;
    }
    Line("conv.b.v");
  }

  // Stores a seed into 'target' (a local or member reference), typed or as a value.
  void SeedStore(const std::string& target) {
    switch (Pick(tame_ ? 3 : 7)) {
      case 0: Line(std::string("push.d ") + Of(kReals)); Line("pop.v.d " + target); break;
      case 1: Line(std::string("pushint.e ") + Of(kInt16s)); Line("pop.v.i " + target); break;
      case 2: Line(std::string("push.l ") + Of(kInt64s)); Line("pop.v.l " + target); break;
      case 3: Line("push.s \"" + Text() + "\""); Line("pop.v.s " + target); break;
      default: SeedValue(); Line("pop.v.v " + target); break;
    }
  }

  // A one-dimensional array in 'la', a two-dimensional one in 'lg', a struct with members x and
  // y in 'lp' (also held by global gs, so the runner sees it after the run), then the scalar
  // locals, the globals and self's members; a few are left unset.
  void Prologue() {
    for (int k = 0; k < 6; ++k) {
      if (!Wild(24)) SeedStore("local.l" + std::to_string(k));
    }
    if (Wild(24)) {
      SeedStore("local.la");
    } else {
      const int items = 2 + Pick(4);
      for (int k = 0; k < items; ++k) {
        SeedValue();
        Line("pushint.e " + std::to_string(k));
        Line("pop.v.v local.la[]");
      }
    }
    const int columns = 2 + Pick(3);
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < columns; ++j) {
        SeedValue();
        Line("pushint.e " + std::to_string(i));
        Line("break.e chkindex");
        Line("push.v local.lg[wg]");
        Line("pushint.e " + std::to_string(j));
        Line("break.e chkindex");
        Line("break.e popaf");
      }
    }
    Line("call.i @@NewObject@@ 0");
    Line("pop.v.v local.lp");
    for (const char* m : {"x", "y"}) {
      if (Wild(12)) continue;
      SeedValue();
      Line("pushlocal.v local.lp");
      Line(std::string("pop.v.v stacktop.") + m);
    }
    Line("pushlocal.v local.lp");
    Line("pop.v.v global.gs");
    for (int k = 0; k < 3; ++k) {
      if (!Wild(24)) SeedStore("global.g" + std::to_string(k));
    }
    for (int k = 0; k < 2; ++k) {
      if (!Wild(24)) SeedStore("self.m" + std::to_string(k));
    }
    // self.m2 an array of two reals, or a scalar.
    if (Wild(8)) {
      SeedStore("self.m2");
    } else {
      Line("push.d 1.5");
      Line("pushint.e 0");
      Line("pop.v.d self.m2[]");
      Line("push.d 2");
      Line("pushint.e 1");
      Line("pop.v.d self.m2[]");
    }
  }

  // ---- Conversions of the item on top ----

  Ty ToValue(Ty t) {
    if (t != Ty::kV) Line(std::string("conv.") + Suffix(t) + ".v");
    return Ty::kV;
  }
  void ToTruth(Ty t) {
    if (t == Ty::kB) return;
    if (t == Ty::kI) {
      Line("conv.i.b");
      return;
    }
    ToValue(t);
    Line("conv.v.b");
  }

  // ---- Expressions: each pushes one item and returns its type ----

  // An int32 index item: a small constant (now and then out of range), a local or an
  // expression truncated by conv.v.i, or a loop counter.
  void Index(int depth) {
    switch (tame_ ? Pick(2) * 5 : Pick(6)) {
      case 0:
      case 1: Line("pushint.e " + std::to_string(Wild(6) ? 5 - 6 * Pick(2) : Pick(2))); break;
      case 2: Line("pushlocal.v " + Scalar()); Line("conv.v.i"); break;
      case 3:
        if (loops_ > 0) {
          Line("pushlocal.v local.c" + std::to_string(Pick(loops_)));
          Line("conv.v.i");
          break;
        }
        Line("push.i 1");
        break;
      case 4: ToValue(Expression(depth - 1)); Line("conv.v.i"); break;
      default: Line("pushint.e " + std::to_string(Pick(2))); Line("pushint.e 0"); Line("add.i.i"); break;
    }
  }
  void CheckedIndex(int depth) {
    Index(depth);
    Line("break.e chkindex");
  }

  Ty Leaf(int depth) {
    from_ = 0;
    switch (Pick(19)) {
      case 0: Line(std::string("pushint.e ") + Of(kInt16s)); return Ty::kI;
      case 1: Line(std::string("push.d ") + Of(kReals)); return Ty::kD;
      case 2:
      case 3: return Read("pushlocal.v", Scalar());
      case 4: return Read("push.v", Scalar());
      case 5:
        return Read("push.v", "argument.argument" +
                                  std::to_string(tame_ ? 0 : Pick(4) == 0 ? 3 + Pick(5) : Pick(3)));
      case 6: Line(std::string("push.i ") + Of(kInt32s)); return Ty::kI;
      case 7: Line(std::string("push.l ") + Of(kInt64s)); return Ty::kL;
      case 8: Line("push.s \"" + Text() + "\""); return Ty::kS;
      case 9: {
        const char* push = Chance(2) ? "pushglobal.v" : "push.v";
        return Read(push, "global.g" + std::to_string(Pick(3)));
      }
      case 10: return Read("push.v", "self.m" + std::to_string(Pick(3)));
      case 11:
        Line("pushlocal.v local.lp");
        return Read("push.v", std::string("stacktop.") + (Wild(8) ? "m0" : Chance(2) ? "x" : "y"));
      case 12:
        Index(depth);
        Line(!tame_ && Chance(4) ? "push.v argument.argument2[]" : "push.v local.la[]");
        return From(kPlaceElements, Ty::kV);
      case 13:
        CheckedIndex(depth);
        Line(Chance(2) ? "push.v local.lg[]" : "push.v local.lg[w]");
        CheckedIndex(depth);
        Line("break.e pushaf");
        return From(kPlaceElements, Ty::kV);
      case 14:
        if (tame_) return Leaf(depth);
        Line(Chance(2) ? "push.b true" : "push.b false");
        return Ty::kB;
      case 15: Line(std::string("push.e ") + Of(kInt16s)); return Ty::kI;
      case 16:
        if (loops_ > 0) return Read("pushlocal.v", "local.c" + std::to_string(Pick(loops_)));
        return Read("pushlocal.v", "local.l0");
      case 17:
        Index(depth);
        Line("push.v self.m2[]");
        return From(kPlaceElements, Ty::kV);
      default: return Read("push.v", "local.l" + std::to_string(Pick(6)));
    }
  }

  // The operands of a binary operation or comparison, pushed left then right, with bool and
  // string items made values unless the other operand is a value. Returns the pair's types.
  // 'leftFrom' and 'rightFrom' (when given) receive where each operand may come from.
  std::pair<Ty, Ty> Operands(int depth, bool bitwise, Places* leftFrom = nullptr,
                             Places* rightFrom = nullptr) {
    Ty left = Expression(depth - 1);
    if (leftFrom != nullptr) *leftFrom = from_;
    if ((left == Ty::kB || left == Ty::kS) && !Chance(4)) left = ToValue(left);
    Ty right = Expression(depth - 1);
    if (rightFrom != nullptr) *rightFrom = from_;
    if ((right == Ty::kB || right == Ty::kS) && left != Ty::kV) right = ToValue(right);
    if ((left == Ty::kB || left == Ty::kS) && right != Ty::kV) right = ToValue(right);
    // Typed bit operations of a real have no fixed item type: a value takes part instead.
    if (bitwise && left != Ty::kV && right != Ty::kV && (left == Ty::kD || right == Ty::kD)) {
      right = ToValue(right);
    }
    return {left, right};
  }

  static Ty BinaryResult(Ty left, Ty right) {
    if (left == Ty::kV || right == Ty::kV) return Ty::kV;
    if (left == Ty::kD || right == Ty::kD) return Ty::kD;
    if (left == Ty::kI && right == Ty::kI) return Ty::kI;
    return Ty::kL;
  }

  // "op.<right>.<left>": the first type names the top item.
  Ty BinaryOn(const std::string& op, Ty left, Ty right) {
    std::string word = op + "." + Suffix(right) + "." + Suffix(left);
    if (op == "shr" && Chance(4)) word += " bit15";
    Line(word);
    return BinaryResult(left, right);
  }

  Ty Binary(int depth) {
    const int which = Pick(Count(kBinaryOps));
    const std::string op = kBinaryOps[which];
    const auto [left, right] = Operands(depth, which >= 6);
    return From(0, BinaryOn(op, left, right));
  }

  Ty Compare(int depth) {
    Places leftFrom = 0;
    Places rightFrom = 0;
    const auto [left, right] = Operands(depth, false, &leftFrom, &rightFrom);
    CompareWord(left, right, leftFrom, rightFrom);
    return From(0, Ty::kB);
  }

  // A truth item for bt and bf.
  void Condition(int depth) {
    const bool saved = noConditional_;
    noConditional_ = !options_.branchOnConditionalJoin;
    if (Chance(3)) {
      ToTruth(Expression(depth - 1));
    } else {
      Compare(depth);
    }
    noConditional_ = saved;
  }

  // Operations, conversions and comparisons give numbers, texts or bools (or raise).
  Ty Unary(int depth) {
    const Ty t = Expression(depth - 1);
    from_ = 0;
    switch (t) {
      case Ty::kV:
      case Ty::kI: Line(std::string(Chance(2) ? "neg." : "not.") + Suffix(t)); return t;
      case Ty::kD: Line("neg.d"); return t;
      case Ty::kB: Line("not.b"); return t;
      default: return ToValue(t);
    }
  }

  Ty Convert(int depth) {
    const Ty t = Expression(depth - 1);
    from_ = 0;
    switch (t) {
      case Ty::kV: {
        const int k = Pick(3);
        Line(k == 0 ? "conv.v.i" : k == 1 ? "conv.v.d" : "conv.v.b");
        return k == 0 ? Ty::kI : k == 1 ? Ty::kD : Ty::kB;
      }
      case Ty::kI: {
        const int k = Pick(3);
        Line(k == 0 ? "conv.i.v" : k == 1 ? "conv.i.d" : "conv.i.b");
        return k == 0 ? Ty::kV : k == 1 ? Ty::kD : Ty::kB;
      }
      case Ty::kD:
        if (Chance(2)) {
          Line("conv.d.i");
          return Ty::kI;
        }
        return ToValue(t);
      default: return ToValue(t);
    }
  }

  // c ? a : b, both arms values.
  Ty Conditional(int depth) {
    const std::string other = NewLabel();
    const std::string join = NewLabel();
    Condition(depth);
    Line(std::string(Chance(2) ? "bf " : "bt ") + other);
    ToValue(Expression(depth - 1));
    const Places taken = from_;
    Line("b " + join);
    Line(other + ":");
    ToValue(Expression(depth - 1));
    Line(join + ":");
    return From(taken | from_, Ty::kV);
  }

  // A call of one of the runner's scripts (kStepScripts), now and then padded.
  // The scripts give back an argument (or a sum), min and max one of their arguments.
  Ty ScriptCall(int depth) {
    const StepScript& c = Of(kStepScripts);
    Places given = 0;
    for (int k = 0; k < c.given; ++k) {
      ToValue(Expression(depth - 1));
      given |= from_;
    }
    Line(std::string("call.i ") + c.name + " " + std::to_string(c.given));
    return From(given, Ty::kV);
  }

  Ty Call(int depth) {
    if (Chance(3)) return ScriptCall(depth);
    const BuiltinCall& c = tame_ ? kCalls[Pick(kTameCalls)] : Of(kCalls);
    Places given = 0;
    for (int k = 0; k < c.argc; ++k) {
      ToValue(Expression(depth - 1));
      given |= from_;
    }
    Line(std::string("call.i ") + c.name + " " + std::to_string(c.argc));
    const std::string name = c.name;
    return From(name == "min" || name == "max" ? given : 0, Ty::kV);
  }

  // x op x through dup of the one item.
  Ty Square(int depth) {
    Ty t = Expression(depth - 1);
    if (t != Ty::kI) t = ToValue(t);
    Line(std::string("dup.") + Suffix(t) + " 0");
    const char* op = Chance(2) ? "mul" : "add";
    return From(0, BinaryOn(op, t, t));
  }

  Ty Expression(int depth) {
    if (depth <= 0) return Leaf(depth);
    switch (Pick(12)) {
      case 0:
      case 1:
      case 2: return Leaf(depth);
      case 3:
      case 4:
      case 5: return Binary(depth);
      case 6: return Unary(depth);
      case 7: return Convert(depth);
      case 8: return Compare(depth);
      case 9: return noConditional_ ? Leaf(depth) : Conditional(depth);
      case 10: return Call(depth);
      default: return Square(depth);
    }
  }

  // ---- Statements: each leaves the stack as it found it ----

  void StoreLocal(int depth) {
    // Now and then an array or the struct is stored over, so later reads of it fail.
    const std::string target = Wild(48) ? (Chance(2) ? "local.la" : "local.lp") : Scalar();
    const Ty t = Expression(depth);
    Stored(PlaceOf(target), from_);
    if (t != Ty::kV && Chance(2)) {
      Line(std::string("pop.v.") + Suffix(t) + " " + target);
      return;
    }
    ToValue(t);
    Line("pop.v.v " + target);
  }

  // x = x op e, the local read first.
  void Update(int depth) {
    const std::string target = Scalar();
    Line("pushlocal.v " + target);
    const int which = Pick(Count(kBinaryOps));
    Ty right = Expression(depth - 1);
    if (right == Ty::kB || right == Ty::kS) right = Chance(2) ? ToValue(right) : right;
    BinaryOn(kBinaryOps[which], Ty::kV, right);
    if (Chance(4)) {
      Line("dup.v 0");
      Line("pop.v.v " + Scalar());
    }
    Line("pop.v.v " + target);
  }

  // self.t = self.t op e, the member read first: t is x (a built-in variable of the instance,
  // a member of the struct's own inside a with over 'lp') or m0. Half the time the operand is
  // a real constant, the shape the member and built-in updates run as one step.
  void MemberUpdate(int depth) {
    const std::string target = std::string("self.") + (Chance(2) ? "x" : "m0");
    Line("push.v " + target);
    Ty right;
    if (Chance(2)) {
      Line(std::string("push.d ") + Of(kReals));
      right = Ty::kD;
    } else {
      right = Expression(depth - 1);
      if (right == Ty::kB || right == Ty::kS) right = ToValue(right);
    }
    ToValue(BinaryOn(kBinaryOps[Pick(tame_ ? 4 : Count(kBinaryOps))], Ty::kV, right));
    Line("pop.v.v " + target);
  }

  void ElementStore(int depth) {
    switch (Pick(5)) {
      case 4: {  // a[k] = (target = e): the value stored twice, over the waiting index
        static constexpr const char* kTargets[] = {"argument.argument0", "self.m0", "global.g0",
                                                   "stacktop.x", "local.l1"};
        const char* target = Of(kTargets);
        Index(depth);
        ToValue(Expression(depth - 1));
        Stored(PlaceOf(target) | kPlaceElements, from_);
        Line("dup.v 0");
        if (std::string(target) == "stacktop.x") Line("pushlocal.v local.lp");
        Line(std::string("pop.v.v ") + target);
        Line("pop.i.v local.la[]");
        break;
      }
      case 0:
        Index(depth);
        ToValue(Expression(depth - 1));
        Stored(kPlaceElements, from_);
        Line("pop.i.v local.la[]");
        break;
      case 1:
        Line(std::string("push.d ") + Of(kReals));
        Index(depth);
        Line("pop.v.d local.la[]");
        break;
      case 2:  // a[k] = a[k] + e, the index kept by dup for the value-first store
        Index(depth);
        Line("dup.i 0");
        Line("push.v local.la[]");
        ToValue(Expression(depth - 1));
        Line(std::string(Chance(2) ? "add" : "mul") + ".v.v");
        Line("pop.i.v local.la[]");
        break;
      default:
        ToValue(Expression(depth - 1));
        Stored(kPlaceElements, from_);
        Index(depth);
        Line(!tame_ && Chance(4) ? "pop.v.v argument.argument2[]" : "pop.v.v local.la[]");
        break;
    }
  }

  void GridStore(int depth) {
    if (Chance(2)) {
      ToValue(Expression(depth - 1));
      Stored(kPlaceElements, from_);
      CheckedIndex(depth);
      Line("push.v local.lg[wg]");
      CheckedIndex(depth);
      Line("break.e popaf");
      return;
    }
    // g[i][j] += e: the reference and the index kept for the store while the element is read.
    CheckedIndex(depth);
    Line("push.v local.lg[wg]");
    CheckedIndex(depth);
    Line("dup.i 4");
    Line("break.e savearef");
    Line("break.e pushaf");
    ToValue(Expression(depth - 1));
    Line("add.v.v");
    Line("break.e restorearef");
    Line("dup.i 0xA804");
    Line("break.e popaf");
  }

  void Block(int depth) {
    const int n = 1 + Pick(3);
    for (int k = 0; k < n && (k == 0 || !Exhausted()); ++k) Statement(depth);
  }

  void If(int depth, bool withElse) {
    const std::string other = NewLabel();
    Condition(depth);
    Line(std::string(Chance(3) ? "bt " : "bf ") + other);
    Block(depth - 1);
    if (!withElse) {
      Line(other + ":");
      return;
    }
    const std::string end = NewLabel();
    Line("b " + end);
    Line(other + ":");
    Block(depth - 1);
    Line(end + ":");
  }

  // A selector compared with two constants; each case drops the selector first.
  void Switch(int depth) {
    const std::string first = NewLabel();
    const std::string second = NewLabel();
    const std::string end = NewLabel();
    const bool saved = noConditional_;
    noConditional_ = !options_.branchOnConditionalJoin;  // the selector's tests branch too
    ToValue(Expression(depth - 1));
    noConditional_ = saved;
    Line("dup.v 0");
    Line(std::string("pushint.e ") + Of(kInt16s));
    Line("set.i.v eq");
    Line("bt " + first);
    Line("dup.v 0");
    Line(std::string("push.s \"") + Of(kTexts) + "\"");
    Line("conv.s.v");
    Line("set.v.v eq");
    Line("bt " + second);
    Line("popz.v");
    Block(depth - 1);
    Line("b " + end);
    Line(first + ":");
    Line("popz.v");
    Block(depth - 1);
    Line("b " + end);
    Line(second + ":");
    Line("popz.v");
    Block(depth - 1);
    Line(end + ":");
  }

  // A loop over counter c<n> (no statement stores into counters): a test at the top or at the
  // foot, a bound of a few passes or, rarely, enough passes to cross the branch pump.
  void Loop(int depth) {
    const std::string counter = "local.c" + std::to_string(loops_);
    const bool big = loops_ == 0 && !bigLoop_ && Chance(24);
    const int bound = big ? 2100 : Pick(8);
    switch (Pick(3)) {
      case 0: Line("pushint.e 0"); Line("pop.v.i " + counter); break;
      case 1: Line("push.d 0"); Line("pop.v.d " + counter); break;
      default: Line("push.l 0"); Line("pop.v.l " + counter); break;
    }
    const std::string top = NewLabel();
    const std::string end = NewLabel();
    const bool footTest = Chance(3);
    const auto test = [&](bool atFoot) {
      Line("pushlocal.v " + counter);
      if (Chance(3)) {
        Line("push.d " + std::to_string(bound) + ".5");
        Line("set.d.v lt");
      } else {
        Line("push.i " + std::to_string(bound));
        Line("set.i.v lt");
      }
      Line(atFoot ? "bt " + top : "bf " + end);
    };
    if (!footTest) {
      Line(top + ":");
      test(false);
    } else {
      Line(top + ":");
    }
    ++loops_;
    if (big) bigLoop_ = true;
    Block(big ? 1 : depth - 1);
    Line("pushlocal.v " + counter);
    const bool realStep = Chance(4);
    Line(realStep ? "push.d 1" : "pushint.e 1");
    Line(realStep ? "add.d.v" : "add.i.v");
    Line("pop.v.v " + counter);
    if (footTest) {
      test(true);
    } else {
      Line("b " + top);
      Line(end + ":");
    }
    if (big) bigLoop_ = false;
    --loops_;
  }

  // with (target): the struct in 'lp' (by the struct form or the stack target), self, or object
  // 3 (the type of self).
  void With(int depth) {
    const std::string body = NewLabel();
    const std::string end = NewLabel();
    switch (Pick(4)) {
      case 0: Line("pushlocal.v local.lp"); Line("pushenv " + end + " struct"); break;
      case 1: Line("pushlocal.v local.lp"); Line("push.i -9"); Line("pushenv " + end); break;
      case 2: Line("push.i -1"); Line("pushenv " + end); break;
      default: Line("push.i 3"); Line("pushenv " + end); break;
    }
    Line(body + ":");
    inWith_ = true;
    Block(depth - 1);
    inWith_ = false;
    Line(end + ":");
    Line("popenv " + body);
  }

  void Statement(int depth) {
    const int choice = depth <= 0 ? Pick(8) : Pick(17);
    switch (choice) {
      case 0: StoreLocal(depth); break;
      case 1: Update(depth); break;
      case 2: {
        ToValue(Expression(depth - 1));
        const std::string target = "global.g" + std::to_string(Pick(3));
        Stored(PlaceOf(target), from_);
        Line("pop.v.v " + target);
        break;
      }
      case 3:
        if (Chance(3)) {
          MemberUpdate(depth);
          break;
        }
        if (Wild(4)) {
          StructValue();
        } else {
          ToValue(Expression(depth - 1));
        }
        {
          const std::string target =
              "self." + std::string(Chance(3) ? "x" : "m" + std::to_string(Pick(3)));
          Stored(PlaceOf(target), from_);
          Line("pop.v.v " + target);
        }
        break;
      case 4: {
        ToValue(Expression(depth - 1));
        Line("pushlocal.v local.lp");
        const std::string target = std::string("stacktop.") + (Chance(2) ? "x" : "y");
        Stored(PlaceOf(target), from_);
        Line("pop.v.v " + target);
        break;
      }
      case 5: ElementStore(depth); break;
      case 6: {
        const Ty t = Expression(depth);
        if (t == Ty::kI) {
          Line("popz.i");
        } else {
          ToValue(t);
          Line("popz.v");
        }
        break;
      }
      case 7: {
        ToValue(Expression(depth - 1));
        const std::string target = "argument.argument" + std::to_string(Pick(3));
        Stored(PlaceOf(target), from_);
        Line("pop.v.v " + target);
        break;
      }
      case 8: GridStore(depth); break;
      case 9: If(depth, false); break;
      case 10: If(depth, true); break;
      case 11: Switch(depth); break;
      case 12:
      case 13:
        if (loops_ < 3 && !(bigLoop_ && loops_ > 0)) {
          Loop(depth);
        } else {
          StoreLocal(depth);
        }
        break;
      case 14:
        if (!inWith_) {
          With(depth);
        } else {
          Update(depth);
        }
        break;
      default: StoreLocal(depth); break;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  StepGeneratorOptions options_;
  std::string out_;
  int labels_ = 0;
  int loops_ = 0;       // loops around the statement being generated
  bool bigLoop_ = false;  // inside the one loop of many passes
  bool inWith_ = false;
  bool noConditional_ = false;  // generating a branch's condition without branchOnConditionalJoin
  // Where the item the last expression pushed may come from; the stores of possible holders of
  // an array or struct (target, source places); the orderings of two values (the offset of the
  // comparison's name in out_ and where each operand may come from).
  Places from_ = 0;
  std::vector<std::pair<Places, Places>> stores_;
  struct Ordering {
    size_t at;
    Places left;
    Places right;
  };
  std::vector<Ordering> orderings_;
  // A tame program seeds numbers only, indexes in range and calls maths built-ins, so that most
  // tame programs run to their end; the others mix every kind.
  bool tame_ = false;
};

}  // namespace

int StepProgramLocalSlot(const std::string& name) {
  for (int k = 0; k < kStepLocalCount; ++k) {
    if (name == kStepLocals[k]) return k;
  }
  return -1;
}

std::string GenerateStepProgram(const uint8_t* data, size_t size, const StepGeneratorOptions& options) {
  return Generator(data, size, options).Run();
}

}  // namespace test
