// Handing a written data file to the loader the way start-up does: the bytes are copied into a
// memory-manager block that the loader owns from then on (GameFile_Free releases it).
#pragma once

#include <cstdint>
#include <vector>

#include "game/data_file.h"
#include "support/data_file_writer.h"

namespace test {

// Installs a copy of 'bytes' as the game image; returns its start.
uint8_t* InstallGameImage(const std::vector<uint8_t>& bytes);

// The chunk 'tag' of 'image' (the bytes 'w' wrote, or a copy of them), as the chunk pass hands it
// to its loader (empty chunk when the writer placed none).
GameChunk ChunkOf(const DataFileWriter& w, const std::vector<uint8_t>& image, const char* tag);
// The same for the installed image.
GameChunk InstalledChunk(const DataFileWriter& w, const char* tag);

}  // namespace test
