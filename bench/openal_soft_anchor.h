// OpenAL Soft (libopenal) loaded at run time as a benchmark anchor: its calls bound by name
// with its own symbols first (the mixer has functions of the same names), the loopback device
// (ALC_SOFT_loopback) that renders into the caller's memory, and the resampler choice.
#pragma once

#include <dlfcn.h>

#include <cstring>

namespace bench {

// Enumerants of the loopback and resampler extensions.
constexpr int kAlcFrequency = 0x1007;
constexpr int kAlcMonoSources = 0x1010;
constexpr int kAlcStereoSources = 0x1011;
constexpr int kAlcFormatChannels = 0x1990;
constexpr int kAlcFormatType = 0x1991;
// kAlcStereo and kAlcShort are the values that go with the attributes kAlcFormatChannels and
// kAlcFormatType in a context's attribute list.
constexpr int kAlcStereo = 0x1501;
constexpr int kAlcShort = 0x1402;
constexpr int kAlNumResamplers = 0x1210;
constexpr int kAlDefaultResampler = 0x1211;
constexpr int kAlSourceResampler = 0x1212;
constexpr int kAlResamplerName = 0x1213;

// Load has to return true before the pointers are used. Devices and contexts are plain void
// pointers, so no OpenAL header is needed, and nothing here closes the library again.
struct OpenAlSoft {
  void* library = nullptr;
  void* (*alcGetProcAddress)(void*, const char*) = nullptr;
  void* (*loopbackOpen)(const char*) = nullptr;
  void (*renderSamples)(void*, void*, int) = nullptr;
  void* (*createContext)(void*, const int*) = nullptr;
  char (*makeCurrent)(void*) = nullptr;
  void (*destroyContext)(void*) = nullptr;
  char (*closeDevice)(void*) = nullptr;
  void (*genBuffers)(int, unsigned*) = nullptr;
  void (*bufferData)(unsigned, int, const void*, int, int) = nullptr;
  void (*genSources)(int, unsigned*) = nullptr;
  void (*sourcei)(unsigned, int, int) = nullptr;
  void (*sourcef)(unsigned, int, float) = nullptr;
  void (*source3f)(unsigned, int, float, float, float) = nullptr;
  void (*sourcePlay)(unsigned) = nullptr;
  void (*distanceModel)(int) = nullptr;
  void (*listenerfv)(int, const float*) = nullptr;
  int (*getInteger)(int) = nullptr;
  // The one optional entry: it can still be null after Load has succeeded.
  const char* (*getStringi)(int, int) = nullptr;

  // F is deduced from the member, so the cast follows its declaration. dlsym knows no types, so
  // nothing checks that the declared signature matches the library's function.
  template <class F>
  bool Bind(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
  }
  bool Load() {
    // Without RTLD_DEEPBIND, calls inside the library to its own al functions could land in the
    // mixer's functions of the same name. RTLD_LOCAL keeps the library's names out of the
    // program's lookups, and RTLD_NOW makes an unresolved function fail here instead of at its
    // first call.
    library = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (library == nullptr) return false;
    // The chain stops at the first missing name and leaves the later pointers null.
    const bool ok =
        Bind(alcGetProcAddress, "alcGetProcAddress") && Bind(createContext, "alcCreateContext") &&
        Bind(makeCurrent, "alcMakeContextCurrent") && Bind(destroyContext, "alcDestroyContext") &&
        Bind(closeDevice, "alcCloseDevice") && Bind(genBuffers, "alGenBuffers") &&
        Bind(bufferData, "alBufferData") && Bind(genSources, "alGenSources") &&
        Bind(sourcei, "alSourcei") && Bind(sourcef, "alSourcef") &&
        Bind(source3f, "alSource3f") && Bind(sourcePlay, "alSourcePlay") &&
        Bind(distanceModel, "alDistanceModel") && Bind(listenerfv, "alListenerfv") &&
        Bind(getInteger, "alGetInteger");
    if (!ok) return false;
    // Extension functions are asked for through alcGetProcAddress, which is why it had to be bound
    // first; the null device asks without any device open.
    loopbackOpen = reinterpret_cast<decltype(loopbackOpen)>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    renderSamples = reinterpret_cast<decltype(renderSamples)>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    getStringi =
        reinterpret_cast<decltype(getStringi)>(alcGetProcAddress(nullptr, "alGetStringiSOFT"));
    // getStringi is left out of the result, since only the choice of resampler depends on it.
    return loopbackOpen != nullptr && renderSamples != nullptr;
  }
  // The index of the resampler called 'name', or -1.
  int Resampler(const char* name) const {
    if (getStringi == nullptr) return -1;
    // Needs a current context, because OpenAL state queries act on that. The index found is the
    // value to set as a source's kAlSourceResampler; names must match exactly, case included.
    const int count = getInteger(kAlNumResamplers);
    for (int i = 0; i < count; ++i) {
      const char* n = getStringi(kAlResamplerName, i);
      if (n != nullptr && std::strcmp(n, name) == 0) return i;
    }
    return -1;
  }
};

}  // namespace bench
