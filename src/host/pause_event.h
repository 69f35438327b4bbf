// The operating system's pause request. The window asks for it when another application takes
// the focus; the input code turns a waiting request into the pause event of the next frame.
// Main thread only.
#pragma once

// Asks for the pause event in the next frame; several requests before it is taken make one.
void PauseEvent_Request();
// Takes the waiting request: true once per request, false when none waits.
bool PauseEvent_TakeRequest();
