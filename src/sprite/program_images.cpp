// The table of images stored in the program. The block is read through the bounded reader and
// checked whole when it is installed (count, every image inside the block, the sizes' total no
// larger than the block), so the later calls read only what was checked; a block that fails
// leaves the table empty. The images stay where they are: the textures made of them point into
// the block, which lives as long as the program.
#include "sprite/program_images.h"

#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "render/textures.h"

namespace {

constexpr uint32_t kHeaderBytes = 4;  // the count
constexpr uint32_t kPairBytes = 8;    // size, offset

// The installed table: the block, its image count and the total of the image sizes.
struct ProgramImageTable {
  const uint8_t* block = nullptr;
  int32_t count = 0;
  uint64_t totalBytes = 0;
};
ProgramImageTable g_ProgramImages;

// Checks the block and gives its table; false with a message naming what was wrong.
bool ReadTable(const uint8_t* block, uint32_t blockBytes, ProgramImageTable* table) {
  ChunkReader r(block, blockBytes);
  const uint32_t count = r.U32();
  if (r.Failed() || !r.Fits(count, kPairBytes)) {
    g_pRuntimeConsole->Output("Program images: the image table runs past its block (count %u)\n",
                              count);
    return false;
  }
  const uint64_t headerEnd = kHeaderBytes + uint64_t{kPairBytes} * count;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = r.U32();
    const uint32_t offset = r.U32();
    if (offset < headerEnd || !r.Has(offset, size)) {
      g_pRuntimeConsole->Output(
          "Program images: image %u lies outside its block (offset %u, size %u)\n", i, offset,
          size);
      return false;
    }
    total += size;
  }
  if (total > blockBytes) {
    g_pRuntimeConsole->Output("Program images: the images overlap (%llu bytes in a block of %u)\n",
                              static_cast<unsigned long long>(total), blockBytes);
    return false;
  }
  *table = {block, static_cast<int32_t>(count), total};
  return true;
}

}  // namespace

void EmbeddedImage_SetTable(const uint8_t* block, uint32_t blockBytes) {
  g_ProgramImages = {};
  if (block == nullptr) return;
  ProgramImageTable table;
  if (ReadTable(block, blockBytes, &table)) g_ProgramImages = table;
}

GRTexture* EmbeddedImage_CreateTexture(int32_t n) {
  if (n < 0 || n >= g_ProgramImages.count) return nullptr;
  const uint8_t* pair = g_ProgramImages.block + kHeaderBytes + kPairBytes * static_cast<uint32_t>(n);
  const uint32_t size = ReadLE32(pair);
  const uint32_t offset = ReadLE32(pair + 4);
  return GR_Texture_CreateFromBlob(g_ProgramImages.block + offset, size, nullptr, true);
}

// Compared as addresses: the pointer may name any object.
bool EmbeddedImage_Contains(const void* pointer) {
  if (g_ProgramImages.block == nullptr) return false;
  const auto p = reinterpret_cast<uintptr_t>(pointer);
  const auto start = reinterpret_cast<uintptr_t>(g_ProgramImages.block);
  return p >= start && p - start < g_ProgramImages.totalBytes;
}
