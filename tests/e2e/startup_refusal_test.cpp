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

}  // namespace
