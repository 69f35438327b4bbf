// Registration of the language built-ins: the type, method, array, random, maths, conversion,
// string, geometry and weak-reference functions every script uses, in one fixed order (a
// built-in's function id is its place in the table).
#pragma once

// Registers the group's 138 built-ins, in order, through CodeRegisterBuiltin.
void RegisterMathBuiltins();
