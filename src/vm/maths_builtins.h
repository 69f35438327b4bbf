// State the maths built-ins share with the interpreter.
#pragma once

// The comparison epsilon: numbers closer than this compare equal. 0.00001 until a game sets it.
extern double g_MathEpsilon;
