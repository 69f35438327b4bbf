// The TrueType font built-in: font_add.
#pragma once

// Registers font_add with the built-in registry.
void TrueType_RegisterBuiltins();
