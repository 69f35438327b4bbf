// The EMBI table: u32 version (1), u32 count, then count pairs of u32 file offsets (name,
// texture-page entry). The whole chunk is checked before the table replaces the old one, so a
// refused chunk never leaves half a table behind.
#include "sprite/embedded_images.h"

#include <cstring>
#include <vector>

#include "sprite/texture_table.h"

namespace {

// Lookups return pointers into this vector, so a successful load or EmbeddedImage_FreeAll
// invalidates them.
std::vector<EmbeddedImage> g_embeddedImages;

}  // namespace

bool EMBI_Load(const GameChunk& chunk, std::string* error) {
  ChunkReader r(chunk.Payload(), chunk.payloadSize);
  // Entry offsets count from the start of the file, not of the chunk, so they are resolved through
  // this second reader over the whole image.
  const ChunkReader file(chunk.image, chunk.imageSize);
  const uint32_t version = r.U32();
  if (r.Failed()) return ChunkRefuse(error, "EMBI chunk is too short for its version");
  if (version != 1) {
    return ChunkRefuse(error, "EMBI version " + std::to_string(version) + " is refused (only version 1 is read)");
  }
  const uint32_t count = r.U32();
  // The count is checked at 8 bytes per entry before it sizes the vector, so a damaged count
  // cannot cause a huge allocation.
  if (r.Failed() || !r.Fits(count, 8)) {
    return ChunkRefuse(error, "EMBI table of " + std::to_string(count) + " entries runs past its chunk");
  }
  std::vector<EmbeddedImage> entries(count);
  // Entries hand out writable page pointers, so a write through one changes the file image itself.
  uint8_t* image = const_cast<uint8_t*>(chunk.image);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameOffset = r.U32();
    const uint32_t pageOffset = r.U32();
    if (nameOffset != 0) {
      entries[i].name = file.TextAt(nameOffset);
      // Null here means a bad offset; an absent name has offset 0 and skipped this block.
      if (entries[i].name == nullptr) {
        return ChunkRefuse(error, "EMBI entry " + std::to_string(i) + "'s name lies outside the file (offset " +
                                 std::to_string(nameOffset) + ")");
      }
    }
    if (pageOffset != 0) {
      // The whole entry must fit, not just its first byte, because it is used in place.
      if (!file.Has(pageOffset, sizeof(TexturePageEntry))) {
        return ChunkRefuse(error, "EMBI entry " + std::to_string(i) + "'s texture page lies outside the file (offset " +
                                 std::to_string(pageOffset) + ")");
      }
      entries[i].page = reinterpret_cast<TexturePageEntry*>(image + pageOffset);
    }
  }
  g_embeddedImages = std::move(entries);
  return true;
}

void EmbeddedImage_FreeAll() {
  g_embeddedImages.clear();
  g_embeddedImages.shrink_to_fit();
}

const EmbeddedImage* EmbeddedImage_FindByName(const char* name, bool substring) {
  if (name == nullptr) return nullptr;
  for (const EmbeddedImage& e : g_embeddedImages) {
    // Nameless entries can never be found by name, though EmbeddedImage_Count includes them.
    if (e.name == nullptr) continue;
    // Both comparisons are case-sensitive, and table order decides between several matches.
    const bool match = substring ? std::strstr(e.name, name) != nullptr : std::strcmp(e.name, name) == 0;
    if (match) return &e;
  }
  return nullptr;
}

int32_t EmbeddedImage_Count() { return static_cast<int32_t>(g_embeddedImages.size()); }
