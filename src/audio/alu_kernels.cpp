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

struct Unsigned8 {
  static constexpr int32_t kBytes = 1;
  static float Read(const uint8_t* p) { return (static_cast<float>(*p) - 128.0f) * 0.0078125f; }
};

struct Signed16 {
  static constexpr int32_t kBytes = 2;
  static float Read(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<float>(v) * 0.000030517578f;
  }
};

struct Float32 {
  static constexpr int32_t kBytes = 4;
  static float Read(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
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
  for (int32_t k = 0; k < b; ++k) {
    const float delta = (newGains[k] - lastGains[k]) * inv;
    if (std::fabs(delta) <= kGainEpsilon) continue;
    lastGains[k] = rampFrames == rampLength ? newGains[k]
                                            : lastGains[k] + delta * static_cast<float>(rampFrames);
  }
}
