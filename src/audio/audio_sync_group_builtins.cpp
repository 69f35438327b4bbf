// The sync-group built-ins (creating and destroying groups, adding members, the play, stop,
// pause and resume requests, the playing and position queries) and the stream built-ins.
#include "audio/audio_sync_group_builtins.h"

#include <iterator>

#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "audio/audio_sync_group.h"
#include "audio/audio_voice.h"
#include "audio/ogg_stream.h"
#include "audio/ogg_stream_table.h"
#include "platform/console.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

using Args = RValue*;

int32_t Int(int32_t argc, const RValue* args, int32_t i) { return ArgGetInt32(argc, args, i); }

// Divides the channels among the threads, rounding down: 130 channels over 4 threads give 32.
// Without threads the answer is 0, which also avoids the division, and OggSync_Create raises it to
// 1.
int32_t MemberCapacity() {
  return g_OggAudio.ThreadCount() > 0 ? g_OggAudio.ChannelTotal() / g_OggAudio.ThreadCount() : 0;
}

// Only a first argument above 0 makes the group loop. With audio off the result is left as the
// caller set it.
void F_CreateSyncGroup(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (g_AudioEngine.noAudio) return;
  const int32_t id = OggSync_Create(Int(argc, args, 0) > 0, MemberCapacity(), g_OggAudio.ThreadsOff());
  Audio_CheckALError("Audio_CreateSyncGroup");
  RValue_SetReal(&result, id);
}

void F_DestroySyncGroup(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  if (!g_AudioEngine.noAudio) OggSync_Destroy(Int(argc, args, 0));
}

// Argument 0 is the group and argument 1 the sound. The null test must come first, since the later
// tests read the sound. Each refusal prints its reason and leaves the answer at -1; otherwise the
// answer is what OggSync_AddSound returns.
void F_PlayInSyncGroup(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (g_AudioEngine.noAudio) return;
  const int32_t soundId = Int(argc, args, 1);
  cAudio_Sound* sound = Audio_GetSound(soundId);
  int32_t answer = -1;
  if (sound == nullptr) {
    g_pOutputConsole->Output("Error: no sound exists for soundid %d\n", soundId);
  } else if (!sound->OggBacked()) {
    g_pOutputConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
  } else if (!AudioGroup_IsLoaded(sound->audioGroup)) {
    g_pOutputConsole->Output("%s: Audio Group %d is not loaded\n",
                             sound->name.has_value() ? sound->name->c_str() : "",
                             sound->audioGroup);
  } else if (sound->streamedFromFile != 0 && Ogg_ResolvePath(sound) == nullptr) {
    g_pOutputConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             sound->name.has_value() ? sound->name->c_str() : "");
  } else {
    answer = OggSync_AddSound(Int(argc, args, 0), sound);
  }
  RValue_SetReal(&result, answer);
}

// Taking the request as a template argument gives start, stop, pause and resume a plain function
// each, with the signature the table needs. The result is not written, as the request is carried
// out by a later pass.
template <void (*kRequest)(int32_t)>
void F_Request(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  if (!g_AudioEngine.noAudio) kRequest(Int(argc, args, 0));
}

// Unlike the other queries here, this one writes a result with the engine off too: 0, without
// looking up the group.
void F_SyncGroupIsPlaying(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_EngineOn() && OggSync_IsPlaying(Int(argc, args, 0)) ? 1.0 : 0.0);
}

// An id that names no group gives -1, passed on from OggSync_Position.
void F_SyncGroupGetTrackPos(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (g_AudioEngine.noAudio) return;
  RValue_SetReal(&result, OggSync_Position(Int(argc, args, 0)));
}

// The value handed back is whatever Audio_CreateStream answers for the given string.
void F_CreateStream(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (g_AudioEngine.noAudio) return;
  RValue_SetReal(&result, Audio_CreateStream(ArgGetString(argc, args, 0)));
}

void F_DestroyStream(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (g_AudioEngine.noAudio) return;
  RValue_SetReal(&result, Audio_DestroyStream(Int(argc, args, 0)));
}

constexpr BuiltinDef kSyncGroupBuiltins[] = {
    {"audio_create_sync_group", F_CreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_DestroySyncGroup, 1},
    {"audio_play_in_sync_group", F_PlayInSyncGroup, 4},
    {"audio_start_sync_group", F_Request<OggSync_Start>, 1},
    {"audio_pause_sync_group", F_Request<OggSync_Pause>, 1},
    {"audio_resume_sync_group", F_Request<OggSync_Resume>, 1},
    {"audio_stop_sync_group", F_Request<OggSync_Stop>, 1},
    {"audio_sync_group_get_track_pos", F_SyncGroupGetTrackPos, 1},
    {"audio_sync_group_is_playing", F_SyncGroupIsPlaying, 1},
    {"audio_create_stream", F_CreateStream, 1},
    {"audio_destroy_stream", F_DestroyStream, 1},
};

}  // namespace

// std::size takes the count from the table, so a new row needs no other change here.
void AudioSyncGroup_RegisterBuiltins() {
  CodeRegisterBuiltins(kSyncGroupBuiltins, std::size(kSyncGroupBuiltins));
}
