// Services that objects and variable names call in modules written later (built-in variables,
// property reads, prototype lookup, function calls, weak references, the running flag, the
// argument scratch area). Each has its least behaviour here until its own module replaces it;
// the module that takes one over deletes it from this file.
#pragma once

#include <cstdint>

class QBObjectBase;
struct RValue;

// ---- Built-in variables (short names over the table of value/builtin_variables.h) ----
// Index of a built-in variable's name, or -1.
int32_t BuiltinVariableFind(const char* name);
// Name of built-in variable 'index', or null.
const char* BuiltinVariableName(int32_t index);
// Appends a name; returns its index.
int32_t BuiltinVariableAdd(const char* name);
// Forgets every name.
void BuiltinVariablesClear();

// ---- Strings ----
// RValueSetString and the other value setters.
#include "vm/method_calls.h"

// ---- Per-frame scratch ----
// 'n' bytes of the interpreter's scratch area, valid until ScratchTextReset (vm/arguments.cpp).
void* ScratchTextAlloc(int32_t n);
void ScratchTextReset();

// ---- Property and prototype protocol ----
// Reads property object 'property' for 'self' into 'out' (least: undefined).
void PropertyObject_Read(QBObjectBase* property, QBObjectBase* self, RValue* out);
// JS_GetPropertyFromPrototypes and the rest of the property protocol.
#include "value/property.h"

// ---- Object classes ----
// Function objects (Script_CallIfFunctionObject), weak references (CWeakRef_ClearTarget), and
// the classes QBObjectBase_Alloc constructs by object kind.
#include "value/instance.h"
#include "value/object_container.h"
#include "value/script_ref.h"
#include "value/weak_ref.h"

// ---- Game state ----
// Set while the game runs (between game start and game end).
extern bool g_GameRunning;
