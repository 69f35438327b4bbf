// The block mixing pass and the source advance. A block is mixed in float into the process-wide
// mix buffer, source by source in active-list order, then converted to the device's samples; the
// advance then moves each playing source by the frames it played, with the same fixed-point step
// as the fetch kernels, so the two never drift apart. Both scratch buffers only grow.
#include "audio/alu.h"

#include <atomic>
#include <cstring>

#include "audio/alu_kernels.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"

namespace {

// Process-wide scratch of the mixing pass: one device thread mixes at a time.
struct ALuMixState {
  float* mixBuffer = nullptr;  // frames × output channels
  uint64_t mixCapacity = 0;    // floats
  float* fetchBuffer = nullptr;  // frames × the widest source of the block
  uint64_t fetchCapacity = 0;
  std::atomic<int64_t> lastMixTime{0};  // microseconds
};

ALuMixState g_ALuMix;

// Makes 'buffer' hold at least 'floats' floats: freed and allocated anew (zero-filled) when it is
// absent or smaller. False when memory runs out (the buffer is then absent).
bool GrowScratch(float*& buffer, uint64_t& capacity, uint64_t floats) {
  if (buffer != nullptr && capacity >= floats) return true;
  MemoryManager::Free(buffer);
  buffer = static_cast<float*>(
      MemoryManager::Alloc(floats * sizeof(float), __FILE__, __LINE__, true));
  capacity = buffer != nullptr ? floats : 0;
  return buffer != nullptr;
}

bool IsMixedLocked(const ALsource* s, const ALCdevice* device) {
  return s->state == AL_PLAYING && s->currentBuffer != nullptr &&
         (s->listenerMask & device->listenerMask) != 0;
}

// Frames into the block at which a source started during the last tick begins: the time from the
// last mix to its play stamp at the buffer's rate. 0 when it plays from the block's start.
int32_t StartFrameLocked(const ALsource* s, const ALbuffer* b, int64_t lastMix, int32_t frames) {
  if (s->offset != 0 || lastMix <= 0) return 0;
  const int64_t elapsedUs = s->playTimeStamp - lastMix;
  if (elapsedUs <= 0 || b->frequency <= 0) return 0;
  // Anything past a minute is far beyond any block; the cap keeps the product inside 64 bits.
  const int64_t us = elapsedUs < 60'000'000 ? elapsedUs : 60'000'000;
  const int64_t k = us * b->frequency / 1'000'000;
  return k >= 1 && k < frames ? static_cast<int32_t>(k) : 0;
}

void MixSourceLocked(ALsource* s, const ALCcontext* context, const ALCdevice* device,
                     int32_t frames, int32_t outChannels, int64_t lastMix) {
  const ALbuffer* b = s->currentBuffer;
  const int32_t sc = ALu_ChannelsFromFormat(b->format);
  const int32_t sb = ALu_BytesFromFormat(b->format);
  float* write = g_ALuMix.mixBuffer;
  int32_t count = frames;
  const int32_t start = StartFrameLocked(s, b, lastMix, frames);
  s->startFrames = 0;
  if (start > 0) {
    write += static_cast<int64_t>(start) * outChannels;
    count = frames - start;
    s->startFrames = count;
  }
  const bool justStarted = s->justStarted != 0;
  if (justStarted) {  // the first block starts at its gains instead of ramping to them
    s->appliedGain = s->requestedGain;
    ALuSourceParams first;
    ALu_CalcSourceParams(s, context, device, s->requestedGain, &first);
    std::memcpy(s->lastGains, first.gains, sizeof s->lastGains);
    s->lastPitchFactor = first.pitchFactor;
    s->justStarted = 0;
  }
  ALuSourceParams params;
  ALu_CalcSourceParams(s, context, device, s->requestedGain, &params);
  const ALuFetchKernel kernel = sc <= 2 && sb <= 4 ? ALu_GetFetchKernel(sc, sb) : nullptr;
  if (kernel == nullptr) {
    g_pDebugConsole->Output("no mixing function for %d source channels %d source bytes\n", sc, sb);
    return;
  }
  s->pitchFactor = params.pitchFactor;
  const int32_t n = kernel(g_ALuMix.fetchBuffer, count, b, s, device);
  ALu_MixSourceChannels(sc, g_ALuMix.fetchBuffer, outChannels, write, s->lastGains, params.gains,
                        justStarted ? 0 : count, 0, n < count ? n : count);
  std::memcpy(s->lastGains, params.gains, sizeof s->lastGains);
  s->lastPitchFactor = params.pitchFactor;
  s->appliedGain = s->requestedGain;
}

// Float to the device's samples: 16-bit signed limited to its range, 8-bit unsigned around 128,
// 32-bit float copied. NaN becomes silence.
void ConvertBlock(const float* mix, uint64_t samples, int32_t bytesPerSample, void* out) {
  if (bytesPerSample == 4) {
    std::memcpy(out, mix, samples * sizeof(float));
    return;
  }
  const float scale = bytesPerSample == 2 ? 32768.0f : 128.0f;
  const float high = bytesPerSample == 2 ? 32767.0f : 127.0f;
  const float low = -scale;
  for (uint64_t i = 0; i < samples; ++i) {
    float v = mix[i] * scale;
    if (!(v == v)) v = 0.0f;
    v = v > high ? high : (v < low ? low : v);
    if (bytesPerSample == 2) {
      static_cast<int16_t*>(out)[i] = static_cast<int16_t>(v);
    } else {
      static_cast<uint8_t*>(out)[i] = static_cast<uint8_t>(static_cast<int32_t>(v) + 128);
    }
  }
}

// Moves a source 'n' frames on through its loop or its queue; stops it where the data ends.
void AdvanceSourceLocked(ALsource* s, const ALCdevice* device, int32_t n) {
  ALbuffer* b = s->currentBuffer;
  const uint64_t step = static_cast<uint64_t>(ALu_SourceStep(s, b, device));
  const uint64_t total = (s->fraction & 0x3FFF) + static_cast<uint64_t>(n) * step;
  uint64_t offset = static_cast<uint64_t>(s->offset) + (total >> 14);
  s->fraction = static_cast<uint32_t>(total & 0x3FFF);
  while (offset >= b->frameCount) {
    const uint64_t frames = b->frameCount;
    offset -= frames;
    if (s->looping != 0) {
      if (frames <= b->loopStart) {  // nothing to loop over: the source ends
        s->state = AL_STOPPED;
        offset = 0;
        break;
      }
      // Whole loops at once: a step longer than the buffer must not spin here.
      offset = b->loopStart + offset % (frames - b->loopStart);
    } else if (s->queueHead != nullptr) {
      // Only the source's own queue is walked: a buffer given by AL_BUFFER that stands in
      // another source's queue ends the data here.
      b = b->queueOwner == s ? b->queueNext : nullptr;
      s->currentBuffer = b;
      if (s->buffersProcessed < s->buffersQueued) ++s->buffersProcessed;
      if (b == nullptr) {
        s->state = AL_STOPPED;
        offset = 0;
        break;
      }
    } else {
      s->state = AL_STOPPED;
      offset = 0;
      break;
    }
  }
  s->offset = static_cast<uint32_t>(offset);
}

}  // namespace

void ALu_MixBlock(ALCdevice* device, void* out, int32_t frames) {
  if (device == nullptr || out == nullptr || frames <= 0) return;
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr) return;
  const int32_t oc = ALu_ChannelsFromFormat(device->format);
  const int32_t ob = ALu_BytesFromFormat(device->format);
  if (oc <= 0 || oc > kALGainCount) return;
  int32_t widest = 1;
  for (const ALsource* s = context->activeHead; s != nullptr; s = s->next) {
    if (!IsMixedLocked(s, device)) continue;
    const int32_t c = ALu_ChannelsFromFormat(s->currentBuffer->format);
    if (c > widest) widest = c;
  }
  const uint64_t samples = static_cast<uint64_t>(frames) * static_cast<uint64_t>(oc);
  if (!GrowScratch(g_ALuMix.mixBuffer, g_ALuMix.mixCapacity, samples) ||
      !GrowScratch(g_ALuMix.fetchBuffer, g_ALuMix.fetchCapacity,
                   static_cast<uint64_t>(frames) * static_cast<uint64_t>(widest))) {
    if (ob == 1 || ob == 2 || ob == 4) {  // no scratch: the block is silence
      std::memset(out, ob == 1 ? 0x80 : 0, samples * static_cast<uint64_t>(ob));
    }
    return;
  }
  std::memset(g_ALuMix.mixBuffer, 0, samples * sizeof(float));
  const int64_t lastMix = g_ALuMix.lastMixTime.load(std::memory_order_relaxed);
  for (ALsource* s = context->activeHead; s != nullptr; s = s->next) {
    if (IsMixedLocked(s, device)) MixSourceLocked(s, context, device, frames, oc, lastMix);
  }
  if (ob == 1 || ob == 2 || ob == 4) ConvertBlock(g_ALuMix.mixBuffer, samples, ob, out);
  g_ALuMix.lastMixTime.store(Timing_Time(), std::memory_order_relaxed);
}

void ALu_AdvanceSources(ALCdevice* device, int32_t frames) {
  if (device == nullptr) return;
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr) return;
  for (ALsource* s = context->activeHead; s != nullptr; s = s->next) {
    if (s->state != AL_PLAYING || s->currentBuffer == nullptr) continue;
    const int32_t n = s->startFrames > 0 ? s->startFrames : frames;
    if (n > 0) AdvanceSourceLocked(s, device, n);
  }
}

void ALu_ReleaseMixBuffers() {
  MemoryManager::Free(g_ALuMix.mixBuffer);
  MemoryManager::Free(g_ALuMix.fetchBuffer);
  g_ALuMix.mixBuffer = nullptr;
  g_ALuMix.fetchBuffer = nullptr;
  g_ALuMix.mixCapacity = 0;
  g_ALuMix.fetchCapacity = 0;
}

int64_t ALu_GetLastMixTime() { return g_ALuMix.lastMixTime.load(std::memory_order_relaxed); }

void ALu_SetLastMixTime(int64_t time) {
  g_ALuMix.lastMixTime.store(time, std::memory_order_relaxed);
}
