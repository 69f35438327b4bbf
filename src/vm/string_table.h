// The data file's string table as the bytecode sees it: strings named by their index. Each entry
// is a record of a u32 length in bytes, then the UTF-8 text and a terminating zero. The loader
// registers the table; code that pushes a string constant reads it here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "value/rvalue.h"

// 'offsets' holds 'count' offsets from 'image' to string records (both stay owned by the caller
// and must outlive their use). A null image or a count of 0 empties the table.
void GameFile_SetStringTable(const uint8_t* image, const uint32_t* offsets, int32_t count);
// Text of string 'index' and its length in bytes, or null when 'index' is outside the table.
const char* GameFile_GetString(int32_t index, int32_t* length);
// Number of strings in the table.
int32_t GameFile_StringCount();
// A string record holding the text of string 'index', with one new reference for the caller;
// records are made once per index and shared until the table changes. Null when 'index' is
// outside the table (or memory runs out).
RefString* GameFile_StringRecord(int32_t index);
// One record per string made so far, each holding one reference of its own (null: not made
// yet); emptied when the table changes. Only this module's functions change it.
extern std::vector<RefString*> g_GameFileStringRecords;

// GameFile_StringRecord of a string whose record is made already (one new reference for the
// caller), or null when it is not made yet or 'index' is outside the table: the push of a string
// constant tries this first.
RefString* GameFile_MadeStringRecord(int32_t index);
// The record of string 'index' when it is made already, with no reference for the caller: the
// table keeps it until the table changes, so it may be lent for as long as no code runs that
// could change the table. Null when it is not made yet or 'index' is outside the table. Inline:
// register steps lend string constants to built-ins on every call.
inline RefString* GameFile_KeptStringRecord(int32_t index) {
  const std::vector<RefString*>& records = g_GameFileStringRecords;
  if (static_cast<uint32_t>(index) >= records.size()) return nullptr;
  return records[static_cast<size_t>(index)];
}
// The record of the table's string whose text is 'text', with one new reference for the caller,
// or null when the table holds no such string. For callers that return one of a few fixed texts
// (the kind names), each named by its own 'slot' (below kNamedStringSlots): the record found for
// a slot is remembered until the table changes, so only a slot's first call searches the table.
constexpr int32_t kNamedStringSlots = 20;
RefString* GameFile_NamedStringRecord(int32_t slot, const char* text);
// Per slot, the record GameFile_NamedStringRecord found (null: none yet), kept by the list
// above; emptied when the table changes. Only this module's functions change it.
extern std::array<RefString*, kNamedStringSlots> g_GameFileNamedRecords;
// The record GameFile_NamedStringRecord found for 'slot', with one new reference for the caller;
// null when it has found none (yet): the text need not be made for a slot found before. Inline:
// typeof asks on every call.
inline RefString* GameFile_FoundStringRecord(int32_t slot) {
  if (static_cast<uint32_t>(slot) >= g_GameFileNamedRecords.size()) return nullptr;
  RefString* record = g_GameFileNamedRecords[static_cast<size_t>(slot)];
  if (record != nullptr) ++record->refs;  // unlocked, as in GameFile_StringRecord
  return record;
}
