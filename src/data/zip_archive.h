// Extraction of zip archives into a folder (zip_unzip). The archive is read whole and parsed by
// its central directory; entries are stored or deflated. Archives are untrusted input: every
// offset and size is checked against the file, declared sizes are bounded before anything is
// allocated, each entry's data is checked against its CRC, and an entry whose name would leave
// the destination folder, or that holds a symbolic link, is refused.
// Main thread only.
#pragma once

#include <cstdint>

// Extracts every entry of the archive at 'path' (a file-system path) into 'folder': an entry of
// non-zero size is written to folder + "/" + its name through SaveWholeFile (which applies the
// save sandbox and creates parent folders); folders and empty files create nothing. The first
// 'wanted' names "folder/name" are written into 'names', slots 'slotSize' bytes apart, each cut
// to slotSize - 1 characters. Answers the number of entries handled: those written plus the
// folder and empty entries; an entry that could not be read, was refused or failed to write is
// reported on the runner's console and not counted. 0 when the archive doesn't open.
int32_t Command_ZipUnzip(const char* path, const char* folder, int32_t wanted, int32_t slotSize,
                         char* names);

// zip_unzip(archive, folder): the archive found in the save area first, then in the game folder;
// the destination in the save area.
void ZipArchive_RegisterBuiltins();
