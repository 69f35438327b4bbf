// The video built-ins beside the player (video_draw, which needs surfaces and buffers, lives with
// the game layer's exchange built-ins).
#pragma once

void Video_RegisterBuiltins();
