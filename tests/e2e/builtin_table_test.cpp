// Every built-in name a game may call is known: a game whose code names all of them loads and
// plays, and one of a subsystem this runner lacks stops the game only when it is called.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "e2e/builtin_game.h"
#include "support/builtin_name_lists.h"

namespace builtin_table_test {

namespace {

using namespace e2e;

// A call of every listed built-in a game of this format has, jumped over: the names reach the
// function chunk without running.
std::string CallsOfEveryName(bool newer, std::set<std::string>* newerOnly) {
  std::string code = "b every_name_end\n";
  for (const auto& entry : std::filesystem::directory_iterator(test::BuiltinNameListDir())) {
    for (const test::ListedBuiltin& b : test::ReadBuiltinNameList(entry.path())) {
      if (b.when == "newer") newerOnly->insert(b.name);
      if (b.when == "newer" && !newer) continue;
      code += "call.i \"" + b.name + "\" 0\npopz.v\n";
    }
  }
  return code + "every_name_end:\n";
}

TEST(BuiltinTableE2E, AGameNamingEveryBuiltinLoadsAndStopsAtAMissingOne) {
  for (const bool newer : {true, false}) {
    SCOPED_TRACE(newer ? "newer format" : "older format");
    std::set<std::string> newerOnly;
    Game game;
    game.create = Log("begin") + CallsOfEveryName(newer, &newerOnly) + Log("loaded") +
                  Drop(Call("external_call", {I32(0)})) + Log("after");
    game.projectVersion = newer ? 2 : 1;
    const test::GameRunResult r = RunGame(game);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const std::string all = r.log + r.out + r.err;
    EXPECT_EQ(test::GameRunResult::MissingInOrder(
                  all, {"begin\n", "loaded\n", "external_call: not available"}),
              "")
        << Describe(r);
    EXPECT_EQ(all.find("after\n"), std::string::npos) << Describe(r);
    EXPECT_GT(newerOnly.size(), 100u);
  }
}

// The names only games of the newer format have are unknown to an older one.
TEST(BuiltinTableE2E, NewerNamesAreUnknownToAnOlderGame) {
  for (const char* name : {"keyboard_virtual_show", "gesture_drag_time", "gc_collect"}) {
    SCOPED_TRACE(name);
    Game game;
    game.create = Log("begin") + "b skip\ncall.i " + name + " 0\npopz.v\nskip:\n" + GameEnd() +
                  "exit.i\n";
    game.projectVersion = 1;
    const test::GameRunResult older = RunGame(game);
    ASSERT_FALSE(older.timedOut) << Describe(older);
    EXPECT_EQ(older.exitCode, 1) << Describe(older);
    const std::string all = older.log + older.out + older.err;
    EXPECT_NE(all.find(std::string("Unable to find function ") + name), std::string::npos)
        << Describe(older);
    game.projectVersion = 2;
    const test::GameRunResult newer = RunGame(game);
    EXPECT_EQ(newer.exitCode, 0) << Describe(newer);
    EXPECT_NE(newer.log.find("begin\n"), std::string::npos) << Describe(newer);
  }
}

}  // namespace

}  // namespace builtin_table_test
