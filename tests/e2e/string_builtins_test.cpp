// The string built-ins end to end: one game per group logs one line per case from its create
// event, run by the real runner and judged on the whole log. Texts mix 1- to 4-byte characters
// (a, é, €, 😀) because positions count characters, not bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace string_builtins_test {

namespace {

using e2e::Call;
using e2e::Describe;
using e2e::GameEnd;
using e2e::Log;
using e2e::Logged;
using e2e::Real;
using e2e::RunGame;
using test::GameRunResult;

// "aé€😀b": five characters in eleven bytes.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b";
// The byte cases rely on these two bytes: string_byte_at reads them as 195 and 169, and setting
// the second to 170 gives \xC3\xAA.
const std::string kE = "\xC3\xA9";        // é
const std::string kEuro = "\xE2\x82\xAC";  // €
const std::string kGrin = "\xF0\x9F\x98\x80";  // 😀

// Pushes one argument.
std::string S(const std::string& text) {
  // The text ends up inside a quoted literal of line-based script code, so quotes, backslashes and
  // line breaks have to be escaped. The three characters a\b come out as a\\b. The bytes of é, €
  // or 😀 pass through unchanged, since no byte of a multi-byte UTF-8 character equals an ASCII
  // character.
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (c == '\r') {
      // A raw line break would split the push instruction over two lines, so it is written as a
      // backslash and a letter.
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return "push.s \"" + escaped + "\"\nconv.s.v\n";
}
// Takes the built-in's name and code snippets that push its arguments, not finished values. That
// lets a case nest one built-in in another by passing a Call(...) as an argument. The call to
// e2e::Show is qualified because this overload has the same name.
std::string Show(const std::string& name, const std::vector<std::string>& args) {
  return e2e::Show(Call(name, args));
}

// Runs 'code' in the create event between the "begin" and "end" lines, then ends the game.
GameRunResult RunCreateCode(const std::string& code) {
  // The "end" line is logged after all of the code, so a script error on the way leaves it out of
  // the log; the test for string_set_byte_at outside the text relies on that.
  return RunGame({Log("begin") + code + Log("end") + GameEnd() + "exit.i\n", "", {}});
}

// The code may also store variables before its Show, and the cases of one list run in order in one
// event, so a later case can read what an earlier one stored. The expected text may hold line
// breaks of its own, as "a\r\nb" does, so a case is not necessarily one line of the log.
struct Case {
  std::string code;      // one Show(...)
  std::string expected;  // the line it logs, without the newline
};

// Runs all cases in one game and compares the whole log, then names the first differing case.
void ExpectCases(const std::vector<Case>& cases) {
  std::string code;
  std::string expected;
  for (const Case& c : cases) {
    code += c.code;
    expected += c.expected + "\n";
  }
  const GameRunResult r = RunCreateCode(code);
  // A failed ASSERT returns from this helper, not from the test that called it, so code after the
  // call still runs. The locale test depends on this to restore the environment.
  ASSERT_FALSE(r.timedOut) << Describe(r);
  const std::string logged = Logged(r);
  // EXPECT rather than ASSERT, so that the search for the differing case below still runs. This
  // comparison of the whole log is also what catches extra output after the last case, which the
  // loop does not look at.
  EXPECT_EQ(logged, expected) << Describe(r);
  // Point at the first case whose lines differ.
  size_t pos = 0;
  // The log is cut by the lengths of the expected texts. With "5\n" and "11\n" expected first, the
  // third case starts at offset 2 + 3 = 5. The newline belongs to the compared piece, so a logged
  // line that merely starts with the expected text is still a mismatch.
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string want = cases[i].expected + "\n";
    // With a log that ends early, pos can equal its size; substr then gives an empty text, which
    // differs from the expected one and names the first case without output.
    const std::string got = logged.substr(std::min(pos, logged.size()), want.size());
    if (got != want) {
      ADD_FAILURE() << "case " << i << ": got '" << got << "', expected '" << want << "'\n"
                    << cases[i].code;
      // The offsets hold only while every earlier case matched. After a mismatch the following
      // pieces could be shifted, so going on would report cases that are fine.
      break;
    }
    pos += want.size();
  }
}

// Fractional positions are cut, not rounded: 2.7 reads the second character and 3.5 the third. NaN
// and positions below 1 read the first character. Past the end the built-ins differ:
// string_char_at gives an empty text, string_ord_at gives -1, and string_byte_at stays on the last
// byte, so position 9 of é gives 169.
TEST(StringBuiltinsE2E, CharactersAndBytesByPosition) {
  // Position 0 is not treated alike: string_copy and string_insert take it as the start of the
  // text, while string_delete removes nothing. Counts reaching past the end stop at the end. A
  // zero byte ends the text, so setting byte 3 of "abc" to 0 leaves "ab"; 256 keeps just its low
  // byte, 0, and written at byte 1 it leaves an empty text.
  ExpectCases({
      {Show("string_length", {S(kMixed)}), "5"},
      {Show("string_byte_length", {S(kMixed)}), "11"},
      {Show("string_length", {S("")}), "0"},
      {Show("string_char_at", {S("abc"), Real("0")}), "a"},
      {Show("string_char_at", {S("abc"), Real("1")}), "a"},
      {Show("string_char_at", {S("abc"), Real("4")}), ""},
      {Show("string_char_at", {S(kMixed), Real("4")}), kGrin},
      {Show("string_char_at", {S(kMixed), Real("-5")}), "a"},
      {Show("string_char_at", {S("abc"), Real("-1e300")}), "a"},
      {Show("string_char_at", {S("abc"), Real("0.5")}), "a"},
      {Show("string_char_at", {S("abc"), Real("2.7")}), "b"},
      {Show("string_char_at", {S("abc"), Real("3.5")}), "c"},
      {Show("string_char_at", {S("abc"), Real("nan")}), "a"},
      {Show("string_char_at", {S("abc"), Real("1e300")}), ""},
      {Show("string_ord_at", {S("abc"), Real("4")}), "-1"},
      {Show("string_ord_at", {S(kMixed), Real("3")}), "8364"},
      {Show("string_ord_at", {S(kMixed), Real("4")}), "128512"},
      {Show("string_copy", {S("h" + kE + "llo"), Real("2"), Real("3")}), kE + "ll"},
      {Show("string_copy", {S("h" + kE + "llo"), Real("9"), Real("2")}), ""},
      {Show("string_copy", {S("h" + kE + "llo"), Real("2"), Real("-1")}), ""},
      {Show("string_copy", {S(kMixed), Real("3"), Real("100")}), kEuro + kGrin + "b"},
      {Show("string_copy", {S(kMixed), Real("0"), Real("2")}), "a" + kE},
      {Show("string_copy", {S("abc"), Real("2"), Real("inf")}), "bc"},
      {Show("string_copy", {S("abc"), Real("nan"), Real("2")}), "ab"},
      {Show("string_copy", {S("abc"), Real("1e10"), Real("1")}), ""},
      {Show("string_delete", {S("abc"), Real("0"), Real("1")}), "abc"},
      {Show("string_delete", {S("abc"), Real("2"), Real("5")}), "a"},
      {Show("string_delete", {S("abc"), Real("3"), Real("1")}), "ab"},
      {Show("string_delete", {S("abc"), Real("4"), Real("1")}), "abc"},
      {Show("string_delete", {S("abc"), Real("1"), Real("0")}), "abc"},
      {Show("string_delete", {S(kMixed), Real("2"), Real("2")}), "a" + kGrin + "b"},
      {Show("string_insert", {S("X"), S("abc"), Real("0")}), "Xabc"},
      {Show("string_insert", {S("X"), S("abc"), Real("9")}), "abcX"},
      {Show("string_insert", {S("X"), S(kMixed), Real("3")}), "a" + kE + "X" + kEuro + kGrin + "b"},
      {Show("string_insert", {S(kEuro), S("abc"), Real("4")}), "abc" + kEuro},
      {Show("string_byte_at", {S(kE), Real("1")}), "195"},
      {Show("string_byte_at", {S(kE), Real("2")}), "169"},
      {Show("string_byte_at", {S(kE), Real("9")}), "169"},
      {Show("string_byte_at", {S(kE), Real("0")}), "195"},
      {Show("string_byte_at", {S(""), Real("1")}), "0"},
      {Show("string_set_byte_at", {S("abc"), Real("2"), Real("90")}), "aZc"},
      {Show("string_set_byte_at", {S("abc"), Real("3"), Real("0")}), "ab"},
      {Show("string_set_byte_at", {S("abc"), Real("1"), Real("256")}), ""},
      {Show("string_set_byte_at", {S(kE), Real("2"), Real("170")}), "\xC3\xAA"},
  });
}

// string_pos_ext looks after its start position: "b" in "abcb" from 2 skips the match at 2 and
// gives 4. Matches are counted with overlaps, so "aba" occurs twice in "ababa". Texts compare by
// their code points as they stand: an e followed by a combining accent does not count as é.
TEST(StringBuiltinsE2E, SearchingCountsCharacterPositions) {
  // The second € is character 4 but starts at byte 6, counting from 1 (1 + 3 + 1 bytes precede
  // it), so a result given in bytes would show.
  const std::string euros = "x" + kEuro + "y" + kEuro;  // x€y€
  // An empty search text has a separate result per built-in: string_pos gives 0, string_pos_ext
  // from 0 gives 1, string_last_pos gives the length, and string_count gives the number of
  // characters.
  ExpectCases({
      {Show("string_pos", {S("b"), S("abcb")}), "2"},
      {Show("string_last_pos", {S("b"), S("abcb")}), "4"},
      {Show("string_pos_ext", {S("b"), S("abcb"), Real("2")}), "4"},
      {Show("string_pos_ext", {S("b"), S("abcb"), Real("-1")}), "0"},
      {Show("string_last_pos_ext", {S("b"), S("abcb"), Real("3")}), "2"},
      {Show("string_last_pos_ext", {S("b"), S("abcb"), Real("0")}), "0"},
      {Show("string_count", {S("aa"), S("aaa")}), "2"},
      {Show("string_count", {S(kE), S(kE + kE)}), "2"},
      {Show("string_pos", {S(""), S("abc")}), "0"},
      {Show("string_pos_ext", {S(""), S("abc"), Real("0")}), "1"},
      {Show("string_pos_ext", {S(""), S("abc"), Real("3")}), "0"},
      {Show("string_pos", {S(kGrin + "b"), S(kMixed)}), "4"},
      {Show("string_pos", {S(kEuro), S(euros)}), "2"},
      {Show("string_last_pos", {S(kEuro), S(euros)}), "4"},
      {Show("string_pos_ext", {S(kEuro), S(euros), Real("2")}), "4"},
      {Show("string_last_pos_ext", {S(kEuro), S(euros), Real("3")}), "2"},
      {Show("string_last_pos_ext", {S(kEuro), S(euros), Real("99")}), "4"},
      {Show("string_last_pos", {S(""), S("abc")}), "3"},
      {Show("string_last_pos", {S("z"), S("")}), "0"},
      {Show("string_count", {S(""), S("a" + kE + kEuro)}), "3"},
      {Show("string_count", {S("x"), S("")}), "0"},
      {Show("string_count", {S("aba"), S("ababa")}), "2"},
      {Show("string_count", {S("ab"), S("ababab")}), "3"},
      {Show("string_count", {S(kE), S("e\xCC\x81" + kE)}), "1"},
      {Show("string_pos", {S("z"), S("abc")}), "0"},
      // One character in texts around sixteen bytes, searched by a loop or by memchr.
      {Show("string_pos", {S("p"), S("abcdefghijklmnop")}), "16"},
      {Show("string_pos", {S("q"), S("abcdefghijklmnop")}), "0"},
      {Show("string_pos", {S("q"), S("abcdefghijklmnopq")}), "17"},
      {Show("string_pos", {S("a"), S("bbbbbbbbbbbbbbbbbbbba")}), "21"},
      {Show("string_count", {S("p"), S("pbcdefghijklmnop")}), "2"},
      {Show("string_pos", {S("abc"), S("")}), "0"},
      {Show("string_last_pos_ext", {S("bc"), S("abc"), Real("9")}), "2"},
      {Show("string_last_pos_ext", {S("abcd"), S("abc"), Real("9")}), "0"},
      {Show("string_last_pos", {S(kE), S("a" + kE + "a" + kE)}), "4"},
      // Malformed text: the lead byte 0xC3 takes the "a" after it as its continuation, so the
      // "b" is the second character.
      {Show("string_pos", {S("b"), S("\xC3" "ab")}), "2"},
      {Show("string_count", {S("b"), S("\xC3" "abb")}), "2"},
  });
}

// Unlike string_count, replacing goes on after the end of a match: "aaa" with "aa" replaced by "b"
// becomes "ba", not two overlapping replacements. An empty search text leaves the subject
// unchanged. A # after a backslash stays as it is, and the backslash stays too.
TEST(StringBuiltinsE2E, BuildsNewTexts) {
  // Character codes wrap in some cases: chr of -191 gives "A" because -191 + 256 = 65, and
  // ansi_char of 321 gives it because 321 - 256 = 65. In string_format the width covers the sign
  // and the whole part without the decimals: widths 5 and 2 give "    3" plus ".14", and 300 and
  // 300 give 300 + 1 + 300 = 601 characters. A number wider than its width is not cut.
  ExpectCases({
      {Show("string_repeat", {S("ab"), Real("3")}), "ababab"},
      {Show("string_repeat", {S(kE), Real("2")}), kE + kE},
      {Show("string_repeat", {S("ab"), Real("0")}), ""},
      {Show("string_repeat", {S("ab"), Real("-2")}), ""},
      {Show("string_repeat", {S("ab"), Real("nan")}), ""},
      {Show("string_repeat", {S(""), Real("1e300")}), ""},
      {Show("string_letters", {S("a1" + kE + "-B2")}), "aB"},
      {Show("string_digits", {S("a1" + kE + "-B2")}), "12"},
      {Show("string_lettersdigits", {S("a1" + kE + "-B2_")}), "a1B2"},
      {Show("string_replace", {S("a-b-c"), S("-"), S("+")}), "a+b-c"},
      {Show("string_replace_all", {S("a-b-c"), S("-"), S("+")}), "a+b+c"},
      {Show("string_replace_all", {S(kE + kE + kE), S(kE), S("e")}), "eee"},
      {Show("string_replace_all", {S("abc"), S(""), S("x")}), "abc"},
      {Show("string_replace_all", {S("aaa"), S("aa"), S("b")}), "ba"},
      {Show("string_replace", {S("abc"), S("z"), S("y")}), "abc"},
      {Show("string_replace_all", {S("a" + kEuro + "b" + kEuro), S(kEuro), S("")}), "ab"},
      {Show("string_replace_all", {S("a.b"), S("."), S(kGrin)}), "a" + kGrin + "b"},
      {Show("string_hash_to_newline", {S("a#b")}), "a\r\nb"},
      {Show("string_hash_to_newline", {S("a\\#b")}), "a\\#b"},
      {Show("string_hash_to_newline", {S("##" + kE)}), "\r\n\r\n" + kE},
      {Show("string_hash_to_newline", {Real("12")}), "12"},
      {Show("chr", {Real("8364")}), kEuro},
      {Show("chr", {Real("65")}), "A"},
      {Show("chr", {Real("0")}), ""},
      {Show("chr", {Real("-191")}), "A"},
      {Show("chr", {Real("128512")}), kGrin},
      {Show("ansi_char", {Real("200")}), "\xC8"},
      {Show("ansi_char", {Real("321")}), "A"},
      {Show("ansi_char", {Real("256")}), ""},
      {Show("ord", {S(kEuro + "x")}), "8364"},
      {Show("ord", {S("")}), "0"},
      {Show("string", {Real("3")}), "3"},
      {Show("string", {Real("3.14159")}), "3.14"},
      {Show("string", {Real("-2.5")}), "-2.50"},
      {Show("string", {Real("-0.5")}), "-0.50"},
      {Show("string", {Real("1e20")}), "100000000000000000000.00"},
      {Show("string", {Real("nan")}), "NaN"},
      {Show("string", {Real("inf")}), "inf"},
      {Show("string", {Real("-inf")}), "-inf"},
      {Show("string", {S(kE)}), kE},
      {Show("string_format", {Real("3.14159"), Real("0"), Real("0")}), "3"},
      {Show("string_format", {Real("3.14159"), Real("5"), Real("2")}), "    3.14"},
      {Show("string_format", {S("x"), Real("5"), Real("2")}), "x"},
      {Show("string_format", {Real("-3.14159"), Real("3"), Real("3")}), " -3.142"},
      {Show("string_format", {Real("1234567"), Real("2"), Real("1")}), "1234567.0"},
      {Show("string_format", {Real("0.5"), Real("-4"), Real("-2")}), "0"},
      {Show("string_length", {Call("string_format", {Real("1"), Real("300"), Real("300")})}), "601"},
  });
}

// Case mapping comes from the Unicode tables: the same in every environment, whatever LC_ALL
// says, and never touching characters above U+FFFF.
TEST(StringBuiltinsE2E, CaseMappingIgnoresTheLocale) {
  // Several results leave the simple pattern of a fixed offset: ÿ maps to Ÿ, outside the Latin-1
  // range, and İ takes two bytes while its lower case i takes one, so the result can be shorter
  // than the source.
  const std::vector<Case> cases = {
      {Show("string_lower", {S("\xC3\x80\xC3\x89\xC3\x8E ABC xyz")}), "\xC3\xA0\xC3\xA9\xC3\xAE abc xyz"},
      {Show("string_upper", {S("\xC3\xA0\xC3\xA9\xC3\xAE abc xyz \xC3\xBF")}),
       "\xC3\x80\xC3\x89\xC3\x8E ABC XYZ \xC5\xB8"},
      {Show("string_upper", {S("i")}), "I"},
      {Show("string_lower", {S("I")}), "i"},
      {Show("string_lower", {S("\xC4\xB0x")}), "ix"},             // İ loses a byte
      {Show("string_upper", {S(kGrin + "\xCF\x89")}), kGrin + "\xCE\xA9"},  // ω to Ω
      {Show("string_lower", {S("\xF0\x90\x90\x80")}), "\xF0\x90\x90\x80"},  // U+10400 stays
      {Show("string_upper", {S("\xF0\x90\x90\xA8")}), "\xF0\x90\x90\xA8"},  // U+10428 stays
      {Show("string_upper", {S("\xC3\x9F")}), "\xC3\x9F"},                  // ß has no simple upper
      {Show("string_upper", {S(kEuro + "1")}), kEuro + "1"},
  };
  // Turkish casing pairs i with İ and ı with I, so the plain "i" and "I" cases would come out
  // differently if the mapping followed the locale.
  const char* const locales[] = {"C", "tr_TR.UTF-8"};
  const char* saved = std::getenv("LC_ALL");
  // Copied before the first setenv, because changing the environment may invalidate the text that
  // getenv returned. Afterwards the pointer is just tested for null.
  const std::string savedValue = saved != nullptr ? saved : "";
  for (const char* locale : locales) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    ExpectCases(cases);
  }
  // An unset variable and one set to an empty text are different states, so the choice rests on
  // the pointer and not on savedValue.
  if (saved != nullptr) {
    setenv("LC_ALL", savedValue.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

// string_set_byte_at outside the text is a script error with its exact text: the game stops.
// An ASCII text maps by its letter ranges alone: every printable character (the neighbours of
// the ranges, @ [ ` {, among them), an empty, a short and a long text, and a number's text. The
// result is a text of as many characters as bytes, which reads by position like any other.
TEST(StringBuiltinsE2E, AsciiCaseMappingMovesOnlyLetters) {
  // Holds the 95 characters from code 32 to 126. "A" is code 65, so it stands at position 65 - 32
  // + 1 = 34, which is where the string_copy case below finds "ABCD".
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  std::string upper = printable;
  std::string lower = printable;
  // Upper and lower case of an ASCII letter lie 32 apart. The range check keeps the neighbours in
  // place: without it "{" (123) would turn into "[" (91).
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  // This is script code, not the text itself: the game builds the 4 * 1500 = 6000 characters with
  // string_repeat, while the expected texts are built separately in the loop below.
  const std::string longText = Call("string_repeat", {S("aZ@{"), Real("1500")});
  std::string longUpper;
  std::string longLower;
  for (int i = 0; i < 1500; ++i) {
    longUpper += "AZ@{";
    longLower += "az@{";
  }
  const std::vector<Case> cases = {
      {Show("string_upper", {S(printable)}), upper},
      {Show("string_lower", {S(printable)}), lower},
      {Show("string_upper", {S("")}), ""},
      {Show("string_lower", {S("")}), ""},
      {Show("string_upper", {S("hello")}), "HELLO"},
      {Show("string_lower", {S("HeLLo")}), "hello"},
      {Show("string_upper", {longText}), longUpper},
      {Show("string_lower", {longText}), longLower},
      {Show("string_upper", {e2e::Builtin("NaN")}), "NAN"},
      {Show("string_lower", {e2e::Builtin("NaN")}), "nan"},
      {Show("string_length", {Call("string_upper", {S(printable)})}), "95"},
      {Show("string_length", {Call("string_lower", {longText})}), "6000"},
      {Show("string_char_at", {Call("string_upper", {S("hello")}), Real("2")}), "E"},
      {Show("string_pos", {S("LO"), Call("string_upper", {S("hello")})}), "4"},
      {Show("string_copy", {Call("string_upper", {S(printable)}), Real("34"), Real("4")}),
       "ABCD"},
      {Show("is_string", {Call("string_lower", {S("A")})}), "1"},
  };
  ExpectCases(cases);
}

// A single ASCII character is one text that every maker of it hands out: a variable built on
// it, or let go of it, leaves the others' text as it was.
TEST(StringBuiltinsE2E, OneCharacterTextsStayTheirOwnWhenBuiltOn) {
  // Holds code, so every use runs string_char_at again and asks for the character anew instead of
  // reusing one earlier result.
  const std::string a = Call("string_char_at", {S("abc"), Real("1")});
  const auto store = [](const char* name, const std::string& e) { return e2e::Store(name, e); };
  // The order of these cases matters. The first puts "a" into t and u and then appends to t; the
  // second reads u, which would be "ax" if the append had changed a shared text. The third
  // overwrites u with a number and asks for the character again, to see that letting go of it did
  // not spoil it.
  ExpectCases({
      {store("t", a) + store("u", a) + store("t", e2e::Var("t") + S("x") + "add.v.v\n") +
           e2e::Show(e2e::Var("t")),
       "ax"},
      {e2e::Show(e2e::Var("u")), "a"},
      {store("u", Real("0")) + e2e::Show(a), "a"},
      {store("t", Call("chr", {Real("65")})) + store("t", Real("0")) +
           Show("string_lower", {Call("chr", {Real("65")})}),
       "a"},
      {Show("string_copy", {S("xyz"), Real("3"), Real("1")}), "z"},
      {Show("string_byte_length", {Call("chr", {Real("127")})}), "1"},
      {Show("string_length", {Call("string_char_at", {S("h" + kE + "llo"), Real("2")})}), "1"},
      {Show("string_char_at", {S("h" + kE + "llo"), Real("2")}), kE},
  });
}

// Reading with string_byte_at moves an index outside the text to the nearest byte, but writing
// does not: it stops the script.
TEST(StringBuiltinsE2E, SetByteBeyondTheEndIsAnError) {
  // The nearest indexes outside "abc" on either side: 4 is one past its last byte and 0 is one
  // before its first.
  for (const char* index : {"4", "0"}) {
    SCOPED_TRACE(index);
    const GameRunResult r = RunCreateCode(Show("string_set_byte_at", {S("abc"), Real(index), Real("65")}));
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    // A missing "end" line shows that the create event stopped at the error instead of carrying on
    // with the next instruction.
    EXPECT_EQ(r.log.find("\nend\n"), std::string::npos) << Describe(r);
    // The three outputs are joined so that the check fixes the message's wording but not which of
    // them carries it.
    EXPECT_NE((r.log + r.out + r.err).find("string_set_byte_at : index beyond end of string"),
              std::string::npos)
        << Describe(r);
  }
}

}  // namespace

}  // namespace string_builtins_test
