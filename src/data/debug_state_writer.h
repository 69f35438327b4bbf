// The records a debugger reads the game's state from, written into a reply buffer: values,
// variable lists of objects and of the global object, data-structure counts and ranges. Every
// layout is a wire format: numbers little-endian through the buffer's typed writes (u32 type 5,
// s32 6, f64 9, u64 12), strings as u32 length + 1 then the bytes and their NUL, counted lists as
// a u32 count written first as 0 and filled in once the items are out.
//
// Handles and starts come from the debugger: each is checked against the container before any
// item is read, so a request names only what exists. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class IBuffer;
class QBObjectBase;
struct RValue;
struct VMFrame;

// ---- Pieces ----
// A string in the debugger's form ("<null>" for a null text).
void DebugWriteString(IBuffer* buffer, const char* text);
// A value: u32 its kind word, then by kind: f64 (real, bool), string, u64 payload (array,
// pointer, int64, ref), u64 address and s32 object kind (object, 0 for null), s32 (int32),
// nothing for the rest.
void RValueWriteDebug(IBuffer* buffer, const RValue* value);

// An object as the debugger names it: u32 the id of an instance, else u32 0xFFFFFFFF and the
// object as a value (unset for none).
void DebugWriteInstanceRef(IBuffer* buffer, QBObjectBase* object);

// ---- Variable lists (a lone zero count when not 'wanted') ----
// Each map entry of 'object' in map order: s32 id and the value.
void DebugWriteObjectMembers(IBuffer* buffer, QBObjectBase* object, bool wanted);
// The global object's variables with ids from 100000, but unset values, function objects and
// containers: s32 id - 100000 and the value.
void DebugWriteGlobals(IBuffer* buffer, bool wanted);
// Each set variable of 'object': s32 id when below 'idLimit', else s32 -1 and the variable's
// name; then the value.
void DebugWriteInstanceVariables(IBuffer* buffer, QBObjectBase* object, int32_t idLimit,
                                 bool wanted);

// The members of 'object' and of every object on its prototype chain but the shared instance
// prototype, method objects and objects without members: each set member's name and its value
// (a property read through its getter).
void DebugWriteStructMembers(IBuffer* buffer, QBObjectBase* object, bool wanted);

// ---- Instances ----
// The instance record: id, object index, then its built-in variables in the record's order and
// types (position and motion, sprite and image, the twelve alarms, path state, start, depth,
// flags, box, sprite size, eighteen physics fields, timeline state), 'layer' when
// 'withLayer', the sequence instance as a value, then DebugWriteInstanceVariables (wanted).
// Fields whose variable no module registered are written as 0; the physics block is 0 for an
// instance without a physics body (every instance, until bodies exist).
void DebugWriteInstance(IBuffer* buffer, CInstance* instance, bool withLayer, int32_t idLimit);

// ---- Call stack ----
// Not 'wanted': u32 0xFFFFFFFF. Else u32 the current argument count and the arguments, then a
// counted list of the positions that called into 'record': the callers each of its call headers
// names (at most 100 a record, newest first, up to a header without calling code), then each
// older record's own position and its headers likewise. An entry: u64 the code's bytecode
// address, u32 the byte position, self and other as instance references, u32 the argument count
// and the arguments, then the locals' members (DebugWriteObjectMembers). An older record's own
// arguments are not kept once it called on, so its entry has none.
void DebugWriteCallStack(IBuffer* buffer, const VMFrame* record, bool wanted);

// ---- Data structures ----
// Six u32: the slot counts of the list, stack, map, queue, priority and grid tables.
void DebugWriteDsCounts(IBuffer* buffer);
// A range of a container from 'start': u32 total, u32 n, then n items (at most 50; a negative
// start asks for all of a total up to 50). A bad handle writes u32 0xFFFFFFFF alone.
void DebugWriteDsList(IBuffer* buffer, int32_t handle, int32_t start);
void DebugWriteDsStack(IBuffer* buffer, int32_t handle, int32_t start);  // from the top
void DebugWriteDsQueue(IBuffer* buffer, int32_t handle, int32_t start);  // from the head
void DebugWriteDsMap(IBuffer* buffer, int32_t handle, int32_t start);    // key, then value
// Each item its value and then its priority's 8-byte payload as f64.
void DebugWriteDsPriority(IBuffer* buffer, int32_t handle, int32_t start);
// u32 width, u32 height, u32 c, then c columns from 'start', each its cells top to bottom: all
// columns of a grid of at most 400 cells for a negative start, none of a larger one, else one.
// A start at or past the width sends no column.
void DebugWriteDsGrid(IBuffer* buffer, int32_t handle, int32_t start);

// The items a range sends of 'total' from 'start' (the range header's n).
int32_t DebugDsRangeCount(int32_t total, int32_t start);
