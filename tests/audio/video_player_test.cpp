// The video player: the YUY2 to RGBA conversion (cases worked out by hand from its formula), the
// state table driven by session events, and whole videos written at test time and played
// through FFmpeg on the session thread (frames, pacing, pause, seek, loop, close, failures).
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/video_player.h"
#include "audio/video_player_internal.h"
#include "support/capture_console.h"
#include "support/temp_dir.h"
#include "support/video_writer.h"

namespace video_player_test {

namespace {

using Clock = std::chrono::steady_clock;

// ---- Conversion ----

struct ConversionCase {
  std::array<uint8_t, 4> yuyv;      // Y0 U Y1 V
  std::array<uint8_t, 8> expected;  // two RGBA pixels
};

TEST(VideoConversion, PixelPairsFollowTheIntegerFormula) {
  const ConversionCase cases[] = {
      // Black and white at the limited-range ends.
      {{16, 128, 235, 128}, {0, 0, 0, 255, 255, 255, 255, 255}},
      // Below black and above white clamp.
      {{0, 128, 255, 128}, {0, 0, 0, 255, 255, 255, 255, 255}},
      // Pure red of BT.601: Y 82, U 90, V 240.
      // C 66: R (19668 + 45808 + 128) / 256 = 256 -> 255; G (19668 + 3800 - 23296 + 128) / 256 = 1;
      // B (19668 - 19608 + 128) / 256 = 0.
      {{82, 90, 82, 240}, {255, 1, 0, 255, 255, 1, 0, 255}},
      // Mid grey, and a negative intermediate that truncates toward zero before the clamp:
      // Y 16, U 128, V 0: R = (0 - 52352 + 128) / 256 = -204 -> 0, G = (26624 + 128) / 256 = 104.
      {{126, 128, 16, 0}, {0, 232, 128, 255, 0, 104, 0, 255}},
  };
  for (const ConversionCase& c : cases) {
    std::array<uint8_t, 8> out{};
    Video_ConvertYUY2(c.yuyv.data(), 4, 4, 2, 1, out.data());
    EXPECT_EQ(out, c.expected) << "Y0 " << int(c.yuyv[0]) << " U " << int(c.yuyv[1]) << " Y1 "
                               << int(c.yuyv[2]) << " V " << int(c.yuyv[3]);
  }
}

TEST(VideoConversion, RowsAdvanceByTheStrideAndOutputHasNoGap) {
  // Two rows of one pixel pair each; the source rows are 8 bytes apart (4 bytes of padding),
  // the output rows 8 bytes (2 pixels) apart.
  const uint8_t source[16] = {16, 128, 16, 128, 99, 99, 99, 99,
                              235, 128, 235, 128, 99, 99, 99, 99};
  uint8_t out[16] = {};
  Video_ConvertYUY2(source, sizeof source, 8, 2, 2, out);
  for (int i = 0; i < 8; i += 4) EXPECT_EQ(out[i], 0) << i;
  for (int i = 8; i < 16; i += 4) EXPECT_EQ(out[i], 255) << i;
}

TEST(VideoConversion, ShortSourceStopsTheWholeConversion) {
  // Two rows are asked for, but the source holds only the first row and 3 bytes more: the
  // second row's pair is not converted, and nothing after it is written.
  const uint8_t source[7] = {235, 128, 235, 128, 235, 128, 235};
  uint8_t out[16];
  std::fill(std::begin(out), std::end(out), 0xAB);
  Video_ConvertYUY2(source, sizeof source, 4, 2, 2, out);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[7], 255);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(out[i], 0xAB) << i;
}

TEST(VideoConversion, OddWidthLeavesTheLastPixelOfEachRow) {
  const uint8_t source[8] = {235, 128, 235, 128, 235, 128, 235, 128};
  uint8_t out[24];
  std::fill(std::begin(out), std::end(out), 0xAB);
  Video_ConvertYUY2(source, sizeof source, 4, 3, 2, out);
  EXPECT_EQ(out[4], 255);
  EXPECT_EQ(out[8], 0xAB);   // third pixel of row 0 untouched
  EXPECT_EQ(out[12], 255);   // row 1 starts after width x 4 bytes
  EXPECT_EQ(out[20], 0xAB);
}

// ---- Events the player posts ----

std::vector<std::string>* g_posted = nullptr;
std::mutex g_postedLock;

void RecordPost(const char* type, int32_t kind) {
  std::lock_guard<std::mutex> hold(g_postedLock);
  if (g_posted != nullptr) g_posted->push_back(std::string(type) + "/" + std::to_string(kind));
}

class VideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_posted = &posted_;
    g_VideoHooks.queueTypeEvent = RecordPost;
  }
  void TearDown() override {
    Video_Shutdown();
    g_VideoHooks.queueTypeEvent = nullptr;
    std::lock_guard<std::mutex> hold(g_postedLock);
    g_posted = nullptr;
  }
  std::vector<std::string> Posted() {
    std::lock_guard<std::mutex> hold(g_postedLock);
    return posted_;
  }

 private:
  std::vector<std::string> posted_;
};

// ---- The state table ----

struct TransitionCase {
  int32_t from;
  int32_t event;
  int32_t status;
  bool loop;
  int32_t to;
  const char* posted;  // null: nothing
};

TEST_F(VideoPlayerTest, SessionEventsMoveTheStateAsTheTableSays) {
  const TransitionCase cases[] = {
      {kVideoStateOpened, kVideoEventStarted, 0, false, kVideoStatePlaying, "video_start/70"},
      {kVideoStatePlaying, kVideoEventPaused, 0, false, kVideoStatePaused, nullptr},
      {kVideoStatePaused, kVideoEventStarted, 0, false, kVideoStatePlaying, "video_start/70"},
      {kVideoStatePlaying, kVideoEventStopped, 0, false, kVideoStateStopped, nullptr},
      {kVideoStatePlaying, kVideoEventError, 0, false, kVideoStateCloseRequested, nullptr},
      {kVideoStatePlaying, kVideoEventSinkInvalidated, 0, false, kVideoStateCloseRequested,
       nullptr},
      {kVideoStatePlaying, kVideoEventEndOfPresentation, 0, false, kVideoStateCloseRequested,
       nullptr},
      // Looping: the end restarts at 0 and the state stays.
      {kVideoStatePlaying, kVideoEventEndOfPresentation, 0, true, kVideoStatePlaying, nullptr},
      // A failing status closes whatever the event.
      {kVideoStatePlaying, kVideoEventStarted, kVideoStatusFailed, false,
       kVideoStateCloseRequested, nullptr},
      {kVideoStateClosing, kVideoEventClosed, 0, false, kVideoStateSessionClosed, nullptr},
      // Unknown events change nothing.
      {kVideoStatePlaying, 999, 0, false, kVideoStatePlaying, nullptr},
      // A start still queued when the close was asked for does not undo it.
      {kVideoStateCloseRequested, kVideoEventStarted, 0, false, kVideoStateCloseRequested,
       nullptr},
      {kVideoStateClosing, kVideoEventPaused, 0, false, kVideoStateClosing, nullptr},
  };
  for (const TransitionCase& c : cases) {
    VideoPlayer_CreateIdleForTest(c.from);
    Video_EnableLoop(c.loop);
    const size_t before = Posted().size();
    VideoPlayer_Invoke(c.event, c.status);
    EXPECT_EQ(VideoPlayer_State(), c.to) << "from " << c.from << " event " << c.event;
    const std::vector<std::string> posted = Posted();
    if (c.posted == nullptr) {
      EXPECT_EQ(posted.size(), before) << "from " << c.from << " event " << c.event;
    } else {
      ASSERT_EQ(posted.size(), before + 1) << "from " << c.from << " event " << c.event;
      EXPECT_EQ(posted.back(), c.posted);
    }
    if (c.loop && c.event == kVideoEventEndOfPresentation) {
      EXPECT_EQ(VideoPlayer_LastStartPosition(), 0);
    }
  }
}

TEST_F(VideoPlayerTest, StatusAnswersOnlyForOpenedPlayingAndPaused) {
  EXPECT_EQ(Video_GetStatus(), 0);  // no player
  const std::pair<int32_t, int32_t> cases[] = {
      {kVideoStateOpened, 1},        {kVideoStatePlaying, 2},
      {kVideoStateStopped, 0},       {kVideoStatePaused, 3},
      {kVideoStateCloseRequested, 0}, {kVideoStateClosing, 0},
      {kVideoStateSessionClosed, 0}, {kVideoStateReleased, 0},
  };
  for (const auto& [state, status] : cases) {
    VideoPlayer_CreateIdleForTest(state);
    EXPECT_EQ(Video_GetStatus(), status) << "state " << state;
    EXPECT_EQ(Video_IsClosed(), state == kVideoStateReleased ? -1.0 : 0.0) << "state " << state;
  }
}

TEST_F(VideoPlayerTest, NoPlayerAnswersTheDefaults) {
  EXPECT_EQ(Video_IsClosed(), -1.0);
  EXPECT_EQ(Video_GetDuration(), 0.0);
  EXPECT_EQ(Video_GetPosition(), 0.0);
  EXPECT_EQ(Video_GetVolume(), 1.0);
  EXPECT_FALSE(Video_IsLooping());
  uint8_t pixel[4] = {};
  EXPECT_FALSE(Video_CopyFrame(pixel, 1, 1));
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_FALSE(Video_GetFrameSize(&w, &h));
  Video_Close();
  Video_Pause();
  Video_Resume();
  Video_SeekTo(100);
  Video_Update();
  EXPECT_EQ(VideoPlayer_State(), -1);
  EXPECT_TRUE(Posted().empty());
}

// ---- Whole videos ----

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// The centre pixel of the current frame as 0xRRGGBB; -1 without a frame yet.
int64_t CentrePixel() {
  int32_t w = 0;
  int32_t h = 0;
  if (!Video_GetFrameSize(&w, &h)) return -1;
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4, 0);
  if (!Video_CopyFrame(frame.data(), w, h)) return -1;
  const uint8_t* p = frame.data() + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
  if (p[3] != 255) return -1;  // the zero-filled buffer before the first frame
  return (int64_t{p[0]} << 16) | (int64_t{p[1]} << 8) | p[2];
}

bool Near(int64_t pixel, uint32_t colour) {
  if (pixel < 0) return false;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF);
    const int b = static_cast<int>((colour >> shift) & 0xFF);
    if (std::abs(a - b) > 8) return false;
  }
  return true;
}

// Runs the main thread's update until 'done' holds or 'seconds' pass; whether it held.
template <class Done>
bool UpdateUntil(Done done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    Video_Update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

int32_t ThreadCount() {
  int32_t count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

class VideoPlaybackTest : public VideoPlayerTest {
 protected:
  std::string Write(const std::string& name, const test::SolidVideo& video) {
    const std::string path = dir_.File(name);
    const std::string error = test::WriteSolidColourVideo(path, video);
    EXPECT_EQ(error, "");
    return path;
  }
  test::TempDir dir_;
};

TEST_F(VideoPlaybackTest, FramesArriveInOrderAtTheirTimesThenTheVideoEnds) {
  test::SolidVideo video;
  video.colours = {kRed, kGreen, kBlue, kWhite, kBlack};  // 100 ms each
  const std::string path = Write("colours.mp4", video);
  const int32_t threadsBefore = ThreadCount();
  const auto opened = Clock::now();
  Video_Open(path.c_str());
  ASSERT_EQ(VideoPlayer_State() == kVideoStateOpened || VideoPlayer_State() == kVideoStatePlaying,
            true);
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_TRUE(Video_GetFrameSize(&w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_NEAR(Video_GetDuration(), 500.0, 1.0);

  // Each colour is first seen no earlier than its presentation time, in order.
  for (size_t i = 0; i < video.colours.size(); ++i) {
    ASSERT_TRUE(UpdateUntil([&] { return Near(CentrePixel(), video.colours[i]); }, 5.0))
        << "frame " << i << " never showed; last pixel " << std::hex << CentrePixel();
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
    EXPECT_GE(ms, 100.0 * static_cast<double>(i) - 5.0) << "frame " << i << " came early";
  }
  // The end of the presentation closes the video: released, the frame callback gone.
  ASSERT_TRUE(UpdateUntil([] { return VideoPlayer_State() == kVideoStateReleased; }, 5.0));
  EXPECT_EQ(Video_IsClosed(), -1.0);
  uint8_t pixel[4];
  EXPECT_FALSE(Video_CopyFrame(pixel, 1, 1));
  EXPECT_EQ(Posted(), (std::vector<std::string>{"video_start/70", "video_end/70"}));
  EXPECT_EQ(ThreadCount(), threadsBefore);  // the session thread has ended
}

TEST_F(VideoPlaybackTest, PauseFreezesTheClockAndResumeContinues) {
  test::SolidVideo video;
  video.colours.assign(20, kGreen);  // 2 s
  const std::string path = Write("green.mp4", video);
  Video_Open(path.c_str());
  ASSERT_TRUE(UpdateUntil([] { return Video_GetStatus() == 2; }, 5.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Video_Pause();
  ASSERT_TRUE(UpdateUntil([] { return Video_GetStatus() == 3; }, 5.0));
  const double paused = Video_GetPosition();
  EXPECT_GT(paused, 50.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(Video_GetPosition(), paused);
  Video_Resume();
  ASSERT_TRUE(UpdateUntil([] { return Video_GetStatus() == 2; }, 5.0));
  ASSERT_TRUE(UpdateUntil([&] { return Video_GetPosition() > paused + 30.0; }, 5.0));
  EXPECT_LT(Video_GetPosition(), paused + 1000.0);  // continued, not restarted or skipped
  EXPECT_EQ(Posted(), (std::vector<std::string>{"video_start/70", "video_start/70"}));
}

TEST_F(VideoPlaybackTest, SeekShowsTheFrameAtThePosition) {
  test::SolidVideo video;
  video.colours = {kRed, kRed, kRed, kRed, kRed, kRed, kRed, kRed, kRed, kRed,
                   kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue};
  const std::string path = Write("seek.avi", video);
  Video_Open(path.c_str());
  ASSERT_TRUE(UpdateUntil([] { return Near(CentrePixel(), kRed); }, 5.0));
  Video_SeekTo(1500);
  EXPECT_EQ(VideoPlayer_LastStartPosition(), 15000000);
  ASSERT_TRUE(UpdateUntil([] { return Near(CentrePixel(), kBlue); }, 0.5))
      << "the seek did not reach the blue half at once";
  EXPECT_GE(Video_GetPosition(), 1500.0);
  Video_SeekTo(2000);
  EXPECT_EQ(VideoPlayer_LastStartPosition(), 20000000);
}

TEST_F(VideoPlaybackTest, LoopingRestartsUntilClosed) {
  test::SolidVideo video;
  video.colours = {kWhite, kWhite};  // 200 ms
  const std::string path = Write("loop.mp4", video);
  Video_Open(path.c_str());
  Video_EnableLoop(true);
  EXPECT_TRUE(Video_IsLooping());
  auto starts = [&] {
    int n = 0;
    for (const std::string& p : Posted()) n += p == "video_start/70";
    return n;
  };
  ASSERT_TRUE(UpdateUntil([&] { return starts() >= 3; }, 10.0));
  for (const std::string& p : Posted()) EXPECT_EQ(p, "video_start/70");
  Video_Close();
  EXPECT_EQ(VideoPlayer_State(), kVideoStateCloseRequested);
  ASSERT_TRUE(UpdateUntil([] { return VideoPlayer_State() == kVideoStateReleased; }, 5.0));
  EXPECT_EQ(Posted().back(), "video_end/70");
  // Released: a new video may be opened in the same player.
  Video_Open(path.c_str());
  EXPECT_NE(VideoPlayer_State(), kVideoStateReleased);
}

TEST_F(VideoPlaybackTest, PathsAreLocalFilesWhateverTheyLookLike) {
  // A colon does not make the path a protocol: the file named so plays, and protocol-like names
  // that name no file are refused.
  test::SolidVideo video;
  video.colours.assign(3, kGreen);
  Write("take:1.mp4", video);
  // Relative to the working folder, as a game names its files.
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  Video_Open("take:1.mp4");
  ASSERT_EQ(chdir(saved), 0);
  ASSERT_NE(VideoPlayer_State(), -1);
  EXPECT_TRUE(UpdateUntil([] { return Near(CentrePixel(), kGreen); }, 5.0));
  Video_Shutdown();
  for (const char* name : {"pipe:0", "data:video/mp4;base64,AAAA", "tcp://127.0.0.1:9"}) {
    Video_Open(name);
    EXPECT_EQ(VideoPlayer_State(), -1) << name;
  }
}

TEST_F(VideoPlaybackTest, OpeningWhileActiveIsRefused) {
  test::SolidVideo video;
  video.colours.assign(10, kRed);
  const std::string path = Write("first.mp4", video);
  Video_Open(path.c_str());
  ASSERT_TRUE(UpdateUntil([] { return Video_GetStatus() == 2; }, 5.0));
  test::ConsoleCapture console(g_pDebugConsole);
  Video_Open(path.c_str());
  EXPECT_EQ(console.text, "Please close video player before attempting to play a new one\n");
  EXPECT_EQ(Video_GetStatus(), 2);
}

TEST_F(VideoPlaybackTest, UnplayableFilesReleaseThePlayerAndPostNothing) {
  test::SolidVideo video;
  video.colours.assign(5, kRed);
  const std::string good = Write("good.mp4", video);
  const std::string bytes = test::ReadFile(good);
  ASSERT_GT(bytes.size(), 200u);
  test::WriteFile(dir_.File("empty.mp4"), "");
  test::WriteFile(dir_.File("text.mp4"), "this is not a video at all\n");
  test::WriteFile(dir_.File("cut.mp4"), bytes.substr(0, 40));
  std::string scrambled = bytes;
  for (size_t i = 16; i < scrambled.size(); i += 7) scrambled[i] = static_cast<char>(i * 31);
  test::WriteFile(dir_.File("scrambled.mp4"), scrambled);
  const std::string cases[] = {dir_.File("missing.mp4"), dir_.File("empty.mp4"),
                               dir_.File("text.mp4"), dir_.File("cut.mp4"), dir_.path()};
  for (const std::string& path : cases) {
    test::ConsoleCapture console(g_pDebugConsole);
    Video_Open(path.c_str());
    EXPECT_EQ(VideoPlayer_State(), -1) << path;
    EXPECT_EQ(console.text, "Video player being freed\n") << path;
  }
  EXPECT_TRUE(Posted().empty());
}

TEST_F(VideoPlaybackTest, DamagedFilesPlayOrCloseButNeverCrash) {
  // Cut short at several points, or with bytes overwritten through the body: each either fails
  // to open or plays what it can and closes through the end or an error, reading frames all the
  // while.
  test::SolidVideo video;
  video.colours = {kRed, kGreen, kBlue, kWhite};
  const std::string bytes = test::ReadFile(Write("whole.avi", video));
  std::vector<std::string> damaged;
  for (size_t cut : {bytes.size() / 4, bytes.size() / 2, bytes.size() * 3 / 4, bytes.size() - 1}) {
    damaged.push_back(bytes.substr(0, cut));
  }
  for (uint32_t seed : {1u, 7u, 31u}) {
    std::string s = bytes;
    for (size_t i = 64 + seed; i < s.size(); i += 5 + seed) s[i] = static_cast<char>(i * seed);
    damaged.push_back(s);
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    const std::string path = dir_.File("damaged" + std::to_string(i) + ".avi");
    test::WriteFile(path, damaged[i]);
    Video_Open(path.c_str());
    if (VideoPlayer_State() == -1) continue;  // refused at open
    EXPECT_TRUE(UpdateUntil(
        [] {
          CentrePixel();
          return VideoPlayer_State() == kVideoStateReleased;
        },
        10.0))
        << "damaged file " << i << " never closed";
  }
}

TEST_F(VideoPlaybackTest, ShutdownWhilePlayingEndsTheSessionThread) {
  test::SolidVideo video;
  video.colours.assign(50, kBlue);  // 5 s
  const std::string path = Write("long.mp4", video);
  const int32_t threadsBefore = ThreadCount();
  Video_Open(path.c_str());
  ASSERT_TRUE(UpdateUntil([] { return Near(CentrePixel(), kBlue); }, 5.0));
  EXPECT_GT(ThreadCount(), threadsBefore);
  Video_Shutdown();
  EXPECT_EQ(VideoPlayer_State(), -1);
  EXPECT_EQ(ThreadCount(), threadsBefore);
  EXPECT_EQ(Posted(), (std::vector<std::string>{"video_start/70"}));  // no end at game end
}

}  // namespace

}  // namespace video_player_test
