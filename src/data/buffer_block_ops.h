// Copying foreign blocks into byte buffers: what the debugger link, networking, the extension
// interface, vertex data and the asynchronous loads use to put bytes into a buffer.
#pragma once

#include <cstdint>

#include "data/ibuffer.h"

// Copies 'count' bytes (negative: 'srcLength') of 'src' from 'srcOffset' into 'dest' at
// 'destOffset'. A buffer_grow destination grows when 'mayGrow'; 'destWraps' and 'srcWraps' let
// the copy continue at offset 0 past either end. Raises the destination's 'used'. The final
// destination position, or -1 for a null or empty source or destination, or a destination
// offset past a non-wrapping destination.
int32_t BufferCopyInto(IBuffer* dest, const uint8_t* src, int32_t srcLength, int32_t srcOffset,
                       int32_t count, int32_t destOffset, bool mayGrow, bool destWraps, bool srcWraps);
