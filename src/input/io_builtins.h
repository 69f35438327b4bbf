// The keyboard and mouse built-ins: keyboard_*, mouse_*, device_mouse_* (with their maker-prefixed
// aliases), io_clear and the no-op virtual-keyboard and browser names. Key checks take 0 for no
// key, 1 for any key and 2 to 255 for one key; button checks 0 for no button, -1 for any, 1 to 5
// for one; every other value reads 0.
#pragma once

// Offers the handlers to the built-in registry.
void IO_RegisterBuiltins();
