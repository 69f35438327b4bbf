// Value blocks shared by the stack, queue, priority and grid containers: every size is checked
// before anything is allocated. Their collector proxy is the one of the handle tables.
#pragma once

#include <cstdint>

#include "data/ds_handles.h"
#include "value/rvalue.h"

// Largest value block a container allocates (2 GiB of cells); larger requests fail unallocated.
constexpr int64_t kDsMaxValues = INT32_MAX / static_cast<int64_t>(sizeof(RValue));

// A zero-filled block of 'count' values (each real 0); null for a count of 0 or below, above
// kDsMaxValues, or when memory runs out.
RValue* DsAllocValues(int64_t count);
// Resizes a block to 'count' values, new ones real 0; null (and 'block' kept) on the same
// grounds as DsAllocValues. The values of the cut part must have been released.
RValue* DsReAllocValues(RValue* block, int64_t count);
// Frees a block (null is ignored); its values must have been released.
void DsFreeValues(RValue* block);

// Slots a growing stack or queue block gains each time it is full.
constexpr int32_t kDsValueGrowth = 16;
// Makes slot 'index' usable: when it has reached '*capacity', the block grows to
// index + kDsValueGrowth slots. False (block and capacity kept) when it cannot.
bool DsGrowValues(RValue** block, int32_t* capacity, int32_t index);
// Releases the '*capacity' values of '*block', resizes it to 'count' values and copies
// source[0..count-1] in, with 'proxy' (may be null) as the holder. False when the block cannot
// be had: it is then freed, null, with capacity 0. A count of 0 leaves no block.
bool DsCopyValues(RValue** block, int32_t* capacity, const RValue* source, int32_t count, DS_GCProxy* proxy);
