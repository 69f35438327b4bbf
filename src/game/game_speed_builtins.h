// game_get_speed and game_set_speed: the game speed held by the frame timer that paces the main
// loop, read and written in frames per second (type 0) or microseconds per frame (type 1).
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

void F_GameGetSpeed(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GameSetSpeed(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
