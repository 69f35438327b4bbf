// The message pump over SDL_PollEvent.
#include "host/message_pump.h"

#include <SDL.h>
#include <pthread.h>

#include "host/input_events_internal.h"
#include "host/process_state.h"
#include "host/quit_signals.h"
#include "host/window.h"
#include "platform/console.h"

namespace {

pthread_t g_mainThread = pthread_self();

void Quit() {
  g_RunningFlag = false;
  g_QuitRequested = true;
}

}  // namespace

void RecordMainThread() { g_mainThread = pthread_self(); }

bool IsMainThread() { return pthread_equal(g_mainThread, pthread_self()) != 0; }

void PumpMessages() {
  if (!IsMainThread()) return;
  if (QuitSignals_Take()) {
    Quit();
    return;
  }
  if (g_HeadlessFlag || g_MainWindow == nullptr) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) {
      Quit();
      return;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
      g_pOutputConsole->Output("###game_end###254\n");
      Quit();
      return;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      Window_OnClientResized(event.window.data1, event.window.data2);
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
      Window_OnActivated();
    }
    // The focus has moved on by the time the event is read: the window holding it now tells a
    // switch to another application (none of ours) from one to a window of ours.
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      Window_OnDeactivated(SDL_GetKeyboardFocus());
    }
    // Alt+Enter switches between windowed and fullscreen when the game allows it; the keys
    // still reach the game.
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0 &&
        event.key.keysym.scancode == SDL_SCANCODE_RETURN && (event.key.keysym.mod & KMOD_ALT) != 0 &&
        g_WindowFullscreenSwitching) {
      Window_SetFullscreen(!g_WindowFullscreenRequested);
    }
    DispatchInputEvent(event);
  }
}

void PostQuitToMainWindow() {
  if (g_MainWindow == nullptr || g_HeadlessFlag) {
    Quit();
    return;
  }
  SDL_Event event = {};
  event.type = SDL_QUIT;
  if (SDL_PushEvent(&event) != 1) Quit();
}
