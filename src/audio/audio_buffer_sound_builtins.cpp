// Thin handlers over buffer sounds, play queues and recorders. With "-noaudio" they return at
// once, except audio_stop_recording, which always runs.
#include "audio/audio_buffer_sound_builtins.h"

#include <iterator>

#include "audio/audio_buffer_sound.h"
#include "audio/audio_recording.h"
#include "audio/audio_sound.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

using Args = RValue*;

// Connects script calls for buffer sounds, play queues and recorders to the engine. Each handler
// reads its arguments by position, calls one engine operation and stores the number it returns as
// the script's result. The table at the end pairs script names with handlers, and registering
// hands that table to the interpreter.
int32_t Int(int32_t argc, const RValue* args, int32_t i) { return ArgGetInt32(argc, args, i); }

template <BuiltinHandler kHandler>
void UnlessNoAudio(RValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
  // Leaves 'result' untouched, so the script sees whatever the interpreter had put there.
  if (g_AudioEngine.noAudio) return;
  kHandler(result, self, other, argc, args);
}
// Because the handler is a template argument, each built-in gets a plain function pointer of its
// own that fits in a constexpr table.
template <BuiltinHandler kHandler>
constexpr BuiltinHandler Q = UnlessNoAudio<kHandler>;

// The script sees the new sound's id, or -1 when the engine refused the arguments.
void F_AudioCreateBufferSound(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_CreateBufferSound(Int(argc, args, 0), Int(argc, args, 1),
                                                  Int(argc, args, 2), Int(argc, args, 3),
                                                  Int(argc, args, 4), Int(argc, args, 5)));
}
void F_AudioFreeBufferSound(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_FreeBufferSound(Int(argc, args, 0)));
}
void F_AudioCreatePlayQueue(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result,
                 Audio_CreatePlayQueue(Int(argc, args, 0), Int(argc, args, 1), Int(argc, args, 2)));
}
void F_AudioFreePlayQueue(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_FreePlayQueue(Int(argc, args, 0)));
}
// The arguments are queue, buffer, offset and length; a length of 0 queues everything from the
// offset to the end of the used bytes.
void F_AudioQueueSound(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_QueueSound(Int(argc, args, 0), Int(argc, args, 1),
                                           Int(argc, args, 2), Int(argc, args, 3)));
}
void F_AudioGetRecorderCount(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  RValue_SetReal(&result, Audio_GetRecorderCount());
}
void F_AudioGetRecorderInfo(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_GetRecorderInfo(Int(argc, args, 0)));
}
void F_AudioStartRecording(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_StartRecording(Int(argc, args, 0)));
}
void F_AudioStopRecording(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_StopRecording(Int(argc, args, 0)));
}

// Wrap a new entry in Q unless it has to run with "-noaudio", as audio_stop_recording does.
constexpr BuiltinDef kBufferSoundBuiltins[] = {
    {"audio_create_buffer_sound", Q<F_AudioCreateBufferSound>, 6},
    {"audio_free_buffer_sound", Q<F_AudioFreeBufferSound>, 1},
    {"audio_create_play_queue", Q<F_AudioCreatePlayQueue>, 3},
    {"audio_free_play_queue", Q<F_AudioFreePlayQueue>, 0},
    {"audio_queue_sound", Q<F_AudioQueueSound>, 4},
    {"audio_start_recording", Q<F_AudioStartRecording>, 1},
    {"audio_stop_recording", F_AudioStopRecording, 1},
    {"audio_get_recorder_count", Q<F_AudioGetRecorderCount>, 0},
    {"audio_get_recorder_info", Q<F_AudioGetRecorderInfo>, 1},
};

}  // namespace

// The table has static storage, so pointers into it stay valid after this call.
void AudioBufferSound_RegisterBuiltins() {
  CodeRegisterBuiltins(kBufferSoundBuiltins, std::size(kBufferSoundBuiltins));
}
