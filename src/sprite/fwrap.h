// Floating wrap of a value into [0, m), for frame positions and angles.
#pragma once

// fmod(fmod(value, m) + m, m) in single precision when m > 0; otherwise value unchanged (NaN
// included).
float fwrap(float value, float m);
