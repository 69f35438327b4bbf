// The operating-system queries, URL opening and the clipboard end to end: the language read from
// the locale variables, the information map, the GUI size settings, URLs handed to a recording
// "xdg-open" put first on PATH, and the clipboard of an X server (skipped without Xvfb).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/xvfb_server.h"

namespace os_services_test {

namespace {

using namespace e2e;

// Creates the missing parent directories first, because an ofstream does not create them and would
// write nothing. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary, so it is flushed and closed when this statement ends. The bytes are
  // therefore in the file before a game or a shell reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as "", the same as an empty one. ExpectedMachineId and
// WaitForLines rely on this, since both may ask for a file that does not exist.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shell's exit status is 0 only when it finds the name. The name goes into the command
// unquoted, so it must be a plain word.
bool HaveProgram(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Joins all cases into one script, runs it once in the caller's harness and compares the whole
// log. The checks are EXPECT_ ones because an ASSERT_ cannot return from a function with a result.
// The caller owns the harness and can place files in its directory before the run.
test::GameRunResult RunCases(test::GameHarness& h, const std::vector<Case>& cases,
                             const test::GameRunOptions& options = {}) {
  const auto [code, expected] = ScriptOfCases("", cases);
  test::GameRunResult r = RunGameIn(h, {code, "", {}}, options);
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  return r;
}

// The locale variables of a run: LC_ALL and LC_MESSAGES removed unless given.
test::GameRunOptions Locale(const std::string& lang, const std::string& all = "",
                            const std::string& messages = "") {
  test::GameRunOptions options;
  // All three variables are listed even when empty, so the locale of the machine running the tests
  // cannot decide the result.
  options.environment = {{"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};
  return options;
}

// Each Show logs a line of its own, so a row expects the language line and then the region line,
// as in "de\nDE\n".
std::string Language() { return Show(Call("os_get_language")) + Show(Call("os_get_region")); }

TEST(OsServicesE2E, LanguageAndRegionFollowTheLocaleVariables) {
  struct Row {
    const char* lang;
    const char* all;
    const char* messages;
    const char* expected;
  };
  const Row rows[] = {
      {"de_DE.UTF-8", "", "", "de\nDE\n"},
      // Khmer's code in the table is "kh"; Norwegian Bokmål shares Norwegian's number.
      {"km_KH.UTF-8", "", "", "kh\nKH\n"},
      {"nb_NO.UTF-8", "", "", "no\nNO\n"},
      // Persian and an invented language are not in the table.
      {"fa_IR", "", "", "--\nIR\n"},
      {"xx_YY", "", "", "--\nYY\n"},
      // LC_ALL wins over LC_MESSAGES, which wins over LANG.
      {"de_DE.UTF-8", "fr_CA.UTF-8", "it_IT", "fr\nCA\n"},
      {"de_DE.UTF-8", "", "it_IT", "it\nIT\n"},
  };
  for (const Row& row : rows) {
    // Three rows share "de_DE.UTF-8", so for those the trace alone does not tell which one failed;
    // the expected text in the failure does.
    SCOPED_TRACE(row.lang);
    // The variables belong to a run's environment, so each row needs a game of its own.
    test::GameHarness h;
    RunCases(h, {{"language", Language(), row.expected}}, Locale(row.lang, row.all, row.messages));
  }
}

// What the test itself reads as the machine id: the GUID form of the first machine-id file that
// holds 32 hexadecimal digits, "" when none does.
std::string ExpectedMachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string text = ReadFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A file that is missing, too short or not hexadecimal is passed over, and the next path gets
    // its turn.
    if (text.size() != 32 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      continue;
    }
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Cuts the digits into groups of 8, 4, 4, 4 and 12: "0123456789abcdef0123456789abcdef" becomes
    // "01234567-89ab-cdef-0123-456789abcdef".
    return text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" +
           text.substr(16, 4) + "-" + text.substr(20);
  }
  return "";
}

TEST(OsServicesE2E, QueriesInformationMapAndGuiSize) {
  // The id shapes both the script and its expected text. With one, the map case logs 1, 1, the id
  // and 1; without one, "udid" must be absent and the lines are 1, 0 and 1.
  const std::string id = ExpectedMachineId();
  // Both helpers read the script variable "info", so their code may stand only between the Store
  // that fills it and the ds_map_destroy that ends the case.
  auto find = [&](const char* key) { return Show(Call("ds_map_find_value", {Var("info"), Str(key)})); };
  auto exists = [&](const char* key) { return Show(Call("ds_map_exists", {Var("info"), Str(key)})); };
  test::GameHarness h;
  RunCases(h, {
      {"constants", Show(Builtin("os_type")) + Show(Builtin("os_device")) +
                        Show(Builtin("os_browser")) + Show(Call("url_get_domain", {I32(1)})) +
                        Show(Call("code_is_compiled")) + Show(Call("display_get_dpi_x")) +
                        Show(Call("display_get_dpi_y")) + Show(Call("device_get_tilt_x")) +
                        Show(Call("device_is_keypad_open")) + Show(Call("Quibo_GetDevice")) +
                        Show(Call("os_is_paused")) + Show(Call("device_mouse_raw_x", {I32(12)})),
       "0\n-1\n-1\nlocalhost\n0\n96\n96\n0\n0\n-1\n0\n0\n"},
      {"the information map", Store("info", Call("os_get_info")) + find("is64bit") +
                                  exists("udid") + (id.empty() ? "" : find("udid")) +
                                  exists("video_adapter_description") +
                                  Drop(Call("ds_map_destroy", {Var("info")})),
       "1\n" + std::string(id.empty() ? "0\n" : "1\n" + id + "\n") + "1\n"},
      {"an unsupported connection attempt is reported",
       Caught(Drop(Call("os_is_network_connected", {I32(3)}))),
       "os_is_network_connected called with unsupported attempt_connection parameter (3)\n\n"},
      {"GUI size set", Show(Call("display_set_gui_size", {I32(640), I32(360)})) +
                           Show(Call("display_get_gui_width")) +
                           Show(Call("display_get_gui_height")),
       "0\n640\n360\n"},

  });
}

// With a GPU device the application surface exists: maximising follows its size again.
TEST(OsServicesE2E, MaximisedGuiFollowsTheApplicationSurface) {
  test::GameHarness h;
  // The script is built here and not through RunCases because it has to go into an event. The
  // first case sets 64 x 32, so the later 640 and 480 cannot be left over from an earlier size.
  const auto [code, expected] = ScriptOfCases("", {
      {"sized", Drop(Call("display_set_gui_size", {I32(64), I32(32)})) +
                    Show(Call("display_get_gui_width")), "64\n"},
      {"maximised: back to the application surface's size",
       Drop(Call("display_set_gui_maximise", {I32(-1), I32(-1)})) +
           Show(Call("display_get_gui_width")) +
           Show(Call("surface_get_width", {Builtin("application_surface")})) +
           Show(Call("display_get_gui_height")) +
           Show(Call("surface_get_height", {Builtin("application_surface")})),
       "640\n640\n480\n480\n"},
  });
  // Run in the draw event, when the room draw has made the surface.
  Game game{"exit.i\n", "", {}};
  game.events = {{8, 0, code}};
  game.videoDriver = "offscreen";
  const test::GameRunResult r = RunGameIn(h, game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// A directory holding an "xdg-open" that appends its argument to 'log' and a PATH that finds
// it first.
std::string RecorderPath(const std::string& dir, const std::string& log) {
  const std::string script = dir + "/bin/xdg-open";
  // printf with '%s\n' writes the argument unchanged and adds one newline per call, which is what
  // WaitForLines counts. Appending lets several openers share the log. The log path stands in
  // single quotes and must not contain one.
  WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n");
  // A file made by an ofstream is not executable, and the script could not be started without
  // this.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return dir + "/bin:" + std::string(getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin");
}

// The recorder runs in the background: wait until it has written 'lines' lines.
std::string WaitForLines(const std::string& log, size_t lines) {
  std::string text;
  // Waits at most 100 times 50 ms, about five seconds, then returns whatever is there. A lost line
  // thus shows up as a failed comparison and not as a hang.
  for (int i = 0; i < 100; ++i) {
    text = ReadFile(log);
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return text;
}

// Duplicates are kept, so a URL opened twice still makes a difference. A final newline adds no
// empty line.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(OsServicesE2E, UrlsReachTheOpener) {
  test::GameHarness h;
  const std::string log = h.dir() + "/opened.txt";
  const std::string save = h.SaveDirectory("test_game");
  WriteFile(save + "/notes.txt", "saved");
  WriteFile(h.dir() + "/shipped.txt", "shipped");
  test::GameRunOptions options;
  // RecorderPath also writes the script, so this has to happen before the game runs.
  options.environment = {{"PATH", RecorderPath(h.dir(), log)}};
  auto open = [](const std::string& builtin, const std::vector<std::string>& args) {
    return Show(Call(builtin, args));
  };
  // Five openings succeed, one in the first case and two in each of the next two; the errors must
  // add no line to the log. The first URL holds two backslashes after "b", and they arrive as a
  // single slash.
  RunCases(h, {
      {"slashes collapse in the path, the scheme's two stay",
       open("url_open", {Str("http://example.com//a///b\\\\c")}), "0\n"},
      {"the target and options are ignored",
       open("url_open_ext", {Str("https://x.org//y"), Str("_blank")}) +
           open("url_open_full", {Str("mailto:me@x.org"), Str("_self"), Str("")}),
       "0\n0\n"},
      {"saved and shipped files open by path", open("url_open", {Str("notes.txt")}) +
                                                   open("url_open", {Str("shipped.txt")}),
       "0\n0\n"},
      {"errors",
       Caught(Drop(Call("url_open", {Str("missing.txt")}))) +
           Caught(Drop(Call("url_open", {Str("FiLe:/etc/passwd")}))) +
           Caught(Drop(Call("url_open", {I32(12)}))),
       "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved "
       "or included file.\nfile URI protocol not support.\nIllegal argument type\n"},
  }, options);
  // The opener is expected to get paths with symbolic links resolved. canonical throws for a path
  // that does not exist, so both files are written beforehand.
  const std::string dir = std::filesystem::canonical(h.dir()).string();
  const std::string savedPath = std::filesystem::canonical(save + "/notes.txt").string();
  // Each opener runs in the background, so they may finish in any order.
  EXPECT_EQ(SortedLines(WaitForLines(log, 5)),
            SortedLines("http://example.com/a/b/c\nhttps://x.org/y\nmailto:me@x.org\nfile:" +
                        savedPath + "\nfile:" + dir + "/shipped.txt\n"));
}

TEST(OsServicesE2E, WithoutAnOpenerUrlOpenFails) {
  test::GameHarness h;
  test::GameRunOptions options;
  // This directory is never created, so an xdg-open installed on the machine is not found either.
  options.environment = {{"PATH", h.dir() + "/nothing"}};
  options.debugOutput = true;
  // RunCases still demands exit code 0: the failed opening returns 1 to the script and does not
  // end the game.
  const test::GameRunResult r =
      RunCases(h, {{"no opener", Show(Call("url_open", {Str("http://x.org")})), "1\n"}}, options);
  EXPECT_NE(r.debugLog.find("OpenURL: ShellExecute failed."), std::string::npos) << r.debugLog;
}

TEST(OsServicesE2E, ClipboardOfAnXServer) {
  if (!HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  test::XvfbServer server(320, 240);
  // A missing Xvfb skips the test, but an installed one that does not start fails it.
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();
  test::GameHarness h;
  test::GameRunOptions options;
  options.videoDriver = "x11";
  // Both cases run in one game, so the second starts with the first one's text on the clipboard
  // and has_text must go from 1 to 0. The text holds a two-byte and a four-byte UTF-8 character.
  RunCases(h, {
      {"a text round trip", Drop(Call("clipboard_set_text", {Str("h\xC3\xA9llo \xF0\x9F\x98\x80")})) +
                                Show(Call("clipboard_has_text")) +
                                Show(Call("clipboard_get_text")),
       "1\nh\xC3\xA9llo \xF0\x9F\x98\x80\n"},
      {"an empty text empties it", Drop(Call("clipboard_set_text", {Str("")})) +
                                       Show(Call("clipboard_has_text")) +
                                       Show(Call("clipboard_get_text")),
       "0\n\n"},
  }, options);
}

}  // namespace

}  // namespace os_services_test
