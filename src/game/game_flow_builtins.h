// The game and room flow built-ins (game_end, game_restart, the saved-game built-ins, room_goto
// and its kin, room_next, room_previous and the legacy transition built-ins).
#pragma once

void GameFlow_RegisterBuiltins();
