// Raw input frames: the frame image against the field table (written independently by the test
// support writer), hostile values brought into range, and the "-record" / "-playback" file: whole
// frames only, the last state held past the end, playback winning over recording.
#include "input/input_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/io_state.h"
#include "support/capture_console.h"
#include "support/input_frames.h"
#include "support/temp_dir.h"

namespace input_record_test {

namespace {

// A state whose every frame field holds a value of its own, so a field at a wrong offset or in a
// wrong order shows in the bytes.
InputState DistinctState(uint32_t seed) {
  InputState s;
  s.keyboardLastChar = 0x1F600 + seed;
  for (int i = 0; i < kKeyboardStringMax; ++i) s.keyboardString[i] = 'a' + (i + seed) % 26;
  s.keyboardLastKey = 70 + static_cast<int32_t>(seed);
  s.keyboardKey = 65 + seed;
  for (int k = 0; k < kKeyCount; ++k) {
    s.keyDown[k] = (k + seed) % 2;
    s.keyReleased[k] = (k + seed) % 3 == 0;
    s.keyPressed[k] = (k + seed) % 5 == 0;
  }
  for (int d = 0; d < kMouseDeviceCount; ++d) {
    s.mouseLastButton[d] = (d + seed) % 6;
    s.mouseButton[d] = (d + seed + 2) % 6;
    for (int b = 0; b < kMouseButtonCount; ++b) {
      s.mouseDown[d][b] = (d + b + seed) % 2;
      s.mouseReleased[d][b] = (d * b + seed) % 3 == 0;
      s.mousePressed[d][b] = (d + 2 * b + seed) % 4 == 0;
    }
    s.wheelUp[d] = (d + seed) % 2;
    s.wheelDown[d] = (d + seed) % 3 == 0;
  }
  s.cursor = {-1200 - static_cast<int32_t>(seed), 900 + static_cast<int32_t>(seed)};
  s.rawMouseX = 320 + static_cast<int32_t>(seed);
  s.rawMouseY = -5 - static_cast<int32_t>(seed);
  return s;
}

std::string Encode(const InputState& s) {
  std::string out(kRawInputFrameBytes, '\0');
  RawInputFrame_Write(s, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

InputState Decode(const std::string& bytes) {
  InputState s;
  RawInputFrame_Read(reinterpret_cast<const uint8_t*>(bytes.data()), &s);
  return s;
}

TEST(RawInputFrame, ImageFollowsTheFieldTable) {
  for (uint32_t seed : {0u, 1u, 7u}) {
    SCOPED_TRACE(seed);
    const InputState s = DistinctState(seed);
    const std::string expected = test::RawInputFrameBytes(s);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kRawInputFrameBytes));
    EXPECT_EQ(Encode(s), expected);
    // Reading the table's bytes gives back every frame field.
    EXPECT_EQ(test::RawInputFrameBytes(Decode(expected)), expected);
  }
}

TEST(RawInputFrame, ReadKeepsTheTextLengthOfTheFrame) {
  InputState s;
  s.keyboardString[0] = 'h';
  s.keyboardString[1] = 'i';
  const InputState read = Decode(test::RawInputFrameBytes(s));
  EXPECT_EQ(read.keyboardStringLength, 2);
}

// Each row pokes bytes of a valid frame and names what the read must make of them.
TEST(RawInputFrame, HostileValuesComeOutInRange) {
  struct Row {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    std::function<bool(const InputState&)> check;
  };
  const std::vector<Row> rows = {
      {"key flag 7 reads as 1", 4112 + 65, {7},
       [](const InputState& s) { return s.keyDown[65] == 1; }},
      {"held key 300 reads as none", 4108, {0x2C, 0x01, 0, 0},
       [](const InputState& s) { return s.keyboardKey == 0; }},
      {"held key -1 reads as none", 4108, {0xFF, 0xFF, 0xFF, 0xFF},
       [](const InputState& s) { return s.keyboardKey == 0; }},
      {"button 9 reads as none", 4920 + 4 * 3, {9, 0, 0, 0},
       [](const InputState& s) { return s.mouseButton[3] == 0; }},
      {"last button 0x80000001 reads as none", 4880, {1, 0, 0, 0x80},
       [](const InputState& s) { return s.mouseLastButton[0] == 0; }},
      {"wheel flag 0xFF reads as 1", 5110 + 9, {0xFF},
       [](const InputState& s) { return s.wheelUp[9] == 1; }},
      {"text without a terminator is cut at its last word", 4 + 4 * 1024, {'z', 0, 0, 0},
       [](const InputState& s) {
         return s.keyboardString[kKeyboardStringMax] == 0 &&
                s.keyboardStringLength == kKeyboardStringMax;
       }},
  };
  InputState base;
  for (int i = 0; i < kKeyboardStringMax; ++i) base.keyboardString[i] = 'x';
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = test::RawInputFrameBytes(base);
    std::memcpy(bytes.data() + row.offset, row.bytes.data(), row.bytes.size());
    EXPECT_TRUE(row.check(Decode(bytes)));
  }
}

class RawInputFile : public ::testing::Test {
 protected:
  void SetUp() override { g_InputState = InputState{}; }
  void TearDown() override {
    InputRecord_Close();
    g_InputState = InputState{};
  }
  std::string Path(const char* name) const { return dir_.File(name); }

 private:
  test::TempDir dir_;
};

TEST_F(RawInputFile, RecordingWritesOneFramePerStep) {
  const std::string path = Path("rec.raw");
  InputRecord_Open(true, false, path.c_str());
  EXPECT_FALSE(InputRecord_IsPlaying());
  std::vector<InputState> steps = {DistinctState(1), DistinctState(2), DistinctState(3)};
  for (const InputState& s : steps) {
    g_InputState = s;
    InputRecord_WriteFrame();
    // Each frame reaches the file in its step (the file is flushed), not at the end of the run.
    EXPECT_EQ(test::ReadFile(path).size() % kRawInputFrameBytes, 0u);
  }
  InputRecord_Close();
  EXPECT_EQ(test::ReadFile(path), test::RawInputFile(steps));
}

TEST_F(RawInputFile, PlaybackReadsWholeFramesThenHoldsTheLastState) {
  const InputState first = test::KeyState({65}, {65}, {}, 65);
  const InputState second = test::KeyState({65, 66}, {66}, {}, 66);
  // A partial third frame: a file cut short must not be half applied.
  std::string file = test::RawInputFile({first, second});
  file += test::RawInputFrameBytes(test::KeyState({67}, {67})).substr(0, 4200);
  test::WriteFile(Path("play.raw"), file);
  InputRecord_Open(false, true, Path("play.raw").c_str());
  ASSERT_TRUE(InputRecord_IsPlaying());
  InputRecord_PlayFrame();
  EXPECT_EQ(g_InputState.keyPressed[65], 1);
  EXPECT_EQ(g_InputState.keyboardKey, 65u);
  InputRecord_PlayFrame();
  EXPECT_EQ(g_InputState.keyDown[66], 1);
  EXPECT_EQ(g_InputState.keyPressed[65], 0);
  // The step clears pressed and released before playback, as IO_Update does; past the end the
  // held keys stay held and no flag comes back.
  for (int step = 0; step < 3; ++step) {
    g_InputState.keyPressed.fill(0);
    g_InputState.keyReleased.fill(0);
    InputRecord_PlayFrame();
    EXPECT_EQ(g_InputState.keyDown[65], 1);
    EXPECT_EQ(g_InputState.keyDown[66], 1);
    EXPECT_EQ(g_InputState.keyDown[67], 0);
    EXPECT_EQ(g_InputState.keyPressed[66], 0);
    EXPECT_EQ(g_InputState.keyPressed[67], 0);
  }
}

TEST_F(RawInputFile, PlaybackWinsOverRecording) {
  const std::string path = Path("both.raw");
  const std::string file = test::RawInputFile({test::KeyState({40}, {40})});
  test::WriteFile(path, file);
  InputRecord_Open(true, true, path.c_str());
  EXPECT_TRUE(InputRecord_IsPlaying());
  InputRecord_PlayFrame();
  EXPECT_EQ(g_InputState.keyPressed[40], 1);
  InputRecord_WriteFrame();
  InputRecord_Close();
  EXPECT_EQ(test::ReadFile(path), file);  // opened for reading only
}

TEST_F(RawInputFile, FullDiskStopsRecordingWithOneLine) {
  InputRecord_Open(true, false, "/dev/full");
  test::ConsoleCapture debug(g_pDebugConsole);
  for (int step = 0; step < 3; ++step) InputRecord_WriteFrame();
  EXPECT_EQ(debug.text, "Input recording: unable to write a frame, recording stops\n");
}

TEST_F(RawInputFile, MissingPlaybackFileStillReplacesTheWindow) {
  g_InputState.keyDown[10] = 1;
  InputRecord_Open(false, true, Path("absent.raw").c_str());
  EXPECT_TRUE(InputRecord_IsPlaying());
  InputRecord_PlayFrame();
  EXPECT_EQ(g_InputState.keyDown[10], 1);
}

}  // namespace

}  // namespace input_record_test
