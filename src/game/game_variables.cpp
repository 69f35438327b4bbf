// The game-level built-in variables' rows, handed to the built-in variable table at start-up.
// None has its accessors here yet; the room variables (room itself included) are the room
// layer's (room/room_variables.cpp), which reach the game loop through g_RoomHooks.
#include "game/game_variables.h"

void Game_RegisterVariables() {}
