// Shared by the host files only: the translation of one SDL event into input events.
#pragma once

union SDL_Event;

// Hands the input events an SDL event stands for to g_InputEventHook; other events are ignored.
void DispatchInputEvent(const SDL_Event& event);
