// The test assembler: two passes over the text. The first parses every line into an instruction
// record and places labels at byte offsets; the second encodes the words, now that every branch
// target is known. Word layouts come only from vm/instructions.h.
// Tests assemble programs of tens of thousands of lines, so the passes read the text through
// views: a line's mnemonic and operands point into the text (only a string literal with escapes
// gets a copy), and the operands of all lines share one list.
#include "support/assembler.h"

#include "value/value_services.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/instructions.h"
#include "vm/string_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <span>
#include <string_view>
#include <unordered_map>

namespace test {
namespace {

// ---- Lexing ----

struct Token {
  // A view of an unescaped copy stays valid while later copies are added, because a deque does not
  // move its elements when it grows at the end.
  std::string_view text;  // into the assembled text, or into the assembly's unescaped copies
  bool quoted = false;    // a string literal, escapes resolved
};

// At most two type suffixes encode; a third is kept only to be reported.
constexpr int kKeptTypes = 3;

// What the first pass hands to the second. The operands are kept as an index range and not as a
// span, since the shared token list may reallocate while later lines are still being parsed.
struct Line {
  int number = 0;
  std::string_view mnemonic;      // without type suffixes
  int opcode = -1;                // of the mnemonic, -1 for none
  int types[kKeptTypes] = {};     // type suffixes in order
  int typeCount = 0;              // how many the line has (all of them, even past kKeptTypes)
  uint32_t firstOperand = 0;      // the line's operands in the assembly's token list
  uint32_t operandCount = 0;
  uint32_t offset = 0;            // byte offset of the word
  int sizeBytes = 0;
};

// 'text' NUL-terminated for the C library's parsers: on the stack where it is short.
class CText {
 public:
  // The strict comparison leaves room for the terminator: 63 characters still fit in local_, 64 go
  // to long_.
  explicit CText(std::string_view text) {
    if (text.size() < sizeof(local_)) {
      std::memcpy(local_, text.data(), text.size());
      local_[text.size()] = 0;
      data_ = local_;
    } else {
      long_.assign(text);
      data_ = long_.c_str();
    }
  }
  // data_ may point into the object's own local_, so a member-wise copy would point into the
  // buffer of the object it was copied from.
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;
  const char* c_str() const { return data_; }

 private:
  char local_[64];
  std::string long_;
  const char* data_ = nullptr;
};

// The cast matters for bytes above 127: where char is signed they would reach isalpha as negative
// values, which is undefined behaviour.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits an operand list into tokens: quoted strings (with escapes) and whitespace- or
// comma-separated words. A token is a view of 's', but a string with escapes is resolved into a
// copy kept in 'unescaped'. False with 'error' on an unterminated string or a bad escape.
bool Tokenise(std::string_view s, size_t at, std::vector<Token>* out,
              std::deque<std::string>* unescaped, std::string* error) {
  while (at < s.size()) {
    const char c = s[at];
    // A comma counts as plain white space, so "1, 2", "1 2" and "1,,2" all give the same two
    // tokens and an empty operand cannot be written.
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++at;
      continue;
    }
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++at;
      const size_t begin = at;
      std::string* copy = nullptr;  // made at the first escape
      bool closed = false;
      while (at < s.size()) {
        char d = s[at++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash at the very end leaves 'closed' false and is reported as an unterminated
          // string.
          if (at >= s.size()) break;
          const char e = s[at++];
          switch (e) {
            case 'n': d = '\n'; break;
            case 't': d = '\t'; break;
            case 'r': d = '\r'; break;
            case '"': d = '"'; break;
            case '\\': d = '\\'; break;
            default: *error = std::string("unknown escape \\") + e; return false;
          }
          // 'at' is already past the backslash and its letter, so the plain text before the escape
          // has length at - 2 - begin. For "ab\n" with begin 1, 'at' is 5 here and the copy starts
          // as the 2 characters "ab". Later escapes find the copy made and only append.
          if (copy == nullptr) copy = &unescaped->emplace_back(s.substr(begin, at - 2 - begin));
          copy->push_back(d);
          continue;
        }
        if (copy != nullptr) copy->push_back(d);
      }
      if (!closed) {
        *error = "unterminated string";
        return false;
      }
      // 'at' is one past the closing quote, hence the - 1. An empty literal gives an empty token
      // that is still marked quoted.
      t.text = copy != nullptr ? std::string_view(*copy) : s.substr(begin, at - 1 - begin);
    } else {
      // A bare word ends only at white space or a comma; a quote in the middle of it is an
      // ordinary character.
      const size_t begin = at;
      while (at < s.size() && !std::isspace(static_cast<unsigned char>(s[at])) && s[at] != ',') ++at;
      t.text = s.substr(begin, at - begin);
    }
    out->push_back(t);
  }
  return true;
}

// Cuts a ';' comment (outside string literals).
std::string_view StripComment(std::string_view s) {
  bool inString = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"' && (i == 0 || s[i - 1] != '\\')) inString = !inString;
    if (s[i] == ';' && !inString) return s.substr(0, i);
  }
  return s;
}

// Reads a whole text as a decimal or 0x number with an optional sign; a leading zero does not mean
// octal, so "010" is 10. The full unsigned range is taken and reinterpreted: 0xFFFFFFFFFFFFFFFF
// gives -1. 'out' is written only on success.
bool ParseInt64(std::string_view text, int64_t* out) {
  if (text.empty()) return false;
  const CText s(text);
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would make
  // a good number fail.
  errno = 0;
  char* end = nullptr;
  const bool negative = text[0] == '-';
  const char* p = s.c_str() + (negative || text[0] == '+' ? 1 : 0);
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  // The magnitude is parsed without its sign and negated as an unsigned value, which wraps by
  // definition; the lowest int64 can therefore be written without signed overflow.
  const uint64_t magnitude = std::strtoull(p, &end, hex ? 16 : 10);
  // Rejects a text without digits, trailing characters such as in "12x", and magnitudes beyond 64
  // bits.
  if (end == p || *end != 0 || errno == ERANGE) return false;
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// The whole text has to be consumed, so "1.5x" fails. There is no range check: "1e999" is accepted
// as infinity, as are the words strtod knows, such as "inf" and "nan". 'out' is written even when
// the result is false.
bool ParseDouble(std::string_view text, double* out) {
  if (text.empty()) return false;
  const CText s(text);
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  return *end == 0;
}

// ---- Names of the text form ----

struct Mnemonic {
  const char* text;
  uint8_t opcode;
};

// The assembler's own names for the four opcodes whose listing names read like push with a type.
constexpr Mnemonic kRenamed[] = {
    {"pushint", kOpPushI}, {"pushlocal", kOpPushL}, {"pushglobal", kOpPushG}, {"pushbuiltin", kOpPushB}};

// The renamed mnemonics are tried before the VM's own table, so they win if a name is in both.
int OpcodeOf(std::string_view mnemonic) {
  for (const Mnemonic& m : kRenamed) {
    if (mnemonic == m.text) return m.opcode;
  }
  if (mnemonic.find('.') != std::string::npos) return -1;  // "push.i" etc. are spelled apart
  return VM_OpcodeByName(CText(mnemonic).c_str());
}

// One row of the lookup tables for scopes, comparisons and break operations, which are searched
// linearly.
struct NamedKind {
  const char* name;
  int kind;
};

constexpr NamedKind kScopes[] = {
    {"self", kInstSelf},         {"other", kInstOther},       {"all", kInstAll},
    {"noone", kInstNoone},       {"global", kInstGlobal},     {"builtin", kInstBuiltin},
    {"local", kInstLocal},       {"stacktop", kInstStackTarget}, {"stackmember", kInstStackMember},
    {"argument", kInstArgument}, {"static", kInstStatic}};

// Takes a scope by name or as a number. The number must fit a signed 16-bit field, because the
// kind ends up in the low half of the instruction word. 'kind' is left alone on failure.
bool ScopeOf(std::string_view s, int* kind) {
  for (const NamedKind& k : kScopes) {
    if (s == k.name) {
      *kind = k.kind;
      return true;
    }
  }
  int64_t v = 0;
  if (!ParseInt64(s, &v) || v < -32768 || v > 32767) return false;
  *kind = static_cast<int>(v);
  return true;
}

// These names are the only way to write a comparison; a number is not accepted in their place.
constexpr NamedKind kComparisons[] = {{"lt", kCmpLess},         {"le", kCmpLessEqual},
                                      {"eq", kCmpEqual},        {"ne", kCmpNotEqual},
                                      {"ge", kCmpGreaterEqual}, {"gt", kCmpGreater}};

// An operation that is not in this table can still be written as a number.
constexpr NamedKind kBreakOps[] = {{"chkindex", kBreakChkIndex},     {"pushaf", kBreakPushAF},
                                   {"popaf", kBreakPopAF},           {"pushac", kBreakPushAC},
                                   {"setowner", kBreakSetOwner},     {"isstaticok", kBreakIsStaticOk},
                                   {"setstatic", kBreakSetStatic},   {"savearef", kBreakSaveARef},
                                   {"restorearef", kBreakRestoreARef}};

// ---- Encoding ----

// Hash and equality of the string table's index, so that a view finds its text without a copy.
struct TextHash {
  using is_transparent = void;
  // Stored std::string keys convert to a view here, so a key and a view with the same characters
  // get the same hash.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The second pass. Encode must be called once per line in text order, after the first pass has
// filled program_->labels, because each call appends to program_->bytes. It also collects strings,
// local names and references in the program. After a failure error() holds the reason without the
// line number, and part of the failed line may already be in the bytes.
class Encoder {
 public:
  Encoder(const AsmOptions& options, AsmProgram* program, const std::vector<Token>& tokens)
      : options_(options), program_(program), tokens_(tokens) {}

  bool Encode(const Line& line);
  const std::string& error() const { return error_; }

 private:
  // Returns false so that a caller can record the error and leave in one statement.
  bool Fail(const std::string& what) {
    error_ = what;
    return false;
  }
  // Stores the low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
  void Put32(uint32_t v) {
    const uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    std::vector<uint8_t>& bytes = program_->bytes;
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, le, 4);
  }
  void Put64(uint64_t v) {
    Put32(static_cast<uint32_t>(v));
    Put32(static_cast<uint32_t>(v >> 32));
  }
  // The span points into the token list, which must not grow while it is in use; the list is
  // complete before the encoder is made.
  std::span<const Token> Operands(const Line& line) const {
    return std::span<const Token>(tokens_).subspan(line.firstOperand, line.operandCount);
  }
  bool Immediate(std::string_view s, int32_t* out, bool allowUnsigned);
  bool Branch(const Line& line, std::string_view target, int32_t* words);
  bool VariableRef(const Line& line, std::string_view s, uint32_t* ref, int* kind);
  int32_t ResolveVariable(int scope, const std::string& name);
  int32_t StringIndex(std::string_view text);
  bool TypedOperand(const Line& line, int type, const Token& t);
  // The mode=N, bit15 and comparison keywords after the positional operands.
  bool Modifiers(const Line& line, size_t from, uint32_t* word);

  // The options, the program and the tokens are borrowed and must outlive the encoder.
  const AsmOptions& options_;
  AsmProgram* program_;
  const std::vector<Token>& tokens_;
  std::string error_;
  // program_->strings by text
  std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> stringIndex_;
};

// Parses a value for the 16-bit field of a word. With 'allowUnsigned' both -1 and 65535 pass,
// without it 40000 is an error. The value is handed on as parsed, not masked to 16 bits.
bool Encoder::Immediate(std::string_view s, int32_t* out, bool allowUnsigned) {
  int64_t v = 0;
  if (!ParseInt64(s, &v)) return Fail("bad number '" + std::string(s) + "'");
  if (v < -32768 || v > (allowUnsigned ? 65535 : 32767)) {
    return Fail("immediate " + std::string(s) + " does not fit 16 bits");
  }
  *out = static_cast<int32_t>(v);
  return true;
}

// Yields the distance in words from the branch's own word, not from the one after it: a branch at
// offset 20 to a label at offset 8 gives (8 - 20) / 4 = -3. A target that is no label is read as
// such a distance directly. The two cannot clash, since a label never starts with a digit or a
// sign.
bool Encoder::Branch(const Line& line, std::string_view target, int32_t* words) {
  const auto it = program_->labels.find(std::string(target));
  int64_t delta = 0;
  if (it != program_->labels.end()) {
    delta = (static_cast<int64_t>(it->second) - line.offset) / 4;
  } else if (!ParseInt64(target, &delta)) {
    return Fail("unknown label '" + std::string(target) + "'");
  }
  // This is the range of a signed 23-bit number, -4194304 to 4194303. Bit 23 stays free for the
  // "struct" flag that Encode sets on pushenv.
  if (delta < -0x400000 || delta > 0x3FFFFF) {
    return Fail("branch to '" + std::string(target) + "' is too far");
  }
  *words = static_cast<int32_t>(delta);
  return true;
}

// A caller's variableId hook replaces the lookup for every scope, and localNames then stays empty.
// Without it a local gets its id by first use: the first new name is 0, the next 1, and a repeated
// name gets its earlier id.
int32_t Encoder::ResolveVariable(int scope, const std::string& name) {
  if (options_.variableId) return options_.variableId(scope, name);
  if (scope == kInstLocal) {
    auto& locals = program_->localNames;
    for (size_t i = 0; i < locals.size(); ++i) {
      if (locals[i] == name) return static_cast<int32_t>(i);
    }
    locals.push_back(name);
    return static_cast<int32_t>(locals.size() - 1);
  }
  if (scope == kInstGlobal) return VariableFindOrAddGlobalId(name.c_str());
  if (scope == kInstBuiltin) return BuiltinVariableFind(name.c_str());
  return VariableFindOrAddId(name.c_str());
}

// Turns scope.name into a reference word and the instance kind for the instruction word. For
// "self.x[]" the suffix clears kVarRefNoIndex, the scope adds kVarRefKindImmediate, and 'kind'
// becomes kInstSelf. Without a suffix, "self.x" keeps kVarRefNoIndex as well.
bool Encoder::VariableRef(const Line& line, std::string_view s, uint32_t* ref, int* kind) {
  const size_t dot = s.find('.');
  if (dot == std::string::npos) {
    return Fail("variable reference '" + std::string(s) + "' needs scope.name");
  }
  const std::string_view scope = s.substr(0, dot);
  std::string_view name = s.substr(dot + 1);
  uint32_t flags = kVarRefNoIndex;
  // The length tests demand a name in front of the suffix. "self.[]" keeps its brackets and then
  // fails as a bad variable name.
  if (name.size() > 2 && name.ends_with("[]")) {
    name.remove_suffix(2);
    flags = 0;
  } else if (name.size() > 3 && name.ends_with("[w]")) {
    name.remove_suffix(3);
    flags = kVarRefWriteIntent;
  } else if (name.size() > 4 && name.ends_with("[wg]")) {
    name.remove_suffix(4);
    flags = kVarRefNoIndex | kVarRefWriteIntent;
  }
  int k = 0;
  if (scope == "stack") {
    k = 0;  // popped at run time: bit 29 stays clear
  } else if (scope.starts_with("id:")) {
    int64_t n = 0;
    if (!ParseInt64(scope.substr(3), &n) || n < -32768 || n > 32767) {
      return Fail("bad instance id scope '" + std::string(scope) + "'");
    }
    k = static_cast<int>(n);
    // "id:5.x" and "5.x" yield the same kind value; only the instance id flag tells them apart.
    flags |= kVarRefKindImmediate | kVarRefKindInstanceId;
  } else if (ScopeOf(scope, &k)) {
    flags |= kVarRefKindImmediate;
  } else {
    return Fail("unknown scope '" + std::string(scope) + "'");
  }
  int32_t id = -1;
  // "#12" gives the id itself. It bypasses ResolveVariable and leaves no entry in references, so
  // only its range is checked, against the id mask.
  if (!name.empty() && name[0] == '#') {
    int64_t n = 0;
    if (!ParseInt64(name.substr(1), &n) || n < 0 || n > static_cast<int64_t>(kVarRefIdMask)) {
      return Fail("bad variable id '" + std::string(name) + "'");
    }
    id = static_cast<int32_t>(n);
  } else {
    if (name.empty() || !IsIdentStart(name[0]) ||
        !std::all_of(name.begin(), name.end(), IsIdentChar)) {
      return Fail("bad variable name '" + std::string(name) + "'");
    }
    std::string text(name);
    id = ResolveVariable(k, text);
    if (id < 0) return Fail("unknown variable '" + text + "'");
    // The two offsets are those of the instruction word and of the operand word right after it.
    // 'text' is moved from here and must not be used further down.
    program_->references.push_back(
        {AsmRefKind::kVariable, std::move(text), k, line.offset, line.offset + 4});
  }
  *ref = VM_MakeVarRef(static_cast<uint32_t>(id), flags);
  *kind = k;
  return true;
}

// Equal texts share one index, and indices follow first use. They are positions in
// program_->strings, so that list may only be appended to once an index has been encoded.
int32_t Encoder::StringIndex(std::string_view text) {
  const auto found = stringIndex_.find(text);
  if (found != stringIndex_.end()) return found->second;
  auto& strings = program_->strings;
  const auto index = static_cast<int32_t>(strings.size());
  strings.emplace_back(text);
  // The map stores its own copy of the text as key, so growth of the strings vector cannot
  // invalidate it.
  stringIndex_.emplace(strings.back(), index);
  return index;
}

// Writes the operand of a typed push for 'type'.
bool Encoder::TypedOperand(const Line& line, int type, const Token& t) {
  // The instruction word has already been written when this runs. Each case must append as many
  // bytes as OperandSizeOfType reports for the type, or the labels after this line would be off.
  switch (type) {
    case kTypeDouble: {
      double d = 0;
      if (!ParseDouble(t.text, &d)) return Fail("bad double '" + std::string(t.text) + "'");
      uint64_t bits;
      // Copies the bit pattern unchanged: 1.0 is 0x3FF0000000000000, written as the words 0 and
      // 0x3FF00000.
      std::memcpy(&bits, &d, 8);
      Put64(bits);
      return true;
    }
    case kTypeFloat: {
      double d = 0;
      if (!ParseDouble(t.text, &d)) return Fail("bad float '" + std::string(t.text) + "'");
      // The text is parsed as a double and then narrowed, so 0.1 is stored as 0x3DCCCCCD.
      const float f = static_cast<float>(d);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      Put32(bits);
      return true;
    }
    case kTypeInt32:
    case kTypeBool:
    case kTypeDebugString: {
      // The accepted range joins signed and unsigned 32-bit values: -1 and 4294967295 both encode
      // as 0xFFFFFFFF. The words true and false work for the bool type only.
      int64_t v = 0;
      if (type == kTypeBool && (t.text == "true" || t.text == "false")) {
        v = t.text == "true" ? 1 : 0;
      } else if (!ParseInt64(t.text, &v) || v < INT32_MIN || v > UINT32_MAX) {
        return Fail("bad 32-bit value '" + std::string(t.text) + "'");
      }
      Put32(static_cast<uint32_t>(v));
      return true;
    }
    case kTypeInt64: {
      int64_t v = 0;
      if (!ParseInt64(t.text, &v)) return Fail("bad 64-bit value '" + std::string(t.text) + "'");
      Put64(static_cast<uint64_t>(v));
      return true;
    }
    case kTypeString:
      // The operand word holds the string's index, not its characters. Bare words are refused even
      // if they contain no spaces.
      if (!t.quoted) return Fail("string operand must be quoted");
      Put32(static_cast<uint32_t>(StringIndex(t.text)));
      return true;
    default: return Fail("type takes no operand");
  }
}

// Applies the keywords from operand 'from' onward to a finished word. Mode replaces bits 8 to 11
// instead of adding to them: mode=3 turns 0x500 in those bits into 0x300, and the last mode= on a
// line wins.
bool Encoder::Modifiers(const Line& line, size_t from, uint32_t* word) {
  const std::span<const Token> ops = Operands(line);
  for (size_t i = from; i < ops.size(); ++i) {
    const std::string_view s = ops[i].text;
    if (s.starts_with("mode=")) {
      int64_t m = 0;
      if (!ParseInt64(s.substr(5), &m) || m < 0 || m > 15) {
        return Fail("bad mode '" + std::string(s) + "'");
      }
      *word = (*word & ~0xF00u) | (static_cast<uint32_t>(m) << 8);
    } else if (s == "bit15") {
      *word |= kWordBit15;
    } else {
      return Fail("unexpected operand '" + std::string(s) + "'");
    }
  }
  return true;
}

bool Encoder::Encode(const Line& line) {
  const std::span<const Token> ops = Operands(line);
  // A raw word skips the opcode and type checks, so a program can contain words that no mnemonic
  // would produce.
  if (line.mnemonic == ".word") {
    int64_t v = 0;
    if (ops.size() != 1 || !ParseInt64(ops[0].text, &v)) return Fail(".word takes one number");
    Put32(static_cast<uint32_t>(v));
    return true;
  }
  const int opcode = line.opcode;
  if (opcode < 0) return Fail("unknown mnemonic '" + std::string(line.mnemonic) + "'");
  const auto op = static_cast<uint8_t>(opcode);
  // A missing first type stays -1 so that each case below can choose its own default or refuse the
  // line; a missing second type is simply 0.
  int t1 = line.typeCount > 0 ? line.types[0] : -1;
  const int t2 = line.typeCount > 1 ? line.types[1] : 0;
  if (line.typeCount > 2) return Fail("at most two type suffixes");
  // Checks only the lower bound. Surplus operands are for the individual cases to report.
  const auto need = [&](size_t n) {
    return ops.size() >= n ? true
                           : Fail("'" + std::string(line.mnemonic) + "' needs " +
                                  std::to_string(n) + " operand(s)");
  };

  switch (op) {
    case kOpB:
    case kOpBt:
    case kOpBf:
    case kOpPushEnv:
    case kOpPopEnv: {
      if (!need(1)) return false;
      // This form has no target: the marker goes where the distance would be. The word is tested
      // before the labels, so popenv cannot branch to a label named "breakout".
      if (op == kOpPopEnv && ops[0].text == "breakout") {
        Put32(VM_MakeBranch(op, 0, static_cast<uint32_t>(kPopEnvBreakOut) << 16));
        return ops.size() == 1 ? true : Fail("unexpected operand");
      }
      int32_t words = 0;
      if (!Branch(line, ops[0].text, &words)) return false;
      uint32_t extra = 0;
      if (ops.size() == 2 && op == kOpPushEnv && ops[1].text == "struct") {
        // Bit 23 lies just above the 23-bit distance that Branch lets through.
        extra = 1u << 23;
      } else if (ops.size() > 1) {
        return Fail("unexpected operand '" + std::string(ops[1].text) + "'");
      }
      Put32(VM_MakeBranch(op, words, extra));
      return true;
    }
    case kOpCall: {
      if (t1 < 0) t1 = kTypeInt32;
      if (!need(2)) return false;
      int64_t id = 0;
      // A numeric operand is the function id itself and adds no reference. A name goes to the
      // functionId hook if there is one, and otherwise to CodeFindFunctionId.
      if (!ParseInt64(ops[0].text, &id)) {
        std::string name(ops[0].text);
        id = options_.functionId ? options_.functionId(name) : -1;
        if (!options_.functionId) {
          // The lookup's return value is not used; if 'found' is left untouched, -1 leads to the
          // unknown function error below.
          int32_t found = -1;
          CodeFindFunctionId(name.c_str(), &found);
          id = found;
        }
        if (id < 0) return Fail("unknown function '" + name + "'");
        program_->references.push_back(
            {AsmRefKind::kFunction, std::move(name), 0, line.offset, line.offset + 4});
      }
      int32_t argc = 0;
      if (!Immediate(ops[1].text, &argc, true)) return false;
      if (ops.size() > 2) return Fail("unexpected operand '" + std::string(ops[2].text) + "'");
      Put32(VM_MakeWord(op, t1, t2, argc) | kWordHasOperand);
      Put32(static_cast<uint32_t>(id));
      return true;
    }
    case kOpPush:
    case kOpPushL:
    case kOpPushG:
    case kOpPushB:
    case kOpPop: {
      // No default is possible here: the type decides the size of the operand, which LineSize
      // needed in the first pass.
      if (t1 < 0) return Fail("'" + std::string(line.mnemonic) + "' needs a type");
      if (!need(1)) return false;
      // The two immediate forms below do not use this word. They carry their value in the low 16
      // bits and build a word without kWordHasOperand.
      const uint32_t base = VM_MakeWord(op, t1, t2, 0) | kWordHasOperand;
      if (op == kOpPop && t1 == kTypeImmediate) {  // rotate form: counts in the immediate
        int32_t imm = 0;
        if (!Immediate(ops[0].text, &imm, true)) return false;
        Put32(VM_MakeWord(op, t1, t2, imm));
        return true;
      }
      if (t1 == kTypeImmediate) {  // push.e: the value is the immediate
        int32_t imm = 0;
        if (!Immediate(ops[0].text, &imm, false)) return false;
        Put32(VM_MakeWord(op, t1, t2, imm));
        return true;
      }
      // Only plain push can carry a literal, and only with a type other than variable. The scoped
      // pushes and pop take a variable reference whatever their type.
      const bool variable = op != kOpPush || t1 == kTypeVariable;
      if (variable) {
        // A reference is exactly one word, so a type with any other operand size would contradict
        // the size counted in the first pass.
        if (OperandSizeOfType(t1) != 4) return Fail("type cannot carry a variable reference");
        uint32_t ref = 0;
        int kind = 0;
        if (!VariableRef(line, ops[0].text, &ref, &kind)) return false;
        // The mask keeps a negative kind out of the opcode and type bits: -5 becomes 0xFFFB in the
        // low half.
        Put32(base | (static_cast<uint32_t>(kind) & 0xFFFF));
        Put32(ref);
      } else {
        Put32(base);
        if (!TypedOperand(line, t1, ops[0])) return false;
      }
      return ops.size() == 1 ? true : Fail("unexpected operand '" + std::string(ops[1].text) + "'");
    }
    case kOpPushI: {
      if (t1 < 0) t1 = kTypeImmediate;
      if (!need(1)) return false;
      int32_t imm = 0;
      // Signed values only: 32767 is the largest, and 40000 is refused instead of wrapping to a
      // negative number.
      if (!Immediate(ops[0].text, &imm, false)) return false;
      Put32(VM_MakeWord(op, t1, t2, imm));
      return ops.size() == 1 ? true : Fail("unexpected operand '" + std::string(ops[1].text) + "'");
    }
    case kOpPushv:
    case kOpPopv: {
      if (t1 < 0) t1 = kTypeVariable;
      if (!need(1)) return false;
      int kind = 0;
      if (!ScopeOf(ops[0].text, &kind)) {
        return Fail("unknown instance kind '" + std::string(ops[0].text) + "'");
      }
      Put32(VM_MakeWord(op, t1, t2, kind));
      return ops.size() == 1 ? true : Fail("unexpected operand '" + std::string(ops[1].text) + "'");
    }
    case kOpBreak: {
      if (t1 < 0) t1 = kTypeImmediate;
      if (!need(1)) return false;
      int32_t sub = 0;
      bool named = false;
      for (const NamedKind& b : kBreakOps) {
        if (ops[0].text == b.name) {
          sub = b.kind;
          named = true;
        }
      }
      // A name from the table wins; otherwise the operand may be any signed or unsigned 16-bit
      // number.
      if (!named && !Immediate(ops[0].text, &sub, true)) return false;
      Put32(VM_MakeWord(op, t1, t2, sub));
      return ops.size() == 1 ? true : Fail("unexpected operand '" + std::string(ops[1].text) + "'");
    }
    case kOpSet: {
      if (t1 < 0) t1 = 0;
      if (!need(1)) return false;
      int cmp = -1;
      for (const NamedKind& c : kComparisons) {
        if (ops[0].text == c.name) cmp = c.kind;
      }
      if (cmp < 0) return Fail("unknown comparison '" + std::string(ops[0].text) + "'");
      // The modifiers come after the comparison is in the word, so a mode= on the line overwrites
      // bits 8 to 11 of the result.
      uint32_t word = VM_MakeModeWord(op, t1, t2, cmp);
      if (!Modifiers(line, 1, &word)) return false;
      Put32(word);
      return true;
    }
    default: {
      // Words without an operand: arithmetic, conv, neg, not, dup, popz, ret, exit, callv.
      if (t1 < 0) t1 = 0;
      int32_t imm = 0;
      size_t next = 0;
      // The first operand is an optional immediate unless it is a modifier, so "dup.v 3" sets the
      // low bits while "dup.v mode=2" goes straight to Modifiers. A quoted token is not read as a
      // number either.
      if (!ops.empty() && !ops[0].quoted && !ops[0].text.starts_with("mode=") &&
          ops[0].text != "bit15") {
        if (!Immediate(ops[0].text, &imm, true)) return false;
        next = 1;
      }
      uint32_t word = VM_MakeWord(op, t1, t2, imm);
      if (!Modifiers(line, next, &word)) return false;
      Put32(word);
      return true;
    }
  }
}

// The size in bytes of the instruction a line will encode (first pass).
int LineSize(const Line& line) {
  // The sizes here must match what Encode writes for the same line, because nothing compares the
  // two later; a new instruction form has to be added in both places.
  if (line.mnemonic == ".word") return 4;
  const int opcode = line.opcode;
  // An unknown mnemonic is not an error yet. It counts as one word and Encode reports it in the
  // second pass.
  if (opcode < 0) return 4;
  const int t1 = line.typeCount == 0 ? -1 : line.types[0];
  switch (opcode) {
    case kOpCall: return 8;
    case kOpPush:
    case kOpPushL:
    case kOpPushG:
    case kOpPushB:
    // With no type the size is a placeholder, since Encode refuses such a line. A push of a double
    // takes 4 + 8 = 12 bytes.
    case kOpPop: return t1 < 0 ? 4 : 4 + OperandSizeOfType(t1);
    default: return 4;
  }
}

// Parses the mnemonic and type suffixes of one line's instruction part (labels already cut)
// into 'line'; 'at' is left where the operands start.
bool ParseHead(std::string_view text, Line* line, size_t* at, std::string* error) {
  *at = 0;
  while (*at < text.size() && !std::isspace(static_cast<unsigned char>(text[*at]))) ++*at;
  const std::string_view head = text.substr(0, *at);
  // This test has to come first: split at the dot, ".word" would be an empty mnemonic with the
  // type suffix "word".
  if (head == ".word") {
    line->mnemonic = head;
  } else {
    // The mnemonic ends at the first '.'; each later part is a type suffix.
    size_t dot = head.find('.');
    line->mnemonic = head.substr(0, dot);
    // "conv.i.v" yields the mnemonic "conv" and the suffixes "i" and "v". The count goes on past
    // the kept types so that Encode can see there were too many.
    while (dot != std::string::npos) {
      const size_t nextDot = head.find('.', dot + 1);
      const std::string_view suffix = head.substr(
          dot + 1, nextDot == std::string::npos ? std::string::npos : nextDot - dot - 1);
      const int type = VM_TypeBySuffix(CText(suffix).c_str());
      if (type < 0) {
        *error = "unknown type suffix '." + std::string(suffix) + "'";
        return false;
      }
      if (line->typeCount < kKeptTypes) line->types[line->typeCount] = type;
      ++line->typeCount;
      dot = nextDot;
    }
    line->opcode = OpcodeOf(line->mnemonic);
  }
  return true;
}

// Parses one line's instruction part (labels already cut) into 'line', its operands appended to
// 'tokens'.
bool ParseInstruction(std::string_view text, Line* line, std::vector<Token>* tokens,
                      std::deque<std::string>* unescaped, std::string* error) {
  size_t at = 0;
  if (!ParseHead(text, line, &at, error)) return false;
  // Taken before Tokenise appends, so the growth of the shared list is this line's operand count.
  line->firstOperand = static_cast<uint32_t>(tokens->size());
  if (!Tokenise(text, at, tokens, unescaped, error)) return false;
  line->operandCount = static_cast<uint32_t>(tokens->size()) - line->firstOperand;
  return true;
}

// Returns a view into 's', empty if it is all white space. It also removes the carriage return
// that CRLF line ends leave behind.
std::string_view Trim(std::string_view s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Overwrites bytes that already exist; the caller must have resized 'out' to cover them. Only the
// low 'bytes' bytes are kept, so a negative number cast to uint64_t is stored in two's complement.
void PutLE(std::vector<uint8_t>* out, uint64_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The first pass over 'text': each label's offset into 'labels', and each instruction line's
// number, text (labels cut) and offset to 'onLine', which gives the line's size in bytes or -1
// with 'error' set. False with 'error' ("line N: what") where a line fails.
template <typename OnLine>
bool ScanLines(const std::string& text, std::map<std::string, uint32_t>* labels,
               std::string* error, OnLine onLine) {
  uint32_t offset = 0;
  int number = 0;
  size_t start = 0;
  // The <= lets an empty last line through, and start = end + 1 then passes the size and ends the
  // loop, whether or not the text ends in a newline.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Blank and comment lines are counted too, so the numbers in errors match the source text.
    ++number;
    std::string_view rest = Trim(StripComment(std::string_view(text).substr(start, end - start)));
    start = end + 1;
    // Labels: identifiers followed by ':' at the start of the line.
    for (;;) {
      // One line may carry several labels: "a: b: ret" places both at the offset of ret. The colon
      // must follow the name directly.
      size_t i = 0;
      if (rest.empty() || !IsIdentStart(rest[0])) break;
      while (i < rest.size() && IsIdentChar(rest[i])) ++i;
      if (i >= rest.size() || rest[i] != ':') break;
      std::string label(rest.substr(0, i));
      // emplace does not overwrite, so the first definition stays in the map. A name already in
      // the caller's map counts as defined twice as well.
      if (!labels->emplace(label, offset).second) {
        *error = "line " + std::to_string(number) + ": label '" + label + "' defined twice";
        return false;
      }
      rest = Trim(rest.substr(i + 1));
    }
    // A line with labels alone takes no space, so its labels share the offset of the next
    // instruction, or mark the end of the code if none follows.
    if (rest.empty()) continue;
    std::string lineError;
    const int size = onLine(number, rest, offset, &lineError);
    if (size < 0) {
      *error = "line " + std::to_string(number) + ": " + lineError;
      return false;
    }
    offset += static_cast<uint32_t>(size);
  }
  return true;
}

}  // namespace

// Runs the first pass alone. Operands are not parsed, so a bad operand or an unknown mnemonic goes
// unnoticed, while a bad type suffix or a repeated label fails. The offsets agree with those of
// Assemble because both take their sizes from LineSize.
bool AssembleLabels(const std::string& text, std::map<std::string, uint32_t>* labels,
                    std::string* error) {
  return ScanLines(text, labels, error,
                   [](int, std::string_view rest, uint32_t, std::string* lineError) {
                     Line line;
                     size_t at = 0;
                     return ParseHead(rest, &line, &at, lineError) ? LineSize(line) : -1;
                   });
}

std::vector<uint32_t> AsmProgram::Words() const {
  // The bytes are copied as they lie, so the values equal the encoded words on a little-endian
  // host. Bytes beyond the last full word are dropped.
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

AsmProgram Assemble(const std::string& text, const AsmOptions& options) {
  AsmProgram program;
  std::vector<Line> lines;
  std::vector<Token> tokens;
  std::deque<std::string> unescaped;
  // Newlines plus one is the upper bound on instruction lines, so this vector does not reallocate.
  // The same figure is only an estimate for the tokens.
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  tokens.reserve(lines.capacity());
  uint32_t size = 0;
  const bool scanned = ScanLines(
      text, &program.labels, &program.error,
      [&](int number, std::string_view rest, uint32_t offset, std::string* lineError) {
        Line& line = lines.emplace_back();
        line.number = number;
        if (!ParseInstruction(rest, &line, &tokens, &unescaped, lineError)) return -1;
        line.offset = offset;
        line.sizeBytes = LineSize(line);
        size = offset + static_cast<uint32_t>(line.sizeBytes);
        return line.sizeBytes;
      });
  // The error is already in program.error. Labels found before the failing line stay in the
  // program, but no bytes have been written.
  if (!scanned) return program;
  program.bytes.reserve(size);
  // Created only now because the encoder reads the finished labels and tokens.
  Encoder encoder(options, &program, tokens);
  for (const Line& line : lines) {
    if (!encoder.Encode(line)) {
      // Encoding stops at the first bad line; what earlier lines produced stays in the program, so
      // callers have to check the error before using the bytes.
      program.error = "line " + std::to_string(line.number) + ": " + encoder.error();
      return program;
    }
  }
  return program;
}

// ==== CODE chunk images ====

CodeChunkImage BuildCodeChunk(const std::vector<CodeEntryDef>& entries, bool newLayout) {
  // In the new layout the image holds the bytecode, then the payload, the entries and the names.
  // In the old one each entry is followed directly by its own bytecode. Offsets are counted from
  // the start of the image.
  CodeChunkImage out;
  std::vector<uint8_t>& image = out.image;
  image.assign(4, 0);  // offset 0 means "none"
  const size_t n = entries.size();
  out.bytecodeOffsets.assign(n, 0);
  out.entryOffsets.assign(n, 0);
  const uint64_t entryBytes = newLayout ? 20 : 8;
  if (newLayout) {
    for (size_t i = 0; i < n; ++i) {
      // An entry with a parent shares the parent's bytecode. Its offset is filled in by a second
      // loop, after all own bytecode is placed, so a parent may come later in the list. The parent
      // index is not range-checked.
      if (entries[i].parent >= 0) continue;
      while (image.size() % 4 != 0) image.push_back(0);
      out.bytecodeOffsets[i] = image.size();
      image.insert(image.end(), entries[i].bytecode.begin(), entries[i].bytecode.end());
    }
    for (size_t i = 0; i < n; ++i) {
      if (entries[i].parent >= 0) out.bytecodeOffsets[i] = out.bytecodeOffsets[static_cast<size_t>(entries[i].parent)];
    }
  }
  while (image.size() % 4 != 0) image.push_back(0);
  out.payloadOffset = image.size();
  // The payload is the count and one offset per entry, 12 bytes for two entries. The entries
  // themselves lie after it.
  out.payloadSize = 4 + 4 * n;
  image.resize(image.size() + out.payloadSize, 0);
  PutLE(&image, out.payloadOffset, n, 4);
  for (size_t i = 0; i < n; ++i) {
    const CodeEntryDef& e = entries[i];
    const uint64_t at = image.size();
    out.entryOffsets[i] = at;
    PutLE(&image, out.payloadOffset + 4 + 4 * i, at, 4);
    const size_t length = e.parent >= 0 ? entries[static_cast<size_t>(e.parent)].bytecode.size() : e.bytecode.size();
    image.resize(at + entryBytes, 0);
    PutLE(&image, at + 4, length, 4);
    if (newLayout) {
      PutLE(&image, at + 8, e.locals, 2);
      PutLE(&image, at + 10, e.argWord, 2);
      // The distance is measured from this field, not from the start of the entry. With one entry
      // of 4 bytecode bytes, the code is at 4, the payload at 8 and the entry at 16, so the field
      // at 28 holds 4 - 28 = -24.
      const int64_t relative = static_cast<int64_t>(out.bytecodeOffsets[i]) - static_cast<int64_t>(at + 12);
      PutLE(&image, at + 12, static_cast<uint64_t>(relative), 4);
      PutLE(&image, at + 16, e.startOffset, 4);
    } else {
      out.bytecodeOffsets[i] = image.size();
      image.insert(image.end(), e.bytecode.begin(), e.bytecode.end());
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (entries[i].name.empty()) continue;
    // The name offset is patched in once the name's place is known. An unnamed entry keeps the 0
    // it was resized with.
    PutLE(&image, out.entryOffsets[i], image.size(), 4);
    image.insert(image.end(), entries[i].name.begin(), entries[i].name.end());
    image.push_back(0);
  }
  return out;
}

// Each string is stored as a 4-byte length, its characters and a NUL, and its offset points at the
// length. The four leading bytes keep 0 from being a string's offset: "ab" starts at 4, takes 7
// bytes, and the next string starts at 11.
StringTableImage::StringTableImage(const std::vector<std::string>& strings) {
  image.assign(4, 0);
  for (const std::string& s : strings) {
    offsets.push_back(static_cast<uint32_t>(image.size()));
    const auto length = static_cast<uint32_t>(s.size());
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(length >> (8 * i)));
    image.insert(image.end(), s.begin(), s.end());
    image.push_back(0);
  }
}

// Passes raw pointers into this object's buffers. AsmCode keeps the object alive until it has
// called Clear.
void StringTableImage::Install() const {
  GameFile_SetStringTable(image.data(), offsets.data(), static_cast<int32_t>(offsets.size()));
}

// Static because it resets the one global table, whichever image was installed last.
void StringTableImage::Clear() { GameFile_SetStringTable(nullptr, nullptr, 0); }

// ==== AsmCode ====

AsmCode::~AsmCode() {
  // Tears down in the reverse order of Load: the code object, the string table, then the chunk.
  // The buffers behind the table and the chunk are members and are freed only after this body has
  // run.
  code_.reset();
  if (strings_ != nullptr) StringTableImage::Clear();
  // The image is filled before Code_Load is called, so this also runs after a load that failed
  // there, but not after a failed assembly.
  if (!chunk_.image.empty()) Code_Unload();
}

bool AsmCode::Load(const std::string& text, uint16_t locals, uint16_t argc, const AsmOptions& options) {
  program_ = Assemble(text, options);
  if (!program_.ok()) {
    error_ = program_.error;
    return false;
  }
  CodeEntryDef entry;
  entry.name = "test_code";
  entry.bytecode = program_.bytes;
  entry.locals = locals;
  entry.argWord = argc;
  // A single entry in the new layout; its index is 0, which is what CCode is given below.
  chunk_ = BuildCodeChunk({entry}, true);
  if (!Code_Load(chunk_.image.data(), chunk_.image.size(), chunk_.payloadOffset, chunk_.payloadSize, true, &error_)) {
    return false;
  }
  // The table is built from the assembled strings in the same order, so the indices encoded in the
  // pushes match it. It is installed before the code object is created.
  strings_ = std::make_unique<StringTableImage>(program_.strings);
  strings_->Install();
  code_ = std::make_unique<CCode>(0);
  return true;
}

}  // namespace test
