// Secure map files end to end: a map saved and loaded on this computer comes back equal; a file
// whose machine header or sealed content was changed, one too short, or one of another format
// loads as -1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "platform/base64.h"
#include "support/temp_dir.h"

namespace secure_map_test {

namespace {

using namespace e2e;

// Returns script text, not a handle: wherever the text is pasted, the script loads the file again.
// That lets a load stand directly as the map argument of Find.
std::string Load(const std::string& name) { return Call("ds_map_secure_load", {Str(name)}); }
std::string Find(const std::string& map, const std::string& key) {
  return Show(Call("ds_map_find_value", {map, Str(key)}));
}

// Runs all cases as one script in the caller's harness. Files saved by one call are there for the
// next call on the same harness. The checks are non-fatal, so the result comes back even after a
// mismatch.
test::GameRunResult RunCases(test::GameHarness& h, const std::vector<Case>& cases) {
  const auto [code, expected] = ScriptOfCases("", cases);
  test::GameRunResult r = RunGameIn(h, {code, "", {}});
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  return r;
}

// The length comes from Base64_DecodedLength, not from the first NUL, because the payload holds a
// NUL in its middle and the bytes after it are needed.
std::string Decode(const std::string& text) {
  std::vector<char> out(text.size() + 4, '\0');
  Base64_Decode(text.c_str(), out.data(), static_cast<int32_t>(out.size()), false);
  return std::string(out.data(), static_cast<size_t>(Base64_DecodedLength(text.c_str())));
}
std::string Encode(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one spare that the resize below
  // drops: 6 bytes give 4 * 2 + 1 = 9, cut to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  Base64_Encode(bytes.data(), static_cast<int32_t>(bytes.size()), out.data());
  out.resize(out.size() - 1);
  return out;
}

TEST(SecureMapE2E, RoundTripOnThisComputerAndTamperingRefused) {
  test::GameHarness h;
  const std::string map = Var("m");
  const test::GameRunResult first = RunCases(h, {
      {"saved and loaded",
       Store("m", Call("ds_map_create")) + Drop(Call("ds_map_add", {map, Str("name"), Str("ann")})) +
           Drop(Call("ds_map_add", {map, Str("score"), Real("100")})) +
           Drop(Call("ds_map_add", {map, Str("big"), I64(9007199254740993)})) +
           Show(Call("ds_map_secure_save", {map, Str("m.sav")})) + Store("n", Load("m.sav")) +
           Find(Var("n"), "name") + Find(Var("n"), "score") +
           Show(Call("typeof", {Call("ds_map_find_value", {Var("n"), Str("big")})})) +
           Find(Var("n"), "big") + Show(Var("n") + map + "set.v.v ne\nconv.b.v\n"),
       "0\nann\n100\nint64\n9007199254740993\n1\n"},
      {"a destroyed map saves as an empty one",
       Store("d", Call("ds_map_create")) + Drop(Call("ds_map_destroy", {Var("d")})) +
           Show(Call("ds_map_secure_save", {Var("d"), Str("empty.sav")})) +
           Show(Call("ds_map_size", {Load("empty.sav")})),
       "0\n0\n"},
      {"a missing file", Show(Load("none.sav")), "-1\n"},
  });
  const std::string saved = first.savedFiles.at("m.sav");
  // Fatal, as the substr(80) below needs a full header and the payload must not be empty.
  ASSERT_GT(saved.size(), 80u);
  const std::string header = saved.substr(0, 80);
  for (char c : header) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << header;
  const std::string payload = Decode(saved.substr(80));
  // The decoded payload is the JSON text, a NUL, then further bytes that the edited file carries
  // over unchanged.
  const size_t nul = payload.find('\0');
  ASSERT_NE(nul, std::string::npos);
  const std::string json = payload.substr(0, nul);
  // Fatal, because replace() below would throw if the quoted name were not found.
  ASSERT_NE(json.find("\"ann\""), std::string::npos) << json;

  // Forgeries, each beside the untouched file.
  std::string otherHeader = saved;
  // Swaps in a different character that is still a hex digit, so the header keeps its length and
  // form and only its value differs.
  otherHeader[37] = otherHeader[37] == '0' ? '1' : '0';
  std::string edited = json;
  // Both quoted names are 5 characters long, so the JSON stays valid and keeps its length.
  edited.replace(edited.find("\"ann\""), 5, "\"bob\"");
  const std::string save = h.SaveDirectory("test_game");
  test::WriteFile(save + "/header.sav", otherHeader);
  test::WriteFile(save + "/edited.sav", header + Encode(edited + '\0' + payload.substr(nul + 1)));
  // The JSON and its NUL are unchanged here; only the bytes after the NUL are left out.
  test::WriteFile(save + "/unsealed.sav", header + Encode(json + '\0'));
  // One character less than the header alone.
  test::WriteFile(save + "/short.sav", header.substr(0, 79));
  test::WriteFile(save + "/garbage.sav", header + "!!!! not base64");
  // The std::string is needed: a bare literal plus '\0' would be pointer arithmetic and add no NUL
  // byte.
  test::WriteFile(save + "/notjson.sav", header + Encode(std::string("hello") + '\0'));
  // Loading the untouched file in the same run shows that the -1 answers come from the changes,
  // not from a run in which no load works.
  RunCases(h, {
      {"the saved file still loads", Find(Load("m.sav"), "name"), "ann\n"},
      {"every forgery loads as -1",
       Show(Load("header.sav")) + Show(Load("edited.sav")) + Show(Load("unsealed.sav")) +
           Show(Load("short.sav")) + Show(Load("garbage.sav")) + Show(Load("notjson.sav")),
       "-1\n-1\n-1\n-1\n-1\n-1\n"},
  });
}

TEST(SecureMapE2E, FailedSaveIsReportedAndKeepsTheOldFile) {
  test::GameHarness h;
  const std::string save = h.SaveDirectory("test_game");
  // A directory that is not empty holds the target name, so no file can be written there.
  std::filesystem::create_directories(save + "/in_the_way.sav/x");
  const test::GameRunResult r = RunCases(h, {
      {"a save that cannot be written gives -1",
       Show(Call("ds_map_secure_save", {Call("ds_map_create"), Str("in_the_way.sav")})),
       "-1\n"},
  });
  EXPECT_NE(r.out.find("SecureMap: Failed to write file 'in_the_way.sav'\n"), std::string::npos)
      << r.out;
  // The inner directory must survive, which shows that the failed save did not clear the name
  // first.
  EXPECT_TRUE(std::filesystem::is_directory(save + "/in_the_way.sav/x"));
}

// The buffer forms: the text goes in at the position, and is read from the position.
TEST(SecureMapE2E, BufferFormsReadFromThePosition) {
  const std::string map = Var("m");
  const std::string buffer = Var("b");
  auto seekStart = [&] { return Drop(Call("buffer_seek", {buffer, Real("0"), Real("0")})); };
  // Each use of this text loads again from wherever the position then is. Straight after the save
  // that gives -1; after seekStart it finds the map.
  const std::string load = Call("ds_map_secure_load_buffer", {buffer});
  // Order matters: the second case adds 1 to byte 7 of what the first case saved in the buffer,
  // then seeks back before loading.
  ExpectCases(
      Store("m", Call("ds_map_create")) + Drop(Call("ds_map_add", {map, Str("name"), Str("ann")})) +
          Store("b", Call("buffer_create", {Real("16"), Real("1"), Real("1")})),
      {
          {"saved, then loaded without and with a seek to the start",
           Show(Call("ds_map_secure_save_buffer", {map, buffer})) + Show(load) + seekStart() +
               Find(load, "name"),
           "0\n-1\nann\n"},
          {"one changed header byte",
           Drop(Call("buffer_poke", {buffer, Real("7"), Real("1"),
                                     Call("buffer_peek", {buffer, Real("7"), Real("1")}) +
                                         Real("1") + "add.v.v\n"})) +
               seekStart() + Show(load),
           "-1\n"},
          {"bad handles: the save reports, the load gives -1",
           Caught(Drop(Call("ds_map_secure_save_buffer", {map, Real("99")}))) +
               Show(Call("ds_map_secure_load_buffer", {Real("99")})),
           "Illegal Buffer Index 99\n-1\n"},
      });
}

}  // namespace

}  // namespace secure_map_test
