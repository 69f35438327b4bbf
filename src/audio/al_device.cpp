// Opening the output device: the system's device first, each step checked through the error
// word (an error left over from an earlier call counts too), and the null device after one
// console line when any step fails. Also the device queries and the device format table.
#include "audio/al_device.h"

#include "audio/al_capture.h"
#include "audio/al_device_internal.h"
#include "audio/alu.h"
#include "platform/console.h"
#include "platform/memory_manager.h"

namespace {

// The four opening steps; with 'checked', the first step that leaves an error ends them.
bool StartDevice(ALCdevice* device, bool checked) {
  // The same call serves both kinds of device: the system device overrides Open, while the null
  // device inherits the base version, which does nothing.
  device->Open("null");
  if (checked && alGetError() != AL_NO_ERROR) return false;
  ALu_InitPanning(device);
  if (checked && alGetError() != AL_NO_ERROR) return false;
  device->StartPlayback();
  if (checked && alGetError() != AL_NO_ERROR) return false;
  // Mixing comes last because another thread may use the device from here on, so its format,
  // panning and playback must already be set up.
  device->StartMixThread();
  return !checked || alGetError() == AL_NO_ERROR;
}

}  // namespace

void* ALu_DeviceMemory(uint64_t size) {
  return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}

// The destructor is virtual, so the derived device ends its use of the mixer before the memory
// under it is freed.
void ALu_DestroyDevice(ALCdevice* device) {
  if (device == nullptr) return;
  device->~ALCdevice_struct();
  MemoryManager::Free(device);
}

// Picks a column by sample type and a row by channel count. For example, 6 channels of 24-bit
// integers become float, giving column 0 and row 2, AL_FORMAT_51CHN32; 3 channels of 16 bits give
// column 1 and row 5, AL_FORMAT_MONO16.
int32_t ALu_DeviceFormatFor(int32_t channels, bool isFloat, int32_t bits) {
  if (!isFloat && bits != 8 && bits != 16) isFloat = true;
  const int32_t column = isFloat ? 0 : bits == 16 ? 1 : 2;
  // Row order must match the channel chain below, and the columns run float, 16-bit, 8-bit.
  static constexpr int32_t kFormats[][3] = {
      {AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO16, AL_FORMAT_STEREO8},
      {AL_FORMAT_QUAD32, AL_FORMAT_QUAD16, AL_FORMAT_QUAD8},
      {AL_FORMAT_51CHN32, AL_FORMAT_51CHN16, AL_FORMAT_51CHN8},
      {AL_FORMAT_61CHN32, AL_FORMAT_61CHN16, AL_FORMAT_61CHN8},
      {AL_FORMAT_71CHN32, AL_FORMAT_71CHN16, AL_FORMAT_71CHN8},
      {AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO16, AL_FORMAT_MONO8},
  };
  const int32_t row = channels == 2 ? 0 : channels == 4 ? 1 : channels == 6 ? 2
                      : channels == 7 ? 3 : channels == 8 ? 4 : 5;
  return kFormats[row][column];
}

ALCdevice* alcOpenDevice(const char* /*name*/) {
  ALCdevice_wasapi* device = ALu_CreateDevice<ALCdevice_wasapi>();
  if (device != nullptr && StartDevice(device, true)) return device;
  // Reached with null when allocation failed, or with a partly opened device, whose destructor
  // does the cleanup.
  ALu_DestroyDevice(device);
  g_pOutputConsole->Output(
      "Could not initialize audio output device.  Falling back to use dummy output.\n");
  ALCdevice_null* fallback = ALu_CreateDevice<ALCdevice_null>();
  // Unchecked, so no step can reject the fallback, and an error already in the error word stays
  // there for the caller's next alGetError.
  if (fallback != nullptr) StartDevice(fallback, false);
  return fallback;
}

bool alcCloseDevice(ALCdevice* device) {
  if (device == nullptr) return true;
  // Mixing stops before playback, and both before the device they use is destroyed.
  device->StopMixThread();
  device->StopPlayback();
  ALu_DestroyDevice(device);
  return true;
}

int32_t alcDeviceInUse(ALCdevice* device) { return device != nullptr ? device->inUseCount : 0; }

const char* alcGetString(ALCdevice* device, int32_t param) {
  if (param == ALC_DEVICE_SPECIFIER) return device != nullptr ? "QBOpenAL Device" : nullptr;
  if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
    // The text lives in one static block that the next such call overwrites, and
    // alcCaptureOpenDevice searches that same block.
    if (device == nullptr) return ALu_CaptureDeviceList();
    g_pDebugConsole->Output(
        "QBOpenAl alcGetString currently does not support getting the name of a device\n");
    return nullptr;
  }
  g_pDebugConsole->Output("QBOpenAl alcGetIntegerv currently does not support parameter %d\n",
                          param);
  return nullptr;
}

void alcGetIntegerv(ALCdevice* device, int32_t param, int32_t size, int32_t* out) {
  if (param != ALC_CAPTURE_SAMPLES) {
    g_pDebugConsole->Output("QBOpenAl alcGetIntegerv currently does not support parameter %d\n",
                            param);
    return;
  }
  // A playback device reports 0 through the base method; when a condition fails, out is left
  // untouched.
  if (device != nullptr && out != nullptr && size >= 1) out[0] = device->CapturedSampleCount();
}

bool ALu_IsNullDevice(const ALCdevice* device) {
  // A null pointer casts to null and so gives false.
  return dynamic_cast<const ALCdevice_null*>(device) != nullptr;
}

int64_t ALu_DeviceBlocksMixed(const ALCdevice* device) {
  const auto* null = dynamic_cast<const ALCdevice_null*>(device);
  return null != nullptr ? null->blocksMixed.load(std::memory_order_relaxed) : 0;
}
