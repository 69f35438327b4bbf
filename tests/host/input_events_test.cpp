// The scancode and mouse-button translation tables.
#include "host/input_events.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace input_events_test {

// Runs each translation function over a table of SDL codes and the numbers scripts expect. A
// physical key gives a general virtual key and, for Shift, Ctrl and Alt, a second code that tells
// left from right. In both directions of failure the answer is 0: a code without a script number
// and a code outside the known range.
TEST(InputEvents, ScancodesGiveTheScriptsVirtualKeys) {
  const struct {
    SDL_Scancode scancode;
    int32_t key;
    // 0 for a key without a sided code: right Ctrl gives 17 and 163, but left GUI gives 91 and 0.
    int32_t sided;
  } cases[] = {
      {SDL_SCANCODE_LEFT, 37, 0},      {SDL_SCANCODE_UP, 38, 0},       {SDL_SCANCODE_RIGHT, 39, 0},
      {SDL_SCANCODE_DOWN, 40, 0},      {SDL_SCANCODE_A, 65, 0},        {SDL_SCANCODE_Z, 90, 0},
      {SDL_SCANCODE_0, 48, 0},         {SDL_SCANCODE_1, 49, 0},        {SDL_SCANCODE_9, 57, 0},
      {SDL_SCANCODE_F1, 112, 0},       {SDL_SCANCODE_F12, 123, 0},     {SDL_SCANCODE_F24, 135, 0},
      {SDL_SCANCODE_KP_0, 96, 0},      {SDL_SCANCODE_KP_1, 97, 0},     {SDL_SCANCODE_KP_9, 105, 0},
      {SDL_SCANCODE_KP_ENTER, 13, 0},  {SDL_SCANCODE_KP_PLUS, 107, 0}, {SDL_SCANCODE_RETURN, 13, 0},
      {SDL_SCANCODE_ESCAPE, 27, 0},    {SDL_SCANCODE_SPACE, 32, 0},    {SDL_SCANCODE_TAB, 9, 0},
      {SDL_SCANCODE_BACKSPACE, 8, 0},  {SDL_SCANCODE_DELETE, 46, 0},   {SDL_SCANCODE_INSERT, 45, 0},
      {SDL_SCANCODE_HOME, 36, 0},      {SDL_SCANCODE_END, 35, 0},      {SDL_SCANCODE_PAGEUP, 33, 0},
      {SDL_SCANCODE_PAGEDOWN, 34, 0},  {SDL_SCANCODE_LSHIFT, 16, 160}, {SDL_SCANCODE_RSHIFT, 16, 161},
      {SDL_SCANCODE_LCTRL, 17, 162},   {SDL_SCANCODE_RCTRL, 17, 163},  {SDL_SCANCODE_LALT, 18, 164},
      {SDL_SCANCODE_RALT, 18, 165},    {SDL_SCANCODE_LGUI, 91, 0},     {SDL_SCANCODE_SEMICOLON, 186, 0},
      {SDL_SCANCODE_GRAVE, 192, 0},    {SDL_SCANCODE_PAUSE, 19, 0},    {SDL_SCANCODE_MUTE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    EXPECT_EQ(ScancodeToVirtualKey(c.scancode), c.key);
    EXPECT_EQ(ScancodeToSidedVirtualKey(c.scancode), c.sided);
  }
  // Below the range, the first value past its end, and one far beyond it.
  for (int32_t outside : {-1, int32_t{SDL_NUM_SCANCODES}, 1 << 20}) EXPECT_EQ(ScancodeToVirtualKey(outside), 0);
}

// Right and middle trade places: SDL numbers middle 2 and right 3, while scripts use 2 for right
// and 3 for middle. Buttons 0 and 6 have no script number and give 0.
TEST(InputEvents, SdlButtonsGiveTheScriptsButtonNumbers) {
  const struct {
    int32_t sdl;
    int32_t script;
  } cases[] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_RIGHT, 2}, {SDL_BUTTON_MIDDLE, 3},
               {SDL_BUTTON_X1, 4},   {SDL_BUTTON_X2, 5},    {6, 0}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sdl);
    EXPECT_EQ(SdlButtonToMouseButton(c.sdl), c.script);
  }
}

}  // namespace input_events_test
