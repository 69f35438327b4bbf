// The capture device and the capture device list. SDL's capture thread hands each packet to the
// device, which converts it to 16-bit mono at 16 kHz (silence while not capturing) and writes it
// into a byte ring that the main thread drains. Packets are handled in pieces no larger than the
// staging and output areas, so no packet size reaches past them.
#include "audio/al_capture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "audio/al_device.h"
#include "audio/al_device_internal.h"
#include "host/audio_capture.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/ring_buffer.h"

namespace {

constexpr uint32_t kCaptureListBytes = 1024;
constexpr int32_t kCaptureRingSamples = 32000;
constexpr uint32_t kOpenFailed = 0x80004005;  // the code reported when the system refuses

// The device list as last built, and the system names its entries stand for, in list order.
struct CaptureDeviceTable {
  char block[kCaptureListBytes] = {};
  std::vector<std::string> names;
};
CaptureDeviceTable g_CaptureDevices;

// Truncates a sample already scaled by 32767; input beyond full scale is held at it and NaN
// gives silence, so no conversion leaves the int16 range.
int16_t ToSample(float v) {
  if (!(v > -32767.0f)) v = v == v ? -32767.0f : 0.0f;
  if (v > 32767.0f) v = 32767.0f;
  return static_cast<int16_t>(v);
}

int32_t FloatStep(int32_t rate) {
  return static_cast<int32_t>(static_cast<double>(rate) / kALCaptureRate * 16384.0);
}

struct ALCdevice_capture_wasapi : ALCdevice_struct {
  ~ALCdevice_capture_wasapi() override {
    CloseCapture();
    if (ring != nullptr) {
      ring->~RingBuffer();
      MemoryManager::Free(ring);
    }
  }
  void OpenCapture(int32_t rate, int32_t bufferSamples) override;
  void CloseCapture() override {
    AudioCapture_Close(inputId);  // returns once the capture thread is out of the callback
    inputId = 0;
  }
  void StartCapture() override { capturing.store(1, std::memory_order_relaxed); }
  void StopCapture() override { capturing.store(0, std::memory_order_relaxed); }
  void ReadCapture(void* buffer, int32_t samples) override {
    if (ring == nullptr || buffer == nullptr || samples <= 0) return;
    const uint64_t wanted = static_cast<uint64_t>(samples) * 2;
    ring->Read(buffer, static_cast<uint32_t>(std::min<uint64_t>(wanted, ring->GetAvailable())));
  }
  int32_t CapturedSampleCount() override {
    return ring != nullptr ? static_cast<int32_t>(ring->GetAvailable() / 2) : 0;
  }
  void TakePacket(const uint8_t* data, int32_t bytes);

  std::string endpoint;  // the system's name of the device
  uint32_t inputId = 0;
  RingBuffer* ring = nullptr;
  int32_t captureRate = kALCaptureRate;
  int32_t captureChannels = 0;
  int32_t captureBits = 0;
  std::atomic<uint8_t> capturing{0};
  float staging[kALCaptureStagingFloats] = {};
  int16_t output[kALCaptureOutputSamples] = {};
};

void CaptureCallback(void* user, uint8_t* data, int32_t bytes) {
  static_cast<ALCdevice_capture_wasapi*>(user)->TakePacket(data, bytes);
}

void ALCdevice_capture_wasapi::TakePacket(const uint8_t* data, int32_t bytes) {
  const int32_t frameBytes = captureChannels * (captureBits / 8);
  if (frameBytes <= 0 || bytes <= 0 || ring == nullptr) return;
  const int32_t frames = bytes / frameBytes;
  const int32_t piece = ALu_CapturePieceFrames(captureChannels, captureBits, captureRate);
  if (piece <= 0) {
    g_pDebugConsole->Output("Unhandled input format : %d channels, %d bits per sample\n",
                            captureChannels, captureBits);
    return;
  }
  for (int32_t done = 0; done < frames; done += piece) {
    const int32_t n = std::min(piece, frames - done);
    const size_t size = static_cast<size_t>(n) * static_cast<size_t>(frameBytes);
    if (capturing.load(std::memory_order_relaxed) != 0) {
      std::memcpy(staging, data + static_cast<size_t>(done) * frameBytes, size);
    } else {
      std::memset(staging, 0, size);
    }
    const int32_t count = ALu_ConvertCapturePacket(staging, n, captureChannels, captureBits,
                                                   captureRate, output);
    // Whole samples only: half a sample in the ring would shift every later read by a byte.
    const uint64_t fits = std::min<uint64_t>(static_cast<uint64_t>(std::max(count, 0)) * 2,
                                             ring->GetFree() & ~uint64_t{1});
    if (fits > 0) ring->Write(output, static_cast<uint32_t>(fits));
  }
}

void ALCdevice_capture_wasapi::OpenCapture(int32_t rate, int32_t bufferSamples) {
  if (inputId != 0 || rate <= 0 || bufferSamples <= 0) return;
  AudioCaptureFormat wanted;
  wanted.frequency = rate;
  wanted.channels = 1;
  AudioCaptureFormat obtained;
  inputId = AudioCapture_Open(endpoint.c_str(), wanted, CaptureCallback, this, &obtained);
  if (inputId == 0) {
    g_pDebugConsole->Output("m_pDevice->Activate failed with return 0x%08x\n", kOpenFailed);
    return;
  }
  if (obtained.frequency != wanted.frequency || obtained.channels != wanted.channels) {
    g_pDebugConsole->Output("m_pAudioClient->GetMixFormat failed, using closest match\n");
  }
  captureRate = obtained.frequency;
  captureChannels = obtained.channels;
  captureBits = 32;
  if (ring == nullptr) {
    void* memory = MemoryManager::Alloc(sizeof(RingBuffer), __FILE__, __LINE__, true);
    if (memory != nullptr) ring = new (memory) RingBuffer(static_cast<uint64_t>(bufferSamples) * 2);
  }
  if (ring == nullptr) {
    CloseCapture();
    return;
  }
  AudioCapture_SetPaused(inputId, false);
}

}  // namespace

int32_t ALu_CapturePieceFrames(int32_t channels, int32_t bits, int32_t rate) {
  if (channels == 1 && bits == 16) return kALCaptureOutputSamples;
  if ((channels != 1 && channels != 2) || bits != 32 || rate <= 0) return 0;
  // Enough frames that the staging area holds them and the read position reaches their end
  // before the output area is full.
  const int64_t byOutput = static_cast<int64_t>(kALCaptureOutputSamples) * FloatStep(rate) / 16384;
  return static_cast<int32_t>(
      std::max<int64_t>(1, std::min<int64_t>(kALCaptureStagingFloats / channels, byOutput)));
}

int32_t ALu_ConvertCapturePacket(const void* data, int32_t frames, int32_t channels, int32_t bits,
                                 int32_t rate, int16_t* out) {
  if (channels == 1 && bits == 16) {
    if (frames > kALCaptureOutputSamples) return 0;
    std::memcpy(out, data, static_cast<size_t>(std::max(frames, 0)) * 2);
    return std::max(frames, 0);
  }
  if ((channels != 1 && channels != 2) || bits != 32) return -1;
  if (frames <= 0 || frames * channels > kALCaptureStagingFloats) return 0;
  const auto* x = static_cast<const float*>(data);
  const uint32_t step = static_cast<uint32_t>(std::max(FloatStep(rate), 0));
  uint32_t position = 0;
  uint32_t fraction = 0;
  for (int32_t i = 0; i < kALCaptureOutputSamples; ++i) {
    if (channels == 1) {
      out[i] = ToSample(x[position] * 32767.0f);
    } else {
      const float left = x[position * 2];
      const float right = x[position * 2 + 1];
      out[i] = ToSample((right * 32767.0f + left * 32767.0f) * 0.5f);
    }
    fraction += step;
    position += fraction >> 14;
    fraction &= 0x3FFF;
    if (position >= static_cast<uint32_t>(frames)) return i;
  }
  return 0;
}

const char* ALu_CaptureDeviceList() {
  CaptureDeviceTable& table = g_CaptureDevices;
  std::memset(table.block, 0, sizeof table.block);
  table.names = AudioCapture_DeviceNames();
  uint32_t used = 0;
  for (size_t i = 0; i < table.names.size(); ++i) {
    const std::string& name = table.names[i];
    const size_t length = std::min<size_t>(name.size(), kCaptureListBytes - 1);
    if (used + length >= kCaptureListBytes) {
      g_pDebugConsole->Output("out of space for device string %d\n", static_cast<int32_t>(i));
      table.names.resize(i);
      break;
    }
    std::memcpy(table.block + used, name.data(), length);
    used += static_cast<uint32_t>(length) + 1;
  }
  return table.block;
}

ALCdevice* alcCaptureOpenDevice(const char* name, uint32_t /*frequency*/, int32_t /*format*/,
                                int32_t /*bufferSize*/) {
  const CaptureDeviceTable& table = g_CaptureDevices;
  size_t index = 0;
  bool found = false;
  for (const char* p = table.block; name != nullptr && *p != '\0' && index < table.names.size();
       p += std::strlen(p) + 1, ++index) {
    if (std::strcmp(p, name) == 0) {
      found = true;
      break;
    }
  }
  if (!found) {
    g_pDebugConsole->Output("could not find device %s\n", name != nullptr ? name : "");
    return nullptr;
  }
  auto* device = ALu_CreateDevice<ALCdevice_capture_wasapi>();
  if (device == nullptr) return nullptr;
  device->endpoint = table.names[index];
  device->OpenCapture(kALCaptureRate, kCaptureRingSamples);
  if (device->inputId == 0) {
    ALu_DestroyDevice(device);
    return nullptr;
  }
  return device;
}

bool alcCaptureCloseDevice(ALCdevice* device) {
  if (device == nullptr) return true;
  device->StopCapture();
  device->CloseCapture();
  ALu_DestroyDevice(device);
  return true;
}

void alcCaptureStart(ALCdevice* device) {
  if (device != nullptr) device->StartCapture();
}

void alcCaptureStop(ALCdevice* device) {
  if (device != nullptr) device->StopCapture();
}

void alcCaptureSamples(ALCdevice* device, void* buffer, int32_t samples) {
  if (device != nullptr) device->ReadCapture(buffer, samples);
}
