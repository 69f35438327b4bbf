// The current and the default draw colour, held here until the drawing subsystem exists; the game
// options set both from the "@@DrawColour" constant.
#pragma once

#include <cstdint>

void Draw_SetColour(uint32_t colour);
void Draw_SetDefaultColour(uint32_t colour);
uint32_t Draw_GetColour();
uint32_t Draw_GetDefaultColour();
