// Games the runner must refuse at start-up, end to end: a file without a game header, a room
// order that leaves no room to play, and chunks whose counts their payload cannot hold. Each
// must end at once with its message and exit code 1: never wait for a debugger, never idle on
// without a room.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/data_file_writer.h"
#include "support/game_harness.h"

namespace startup_refusal_test {

namespace {

using test::DataFileWriter;
using test::GameHarness;
using test::GameRunOptions;
using test::GameRunResult;

constexpr int32_t kCreate = 0;

std::string Describe(const GameRunResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + " signal " +
         std::to_string(r.termSignal) + "\n--- log ---\n" + r.log + "--- stdout ---\n" +
         r.out.substr(0, 4000) + "--- stderr ---\n" + r.err.substr(0, 4000);
}

// A playable game: one room holding one instance whose create event ends the game with code 3,
// plus a script, a global init entry and a timeline, so that every counted chunk has content.
void AddPlayableGame(DataFileWriter& w) {
  const int32_t create = w.AddCode(
      "gml_Object_obj_probe_0_0",
      "push.s \"created\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n"
      "push.i 3\nconv.i.v\ncall.i game_end 1\npopz.v\nexit.i\n");
  ASSERT_GE(create, 0) << w.error();
  const int32_t script = w.AddCode("gml_Script_scr_probe", "exit.i\n");
  ASSERT_GE(script, 0) << w.error();
  w.AddScript("scr_probe", script);
  const int32_t init = w.AddCode("gml_init", "push.i 1\nconv.i.v\npop.v.v global.ready\nexit.i\n");
  ASSERT_GE(init, 0) << w.error();
  w.AddGlobalInit(init);
  test::TimelineDef timeline;
  timeline.name = "tl_probe";
  timeline.moments.push_back({0, script});
  w.AddTimeline(timeline);
  test::ObjectDef object;
  object.name = "obj_probe";
  object.events.push_back({kCreate, 0, create});
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, objectIndex, 10, 10);
}

// Runs the runner on 'bytes' and checks a refused start: exit code 1 without hanging, the
// message somewhere in what the runner wrote, no debugger wait and no frame.
void ExpectRefused(const std::string& bytes, const std::string& message) {
  GameHarness h;
  h.WriteBytes(bytes);
  GameRunOptions options;
  options.timeoutMs = 30'000;
  const GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE((r.err + r.out + r.log).find(message), std::string::npos)
      << "expected: " << message << "\n" << Describe(r);
  EXPECT_EQ((r.out + r.log).find("Start debug server2"), std::string::npos) << Describe(r);
  EXPECT_EQ((r.out + r.log).find("Waiting for debugger"), std::string::npos) << Describe(r);
  EXPECT_EQ(r.log.find("Entering main loop."), std::string::npos) << Describe(r);
  EXPECT_EQ(r.log.find("created"), std::string::npos) << Describe(r);
}

std::string Bytes(const std::vector<uint8_t>& image) {
  return std::string(image.begin(), image.end());
}

// The unchanged playable game runs, so the refusals below are caused by what each case breaks.
TEST(StartupRefusalE2E, ThePlayableGameRuns) {
  GameHarness h;
  DataFileWriter w;
  AddPlayableGame(w);
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 3) << Describe(r);
  EXPECT_NE(r.log.find("created\n"), std::string::npos) << Describe(r);
}

// Without GEN8 nothing says the game is a debug build: the defaults must not make the runner
// wait for a debugger. A FORM of size 0 (no chunks at all) and a game whose GEN8 alone is missing
// are both refused.
TEST(StartupRefusalE2E, FileWithoutGameHeaderIsRefused) {
  const std::string message = "Data file: no GEN8 chunk, so the file holds no game header";
  {
    SCOPED_TRACE("empty FORM");
    ExpectRefused(std::string("FORM\0\0\0\0", 8), message);
  }
  {
    SCOPED_TRACE("FORM holding one empty chunk");
    ExpectRefused(std::string("FORM\x08\0\0\0ROOM\0\0\0\0", 16), message);
  }
  {
    SCOPED_TRACE("GEN8 left out");
    DataFileWriter w;
    AddPlayableGame(w);
    w.OmitChunk("GEN8");
    const std::vector<uint8_t> image = w.Build();
    ASSERT_FALSE(image.empty()) << w.error();
    ExpectRefused(Bytes(image), message);
  }
}

// A room order that is empty or names a room the file does not hold leaves no room to play.
TEST(StartupRefusalE2E, RoomOrderWithoutAPlayableRoomIsRefused) {
  struct Case {
    const char* name;
    void (*change)(DataFileWriter&);
    std::string message;
  };
  const Case cases[] = {
      {"empty room order", [](DataFileWriter& w) { w.gen8().roomOrder.clear(); },
       "Data file: the room order names no room, so the game has no room to start in"},
      {"order names a room past the table", [](DataFileWriter& w) { w.gen8().roomOrder = {0, 5}; },
       "Data file: room order entry 1 names room 5, which the file does not hold"},
      {"order names an empty room slot",
       [](DataFileWriter& w) {
         w.gen8().roomOrder = {static_cast<uint32_t>(w.AddEmptyRoomSlot())};
       },
       "Data file: room order entry 0 names room 1, which the file does not hold"},
      {"order names a negative room", [](DataFileWriter& w) { w.gen8().roomOrder = {0xFFFFFFFFu}; },
       "Data file: room order entry 0 names room -1, which the file does not hold"},
      {"no ROOM chunk", [](DataFileWriter& w) { w.OmitChunk("ROOM"); },
       "Data file: room order entry 0 names room 0, which the file does not hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFileWriter w;
    AddPlayableGame(w);
    c.change(w);
    const std::vector<uint8_t> image = w.Build();
    ASSERT_FALSE(image.empty()) << w.error();
    ExpectRefused(Bytes(image), c.message);
  }
}

// Every count a loader reads from the file is checked against the chunk that holds its table:
// a count the chunk cannot hold ends the load with a message naming it, before anything is
// sized or walked by it.
TEST(StartupRefusalE2E, CountsTheirChunkCannotHoldAreRefused) {
  struct Case {
    const char* tag;
    uint32_t at;     // the count's byte offset in the chunk's payload
    uint32_t count;  // written over the count; 0: one more than the rest of the chunk holds
    std::string message;
  };
  // The version-15 GEN8 keeps its room-order count at byte 128.
  const Case cases[] = {
      {"ROOM", 0, 0xFFFFFFFFu, "Data file: ROOM table of 4294967295 rooms runs past its chunk"},
      {"ROOM", 0, 0, "Data file: ROOM table of "},
      {"ROOM", 0, 0x40000000u, "Data file: ROOM table of 1073741824 rooms runs past its chunk"},
      {"GEN8", 128, 0xFFFFFFFFu,
       "Data file: GEN8 room order of 4294967295 rooms runs past its chunk"},
      {"OBJT", 0, 0xFFFFFFFFu, "Data file: OBJT record table runs past the data file"},
      {"SCPT", 0, 0xFFFFFFFFu, "Data file: SCPT: slot table runs past its chunk"},
      {"GLOB", 0, 0xFFFFFFFFu, "Data file: GLOB table of 4294967295 entries runs past its chunk"},
      {"TMLN", 0, 0xFFFFFFFFu, "Data file: TMLN record table runs past the data file"},
      {"CODE", 0, 0xFFFFFFFFu, "Data file: CODE: entry table runs past its chunk"},
      {"STRG", 0, 0xFFFFFFFFu, "Data file: STRG table of 4294967295 strings runs past its chunk"},
      {"FUNC", 0, 0xFFFFFFFFu, "Data file: FUNC table of 4294967295 entries runs past its chunk"},
      {"TXTR", 0, 0xFFFFFFFFu, "Data file: TXTR table of 4294967295 entries runs past its chunk"},
      {"KXEN", 0, 0xFFFFFFFFu, "Data file: KXEN table of 4294967295 entries runs past its chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " count " +
                 (c.count != 0 ? std::to_string(c.count) : "one too many"));
    DataFileWriter w;
    AddPlayableGame(w);
    // Chunks the writer leaves empty get a small table of their own (one zero entry).
    if (std::string(c.tag) == "TXTR" || std::string(c.tag) == "KXEN") {
      w.SetRawChunk(c.tag, {1, 0, 0, 0, 0, 0, 0, 0});
    }
    std::vector<uint8_t> image = w.Build();
    ASSERT_FALSE(image.empty()) << w.error();
    const auto place = w.layout().chunks.find(c.tag);
    ASSERT_NE(place, w.layout().chunks.end());
    ASSERT_GE(place->second.size, c.at + 4u);
    // The rest of the chunk after the count holds (size - at - 4) / 4 words.
    const uint32_t count = c.count != 0 ? c.count : (place->second.size - c.at - 4) / 4 + 1;
    DataFileWriter::PutU32(&image, place->second.payloadOffset + c.at, count);
    const std::string message =
        c.count != 0 ? c.message : c.message + std::to_string(count) + " rooms runs past its chunk";
    ExpectRefused(Bytes(image), message);
  }
}

// The playable game's file with one change: 'change' edits the writer before the build, 'edit'
// the built image.
std::string BrokenGame(void (*change)(DataFileWriter&), void (*edit)(std::vector<uint8_t>&)) {
  DataFileWriter w;
  AddPlayableGame(w);
  if (change != nullptr) change(w);
  std::vector<uint8_t> image = w.Build();
  EXPECT_FALSE(image.empty()) << w.error();
  if (edit != nullptr) edit(image);
  return Bytes(image);
}

// A game whose one script has code, in a file without a CODE chunk.
std::string ScriptWithoutCode() {
  DataFileWriter w;
  w.AddScript("scr_probe", w.AddCode("gml_Script_scr_probe", "exit.i\n"));
  test::ObjectDef object;
  object.name = "obj_probe";
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 10, 10);
  w.OmitChunk("CODE");
  std::vector<uint8_t> image = w.Build();
  EXPECT_FALSE(image.empty()) << w.error();
  return Bytes(image);
}

// The FORM size word made to match the image's length again after an edit of its end.
void FixFormSize(std::vector<uint8_t>& image) {
  DataFileWriter::PutU32(&image, 4, static_cast<uint32_t>(image.size() - 8));
}

// Every way a game can fail to load ends the run with exit code 1 and the lines that say why,
// whichever step refuses it: finding the file, the header pass, the chunk pass, the patching of
// the code or the preparation that runs the global initialisers; also without a window loop.
TEST(StartupRefusalE2E, EveryFailedLoadEndsWithExitCodeOne) {
  struct Case {
    const char* name;
    bool write;                     // false: no file at the game's path
    std::string bytes;
    std::vector<std::string> args;  // after "-game FILE -output LOG"
    std::vector<std::string> lines;  // in this order, in what the runner wrote
  };
  const Case cases[] = {
      {"no file", false, "", {}, {"Unable to find game!!: "}},
      {"no file, headless", false, "", {"-headless"}, {"Unable to find game!!: "}},
      {"not a FORM file", true, "a text file, not a game", {},
       {"Error attempting to load wad file with unexpected size 23"}},
      {"FORM size not the file's", true,
       BrokenGame(nullptr, [](std::vector<uint8_t>& image) { image.push_back(0); }), {},
       {"Error attempting to load wad file with unexpected size"}},
      {"last chunk cut short", true,
       BrokenGame(nullptr,
                  [](std::vector<uint8_t>& image) {
                    // The last chunk keeps its header and loses the end of its payload.
                    size_t last = 8;
                    for (size_t at = 8; at + 8 <= image.size();
                         at += 8 + DataFileWriter::GetU32(image, at + 4)) {
                      last = at;
                    }
                    const uint32_t size = DataFileWriter::GetU32(image, last + 4);
                    image.resize(last + 8 + size / 2);
                    if (size < 2) DataFileWriter::PutU32(&image, last + 4, 64);
                    FixFormSize(image);
                  }),
       {}, {"Data file: chunk ", " runs past the end of the file"}},
      {"chunk header cut off", true,
       BrokenGame(nullptr,
                  [](std::vector<uint8_t>& image) {
                    image.insert(image.end(), {'R', 'O', 'O'});
                    FixFormSize(image);
                  }),
       {}, {"Data file: chunk header at offset ", " is cut off by the end of the file"}},
      {"unknown chunk tag", true,
       BrokenGame([](DataFileWriter& w) { w.SetRawChunk("ABCD", {1, 2, 3, 4}); }, nullptr), {},
       {"unknown Chunk ABCD:1145258561\n", "Failed to load the game\n"}},
      {"unknown chunk tag, headless", true,
       BrokenGame([](DataFileWriter& w) { w.SetRawChunk("ABCD", {1, 2, 3, 4}); }, nullptr),
       {"-headless"}, {"unknown Chunk ABCD:1145258561\n", "Failed to load the game\n"}},
      {"chunk count its chunk cannot hold", true,
       BrokenGame(nullptr,
                  [](std::vector<uint8_t>& image) {
                    // The ROOM chunk's count is the first word after its header.
                    for (size_t at = 8; at + 12 <= image.size();) {
                      const uint32_t size = DataFileWriter::GetU32(image, at + 4);
                      if (std::string(image.begin() + at, image.begin() + at + 4) == "ROOM") {
                        DataFileWriter::PutU32(&image, at + 8, 0xFFFFFFFFu);
                        return;
                      }
                      at += 8 + size;
                    }
                  }),
       {}, {"Data file: ROOM table of 4294967295 rooms runs past its chunk"}},
      {"empty room order, headless", true,
       BrokenGame([](DataFileWriter& w) { w.gen8().roomOrder = {}; }, nullptr), {"-headless"},
       {"Data file: the room order names no room"}},
      {"call of a function no built-in or script has", true,
       BrokenGame(
           [](DataFileWriter& w) {
             w.AddCode("gml_Object_obj_extra_0_0", "call.i no_such_function 0\npopz.v\nexit.i\n");
           },
           nullptr),
       {}, {"Unable to find function no_such_function"}},
      {"scripts without a CODE chunk", true,
       ScriptWithoutCode(), {},
       {"COMPILATION ERROR in Script: scr_probe"}},
      {"a global initialiser raises an error", true,
       BrokenGame(
           [](DataFileWriter& w) {
             w.AddGlobalInit(w.AddCode(
                 "gml_init_fails",
                 "push.s \"text\"\nconv.s.v\npush.i 1\nconv.i.v\nsub.v.v\npopz.v\nexit.i\n"));
           },
           nullptr),
       {}, {"unable to convert string \"text\" to float", "at gml_init_fails"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameHarness h;
    if (c.write) h.WriteBytes(c.bytes);
    GameRunOptions options;
    options.timeoutMs = 30'000;
    options.extraArgs = c.args;
    const GameRunResult r = h.Run(options);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.termSignal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(GameRunResult::MissingInOrder(r.err + r.out + r.log, c.lines), "") << Describe(r);
    EXPECT_EQ(r.log.find("Entering main loop."), std::string::npos) << Describe(r);
    EXPECT_EQ(r.log.find("created"), std::string::npos) << Describe(r);
  }
}

}  // namespace

}  // namespace startup_refusal_test
