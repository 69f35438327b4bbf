// The property protocol of script objects: the standard get-own, define and delete hooks, the
// chain walks built on them (get, can-put, put, define), member attributes, the shared struct
// prototype "[[Object]]", prototypes of built-in classes, native function objects and the
// "Arguments" object of a call.
//
// Member attributes are bits 0-2 of a member cell's flags word (kFlagEnumerable,
// kFlagConfigurable, kFlagWritable). A descriptor is a value whose flags carry the attributes;
// an accessor member is an object value holding an accessor object (object kind 2: map cell 0
// the getter, cell 1 the setter).
//
// The hook of an object is its own hook field, else the first one set along its prototype chain;
// a hook found on a prototype is called with the object the search started from. An object with
// no get-own hook anywhere on its chain answers with its own members (as JS_GetOwnProperty).
//
// Every 'out' value these routines fill is a counted copy (it holds its own reference of a
// string or array): the caller releases it with RValue_Free. 'out' must hold nothing on entry.
// Routines that may run script code (getters, setters) return a status: kConvDone (0),
// kConvFailed (1, refused), kConvUnwinding (2, a script exception is unwinding: return at once).
#pragma once

#include <cstdint>

#include "value/rvalue.h"
#include "value/script_ref.h"
#include "vm/builtins.h"

class QBObjectBase;

// Set when the first property object is made (QBObjectBase_Alloc), never cleared: while it is
// false no map holds one, so a store into a struct need not ask its prototype for a setter.
extern bool g_PropertyObjectsMade;

// One entry of a built-in class's member table: the member's name and the getter and setter of
// its property object (either may be null).
struct BuiltinClassMember {
  const char* name;
  BuiltinHandler getter;
  BuiltinHandler setter;
};

// ---- Prototypes and special objects ----

// Makes 'object' a plain struct: extensible, class name "Object", the standard hooks, and the
// shared struct prototype "[[Object]]" (made on first use, kept in the global container) as its
// prototype.
void Object_SetupPrototype(QBObjectBase* object);
// The shared struct prototype, made on first use.
QBObjectBase* Object_StructPrototype();
// Forgets the shared struct prototype and the method prototype (shut-down and tests, once the
// object table is emptied).
void Object_ForgetPrototypes();

// Makes 'object' an instance of a built-in class: extensible, the standard hooks, 'className'.
// With a 'prototypeSlot', the class's prototype is made on first use (class name
// 'prototypeClassName', a "toString" member, one property object per member-table entry, kept in
// the global container and stored in the slot) and becomes 'object's prototype.
void QBObjectBase_SetupBuiltinClass(QBObjectBase* object, QBObjectBase** prototypeSlot,
                                    const char* className, const char* prototypeClassName,
                                    const BuiltinClassMember* members, int32_t memberCount);

// A new function object (CScriptRef) for native code: prototype the shared method prototype
// (Script_MethodPrototype; none while that prototype is itself being made), class name
// "Function", the standard hooks, the native has-instance test, a construct routine when
// 'constructible', and a member "length" = 'length'.
QBObjectBase* JS_NewFunctionObject(ScriptRefNativeFn native, int32_t length, bool constructible);

// ---- The standard hooks ----

// 'out' becomes a copy (kind, flags, payload) of 'object's own member 'name', or unset. A name
// no object has ever used cannot be a member: it is looked up without being registered.
void JS_GetOwnProperty(QBObjectBase* object, RValue* out, const char* name);
// Defines or assigns 'object's own member 'name' from 'descriptor' (value and attributes).
// Returns 1 when done; a refused definition leaves the object unchanged and returns 2 when
// 'throwOnFailure', else 0 (the caller reports).
int32_t JS_DefineOwnProperty(QBObjectBase* object, const char* name, RValue* descriptor,
                             bool throwOnFailure);
// Deletes 'object's own member 'name'; 'out' becomes a bool value: false for a member that may
// not be deleted (reported in 'strict' mode), true otherwise.
void JS_DeleteProperty(QBObjectBase* object, RValue* out, const char* name, bool strict);
// The get-own hook of "Arguments" objects: a name of decimal digits below the element count
// reads that element; any other name is JS_GetOwnProperty.
void JS_ArgumentsGetOwnProperty(QBObjectBase* object, RValue* out, const char* name);

// ---- Chain walks ----

// 'out' becomes the first member 'name' found on 'object' or along its prototypes (each asked
// through its hook), else unset. Always kConvDone.
int32_t JS_GetPropertyFromPrototypes(QBObjectBase* object, RValue* out, const char* name);
// JS_GetPropertyFromPrototypes, with an accessor member read through its getter ('object' as
// self; undefined without a getter).
int32_t JS_GetProperty(QBObjectBase* object, RValue* out, const char* name);
// Whether an assignment to 'object's member 'name' may be made.
bool JS_CanPut(QBObjectBase* object, const char* name);
// Assigns 'value' to 'object's member 'name': through an accessor's setter when the member (own
// or inherited) is one, else through the define hook. A refused put writes nothing and, with
// 'throwOnFailure', reports "NoMessage"; it returns kConvFailed.
int32_t JS_SetProperty(QBObjectBase* object, const RValue* value, const char* name,
                       bool throwOnFailure);

// ---- Arguments object ----

// 'out' (holding nothing) becomes a new "Arguments" object for a call of 'function' with 'argc'
// values at 'args': member "length" = argc, elements 0 .. max(function length, argc) - 1 (copies
// of the arguments, undefined past them) and, unless 'strict', member "callee" = 'function'.
void Script_MakeArgumentsObject(RValue* out, QBObjectBase* function, int32_t argc,
                                const RValue* args, bool strict);
