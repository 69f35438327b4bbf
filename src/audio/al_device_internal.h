// The device record every output and capture device builds on, with its virtual operations in
// slot order, and the two playback devices: the system's output device (an SDL audio device that
// pulls blocks on its own thread) and the null device (mixes by the clock and discards the result).
// Invariants: a device is made by ALu_CreateDevice and ended by ALu_DestroyDevice; its destructor
// returns only when no thread of it can call the mixer again.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "audio/al.h"

class Mutex;
struct Thread;

constexpr int32_t kALGainCount = 9;  // one gain per output channel position

// The base of every device. The base operations do nothing; CapturedSampleCount answers 0.
struct ALCdevice_struct {
  virtual ~ALCdevice_struct() = default;
  virtual void Open(const char* name) { (void)name; }
  virtual void StopPlayback() {}
  virtual void StartPlayback() {}
  virtual void StartMixThread() {}
  virtual void StopMixThread() {}
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  virtual void OpenCapture(int32_t rate, int32_t bufferSamples) {
    (void)rate;
    (void)bufferSamples;
  }
  virtual void CloseCapture() {}
  virtual void StartCapture() {}
  virtual void StopCapture() {}
  virtual void ReadCapture(void* buffer, int32_t samples) {
    (void)buffer;
    (void)samples;
  }
  virtual int32_t CapturedSampleCount() { return 0; }

  int32_t inUseCount = 0;
  int32_t format = AL_FORMAT_STEREO16;
  int32_t frequency = 48000;
  int32_t updateSize = 1600;  // frames per block
  int32_t numUpdates = 1;
  int32_t listenerMask = 1;
  int32_t outputChannels = 2;
  int32_t speakerChannels[kALGainCount] = {};
  float panningTable[512][kALGainCount] = {};
};

// The mixing thread's record and its "TermMutex", shared by both playback devices.
struct ALuMixThread {
  Thread* thread = nullptr;
  Mutex* termMutex = nullptr;
};

// The null device: a thread of its own mixes update-size blocks into 'mixBlock' as the clock
// makes them due, 30 blocks a second with the defaults, and catches up in a burst after a stall.
struct ALCdevice_null : ALCdevice_struct {
  ~ALCdevice_null() override;
  void StartMixThread() override;
  void StopMixThread() override;

  ALuMixThread mixThread;
  void* mixBlock = nullptr;  // update size × the format's frame bytes, made by the thread
  std::atomic<int64_t> blocksMixed{0};
};

// The system's output device: an SDL audio device in callback mode. SDL's audio thread is the
// mixing thread; StartMixThread lets it mix, StopMixThread makes it write silence, and the
// destructor closes the SDL device, which waits for a callback under way.
struct ALCdevice_wasapi : ALCdevice_struct {
  ~ALCdevice_wasapi() override;
  void Open(const char* name) override;
  void StopPlayback() override;
  void StartPlayback() override;
  void StartMixThread() override;
  void StopMixThread() override;

  uint32_t outputId = 0;  // the host's device id, 0 while none is open
  Mutex* termMutex = nullptr;
  bool stopRequested = true;  // under termMutex: the callback writes silence while set
};

// Makes a device of type T from the memory manager with the record's defaults; null when memory
// runs out. ALu_DestroyDevice runs the destructor and frees it (null is ignored).
template <class T>
T* ALu_CreateDevice();
void ALu_DestroyDevice(ALCdevice* device);
void* ALu_DeviceMemory(uint64_t size);  // for ALu_CreateDevice

template <class T>
T* ALu_CreateDevice() {
  void* memory = ALu_DeviceMemory(sizeof(T));
  return memory != nullptr ? new (memory) T() : nullptr;
}

// The device format for an output of 'channels' channels of float or 'bits'-bit integer samples:
// 2, 4, 6, 7 and 8 channels have layouts of their own, any other count is mono; integer sizes
// other than 8 and 16 bits are taken as float.
int32_t ALu_DeviceFormatFor(int32_t channels, bool isFloat, int32_t bits);

// ---- Capture ----
constexpr int32_t kALCaptureRate = 16000;          // samples per second delivered to the ring
constexpr int32_t kALCaptureStagingFloats = 2048;  // raw packet data handled at once (8,192 bytes)
constexpr int32_t kALCaptureOutputSamples = 2048;  // converted samples per packet piece

// Converts one piece of a captured packet ('frames' frames of 'channels' channels of 'bits'-bit
// samples at 'rate') to 16-bit mono at 16 kHz in 'out' (kALCaptureOutputSamples entries); returns
// the samples written. Float input is resampled with a 14-bit step of rate ÷ 16000; the sample
// written when the read position reaches the end is not counted, so a 480-frame packet at
// 48 kHz gives 159. Pieces larger than the areas give 0 (callers split packets first); any
// other layout gives -1.
int32_t ALu_ConvertCapturePacket(const void* data, int32_t frames, int32_t channels, int32_t bits,
                                 int32_t rate, int16_t* out);
// The largest piece of a packet ALu_ConvertCapturePacket converts whole for this layout.
int32_t ALu_CapturePieceFrames(int32_t channels, int32_t bits, int32_t rate);
