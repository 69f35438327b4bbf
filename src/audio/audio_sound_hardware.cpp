// The mixer's start-up over the output device, and the audio engine's start.
#include "audio/audio_sound_hardware.h"

#include "audio/al.h"
#include "audio/al_device.h"
#include "audio/al_device_internal.h"
#include "audio/audio_buffer_sound.h"
#include "audio/audio_group.h"
#include "audio/audio_recording.h"
#include "audio/audio_sound.h"
#include "audio/ogg_stream.h"
#include "audio/ogg_stream_table.h"
#include "platform/console.h"

namespace {

constexpr int32_t kStartSourceCount = 128;  // the maximum voice count 127, plus one

struct SoundHardwareState {
  bool started = false;
  ALCcontext* context = nullptr;
  ALCdevice* device = nullptr;
  // A stopped device stays open, silent, until the process ends or the mixer starts again:
  // closing waits for the sound system's thread, which can take a tenth of a second.
  ALCdevice* parked = nullptr;
};
SoundHardwareState g_SoundHardware;

}  // namespace

bool SoundHardware_StartMixer() {
  if (g_SoundHardware.started) return false;
  if (g_SoundHardware.parked != nullptr) {
    alcCloseDevice(g_SoundHardware.parked);
    g_SoundHardware.parked = nullptr;
  }
  ALCdevice* device = alcOpenDevice(nullptr);
  if (device == nullptr) return false;
  ALCcontext* context = alcCreateContext(device);
  if (context == nullptr) {
    alcCloseDevice(device);
    return false;
  }
  if (!alcMakeContextCurrent(context)) {
    alcDestroyContext(context);
    alcCloseDevice(device);
    return false;
  }
  g_SoundHardware = {true, context, device, nullptr};
  return true;
}

bool SoundHardware_Started() { return g_SoundHardware.started; }

int SoundHardware_Init() {
  if (g_AudioEngine.noAudio) return 0;
  SoundHardware_StartMixer();
  const int32_t code = alGetError();
  if (code != AL_NO_ERROR) {
    g_pOutputConsole->Output("AL Error : %08x(%d)\n", static_cast<uint32_t>(code), code);
  }
  return 0;
}

void SoundHardware_Stop() {
  if (!g_SoundHardware.started) return;
  if (alcGetCurrentContext() == g_SoundHardware.context) alcMakeContextCurrent(nullptr);
  alcDestroyContext(g_SoundHardware.context);
  ALCdevice* device = g_SoundHardware.device;
  device->StopMixThread();
  device->StopPlayback();
  g_SoundHardware = {false, nullptr, nullptr, device};
}

void Audio_Init() {
  SoundHardware_Init();
  if (g_AudioEngine.noAudio) {
    g_AudioEngine.active = false;
    return;
  }
  if (!g_AudioEngine.active) return;
  Audio_CreateSources(kStartSourceCount);
  alDistanceModel(AL_INVERSE_DISTANCE);
  alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
  const float orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  alListenerfv(AL_ORIENTATION, orientation);
  Audio_CheckALError("Audio_Init");
}

void Audio_Shutdown() {
  g_OggAudio.Shutdown();  // decoder threads end before the sounds and sources they read go
  Audio_FreeStreams();
  Audio_FreeRecorders();
  Audio_FreeBufferSounds();  // their references on the byte buffers go before the buffers do
  AudioGroup_FreeAll();
  Audio_FreeSounds();
  if (!g_AudioEngine.sourceIds.empty()) {
    alDeleteSources(static_cast<int32_t>(g_AudioEngine.sourceIds.size()),
                    g_AudioEngine.sourceIds.data());
  }
  g_AudioEngine = AudioEngineState{};
  SoundHardware_Stop();
  alGetError();
}
