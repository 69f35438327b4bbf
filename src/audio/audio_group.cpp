// Audio group records, group file loading on the "Audio group load thread", and unloading.
#include "audio/audio_group.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/al.h"
#include "audio/audio_sound.h"
#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "platform/thread.h"

// Takes each group through unloaded, loading, loaded and unloading. A load reads and checks the
// file on the calling thread, then leaves preparing the sounds to a worker; an unload only asks
// the voices to stop. AudioGroup_Update completes both by polling, so it has to be called
// regularly. AudioGroup_AssignSounds must run after AudioGroup_Load and once the sound assets
// exist, because a group without sounds is refused. Group 0 has no file of its own and counts as
// loaded. The hooks connect groups to voices and events, and each may be null.
AudioGroupHooks g_AudioGroupHooks;

namespace {

constexpr uint64_t kGroupFileHeaderBytes = 16;  // 8 bytes not examined, the tag, the chunk size

// The worker changes only preparedCount and progressPercent here; state belongs to the thread that
// calls the functions below. The sound pointers are borrowed from g_SoundAssets. Members are
// destroyed in reverse order, the mutex before the thread that points to it, so the worker must be
// joined before a record goes.
struct AudioGroupRecord {
  int32_t state = kAudioGroupUnloaded;
  int32_t id = 0;
  int32_t soundCount = 0;
  std::vector<cAudio_Sound*> sounds;  // the group's assets, in asset order
  int32_t preparedCount = 0;
  int32_t progressPercent = 0;  // under the thread record's "TermMutex"
  bool threadStarted = false;
  uint8_t* image = nullptr;  // "audiogroup%d.dat" while loaded; MemoryManager block
  std::string name;
  std::unique_ptr<Thread> thread;  // made on the first load and kept
  std::unique_ptr<Mutex> termMutex;

  ~AudioGroupRecord() { MemoryManager::Free(image); }
};

// A group's id is its index. Records are held by pointer so that their addresses stay fixed while
// a worker uses one.
std::vector<std::unique_ptr<AudioGroupRecord>> g_AudioGroups;

const char* StateName(int32_t state) {
  switch (state) {
    case kAudioGroupLoading: return "Loading...";
    case kAudioGroupLoaded: return "Loaded";
    case kAudioGroupUnloading: return "Unloading...";
    default: return "Unloaded";
  }
}

void SetState(AudioGroupRecord* group, int32_t state) {
  group->state = state;
  g_pOutputConsole->Output("Audio group %d -> %s\n", group->id, StateName(state));
}

AudioGroupRecord* Find(int32_t id) {
  // Negative ids are tested before the cast, which would turn them into huge indices.
  if (id < 0 || static_cast<size_t>(id) >= g_AudioGroups.size()) return nullptr;
  return g_AudioGroups[static_cast<size_t>(id)].get();
}

// Prepares the group's sounds in asset order, publishing the percent done after each.
void PrepareGroupSounds(AudioGroupRecord* group) {
  // Walks the asset table itself, not the group's list, so the table must not change while a
  // worker runs.
  for (const std::unique_ptr<cAudio_Sound>& sound : g_SoundAssets) {
    if (sound == nullptr || sound->audioGroup != group->id) continue;
    Audio_PrepareSound(sound.get(), group->id);
    // Locked only after the slow preparation, so AudioGroup_Progress waits no longer than this
    // small update.
    MutexLock hold(*group->termMutex);
    group->preparedCount += 1;
    if (group->soundCount > 0) {
      // Whole-number division: with 3 sounds the steps are 33, 66 and 100.
      group->progressPercent = group->preparedCount * 100 / group->soundCount;
    }
  }
}

uint32_t LoadThreadMain(Thread* record) {
  PrepareGroupSounds(static_cast<AudioGroupRecord*>(record->m_pArgument));
  return 0;
}

// Waits for a worker that was started and not yet joined.
void JoinWorker(AudioGroupRecord* group) {
  if (group->threadStarted && group->thread != nullptr) group->thread->Join();
  // Clearing the flag makes a second call do nothing, so every clean-up path can call this freely.
  group->threadStarted = false;
}

// Releases the mixer buffers of the group's sounds and forgets their data, which lived in the
// group's image: nothing may point into the image once it is freed.
void ReleaseGroupSounds(AudioGroupRecord* group) {
  for (cAudio_Sound* sound : group->sounds) {
    // Both 0 and -1 mean there is no buffer to delete, and alIsBuffer skips a name the mixer does
    // not know.
    if (sound->mixerBuffer > 0 && alIsBuffer(static_cast<uint32_t>(sound->mixerBuffer))) {
      const uint32_t id = static_cast<uint32_t>(sound->mixerBuffer);
      alDeleteBuffers(1, &id);
    }
    sound->mixerBuffer = -1;
    sound->dataEntry = nullptr;
    sound->dataEntryLength = 0;
    sound->compressedData = nullptr;
    sound->compressedLength = 0;
  }
  MemoryManager::Free(group->image);
  group->image = nullptr;
}

}  // namespace

bool AudioGroup_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                     uint64_t payloadSize, std::string* error) {
  g_pDebugConsole->Output("AudioGroup_Load()\n");
  ChunkReader file(image, imageSize);
  ChunkReader payload(image + payloadOffset, payloadSize);
  const uint32_t count = payload.U32();
  // Checked before the loop, so a huge count is refused before any record is made. The caller must
  // pass a payload that lies inside the image, as that is not tested here.
  if (payload.Failed() || !payload.Fits(count, 4)) {
    return ChunkRefuse(error, "AGRP: the group table runs past its chunk");
  }
  std::vector<std::unique_ptr<AudioGroupRecord>> groups;
  const uint64_t payloadEnd = payloadOffset + payloadSize;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = payload.U32();
    // The subtraction comes last so that it cannot wrap. For a payload from 100 to 140, offset 136
    // leaves just the 4 bytes needed and passes, while 137 is refused.
    if (offset < payloadOffset || offset > payloadEnd || payloadEnd - offset < 4) {
      return ChunkRefuse(error, "AGRP: entry " + std::to_string(i) + " lies outside its chunk");
    }
    const uint32_t nameOffset = ReadLE32(image + offset);
    const char* name = file.TextAt(nameOffset);
    // A name offset of 0 means an unnamed group, which is accepted and keeps an empty name.
    if (nameOffset != 0 && name == nullptr) {
      return ChunkRefuse(error, "AGRP: entry " + std::to_string(i) +
                                    " names a string past the data file");
    }
    auto group = std::make_unique<AudioGroupRecord>();
    group->id = static_cast<int32_t>(i);
    if (name != nullptr) group->name = name;
    groups.push_back(std::move(group));
  }
  // The old groups go only once the whole table has been read, so a refused one leaves them
  // usable. Their workers are joined here; assigning over the vector alone would destroy records
  // still in use.
  AudioGroup_FreeAll();
  g_AudioGroups = std::move(groups);
  return true;
}

void AudioGroup_AssignSounds() {
  if (g_AudioGroups.empty() || g_SoundAssets.empty()) return;
  for (const std::unique_ptr<AudioGroupRecord>& group : g_AudioGroups) {
    // Cleared first so that calling this again does not count or list a sound twice.
    group->soundCount = 0;
    group->sounds.clear();
  }
  for (const std::unique_ptr<cAudio_Sound>& sound : g_SoundAssets) {
    if (sound == nullptr) continue;
    if (AudioGroupRecord* group = Find(sound->audioGroup)) group->soundCount += 1;
  }
  for (const std::unique_ptr<cAudio_Sound>& sound : g_SoundAssets) {
    if (sound == nullptr) continue;
    if (AudioGroupRecord* group = Find(sound->audioGroup)) group->sounds.push_back(sound.get());
  }
}

bool AudioGroup_LoadGroup(int32_t id) {
  AudioGroupRecord* group = id > 0 ? Find(id) : nullptr;
  // Group 0 is refused, and so is a group in any state but unloaded, which keeps a second worker
  // from starting on the same record.
  if (group == nullptr || group->soundCount <= 0 || group->state != kAudioGroupUnloaded) {
    return false;
  }
  char name[128];
  std::snprintf(name, sizeof name, "audiogroup%d.dat", id);
  size_t size = 0;
  uint8_t* image = LoadFileRead(name, &size);
  if (image == nullptr) {
    g_pOutputConsole->Output("Failed to load %s\n", name);
    return false;
  }
  // The tag and a chunk size that is neither 0 nor past the file's end.
  const uint32_t chunkSize = size >= kGroupFileHeaderBytes ? ReadLE32(image + 12) : 0;
  // The length test comes first, so neither the tag nor the subtraction can run past a short file.
  // A file of 116 bytes may declare a chunk of 1 to 100 bytes.
  if (size < kGroupFileHeaderBytes || std::memcmp(image + 8, "AUDO", 4) != 0 || chunkSize == 0 ||
      chunkSize > size - kGroupFileHeaderBytes) {
    g_pOutputConsole->Output("Format error loading %s\n", name);
    MemoryManager::Free(image);
    return false;
  }
  std::string error;
  if (!Audio_WAVs(image, size, kGroupFileHeaderBytes, chunkSize, id, &error)) {
    g_pOutputConsole->Output("Format error loading %s\n", name);
    MemoryManager::Free(image);
    return false;
  }
  MemoryManager::Free(group->image);
  // From here the group owns the image, which has to stay in memory as long as its sounds point
  // into it. Each failure above frees it and leaves the group unloaded, so the load can be tried
  // again.
  group->image = image;
  SetState(group, kAudioGroupLoading);
  // Both counters are reset before the thread starts, since the worker begins adding to them
  // straight away.
  group->preparedCount = 0;
  group->progressPercent = 0;
  if (group->thread == nullptr) {
    group->thread = std::make_unique<Thread>();
    group->termMutex = std::make_unique<Mutex>("TermMutex");
    group->thread->m_pMutex = group->termMutex.get();
  }
  // If the thread cannot start, the sounds are prepared before this call returns. Either way the
  // state stays at loading until AudioGroup_Update sees that no worker is running.
  group->threadStarted =
      group->thread->Start(LoadThreadMain, group, "Audio group load thread", 1);
  if (!group->threadStarted) PrepareGroupSounds(group);  // costs only the asynchrony
  return true;
}

bool AudioGroup_UnloadGroup(int32_t id) {
  AudioGroupRecord* group = id > 0 ? Find(id) : nullptr;
  // A group that is still loading cannot be unloaded; the caller has to wait until it is loaded.
  if (group == nullptr || group->state != kAudioGroupLoaded) return false;
  SetState(group, kAudioGroupUnloading);
  if (g_AudioGroupHooks.stopGroupVoices != nullptr) g_AudioGroupHooks.stopGroupVoices(id);
  return true;
}

bool AudioGroup_IsLoaded(int32_t id) {
  if (id == 0) return true;
  const AudioGroupRecord* group = Find(id);
  return group != nullptr && group->state == kAudioGroupLoaded;
}

int32_t AudioGroup_Progress(int32_t id) {
  if (id == 0) return 100;
  AudioGroupRecord* group = Find(id);
  if (group == nullptr) return 0;
  if (group->state == kAudioGroupLoaded) return 100;
  if (group->state != kAudioGroupLoading || group->termMutex == nullptr) return 0;
  MutexLock hold(*group->termMutex);
  // This can reach 100 while AudioGroup_IsLoaded still says false, because the state changes only
  // in the next AudioGroup_Update.
  return group->progressPercent;
}

const char* AudioGroup_GetName(int32_t id) {
  const AudioGroupRecord* group = Find(id);
  // The pointer is into the record's own string and ends with the record, so copy the name to keep
  // it past AudioGroup_FreeAll or another AudioGroup_Load.
  return group != nullptr ? group->name.c_str() : "<undefined>";
}

int32_t AudioGroup_State(int32_t id) {
  const AudioGroupRecord* group = Find(id);
  return group != nullptr ? group->state : -1;
}

int32_t AudioGroup_Count() { return static_cast<int32_t>(g_AudioGroups.size()); }

void AudioGroup_Update() {
  for (size_t i = 1; i < g_AudioGroups.size(); ++i) {
    AudioGroupRecord* group = g_AudioGroups[i].get();
    if (group == nullptr) continue;
    if (group->state == kAudioGroupUnloading) {
      const bool playing = g_AudioGroupHooks.groupHasPlayingVoice != nullptr &&
                           g_AudioGroupHooks.groupHasPlayingVoice(group->id);
      // A voice may still be reading the group's data, so the release is tried again on the next
      // update. Without the hook the group counts as silent.
      if (playing) continue;
      // Done before the state changes, so an unloaded group never still holds its old image.
      ReleaseGroupSounds(group);
      SetState(group, kAudioGroupUnloaded);
    } else if (group->state == kAudioGroupLoading && group->thread != nullptr &&
               !group->thread->m_running.load(std::memory_order_acquire)) {
      // The state is set and the worker joined before the event is queued, so whoever handles it
      // finds the group loaded.
      SetState(group, kAudioGroupLoaded);
      JoinWorker(group);
      if (g_AudioGroupHooks.queueLoadedEvent != nullptr) {
        g_AudioGroupHooks.queueLoadedEvent(group->id);
      }
    }
  }
}

void AudioGroup_ForgetSounds() {
  for (const std::unique_ptr<AudioGroupRecord>& group : g_AudioGroups) {
    // The join comes first because the worker reads the asset table that these pointers refer to.
    // With the count at 0, loads are refused until AudioGroup_AssignSounds runs again.
    JoinWorker(group.get());
    group->sounds.clear();
    group->soundCount = 0;
  }
}

void AudioGroup_FreeAll() {
  // All workers end before any record is destroyed, since destruction frees the image and the
  // mutex they use.
  for (const std::unique_ptr<AudioGroupRecord>& group : g_AudioGroups) JoinWorker(group.get());
  g_AudioGroups.clear();
}
