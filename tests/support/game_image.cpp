/*
 * Copies a data file's bytes into a loader-owned image, and describes single chunks of such an
 * image for the code that loads them. Both chunk lookups take offset and size from the writer's
 * layout through one helper and differ only in the image: the caller's vector, or the one in
 * g_GameFile, which InstallGameImage has to set first.
 */
#include "support/game_image.h"

#include <cstring>

#include "platform/memory_manager.h"

namespace test {

uint8_t* InstallGameImage(const std::vector<uint8_t>& bytes) {
  // The extra byte is not counted in the size given to GameFile_SetImage, and it keeps the request
  // above zero for an empty vector.
  auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(bytes.size() + 1, __FILE__, __LINE__, true));
  if (!bytes.empty()) std::memcpy(image, bytes.data(), bytes.size());
  GameFile_SetImage(image, bytes.size());
  return image;
}

namespace {

GameChunk ChunkIn(const DataFileWriter& w, const uint8_t* image, uint64_t imageSize,
                  const char* tag) {
  GameChunk c;
  auto it = w.layout().chunks.find(tag);
  if (it == w.layout().chunks.end()) return c;
  c.tag = ReadLE32(reinterpret_cast<const uint8_t*>(tag));
  c.image = image;
  c.imageSize = imageSize;
  c.payloadOffset = it->second.payloadOffset;
  c.payloadSize = it->second.size;
  return c;
}

}  // namespace

GameChunk ChunkOf(const DataFileWriter& w, const std::vector<uint8_t>& image, const char* tag) {
  return ChunkIn(w, image.data(), image.size(), tag);
}

GameChunk InstalledChunk(const DataFileWriter& w, const char* tag) {
  return ChunkIn(w, g_GameFile.image, g_GameFile.size, tag);
}

}  // namespace test
