// Fetch kernels and channel mixing. A position is (buffer, frame, 14-bit fraction); each output
// frame interpolates between the frame at the position and the one after it, then moves on by the
// step. Walking past a buffer's end wraps a looping source (by any number of whole buffers) or
// moves along the queue to the next buffer of the same format; data ends when none is left.
#include "audio/alu_kernels.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kFractionScale = 0.000061035156f;  // 1/16384
constexpr float kGainEpsilon = 1.1920929e-7f;

// Each sample type reads its raw value (Load) and converts it (ToFloat); Read does both.
struct Unsigned8 {
  static constexpr int32_t kBytes = 1;
  using Raw = int32_t;
  static Raw Load(const uint8_t* p) { return *p; }
  static float ToFloat(Raw v) { return (static_cast<float>(v) - 128.0f) * 0.0078125f; }
  static float Read(const uint8_t* p) { return ToFloat(Load(p)); }
};

struct Signed16 {
  static constexpr int32_t kBytes = 2;
  using Raw = int32_t;
  static Raw Load(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static float ToFloat(Raw v) { return static_cast<float>(v) * 0.000030517578f; }
  static float Read(const uint8_t* p) { return ToFloat(Load(p)); }
};

struct Float32 {
  static constexpr int32_t kBytes = 4;
  using Raw = float;
  static Raw Load(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static float ToFloat(Raw v) { return v; }
  static float Read(const uint8_t* p) { return Load(p); }
};

// Moves frame index 'n' (possibly past the end of 'buffer') into the buffer it falls in. False
// when the data ends there: a non-looping source at the end of its queue, an empty looping
// buffer, or a queued buffer of another format (its kernel takes over in the next block).
bool WrapFrame(const ALsource* source, const ALbuffer*& buffer, uint64_t& n) {
  const int32_t format = buffer->format;
  while (n >= buffer->frameCount) {
    const uint64_t frames = buffer->frameCount;
    if (source->looping != 0) {
      if (frames <= buffer->loopStart) return false;
      n = buffer->loopStart + (n - frames) % (frames - buffer->loopStart);
      return true;
    }
    const ALbuffer* next = buffer->queueNext;
    if (next == nullptr || next->format != format) return false;
    n = next->loopStart + (n - frames);
    buffer = next;
  }
  return true;
}

template <typename Sample, int32_t kChannels>
int32_t Fetch(float* out, int32_t count, const ALbuffer* buffer, const ALsource* source,
              const ALCdevice* device) {
  if (out == nullptr || buffer == nullptr || source == nullptr || device == nullptr || count <= 0 ||
      ALu_BytesFromFormat(buffer->format) != Sample::kBytes ||
      ALu_ChannelsFromFormat(buffer->format) != kChannels) {
    return 0;
  }
  constexpr uint64_t kFrameBytes = static_cast<uint64_t>(Sample::kBytes) * kChannels;
  const uint32_t step = static_cast<uint32_t>(ALu_SourceStep(source, buffer, device));
  const ALbuffer* b0 = buffer;
  uint64_t n0 = source->offset;
  if (!WrapFrame(source, b0, n0)) return 0;
  uint32_t frac = source->fraction & 0x3FFF;
  auto write = [&](int32_t i, const uint8_t* p0, const uint8_t* p1) {
    const float t = static_cast<float>(frac) * kFractionScale;
    for (int32_t c = 0; c < kChannels; ++c) {
      out[i * kChannels + c] = (1.0f - t) * Sample::Read(p0 + c * Sample::kBytes) +
                               t * Sample::Read(p1 + c * Sample::kBytes);
    }
    frac += step;
    n0 += frac >> 14;
    frac &= 0x3FFF;
  };
  int32_t i = 0;
  for (;;) {
    const uint8_t* base = static_cast<const uint8_t*>(b0->data);
    const uint64_t frames = b0->frameCount;
    // Frames whose next frame lies in the same buffer.
    while (n0 + 1 < frames) {
      // The run of steps after which the position still has its next frame here goes without
      // per-frame checks; the last frame of the call always takes the checked step below.
      uint64_t pos = (n0 << 14) | frac;
      const uint64_t limit = (frames - 1) << 14;
      uint64_t run = step > 0 ? (limit - pos - 1) / step : UINT64_MAX;
      if (run > static_cast<uint64_t>(count - i - 1)) run = static_cast<uint64_t>(count - i - 1);
      float* o = out + static_cast<int64_t>(i) * kChannels;
      uint64_t r = 0;
      // Four frames at a time: the loads stay scalar, the interpolation runs as one vector.
      for (; r + 4 <= run; r += 4, pos += 4 * uint64_t{step}, o += 4 * kChannels) {
        typename Sample::Raw s0[4 * kChannels], s1[4 * kChannels];
        int32_t f[4 * kChannels];
        for (int32_t l = 0; l < 4; ++l) {
          const uint64_t p = pos + l * uint64_t{step};
          const uint8_t* q = base + (p >> 14) * kFrameBytes;
          for (int32_t c = 0; c < kChannels; ++c) {
            s0[l * kChannels + c] = Sample::Load(q + c * Sample::kBytes);
            s1[l * kChannels + c] = Sample::Load(q + kFrameBytes + c * Sample::kBytes);
            f[l * kChannels + c] = static_cast<int32_t>(p & 0x3FFF);
          }
        }
        for (int32_t l = 0; l < 4 * kChannels; ++l) {
          const float t = static_cast<float>(f[l]) * kFractionScale;
          o[l] = (1.0f - t) * Sample::ToFloat(s0[l]) + t * Sample::ToFloat(s1[l]);
        }
      }
      for (; r < run; ++r, pos += step, o += kChannels) {
        const uint8_t* q = base + (pos >> 14) * kFrameBytes;
        const float t = static_cast<float>(pos & 0x3FFF) * kFractionScale;
        for (int32_t c = 0; c < kChannels; ++c) {
          o[c] = (1.0f - t) * Sample::Read(q + c * Sample::kBytes) +
                 t * Sample::Read(q + kFrameBytes + c * Sample::kBytes);
        }
      }
      i += static_cast<int32_t>(run);
      n0 = pos >> 14;
      frac = static_cast<uint32_t>(pos & 0x3FFF);
      const uint8_t* p0 = base + n0 * kFrameBytes;
      write(i, p0, p0 + kFrameBytes);
      if (n0 >= frames) break;
      if (++i == count) return count;
    }
    if (n0 < frames) {  // the buffer's last frame: the next one is found past its end
      const uint8_t* p0 = base + n0 * kFrameBytes;
      const ALbuffer* b1 = b0;
      uint64_t n1 = n0 + 1;
      const uint8_t* p1 =
          WrapFrame(source, b1, n1) ? static_cast<const uint8_t*>(b1->data) + n1 * kFrameBytes : p0;
      write(i, p0, p1);
      if (n0 < frames) {
        if (++i == count) return count;
        continue;
      }
    }
    // The frame just written moved the position past the buffer's end.
    if (!WrapFrame(source, b0, n0)) return i;
    if (++i == count) return count;
  }
}

}  // namespace

int32_t ALu_SourceStep(const ALsource* source, const ALbuffer* buffer, const ALCdevice* device) {
  if (device->frequency <= 0) return 0;  // no rate to resample to: the source does not move
  const float step = source->pitchFactor * source->pitch * static_cast<float>(buffer->frequency) /
                     static_cast<float>(device->frequency) * 16384.0f;
  if (!(step > 0.0f)) return 0;  // also NaN
  if (step >= 2147483647.0f) return INT32_MAX;
  return static_cast<int32_t>(step);
}

int32_t ALu_FetchMono8(float* out, int32_t count, const ALbuffer* buffer, const ALsource* source,
                       const ALCdevice* device) {
  return Fetch<Unsigned8, 1>(out, count, buffer, source, device);
}
int32_t ALu_FetchMono16(float* out, int32_t count, const ALbuffer* buffer, const ALsource* source,
                        const ALCdevice* device) {
  return Fetch<Signed16, 1>(out, count, buffer, source, device);
}
int32_t ALu_FetchMonoFloat(float* out, int32_t count, const ALbuffer* buffer,
                           const ALsource* source, const ALCdevice* device) {
  return Fetch<Float32, 1>(out, count, buffer, source, device);
}
int32_t ALu_FetchStereo8(float* out, int32_t count, const ALbuffer* buffer, const ALsource* source,
                         const ALCdevice* device) {
  return Fetch<Unsigned8, 2>(out, count, buffer, source, device);
}
int32_t ALu_FetchStereo16(float* out, int32_t count, const ALbuffer* buffer,
                          const ALsource* source, const ALCdevice* device) {
  return Fetch<Signed16, 2>(out, count, buffer, source, device);
}
int32_t ALu_FetchStereoFloat(float* out, int32_t count, const ALbuffer* buffer,
                             const ALsource* source, const ALCdevice* device) {
  return Fetch<Float32, 2>(out, count, buffer, source, device);
}

ALuFetchKernel ALu_GetFetchKernel(int32_t channels, int32_t bytesPerSample) {
  static constexpr ALuFetchKernel kKernels[15] = {
      nullptr, nullptr,        nullptr,         nullptr, nullptr,
      nullptr, ALu_FetchMono8, ALu_FetchMono16, nullptr, ALu_FetchMonoFloat,
      nullptr, ALu_FetchStereo8, ALu_FetchStereo16, nullptr, ALu_FetchStereoFloat};
  if (channels < 0 || bytesPerSample < 0 || channels > 2 || bytesPerSample > 4) return nullptr;
  return kKernels[channels * 5 + bytesPerSample];
}

float ALu_ChannelWeight(int32_t sourceChannels, int32_t outputChannels, int32_t j, int32_t k) {
  if (sourceChannels == 1) return 1.0f;
  if (sourceChannels != 2) return 0.0f;
  switch (outputChannels) {
    case 1: return 0.5f;
    case 2: return j == k ? 1.0f : 0.0f;
    case 4:
      if (j == 0) return k == 0 || k == 2 ? 1.0f : 0.0f;
      if (j == 1) return k == 1 || k == 3 ? 1.0f : 0.0f;
      return 0.0f;
    case 6:
    case 8: {
      const bool rear = outputChannels == 8;
      if (j == 0 && (k == 0 || k == 4 || (rear && k == 6))) return 1.0f;
      if (j == 1 && (k == 1 || k == 5 || (rear && k == 7))) return 1.0f;
      return k == 2 || k == 3 ? 0.5f : 0.0f;
    }
    default: return 0.0f;
  }
}

namespace {

// The mixing loops with the channel counts as constants where they are known (kA, kB > 0), so
// the strided loops compile to plain indexed adds; 0 takes the runtime count.
// The gains each output channel reached: the new ones after a whole ramp, part way after a
// ramp the block cut short.
void UpdateLastGains(int32_t b, float* lastGains, const float* newGains, int32_t rampLength,
                     int32_t count) {
  const float inv = rampLength >= 1 ? 1.0f / static_cast<float>(rampLength) : 0.0f;
  const int32_t rampFrames = rampLength < count ? rampLength : count;
  for (int32_t k = 0; k < b; ++k) {
    const float delta = (newGains[k] - lastGains[k]) * inv;
    if (std::fabs(delta) <= kGainEpsilon) continue;
    lastGains[k] = rampFrames == rampLength ? newGains[k]
                                            : lastGains[k] + delta * static_cast<float>(rampFrames);
  }
}

// A mono source into kB output channels (every weight 1) in one pass over the frames while all
// channels ramp, and one while all add a constant gain; each output sample still gets the same
// single addition as channel by channel. False (nothing mixed) when the channels differ.
template <int32_t kB>
bool MixMonoFused(const float* src, float* dst, const float* lastGains, const float* newGains,
                  int32_t rampLength, int32_t count) {
  const float inv = rampLength >= 1 ? 1.0f / static_cast<float>(rampLength) : 0.0f;
  const int32_t rampFrames = rampLength < count ? rampLength : count;
  float g[kB], delta[kB];
  bool ramps = true, flat = true;
  for (int32_t k = 0; k < kB; ++k) {
    g[k] = lastGains[k];
    delta[k] = (newGains[k] - g[k]) * inv;
    const bool r = std::fabs(delta[k]) > kGainEpsilon;
    ramps = ramps && r;
    flat = flat && !r && std::fabs(g[k]) > 0.001f;
  }
  if (flat) {
    for (int32_t i = 0; i < count; ++i) {
      for (int32_t k = 0; k < kB; ++k) dst[i * kB + k] += g[k] * src[i];
    }
    return true;
  }
  if (!ramps) return false;
  for (int32_t i = 0; i < rampFrames; ++i) {
    for (int32_t k = 0; k < kB; ++k) {
      dst[i * kB + k] += g[k] * src[i];
      g[k] += delta[k];
    }
  }
  bool tail = true;
  for (int32_t k = 0; k < kB; ++k) {
    if (rampFrames == rampLength) g[k] = newGains[k];
    tail = tail && std::fabs(g[k]) > 0.001f;
  }
  for (int32_t k = 0; k < kB && !tail; ++k) {
    if (std::fabs(g[k]) <= 0.001f) continue;
    for (int32_t i = rampFrames; i < count; ++i) dst[i * kB + k] += g[k] * src[i];
  }
  for (int32_t i = rampFrames; tail && i < count; ++i) {
    for (int32_t k = 0; k < kB; ++k) dst[i * kB + k] += g[k] * src[i];
  }
  return true;
}

template <int32_t kA, int32_t kB>
void MixChannels(int32_t aRuntime, const float* src, int32_t bRuntime, float* dst,
                 float* lastGains, const float* newGains, int32_t rampLength, int32_t count) {
  const int32_t a = kA > 0 ? kA : aRuntime;
  const int32_t b = kB > 0 ? kB : bRuntime;
  if constexpr (kA == 1 && kB > 0) {
    if (MixMonoFused<kB>(src, dst, lastGains, newGains, rampLength, count)) {
      UpdateLastGains(kB, lastGains, newGains, rampLength, count);
      return;
    }
  }
  const float inv = rampLength >= 1 ? 1.0f / static_cast<float>(rampLength) : 0.0f;
  const int32_t rampFrames = rampLength < count ? rampLength : count;
  for (int32_t j = 0; j < a; ++j) {
    for (int32_t k = 0; k < b; ++k) {
      const float w = ALu_ChannelWeight(a, b, j, k);
      if (w == 0.0f) continue;
      float g = w * lastGains[k];
      const float target = w * newGains[k];
      const float delta = (target - g) * inv;
      int32_t m = 0;
      if (std::fabs(delta) > kGainEpsilon) {
        m = rampFrames;
        for (int32_t i = 0; i < m; ++i) {
          dst[i * b + k] += g * src[i * a + j];
          g += delta;
        }
        if (m == rampLength) g = target;
      }
      if (std::fabs(g) > 0.001f) {
        for (int32_t i = m; i < count; ++i) dst[i * b + k] += g * src[i * a + j];
      }
    }
  }
  UpdateLastGains(b, lastGains, newGains, rampLength, count);
}

}  // namespace

// Each output channel's gain ramps from w × last to w × new for every source channel j with
// weight w; lastGains keeps the unweighted gains, updated once all source channels are mixed.
void ALu_MixSourceChannels(int32_t a, const float* src, int32_t b, float* dst, float* lastGains,
                           const float* newGains, int32_t rampLength, int32_t outputOffset,
                           int32_t count) {
  if (src == nullptr || dst == nullptr || lastGains == nullptr || newGains == nullptr || a < 1 ||
      a > 2 || b < 1 || b > kALGainCount || count <= 0 || outputOffset < 0) {
    return;
  }
  dst += static_cast<int64_t>(outputOffset) * b;
  switch (a * 16 + b) {
    case 0x11: return MixChannels<1, 1>(a, src, b, dst, lastGains, newGains, rampLength, count);
    case 0x12: return MixChannels<1, 2>(a, src, b, dst, lastGains, newGains, rampLength, count);
    case 0x21: return MixChannels<2, 1>(a, src, b, dst, lastGains, newGains, rampLength, count);
    case 0x22: return MixChannels<2, 2>(a, src, b, dst, lastGains, newGains, rampLength, count);
    case 0x16: return MixChannels<1, 6>(a, src, b, dst, lastGains, newGains, rampLength, count);
    case 0x26: return MixChannels<2, 6>(a, src, b, dst, lastGains, newGains, rampLength, count);
    default: return MixChannels<0, 0>(a, src, b, dst, lastGains, newGains, rampLength, count);
  }
}
