// The high-score table: ten (name, score) entries in descending score order, read from
// "hiscore.dat" in the save folder at start and written back when changed. The changed flag is
// cleared only by a load or by a write that reached the disk, so a failed write is tried again by
// the next save and no added score is lost to it.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kHighScoreEntries = 10;

// Every name becomes "<nobody>" and every score 0; the changed flag is left alone.
void HighScore_Clear();
// Inserts (name, score) before the first entry with a strictly lower score, the last entry
// falling off; nothing when no entry is lower. An insertion marks the table changed.
void HighScore_Add(const char* name, int32_t score);
// Entry 'index' (0 to 9; the caller refuses others): its name ("" for none) and score.
const char* HighScore_Name(int32_t index);
int32_t HighScore_Value(int32_t index);
// Whether something was added since the last load or successful save.
bool HighScore_Changed();

// Reads "hiscore.dat" through the write mapping. A missing file leaves the table as it is; a
// file that is not a high-score table, or whose entries run past its length, is ignored with a
// console message. The changed flag is cleared in every case.
void HighScore_Load();
// Writes the table as "hiscore.dat" when changed, through a temporary file renamed over the
// old one. False (with a console message, the flag kept) when the write failed.
bool HighScore_Save();

// The file image of the table (for tests and the save): "HISC", the u32 total length, then per
// entry the u32 name length, the name padded with 0xF0 bytes to a multiple of 4, the i32 score.
std::string HighScore_FileImage();
