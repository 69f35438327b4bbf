// What the string records made here keep besides the 16-byte record: a hidden header between
// the record and its text (one block) with the block's capacity, the text's byte and code-point
// lengths once measured and one remembered place in the text. Building a text appends in place
// when the record is unshared, and reading a long text by position walks on from the
// remembered place instead of from the start.
// Invariant: the header describes the text as it is; only an unshared record (refs 1) is ever
// extended, and then only at its end, so every other holder sees a text that never changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

// The hidden header of a record made by RefString_Create, RefString_Concat, RefString_Append or
// RefString_FromBlock. Adopted texts and records made elsewhere have none.
struct RefStringInfo {
  int32_t capacity;   // text bytes the block holds, the terminator not counted
  int32_t bytes;      // bytes before the first NUL (strlen of the text); -1 until measured
  int32_t chars;      // Utf8_Length of the text; -1 until counted
  int32_t markChars;  // a remembered place: Utf8_Skip of this many code points from the start
  int32_t markBytes;  // ... ends this many bytes into the text
  int32_t cell;       // low byte: 1 + the record cache's size class of the block
                      // (ref_string.cpp), or 0; and kRefStringConstant, kRefStringAscii
};

// Set in 'cell' of a record that a table of constants holds a reference to for as long as the
// table lives, so no count of it ever comes down to the holders of values alone.
constexpr int32_t kRefStringConstant = 0x100;
// Set in 'cell' of a record whose text is known to be all ASCII (every byte below 0x80), so a
// code point is a byte in it. Set only once 'chars' is counted, and cleared by an append that
// adds other bytes; a record without it may still hold ASCII text.
constexpr int32_t kRefStringAscii = 0x200;

// Bytes of record and hidden header before the text in one block.
constexpr size_t kRefStringHeaderBytes = sizeof(RefString) + sizeof(RefStringInfo);

// The hidden header of 's', or null when it has none (or 's' is null).
inline RefStringInfo* RefString_Info(const RefString* s) {
  if (s == nullptr) return nullptr;
  const char* base = reinterpret_cast<const char*>(s);
  if (s->text != base + kRefStringHeaderBytes) return nullptr;
  return reinterpret_cast<RefStringInfo*>(const_cast<char*>(base) + sizeof(RefString));
}

// True when 's' is marked as held by a table of constants (RefString_MarkConstant).
inline bool RefString_IsConstant(const RefString* s) {
  const RefStringInfo* info = RefString_Info(s);
  return info != nullptr && (info->cell & kRefStringConstant) != 0;
}
// Marks 's' (a record made here, kept by a table of constants for its lifetime) as such;
// records without a header stay unmarked.
inline void RefString_MarkConstant(RefString* s) {
  if (RefStringInfo* info = RefString_Info(s)) info->cell |= kRefStringConstant;
}

// Byte length of the text up to its terminator (strlen), remembered on records with a header;
// 0 for a null record or text.
int32_t RefString_TextBytes(const RefString* s);
// RefString_TextBytes, the remembered length read inline.
inline int32_t RefString_Bytes(const RefString* s) {
  const RefStringInfo* info = RefString_Info(s);
  if (info != nullptr && info->bytes >= 0) [[likely]] return info->bytes;
  return RefString_TextBytes(s);
}
// Code points of the text as Utf8_Length counts them, remembered on records with a header.
int32_t RefString_CountChars(const RefString* s);
// RefString_CountChars, the remembered count read inline.
inline int32_t RefString_Chars(const RefString* s) {
  const RefStringInfo* info = RefString_Info(s);
  if (info != nullptr && info->chars >= 0) [[likely]] return info->chars;
  return RefString_CountChars(s);
}
// Whether the text of 's' is known to be all ASCII (kRefStringAscii): false for records without
// a header and for records whose code points were never counted.
inline bool RefString_KnownAscii(const RefString* s) {
  const RefStringInfo* info = RefString_Info(s);
  return info != nullptr && (info->cell & kRefStringAscii) != 0;
}
// Byte offset at which Utf8_Skip of 'count' code points from the start of the text ends (the
// text's length when it ends first; 0 for count <= 0). Walks on from the remembered place when
// that lies at or before 'count' and remembers the answer, so consecutive positions cost only
// the walk between them.
int32_t RefString_SkipChars(const RefString* s, int64_t count);

// RefString_Create for a text that holds no NUL in its 'length' bytes (a number's digits, say):
// its byte length is known from the start and never measured.
RefString* RefString_CreateText(const char* text, int32_t length);
// RefString_CreateText of an ASCII text: its code points are known to be its bytes.
RefString* RefString_CreateAsciiText(const char* text, int32_t length);
// A record with refs 1 for a text of 'length' bytes that the caller writes into its 'text' at
// once (the terminator is written here), with no zero byte among them, all ASCII when 'ascii'
// says so: RefString_CreateText without a text to copy, for makers that write the result in
// place. Null when 'length' is negative or memory runs out.
RefString* RefString_MakeText(int32_t length, bool ascii);

// 's' followed by the 'bytes' bytes of 'text' (which must not lie inside the record of 's'),
// taking over the caller's reference of 's'. When 's' is unshared (refs 1) and has a header,
// the text is appended in place, the block growing to at least twice its capacity when it is
// full; otherwise a new record is made and the caller's reference of 's' released. Null when
// memory runs out or the text would pass the largest string length (the reference of 's' is
// then released as well). A null 's' counts as the empty text.
RefString* RefString_Append(RefString* s, const char* text, size_t bytes);

// Turns a memory-manager block of kRefStringHeaderBytes + capacity + 1 bytes, whose text part
// holds 'length' bytes (length <= capacity), into a record with refs 1: the terminator is
// written after the text. The block may be shrunk. Null when 'length' is out of range (the
// block is then freed).
RefString* RefString_FromBlock(void* block, int32_t length, int32_t capacity);
