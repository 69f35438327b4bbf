// Container text form: a container written as the upper-case hexadecimal text of a little-endian
// byte stream (a version word, the container's record, value records), and the value records'
// readers for the current layout and the older ones. Readers trust nothing in the text: every
// count is bounded by the bytes left in the stream, so a short text never sizes a large block.
// The containers' WriteToString / ReadFromString methods live in ds_text.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "value/rvalue.h"

class CStream;

// Value record layouts: the current one and the three older ones a reader may be asked for.
constexpr int32_t kDsLayoutCurrent = 0;
constexpr int32_t kDsLayoutTextOnly = 1;   // kind, real, text: the value is the text
constexpr int32_t kDsLayoutRows = 2;       // arrays as rows of arrays, other kinds bodiless
constexpr int32_t kDsLayoutOneOrRows = 3;  // arrays either one-dimensional or rows

// Deepest array nesting written or read; the value at the top is depth 0.
constexpr int32_t kDsTextMaxDepth = 256;

// The stream's bytes before its position as upper-case hexadecimal pairs ("" for none).
std::string DsContainerText(CStream* stream);

// Writes one value record: the kind (low 24 bits of the kind word), then its body. Kinds without
// a record body print "Attempting to WriteValue for unsupported type %d\n" on the output
// console. An array met again inside itself, or nested deeper than kDsTextMaxDepth, is written
// as an empty array.
void DsWriteValue(CStream* stream, const RValue* value);
// Reads one value record in 'layout' into 'value' (which holds nothing). False, with 'value'
// undefined, when the record is refused: an array count the bytes left cannot hold, or nesting
// deeper than kDsTextMaxDepth. A record cut short reads its missing fields as 0.
bool DsReadValue(CStream* stream, RValue* value, int32_t layout);

// Reads the hexadecimal pairs (either case) at '*cursor' into bytes and moves the cursor past
// them; the first character that does not start a pair ends the text.
std::string DsReadHexText(const char** cursor);
