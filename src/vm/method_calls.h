// Calling script function values from native code (CallMethod), the objects that go with
// functions (method objects, "Property" accessor objects, the per-call "Locals" object), and the
// setters through which native code puts new strings, structs and function objects into values.
// Invariant: method objects are kept alive by the collector's global container; locals objects
// live for one call and are freed by whoever made them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"
#include "value/script_ref.h"
#include "vm/builtins.h"

class CInstance;
class QBObjectBase;

// Slot count of structs made by RValueSetNewStruct and RValueSetNewScriptRef: the loader sets it
// from the variable chunk's header (its second word); 0 means 2 slots.
extern int32_t g_NewStructSlotCount;

// ---- Calling a function value ----
// Calls 'method' (a method value, or a built-in index or script id as a number) with 'argc'
// arguments given as pointers. 'result' is released and receives the call's result. A value that
// cannot be called reports "argument is not a method, unable to call" and leaves 'result' alone.
RValue* CallMethod(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                   const RValue* method, RValue** args);

// ---- Function-related objects ----
// A new "[[Method]]" struct: no prototype, may hold members, a "toString" member, kept alive by
// the global container.
QBObjectBase* MethodObjectCreate();
// A method object whose "toString" member runs 'toStringFn'.
QBObjectBase* MethodObjectCreateWith(ScriptRefNativeFn toStringFn);
// A new "Property" object (object kind 4): slot 0 the store, slot 1 the getter, slot 2 the
// setter, each held as a pointer value. Element access calls getter and setter as built-ins:
// self the store (else the reader's self), argument count 1, arguments [index] for the getter
// and [new value, index] for the setter, the index an int64 value (-2^31 for none).
QBObjectBase* PropertyObjectCreate(void* store, BuiltinHandler getter, BuiltinHandler setter);
// A new locals object: 'slotCount' dense slots, every slot unset, no scope parent, class name
// "Locals"; one an earlier call freed when one is kept (it reads exactly as a new one). Locals
// objects stay out of the collector's object table. Null when memory runs out.
QBObjectBase* LocalsObjectCreate(int32_t slotCount);
// The same for a call that may leave its locals object behind (code flags 0 or 1: an "Arguments"
// object or the locals kept after the call): a new object in the collector's object table, which
// frees it once nothing reaches it, unless it is freed first.
QBObjectBase* LocalsObjectCreateLasting(int32_t slotCount);
// Frees a locals object the interpreter made, releasing what its slots hold; the object itself
// is kept for a later call when it can be made to read as new again.
void LocalsObjectFree(QBObjectBase* locals);

// ---- Value setters ----
// 'value' (holding nothing) becomes an object value holding a new empty struct; returns it.
QBObjectBase* RValueSetNewStruct(RValue* value);
// 'value' (holding nothing) becomes an object value holding a new function object (CScriptRef).
void RValueSetNewScriptRef(RValue* value);
// Releases 'value', then makes it a string holding a new copy of 'text' (null: a null record).
void RValueSetRefString(RValue* value, const char* text);
// The same for a value that holds nothing yet (no release).
void RValueSetString(RValue* value, const char* text);
// A built-in variable getter's ending: 'result' (whose old content is dropped unreleased, as
// getters receive it) becomes a new string of 'text'; true.
inline bool BuiltinVariable_PutString(RValue* result, const char* text) {
  RValue_SetUndefined(result);
  RValueSetString(result, text);
  return true;
}
// Releases 'value', then makes it a string sharing 'record' (which gains a reference).
void RValueSetSharedString(RValue* value, RefString* record);

// ---- Memory for texts and blocks other modules free ----
char* StringDuplicate(const char* text);  // heap copy through the memory manager; null stays null
void* MemAllocBlock(size_t size);
void MemFreeBlock(void* block);
void* MemReallocBlock(void* block, size_t size);
