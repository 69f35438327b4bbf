// State the maths built-ins share with the interpreter.
#include "vm/maths_builtins.h"

double g_MathEpsilon = 0.00001;
