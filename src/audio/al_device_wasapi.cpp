// The system's output device over the host's SDL audio output in callback mode. It asks for the
// record's defaults (1,600-frame blocks of 16-bit stereo at 48 kHz) and takes the rate, channel
// count and block size SDL obtains; SDL converts the 16-bit blocks to what the hardware plays,
// so the mixer's own resampling is the only one. Each callback mixes one block of the frames SDL
// asks for and advances the sources by as many.
#include "audio/al_device_internal.h"

#include <cstring>

#include "audio/al_internal.h"
#include "audio/alu.h"
#include "host/audio_output.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"

namespace {

void PlaybackCallback(void* user, uint8_t* stream, int32_t bytes) {
  auto* device = static_cast<ALCdevice_wasapi*>(user);
  std::memset(stream, 0, static_cast<size_t>(bytes));
  bool stopped;
  {
    MutexLock lock(*device->termMutex);
    stopped = device->stopRequested;
  }
  const int32_t frameBytes =
      ALu_BytesFromFormat(device->format) * ALu_ChannelsFromFormat(device->format);
  const int32_t frames = frameBytes > 0 ? bytes / frameBytes : 0;
  if (stopped || frames <= 0) return;
  ALu_MixBlock(device, stream, frames);
  ALu_AdvanceSources(device, frames);
}

}  // namespace

ALCdevice_wasapi::~ALCdevice_wasapi() {
  AudioOutput_Close(outputId);  // returns once no callback runs or can start
  if (termMutex != nullptr) {
    termMutex->~Mutex();
    MemoryManager::Free(termMutex);
  }
}

void ALCdevice_wasapi::Open(const char* /*name*/) {
  void* mutexMemory = termMutex == nullptr
                          ? MemoryManager::Alloc(sizeof(Mutex), __FILE__, __LINE__, true)
                          : nullptr;
  if (termMutex == nullptr && mutexMemory == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  if (mutexMemory != nullptr) termMutex = new (mutexMemory) Mutex("TermMutex");
  if (outputId != 0) return;
  AudioOutputFormat wanted;
  wanted.frequency = frequency;
  wanted.channels = outputChannels;
  wanted.frames = updateSize;
  wanted.isFloat = false;
  AudioOutputFormat obtained;
  outputId = AudioOutput_Open(wanted, PlaybackCallback, this, &obtained);
  if (outputId == 0) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  frequency = obtained.frequency;
  outputChannels = obtained.channels;
  format = ALu_DeviceFormatFor(obtained.channels, obtained.isFloat, 16);
  updateSize = obtained.frames;
  numUpdates = 1;
}

void ALCdevice_wasapi::StopPlayback() { AudioOutput_SetPaused(outputId, true); }

void ALCdevice_wasapi::StartPlayback() { AudioOutput_SetPaused(outputId, false); }

void ALCdevice_wasapi::StartMixThread() {
  if (outputId == 0 || termMutex == nullptr) return;
  MutexLock lock(*termMutex);
  stopRequested = false;
}

void ALCdevice_wasapi::StopMixThread() {
  if (termMutex == nullptr) return;
  MutexLock lock(*termMutex);
  stopRequested = true;
}
