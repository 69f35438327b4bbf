// Base64 with the standard alphabet "A-Z a-z 0-9 + /" and "=" padding (RFC 4648), used by the
// base64 built-ins, buffer encoding, secure map files and the WebSocket handshake.
#pragma once

#include <cstdint>

// Encodes 'length' bytes into 'output' and terminates it. Each group of three bytes gives four
// characters; a final group of one or two bytes gives two or three characters padded with "=".
// The caller provides room for 4 * ceil(length / 3) + 1 bytes; the output size is not checked.
void Base64_Encode(const void* bytes, int32_t length, char* output);

// The number of bytes 'text' decodes to: three per full group before the last one, plus one less
// than the count of alphabet characters in the last group (padding and anything else stop the
// count). 0 for a null or empty text.
int32_t Base64_DecodedLength(const char* text);

// Decodes 'text' until "=", a character outside the alphabet or the end. Every four characters
// give three bytes; a final group of two or three characters gives one or two. Bytes are written
// only while 'outputSize' has room. With 'terminate' set, one byte of the room is kept for a zero
// byte that follows the decoded bytes, so the output is always a terminated text.
void Base64_Decode(const char* text, void* output, int32_t outputSize, bool terminate);
