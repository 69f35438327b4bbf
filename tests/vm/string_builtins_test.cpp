// The string built-ins called in process: searches and edits on random texts of 1- to 4-byte
// characters against a reference written on decoded code points (both the byte-search path of
// well-formed text and the code-point walk of malformed text), the error paths with errors
// raised and suppressed, and arguments that must not size an allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/values.h"
#include "value/value_services.h"
#include "vm/errors.h"
#include "vm/language_builtins_internal.h"

namespace string_builtins_test {

namespace {

using test::ErrorOf;
using test::Real;
using test::StringValue;

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// One argument of a call: a string or a real.
struct Arg {
  Arg(const std::string& s) : isText(true), text(s) {}  // NOLINT: implicit for brevity
  Arg(const char* s) : isText(true), text(s) {}         // NOLINT
  Arg(double d) : number(d) {}                          // NOLINT
  bool isText = false;
  std::string text;
  double number = 0;
};

using Handler = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Calls 'handler' and returns its result (the caller frees it).
RValue Call(Handler handler, const std::vector<Arg>& args) {
  std::vector<RValue> values;
  for (const Arg& a : args) values.push_back(a.isText ? StringValue(a.text.c_str()) : Real(a.number));
  RValue result;
  RValue_SetUndefined(&result);
  struct Cleanup {
    std::vector<RValue>& v;
    ~Cleanup() {
      for (RValue& x : v) RValue_Free(&x);
      ScratchTextReset();
    }
  } cleanup{values};
  handler(result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
  return result;
}

double Number(Handler handler, const std::vector<Arg>& args) {
  RValue r = Call(handler, args);
  const double d = r.Kind() == kKindReal ? r.val : std::nan("");
  RValue_Free(&r);
  return d;
}

std::string Text(Handler handler, const std::vector<Arg>& args) {
  RValue r = Call(handler, args);
  std::string s = "<not a string>";
  if (r.Kind() == kKindString && r.pRefString != nullptr && r.pRefString->text != nullptr) {
    s.assign(r.pRefString->text, static_cast<size_t>(r.pRefString->size));
    EXPECT_EQ(std::strlen(r.pRefString->text), static_cast<size_t>(r.pRefString->size));
  }
  RValue_Free(&r);
  return s;
}

class StringBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
  void TearDown() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
};

// ---- Reference on code points ----

// Texts are vectors of characters, each one UTF-8 encoded character.
using Chars = std::vector<std::string>;

std::string Join(const Chars& c, size_t from = 0, size_t to = std::string::npos) {
  std::string s;
  for (size_t i = from; i < c.size() && i < to; ++i) s += c[i];
  return s;
}

bool MatchAt(const Chars& str, const Chars& sub, size_t i) {
  if (i + sub.size() > str.size()) return false;
  for (size_t k = 0; k < sub.size(); ++k) {
    if (str[i + k] != sub[k]) return false;
  }
  return true;
}

int64_t RefPos(const Chars& sub, const Chars& str) {
  if (sub.empty() || str.empty()) return 0;
  for (size_t i = 0; i < str.size(); ++i) {
    if (MatchAt(str, sub, i)) return static_cast<int64_t>(i) + 1;
  }
  return 0;
}

int64_t RefPosExt(const Chars& sub, const Chars& str, int64_t start) {
  if (str.empty() || start < 0) return 0;
  for (int64_t i = start; i < static_cast<int64_t>(str.size()); ++i) {
    if (MatchAt(str, sub, static_cast<size_t>(i))) return i + 1;
  }
  return 0;
}

int64_t RefLastPos(const Chars& sub, const Chars& str) {
  if (str.empty()) return 0;
  if (sub.empty()) return static_cast<int64_t>(str.size());
  for (int64_t i = static_cast<int64_t>(str.size()) - 1; i >= 0; --i) {
    if (MatchAt(str, sub, static_cast<size_t>(i))) return i + 1;
  }
  return 0;
}

int64_t RefLastPosExt(const Chars& sub, const Chars& str, int64_t start) {
  const int64_t l = static_cast<int64_t>(str.size());
  const int64_t s = static_cast<int64_t>(sub.size());
  if (start < 1 || s > l) return 0;
  for (int64_t i = std::min(start, l - s + 1) - 1; i >= 0; --i) {
    if (MatchAt(str, sub, static_cast<size_t>(i))) return i + 1;
  }
  return 0;
}

int64_t RefCount(const Chars& sub, const Chars& str) {
  if (sub.empty()) return static_cast<int64_t>(str.size());
  int64_t n = 0;
  for (size_t i = 0; i < str.size(); ++i) n += MatchAt(str, sub, i) ? 1 : 0;
  return n;
}

std::string RefReplaceAll(const Chars& str, const Chars& sub, const std::string& with) {
  if (sub.empty()) return Join(str);
  std::string out;
  for (size_t i = 0; i < str.size();) {
    if (MatchAt(str, sub, i)) {
      out += with;
      i += sub.size();
    } else {
      out += str[i++];
    }
  }
  return out;
}

Chars RandomChars(std::mt19937& rng, int maxLength) {
  static const char* const kAlphabet[] = {"a", "b", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  const int length = std::uniform_int_distribution<int>(0, maxLength)(rng);
  Chars c;
  for (int i = 0; i < length; ++i) c.push_back(kAlphabet[std::uniform_int_distribution<int>(0, 4)(rng)]);
  return c;
}

TEST_F(StringBuiltinsTest, SearchesAndEditsMatchTheReference) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    const Chars str = RandomChars(rng, 12);
    const Chars sub = RandomChars(rng, 3);
    const std::string s = Join(str);
    const std::string u = Join(sub);
    const int64_t a = std::uniform_int_distribution<int>(-2, 15)(rng);
    const int64_t b = std::uniform_int_distribution<int>(-2, 15)(rng);
    SCOPED_TRACE("str '" + s + "' sub '" + u + "' a " + std::to_string(a) + " b " + std::to_string(b));
    const double da = static_cast<double>(a);
    const double db = static_cast<double>(b);
    EXPECT_EQ(Number(F_StringPos, {u, s}), RefPos(sub, str));
    EXPECT_EQ(Number(F_StringPosExt, {u, s, da}), RefPosExt(sub, str, a));
    EXPECT_EQ(Number(F_StringLastPos, {u, s}), RefLastPos(sub, str));
    EXPECT_EQ(Number(F_StringLastPosExt, {u, s, da}), RefLastPosExt(sub, str, a));
    EXPECT_EQ(Number(F_StringCount, {u, s}), RefCount(sub, str));
    EXPECT_EQ(Number(F_StringLength, {s}), static_cast<double>(str.size()));
    EXPECT_EQ(Text(F_StringReplaceAll, {s, u, "<>"}), RefReplaceAll(str, sub, "<>"));

    const size_t from = static_cast<size_t>(std::max<int64_t>(a - 1, 0));
    const size_t count = static_cast<size_t>(std::max<int64_t>(b, 0));
    EXPECT_EQ(Text(F_StringCopy, {s, da, db}), Join(str, from, from + count));
    const bool deletes = b > 0 && a >= 1 && a <= static_cast<int64_t>(str.size());
    EXPECT_EQ(Text(F_StringDelete, {s, da, db}),
              deletes ? Join(str, 0, from) + Join(str, from + count) : s);
    const size_t at = std::min(from, str.size());
    EXPECT_EQ(Text(F_StringInsert, {u, s, da}), Join(str, 0, at) + u + Join(str, at));
    EXPECT_EQ(Text(F_StringCharAt, {s, da}), from < str.size() ? str[from] : "");

    // The same text made malformed by a stray continuation byte at its end: the code-point walk
    // must find what the byte search finds, and never match inside the stray byte.
    if (!sub.empty()) {
      const std::string bad = s + "\x80";
      EXPECT_EQ(Number(F_StringPos, {u, bad}), RefPos(sub, str));
      EXPECT_EQ(Number(F_StringLastPos, {u, bad}), RefLastPos(sub, str));
      EXPECT_EQ(Number(F_StringLastPosExt, {u, bad, da}), RefLastPosExt(sub, str, a));
      EXPECT_EQ(Number(F_StringCount, {u, bad}), RefCount(sub, str));
      // Copied characters are decoded and encoded again: the stray byte becomes a zero byte,
      // which ends the result.
      EXPECT_EQ(Text(F_StringReplaceAll, {bad, u, "<>"}), RefReplaceAll(str, sub, "<>"));
    }
  }
}

// Longer texts, where the byte search tests sixteen places at a time: every place of a match,
// including the last ones of the text, is found as the reference finds it.
TEST_F(StringBuiltinsTest, LongTextSearchesMatchTheReference) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    Chars str = RandomChars(rng, 400);
    Chars sub = RandomChars(rng, 5);
    if (sub.empty()) sub.push_back("a");
    if (round % 3 == 0) str.insert(str.end(), sub.begin(), sub.end());  // a match at the very end
    const std::string s = Join(str);
    const std::string u = Join(sub);
    SCOPED_TRACE("round " + std::to_string(round) + " sub '" + u + "'");
    EXPECT_EQ(Number(F_StringPos, {u, s}), RefPos(sub, str));
    EXPECT_EQ(Number(F_StringCount, {u, s}), RefCount(sub, str));
    EXPECT_EQ(Number(F_StringLastPos, {u, s}), RefLastPos(sub, str));
    EXPECT_EQ(Text(F_StringReplaceAll, {s, u, "#"}), RefReplaceAll(str, sub, "#"));
  }
}

// Text that turns malformed after a match, or between matches: the search switches from bytes
// to the code-point walk where the bad bytes start. A stray 0x80 takes the byte after it as its
// continuation, so the "a" that follows is not a character of its own.
TEST_F(StringBuiltinsTest, MalformedBytesPartWayThroughTheText) {
  EXPECT_EQ(Number(F_StringPos, {"b", "ab\xFF\xFF"}), 2);
  EXPECT_EQ(Number(F_StringPos, {"z", "ab\xFF\xFF"}), 0);
  EXPECT_EQ(Number(F_StringCount, {"a", "a a\x80" "a a"}), 3);
  EXPECT_EQ(Number(F_StringPosExt, {"a", "a a\x80" "a a", 2.0}), 3);
  EXPECT_EQ(Number(F_StringPosExt, {"a", "a a\x80" "a a", 3.0}), 6);
  EXPECT_EQ(Number(F_StringPos, {"b", "\x80" "bb"}), 2);
  EXPECT_EQ(Text(F_StringReplaceAll, {"a a\x80" "a a", "a", "x"}), "x x! x");  // 0x80 0x61 is U+0021
}

TEST_F(StringBuiltinsTest, SetByteBeyondTheEndReportsAndKeepsTheText) {
  for (double index : {0.0, 4.0, -1.0, 1e300}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ErrorOf([&] { Text(F_StringSetByteAt, {"abc", index, 65.0}); }),
              "string_set_byte_at : index beyond end of string");
    g_SuppressErrors = true;
    g_ErrorRaised = false;
    EXPECT_EQ(Text(F_StringSetByteAt, {"abc", index, 65.0}), "abc");
    EXPECT_TRUE(g_ErrorRaised);
    g_SuppressErrors = false;
  }
}

// Counts that no string could hold are refused before anything is allocated.
TEST_F(StringBuiltinsTest, RepeatBeyondAStringsSizeIsAnError) {
  const double huge[] = {2e9, 1e300, HUGE_VAL, 4294967297.0};
  for (double count : huge) {
    SCOPED_TRACE(count);
    EXPECT_EQ(ErrorOf([&] { Text(F_StringRepeat, {"ab", count}); }),
              "string_repeat : the result would be longer than a string can be");
    g_SuppressErrors = true;
    EXPECT_EQ(Text(F_StringRepeat, {"ab", count}), "");
    g_SuppressErrors = false;
  }
  for (double count : {-HUGE_VAL, -1e300, std::nan(""), 0.0, 0.9}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Text(F_StringRepeat, {"ab", count}), ""); }), "");
  }
  // A large repeat that fits is exact: 1 MiB of "ab".
  const std::string big = Text(F_StringRepeat, {"ab", 524288.0});
  ASSERT_EQ(big.size(), 1048576u);
  EXPECT_EQ(big.find_first_not_of("ab"), std::string::npos);
  EXPECT_EQ(big.find("aa"), std::string::npos);
  EXPECT_EQ(big.find("bb"), std::string::npos);
}

// A replacement whose result no string could hold is refused after counting the matches.
TEST_F(StringBuiltinsTest, ReplaceBeyondAStringsSizeIsAnError) {
  const std::string text(1 << 20, 'a');
  const std::string with(4096, 'b');  // 2^20 matches of 4 KB: 4 GB
  EXPECT_EQ(ErrorOf([&] { Text(F_StringReplaceAll, {text, "a", with}); }),
            "string_replace_all : the result would be longer than a string can be");
  g_SuppressErrors = true;
  EXPECT_EQ(Text(F_StringReplaceAll, {text, "a", with}), "");
  g_SuppressErrors = false;
  // The single form makes one replacement only.
  EXPECT_EQ(Text(F_StringReplace, {text, "a", with}).size(), text.size() - 1 + with.size());
}

// Widths and decimals are limited to 2^20 characters each; within that the text is whole.
TEST_F(StringBuiltinsTest, FormatNeverTruncatesOrOverruns) {
  const std::string wide = Text(F_StringFormat, {1.5, 400.0, 2.0});
  EXPECT_EQ(wide.size(), 403u);
  EXPECT_EQ(wide.substr(wide.size() - 4), "1.50");
  EXPECT_EQ(wide.find_first_not_of(' '), 399u);
  const std::string capped = Text(F_StringFormat, {1.0, 2147483647.0, 2147483647.0});
  EXPECT_EQ(capped.size(), (1u << 20) * 2 + 1);
  EXPECT_EQ(Text(F_StringFormat, {1e300, 0.0, 2.0}).size(), 304u);  // 301 digits, ".", 2 decimals
}

// Calls 'handler' with 'args', which stay the caller's (a string argument keeps its record, and
// with it the place the record remembers from the call before); returns the result's text or
// number as text.
std::string CallKeeping(Handler handler, std::vector<RValue>& args) {
  RValue result;
  RValue_SetUndefined(&result);
  handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
  std::string out;
  if (result.Kind() == kKindString && result.pRefString != nullptr) {
    out = result.pRefString->text;
  } else if (result.Kind() == kKindReal) {
    out = std::to_string(result.val);
  }
  RValue_Free(&result);
  ScratchTextReset();
  return out;
}

// Positions asked one after another of the same text record, forwards, backwards and past the
// end, give the reference's answers: the record's remembered place never leaks into a later
// call. The malformed variant (a stray continuation byte, a lead byte cut short at the end) is
// checked against the same call on a fresh record, which walks from the start.
TEST_F(StringBuiltinsTest, PositionsInOneTextMatchTheReferenceInAnyOrder) {
  std::mt19937 rng(31);
  for (const bool malformed : {false, true}) {
    Chars str = RandomChars(rng, 300);
    while (str.size() < 200) str.push_back("\xE2\x82\xAC");
    std::string s = Join(str);
    if (malformed) s = "ab\x80" + s + "\xF0\x9F";
    RValue shared = StringValue(s.c_str());
    for (int round = 0; round < 600; ++round) {
      const double a = std::uniform_int_distribution<int>(-2, 310)(rng);
      const double b = std::uniform_int_distribution<int>(-2, 40)(rng);
      const int which = round % 6;
      SCOPED_TRACE("malformed " + std::to_string(malformed) + " round " + std::to_string(round));
      const Handler handlers[] = {F_StringCopy, F_StringCharAt, F_StringOrdAt,
                                  F_StringDelete, F_StringLength, F_StringInsert};
      std::vector<RValue> args;
      std::vector<RValue> freshArgs;
      if (which == 5) {
        args = {StringValue("<>"), shared, Real(a)};
        freshArgs = {StringValue("<>"), StringValue(s.c_str()), Real(a)};
      } else {
        args = {shared, Real(a), Real(b)};
        freshArgs = {StringValue(s.c_str()), Real(a), Real(b)};
      }
      const std::string kept = CallKeeping(handlers[which], args);
      const std::string fresh = CallKeeping(handlers[which], freshArgs);
      EXPECT_EQ(kept, fresh);
      if (!malformed) {
        const size_t from = static_cast<size_t>(std::max(a - 1, 0.0));
        const size_t count = static_cast<size_t>(std::max(b, 0.0));
        if (which == 0) {
          EXPECT_EQ(kept, Join(str, from, from + count));
        }
        if (which == 1) {
          EXPECT_EQ(kept, from < str.size() ? str[from] : "");
        }
        if (which == 4) {
          EXPECT_EQ(kept, std::to_string(static_cast<double>(str.size())));
        }
      }
      for (RValue& v : freshArgs) RValue_Free(&v);
      if (which == 5) RValue_Free(&args[0]);
    }
    RValue_Free(&shared);
  }
}

// string() of whole-number kinds writes their decimal digits, as the text form does.
TEST_F(StringBuiltinsTest, StringOfIntegerKindsWritesTheirDigits) {
  const struct {
    uint32_t kind;
    int64_t n;
    const char* expected;
  } kCases[] = {
      {kKindInt32, 0, "0"},
      {kKindInt32, -42, "-42"},
      {kKindInt32, 2147483647, "2147483647"},
      {kKindInt64, 9007199254740993, "9007199254740993"},
      {kKindInt64, INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    RValue arg{};
    if (c.kind == kKindInt32) {
      arg.v32 = static_cast<int32_t>(c.n);
    } else {
      arg.v64 = c.n;
    }
    arg.kind = c.kind;
    std::vector<RValue> args = {arg};
    EXPECT_EQ(CallKeeping(F_String, args), c.expected);
  }
}

// A megabyte of text: the searches and edits finish and give exact answers.
TEST_F(StringBuiltinsTest, MegabyteTexts) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "abc\xC3\xA9" "defghijklm";  // 14 characters each
  ASSERT_GT(text.size(), 1000000u);
  EXPECT_EQ(Number(F_StringCount, {"\xC3\xA9", text}), 70000);
  EXPECT_EQ(Number(F_StringPos, {"m", text}), 14);
  EXPECT_EQ(Number(F_StringLastPos, {"a", text}), 69999.0 * 14 + 1);
  EXPECT_EQ(Number(F_StringLength, {text}), 70000.0 * 14);
  const std::string replaced = Text(F_StringReplaceAll, {text, "\xC3\xA9", "E"});
  EXPECT_EQ(replaced.size(), text.size() - 70000);
  EXPECT_EQ(Text(F_StringCopy, {text, 69999.0 * 14 + 4, 3.0}), "\xC3\xA9" "de");
}

}  // namespace

}  // namespace string_builtins_test
