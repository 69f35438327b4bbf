// Collector state that objects and arrays read while they mark and free themselves, and the
// deferred-free batch they write into on the collector thread. The collector owns all of it;
// this header only names what the value and object code needs.
#pragma once

#include <cstdint>

class QBObjectBase;
class RefDynamicArrayOfRValue;
struct GCDeferredFrees;
struct RValue;

// ---- Marking state ----
// The current mark stamp: an object whose stamp is not below it is already marked this cycle.
uint32_t GCMarkStampCounter();
// Highest generation the running cycle collects; older objects are not marked through.
int32_t GCGenerationLimit();
// Set for the object a mark starts from; MarkForGC clears it.
bool GCRootFlag();
void GCClearRootFlag();
// Counts one object touched by marking.
void GCCountTouched();
// The cycle counter new objects take as their creation stamp.
uint32_t GCCycleCounter();
// True once the collector runs (objects then take a birth generation).
bool GCIsEnabled();
// Widens generation 'generation's [lowest, highest] table-index range to include 'index'.
void GCGeneration_IncludeIndex(int32_t generation, int32_t index);

// ---- Deferred frees (collector thread writes, main thread carries out) ----
// A freed value cell, returned to the main cell pool later.
void GCDeferredFrees_AddCell(GCDeferredFrees* batch, RValue* cell);
// A cell still holding a string or array reference, released on the main thread;
// 'returnCellToPool' 1 for a pooled map cell, 0 for an array item.
void GCDeferredFrees_AddDecRef(GCDeferredFrees* batch, RValue* cell, uint8_t returnCellToPool);
// An array to delete on the main thread.
void GCDeferredFrees_AddArray(GCDeferredFrees* batch, RefDynamicArrayOfRValue* array);
// A freed object of a pooled kind, kept in the batch's list of that kind for reuse.
void GCDeferredFrees_AddPooled(GCDeferredFrees* batch, int32_t objectKind, QBObjectBase* object);
