// Long runs through the fetch kernels against a frame-by-frame model of the resampler (linear
// interpolation, 14-bit fraction, the last frame interpolating towards itself, the data ending
// past the last frame): every sample must match exactly, whatever the step and the start.
#include "audio/alu_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace alu_kernel_runs_test {

namespace {

// Scales a sample to the float range. Bytes are unsigned with silence at 128, so 0 gives -1 and
// 255 gives 0.9921875; 16-bit words are scaled by 1/32768, and floats pass unchanged. The results
// are compared exactly with those of the kernels, so a factor changed on one side alone fails the
// test.
template <typename T>
float Convert(T v) {
  if constexpr (sizeof(T) == 1) return (static_cast<float>(v) - 128.0f) * 0.0078125f;
  if constexpr (sizeof(T) == 2) return static_cast<float>(v) * 0.000030517578f;
  return static_cast<float>(v);
}

// The frames a non-looping, unqueued source gives from (offset, fraction) at 'step'.
template <typename T>
std::vector<float> Model(const std::vector<T>& data, int32_t channels, uint32_t offset,
                         uint32_t fraction, uint32_t step, int32_t count) {
  const uint64_t frames = data.size() / static_cast<size_t>(channels);
  std::vector<float> out;
  uint64_t n = offset;
  uint32_t frac = fraction;
  for (int32_t i = 0; i < count && n < frames; ++i) {
    const uint64_t next = n + 1 < frames ? n + 1 : n;
    const float t = static_cast<float>(frac) * 0.000061035156f;
    for (int32_t c = 0; c < channels; ++c) {
      out.push_back((1.0f - t) * Convert(data[n * channels + c]) +
                    t * Convert(data[next * channels + c]));
    }
    // The position advances in units of 1/16384 frame: a step of 21299 (pitch 1.3) taken from
    // fraction 0 moves 1 frame and leaves 21299 - 16384 = 4915. The shift carries any number of
    // whole frames, so steps longer than a frame need no case of their own.
    frac += step;
    n += frac >> 14;
    frac &= 0x3FFF;
    // The frame whose step leaves the data is taken off again, because the kernels write it but do
    // not count it: 10 frames read from offset 0 at step 16384 count as 9.
    if (n >= frames) out.resize(out.size() - static_cast<size_t>(channels));  // not counted
  }
  return out;
}

template <typename T>
void CheckRuns(ALuFetchKernel kernel, int32_t format, int32_t channels) {
  std::mt19937 random(99);
  std::vector<T> data(1000 * static_cast<size_t>(channels));
  for (T& v : data) {
    v = sizeof(T) == 4 ? static_cast<T>(static_cast<float>(random() % 2001) / 1000.0f - 1.0f)
                       : static_cast<T>(random());
  }
  ALbuffer b;
  b.data = data.data();
  b.size = static_cast<uint32_t>(data.size() * sizeof(T));
  b.format = format;
  b.frequency = 48000;
  b.bytesPerFrame = static_cast<uint32_t>(sizeof(T)) * static_cast<uint32_t>(channels);
  b.frameCount = 1000;
  ALCdevice device;
  device.frequency = 48000;
  // Both rates are 48000, so the step is the pitch * 16384: 2.44140625 gives exactly 40000, 250
  // jumps 250 frames at a time, and 0.0001 moves the fraction by a unit or two.
  const float pitches[] = {0.0001f, 0.5f, 1.0f, 1.3f, 2.44140625f, 7.0f, 250.0f};
  for (float pitch : pitches) {
    for (int trial = 0; trial < 4; ++trial) {
      ALsource s;
      s.currentBuffer = &b;
      s.pitch = pitch;
      s.pitchFactor = 1.0f;
      s.offset = static_cast<uint32_t>(random() % 1000);
      s.fraction = static_cast<uint32_t>(random() % 16384);
      const int32_t count = 1 + static_cast<int32_t>(random() % 1200);
      // Taken from the library, so the model tests the fetching and not the calculation of the
      // step.
      const uint32_t step = static_cast<uint32_t>(ALu_SourceStep(&s, &b, &device));
      const std::vector<float> want = Model(data, channels, s.offset, s.fraction, step, count);
      // One element more than the kernel may fill. Its -99 lies outside the range of the samples,
      // so a write past the count shows.
      std::vector<float> got(static_cast<size_t>(count) * channels + 1, -99.0f);
      const int32_t n = kernel(got.data(), count, &b, &s, &device);
      ASSERT_EQ(static_cast<size_t>(n) * channels, want.size())
          << "pitch " << pitch << " offset " << s.offset << " count " << count;
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << "pitch " << pitch << " sample " << i;
      }
      EXPECT_EQ(got[static_cast<size_t>(count) * channels], -99.0f) << "written past the count";
    }
  }
}

// The sample type, kernel, format and channel count of a call must agree. An ASSERT inside
// CheckRuns ends just that call, so the remaining kernels are still run after a failure.
TEST(MixerFetchRuns, MatchTheFrameByFrameModel) {
  CheckRuns<uint8_t>(ALu_FetchMono8, AL_FORMAT_MONO8, 1);
  CheckRuns<int16_t>(ALu_FetchMono16, AL_FORMAT_MONO16, 1);
  CheckRuns<float>(ALu_FetchMonoFloat, AL_FORMAT_MONO_FLOAT32, 1);
  CheckRuns<uint8_t>(ALu_FetchStereo8, AL_FORMAT_STEREO8, 2);
  CheckRuns<int16_t>(ALu_FetchStereo16, AL_FORMAT_STEREO16, 2);
  CheckRuns<float>(ALu_FetchStereoFloat, AL_FORMAT_STEREO_FLOAT32, 2);
}

}  // namespace

namespace {

// Channel mixing, one output channel after another, as the gain ramp is defined.
void ModelMix(int32_t a, const float* src, int32_t b, float* dst, float* last, const float* next,
              int32_t ramp, int32_t count) {
  // With a ramp of 0 this factor is 0, so delta is 0 too and the block is mixed at the last gain;
  // next then has no effect.
  const float inv = ramp >= 1 ? 1.0f / static_cast<float>(ramp) : 0.0f;
  for (int32_t j = 0; j < a; ++j) {
    for (int32_t k = 0; k < b; ++k) {
      const float w = ALu_ChannelWeight(a, b, j, k);
      float g = w * last[k];
      const float delta = (w * next[k] - g) * inv;
      int32_t m = 0;
      if (std::fabs(delta) > 1.1920929e-7f) {
        m = ramp < count ? ramp : count;
        for (int32_t i = 0; i < m; ++i) {
          dst[i * b + k] += g * src[i * a + j];
          g += delta;
        }
        // A finished ramp continues at the target itself, since adding delta over and over gathers
        // rounding errors. A ramp of 500 over 300 frames stops partway and leaves no flat part to
        // mix.
        if (m == ramp) g = w * next[k];
      }
      if (std::fabs(g) > 0.001f) {
        for (int32_t i = m; i < count; ++i) dst[i * b + k] += g * src[i * a + j];
      }
    }
  }
}

TEST(MixerChannelRuns, EveryGainPatternMatchesChannelByChannel) {
  std::mt19937 random(7);
  std::vector<float> src(2 * 300);
  for (float& v : src) v = static_cast<float>(random() % 2001) / 1000.0f - 1.0f;
  struct Gains {
    const char* what;
    float last[2], next[2];
  } gains[] = {
      {"both ramp", {0.2f, 0.9f}, {0.6f, 0.1f}},
      {"both flat", {0.5f, 0.25f}, {0.5f, 0.25f}},
      {"one ramps, one flat", {0.5f, 0.25f}, {0.5f, 0.75f}},
      {"one silent", {0.0005f, 0.5f}, {0.0005f, 0.5f}},
      {"ramp down to silence", {0.5f, 0.5f}, {0.0f, 0.0005f}},
  };
  for (int32_t a : {1, 2}) {
    for (int32_t b : {1, 2, 4, 6, 8}) {
      for (const Gains& g : gains) {
        for (int32_t ramp : {0, 100, 300, 500}) {
          float last[kALGainCount], next[kALGainCount], modelLast[kALGainCount];
          for (int32_t k = 0; k < kALGainCount; ++k) {
            last[k] = modelLast[k] = g.last[k % 2];
            next[k] = g.next[k % 2];
          }
          // The mix starts at 0.125 and not at 0, so a mixer that overwrites instead of adding is
          // noticed.
          std::vector<float> got(300 * static_cast<size_t>(b), 0.125f), want = got;
          ALu_MixSourceChannels(a, src.data(), b, got.data(), last, next, ramp, 0, 300);
          ModelMix(a, src.data(), b, want.data(), modelLast, next, ramp, 300);
          // Exact equality also fixes the order of the additions: float sums depend on it, so
          // where both stereo channels reach one output, the first has to be added before the
          // second.
          for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i], want[i]) << g.what << ", " << a << " into " << b << ", ramp "
                                       << ramp << ", sample " << i;
          }
        }
      }
    }
  }
}

}  // namespace

}  // namespace alu_kernel_runs_test
