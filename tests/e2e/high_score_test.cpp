// The high-score table end to end: "hiscore.dat" is read at start and written at the end when
// something was added, so scores survive from one run to the next; a damaged file is ignored
// with a console line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/builtin_game.h"
#include "support/temp_dir.h"

namespace high_score_test {

namespace {

using namespace e2e;

// The score is passed as text for Real to spell into the script, and Drop discards the call's
// result, so a case made of several Adds logs nothing until an Entry shows something.
std::string Add(const std::string& name, const char* score) {
  return Drop(Call("highscore_add", {Str(name), Real(score)}));
}
// Entry i as "name value".
std::string Entry(int i) {
  // The score goes through string() before the second add.v.v, so both adds join text: slot 0
  // holding alice with 100 logs "alice 100". An index outside 0 to 9 gives an empty name and 0,
  // hence the bare " 0" expected below, while an empty slot inside the table gives "<nobody> 0".
  return Show(Call("highscore_name", {Real(std::to_string(i))}) + Str(" ") + "add.v.v\n" +
              Call("string", {Call("highscore_value", {Real(std::to_string(i))})}) + "add.v.v\n");
}

// Plays all the cases in one game run, in order, so a later case sees the scores an earlier one
// added. The harness comes from the caller because its save directory must outlive the run. The
// checks are EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
test::GameRunResult RunCases(test::GameHarness& h, const std::vector<Case>& cases) {
  const auto [code, expected] = ScriptOfCases("", cases);
  test::GameRunResult r = RunGameIn(h, {code, "", {}});
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  return r;
}

TEST(HighScoreE2E, ScoresSurviveTheNextRun) {
  // Both runs share this harness: the file the first one saves is what the second reads at its
  // start.
  test::GameHarness h;
  const test::GameRunResult first = RunCases(h, {
      {"a fresh table", Entry(0) + Entry(9), "<nobody> 0\n<nobody> 0\n"},
      {"equal scores keep their places ahead of the new one; 0 goes nowhere",
       Add("alice", "100") + Add("bob", "50") + Add("cy", "0") + Add("dee", "50") + Entry(0) +
           Entry(1) + Entry(2) + Entry(3),
       "alice 100\nbob 50\ndee 50\n<nobody> 0\n"},
      {"indices outside the table", Entry(10) + Entry(-1), " 0\n 0\n"},
  });
  // Has to stop the test when the file is missing, because the at() below would throw.
  ASSERT_EQ(first.savedFiles.count("hiscore.dat"), 1u);
  const std::string bytes = first.savedFiles.at("hiscore.dat");
  // "alice": length 5, the name, three 0xF0 bytes, then the score.
  EXPECT_EQ(bytes.substr(0, 4), "HISC");
  // The explicit 16 (4 + 5 + 3 + 4) keeps the zero bytes, which would otherwise end the literal
  // early; 0x64 is alice's 100.
  EXPECT_EQ(bytes.substr(8, 16), std::string("\x05\0\0\0alice\xF0\xF0\xF0\x64\0\0\0", 16));
  // Compares just the low byte of the size field with the whole file's length, header included, so
  // it holds only while the file stays under 256 bytes. The cast to uint8_t keeps sizes from 128
  // up from turning negative where char is signed.
  EXPECT_EQ(static_cast<size_t>(static_cast<uint8_t>(bytes[4])), bytes.size());

  const test::GameRunResult second = RunCases(h, {
      {"read back at start", Entry(0) + Entry(1) + Entry(2), "alice 100\nbob 50\ndee 50\n"},
      {"a clear is not a change", Drop(Call("highscore_clear")) + Entry(0), "<nobody> 0\n"},
  });
  EXPECT_EQ(second.savedFiles.at("hiscore.dat"), bytes) << "not rewritten after a clear alone";
}

TEST(HighScoreE2E, DamagedFileIsIgnoredWithAMessage) {
  // In the first row alice's entry takes 16 of the 20 bytes after this header, and the last 4
  // announce a 9-byte name with nothing behind it.
  const std::string header = std::string("HISC\x18\0\0\0", 8);  // claims 24 bytes
  struct Row {
    const char* what;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"an entry past the end",
       header + std::string("\x05\0\0\0alice\xF0\xF0\xF0\x01\0\0\0\x09\0\0\0", 20),
       "HighScore: Ignored file 'hiscore.dat' (an entry runs past the end of the table)\n"},
      {"another kind of file", std::string("PNG\0\x08\0\0\0", 8),
       "HighScore: Ignored file 'hiscore.dat' (not a high-score table)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new harness per row, so no row starts with the file of the one before.
    test::GameHarness h;
    const std::string save = h.SaveDirectory("test_game");
    std::filesystem::create_directories(save);
    // The file must be in place before the game runs, as the table is read at start.
    test::WriteFile(save + "/hiscore.dat", row.bytes);
    const auto [code, expected] = ScriptOfCases("", {{"cleared table", Entry(0), "<nobody> 0\n"}});
    const test::GameRunResult r = RunGameIn(h, {code, "", {}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(Logged(r), expected) << Describe(r);
    EXPECT_NE(r.out.find(row.message), std::string::npos) << r.out;
    // The script only reads the table, so nothing is due to be written at the end and the damaged
    // bytes stay.
    EXPECT_EQ(r.savedFiles.at("hiscore.dat"), row.bytes) << "left as it was";
  }
}

TEST(HighScoreE2E, FailedSaveAtTheEndIsReported) {
  test::GameHarness h;
  const std::string save = h.SaveDirectory("test_game");
  // A non-empty directory under the file's own name makes the write fail: it can't be opened as a
  // file or replaced by one.
  std::filesystem::create_directories(save + "/hiscore.dat/in_the_way");
  const auto [code, expected] =
      ScriptOfCases("", {{"added", Add("eve", "7") + Entry(0), "eve 7\n"}});
  const test::GameRunResult r = RunGameIn(h, {code, "", {}});
  // A failed save is only reported on the console; the game still ends with code 0.
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  EXPECT_NE(r.out.find("HighScore: Failed to write 'hiscore.dat'; the scores are kept for the next "
                       "save\n"),
            std::string::npos)
      << r.out;
  // The failed save must not have cleared away what stood in its place.
  EXPECT_TRUE(std::filesystem::is_directory(save + "/hiscore.dat/in_the_way"));
}

}  // namespace

}  // namespace high_score_test
