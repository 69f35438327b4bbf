// The stream table.
#include "audio/ogg_stream_table.h"

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_sound.h"
#include "audio/audio_sync_group.h"
#include "audio/audio_voice.h"
#include "audio/ogg_stream.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/sandbox.h"

namespace {

// Owns the streamed sounds in one growable table, where a sound's id is its slot plus
// kStreamIdBase. Creation resolves a path and fills the lowest empty slot; destruction only stops
// the voices and flags the record. A later sweep empties flagged slots, so a record outlives its
// destroy call for as long as a channel or sync group still points at it.
std::vector<std::unique_ptr<cAudio_Sound>>& Streams() {
  static std::vector<std::unique_ptr<cAudio_Sound>> streams;
  return streams;
}

// Also returns records flagged for destruction, so callers that must not see those check
// destroyPending themselves. An id in range but past the table's current size gives null.
cAudio_Sound* Slot(int32_t id) {
  auto& t = Streams();
  if (id < kStreamIdBase || id >= kStreamIdEnd) return nullptr;
  const auto slot = static_cast<size_t>(id - kStreamIdBase);
  return slot < t.size() ? t[slot].get() : nullptr;
}

}  // namespace

int32_t Audio_CreateStream(const char* name) {
  char path[2048];
  // A name the sandbox refuses for the save area still gets its chance in the game's files; path
  // is used only after one lookup returned 0.
  if (FileExistsWrite(name) && SandboxPathForWrite(path, sizeof(path), name) == 0) {
  } else if (FileExistsRead(name) && SandboxPathForRead(path, sizeof(path), name) == 0) {
  } else {
    g_pOutputConsole->Output("audio_create_stream : could not file file '%s'\n", name);
    return -1;
  }
  auto& t = Streams();
  // A flagged record still fills its slot, so its id can't be handed out yet. With slots 0 and 2
  // held, the new stream gets slot 1, id 300001.
  size_t slot = 0;
  while (slot < t.size() && t[slot] != nullptr) ++slot;
  // Slot 100000 would give id 400000, the first outside the range.
  if (slot + kStreamIdBase >= static_cast<size_t>(kStreamIdEnd)) return -1;
  if (slot == t.size()) t.emplace_back();
  auto s = std::make_unique<cAudio_Sound>();
  s->streamedFromFile = 1;
  s->compressed = 1;
  s->name = std::string(path);
  s->resolvedPath = std::string(path);
  s->length = 0.0f;
  s->audioGroup = 0;
  t[slot] = std::move(s);
  const int32_t id = kStreamIdBase + static_cast<int32_t>(slot);
  g_pOutputConsole->Output("create stream %d\n", id);
  return id;
}

int32_t Audio_DestroyStream(int32_t id) {
  if (id < kStreamIdBase || id >= kStreamIdEnd) {
    g_pOutputConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
    return -1;
  }
  cAudio_Sound* s = Slot(id);
  if (s == nullptr || s->destroyPending != 0) return -1;
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    CNoise* v = Audio_VoiceAt(i);
    if (v != nullptr && v->soundId == id) Audio_StopNoise(v, true);
  }
  s->destroyPending = 1;
  return 1;
}

cAudio_Sound* Audio_GetStream(int32_t id) {
  cAudio_Sound* s = Slot(id);
  return s != nullptr && s->destroyPending == 0 ? s : nullptr;
}

bool Audio_StreamSlotUsed(int32_t id) { return Slot(id) != nullptr; }

void Audio_FreeDestroyedStreams() {
  auto& t = Streams();
  // Only the slot is emptied; the table never shrinks here, since removing an element would shift
  // the ids behind it.
  for (size_t i = t.size(); i-- > 0;) {
    cAudio_Sound* s = t[i].get();
    if (s == nullptr || s->destroyPending == 0) continue;
    if (g_OggAudio.SoundInUse(s) || OggSync_UsesSound(s)) continue;
    t[i].reset();
  }
}

void Audio_FreeStreams() { Streams().clear(); }
