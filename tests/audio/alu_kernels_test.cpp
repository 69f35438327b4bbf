// Fetch kernels and channel mixing on hand-built buffer and source records: the fixed-point step
// and interpolation, conversions, loops and queues, the end of the data, positions and steps far
// outside a short buffer, and the gain ramp. Expected samples are worked out by hand.
#include "audio/alu_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace alu_kernels_test {

namespace {

constexpr float kSentinel = -99.0f;

// A buffer record over 'bytes' (kept by the caller).
ALbuffer MakeBuffer(int32_t format, const void* bytes, uint32_t size, int32_t frequency) {
  ALbuffer b;
  b.data = bytes;
  b.size = size;
  b.format = format;
  b.frequency = frequency;
  b.bytesPerFrame =
      static_cast<uint32_t>(ALu_BytesFromFormat(format) * ALu_ChannelsFromFormat(format));
  b.frameCount = size / b.bytesPerFrame;
  return b;
}

ALsource MakeSource(ALbuffer* buffer, float pitch = 1.0f) {
  ALsource s;
  s.currentBuffer = buffer;
  s.pitch = pitch;
  s.pitchFactor = 1.0f;  // as the mixing pass sets it before fetching
  return s;
}

void Link(ALbuffer& first, ALbuffer& second) {
  first.queueNext = &second;
  second.queuePrev = &first;
}

struct FetchResult {
  int32_t written;
  std::vector<float> out;
};

FetchResult Fetch(ALuFetchKernel kernel, int32_t count, const ALsource& s, int32_t deviceRate,
                  int32_t channels = 1) {
  ALCdevice device;
  device.frequency = deviceRate;
  FetchResult r;
  r.out.assign(static_cast<size_t>(count) * channels + 4, kSentinel);
  r.written = kernel(r.out.data(), count, s.currentBuffer, &s, &device);
  return r;
}

void ExpectFrames(const std::vector<float>& out, const std::vector<float>& expected) {
  ASSERT_GE(out.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << "at " << i;
}

TEST(MixerFetch, StepAndInterpolation) {
  const int16_t frames[4] = {0, 16384, -32768, 8192};
  ALbuffer b = MakeBuffer(AL_FORMAT_MONO16, frames, sizeof frames, 48000);
  ALsource s = MakeSource(&b);
  ALCdevice device;
  EXPECT_EQ(ALu_SourceStep(&s, &b, &device), 16384);

  FetchResult equal = Fetch(ALu_FetchMono16, 3, s, 48000);  // every frame copied, t = 0
  EXPECT_EQ(equal.written, 3);
  ExpectFrames(equal.out, {0.0f, 0.5f, -1.0f, kSentinel});

  b.frequency = 24000;  // step 8192: each frame, then the midpoint to the next
  EXPECT_EQ(ALu_SourceStep(&s, &b, &device), 8192);
  FetchResult half = Fetch(ALu_FetchMono16, 6, s, 48000);
  EXPECT_EQ(half.written, 6);
  ExpectFrames(half.out, {0.0f, 0.25f, 0.5f, -0.25f, -1.0f, -0.375f});

  b.frequency = 48000;  // a quarter of the way along, from the stored fraction
  s.offset = 1;
  s.fraction = 4096;
  FetchResult quarter = Fetch(ALu_FetchMono16, 2, s, 48000);
  ExpectFrames(quarter.out, {0.5f - 0.25f * 1.5f, -1.0f + 0.25f * 1.25f});

  s.pitch = 2.0f;
  s.pitchFactor = 0.5f;  // the Doppler factor scales the step too
  EXPECT_EQ(ALu_SourceStep(&s, &b, &device), 16384);
  s.pitch = 1e30f;  // far beyond the int32 range: limited, not undefined
  EXPECT_EQ(ALu_SourceStep(&s, &b, &device), INT32_MAX);
  s.pitchFactor = 0.0f;  // never mixed: does not move
  EXPECT_EQ(ALu_SourceStep(&s, &b, &device), 0);
  device.frequency = 0;
  s.pitchFactor = 1.0f;
  s.pitch = 1.0f;
  EXPECT_EQ(ALu_SourceStep(&s, &b, &device), 0);
}

TEST(MixerFetch, SampleConversions) {
  const uint8_t bytes[4] = {128, 255, 0, 64};
  ALbuffer mono8 = MakeBuffer(AL_FORMAT_MONO8, bytes, 4, 8000);
  ExpectFrames(Fetch(ALu_FetchMono8, 4, MakeSource(&mono8), 8000).out,
               {0.0f, 0.9921875f, -1.0f, -0.5f});
  ALbuffer stereo8 = MakeBuffer(AL_FORMAT_STEREO8, bytes, 4, 8000);
  ExpectFrames(Fetch(ALu_FetchStereo8, 2, MakeSource(&stereo8), 8000, 2).out,
               {0.0f, 0.9921875f, -1.0f, -0.5f});
  const int16_t words[4] = {-32768, 32767, 16384, -8192};
  ALbuffer stereo16 = MakeBuffer(AL_FORMAT_STEREO16, words, sizeof words, 8000);
  ALsource s16 = MakeSource(&stereo16);
  s16.fraction = 8192;  // halfway between the two frames, channel by channel
  ExpectFrames(Fetch(ALu_FetchStereo16, 1, s16, 8000, 2).out,
               {(-1.0f + 0.5f) / 2, (32767.0f / 32768 - 0.25f) / 2});
  const float floats[4] = {0.25f, -2.0f, 1.5f, 0.0f};
  ALbuffer monoF = MakeBuffer(AL_FORMAT_MONO_FLOAT32, floats, sizeof floats, 8000);
  ExpectFrames(Fetch(ALu_FetchMonoFloat, 4, MakeSource(&monoF), 8000).out,
               {0.25f, -2.0f, 1.5f, 0.0f});
  ALbuffer stereoF = MakeBuffer(AL_FORMAT_STEREO_FLOAT32, floats, sizeof floats, 8000);
  ExpectFrames(Fetch(ALu_FetchStereoFloat, 2, MakeSource(&stereoF), 8000, 2).out,
               {0.25f, -2.0f, 1.5f, 0.0f});
  // A kernel handed a buffer of another layout writes nothing rather than misreading it.
  FetchResult wrong = Fetch(ALu_FetchStereo16, 4, MakeSource(&mono8), 8000, 2);
  EXPECT_EQ(wrong.written, 0);
  EXPECT_EQ(wrong.out[0], kSentinel);
}

TEST(MixerFetch, EndOfDataLoopsAndQueues) {
  int16_t ten[10];
  for (int i = 0; i < 10; ++i) ten[i] = static_cast<int16_t>(i * 1024);
  ALbuffer b = MakeBuffer(AL_FORMAT_MONO16, ten, sizeof ten, 48000);
  // Not looping, nothing queued: 10 frames written, 9 counted, nothing past them.
  FetchResult end = Fetch(ALu_FetchMono16, 100, MakeSource(&b), 48000);
  EXPECT_EQ(end.written, 9);
  EXPECT_FLOAT_EQ(end.out[9], 9 * 1024 / 32768.0f);
  EXPECT_EQ(end.out[10], kSentinel);

  // Looping: wraps to frame 0 in the same call, and the last frame leans towards frame 0.
  ALsource loop = MakeSource(&b);
  loop.looping = 1;
  loop.offset = 8;
  loop.fraction = 8192;
  FetchResult wrapped = Fetch(ALu_FetchMono16, 4, loop, 48000);
  EXPECT_EQ(wrapped.written, 4);
  const float f = 1024 / 32768.0f;
  ExpectFrames(wrapped.out, {8.5f * f, 4.5f * f, 0.5f * f, 1.5f * f});

  // Queued: the walk moves on to the next buffer, interpolating across the join.
  const int16_t tail[2] = {-16384, -32768};
  ALbuffer next = MakeBuffer(AL_FORMAT_MONO16, tail, sizeof tail, 48000);
  Link(b, next);
  ALsource queued = MakeSource(&b);
  queued.offset = 9;
  queued.fraction = 8192;
  FetchResult across = Fetch(ALu_FetchMono16, 5, queued, 48000);
  EXPECT_EQ(across.written, 2);
  ExpectFrames(across.out, {(9 * f - 0.5f) / 2, -0.75f, -1.0f, kSentinel});

  // A queued buffer of another format ends this kernel's data at the join.
  const uint8_t other[4] = {0, 0, 0, 0};
  ALbuffer eight = MakeBuffer(AL_FORMAT_MONO8, other, 4, 48000);
  Link(b, eight);
  queued.fraction = 0;
  FetchResult stop = Fetch(ALu_FetchMono16, 5, queued, 48000);
  EXPECT_EQ(stop.written, 0);
  EXPECT_FLOAT_EQ(stop.out[0], 9 * f);  // no frame of the other buffer is read as 16-bit
  EXPECT_EQ(stop.out[1], kSentinel);
}

// Positions and steps far outside a short buffer stay inside it: a looping source wraps by
// whole buffers, any other stops at its end.
TEST(MixerFetch, PositionsAndStepsBeyondAShortBuffer) {
  const int16_t three[3] = {0, 8192, 16384};
  ALbuffer b = MakeBuffer(AL_FORMAT_MONO16, three, sizeof three, 48000);
  struct Case {
    const char* name;
    uint8_t looping;
    uint32_t offset;
    float pitch;
    int32_t written;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"step of 7 frames, looping", 1, 0, 7.0f, 4, {0.0f, 0.25f, 0.5f, 0.0f}},
      {"step of 7 frames, not looping", 0, 0, 7.0f, 0, {0.0f, kSentinel}},
      {"offset 1000, looping", 1, 1000, 1.0f, 4, {0.25f, 0.5f, 0.0f, 0.25f}},  // 1000 % 3 = 1
      {"offset 1000, not looping", 0, 1000, 1.0f, 0, {kSentinel}},
      // 131071 frames and 16383/16384: frame 131071 % 3 = 1, almost at frame 2
      {"largest step, looping", 1, 0, 1e30f, 4, {0.0f, 0.5f - 0.25f / 16384}},
  };
  for (const Case& c : cases) {
    ALsource s = MakeSource(&b, c.pitch);
    s.looping = c.looping;
    s.offset = c.offset;
    FetchResult r = Fetch(ALu_FetchMono16, 4, s, 48000);
    EXPECT_EQ(r.written, c.written) << c.name;
    ExpectFrames(r.out, c.expected);
  }
  // A looping buffer that holds no frames yields nothing (and does not spin).
  ALbuffer empty = MakeBuffer(AL_FORMAT_MONO16, three, 0, 48000);
  ALsource s = MakeSource(&empty);
  s.looping = 1;
  EXPECT_EQ(Fetch(ALu_FetchMono16, 4, s, 48000).written, 0);
}

TEST(MixerFetch, KernelTable) {
  struct Case {
    int32_t channels, bytes;
    ALuFetchKernel kernel;
  };
  const Case cases[] = {
      {1, 1, ALu_FetchMono8},   {1, 2, ALu_FetchMono16},   {1, 4, ALu_FetchMonoFloat},
      {2, 1, ALu_FetchStereo8}, {2, 2, ALu_FetchStereo16}, {2, 4, ALu_FetchStereoFloat},
      {1, 3, nullptr},          {1, 8, nullptr},           {2, 8, nullptr},
      {4, 2, nullptr},          {0, 0, nullptr},           {-1, 2, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ALu_GetFetchKernel(c.channels, c.bytes), c.kernel) << c.channels << "x" << c.bytes;
  }
}

TEST(MixerChannels, WeightTable) {
  struct Case {
    int32_t a, b;
    std::vector<float> weights;  // j = 0 row, then j = 1 row
  };
  const Case cases[] = {
      {1, 1, {1}},
      {1, 6, {1, 1, 1, 1, 1, 1}},
      {2, 1, {0.5f, 0.5f}},
      {2, 2, {1, 0, 0, 1}},
      {2, 4, {1, 0, 1, 0, 0, 1, 0, 1}},
      {2, 6, {1, 0, 0.5f, 0.5f, 1, 0, 0, 1, 0.5f, 0.5f, 0, 1}},
      {2, 8, {1, 0, 0.5f, 0.5f, 1, 0, 1, 0, 0, 1, 0.5f, 0.5f, 0, 1, 0, 1}},
      {2, 3, {0, 0, 0, 0, 0, 0}},
      {2, 7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {3, 2, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const int32_t rows = c.a > 2 ? 3 : c.a;
    for (int32_t j = 0; j < rows; ++j) {
      for (int32_t k = 0; k < c.b; ++k) {
        EXPECT_EQ(ALu_ChannelWeight(c.a, c.b, j, k), c.weights[static_cast<size_t>(j * c.b + k)])
            << c.a << "->" << c.b << " j" << j << " k" << k;
      }
    }
  }
}

TEST(MixerChannels, GainsRampFromTheLastBlock) {
  const float src[6] = {1, 1, 1, 1, 1, 1};
  // Unchanged gains: flat from the first frame, and added to what the mix holds.
  {
    float dst[12] = {};
    dst[0] = 0.25f;
    float last[9] = {0.5f, 0.75f};
    const float gains[9] = {0.5f, 0.75f};
    ALu_MixSourceChannels(1, src, 2, dst, last, gains, 6, 0, 6);
    EXPECT_FLOAT_EQ(dst[0], 0.75f);
    for (int i = 1; i < 6; ++i) {
      EXPECT_FLOAT_EQ(dst[2 * i], 0.5f);
      EXPECT_FLOAT_EQ(dst[2 * i + 1], 0.75f);
    }
  }
  // From 0 to 1 over 4 frames, then held; the last gains reach the new ones.
  {
    float dst[6] = {};
    float last[9] = {0.0f};
    const float gains[9] = {1.0f};
    ALu_MixSourceChannels(1, src, 1, dst, last, gains, 4, 0, 6);
    const float expected[6] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(dst[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(last[0], 1.0f);
  }
  // A ramp longer than the frames mixed stops partway and says so in the last gains.
  {
    float dst[2] = {};
    float last[9] = {0.0f};
    const float gains[9] = {1.0f};
    ALu_MixSourceChannels(1, src, 1, dst, last, gains, 4, 0, 2);
    EXPECT_FLOAT_EQ(dst[1], 0.25f);
    EXPECT_FLOAT_EQ(last[0], 0.5f);
  }
  // Gains of 0.001 or less add nothing; a frame offset shifts the write.
  {
    float dst[8] = {};
    float last[9] = {0.001f, 1.0f};
    const float gains[9] = {0.001f, 1.0f};
    ALu_MixSourceChannels(1, src, 2, dst, last, gains, 0, 2, 2);
    const float expected[8] = {0, 0, 0, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(dst[i], expected[i]) << i;
  }
}

TEST(MixerChannels, StereoSourcesSpreadByTheWeights) {
  const float src[8] = {0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -0.25f};
  // Stereo on mono: both channels at 0.5 each, also once a ramp has ended.
  float mono[4] = {};
  float last[9] = {0.0f};
  const float gains[9] = {1.0f};
  ALu_MixSourceChannels(2, src, 1, mono, last, gains, 2, 0, 4);
  EXPECT_FLOAT_EQ(mono[0], 0.0f);
  EXPECT_FLOAT_EQ(mono[1], 0.5f * 0.125f);  // halfway up the ramp
  EXPECT_FLOAT_EQ(mono[2], 0.125f);
  EXPECT_FLOAT_EQ(mono[3], 0.125f);
  // Stereo on stereo: each side to its own channel; each side's ramp starts from its own gain.
  float stereo[8] = {};
  float lastLR[9] = {1.0f, 0.0f};
  const float newLR[9] = {1.0f, 1.0f};
  ALu_MixSourceChannels(2, src, 2, stereo, lastLR, newLR, 4, 0, 4);
  const float expected[8] = {0.5f, 0.0f, 0.5f, -0.0625f, 0.5f, -0.125f, 0.5f, -0.1875f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(stereo[i], expected[i]) << i;
  EXPECT_FLOAT_EQ(lastLR[1], 1.0f);
  // Layouts without a mixing rule add nothing and read nothing.
  float untouched[4] = {};
  ALu_MixSourceChannels(3, src, 1, untouched, last, gains, 0, 0, 1);
  ALu_MixSourceChannels(1, src, 10, untouched, last, gains, 0, 0, 1);
  ALu_MixSourceChannels(1, nullptr, 1, untouched, last, gains, 0, 0, 1);
  for (float v : untouched) EXPECT_EQ(v, 0.0f);
}

}  // namespace

}  // namespace alu_kernels_test
