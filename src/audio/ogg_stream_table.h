// Streams: sounds read from an Ogg file while they play, made by audio_create_stream. A stream's
// id is 300000 + its slot in the stream table. Destroying a stream stops its voices and marks
// the record; the Ogg service frees it once no channel or sync group uses it, and only then is
// the slot reused. Main thread only.
#pragma once

#include <cstdint>

struct cAudio_Sound;

constexpr int32_t kStreamIdBase = 300000;
constexpr int32_t kStreamIdEnd = 400000;  // ids from 300000 up to, not including, this

// The full path of 'name' (save area first, then the game's files): the new stream's id, or -1
// with a message when the file is in neither.
int32_t Audio_CreateStream(const char* name);
// Stops the stream's voices and marks it for freeing: 1, or -1 for a bad id or an empty slot.
int32_t Audio_DestroyStream(int32_t id);
// The stream an id names; null for an empty slot or a stream marked for freeing.
cAudio_Sound* Audio_GetStream(int32_t id);
// True while the id's slot holds a record (one marked for freeing included).
bool Audio_StreamSlotUsed(int32_t id);
// Frees the marked streams no channel or sync group uses (the Ogg service, every frame).
void Audio_FreeDestroyedStreams();
// Frees every stream (audio shut-down, after the decoder threads have ended).
void Audio_FreeStreams();
