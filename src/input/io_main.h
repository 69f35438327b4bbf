// The keyboard and mouse input's life cycle and step: the window-event handlers write the pending
// copy (host/io_state.h) between steps, and IO_Update turns it into the step's state once per
// frame, before the update stage, so every event and script of a frame sees one state. Pressed
// and released flags last exactly one step; down flags, keys, text and buttons last until an
// event, a setter or a clear changes them. Main thread only.
#pragma once

#include <cstdint>

struct InputEvent;

// ---- Life cycle ----
// Start-up, after the window exists: clears the state, sets the identity key map, arms the first
// step's one-shot copy and installs the window-event hook.
void IO_Init();
// Once per frame in the input phase: the step's state from the window's events (or a raw
// playback frame), then the input replay's frame and the raw recording.
void IO_Update();
// Runner finish: removes the window-event hook.
void IO_Shutdown();

// ---- Window-event handlers (the pending copy) ----
// A key message for vk (already mapped through the key map inside); repeat: the key was already
// down. Mapped codes outside 0 to 255 are dropped.
void IO_OnKeyDown(int32_t vk, bool repeat);
void IO_OnKeyUp(int32_t vk);
// One UTF-16 unit of typed text or a control character.
void IO_OnChar(uint32_t code);
// Button 1 left, 2 right, 3 middle, 4 and 5 the side buttons; x, y in window pixels.
void IO_OnMouseButtonDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseButtonUp(int32_t button, int32_t x, int32_t y);
void IO_OnMouseWheelUp(bool* handled);
void IO_OnMouseWheelDown(bool* handled);
void IO_OnMouseMove(int32_t x, int32_t y);
// The window-event hook: one translated event to the handlers above; focus changes clear the
// keyboard and device 0 (the typed text stays).
void IO_HandleInputEvent(const InputEvent& event);
