// The waiting pause request: one flag, set by the window and taken by the frame.
#include "host/pause_event.h"

namespace {

bool g_pending = false;

}  // namespace

void PauseEvent_Request() { g_pending = true; }

bool PauseEvent_TakeRequest() {
  bool pending = g_pending;
  g_pending = false;
  return pending;
}
