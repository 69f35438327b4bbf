// The input layer's hooks table. It starts empty, so input code run before start-up (or in a
// test that installs nothing) calls nothing outside its layer.
#include "input/input_hooks.h"

InputHooks g_InputHooks;
