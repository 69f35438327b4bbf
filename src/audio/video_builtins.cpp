// The video built-ins: thin handlers over the player's operations.
#include "audio/video_builtins.h"

#include <iterator>

#include "audio/video_player.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// Bridges script calls to the video player and holds no state of its own. Each handler reads its
// arguments by index, calls at most one player function and, for a query, writes a real into
// result. The table at the end ties each script name to its handler and to the number of arguments
// that handler reads; registration hands over the whole table.
void F_VideoOpen(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Video_Open(ArgGetString(argc, args, 0));
}

// Only requests the close: Video_Update later passes it to the session thread, and frees the
// session once that thread has answered.
void F_VideoClose(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Video_Close(); }

void F_VideoSetVolume(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Video_SetVolume(ArgGetReal(argc, args, 0));
}

// The command is queued for the session thread, so the status turns to 3 only once that thread has
// handled it.
void F_VideoPause(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Video_Pause(); }

void F_VideoResume(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Video_Resume(); }

// Reals above 0.5 count as true, so 1 turns looping on while 0.5 and NaN turn it off.
void F_VideoEnableLoop(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Video_EnableLoop(ArgGetReal(argc, args, 0) > 0.5);
}

// Takes milliseconds: 1500 becomes 15000000 ticks of 100 ns. Negative values and NaN seek to 0.
void F_VideoSeekTo(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Video_SeekTo(ArgGetReal(argc, args, 0));
}

void F_VideoGetDuration(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Video_GetDuration());
}

void F_VideoGetPosition(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Video_GetPosition());
}

// Gives 1 opened, 2 playing, 3 paused, and 0 otherwise, which includes a close in progress.
void F_VideoGetStatus(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Video_GetStatus());
}

void F_VideoGetFormat(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
}

void F_VideoIsLooping(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Video_IsLooping() ? 1.0 : 0.0);
}

// Reads back the gain in use, not the number requested: after setting 2 it gives 1, as it also
// does without a sound.
void F_VideoGetVolume(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Video_GetVolume());
}

constexpr BuiltinDef kVideoBuiltins[] = {
    {"video_open", F_VideoOpen, 1},
    {"video_close", F_VideoClose, 0},
    {"video_set_volume", F_VideoSetVolume, 1},
    {"video_pause", F_VideoPause, 0},
    {"video_resume", F_VideoResume, 0},
    {"video_enable_loop", F_VideoEnableLoop, 1},
    {"video_seek_to", F_VideoSeekTo, 1},
    {"video_get_duration", F_VideoGetDuration, 0},
    {"video_get_position", F_VideoGetPosition, 0},
    {"video_get_status", F_VideoGetStatus, 0},
    {"video_get_format", F_VideoGetFormat, 0},
    {"video_is_looping", F_VideoIsLooping, 0},
    {"video_get_volume", F_VideoGetVolume, 0},
};

}  // namespace

void Video_RegisterBuiltins() { CodeRegisterBuiltins(kVideoBuiltins, std::size(kVideoBuiltins)); }
