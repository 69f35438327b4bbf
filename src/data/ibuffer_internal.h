// What the byte buffer's own files share: the encoding of one value as Write stores it.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Encodes 'value' as 'type' is stored: up to 8 bytes into 'local' (with '*bytes' pointing there),
// or a text's own bytes in place. 'int32Wide' reads u16 and u32 through the int32 accessor (the
// fill's reading). False for an unknown type or a text type whose value gives no text.
bool BufferEncodeValue(int32_t type, const RValue* value, bool int32Wide, uint8_t local[8],
                       const uint8_t** bytes, int64_t* length);
