// Floating wrap, in single precision like the frame positions it serves.
#include "sprite/fwrap.h"

#include <cmath>

float fwrap(float value, float m) {
  if (!(m > 0.0f)) return value;
  return std::fmod(std::fmod(value, m) + m, m);
}
