// The game and room flow built-ins. None of them changes room or ends the game on the spot:
// they go through the room and game commands, which write the game-state request. Saved games
// are written at once and loaded at the start of the next frame (saved_game.cpp).
#include "game/game_flow_builtins.h"

#include <iterator>

#include "game/game_commands.h"
#include "game/saved_game.h"
#include "host/process_state.h"
#include "platform/console.h"
#include "room/room_list.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// With an argument the exit code changes even while the game is already ending.
void F_GameEnd(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc >= 1) g_ExitCode = ArgGetInt32(argc, args, 0);
  if (g_GameEnding) return;
  g_pOutputConsole->Output("###game_end###%d\n", g_ExitCode);
  Command_GameEnd();
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Command_GameRestart(); }

// A file name argument that is no string reads as a null name.
const char* FileNameArg(int32_t argc, RValue* args) {
  if (argc < 1 || args[0].Kind() != kKindString || args[0].pRefString == nullptr) return nullptr;
  return args[0].pRefString->text;
}

void F_GameSave(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Game_Save(FileNameArg(argc, args));
}
void F_GameLoad(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Game_Load(FileNameArg(argc, args));
}
void F_GameSaveBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetBool(&result, Game_SaveBuffer(ArgGetInt32(argc, args, 0)));
}
void F_GameLoadBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetBool(&result, Game_LoadBuffer(ArgGetInt32(argc, args, 0)));
}

void F_RoomGoto(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Command_RoomGoto(ArgGetInt32(argc, args, 0));
}

void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Command_RoomGotoNext(); }

void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  Command_RoomGotoPrevious();
}

void F_RoomRestart(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Command_RoomRestart(); }

void F_RoomNext(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t room = ArgGetInt32(argc, args, 0);
  RValue_SetReal(&result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t room = ArgGetInt32(argc, args, 0);
  RValue_SetReal(&result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

// Transitions are gone; both built-ins only answer -1.
void F_TransitionDefine(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&result, -1); }
void F_TransitionExists(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&result, -1); }

constexpr BuiltinDef kGameFlowBuiltins[] = {
    {"game_end", F_GameEnd, -1},
    {"game_restart", F_GameRestart, 0},
    {"game_save", F_GameSave, 1},
    {"game_load", F_GameLoad, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_restart", F_RoomRestart, 0},
    {"room_next", F_RoomNext, 1},
    {"room_previous", F_RoomPrevious, 1},
    {"transition_define", F_TransitionDefine, 2},
    {"transition_exists", F_TransitionExists, 1},
};

}  // namespace

void GameFlow_RegisterBuiltins() {
  CodeRegisterBuiltins(kGameFlowBuiltins, std::size(kGameFlowBuiltins));
}
