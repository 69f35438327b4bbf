// The input replay built-ins (see the header).
#include "input/replay_builtins.h"

#include <iterator>

#include "input/input_replay.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// The result parameter is unnamed and never written, as in the other two handlers, so the script
// cannot tell from the call whether recording began.
void F_VnxRecordInputPlayback(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  InputReplay_StartRecording(ArgGetInt32(argc, args, 0));
}

void F_VnxSaveInputPlayback(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  InputReplay_Save(ArgGetString(argc, args, 0));
}

// Loads and starts playback; playback starts whatever the load gave.
void F_VnxInputPlayback(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  InputReplay_Load(ArgGetString(argc, args, 0));
  InputReplay_StartPlayback();
}

// Each row's last number is its argument count, 1 here because every handler reads only index 0.
constexpr BuiltinDef kReplayBuiltins[] = {
    {"vnx_record_input_playback", F_VnxRecordInputPlayback, 1},
    {"vnx_save_input_playback", F_VnxSaveInputPlayback, 1},
    {"vnx_input_playback", F_VnxInputPlayback, 1},
};

}  // namespace

// The count is taken from the table, so a new row needs no change here.
void InputReplay_RegisterBuiltins() {
  CodeRegisterBuiltins(kReplayBuiltins, std::size(kReplayBuiltins));
}
