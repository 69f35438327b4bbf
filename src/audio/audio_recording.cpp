// Recorders over the mixer's capture devices (see the header).
#include "audio/audio_recording.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_capture.h"
#include "audio/al_device.h"
#include "audio/audio_buffer_sound.h"
#include "audio/audio_tick.h"
#include "platform/console.h"

namespace {

// Keeps a list of capture devices and a table of running recorders, and turns captured samples
// into script events. Audio_GetRecorderCount fills the device list, and the device numbers taken
// by Audio_GetRecorderInfo and Audio_StartRecording index that list, so it has to run first.
// Starting a recorder returns its slot in the table, which is the number Audio_StopRecording takes
// and the events carry. Audio_TickRecorders moves waiting samples from each capture ring into a
// new byte buffer and queues an event for it.
constexpr int32_t kRecordRate = 16000;
// Two seconds of samples at kRecordRate, which is how long the ticks may stay away before the ring
// is full.
constexpr int32_t kRecordRingSamples = 32000;
constexpr int32_t kMinDeliverySamples = kRecordRate / 10;

struct SRecordingDevice {
  std::string name;
};

struct SRecordingInfo {
  int32_t sampleRate = kRecordRate;
  int32_t format = AL_FORMAT_MONO16;
  std::string name;
  // Set right after alcCaptureStart; the tick passes over a recorder while this is 0.
  int8_t recording = 0;
  // Owned by this record but without a destructor to release it: CloseRecorder has to run before
  // the record goes.
  ALCdevice* device = nullptr;
};

struct RecordingState {
  std::vector<std::unique_ptr<SRecordingDevice>> devices;
  // The index is the recorder number scripts hold, so a closed recorder leaves a null slot and the
  // others keep their places.
  std::vector<std::unique_ptr<SRecordingInfo>> recorders;
};

RecordingState& State() {
  static RecordingState state;
  return state;
}

void CloseRecorder(size_t slot) {
  std::unique_ptr<SRecordingInfo>& r = State().recorders[slot];
  if (r == nullptr) return;
  if (r->device != nullptr) {
    alcCaptureStop(r->device);
    alcCaptureCloseDevice(r->device);
  }
  r.reset();
}

}  // namespace

int32_t Audio_GetRecorderCount() {
  RecordingState& st = State();
  st.devices.clear();
  const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  // The list is a run of null-terminated names ended by an empty one: "Mic\0Line\0\0" gives two
  // devices, the step of strlen + 1 landing on the next name each time.
  for (const char* p = list; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
    auto d = std::make_unique<SRecordingDevice>();
    d->name = p;
    st.devices.push_back(std::move(d));
  }
  return static_cast<int32_t>(st.devices.size());
}

int32_t Audio_GetRecorderInfo(int32_t device) {
  RecordingState& st = State();
  const auto count = static_cast<int32_t>(st.devices.size());
  if (device < 0 || device > count) {
    g_pOutputConsole->Output("audio_get_recorder_info: device %d not available\n", device);
    return -1;
  }
  // The test against count comes first because it guards the indexing: with two devices, number 2
  // passes the range check above but has no element.
  if (device == count || st.devices[static_cast<size_t>(device)] == nullptr) {
    g_pOutputConsole->Output("audio_get_recorder_info: device %d no longer attached\n", device);
    return -1;
  }
  const AudioMapPair pairs[] = {
      {"name", st.devices[static_cast<size_t>(device)]->name.c_str(), 0.0},
      {"index", nullptr, static_cast<double>(device)},
      {"data_format", nullptr, static_cast<double>(kAudioBufferS16)},
      {"sample_rate", nullptr, static_cast<double>(kRecordRate)},
      {"channels", nullptr, 0.0}};
  return Audio_CreateMap(pairs, 5);
}

int32_t Audio_StartRecording(int32_t device) {
  RecordingState& st = State();
  const auto count = static_cast<int32_t>(st.devices.size());
  if (device < 0 || device > count) {
    g_pOutputConsole->Output("audio_start_recording: device %d out of range\n", device);
    return -1;
  }
  if (device == count || st.devices[static_cast<size_t>(device)] == nullptr) {
    g_pOutputConsole->Output("audio_start_recording: device %d not available\n", device);
    return -1;
  }
  const std::string& name = st.devices[static_cast<size_t>(device)]->name;
  int64_t slot = -1;
  for (size_t i = 0; i < st.recorders.size(); ++i) {
    // Recorders are matched by their own copy of the name, so they are still found after the
    // device list has been rebuilt in another order.
    if (st.recorders[i] != nullptr && st.recorders[i]->name == name) {
      if (st.recorders[i]->recording != 0) {
        g_pOutputConsole->Output("audio_start_recording: device %d already recording\n", device);
        return -1;
      }
      slot = static_cast<int64_t>(i);
      break;
    }
  }
  if (slot < 0) {
    // The lowest free slot is used again before the table grows: with slots 0 and 2 in use, the
    // next recorder becomes 1.
    for (size_t i = 0; i < st.recorders.size() && slot < 0; ++i) {
      if (st.recorders[i] == nullptr) slot = static_cast<int64_t>(i);
    }
    if (slot < 0) {
      slot = static_cast<int64_t>(st.recorders.size());
      st.recorders.emplace_back();
    }
    ALCdevice* capture =
        alcCaptureOpenDevice(name.c_str(), kRecordRate, AL_FORMAT_MONO16, kRecordRingSamples);
    if (capture == nullptr) {
      g_pOutputConsole->Output("audio_start_recording : Unable to open recording device '%s'\n",
                               name.c_str());
      // The slot chosen above stays null, so the tick skips it and a later start can take it.
      return -1;
    }
    auto r = std::make_unique<SRecordingInfo>();
    r->name = name;
    r->device = capture;
    st.recorders[static_cast<size_t>(slot)] = std::move(r);
  }
  SRecordingInfo* r = st.recorders[static_cast<size_t>(slot)].get();
  alcCaptureStart(r->device);
  r->recording = 1;
  return static_cast<int32_t>(slot);
}

int32_t Audio_StopRecording(int32_t recorder) {
  RecordingState& st = State();
  if (recorder >= 0 && static_cast<size_t>(recorder) < st.recorders.size() &&
      st.recorders[static_cast<size_t>(recorder)] != nullptr &&
      st.recorders[static_cast<size_t>(recorder)]->recording != 0) {
    // Closing destroys the record, so a second stop of the same number finds a null slot and
    // returns -1.
    CloseRecorder(static_cast<size_t>(recorder));
    return 0;
  }
  g_pOutputConsole->Output("audio_stop_recording : recorder %d is not currently recording\n",
                           recorder);
  return -1;
}

void Audio_TickRecorders() {
  RecordingState& st = State();
  for (size_t slot = 0; slot < st.recorders.size(); ++slot) {
    SRecordingInfo* r = st.recorders[slot].get();
    if (r == nullptr || r->recording == 0) continue;
    int32_t n = 0;
    alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &n);
    // Strictly more than 1600 samples are needed, so 1601 is the smallest delivery and takes a
    // buffer of 3202 bytes, two per sample.
    if (n <= kMinDeliverySamples || g_AudioBufferHooks.createBuffer == nullptr) continue;
    const int32_t buffer = g_AudioBufferHooks.createBuffer(2 * n);
    AudioByteBuffer b;
    if (buffer < 0 || g_AudioBufferHooks.getBuffer == nullptr ||
        !g_AudioBufferHooks.getBuffer(buffer, &b) || b.data == nullptr || b.size < 2 * n) {
      continue;  // no memory for it now: the samples wait in the ring for the next tick
    }
    // This takes the samples out of the ring, so it comes only after the buffer is known to hold
    // all 2 * n bytes.
    alcCaptureSamples(r->device, b.data, n);
    if (g_AudioBufferHooks.setUsed != nullptr) g_AudioBufferHooks.setUsed(buffer, 2 * n);
    const AudioMapPair pairs[] = {{"buffer_id", nullptr, static_cast<double>(buffer)},
                                  {"channel_index", nullptr, static_cast<double>(slot)},
                                  {"data_len", nullptr, static_cast<double>(2 * n)}};
    const int32_t map = Audio_CreateMap(pairs, 3);
    if (g_AudioBufferHooks.queueEventWithBuffer != nullptr) {
      g_AudioBufferHooks.queueEventWithBuffer(map, buffer, kAudioRecordingEventKind);
    }
  }
}

void Audio_FreeRecorders() {
  RecordingState& st = State();
  // Clearing the table alone would drop the records with their capture devices still open.
  for (size_t slot = 0; slot < st.recorders.size(); ++slot) CloseRecorder(slot);
  st.recorders.clear();
  st.devices.clear();
}
