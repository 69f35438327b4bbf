// The built-in font's data, generated at build time from a packaged monospace bold face
// (tools/make_builtin_font.cpp) and compiled into the drawing library: characters 32..127,
// each advancing 9 pixels, 21 pixels a line.
#pragma once

#include "draw/font.h"

extern const BuiltinFontData kBuiltinFont;
