// The binary form of one script value in a byte buffer (saved games, buffer writes): the u32
// kind word, then the payload the kind calls for.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class IBuffer;

// Writes 'value' (arrays with their elements) at the buffer's position.
void RValueSerialise(const RValue* value, IBuffer* buffer);
// Reads one value written by RValueSerialise into 'out' (holding nothing). Input is untrusted:
// a read past the end, an array length that the remaining bytes cannot hold, or nesting deeper
// than kMaxSerialisedDepth gives false with 'out' undefined.
bool RValueDeserialise(RValue* out, IBuffer* buffer);
constexpr int32_t kMaxSerialisedDepth = 256;
