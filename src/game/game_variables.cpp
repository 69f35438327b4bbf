// Getters and setters of the game-level built-in variables: room, the current room's index,
// whose write asks for a room change. One table of {name, getter, setter} rows.
#include "game/game_variables.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "game/game_commands.h"
#include "room/room_list.h"
#include "value/builtin_variables.h"
#include "vm/arguments.h"

namespace {

bool GetRoom(CInstance*, int32_t, RValue* r) {
  r->val = Room_CurrentIndex();
  r->flags = 0;
  r->kind = kKindReal;
  return true;
}
// Writing asks for a room change like room_goto: applied after the frame, and a value that names
// no room is reported there. The value is rounded to the nearest integer, ties to even; one
// outside the int range (or NaN) names no room and becomes -1.
bool SetRoom(CInstance*, int32_t, RValue* v) {
  const double d = std::nearbyint(RValueToReal(v));
  const bool inRange = d >= static_cast<double>(INT32_MIN) && d <= static_cast<double>(INT32_MAX);
  Command_RoomGoto(inRange ? static_cast<int32_t>(d) : -1);
  return true;
}

constexpr BuiltinVariableDef kVariables[] = {
    {"room", GetRoom, SetRoom},
};

}  // namespace

void Game_RegisterVariables() {
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
}
