// Ogg sync groups: several compressed sounds (stems of one piece) played in lock-step. Each group
// has its own thread ("Ogg Sync Thread") that decodes one 16 KB block of every member in turn,
// mixes them with each member sound's gain (ramped across the block) into one 16-bit block, and
// queues that on the group's single, unspatialised mixer source; the members cannot drift apart.
// A group id is its slot in the table. The main thread writes requests and members under the
// group's "OggMutex"; decoding and mixing run outside it on the group's own memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/ogg_stream.h"

struct cAudio_Sound;

struct SOggSyncGroup {
  OggErrorText errors;
  int8_t failed = 0;  // a member did not open: the main thread removes the group
  int8_t quit = 0;
  int8_t started = 0;
  int8_t mainThreadPolling = 0;
  std::vector<std::unique_ptr<SOggChannel>> members;
  int32_t capacity = 0;
  int32_t inUse = 0;
  int32_t slot = -1;
  int64_t position = 0;  // frames
  int32_t fails = 0;     // restarts after the source ran dry
  int32_t rate = 44100;
  int32_t format = 0;
  std::unique_ptr<Mutex> mutex;
  std::unique_ptr<Thread> thread;
  int8_t accepting = 1, stopRequest = 0, playRequest = 0, pauseRequest = 0, resumeRequest = 0;
  int8_t loop = 0, playing = 0;
  int8_t draining = 0;  // every member has ended; the queued blocks still play
  std::vector<int16_t> mix;  // two halves of kOggHalfBytes
  uint32_t buffers[2] = {0, 0};
  uint32_t source = 0;
  int32_t half = 0;
  int32_t playingMembers = 0;  // member slots in play since the last start

  int16_t* Half(int32_t h) { return mix.data() + static_cast<size_t>(h) * (kOggHalfBytes / 2); }
};

// Adds the per-member mixing of 'bytes' of 16-bit PCM into 'out' with a linear gain ramp from
// 'from' to 'to', truncating and saturating at +-32767.
void OggSync_MixSamples(int16_t* out, const int16_t* in, int32_t bytes, float from, float to);

// ---- The table (main thread) ----
// A new group; its id. 'memberCapacity' is the channel total over the thread count.
int32_t OggSync_Create(bool loop, int32_t memberCapacity, bool threadsOff);
// Adds the sound as the next member: its slot, -1 when refused, 0 when the id names no group.
int32_t OggSync_AddSound(int32_t id, cAudio_Sound* sound);
void OggSync_Start(int32_t id);
void OggSync_Stop(int32_t id);
void OggSync_Pause(int32_t id);
void OggSync_Resume(int32_t id);
bool OggSync_IsPlaying(int32_t id);
float OggSync_Position(int32_t id);  // seconds; -1 for no group
void OggSync_Destroy(int32_t id);
SOggSyncGroup* OggSync_Find(int32_t id);
int32_t OggSync_SlotsInUse();
// Prints the groups' messages, removes failed groups, and runs the passes of groups polled on
// the main thread ('force': whatever the clock says).
void OggSync_Update(bool force);
// True while a group has the sound as a member (members stay for the group's life).
bool OggSync_UsesSound(const cAudio_Sound* sound);
// Ends every group's thread and frees every group.
void OggSync_DestroyAll();
// Group threads running now.
int32_t OggSync_RunningThreads();
// The group the sync-group overlay shows (-1: none).
void OggSync_SetDebugGroup(int32_t id);
// Draws the sync-group overlay through the audio overlay's drawing hooks.
void Audio_SyncGroupDebugDraw();
// One pass of a group; true when it has ended (failed or quit).
bool OggSync_Pass(SOggSyncGroup* group);
