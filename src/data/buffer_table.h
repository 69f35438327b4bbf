// The script's byte buffers by handle: one table of slots, indices being the handles scripts
// hold. A slot is empty, reserved (a creator is about to store its buffer) or holds a buffer;
// handles are reused lowest empty slot first and stay valid until their buffer is deleted. The
// table starts with no slots, takes 32 at the first creation and doubles when full.
// Slot allocation is the only locked step ("Buffer_Alloc"), so creators on other threads can take
// handles; everything else runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "data/ibuffer.h"

// Makes the slot lock and registers the buffer built-ins. (The frame-long "g_pBufferMutex" is
// the main loop's; buffer code never takes it.)
void Buffer_Init();
// Deletes every buffer and empties its slot (shut-down).
void Buffer_Fini();

// A new buffer of 'size' bytes in a new slot: its handle. An unknown type reports "Unknown buffer
// type, ..." and makes nothing (-1); a block that can't be allocated also gives -1, with no slot
// kept.
int32_t BufferCreate(int32_t size, int32_t type, int32_t alignment);
// A new buffer holding 'size' bytes of 'block' with 'used' = size: a fast buffer copies the block
// (the caller keeps it); others are built over the block itself (owned when 'owns'). -1 when it
// can't be made (an owned block is then freed).
int32_t BufferCreateFromData(uint8_t* block, int32_t size, bool owns, int32_t type, int32_t alignment);
// Stores a buffer made elsewhere in a new slot; its handle.
int32_t BufferTable_Add(std::unique_ptr<IBuffer> buffer);
// The buffer of a handle; null for a handle outside the table or an empty or reserved slot.
IBuffer* BufferGet(int32_t handle);
// Deletes the buffer in the slot (if any) and empties it; no reference-count check.
void BufferDeleteAt(int32_t handle);
// The number of slots holding a buffer; the table's capacity in 'capacity' when not null.
int32_t Buffer_CountLive(int32_t* capacity);
// WriteArray (buffer_u8) and Write on a buffer by handle; a bad handle reports "Illegal Buffer
// Index %d" and gives -1.
int32_t BufferWriteRawByIndex(int32_t handle, const uint8_t* bytes, int32_t length);
int32_t BufferWriteValueByIndex(int32_t handle, int32_t type, const RValue* value);

// Names kept for the callers that predate the table's full form.
inline IBuffer* BufferTable_Get(int32_t handle) { return BufferGet(handle); }
bool BufferTable_Delete(int32_t handle);  // false when the handle names no buffer
inline void BufferTable_Clear() { Buffer_Fini(); }
