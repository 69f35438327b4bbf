// Getters and setters of the game-level built-in variables: the game's id and names, its save
// and working directories (ending in a separator), debug_mode, fps, fps_real, delta_time and the
// asynchronous event's map indices. One table of {name, getter, setter} rows; registration also
// hands over the lower owners' tables.
#include "game/game_variables.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "data/game_image.h"
#include "game/main_loop.h"
#include "game/run_flow.h"
#include "instance/event_variables.h"
#include "instance/score_variables.h"
#include "platform/console.h"
#include "platform/path.h"
#include "platform/save_directory.h"
#include "value/builtin_variables.h"
#include "vm/arguments.h"
#include "vm/environment_variables.h"
#include "vm/io_variables.h"
#include "vm/method_calls.h"

// Getters read their global at the moment a script asks, write it through Put or PutString, and
// return that helper's bool as their own. Every row leaves the setter null. The map indices rest
// at -1; the gesture stage, for one, points g_AsyncEventDataMap at its map while it raises an
// event's handlers, then puts -1 back.
std::string g_WorkingDirectory;
int32_t g_AsyncLoadMap = -1;
int32_t g_AsyncEventDataMap = -1;
int32_t g_AsyncIapDataMap = -1;

namespace {

constexpr auto Put = &BuiltinVariable_PutReal;
// Taking a reference keeps a temporary, such as the path built in GetSaveId, alive until the call
// returns.
bool PutString(RValue* r, const std::string& text) {
  return BuiltinVariable_PutString(r, text.c_str());
}

// ---- The game's names and directories ----
bool GetGameId(CInstance*, int32_t, RValue* r) { return Put(r, g_GameFile.header.gameId); }
bool GetDisplayName(CInstance*, int32_t, RValue* r) {
  return PutString(r, g_GameFile.header.displayName);
}
bool GetProjectName(CInstance*, int32_t, RValue* r) {
  return PutString(r, g_GameFile.header.projectName);
}
bool GetSaveId(CInstance*, int32_t, RValue* r) {
  return PutString(r, Path_WithTrailingSeparator(GetSaveDirectory()));
}
bool GetWorkingDirectory(CInstance*, int32_t, RValue* r) {
  return PutString(r, Path_WithTrailingSeparator(g_WorkingDirectory));
}
// Only bit 0 counts here: a byte of 2 gives 1.0 and a byte of 3 gives 0.0. Command_GameRestart
// tests the whole byte, so a value of 2 silences its event while debug_mode still reads 1.
bool GetDebugMode(CInstance*, int32_t, RValue* r) {
  return Put(r, (g_GameFile.header.debuggingDisabledByte & 1) != 0 ? 0.0 : 1.0);
}

// ---- Frame statistics and the asynchronous event ----
bool GetFps(CInstance*, int32_t, RValue* r) { return Put(r, g_Fps); }
bool GetFpsReal(CInstance*, int32_t, RValue* r) { return Put(r, FrameProfiler_RealFps); }
bool GetDeltaTime(CInstance*, int32_t, RValue* r) {
  return Put(r, static_cast<double>(g_FrameDelta));
}
// The variable's address is the template argument, so one body serves all three indices and still
// reads the current value on each call.
template <int32_t* Map>
bool GetAsyncMap(CInstance*, int32_t, RValue* r) { return Put(r, *Map); }

constexpr BuiltinVariableDef kVariables[] = {
    {"debug_mode", GetDebugMode, nullptr},
    {"game_id", GetGameId, nullptr},
    {"game_display_name", GetDisplayName, nullptr},
    {"game_project_name", GetProjectName, nullptr},
    {"game_save_id", GetSaveId, nullptr},
    {"working_directory", GetWorkingDirectory, nullptr},
    {"fps", GetFps, nullptr},
    {"fps_real", GetFpsReal, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"async_load", GetAsyncMap<&g_AsyncLoadMap>, nullptr},
    {"event_data", GetAsyncMap<&g_AsyncEventDataMap>, nullptr},
    {"iap_data", GetAsyncMap<&g_AsyncIapDataMap>, nullptr},
};

}  // namespace

void Game_SetWorkingDirectory(const char* gamePath) {
  const std::string path = gamePath != nullptr ? gamePath : "";
  size_t cut = path.rfind('/');
  // The backslash is tried only when there is no "/" at all, so a path that mixes both is cut at
  // its last "/".
  if (cut == std::string::npos) cut = path.rfind('\\');
  // For "/home/me/game.win" the cut is 8 and the first 9 characters, "/home/me/", are kept.
  // "/game.win" cuts at 0 and gives "", as does a null path.
  g_WorkingDirectory = (cut == std::string::npos || cut == 0) ? "" : path.substr(0, cut + 1);
  if (g_WorkingDirectory.empty()) return;
  const std::string line(73, '#');
  g_pDebugConsole->Output("%s\n", line.c_str());
  g_pDebugConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_WorkingDirectory.c_str());
  g_pDebugConsole->Output("%s\n", line.c_str());
}

void Game_RegisterVariables() {
  Environment_RegisterVariables();
  IO_RegisterVariables();
  Score_RegisterVariables();
  Event_RegisterVariables();
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
}
