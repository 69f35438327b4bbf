// Extraction of zip archives: what is written and counted (folders and empty files count but
// create nothing), the name slots, refused and broken entries (names leaving the folder, lying
// sizes, bad CRCs, unknown methods, data cut short), archives that don't open, and damaged
// archives that must fail cleanly.
#include "data/zip_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/sandbox.h"
#include "support/capture_console.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace zip_archive_test {

namespace {

using test::ZipArchiveBytes;
using test::ZipWriterEntry;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

class ZipUnzip : public ::testing::Test {
 protected:
  void SetUp() override {
    Sandbox_SetSaveDirectory(save_.path().c_str());
    out_ = save_.File("out");
  }
  // Writes the archive beside the save area and extracts it into out_.
  int32_t Unzip(const std::vector<ZipWriterEntry>& entries) {
    return UnzipBytes(ZipArchiveBytes(entries));
  }
  int32_t UnzipBytes(const std::string& bytes) {
    const std::string archive = scratch_.File("a.zip");
    test::WriteFile(archive, bytes);
    return Command_ZipUnzip(archive.c_str(), out_.c_str(), 0, 0, nullptr);
  }
  std::string Out(const std::string& name) const { return out_ + "/" + name; }

  test::TempDir save_, scratch_;
  std::string out_;
  test::ConsoleCapture console_{g_pRuntimeConsole};
};

TEST_F(ZipUnzip, WritesFilesAndCountsFoldersAndEmptyFilesWithoutCreatingThem) {
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "line " + std::to_string(i) + "\n";
  const int32_t n = Unzip({{.name = "docs/"},
                           {.name = "empty.txt"},
                           {.name = "docs/readme.txt", .data = big, .deflate = true},
                           {.name = "b.bin", .data = std::string("\0\1\2\xFF", 4)}});
  EXPECT_EQ(n, 4);
  EXPECT_EQ(test::ReadFile(Out("docs/readme.txt")), big);
  EXPECT_EQ(test::ReadFile(Out("b.bin")), std::string("\0\1\2\xFF", 4));
  EXPECT_FALSE(Exists(Out("empty.txt")));
  EXPECT_EQ(console_.text, "");

  // A folder entry and an empty file alone: both counted, nothing made.
  test::TempDir other;
  out_ = other.File("only");
  EXPECT_EQ(Unzip({{.name = "folder/"}, {.name = "nothing"}}), 2);
  EXPECT_FALSE(Exists(out_));
}

// Each row is one bad entry between two good ones: the good ones are written and counted, the bad
// one is neither, and the console names what went wrong.
TEST_F(ZipUnzip, RefusesEntriesThatLeaveTheFolderOrLieAboutTheirData) {
  struct Row {
    const char* what;
    ZipWriterEntry bad;
    const char* console;
    const char* escapes;  // a path, relative to the save area, that must not appear
  } rows[] = {
      {"parent folder", {.name = "../evil.txt", .data = "x"}, "Refused entry name", "evil.txt"},
      {"nested parent", {.name = "a/../../evil2.txt", .data = "x"}, "Refused entry name", "evil2.txt"},
      {"backslash parent", {.name = "..\\evil3.txt", .data = "x"}, "Refused entry name", "evil3.txt"},
      {"absolute", {.name = "/evil4.txt", .data = "x"}, "Refused entry name", "evil4.txt"},
      {"dot component", {.name = "./x.txt", .data = "x"}, "Refused entry name", nullptr},
      {"bad crc", {.name = "crc.txt", .data = "hello", .crc = 1234}, "Failed to read", nullptr},
      {"unknown method", {.name = "m.txt", .data = "hello", .method = 12}, "Failed to read", nullptr},
      {"encrypted", {.name = "e.txt", .data = "hello", .flags = 1}, "Failed to read", nullptr},
      {"huge declared size", {.name = "h.txt", .data = "hello", .deflate = true, .size = 0x7FFFFFFF},
       "Failed to read", nullptr},
      {"stored, huge declared size past the data",
       {.name = "s.txt", .data = "hello", .size = 0x3FFFFFFF, .compressedSize = 0x3FFFFFFF},
       "Failed to read", nullptr},
      {"zip64 marker", {.name = "z.txt", .data = "hello", .size = 0xFFFFFFFF}, "Failed to read", nullptr},
      {"deflate garbage", {.name = "g.txt", .data = "\xFF\xFF\xFF\xFF", .method = 8, .size = 100},
       "Failed to read", nullptr},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    console_.text.clear();
    const int32_t n = Unzip({{.name = "first.txt", .data = "1"}, r.bad, {.name = "last.txt", .data = "2"}});
    EXPECT_EQ(n, 2);
    EXPECT_EQ(test::ReadFile(Out("first.txt")), "1");
    EXPECT_EQ(test::ReadFile(Out("last.txt")), "2");
    EXPECT_NE(console_.text.find(r.console), std::string::npos) << console_.text;
    EXPECT_FALSE(Exists(Out(r.bad.name)));
    if (r.escapes != nullptr) {
      EXPECT_FALSE(Exists(save_.File(r.escapes)));
      EXPECT_FALSE(Exists(scratch_.File(r.escapes)));
    }
  }
}

TEST_F(ZipUnzip, DataCutShortIsAnUnderflowAndWritesNothing) {
  std::string bytes = ZipArchiveBytes({{.name = "cut.txt", .data = "0123456789", .size = 20}});
  ::testing::internal::CaptureStdout();
  const int32_t n = UnzipBytes(bytes);
  const std::string stdoutText = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(n, 0);
  EXPECT_NE(stdoutText.find("read underflow detected"), std::string::npos);
  EXPECT_FALSE(Exists(Out("cut.txt")));
}

TEST_F(ZipUnzip, ArchivesThatDoNotOpenGiveZero) {
  const std::string valid = ZipArchiveBytes({{.name = "a.txt", .data = "abc"}});
  struct Row {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"empty file", ""},
      {"text", "this is not an archive at all, only some words"},
      {"end record only, directory past it", valid.substr(valid.size() - 22)},
      {"directory cut", valid.substr(0, valid.size() - 30) + valid.substr(valid.size() - 22)},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    console_.text.clear();
    EXPECT_EQ(UnzipBytes(r.bytes), 0);
    EXPECT_NE(console_.text.find("Unable to open "), std::string::npos) << console_.text;
    EXPECT_NE(console_.text.find(" for decompression\n"), std::string::npos);
  }
  console_.text.clear();
  const std::string missing = scratch_.File("missing.zip");
  EXPECT_EQ(Command_ZipUnzip(missing.c_str(), out_.c_str(), 0, 0, nullptr), 0);
  EXPECT_EQ(console_.text, "Unable to open " + missing + " for decompression\n");
}

// Every truncation and a byte flip at every position of a small archive: never a crash, never a
// count above the entry count, nothing written outside the folder.
TEST_F(ZipUnzip, DamagedArchivesFailCleanly) {
  const std::string valid = ZipArchiveBytes({{.name = "d/a.txt", .data = "alpha alpha alpha", .deflate = true},
                                             {.name = "b.txt", .data = "beta"}});
  for (size_t cut = 0; cut < valid.size(); ++cut) {
    const int32_t n = UnzipBytes(valid.substr(0, cut));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 2);
  }
  for (size_t at = 0; at < valid.size(); ++at) {
    std::string bytes = valid;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xA5);
    const int32_t n = UnzipBytes(bytes);
    EXPECT_GE(n, 0) << at;
    EXPECT_LE(n, 2) << at;
  }
  EXPECT_EQ(UnzipBytes(valid), 2);
  EXPECT_EQ(test::ReadFile(Out("d/a.txt")), "alpha alpha alpha");
}

TEST_F(ZipUnzip, LongNamesAreReportedNotCutAndNameSlotsAreCut) {
  const std::string longName(1100, 'n');
  console_.text.clear();
  EXPECT_EQ(Unzip({{.name = longName, .data = "x"}, {.name = "ok.txt", .data = "y"}}), 1);
  EXPECT_NE(console_.text.find("Entry name too long"), std::string::npos);
  EXPECT_EQ(test::ReadFile(Out("ok.txt")), "y");

  // Two slots of 12 bytes for three entries: two names, each cut to 11 characters.
  const std::string archive = scratch_.File("n.zip");
  test::WriteFile(archive, ZipArchiveBytes({{.name = "abc", .data = "1"},
                                            {.name = "defghijklmnop", .data = "2"},
                                            {.name = "q", .data = "3"}}));
  char names[3 * 12];
  std::memset(names, '#', sizeof names);
  EXPECT_EQ(Command_ZipUnzip(archive.c_str(), "F", 2, 12, names), 3);
  EXPECT_STREQ(names, "F/abc");
  EXPECT_STREQ(names + 12, "F/defghijkl");
  EXPECT_EQ(names[24], '#');
}

TEST_F(ZipUnzip, WriteFailuresAreReportedAndNotCounted) {
  // A file stands where the entry's folder would go.
  test::WriteFile(save_.File("blocker"), "file");
  out_ = save_.File("blocker");
  EXPECT_EQ(Unzip({{.name = "a.txt", .data = "x"}, {.name = "dir/", .data = ""}}), 1);
  EXPECT_NE(console_.text.find("UNZIP: Failed to write compressed file entry :o"), std::string::npos)
      << console_.text;
}

}  // namespace

}  // namespace zip_archive_test
