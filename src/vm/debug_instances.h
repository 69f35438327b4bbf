// The instance-name table of the debug side file's INST chunk: u32 count, then one u32 record
// per instance placed by the data file, in room order across all rooms, each the side file offset
// of the instance's NUL-terminated name (0 for none). The debugger link hands the names out one
// after another with the game data.
//
// The side file is untrusted: the count is checked against the chunk when the table is taken,
// and each name's offset against the file (its NUL inside it) when the name is asked for.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

// Takes the INST payload of the side file 'image' (null for no chunk: an empty table). False,
// with the reason in 'why', when the chunk can't hold its count or its records; nothing is kept
// then.
bool DebugInstances_Set(const uint8_t* image, uint64_t size, const uint8_t* inst,
                        uint64_t instSize, std::string* why);
// Forgets the table (before the side file's image is freed).
void DebugInstances_Clear();
// The number of records (0 without a table).
int32_t DebugInstances_Count();
// The name of record 'index', or null for an index outside the table, a record without a name,
// or one whose name doesn't end inside the side file.
const char* DebugInstances_Name(int32_t index);
