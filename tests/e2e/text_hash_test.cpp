// The MD5, SHA-1 and Base64 built-ins end to end. Expected digests come from md5sum, sha1sum
// and Python's hashlib run by the test, never from the runner's own code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace text_hash_test {

namespace {

using namespace e2e;

// Standard output of a shell command, without its final line feed.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // A shell that can't be started gives an empty text, the same as a command that prints nothing,
  // so callers must check what they got.
  if (pipe == nullptr) return out;
  char block[512];
  // fread returns 0 at the end of the output, which ends the loop. Appending by count rather than
  // as a C string keeps zero bytes and needs no terminator in the block.
  for (size_t got; (got = fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, got);
  // The exit status is dropped, so a missing tool shows up as empty output, not as an error.
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // An ofstream doesn't create folders, so the parents are made first; the saved.bin case relies
  // on this for its "sub" folder.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary that is flushed and closed at the end of this statement, so a
  // command started next reads the whole file. Binary mode keeps line feeds and zero bytes as
  // given.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The first field of "<tool> <path>" (md5sum, sha1sum).
std::string ToolDigest(const std::string& tool, const std::string& path) {
  // The single quotes keep a path with spaces in one piece; the path itself must not contain a
  // single quote.
  const std::string out = CommandOutput(tool + " '" + path + "'");
  // Without a space in the output, as when it is empty, find gives npos and substr returns the
  // whole text.
  return out.substr(0, out.find(' '));
}

// hashlib's digest of the text encoded as UTF-16LE; the text goes through a file so the shell
// never sees it.
std::string PythonUtf16Digest(const std::string& algorithm, const std::string& path) {
  // The program stands in double quotes for the shell, so its Python strings use single quotes.
  // Reading bytes and decoding them explicitly keeps the locale out of it, and 'utf-16-le' writes
  // no byte order mark, which would otherwise be hashed too.
  return CommandOutput("python3 -c \"import hashlib,sys; print(hashlib." + algorithm +
                       "(open(sys.argv[1],'rb').read().decode('utf-8').encode('utf-16-le'))"
                       ".hexdigest())\" '" + path + "'");
}

std::string Hash(const char* builtin, const std::string& arg) {
  // Returns script text that calls the built-in and shows its result, not a digest; the hashing
  // happens when the game runs.
  return Show(Call(builtin, {arg}));
}

TEST(TextHashE2E, TextDigestsMatchTheSystemTools) {
  test::GameHarness h;
  // One scratch file serves all the texts, so the digests of a text must be taken before the next
  // one is written.
  const std::string scratch = h.dir() + "/expected.txt";
  // ASCII (the UTF-16 form doubles the bytes), two- and three-byte characters, and characters
  // above U+FFFF that become surrogate pairs.
  const std::vector<std::string> texts = {"", "abc", "h\xC3\xA9llo \xE2\x82\xAC",
                                          "a\xF0\x9F\x98\x80z\xF0\x90\x8D\x88"};
  std::vector<Case> cases;
  for (const std::string& text : texts) {
    WriteFile(scratch, text);
    const std::string md5 = ToolDigest("md5sum", scratch);
    const std::string sha1 = ToolDigest("sha1sum", scratch);
    const std::string md5Wide = PythonUtf16Digest("md5", scratch);
    const std::string sha1Wide = PythonUtf16Digest("sha1", scratch);
    // 32 hex digits are MD5's 16 bytes and 40 are SHA-1's 20. Checking one digest from md5sum and
    // one from Python stops the test if either gave no output.
    ASSERT_EQ(md5.size(), 32u);
    ASSERT_EQ(sha1Wide.size(), 40u);
    // The two encodings of a text must hash differently: "abc" is 3 bytes in UTF-8 and 6 in
    // UTF-16LE. The empty text is left out because it is zero bytes in both.
    if (!text.empty()) EXPECT_NE(md5, md5Wide);
    // The four calls and the four expected lines must keep the same order, since the results are
    // compared as one text.
    cases.push_back({"text", Hash("md5_string_utf8", Str(text)) +
                                 Hash("md5_string_unicode", Str(text)) +
                                 Hash("sha1_string_utf8", Str(text)) +
                                 Hash("sha1_string_unicode", Str(text)),
                     md5 + "\n" + md5Wide + "\n" + sha1 + "\n" + sha1Wide + "\n"});
  }
  // A number is hashed in its text form.
  WriteFile(scratch, "12");
  // The script passes the number 12, while the expected digest is that of a file holding the two
  // characters "12".
  cases.push_back({"number", Hash("md5_string_utf8", Real("12")),
                   ToolDigest("md5sum", scratch) + "\n"});
  const auto [code, expected] = ScriptOfCases("", cases);
  const test::GameRunResult r = RunGameIn(h, {code, "", {}});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // The empty text's digests are the well-known ones.
  EXPECT_NE(r.log.find("d41d8cd98f00b204e9800998ecf8427e\nd41d8cd98f00b204e9800998ecf8427e\n"
                       "da39a3ee5e6b4b0d3255bfef95601890afd80709\n"),
            std::string::npos);
}

TEST(TextHashE2E, FileDigestsPreferTheSaveArea) {
  test::GameHarness h;
  const std::string save = h.SaveDirectory("test_game");
  // Bytes of every value, zero bytes included, across several read blocks.
  std::string binary;
  // The factor 7 is odd, so 256 steps visit each byte value once; i / 255 shifts the pattern so
  // that it doesn't simply repeat. At i = 256 the sum is 1792 + 1, which gives byte 1 where i = 0
  // gave 0.
  for (int i = 0; i < 300'000; ++i) binary.push_back(static_cast<char>((i * 7 + i / 255) & 0xFF));
  // The two copies share a name but not their content, so the digest tells which one was read.
  WriteFile(h.dir() + "/both.txt", "shipped copy");
  WriteFile(save + "/both.txt", "saved copy");
  WriteFile(h.dir() + "/shipped.bin", binary);
  // The length is exactly 65536 bytes, so a reader working in blocks of that size meets the end of
  // the file on a block boundary. The folder made here is also the one passed to md5_file below.
  WriteFile(save + "/sub/saved.bin", binary.substr(0, 65536));
  const std::string md5Saved = ToolDigest("md5sum", save + "/both.txt");
  const std::string sha1Saved = ToolDigest("sha1sum", save + "/both.txt");
  const std::string md5Bin = ToolDigest("md5sum", h.dir() + "/shipped.bin");
  const std::string sha1Bin = ToolDigest("sha1sum", h.dir() + "/shipped.bin");
  const std::string md5Block = ToolDigest("md5sum", save + "/sub/saved.bin");
  const auto [code, expected] = ScriptOfCases(
      "", {
              {"both areas: the saved copy", Hash("md5_file", Str("both.txt")) +
                                                 Hash("sha1_file", Str("both.txt")),
               md5Saved + "\n" + sha1Saved + "\n"},
              {"only shipped, binary", Hash("md5_file", Str("shipped.bin")) +
                                           Hash("sha1_file", Str("shipped.bin")),
               md5Bin + "\n" + sha1Bin + "\n"},
              {"saved, exactly one block, in a folder", Hash("md5_file", Str("sub/saved.bin")),
               md5Block + "\n"},
              {"missing and a folder give empty texts",
               Hash("md5_file", Str("missing.txt")) + Hash("sha1_file", Str("missing.txt")) +
                   Hash("md5_file", Str("sub")),
               "\n\n\n"},
          });
  // The run must use h, because the files were placed in its directories.
  const test::GameRunResult r = RunGameIn(h, {code, "", {}});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // Checks the test itself: with equal digests the "saved copy" case would pass whichever file was
  // read.
  EXPECT_NE(md5Saved, ToolDigest("md5sum", h.dir() + "/both.txt"));
}

TEST(TextHashE2E, Base64) {
  struct Vector {
    const char* plain;
    const char* encoded;
  };
  // RFC 4648's test vectors, and a text beyond ASCII.
  const Vector vectors[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
                            {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}, {"\xE2\x82\xAC", "4oKs"}};
  std::vector<Case> cases;
  // Each vector is checked both ways, so one pair gives two log lines; the empty pair gives two
  // empty ones.
  for (const Vector& v : vectors) {
    cases.push_back({"vector", Show(Call("base64_encode", {Str(v.plain)})) +
                                   Show(Call("base64_decode", {Str(v.encoded)})),
                     std::string(v.encoded) + "\n" + v.plain + "\n"});
  }
  // "Zm9vAGJhcg==" holds "foo", a zero byte and "bar", of which "foo" remains. '!' ends the second
  // text after "foo", '=' ends the third after "fo", and "AAAA" is three zero bytes, so nothing is
  // left of it.
  cases.push_back({"decoding stops at a zero byte, at padding and outside the alphabet",
                   Show(Call("base64_decode", {Str("Zm9vAGJhcg==")})) +
                       Show(Call("base64_decode", {Str("Zm9v!YmFy")})) +
                       Show(Call("base64_decode", {Str("Zm8=Zm9v")})) +
                       Show(Call("base64_decode", {Str("AAAA")})),
                   "foo\nfoo\nfo\n\n"});
  // The characters "12" are bytes 0x31 0x32; split into six-bit groups they are 12, 19 and 8,
  // which are M, T and I, plus one '=' of padding.
  cases.push_back({"a number is encoded in its text form",
                   Show(Call("base64_encode", {Real("12")})), "MTI=\n"});
  const auto [code, expected] = ScriptOfCases("", cases);
  const test::GameRunResult r = RunGame({code, "", {}});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

}  // namespace

}  // namespace text_hash_test
