// The table of finished custom vertex formats and the one format being built. A format is begun,
// gets its elements one by one (each right after the one before, its bit the next power of two),
// and ending it gives the id: the format counter with bit 0x1000000 set. The counter only grows,
// so a deleted id is never handed out again; a lookup of a deleted id gives null. Finished formats
// are immutable. The vertex batch finds formats through the renderer's hooks table.
// Main thread only.
#pragma once

#include <cstdint>

struct VertexFormat;

// Bytes of an element type: 1..4 floats, 5 and 6 four bytes, any other 0.
int32_t VertexFormat_TypeSize(int32_t type);

// ---- Building ----
// Starts a format; false when one is being built already.
bool VertexFormat_Begin();
// True while a format is being built.
bool VertexFormat_Building();
// Appends an element of 'type' and 'usage' to the format being built; false when none is being
// built or it holds 32 elements.
bool VertexFormat_Add(int32_t type, int32_t usage);
// Finishes the format being built, enters it in the table and gives its id; -1 when none.
int32_t VertexFormat_End();

// ---- Finished formats ----
// The finished format with this id, or null (the last one found is cached).
VertexFormat* VertexFormatFind(int32_t id);
// Flushes the vertex batch, then frees the format; an id that names none does nothing.
void VertexFormat_Delete(int32_t id);
// Frees every format and the one being built; the counter keeps counting.
void VertexFormat_Fini();

// Registers the vertex_format_* built-ins and the renderer's lookup hook.
void VertexFormat_RegisterBuiltins();
