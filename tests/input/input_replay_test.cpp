// The input replay recorder in process: the saved buffer against the layout (written by the
// test support writer), playback of each flag choice over the live input, the random sequence
// after a load, the end of playback, the recorder's refusals, and a table of truncated and
// corrupt files, each of which must end playback without touching the input.
#include "input/input_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/io_state.h"
#include "input/input_hooks.h"
#include "platform/random.h"
#include "platform/sandbox.h"
#include "support/capture_console.h"
#include "support/input_frames.h"
#include "support/temp_dir.h"

namespace input_replay_test {

namespace {

// Filled by the hook that SetUp installs, as "type/kind". It sits at namespace scope because the
// hook is a plain function pointer, so the lambda behind it can't capture a fixture member.
std::vector<std::string> g_events;  // the type texts queued by the recorder

// A state whose replayed fields all differ with 'n', on every device and the keyboard.
InputState ReplayState(int32_t n) {
  InputState s;
  for (int d = 0; d < kMouseDeviceCount; ++d) {
    s.deviceX[d] = 100 * n + d;
    s.deviceY[d] = -50 * n - d;
    // The last button runs over 1 to 5 and the held button over 0 to 5, so the held one can be
    // "none" while the last one never is.
    s.mouseLastButton[d] = static_cast<uint32_t>((n + d) % 5 + 1);
    s.mouseButton[d] = static_cast<uint32_t>((n + d + 1) % 6);
    for (int b = 0; b < kMouseButtonCount; ++b) {
      s.mouseDown[d][b] = (n + d + b) % 2;
      s.mouseReleased[d][b] = (n + b) % 3 == 0;
      s.mousePressed[d][b] = (d + b) % 2;
    }
    s.wheelUp[d] = (n + d) % 2;
    s.wheelDown[d] = (n + d + 1) % 2;
  }
  // The two key codes start from different bases, 31 and 41 for n = 1, so swapping them in the
  // file or in playback would show.
  s.keyboardLastKey = 30 + n;
  s.keyboardKey = static_cast<uint32_t>(40 + n);
  for (int k = 0; k < kKeyCount; ++k) {
    s.keyDown[k] = (k + n) % 2;
    s.keyReleased[k] = (k + n) % 3 == 0;
    // The product moves the pressed keys with each state: keys 1, 8, 15 for n = 1, keys 4, 11, 18
    // for n = 2.
    s.keyPressed[k] = (k * n) % 7 == 1;
  }
  s.anyKeyPressed = 1;
  s.anyKeyReleased = n % 2;
  s.anyKeyHeld = 1;
  return s;
}

// The live input a played frame lands on: values no replay state holds.
InputState LiveState() {
  InputState s;
  // Recorded x values are positive and recorded y values negative, so these two fills alone tell a
  // live device from a replayed one.
  s.deviceX.fill(-9999);
  s.deviceY.fill(9999);
  s.mouseButton.fill(0);
  s.keyboardKey = 200;
  s.keyboardLastKey = 201;
  // For n = 2 the replayed flag of key 250 is 0, since (250 + 2) % 2 = 0. A playback that merged
  // key tables instead of overwriting them would leave this 1 behind.
  s.keyDown[250] = 1;
  return s;
}

// Compares one device's slot in each per-device table, so a caller can expect some devices to be
// replayed and the rest to stay live.
bool DeviceEqual(const InputState& a, const InputState& b, int d) {
  return a.deviceX[d] == b.deviceX[d] && a.deviceY[d] == b.deviceY[d] &&
         a.mouseLastButton[d] == b.mouseLastButton[d] && a.mouseButton[d] == b.mouseButton[d] &&
         a.mouseDown[d] == b.mouseDown[d] && a.mouseReleased[d] == b.mouseReleased[d] &&
         a.mousePressed[d] == b.mousePressed[d] && a.wheelUp[d] == b.wheelUp[d] &&
         a.wheelDown[d] == b.wheelDown[d];
}

// The counterpart of DeviceEqual for everything a replay holds of the keyboard, including the
// three any-key flags. Raw mouse words are in neither comparison.
bool KeyboardEqual(const InputState& a, const InputState& b) {
  return a.keyboardLastKey == b.keyboardLastKey && a.keyboardKey == b.keyboardKey &&
         a.keyDown == b.keyDown && a.keyReleased == b.keyReleased &&
         a.keyPressed == b.keyPressed && a.anyKeyPressed == b.anyKeyPressed &&
         a.anyKeyReleased == b.anyKeyReleased && a.anyKeyHeld == b.anyKeyHeld;
}

// The recorder, the input state, the hooks, the random generator and the sandbox directories are
// all process-wide. The fixture gives each test a known start, with both directories pointing at
// its own temporary folders, and puts the hook and directories back afterwards.
class InputReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedGame_ = Sandbox_GetGameDirectory();
    savedSave_ = Sandbox_GetSaveDirectory();
    Sandbox_SetGameDirectory((game_.path() + "/").c_str());
    Sandbox_SetSaveDirectory((save_.path() + "/").c_str());
    // The old hook must be read before the next statement overwrites it, or TearDown would have
    // nothing to restore.
    savedHook_ = g_InputHooks.queueTypeEvent;
    g_InputHooks.queueTypeEvent = [](const char* type, int32_t kind) {
      g_events.push_back(std::string(type) + "/" + std::to_string(kind));
    };
    g_events.clear();
    InputReplay_Reset();
    g_InputState = InputState{};
    // FailedSaveKeepsTheRecording rebuilds its expected random words from this seed, so change the
    // two together.
    Random_SetSeed(1);
  }
  void TearDown() override {
    // The recorder is reset while the test's hook and folders are still installed, so nothing it
    // does here goes through the restored ones.
    InputReplay_Reset();
    g_InputState = InputState{};
    g_InputHooks.queueTypeEvent = savedHook_;
    Sandbox_SetGameDirectory(savedGame_.c_str());
    Sandbox_SetSaveDirectory(savedSave_.c_str());
  }

  // Records one frame per state with 'flags' and saves the replay as 'name'.
  void Record(int32_t flags, const std::vector<InputState>& steps, const char* name) {
    // The recorder takes the random state at this call, not at the save. Callers that check the
    // saved random words must therefore capture them before calling Record.
    InputReplay_StartRecording(flags);
    for (const InputState& s : steps) {
      // Update records whatever g_InputState holds at that moment, so the state has to be set
      // first.
      g_InputState = s;
      InputReplay_Update();
    }
    InputReplay_Save(name);
  }
  std::string SavedFile(const char* name) const { return test::ReadFile(save_.File(name)); }
  // Feeds bytes to the loader without a file. The name "t.rec" only serves to be recognised in the
  // console lines the tests expect.
  void LoadBytes(const std::string& bytes) {
    InputReplay_LoadBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, "t.rec");
  }

  // The folders are members, so they outlive TearDown, which has by then pointed the sandbox away
  // from them.
  test::TempDir game_;
  test::TempDir save_;

 private:
  std::string savedGame_;
  std::string savedSave_;
  void (*savedHook_)(const char*, int32_t) = nullptr;
};

TEST_F(InputReplayTest, SavedReplayFollowsTheLayout) {
  for (int32_t flags : {1, 3, 4, 7}) {
    SCOPED_TRACE(flags);
    InputReplay_Reset();
    Random_SetSeed(77);
    Random_Next();  // the index is no longer 0
    RandomStateRecord random;
    // Captured after the extra draw and before Record, this is the state the recording starts from
    // and the one its header must hold.
    Random_SaveState(&random);
    const std::vector<InputState> steps = {ReplayState(1), ReplayState(2), ReplayState(3)};
    Record(flags, steps, "layout.rec");
    test::ReplayBufferDef expected;
    expected.seed = random.seed;
    expected.stateIndex = random.index;
    for (int i = 0; i < 16; ++i) expected.stateWords[i] = random.words[i];
    expected.flags = flags;
    expected.frames = steps;
    // Both sides are compared in compressed form, so the test fixes the compression output as well
    // as the layout beneath it.
    EXPECT_EQ(SavedFile("layout.rec"), test::Compressed(test::ReplayBufferBytes(expected)));
  }
}

// Flags choose what playback writes over the live input; what they leave out stays live.
TEST_F(InputReplayTest, PlaybackWritesWhatTheFlagsChoose) {
  // 'devices' counts the replayed devices from index 0; those at or above it must keep their live
  // values.
  struct Row {
    int32_t flags;
    int devices;
    bool keyboard;
  };
  // Bit 1 picks the first device, bit 2 all ten, and bit 4 the keyboard. Flags 3 still give ten
  // devices because bit 2 wins over bit 1, and 5 is the keyboard plus device 0.
  for (const Row& row : {Row{1, 1, false}, Row{3, 10, false}, Row{2, 10, false}, Row{4, 0, true},
                         Row{5, 1, true}}) {
    SCOPED_TRACE(row.flags);
    InputReplay_Reset();
    const std::vector<InputState> steps = {ReplayState(1), ReplayState(2)};
    Record(row.flags, steps, "flags.rec");
    g_InputState = LiveState();
    InputReplay_Load("flags.rec");
    InputReplay_StartPlayback();
    for (const InputState& recorded : steps) {
      // Live values are put back before each step, so a field that matches the recording was
      // written by this step and not left over from the one before.
      g_InputState = LiveState();
      InputReplay_Update();
      const InputState live = LiveState();
      for (int d = 0; d < kMouseDeviceCount; ++d) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(DeviceEqual(g_InputState, d < row.devices ? recorded : live, d));
      }
      EXPECT_TRUE(KeyboardEqual(g_InputState, row.keyboard ? recorded : live));
      // The raw words are never replayed.
      EXPECT_EQ(g_InputState.rawMouseX, 0);
    }
    // Playing the last frame does not end playback. Only the next update, which finds no frame
    // left, does.
    EXPECT_TRUE(InputReplay_IsPlaying());
    InputReplay_Update();
    EXPECT_FALSE(InputReplay_IsPlaying());
  }
}

TEST_F(InputReplayTest, LoadGivesBackTheRecordedRandomSequence) {
  Random_SetSeed(4242);
  // Drawing first moves the generator away from its freshly seeded state, so restoring the seed
  // alone would not reproduce the sequence.
  for (int i = 0; i < 5; ++i) Random_Next();
  InputReplay_StartRecording(4);
  std::vector<uint32_t> drawn;
  // These draws come after the start of the recording and before its save. The replay can only
  // match them if the file holds the state from the start.
  for (int i = 0; i < 8; ++i) drawn.push_back(Random_Next());
  InputReplay_Update();
  InputReplay_Save("random.rec");
  // A different seed makes sure that matching numbers come from the load, which restores the
  // generator without playback being started.
  Random_SetSeed(9);
  InputReplay_Load("random.rec");
  std::vector<uint32_t> replayed;
  for (int i = 0; i < 8; ++i) replayed.push_back(Random_Next());
  EXPECT_EQ(replayed, drawn);
  EXPECT_EQ(Random_GetSeed(), 4242u);
}

// A state index past the 16 words is taken modulo 16, as the generator itself keeps it.
TEST_F(InputReplayTest, StateIndexIsMaskedIntoTheWords) {
  test::ReplayBufferDef replay;
  replay.seed = 5;
  // The unsigned product wraps at 32 bits, and the odd multiplier keeps all 16 words different, so
  // starting at a wrong word is likely to show.
  for (int i = 0; i < 16; ++i) replay.stateWords[i] = 0x9E3779B9u * (i + 1);
  RandomStateRecord reference{};
  for (int i = 0; i < 16; ++i) reference.words[i] = replay.stateWords[i];
  reference.index = 3;
  reference.seed = 5;
  Random_RestoreState(&reference);
  // The reference value is drawn before the loop because each load below replaces the generator's
  // state.
  const uint32_t expected = Random_Next();
  // All three land on word 3: 19 - 16 = 3, and the low four bits of 0xFFFFFFF3 are 3.
  for (uint32_t index : {3u, 19u, 0xFFFFFFF3u}) {
    SCOPED_TRACE(index);
    replay.stateIndex = index;
    LoadBytes(test::Compressed(test::ReplayBufferBytes(replay)));
    EXPECT_EQ(Random_Next(), expected);
  }
}

TEST_F(InputReplayTest, EndOfBufferStopsPlaybackWithTheEvent) {
  test::ReplayBufferDef replay;
  replay.frames = {ReplayState(1), ReplayState(2)};
  const std::string plain = test::ReplayBufferBytes(replay);
  test::ConsoleCapture debug(g_pDebugConsole);
  LoadBytes(test::Compressed(plain));
  InputReplay_StartPlayback();
  EXPECT_EQ(debug.text, "Found input playback of 2 frames \n");
  InputReplay_Update();
  InputReplay_Update();
  // Both frames have been played by now, yet the stop event waits for the update that finds the
  // end of the buffer.
  EXPECT_TRUE(g_events.empty());
  InputReplay_Update();
  // The position printed is the size of the unpacked buffer, not of the compressed file.
  EXPECT_EQ(debug.text, "Found input playback of 2 frames \nEnding playback as we have reached the "
                        "end of the buffer " +
                            std::to_string(plain.size()) + "\n");
  EXPECT_EQ(g_events, std::vector<std::string>{"ReplayPlaybackStopped/75"});
  EXPECT_FALSE(InputReplay_IsPlaying());
  InputReplay_Update();  // nothing more once stopped
  EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(InputReplayTest, SecondRecordingStoresItsOwnCount) {
  // The counts differ on purpose: a counter that ran on from the first recording would store 5 in
  // the second file instead of 2.
  Record(4, {ReplayState(1), ReplayState(2), ReplayState(3)}, "one.rec");
  Record(4, {ReplayState(1), ReplayState(2)}, "two.rec");
  test::ConsoleCapture debug(g_pDebugConsole);
  InputReplay_Load("two.rec");
  EXPECT_EQ(debug.text, "Found input playback of 2 frames \n");
  EXPECT_EQ(InputReplay_FrameCount(), 2);
}

// The recorder refuses what its state does not allow, with its line, and changes nothing.
TEST_F(InputReplayTest, RefusalsPrintTheirLineAndChangeNothing) {
  // 'before' brings the recorder into the state under test and 'call' is the refused request. Both
  // are plain function pointers, so the lambdas in the table can't capture anything.
  struct Row {
    const char* name;
    void (*before)();
    void (*call)();
    const char* line;
  };
  // The rows that start playback do so right after a reset, with nothing loaded. Playback still
  // counts as started; a missing buffer is reported only when a frame is played.
  const Row rows[] = {
      {"record while playing", [] { InputReplay_StartPlayback(); },
       [] { InputReplay_StartRecording(4); }, "Input already playing back, can't record\n"},
      {"record while recording", [] { InputReplay_StartRecording(4); },
       [] { InputReplay_StartRecording(1); }, "Input already recording, can't record\n"},
      {"play while recording", [] { InputReplay_StartRecording(4); },
       [] { InputReplay_StartPlayback(); }, "Input already recording, can't playback\n"},
      {"play while playing", [] { InputReplay_StartPlayback(); },
       [] { InputReplay_StartPlayback(); }, "Input already playing back\n"},
      {"save with nothing recorded", [] {}, [] { InputReplay_Save("x.rec"); },
       "Unable to find RecordBuffer, can't save recording\n"},
      {"frame while not recording", [] {}, [] { InputReplay_RecordFrame(); },
       "Not recording, can't record frame\n"},
      {"frame played while recording", [] { InputReplay_StartRecording(4); },
       [] { InputReplay_PlayFrame(); }, "Recording, can't playback frame\n"},
      {"load of a missing file", [] {}, [] { InputReplay_Load("absent.rec"); },
       "Unable to load file unable to playback input absent.rec\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InputReplay_Reset();
    row.before();
    // The flags are read after 'before' has run, and the console capture starts after that too, so
    // only the effect and the output of the refused call are checked.
    const bool recording = InputReplay_IsRecording();
    const bool playing = InputReplay_IsPlaying();
    test::ConsoleCapture debug(g_pDebugConsole);
    row.call();
    EXPECT_EQ(debug.text, row.line);
    EXPECT_EQ(InputReplay_IsRecording(), recording);
    EXPECT_EQ(InputReplay_IsPlaying(), playing);
  }
}

// A save that cannot write keeps the recording, so nothing recorded is lost.
TEST_F(InputReplayTest, FailedSaveKeepsTheRecording) {
  // With a regular file named "blocker" in the save folder, the path blocker/x.rec can't be
  // created, which forces the write to fail.
  test::WriteFile(save_.File("blocker"), "a file, not a folder");
  InputReplay_StartRecording(4);
  g_InputState = ReplayState(1);
  InputReplay_Update();
  {
    test::ConsoleCapture debug(g_pDebugConsole);
    InputReplay_Save("blocker/x.rec");
    EXPECT_EQ(debug.text, "Input recording: unable to write blocker/x.rec\n");
    // The refusal speaks of the buffer, not of a running recording: the failed save ended the
    // recording but still holds its frames, and a new start must not discard them.
    InputReplay_StartRecording(4);
    EXPECT_EQ(debug.text, "Input recording: unable to write blocker/x.rec\n"
                          "Record buffer already set, can't record\n");
  }
  // A second save under a writable name must produce the complete file from the kept buffer.
  InputReplay_Save("kept.rec");
  test::ReplayBufferDef expected;
  expected.seed = 1;
  RandomStateRecord random;
  // Seeding again gives the state in which the recording began, since SetUp used seed 1 and the
  // test draws no number before it starts recording.
  Random_SetSeed(1);
  Random_SaveState(&random);
  for (int i = 0; i < 16; ++i) expected.stateWords[i] = random.words[i];
  expected.frames = {ReplayState(1)};
  EXPECT_EQ(SavedFile("kept.rec"), test::Compressed(test::ReplayBufferBytes(expected)));
}

// Every broken file is refused or ends playback at its break: the input is never touched by a
// part of a frame, playback never runs on, and the refusal names what was wrong.
TEST_F(InputReplayTest, BrokenFilesEndPlaybackCleanly) {
  test::ReplayBufferDef good;
  good.frames = {ReplayState(1), ReplayState(2)};
  const std::string plain = test::ReplayBufferBytes(good);
  const std::string packed = test::Compressed(plain);
  test::ReplayBufferDef otherVersion = good;
  otherVersion.version = 20816;
  test::ReplayBufferDef noParts = good;
  // With no parts chosen a frame takes up no bytes, so reading frames would never advance towards
  // the end. The 64 filler bytes added below keep the buffer from being at its end already.
  noParts.flags = 0;
  noParts.frames.clear();
  const std::string noPartsPlain = test::ReplayBufferBytes(noParts) + std::string(64, '\x01');
  const std::string end = "Ending playback as we have reached the end of the buffer ";
  struct Row {
    const char* name;
    std::string file;
    std::string lines;    // the load's and the first step's console lines
    int framesApplied;    // whole frames played before the end
  };
  // The header cuts follow the layout: 3 bytes don't complete the version word, 60 end inside the
  // fixed part, and the note begins at byte 88, where "note" is appended without a closing zero.
  // Dropping the last 1000 bytes cuts into the second frame and leaves the first whole.
  const std::vector<Row> rows = {
      {"empty file", "", "Input playback: unable to decompress t.rec\n"
                         "Unable to find PlayBuffer, can't playback frame\n", 0},
      {"not a zlib stream", "not compressed at all",
       "inflate failed with error:-3 incorrect header check\n"
       "Input playback: unable to decompress t.rec\n"
       "Unable to find PlayBuffer, can't playback frame\n", 0},
      {"stream cut in half", packed.substr(0, packed.size() / 2),
       "inflate failed with error:-5 \nInput playback: unable to decompress t.rec\n"
       "Unable to find PlayBuffer, can't playback frame\n", 0},
      {"other version", test::Compressed(test::ReplayBufferBytes(otherVersion)),
       "Version mismatch in input playback 20816 to 20817 \n"
       "Unable to find PlayBuffer, can't playback frame\n", 0},
      {"header cut before the note", test::Compressed(plain.substr(0, 60)),
       "Input playback: t.rec is too short for its header\n"
       "Unable to find PlayBuffer, can't playback frame\n", 0},
      {"version word cut", test::Compressed(plain.substr(0, 3)),
       "Input playback: t.rec is too short for its header\n"
       "Unable to find PlayBuffer, can't playback frame\n", 0},
      {"note without its terminator", test::Compressed(plain.substr(0, 88) + "note"),
       "Input playback: t.rec is too short for its header\n"
       "Unable to find PlayBuffer, can't playback frame\n", 0},
      {"second frame cut short", test::Compressed(plain.substr(0, plain.size() - 1000)),
       "Found input playback of 2 frames \n", 1},
      {"frames of nothing", test::Compressed(noPartsPlain),
       "Found input playback of 0 frames \n" + end + std::to_string(noPartsPlain.size()) + "\n",
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InputReplay_Reset();
    g_events.clear();
    // Opened before the load, so the text collects the load's lines and those of the steps in one
    // run.
    test::ConsoleCapture debug(g_pDebugConsole);
    LoadBytes(row.file);
    // Called even when the load was refused. The first update then reports the missing buffer and
    // stops playback, which is the second line in those rows.
    InputReplay_StartPlayback();
    for (int n = 0; n < row.framesApplied; ++n) {
      g_InputState = LiveState();
      InputReplay_Update();
      EXPECT_TRUE(KeyboardEqual(g_InputState, good.frames[n]));
    }
    // Live values go back in before the step that meets the break, so a partly applied frame would
    // show up in the keyboard comparison.
    g_InputState = LiveState();
    InputReplay_Update();
    EXPECT_FALSE(InputReplay_IsPlaying());
    EXPECT_TRUE(KeyboardEqual(g_InputState, LiveState()));
    InputReplay_Update();  // said once, then nothing
    if (row.framesApplied > 0) {
      // The end position is the length of the shortened buffer, 1000 bytes less than the full one,
      // not the offset where the broken frame begins.
      EXPECT_EQ(debug.text, row.lines + end + std::to_string(plain.size() - 1000) + "\n");
    } else {
      EXPECT_EQ(debug.text, row.lines);
    }
  }
}

}  // namespace

}  // namespace input_replay_test
