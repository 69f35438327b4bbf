// Sprite drawing state shared with the layers that draw sprites: the instance whose drawing is in
// progress. The sprite draw operations themselves are members of CSprite (sprite/sprite.h), and
// the cull bypass flag is Graphics_NoCull (draw/cull_rect.h). Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Set by the room draw around an instance's Draw event and by draw_self around its draw; null
// otherwise.
extern CInstance* Draw_CurrentInstance;

// The remainder of 'frame' by 'count' (above 0), made non-negative: -1 is the last frame.
int32_t Sprite_WrapFrame(int32_t frame, int32_t count);
