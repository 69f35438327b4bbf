// The whole-file handle layer: open modes, the byte-order mark, reads and writes around the end,
// seeks that clamp, numbers read from text, line ends written, and a failed write at close that
// must leave the previous file as it was.
#include "data/file_handle.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <limits>
#include <string>

#include "support/temp_dir.h"

namespace file_handle_test {

namespace {

std::string Bytes(const LoadSaveF* f) { return std::string(f->buffer.begin(), f->buffer.end()); }

TEST(FileHandle, ModesReadWriteAppendAndTheByteOrderMark) {
  test::TempDir dir;
  const std::string path = dir.File("a.txt");
  test::WriteFile(path, "\xEF\xBB\xBFhi");
  struct Row {
    const char* mode;
    bool opens;
    int32_t position;
    std::string bytes;
  } rows[] = {
      {"rt", true, 3, "\xEF\xBB\xBFhi"}, {"rb", true, 0, "\xEF\xBB\xBFhi"},
      {"a+", true, 5, "\xEF\xBB\xBFhi"}, {"rw", true, 0, "\xEF\xBB\xBFhi"},
      {"w", true, 0, ""},                {"wb+", true, 0, ""},
      {"", false, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    LoadSaveF* f = LoadSaveFOpen(path.c_str(), r.mode);
    ASSERT_EQ(f != nullptr, r.opens);
    if (f == nullptr) continue;
    EXPECT_EQ(f->position, r.position);
    EXPECT_EQ(Bytes(f), r.bytes);
    f->writeOnClose = 0;  // leave the file for the next row
    EXPECT_TRUE(LoadSaveFClose(f));
  }
  // A mark of a 3-byte file is text, not a mark: only longer files skip it.
  test::WriteFile(path, "\xEF\xBB\xBF");
  LoadSaveF* f = LoadSaveFOpen(path.c_str(), "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->position, 3);
  LoadSaveFClose(f);
  test::WriteFile(path, "\xEF\xBB");
  f = LoadSaveFOpen(path.c_str(), "rt");
  EXPECT_EQ(f->position, 0);
  LoadSaveFClose(f);
  // Reading a missing file makes nothing; appending to one starts empty.
  EXPECT_EQ(LoadSaveFOpen(dir.File("none").c_str(), "r"), nullptr);
  f = LoadSaveFOpen(dir.File("none").c_str(), "a+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->position, 0);
  EXPECT_TRUE(LoadSaveFClose(f));
  EXPECT_EQ(test::ReadFile(dir.File("none")), "");
}

TEST(FileHandle, ReadsAndWritesAroundTheEnd) {
  LoadSaveF* f = LoadSaveFFromBytes("ab", 2);
  EXPECT_EQ(LoadSaveFGetc(f), 'a');
  EXPECT_EQ(LoadSaveFGetc(f), 'b');
  EXPECT_TRUE(LoadSaveFEof(f));
  EXPECT_TRUE(LoadSaveFEoln(f));
  EXPECT_EQ(LoadSaveFGetc(f), -1);
  EXPECT_EQ(LoadSaveFTell(f), 3);  // moves on past the end
  char out[4] = {};
  EXPECT_EQ(LoadSaveFRead(out, 1, 4, f), 0u);
  // A write past the end leaves zeros in the gap.
  EXPECT_EQ(LoadSaveFSeek(f, 5, 0), 5);
  EXPECT_EQ(LoadSaveFWrite("z", 1, 1, f), 1u);
  EXPECT_EQ(Bytes(f), std::string("ab\0\0\0z", 6));
  // Seeks clamp to the handle's range, whatever the base.
  EXPECT_EQ(LoadSaveFSeek(f, -100, 1), 0);
  EXPECT_EQ(LoadSaveFSeek(f, -2, 2), 4);
  EXPECT_EQ(LoadSaveFSeek(f, std::numeric_limits<int64_t>::max(), 1), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(LoadSaveFSeek(f, 1, 7), std::numeric_limits<int32_t>::max());
  // Nothing is written that would pass the int32 range.
  EXPECT_EQ(LoadSaveFWrite("x", 1, 1, f), 0u);
  EXPECT_EQ(LoadSaveFSize(f), 6);
  LoadSaveFSeek(f, 1, 0);
  EXPECT_EQ(LoadSaveFRead(out, 2, 2, f), 4u);
  EXPECT_EQ(std::string(out, 4), std::string("b\0\0\0", 4));
  LoadSaveFClose(f);
}

TEST(FileHandle, RealsAndLineEnds) {
  struct Row {
    const char* text;
    double value;
    int32_t position;
  } rows[] = {
      {"  \r\n 2.5x", 2.5, 8}, {"-1e2,", -100, 4}, {"   ", 0, 3}, {"abc", 0, 0}, {"", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    LoadSaveF* f = LoadSaveFFromBytes(r.text, std::string(r.text).size());
    double v = -9;
    LoadSaveFReadReal(f, &v);
    EXPECT_EQ(v, r.value);
    EXPECT_EQ(f->position, r.position);
    LoadSaveFClose(f);
  }
  LoadSaveF* f = LoadSaveFFromBytes(nullptr, 0);
  EXPECT_EQ(LoadSaveFPuts(f, "\na\r\nb\n\n"), 10u);
  EXPECT_EQ(Bytes(f), "\r\na\r\nb\r\n\r\n");
  LoadSaveFClose(f);
}

// A file-size limit makes the write fail part way (as a full disk would, and for root too).
TEST(FileHandle, AFailedWriteAtCloseKeepsThePreviousFile) {
  test::TempDir dir;
  const std::string path = dir.File("keep.txt");
  test::WriteFile(path, "previous");
  LoadSaveF* f = LoadSaveFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  const std::string big(64 * 1024, 'n');
  LoadSaveFPuts(f, big.c_str());
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = LoadSaveFClose(f);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(test::ReadFile(path), "previous");
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename(), "keep.txt");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace

}  // namespace file_handle_test
