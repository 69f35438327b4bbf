// Audio groups: the AGRP chunk's group records, and the loading and unloading of a group's
// audio data from "audiogroup%d.dat". Group 0 is the data file's own AUDO chunk and is always
// loaded. A load reads the file on the main thread, points the group's sounds into it and
// prepares them on the "Audio group load thread"; the audio tick (AudioGroup_Update) notices the
// thread's end, marks the group loaded and queues the "audiogroup_load" event. An unload waits,
// tick by tick, until no voice of the group plays, then frees the group's buffers and image.
// Invariant: while a group is Loading only its worker touches its sounds' buffer fields; the
// progress percent is the one value both threads share, under the thread record's "TermMutex".
#pragma once

#include <cstdint>
#include <string>

struct cAudio_Sound;

constexpr int32_t kAudioGroupUnloaded = 0;
constexpr int32_t kAudioGroupLoading = 1;
constexpr int32_t kAudioGroupLoaded = 2;
constexpr int32_t kAudioGroupUnloading = 3;

// The asynchronous event of a finished group load (the Save-Load event).
constexpr int32_t kAudioGroupEventKind = 72;

// The calls the audio groups make into the layers above them; the game layer fills the table
// once at start-up and test fixtures fill what they need. A null entry does nothing.
struct AudioGroupHooks {
  // Queues the kind-72 event with the map {"type": "audiogroup_load", "group_id": id}.
  void (*queueLoadedEvent)(int32_t groupId) = nullptr;
  // True while a voice with its playing flag set plays a sound of the group (the voices'
  // module answers); null: no voice plays.
  bool (*groupHasPlayingVoice)(int32_t groupId) = nullptr;
  // Starts the fade-out stop of every playing voice of the group; null: none.
  void (*stopGroupVoices)(int32_t groupId) = nullptr;
};
extern AudioGroupHooks g_AudioGroupHooks;

// AGRP: one record per entry, named from the entry's name string. False, with *error, for a
// table or a name offset that runs past the chunk or the file.
bool AudioGroup_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                     uint64_t payloadSize, std::string* error);
// Counts each group's assets and lists them in asset order (from Audio_PrepareSounds).
void AudioGroup_AssignSounds();
// audio_group_load: true when loading started.
bool AudioGroup_LoadGroup(int32_t id);
// audio_group_unload: true when unloading started.
bool AudioGroup_UnloadGroup(int32_t id);
bool AudioGroup_IsLoaded(int32_t id);
// 100 for group 0 and a loaded group, the percent prepared while loading, else 0.
int32_t AudioGroup_Progress(int32_t id);
// The group's name, or "<undefined>".
const char* AudioGroup_GetName(int32_t id);
// The state of a group record, or -1 for an id without one.
int32_t AudioGroup_State(int32_t id);
// Records in the table (0 without an AGRP chunk).
int32_t AudioGroup_Count();
// Finishes loads whose worker has returned and unloads whose voices have ended (audio tick).
void AudioGroup_Update();
// Waits for every group load thread still preparing sounds, then empties every group's sound
// list: called before the sound records go, so that nothing is left pointing at them.
void AudioGroup_ForgetSounds();
// Frees every record, waiting for running workers first (a game restart, tests).
void AudioGroup_FreeAll();
