// Output devices without sound hardware: the fallback to the null device and its one console
// line, the null device mixing by the clock (sources play through and stop, queues are
// processed, 30 blocks a second), the device queries and the device format table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_device.h"
#include "audio/al_internal.h"
#include "device_env.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "support/capture_console.h"

namespace al_device_test {

namespace {

constexpr char kFallbackLine[] =
    "Could not initialize audio output device.  Falling back to use dummy output.\n";

// Polls 'done' every millisecond for at most 'limitUs'; true when it became true.
template <class F>
bool WaitFor(F done, int64_t limitUs) {
  const int64_t end = Timing_Time() + limitUs;
  while (!done()) {
    if (Timing_Time() > end) return false;
    Thread_Sleep(1);
  }
  return true;
}

TEST(AudioDeviceOpen, FallsBackToTheNullDeviceWhenTheSystemDeviceFails) {
  const std::string file = test::TempAudioPath("open-fallback");
  test::ScopedEnv out("SDL_DISKAUDIOFILE", file.c_str());
  const struct {
    const char* what;
    const char* driver;
    int32_t leftOver;  // an error word left set before the open
    bool expectNull;
  } cases[] = {
      {"no such audio driver", "kr-no-such-driver", AL_NO_ERROR, true},
      {"a working driver", "disk", AL_NO_ERROR, false},
      {"a working driver after an earlier error", "disk", AL_INVALID_NAME, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    test::ConsoleCapture output(g_pOutputConsole);
    alGetError();
    if (c.leftOver != AL_NO_ERROR) ALu_SetError(c.leftOver);
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(ALu_IsNullDevice(device), c.expectNull);
    EXPECT_EQ(output.text, c.expectNull ? kFallbackLine : "");
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // The disk driver takes what is asked for, so both devices have the record's defaults.
    EXPECT_EQ(device->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(device->frequency, 48000);
    EXPECT_EQ(device->updateSize, 1600);
    EXPECT_EQ(device->outputChannels, 2);
    EXPECT_EQ(alcDeviceInUse(device), 0);
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "QBOpenAL Device");
    EXPECT_TRUE(alcCloseDevice(device));
  }
  std::remove(file.c_str());
}

TEST(AudioDeviceOpen, QueriesAnswerAndReportAsDocumented) {
  ALCdevice_struct device;
  const struct {
    const char* what;
    ALCdevice* device;
    int32_t param;
    const char* line;
  } strings[] = {
      {"name without a device", nullptr, ALC_DEVICE_SPECIFIER, ""},
      {"capture list with a device", &device, ALC_CAPTURE_DEVICE_SPECIFIER,
       "QBOpenAl alcGetString currently does not support getting the name of a device\n"},
      {"unknown parameter", &device, 0x1234,
       "QBOpenAl alcGetIntegerv currently does not support parameter 4660\n"},
      {"unknown parameter without a device", nullptr, -1,
       "QBOpenAl alcGetIntegerv currently does not support parameter -1\n"},
  };
  for (const auto& c : strings) {
    SCOPED_TRACE(c.what);
    test::ConsoleCapture debug(g_pDebugConsole);
    EXPECT_EQ(alcGetString(c.device, c.param), nullptr);
    EXPECT_EQ(debug.text, c.line);
  }

  // Integers: a size of 0 or a null array writes and prints nothing; other parameters print.
  const struct {
    const char* what;
    ALCdevice* device;
    int32_t param, size;
    bool withArray;
    const char* line;
  } integers[] = {
      {"size 0", &device, ALC_CAPTURE_SAMPLES, 0, true, ""},
      {"no array", &device, ALC_CAPTURE_SAMPLES, 1, false, ""},
      {"no device", nullptr, ALC_CAPTURE_SAMPLES, 1, true, ""},
      {"unknown parameter", &device, ALC_DEVICE_SPECIFIER, 1, true,
       "QBOpenAl alcGetIntegerv currently does not support parameter 4101\n"},
  };
  for (const auto& c : integers) {
    SCOPED_TRACE(c.what);
    test::ConsoleCapture debug(g_pDebugConsole);
    int32_t out[2] = {-7, -7};
    alcGetIntegerv(c.device, c.param, c.size, c.withArray ? out : nullptr);
    EXPECT_EQ(out[0], -7);
    EXPECT_EQ(out[1], -7);
    EXPECT_EQ(debug.text, c.line);
  }
  // An output device has no captured samples.
  int32_t count = -7;
  alcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 1, &count);
  EXPECT_EQ(count, 0);
}

TEST(AudioDeviceOpen, SystemFormatsMapToDeviceFormats) {
  const struct {
    int32_t channels;
    bool isFloat;
    int32_t bits;
    int32_t format;
  } cases[] = {
      {2, true, 32, AL_FORMAT_STEREO_FLOAT32}, {6, true, 32, AL_FORMAT_51CHN32},
      {2, false, 16, AL_FORMAT_STEREO16},      {4, false, 8, AL_FORMAT_QUAD8},
      {7, false, 16, AL_FORMAT_61CHN16},       {8, true, 32, AL_FORMAT_71CHN32},
      {1, true, 32, AL_FORMAT_MONO_FLOAT32},   {3, false, 16, AL_FORMAT_MONO16},
      {5, false, 8, AL_FORMAT_MONO8},          {2, false, 24, AL_FORMAT_STEREO_FLOAT32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
    EXPECT_EQ(ALu_DeviceFormatFor(c.channels, c.isFloat, c.bits), c.format);
  }
}

// The null device, opened as the runner opens it when no device exists, with a current context.
class NullDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ScopedEnv driver("SDL_AUDIODRIVER", "kr-no-such-driver");
    test::ConsoleCapture output(g_pOutputConsole);
    device_ = alcOpenDevice(nullptr);
    ASSERT_NE(device_, nullptr);
    ASSERT_TRUE(ALu_IsNullDevice(device_));
    context_ = alcCreateContext(device_);
    ASSERT_NE(context_, nullptr);
    alcMakeContextCurrent(context_);
    alGetError();
  }
  void TearDown() override {
    alcCloseDevice(device_);  // the mixing thread ends before the context goes
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alGetError();
  }
  uint32_t Buffer(const std::vector<int16_t>& samples) {
    uint32_t id = 0;
    alGenBuffers(1, &id);
    alBufferData(id, AL_FORMAT_MONO16, samples.data(),
                 static_cast<int32_t>(samples.size() * sizeof(int16_t)), 48000);
    return id;
  }
  int32_t SourceInt(uint32_t id, int32_t param) {
    int32_t v = -1;
    alGetSourcei(id, param, &v);
    return v;
  }
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
};

TEST_F(NullDeviceTest, SourcesPlayThroughByTheClockAndStop) {
  // 4,800 frames at 48 kHz: three blocks, a tenth of a second of the clock.
  const std::vector<int16_t> samples(4800, 1000);
  uint32_t single = 0, queued = 0, looping = 0;
  alGenSources(1, &single);
  alGenSources(1, &queued);
  alGenSources(1, &looping);
  alSourcei(single, AL_BUFFER, static_cast<int32_t>(Buffer(samples)));
  const uint32_t queue[3] = {Buffer(samples), Buffer(samples), Buffer(samples)};
  alSourceQueueBuffers(queued, 3, queue);
  alSourcei(looping, AL_BUFFER, static_cast<int32_t>(Buffer(samples)));
  alSourcei(looping, AL_LOOPING, 1);
  ASSERT_EQ(alGetError(), AL_NO_ERROR);

  const int64_t start = Timing_Time();
  alSourcePlay(single);
  alSourcePlay(queued);
  alSourcePlay(looping);
  ASSERT_TRUE(WaitFor([&] { return SourceInt(single, AL_SOURCE_STATE) == AL_STOPPED; }, 3000000));
  const int64_t singleUs = Timing_Time() - start;
  ASSERT_TRUE(WaitFor([&] { return SourceInt(queued, AL_SOURCE_STATE) == AL_STOPPED; }, 3000000));
  const int64_t queuedUs = Timing_Time() - start;

  // No faster than the clock: 0.1 s of data, then 0.3 s for the queue.
  EXPECT_GE(singleUs, 60000);
  EXPECT_GE(queuedUs, 260000);
  EXPECT_EQ(SourceInt(single, AL_SAMPLE_OFFSET), 0);
  EXPECT_EQ(SourceInt(queued, AL_BUFFERS_PROCESSED), 3);
  EXPECT_EQ(SourceInt(queued, AL_BUFFERS_QUEUED), 3);
  EXPECT_EQ(SourceInt(looping, AL_SOURCE_STATE), AL_PLAYING);

  uint32_t back[3] = {};
  alSourceUnqueueBuffers(queued, 3, back);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(std::vector<uint32_t>(back, back + 3), std::vector<uint32_t>(queue, queue + 3));
  alSourceStop(looping);
}

TEST_F(NullDeviceTest, MixesThirtyBlocksASecond) {
  ASSERT_TRUE(WaitFor([&] { return ALu_DeviceBlocksMixed(device_) >= 1; }, 2000000));
  const int64_t firstBlocks = ALu_DeviceBlocksMixed(device_);
  const int64_t t0 = Timing_Time();
  Thread_Sleep(400);
  const int64_t blocks = ALu_DeviceBlocksMixed(device_) - firstBlocks;
  const int64_t elapsed = Timing_Time() - t0;
  // Mixing by the clock catches up after a late wake-up, so the count follows the time taken.
  const double expected = static_cast<double>(elapsed) * 30.0 / 1e6;
  EXPECT_NEAR(static_cast<double>(blocks), expected, 2.0);
}

}  // namespace

}  // namespace al_device_test
