/*
 * Checks how the high score table orders its entries, what bytes it writes and how it behaves when
 * a save or a load goes wrong. The table and its changed flag are shared by the whole process, so
 * the fixture points the save folder at a fresh temporary one and resets both before each test.
 * Expected files are built by a separate encoder, so an error in the table's own writer cannot
 * hide itself. Tests that save and load clear the table in between, so what they read must come
 * from the file.
 */
#include "platform/high_score_table.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sandbox.h"
#include "support/temp_dir.h"

namespace high_score_table_test {

namespace {

// The file image written independently of the table code: "HISC", length, entries.
std::string Image(const std::vector<std::pair<std::string, int32_t>>& entries) {
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  };
  std::string body;
  for (const auto& [name, score] : entries) {
    body += u32(static_cast<uint32_t>(name.size())) + name;
    // Pads the name to a multiple of four: 5 bytes get 3 and 8 get none. The outer remainder turns
    // a pad of 4 into 0.
    body.append((4 - name.size() % 4) % 4, '\xF0');
    body += u32(static_cast<uint32_t>(score));
  }
  // The stored length counts the whole file, including the 8 bytes of magic and length.
  return "HISC" + u32(static_cast<uint32_t>(8 + body.size())) + body;
}

std::vector<std::pair<std::string, int32_t>> Nobodies(int n) {
  return std::vector<std::pair<std::string, int32_t>>(n, {"<nobody>", 0});
}

class HighScoreTable : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("save"));
    Sandbox_SetSaveDirectory(dir_.File("save").c_str());
    // Clearing comes before loading: with no file to read, the load leaves the entries alone and
    // so must find an already empty table.
    HighScore_Clear();
    HighScore_Load();  // no file: clears the changed flag
  }
  std::string SaveFile() const { return dir_.File("save/hiscore.dat"); }
  test::TempDir dir_;
};

TEST_F(HighScoreTable, AddKeepsDescendingOrderAndEqualScoresAhead) {
  // A new score goes in ahead of the first one strictly lower than it. The empty entries hold 0,
  // so another 0 finds no place.
  HighScore_Add("zero", 0);
  EXPECT_FALSE(HighScore_Changed()) << "no score is strictly below 0";
  HighScore_Add("a", 100);
  HighScore_Add("b", 50);
  HighScore_Add("c", 50);
  // Seven of the nine fill places 3 to 9; the other two find no score below 1 and are dropped.
  for (int i = 0; i < 9; ++i) HighScore_Add("low", 1);  // pushes the last entries off
  const char* names[] = {"a", "b", "c", "low", "low", "low", "low", "low", "low", "low"};
  for (int i = 0; i < kHighScoreEntries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(HighScore_Name(i), names[i]);
  }
  EXPECT_EQ(HighScore_Value(2), 50);
  EXPECT_TRUE(HighScore_Changed());
  HighScore_Clear();
  EXPECT_STREQ(HighScore_Name(0), "<nobody>");
  EXPECT_EQ(HighScore_Value(0), 0);
}

TEST_F(HighScoreTable, FileImageIsExactAndRoundTrips) {
  HighScore_Add("alice", 300);  // 5 bytes: three pad bytes
  HighScore_Add("bobby bo", 200);  // 8 bytes: none
  std::vector<std::pair<std::string, int32_t>> expected = {{"alice", 300}, {"bobby bo", 200}};
  for (const auto& e : Nobodies(8)) expected.push_back(e);
  EXPECT_EQ(HighScore_FileImage(), Image(expected));
  ASSERT_TRUE(HighScore_Save());
  EXPECT_EQ(test::ReadFile(SaveFile()), Image(expected));
  EXPECT_FALSE(HighScore_Changed());

  HighScore_Clear();
  HighScore_Load();
  EXPECT_STREQ(HighScore_Name(0), "alice");
  EXPECT_EQ(HighScore_Value(1), 200);
  EXPECT_STREQ(HighScore_Name(2), "<nobody>");
}

// A failed write keeps the scores marked, so a later save writes them.
TEST_F(HighScoreTable, FailedSaveKeepsTheChangeForLater) {
  // A folder that is not empty now holds the file's name, so no file can be opened for writing
  // there or renamed onto it.
  std::filesystem::create_directories(SaveFile() + "/in_the_way");
  HighScore_Add("kept", 10);
  EXPECT_FALSE(HighScore_Save());
  EXPECT_TRUE(HighScore_Changed());
  std::filesystem::remove_all(SaveFile());
  EXPECT_TRUE(HighScore_Save());
  HighScore_Clear();
  HighScore_Load();
  EXPECT_STREQ(HighScore_Name(0), "kept");
}

TEST_F(HighScoreTable, DamagedFilesLeaveTheClearedTable) {
  const std::string good = Image({{"alice", 300}, {"bob", 5}});  // only two entries stored
  std::string longName = Image({{"first", 9}, {std::string(257, 'x'), 8}});
  // 14 bytes are the header of 8, the name length of 4 and the first two letters of "alice". The
  // length byte is changed to match, so only the name itself runs past the end.
  std::string cut = good.substr(0, 14);  // inside the first name, the stored length agreeing
  cut[4] = 14;
  std::string lyingLength = good;
  lyingLength[4] = static_cast<char>(0xFF);  // longer than the file
  // Running out of data discards even the entries already read, but an overlong name keeps those
  // before it.
  struct Row {
    const char* what;
    std::string bytes;
    const char* first;
  } rows[] = {
      {"truncated after two entries", good, "<nobody>"},
      {"cut inside a name", cut, "<nobody>"},
      {"stored length beyond the file", lyingLength, "<nobody>"},
      {"foreign magic", "HISX" + good.substr(4), "<nobody>"},
      {"shorter than its header", "HIS", "<nobody>"},
      {"an overlong name stops the reading after the entries before it", longName, "first"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HighScore_Clear();
    test::WriteFile(SaveFile(), row.bytes);
    HighScore_Load();
    EXPECT_STREQ(HighScore_Name(0), row.first);
    EXPECT_STREQ(HighScore_Name(1), "<nobody>");
    EXPECT_FALSE(HighScore_Changed());
  }
}

// A write cut short (the file-size limit stops it part way) leaves the previous file whole, and
// the scores are still marked for the next save.
TEST_F(HighScoreTable, WriteCutShortKeepsThePreviousFile) {
  HighScore_Add("first", 1);
  ASSERT_TRUE(HighScore_Save());
  const std::string previous = test::ReadFile(SaveFile());
  HighScore_Add("second", 2);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when the limit is hit; ignored, it lets the write fail
  // with an error that the save can report.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered, so an ordinary user may raise it again afterwards.
  rlimit small = saved;
  small.rlim_cur = 64;  // the image is 160 bytes
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved64 = HighScore_Save();
  // The limit is lifted before the checks, since it applies to every file the process writes,
  // including the second save below.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved64);
  EXPECT_EQ(test::ReadFile(SaveFile()), previous);
  EXPECT_TRUE(HighScore_Changed());
  EXPECT_TRUE(HighScore_Save());
  HighScore_Clear();
  HighScore_Load();
  EXPECT_STREQ(HighScore_Name(0), "second");
  EXPECT_STREQ(HighScore_Name(1), "first");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.File("save"))) {
    EXPECT_EQ(entry.path().filename(), "hiscore.dat") << "no temporary file left behind";
  }
}

}  // namespace

}  // namespace high_score_table_test
