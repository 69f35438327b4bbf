// The update's input stages: keyboard, legacy joystick and mouse events of the instances, run in
// this order by Run_Update, each followed by the flush of pending instance changes.
#pragma once

// Keyboard (5), Key Press (9) and Key Release (10) events of keys 8 to 255, then subtype 1 (any
// key) or 0 (no key) of each.
void Keyboard_ProcessEvents();
// Mouse subtypes 16-43 from the first two joysticks, only when some object handles one of them
// and joysticks are not switched off ("-nodirectinput").
void Joystick_ProcessEvents();
// The mouse events of device 0: held, pressed and released (under the pointer and global),
// enter and leave, wheel.
void Mouse_ProcessEvents();
// Detects the joysticks again (a device was attached or removed), when the joystick gate is on.
void Joystick_Poll();
// Back to the state at load (room mouse position, joystick detection and gate); test fixtures.
void InputEvents_Reset();
