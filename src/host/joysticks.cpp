// Legacy joysticks over SDL's joystick API: each of the first two device indices is opened on
// first read and kept while SDL reports it attached.
#include "host/joysticks.h"

#include <SDL.h>

namespace {

bool g_started = false;
SDL_Joystick* g_open[2] = {nullptr, nullptr};

// The legacy interface read the device whatever window had the focus, and so do these reads.
bool Start() {
  if (g_started) return true;
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  g_started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  return g_started;
}

bool ValidIndex(int32_t j) { return j == 0 || j == 1; }

}  // namespace

bool Joystick_IsPresent(int32_t joystick) {
  if (!ValidIndex(joystick) || !Start()) return false;
  SDL_JoystickUpdate();
  return SDL_NumJoysticks() > joystick;
}

bool Joystick_Read(int32_t joystick, JoystickReading* reading) {
  if (!ValidIndex(joystick) || !Start()) return false;
  SDL_Joystick*& j = g_open[joystick];
  if (j != nullptr && SDL_JoystickGetAttached(j) == SDL_FALSE) {
    SDL_JoystickClose(j);
    j = nullptr;
  }
  if (j == nullptr && SDL_NumJoysticks() > joystick) j = SDL_JoystickOpen(joystick);
  if (j == nullptr) return false;
  SDL_JoystickUpdate();
  reading->x = SDL_JoystickGetAxis(j, 0) + 32768;
  reading->y = SDL_JoystickGetAxis(j, 1) + 32768;
  reading->buttons = 0;
  const int count = SDL_JoystickNumButtons(j);
  for (int b = 0; b < count && b < 32; ++b) {
    if (SDL_JoystickGetButton(j, b) != 0) reading->buttons |= 1u << b;
  }
  return true;
}

void Joystick_Shutdown() {
  for (SDL_Joystick*& j : g_open) {
    if (j != nullptr) SDL_JoystickClose(j);
    j = nullptr;
  }
  if (g_started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  g_started = false;
}
