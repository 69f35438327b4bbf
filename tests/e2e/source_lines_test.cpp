// Source lines end to end: a game played with its debug side file (".qbdebug" beside the game
// file) raises script errors whose reports name the source line, the "#line" script name and the
// line's text, in the error struct, its long message and every call-stack line; the same game
// with a cut or damaged side file runs with a console line and the lines unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/debug_side_file_writer.h"

namespace source_lines_test {

namespace {

using e2e::Call;
using e2e::Caught;
using e2e::Describe;
using e2e::Log;
using e2e::Logged;
using e2e::Member;
using e2e::ScriptDef;
using e2e::Show;
using e2e::Var;
using test::DebugEntryDef;

// Code 1 reads a variable never set on its second line; code 2, the same under a "#line"
// directive; code 3 (the create event) calls both.
const std::string kInner = "l1:\n" + e2e::Drop(e2e::I32(1)) + "l2:\n" + Var("never_set") + "ret.v\n";
const std::string kInnerSource = "var one = 1;\nreturn never_set;\n";
const std::string kRenamedSource = "#line scr_user 40\nreturn never_set;\n";
const std::string kCreateSource = "// probe\n// calls\ninner();\n";

// Both scripts run the same code, so beyond their names any difference between the two reports
// comes from the side file. Their order must match entries 1 and 2 in SideFile.
const std::vector<ScriptDef> kScripts = {{"kxl_Script_inner", kInner, false, 0},
                                         {"kxl_Script_renamed", kInner, false, 0}};

// The label must exist in the code: labels[] gives 0 for an unknown one, the same value as the
// start of the code.
uint32_t LabelOffset(const std::string& code, const std::string& label) {
  std::map<std::string, uint32_t> labels;
  std::string error;
  EXPECT_TRUE(test::AssembleLabels(code, &labels, &error)) << error;
  return labels[label];
}

// 'what' must occur in 'text', and its first occurrence counts. The result is in code points, not
// bytes, though the two agree for the plain ASCII sources here.
uint32_t PositionOf(const std::string& text, const std::string& what) {
  return test::CodePointPosition(text, text.find(what));
}

std::vector<uint8_t> SideFile() {
  const uint32_t l2 = LabelOffset(kInner, "l2");
  test::DebugSideFileDef def;
  def.entries = {
      DebugEntryDef{},
      DebugEntryDef{.pairs = {{{0, 0}, {l2, PositionOf(kInnerSource, "return")}}},
                    .source = kInnerSource},
      DebugEntryDef{.pairs = {{{0, 0}, {l2, PositionOf(kRenamedSource, "return")}}},
                    .source = kRenamedSource},
      DebugEntryDef{.pairs = {{{0, PositionOf(kCreateSource, "inner")}}}, .source = kCreateSource},
  };
  def.instanceNames = {"inst_probe"};
  return test::WriteDebugSideFile(def);
}

// Each script's error: its message, script, line and call stack.
std::string ErrorOf(const std::string& script) {
  // Caught has to run first, as it leaves the error struct in 'err' for the three reads after it.
  const std::string err = Var("err");
  return Caught(Show(Call(script))) + Show(Member(err, "script")) + Show(Member(err, "line")) +
         Show(Member(err, "stacktrace"));
}

const char kMessage[] = "Variable obj_probe.never_set(100000, -2147483648) not set before reading it.\n";

test::GameRunResult Play(const std::function<void(std::vector<uint8_t>*)>& damage,
                         std::string* expected) {
  // The cases carry empty expected outputs because what they print depends on the state of the
  // side file; each test spells out its own text.
  const auto script = e2e::ScriptOfCases(
      // Before "begin": the long message of the first error.
      Caught(Show(Call("kxl_Script_inner"))) + Show(Member(Var("err"), "longMessage")),
      {{"inner", ErrorOf("kxl_Script_inner"), ""}, {"renamed", ErrorOf("kxl_Script_renamed"), ""}});
  *expected = script.expected;
  e2e::Game game;
  game.create = script.code;
  game.scripts = kScripts;
  game.files = [&damage](test::GameHarness& h) {
    std::vector<uint8_t> side = SideFile();
    if (damage) damage(&side);
    std::string path = h.GamePath();
    // Swaps the extension from the last dot on. The path must contain a dot, since replace throws
    // when its start is npos.
    path.replace(path.rfind('.'), std::string::npos, ".qbdebug");
    h.WriteBytes(std::string(side.begin(), side.end()), path);
  };
  return e2e::RunGame(game);
}

TEST(SourceLinesE2E, ErrorsNameTheSourceLineFromTheSideFile) {
  std::string cases;
  const test::GameRunResult r = Play(nullptr, &cases);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const std::string expected =
      std::string("# inner\n") + kMessage + "kxl_Script_inner\n2\n"
      "[ \"kxl_Script_inner (line 2)\",\"gml_Object_obj_probe_Create_0 (line 3) - inner();\" ]\n"
      "# renamed\n" + kMessage + "scr_user\n41\n"
      "[ \"scr_user (line 41)\",\"gml_Object_obj_probe_Create_0 (line 3) - inner();\" ]\n";
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // The long message is logged before "begin", so it is looked for in the whole log and not in
  // Logged(r).
  EXPECT_NE(r.log.find(std::string("\n") + kMessage + " at kxl_Script_inner (line 2) - return never_set;\n"),
            std::string::npos)
      << r.log;
  EXPECT_EQ(r.log.find("Debug file"), std::string::npos) << r.log;
}

TEST(SourceLinesE2E, ACutOrDamagedSideFileIsIgnoredWithAMessageAndTheGameRuns) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> damage;
    std::string message;
  };
  // Apart from the cut, the cases overwrite four bytes in place. The length still agrees with the
  // header, so a later check has to catch them. The first chunk's size is at byte 12 and its code
  // count at byte 16.
  const Case cases[] = {
      {"cut", [](std::vector<uint8_t>* b) { b->resize(b->size() - 6); },
       "ignored: its size does not match its header\n"},
      {"a chunk size past the file",
       [](std::vector<uint8_t>* b) {
         const uint32_t huge = 0x7FFFFFF0;
         std::memcpy(b->data() + 12, &huge, 4);
       },
       "ignored: "},
      {"a code count past its chunk",
       [](std::vector<uint8_t>* b) {
         const uint32_t huge = 0x40000000;
         std::memcpy(b->data() + 16, &huge, 4);
       },
       "ignored: DBGI: its code count runs past the chunk\n"},
      {"an instance count past its chunk",
       [](std::vector<uint8_t>* b) {
         const uint8_t tag[] = {'I', 'N', 'S', 'T'};
         const auto at = std::search(b->begin(), b->end(), std::begin(tag), std::end(tag));
         // A failure here leaves just this lambda; Play would still run the game, with the file
         // undamaged.
         ASSERT_NE(at, b->end());
         const uint32_t huge = 0x40000000;
         // Skips the 4 tag bytes and the 4 size bytes to reach the instance count.
         std::memcpy(&*(at + 8), &huge, 4);
       },
       "ignored: INST: its instance count runs past the chunk\n"},
  };
  // With no usable side file the line is -1 and the "#line" name is lost, so the second script
  // appears under its own name. The create event's entry then shows neither line nor text.
  const std::string unknown =
      std::string("# inner\n") + kMessage + "kxl_Script_inner\n-1\n"
      "[ \"kxl_Script_inner (line -1)\",\"gml_Object_obj_probe_Create_0\" ]\n"
      "# renamed\n" + kMessage + "kxl_Script_renamed\n-1\n"
      "[ \"kxl_Script_renamed (line -1)\",\"gml_Object_obj_probe_Create_0\" ]\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    const test::GameRunResult r = Play(c.damage, &expected);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(Logged(r), unknown) << Describe(r);
    const std::string all = r.log + r.out;
    const size_t at = all.find("Debug file ");
    ASSERT_NE(at, std::string::npos) << all;
    EXPECT_NE(all.find(".qbdebug " + c.message, at), std::string::npos) << all;
    EXPECT_NE(r.log.find("\nat kxl_Script_inner\n"), std::string::npos) << r.log;
  }
}

}  // namespace

}  // namespace source_lines_test
