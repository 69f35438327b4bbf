// The draw colours.
#include "draw/draw_colour.h"

namespace {

uint32_t g_colour = 0;
uint32_t g_defaultColour = 0;

}  // namespace

void Draw_SetColour(uint32_t colour) { g_colour = colour; }
void Draw_SetDefaultColour(uint32_t colour) { g_defaultColour = colour; }
uint32_t Draw_GetColour() { return g_colour; }
uint32_t Draw_GetDefaultColour() { return g_defaultColour; }
