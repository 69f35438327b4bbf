// The capture device: packet conversion to 16-bit mono at 16 kHz (cases worked out by hand from
// the resampling step), and a capture device end to end over SDL's "disk" driver, which reads
// its input from a file this test writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/al_capture.h"
#include "audio/al_device.h"
#include "audio/al_internal.h"
#include "device_env.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "support/capture_console.h"

namespace al_capture_test {

namespace {

int16_t Scaled(double v) { return static_cast<int16_t>(static_cast<float>(v)); }

TEST(CaptureConversion, PacketsBecomeSixteenKilohertzMono) {
  // 48 kHz stereo: step 49152, every third frame, the two channels averaged; the sample written
  // when the read position reaches the end is not counted: 480 frames give 159.
  std::vector<float> stereo(480 * 2);
  for (int f = 0; f < 480; ++f) {
    stereo[f * 2] = static_cast<float>(f) / 1000.0f;
    stereo[f * 2 + 1] = -static_cast<float>(f) / 4000.0f;
  }
  std::vector<int16_t> out(kALCaptureOutputSamples, -1);
  ASSERT_EQ(ALu_ConvertCapturePacket(stereo.data(), 480, 2, 32, 48000, out.data()), 159);
  for (int i : {0, 1, 2, 100, 158, 159}) {
    const float left = stereo[i * 3 * 2], right = stereo[i * 3 * 2 + 1];
    EXPECT_EQ(out[i], static_cast<int16_t>((right * 32767.0f + left * 32767.0f) * 0.5f)) << i;
  }

  const struct {
    const char* what;
    int32_t frames, channels, bits, rate;
    int32_t count;
    std::vector<std::pair<int32_t, int32_t>> fromFrame;  // {output sample, input frame}
  } cases[] = {
      {"16 kHz mono float: a copy less the last", 100, 1, 32, 16000, 99,
       {{0, 0}, {1, 1}, {50, 50}, {98, 98}}},
      {"8 kHz mono float: each frame twice", 100, 1, 32, 8000, 199,
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {198, 99}}},
      {"32 kHz mono float: every other frame", 100, 1, 32, 32000, 49,
       {{0, 0}, {1, 2}, {2, 4}, {48, 96}}},
      {"16-bit mono: copied unchanged", 100, 1, 16, 44100, 100, {{0, 0}, {1, 1}, {99, 99}}},
      {"more frames than the staging area", kALCaptureStagingFloats + 1, 1, 32, 16000, 0, {}},
      {"three channels", 10, 3, 32, 16000, -1, {}},
      {"stereo 16-bit", 10, 2, 16, 16000, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> floats(static_cast<size_t>(c.frames) * c.channels);
    std::vector<int16_t> shorts(static_cast<size_t>(c.frames) * c.channels);
    for (size_t i = 0; i < floats.size(); ++i) {
      floats[i] = static_cast<float>(i % 997) / 1000.0f;
      shorts[i] = static_cast<int16_t>(i * 7);
    }
    const void* data = c.bits == 16 ? static_cast<const void*>(shorts.data()) : floats.data();
    std::vector<int16_t> got(kALCaptureOutputSamples, -1);
    ASSERT_EQ(ALu_ConvertCapturePacket(data, c.frames, c.channels, c.bits, c.rate, got.data()),
              c.count);
    for (const auto& [i, f] : c.fromFrame) {
      const int16_t want = c.bits == 16 ? shorts[f] : Scaled(floats[f] * 32767.0f);
      EXPECT_EQ(got[i], want) << "sample " << i;
    }
  }
}

TEST(CaptureConversion, SamplesBeyondFullScaleAreHeldAtIt) {
  const float in[5] = {1.5f, -2.0f, NAN, INFINITY, 1.0f};
  int16_t out[kALCaptureOutputSamples] = {};
  ASSERT_EQ(ALu_ConvertCapturePacket(in, 5, 1, 32, 16000, out), 4);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32767);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 32767);
}

// A packet is cut into pieces the areas hold whole: each piece of the largest size converts to
// samples, none to the "nothing delivered" of an overfull output area.
TEST(CaptureConversion, LargestPieceOfEveryLayoutConverts) {
  const struct {
    int32_t channels, bits, rate;
  } layouts[] = {{1, 32, 8000}, {1, 32, 16000}, {2, 32, 48000}, {2, 32, 11025}, {1, 16, 16000}};
  std::vector<float> silence(kALCaptureStagingFloats * 2, 0.25f);
  int16_t out[kALCaptureOutputSamples];
  for (const auto& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.channels << " x " << l.bits << " at " << l.rate);
    const int32_t piece = ALu_CapturePieceFrames(l.channels, l.bits, l.rate);
    ASSERT_GT(piece, 0);
    EXPECT_LE(piece * l.channels * (l.bits / 8), kALCaptureStagingFloats * 4);
    EXPECT_GT(ALu_ConvertCapturePacket(silence.data(), piece, l.channels, l.bits, l.rate, out), 0);
  }
  EXPECT_EQ(ALu_CapturePieceFrames(3, 32, 16000), 0);
}

// SDL's disk driver reading this test's file as the system's capture device.
class DiskCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", input_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILEIN");
    unsetenv("SDL_DISKAUDIODELAY");
    std::remove(input_.c_str());
  }
  void WriteInput(const std::vector<float>& samples) {
    std::ofstream out(input_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
  }
  std::string input_ = test::TempAudioPath("capture-in");
};

TEST_F(DiskCaptureTest, TheRingReceivesTheCapturedSamples) {
  WriteInput(std::vector<float>(8000, 0.5f));  // half a second at half of full scale
  const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], '\0') << "the disk driver lists a capture device";
  const std::string name = list;
  EXPECT_EQ(list[name.size() + 1], '\0') << "one name, then the empty name";

  test::ConsoleCapture debug(g_pDebugConsole);
  ALCdevice* device = alcCaptureOpenDevice(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
  ASSERT_NE(device, nullptr) << debug.text;
  alcCaptureStart(device);
  int32_t available = 0;
  const int64_t end = Timing_Time() + 5000000;
  // The data, then silence, up to the ring's size.
  while (available < 31000 && Timing_Time() < end) {
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
    Thread_Sleep(2);
  }
  ASSERT_GE(available, 31000);
  alcCaptureStop(device);

  // No count, a negative count or no buffer copies nothing and leaves the ring as it was.
  int16_t untouched[2] = {12345, 12345};
  alcCaptureSamples(device, untouched, 0);
  alcCaptureSamples(device, untouched, -5);
  alcCaptureSamples(device, nullptr, 100);
  EXPECT_EQ(untouched[0], 12345);
  int32_t still = 0;
  alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &still);
  EXPECT_GE(still, available);

  // More than the ring holds: only the available samples are copied, the rest stays.
  std::vector<int16_t> samples(40000, 12345);
  alcCaptureSamples(device, samples.data(), 40000);
  const size_t copied = std::find(samples.begin(), samples.end(), 12345) - samples.begin();
  EXPECT_GE(copied, 31000u);
  EXPECT_LT(copied, 32000u);
  EXPECT_TRUE(std::all_of(samples.begin() + static_cast<ptrdiff_t>(copied), samples.end(),
                          [](int16_t v) { return v == 12345; }));
  // The ring held whole samples only: every one is the input's level or silence, and the
  // input's run is whole but for the packets SDL read before the start and one sample a packet.
  size_t level = 0;
  for (size_t i = 0; i < copied; ++i) {
    EXPECT_TRUE(samples[i] == 16383 || samples[i] == 0) << i << ": " << samples[i];
    if (samples[i] == 16383) ++level;
  }
  EXPECT_GE(level, 6500u);
  EXPECT_LE(level, 8000u);
  EXPECT_TRUE(alcCaptureCloseDevice(device));
}

TEST_F(DiskCaptureTest, AnUnknownNameOpensNothing) {
  alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  test::ConsoleCapture debug(g_pDebugConsole);
  EXPECT_EQ(alcCaptureOpenDevice("kr-no-such-microphone", 16000, AL_FORMAT_MONO16, 32000), nullptr);
  EXPECT_EQ(alcCaptureOpenDevice(nullptr, 16000, AL_FORMAT_MONO16, 32000), nullptr);
  EXPECT_EQ(debug.text, "could not find device kr-no-such-microphone\ncould not find device \n");
  // Calls on no device do nothing.
  int16_t sample = 7;
  alcCaptureSamples(nullptr, &sample, 1);
  alcCaptureStart(nullptr);
  EXPECT_EQ(sample, 7);
  EXPECT_TRUE(alcCaptureCloseDevice(nullptr));
}

}  // namespace

}  // namespace al_capture_test
