// Dialogs end to end with the canned-answer back end: asynchronous dialogs answer one at a time
// in call order through Dialog events with the maps each kind gives; modal dialogs return their
// answers; file dialogs put the chosen path on the allow-list, cancels add nothing; without a
// display or answers nothing blocks; draw_highscore lays the table out in ten rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
// xvfb_server.h first: png_image.h declares a function of the name of its pixel struct.
#include "support/xvfb_server.h"
#include "support/png_image.h"
#include "support/temp_dir.h"

namespace dialog_builtins_test {

namespace {

using namespace e2e;

constexpr int32_t kOther = 7;
constexpr int32_t kDialogEvent = 63;

std::string Find(const std::string& key) {
  return Call("ds_map_find_value", {Var("async_load"), Str(key)});
}

// Writes the answers file into the harness folder and points the runner at it.
test::GameRunResult RunAnswered(Game game, const std::vector<std::string>& answers,
                                bool withAnswers = true) {
  test::GameHarness h;
  const std::string file = h.dir() + "/answers.txt";
  std::ofstream out(file);
  for (const std::string& a : answers) out << a << "\n";
  out.close();
  test::GameRunOptions options;
  options.timeoutMs = 30'000;
  options.environment.push_back({"KESTRUM_DIALOG_ANSWERS", withAnswers ? file : ""});
  return RunGameIn(h, game, options);
}

// Step event: ends the game at the fifth step.
std::string EndAtStep(int32_t last) {
  return StoreGlobal("n", GlobalVar("n") + I32(1) + "add.v.v\n") + GlobalVar("n") + "push.i " +
         std::to_string(last) + "\nconv.i.v\nset.v.v eq\nbf going\n" + Log("end") + GameEnd() +
         "going:\nexit.i\n";
}

TEST(DialogE2E, AsynchronousDialogsAnswerInCallOrderWithTheirMaps) {
  const std::vector<std::string> keys = {"id", "status", "result", "value", "username",
                                         "password"};
  std::string handler = Log("event") + Show(Call("ds_map_size", {Var("async_load")}));
  for (const std::string& k : keys) handler += Show(Find(k));
  const std::string create =
      StoreGlobal("n", I32(0)) + Log("begin") +
      Show(Call("show_message_async", {Str("one")})) +
      Show(Call("show_message_async", {Str("two")})) +
      Show(Call("show_message_async", {Str("three")})) +
      Show(Call("get_string_async", {Str("name?"), Str("def")})) +
      Show(Call("get_integer_async", {Str("n?"), I32(5)})) +
      Show(Call("show_question_async", {Str("yes?")})) +
      Show(Call("show_question_async", {Str("no?")})) +
      Show(Call("get_login_async", {Str("u"), Str("p")})) +
      Show(Call("get_login_async", {Str("u"), Str("p")})) +
      Show(Call("get_string_async", {Str("cancel?"), Str("def")})) + "exit.i\n";
  Game game{.create = create, .step = EndAtStep(15)};
  game.events.push_back({kOther, kDialogEvent, handler + "exit.i\n"});
  const test::GameRunResult r = RunAnswered(
      game, {"ok", "ok", "ok", "hello world", "12abc", "yes", "<cancel>", "bob\tsecret", "\tpw",
             "<cancel>"});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  // The ids the calls returned, then one event per request, oldest first.
  const std::string u = "undefined\n";
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += std::to_string(i) + "\n";
  auto event = [&](int id, const std::string& size, const std::string& rest) {
    expected += "event\n" + size + "\n" + std::to_string(id) + "\n" + rest;
  };
  for (int id = 0; id < 3; ++id) event(id, "2", "1\n" + u + u + u + u);
  event(3, "4", "1\nhello world\n0\n" + u + u);
  event(4, "4", "1\n12abc\n12\n" + u + u);
  event(5, "4", "1\n1\n1\n" + u + u);
  event(6, "4", "0\n\n0\n" + u + u);
  event(7, "4", "4\n" + u + u + "bob\nsecret\n");
  event(8, "4", "0\n" + u + u + "\npw\n");
  event(9, "4", "0\n\n0\n" + u + u);
  // Only the ids depend on the counter's start; this game makes no other request.
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

TEST(DialogE2E, ModalDialogsReturnTheirAnswers) {
  const std::vector<Case> cases = {
      {"get_string", Show(Call("get_string", {Str("p"), Str("d")})), "typed\n"},
      {"get_string cancelled", Show(Call("get_string", {Str("p"), Str("d")})), "\n"},
      {"get_integer reads the leading number", Show(Call("get_integer", {Str("p"), I32(3)})),
       "12\n"},
      {"get_integer cancelled leaves undefined",
       Show(Call("typeof", {Call("get_integer", {Str("p"), I32(3)})})), "undefined\n"},
      {"show_question yes and no",
       Show(Call("show_question", {Str("q")})) + Show(Call("show_question", {Str("q")})), "1\n0\n"},
      {"show_message returns at once", Drop(Call("show_message", {Str("m")})) + Log("shown"),
       "shown\n"},
      {"show_info", Drop(Call("show_info")), "show_info(str) not supported\n"},
      {"show_error raises its text as it is",
       Store("t", Str("bad ") + Call("chr", {I32('%')}) + "add.v.v\n" + Str("s") + "add.v.v\n") +
           Show(Var("t")) + Caught(Drop(Call("show_error", {Var("t"), Bool(false)}))),
       "bad %s\nbad %s\n"},
  };
  const auto [code, expected] = ScriptOfCases("", cases);
  const test::GameRunResult r =
      RunAnswered(Game{.create = code}, {"typed", "<cancel>", "12abc", "<cancel>", "y", "<cancel>", "ok"});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

TEST(DialogE2E, WithoutADisplayOrAnswersNothingBlocks) {
  // Modal and asynchronous dialogs give their default answers at once; file dialogs cancel.
  const std::string create =
      StoreGlobal("n", I32(0)) + Log("begin") + Show(Call("get_string", {Str("p"), Str("dflt")})) +
      Show(Call("show_question", {Str("q")})) + Drop(Call("show_message", {Str("m")})) +
      Show(Call("get_open_filename", {Str("All|*"), Str("")})) +
      Drop(Call("get_login_async", {Str("me"), Str("pw")})) +
      Drop(Call("show_message_async", {Str("m")})) + "exit.i\n";
  Game game{.create = create, .step = EndAtStep(4)};
  game.events.push_back(
      {kOther, kDialogEvent, Show(Find("status")) + Show(Find("username")) + "exit.i\n"});
  const test::GameRunResult r = RunAnswered(game, {}, false);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), "dflt\n1\n\n3\nme\n1\nundefined\n") << Describe(r);
}

TEST(DialogE2E, OlderGamesBreakMessageLinesAtHashSigns) {
  // Without a display the message goes to standard error, where its lines show.
  const std::string create = Log("begin") +
                             Drop(Call("show_message", {Str("two#lines \\\\# kept")})) +
                             Drop(Call("show_question", {Str("q#a")})) +
                             Show(Call("get_string", {Str("p#q"), Str("d")})) + Log("end") +
                             GameEnd() + "exit.i\n";
  for (const int32_t version : {1, 2}) {
    Game game{.create = create};
    game.projectVersion = version;
    const test::GameRunResult r = RunAnswered(game, {}, false);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const bool older = version < 2;
    EXPECT_NE(r.err.find(older ? "two\nlines # kept\n" : "two#lines \\# kept\n"),
              std::string::npos) << version << "\n" << r.err;
    EXPECT_NE(r.err.find(older ? "q\na\n" : "q#a\n"), std::string::npos) << r.err;
    // The prompt of the input dialogs is taken as it is.
    EXPECT_NE(r.err.find("p#q\n"), std::string::npos) << r.err;
  }
}

TEST(DialogE2E, FileDialogsAllowTheChosenFileOnly) {
  test::GameHarness h;
  // A file outside the game's folders, under a directory whose path passes 260 bytes.
  const test::TempDir outside;
  const std::string deep = outside.path() + "/" + std::string(120, 'd') + "/" +
                           std::string(120, 'e');
  std::filesystem::create_directories(deep);
  const std::string chosen = deep + "/chosen.txt";
  ASSERT_GT(chosen.size(), 260u);
  std::ofstream(chosen) << "inside the chosen file\n";
  const std::string other = outside.File("other.txt");
  std::ofstream(other) << "never readable\n";
  // Opens 'path' and logs the handle, and the first line when it opened.
  int labels = 0;
  auto readLine = [&labels](const std::string& path) {
    const std::string skip = "skip" + std::to_string(labels++);
    return Store("f", Call("file_text_open_read", {Str(path)})) + Show(Var("f")) +
           "push.v self.f\npush.i -1\nconv.i.v\nset.v.v eq\nbt " + skip + "\n" +
           Show(Call("file_text_read_string", {Var("f")})) +
           Drop(Call("file_text_close", {Var("f")})) + skip + ":\n";
  };
  // The open dialog's answer, its length, then the file read through the sandbox.
  const std::string code =
      Log("begin") + readLine(chosen) +
      Show(Call("get_open_filename", {Str("Text|*.txt"), Str("")})) + readLine(chosen) +
      Store("p", Call("get_open_filename_ext", {Str("Text|*.txt"), Str(""), Str(deep),
                                                Str("Pick")})) +
      Show(Call("string_length", {Var("p")})) + readLine(chosen) + readLine(other) +
      // Save dialogs: the first pattern's extension is added to a name without one.
      Show(Call("get_save_filename", {Str("Text|*.txt;*.log|All|*.*"), Str("")})) +
      Show(Call("get_save_filename", {Str("Text|*.txt;*.log"), Str("")})) +
      Show(Call("get_save_filename", {Str("Any|*"), Str("")})) + Log("end") + GameEnd() +
      "exit.i\n";
  std::ofstream(h.dir() + "/answers.txt")
      << "<cancel>\n" << chosen << "\n/tmp/kr_dialog_notes\n/tmp/kr_dialog_notes.md\n"
      << "/tmp/kr_dialog_any\n";
  test::GameRunOptions options;
  options.environment.push_back({"KESTRUM_DIALOG_ANSWERS", h.dir() + "/answers.txt"});
  const test::GameRunResult r = RunGameIn(h, Game{.create = code}, options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  const std::string refused = "-1\n";
  EXPECT_EQ(Logged(r), refused + "\n" + refused + std::to_string(chosen.size()) + "\n" +
                           "1\ninside the chosen file\n" + refused +
                           "/tmp/kr_dialog_notes.txt\n/tmp/kr_dialog_notes.md\n"
                           "/tmp/kr_dialog_any\n")
      << Describe(r);
}

// The draw test's font: digits and "A", each an 8 x 4 white block advancing 9.
test::FontDef BlockFont() {
  test::FontDef f{.name = "fnt_block", .faceName = "Block", .size = 8.0f, .first = 48,
                  .last = 90, .page = 0};
  for (char c : std::string("0123456789A")) {
    f.glyphs.push_back({.ch = static_cast<uint16_t>(c), .x = 3, .y = 1, .w = 8, .h = 4,
                        .shift = 9, .offset = 0});
  }
  return f;
}

TEST(DialogE2E, DrawHighscoreRowsAreNinePixelsApartWithScoresRightAligned) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.gen8().bytecodeVersion = 17;
  std::vector<uint32_t> pixels(64 * 64, 0);
  test::FillRect(&pixels, 64, 3, 1, 8, 4, test::RgbaWord(255, 255, 255));
  w.AddTexture({.blob = test::RawTextureBlob(64, 64, pixels)});
  w.AddTexturePage({.width = 64, .height = 64, .cropWidth = 64, .cropHeight = 64,
                    .originalWidth = 64, .originalHeight = 64, .texture = 0});
  w.AddFont(BlockFont());
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  const std::string code =
      Drop(Call("highscore_clear")) + Drop(Call("highscore_add", {Str("A"), I32(100)})) +
      Store("s", Call("surface_create", {I32(128), I32(128)})) +
      Drop(Call("surface_set_target", {Var("s")})) +
      Drop(Call("draw_clear_alpha", {I32(0), I32(0)})) +
      Drop(Call("draw_set_colour", {I32(0xFFFFFF)})) + Drop(Call("draw_set_font", {I32(0)})) +
      Drop(Call("draw_highscore", {I32(0), I32(0), I32(100), I32(95)})) +
      Drop(Call("surface_reset_target")) +
      Drop(Call("surface_save", {Var("s"), Str("table.png")})) + GameEnd() + "exit.i\n";
  test::ObjectDef object{.name = "obj_probe"};
  object.events.push_back({kCreate, 0, w.AddCode("gml_Object_obj_probe_Create_0", Resolve(code))});
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 0, 0);
  ASSERT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  const test::GameRunResult r = h.Run(options);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  const auto it = r.savedFiles.find("table.png");
  ASSERT_NE(it, r.savedFiles.end()) << Describe(r);
  test::PngImage img;
  std::string error;
  ASSERT_TRUE(test::DecodePng(it->second, &img, &error)) << error;
  // Each row's ink: {left, top, right, bottom} within its 9-pixel band.
  auto band = [&](int32_t top) {
    std::vector<int32_t> box{-1, -1, -1, -1};
    for (int32_t y = top; y < top + 9; ++y) {
      for (int32_t x = 0; x < img.width; ++x) {
        if ((img.Pixel(x, y) >> 24) == 0) continue;
        if (box[0] < 0 || x < box[0]) box[0] = x;
        if (box[1] < 0 || y < box[1]) box[1] = y;
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
      }
    }
    return box;
  };
  // Place 1: "A" at x1 and "100" (27 wide) ending at x2; the others "0" (9 wide) ending at x2.
  EXPECT_EQ(band(0), (std::vector<int32_t>{0, 0, 98, 3}));
  EXPECT_EQ(img.Pixel(72, 1) >> 24, 0u);
  EXPECT_NE(img.Pixel(73, 1) >> 24, 0u);
  for (int32_t row = 1; row < 10; ++row) {
    EXPECT_EQ(band(row * 9), (std::vector<int32_t>{91, row * 9, 98, row * 9 + 3})) << row;
  }
  EXPECT_EQ(band(90), (std::vector<int32_t>{-1, -1, -1, -1}));
}

}  // namespace

namespace {

// With a display the text, login and file dialogs run the dialog program; a stand-in first on
// PATH records its arguments and answers after a pause, during which the game keeps stepping
// (a second, so that more than ten steps pass even on a loaded machine).
TEST(DialogE2E, WithADisplayAsynchronousDialogsRunAsPolledChildren) {
  test::XvfbServer server;
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();
  test::GameHarness h;
  const test::TempDir bin;
  const std::string record = bin.File("calls.txt");
  const std::string picked = bin.File("picked.txt");
  std::ofstream(picked) << "picked contents\n";
  {
    std::ofstream script(bin.File("zenity"));
    script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record << "'\nsleep 1\n"
           << "case \"$1\" in\n"
           << "  --entry) echo typed ;;\n"
           << "  --password) echo 'ann|pw' ;;\n"
           << "  --file-selection) echo '" << picked << "' ;;\n"
           << "esac\n";
  }
  std::filesystem::permissions(bin.File("zenity"), std::filesystem::perms::owner_all);
  const std::string create =
      StoreGlobal("n", I32(0)) + StoreGlobal("events", I32(0)) + Log("begin") +
      Store("p", Call("get_open_filename", {Str("Text|*.txt;*.log"), Str("")})) +
      Show(Var("p")) + Store("f", Call("file_text_open_read", {Var("p")})) +
      Show(Call("file_text_read_string", {Var("f")})) +
      Drop(Call("file_text_close", {Var("f")})) +
      Drop(Call("get_string_async", {Str("name?"), Str("def")})) +
      Drop(Call("get_login_async", {Str("u"), Str("p")})) + "exit.i\n";
  const std::string step =
      StoreGlobal("n", GlobalVar("n") + I32(1) + "add.v.v\n") + GlobalVar("events") +
      "push.i 2\nconv.i.v\nset.v.v eq\nbf going\n" + Log("end") + GameEnd() + "going:\n" +
      GlobalVar("n") + "push.i 600\nconv.i.v\nset.v.v eq\nbf going2\n" + Log("end") + GameEnd() +
      "going2:\nexit.i\n";
  // Each event logs whether the game stepped on while its dialog was open.
  const std::string handler =
      StoreGlobal("events", GlobalVar("events") + I32(1) + "add.v.v\n") +
      Show(Find("status")) + Show(Find("result")) + Show(Find("username")) +
      Show(GlobalVar("n") + I32(10) + "set.v.v gt\nconv.b.v\n");
  Game game{.create = create, .step = step};
  game.events.push_back({kOther, kDialogEvent, handler + "exit.i\n"});
  test::GameRunOptions options;
  options.videoDriver = "x11";
  options.timeoutMs = 30'000;
  options.environment.push_back({"KESTRUM_DIALOG_ANSWERS", ""});
  options.environment.push_back({"PATH", bin.path() + ":" + std::getenv("PATH")});
  const test::GameRunResult r = RunGameIn(h, game, options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), picked + "\npicked contents\n" + "1\ntyped\nundefined\n1\n" +
                           "4\nundefined\nann\n1\n")
      << Describe(r);
  std::ifstream in(record);
  const std::string calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(calls, "--file-selection --file-filter=Text | *.txt *.log\n"
                   "--entry --no-markup --title=Test Game --text=name? --entry-text=def\n"
                   "--password --username --title=Login\n");
}

}  // namespace

}  // namespace dialog_builtins_test
