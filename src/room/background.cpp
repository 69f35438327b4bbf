// The background list and the BGND chunk. Entries are read in place: a background keeps pointers
// to its page entry and its tile frame table inside the data image, so BGND_Load checks both
// (and the entry itself) against the chunk or the file before keeping them; nothing is
// allocated from a count the chunk has not been seen to hold. Drawing goes to the texture-page
// drawing when a background has a page entry and to the texture drawing otherwise.
#include "room/background.h"

#include <cstring>
#include <string>
#include <vector>

#include "data/game_image.h"
#include "draw/texture_draw.h"
#include "platform/console.h"
#include "vm/errors.h"

namespace {

// Entry words, as byte offsets inside an entry.
constexpr uint64_t kEntryPlainBytes = 24;    // name .. tile set version
constexpr uint64_t kEntryTileSetBytes = 64;  // up to the tile frame table
constexpr uint32_t kTileSetVersion = 2;      // the first version with a tile grid
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

struct BackgroundSlot {
  std::unique_ptr<CBackground> background;  // null: an empty index
  std::string name;
};
std::vector<BackgroundSlot> g_Backgrounds;

// Empties a background as the loader and the shut-down do: its own texture freed, an owned
// entry dropped, the tile grid forgotten.
void FreeBackground(CBackground* b) {
  b->bitmap.reset();
  b->width = b->height = 0;
  b->transparent = b->smooth = b->preload = false;
  b->texturePageEntry = nullptr;
  b->ownedEntry.reset();
  if (b->textureId >= 0) Texture_Free(b->textureId);
  b->textureId = -1;
  b->tileWidth = b->tileHeight = b->outputBorderX = b->outputBorderY = b->tileColumns = 0;
  b->framesPerTile = b->tileCount = 0;
  b->frameLength = 0;
  b->tileFrameTable = nullptr;
}

// Reads the tile grid of a tile-set entry at 'offset' (its version word is 2 or more). The seven
// words must be whole numbers of tiles and pixels, and the frame table must lie in the chunk.
bool ReadTileSet(ChunkReader& chunk, uint32_t offset, CBackground* b, std::string* error) {
  if (!chunk.Has(offset, kEntryTileSetBytes)) {
    return ChunkRefuse(error, "tile set header runs past its chunk");
  }
  int32_t words[7];
  for (int32_t i = 0; i < 7; ++i) words[i] = chunk.I32At(offset + 24 + 4 * static_cast<uint64_t>(i));
  static constexpr const char* kNames[7] = {"tile width",      "tile height", "output border x",
                                            "output border y", "column count", "frames per tile",
                                            "tile count"};
  for (int32_t i = 0; i < 7; ++i) {
    if (words[i] < 0) {
      return ChunkRefuse(error, std::string("negative ") + kNames[i] + " (" +
                                    std::to_string(words[i]) + ")");
    }
  }
  const uint64_t entries = uint64_t{static_cast<uint32_t>(words[6])} * static_cast<uint32_t>(words[5]);
  const uint64_t table = offset + kEntryTileSetBytes;
  if (entries > (chunk.Size() - table) / 4) {
    return ChunkRefuse(error, "tile frame table of " + std::to_string(words[6]) + " x " +
                                  std::to_string(words[5]) + " entries runs past its chunk");
  }
  b->tileWidth = words[0];
  b->tileHeight = words[1];
  b->outputBorderX = words[2];
  b->outputBorderY = words[3];
  b->tileColumns = words[4];
  b->framesPerTile = words[5];
  b->tileCount = words[6];
  const uint32_t low = chunk.U32At(offset + 56);
  const uint32_t high = chunk.U32At(offset + 60);
  b->frameLength = static_cast<int64_t>(uint64_t{high} << 32 | low);
  b->tileFrameTable = chunk.Data() + table;
  return true;
}

// Reads the entry at file offset 'offset'; 'chunk' spans the image up to the chunk's end.
bool ReadEntry(ChunkReader& chunk, const ChunkReader& file, uint32_t offset, CBackground* b,
               std::string* error) {
  FreeBackground(b);
  if (!chunk.Has(offset, kEntryPlainBytes)) return ChunkRefuse(error, "entry runs past its chunk");
  const uint32_t page = chunk.U32At(offset + 16);
  if (page != 0) {
    if (!file.Has(page, sizeof(TexturePageEntry))) {
      return ChunkRefuse(error, "page entry outside the file (offset " + std::to_string(page) + ")");
    }
    b->texturePageEntry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(file.Data()) + page);
    b->width = b->texturePageEntry->originalWidth;
    b->height = b->texturePageEntry->originalHeight;
  }
  b->transparent = chunk.U32At(offset + 4) != 0;
  b->smooth = chunk.U32At(offset + 8) != 0;
  b->preload = chunk.U32At(offset + 12) != 0;
  if (g_GameFile.header.newBehaviour && chunk.U32At(offset + 20) >= kTileSetVersion) {
    return ReadTileSet(chunk, offset, b, error);
  }
  return true;
}

}  // namespace

// ---- The list ----

bool BGND_Load(const GameChunk& c) {
  ChunkReader table(c.Payload(), c.payloadSize);
  ChunkReader chunk(c.image, c.payloadOffset + c.payloadSize);
  const ChunkReader file(c.image, c.imageSize);
  const uint32_t count = table.U32();
  Background_ClearAll();
  if (table.Failed() || !table.Fits(count, 4)) {
    ReportError("Error on load\nData file: BGND table of %u backgrounds runs past its chunk\n", count);
    return false;
  }
  g_Backgrounds.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = table.U32();
    if (offset == 0) continue;
    std::string error;
    const uint32_t nameOffset = offset >= c.payloadOffset ? chunk.U32At(offset) : 0;
    const char* name = nameOffset != 0 ? file.TextAt(nameOffset) : "";
    auto background = std::make_unique<CBackground>();
    if (offset < c.payloadOffset) {
      error = "entry outside its chunk";
    } else if (name == nullptr) {
      error = "name outside the file (offset " + std::to_string(nameOffset) + ")";
    } else {
      ReadEntry(chunk, file, offset, background.get(), &error);
    }
    if (!error.empty()) {
      g_pDebugConsole->Output("Background: background %u refused (%s)\n", i, error.c_str());
      continue;
    }
    g_Backgrounds[i] = {std::move(background), name};
  }
  return true;
}

void Background_ClearAll() { Background_FreeAll(); }

void Background_InitTextures() {
  for (BackgroundSlot& slot : g_Backgrounds) {
    CBackground* b = slot.background.get();
    if (b == nullptr || b->bitmap == nullptr) continue;
    b->textureId = Texture_CreateFromBitmap(b->bitmap.get());
    if (b->preload) Texture_Preload(b->textureId);
    if (b->texturePageEntry != nullptr && b->ownedEntry == nullptr) continue;
    const auto w = static_cast<int16_t>(b->bitmap->GetWidth());
    const auto h = static_cast<int16_t>(b->bitmap->GetHeight());
    b->ownedEntry = std::make_unique<TexturePageEntry>(
        TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(b->textureId)});
    b->texturePageEntry = b->ownedEntry.get();
  }
}

void Background_FreeAll() {
  for (BackgroundSlot& slot : g_Backgrounds) {
    if (slot.background != nullptr) FreeBackground(slot.background.get());
  }
  g_Backgrounds.clear();
  g_Backgrounds.shrink_to_fit();
}

void Background_SetForTest(int32_t index, std::unique_ptr<CBackground> background,
                           const char* name) {
  if (index < 0) return;
  if (static_cast<size_t>(index) >= g_Backgrounds.size()) g_Backgrounds.resize(static_cast<size_t>(index) + 1);
  g_Backgrounds[static_cast<size_t>(index)] = {std::move(background), name != nullptr ? name : ""};
}

// ---- Lookups ----

CBackground* Background_Get(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_Backgrounds.size()) return nullptr;
  return g_Backgrounds[static_cast<size_t>(index)].background.get();
}

bool Background_Exists(int32_t index) { return Background_Get(index) != nullptr; }

int32_t Background_Count() { return static_cast<int32_t>(g_Backgrounds.size()); }

int32_t Background_FindByName(const char* name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < g_Backgrounds.size(); ++i) {
    const BackgroundSlot& slot = g_Backgrounds[i];
    if (slot.background != nullptr && slot.name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

const char* Background_GetName(int32_t index) {
  if (!Background_Exists(index)) return "<undefined>";
  return g_Backgrounds[static_cast<size_t>(index)].name.c_str();
}

int32_t Background_GetWidth(const CBackground* background) {
  return background != nullptr ? background->width : 0;
}

int32_t Background_GetHeight(const CBackground* background) {
  return background != nullptr ? background->height : 0;
}

intptr_t Background_GetTexture(const CBackground* background) {
  if (background == nullptr) return -1;
  if (background->texturePageEntry != nullptr) {
    return reinterpret_cast<intptr_t>(background->texturePageEntry);
  }
  return background->textureId;
}

// ---- Drawing ----
// A background with neither a page entry nor a texture of its own has no image: it draws nothing.

void Background_DrawGeneral(const CBackground* b, float left, float top, float width,
                            float height, float x, float y, float xscale, float yscale,
                            float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha) {
  if (b == nullptr) return;
  const float radians = angle * kDegreesToRadians;
  if (b->texturePageEntry != nullptr) {
    TPE_DrawGeneral(b->texturePageEntry, left, top, width, height, x, y, xscale, yscale, radians,
                    c1, c2, c3, c4, alpha);
  } else if (b->textureId >= 0) {
    Texture_DrawGeneral(b->textureId, left, top, width, height, x, y, xscale, yscale, radians, c1,
                        c2, c3, c4, alpha);
  }
}

void Background_DrawPart(const CBackground* b, float left, float top, float width, float height,
                         float x, float y, float xscale, float yscale, uint32_t colour,
                         float alpha) {
  if (b == nullptr) return;
  if (b->texturePageEntry != nullptr) {
    TPE_DrawPart(b->texturePageEntry, left, top, width, height, x, y, xscale, yscale, 0.0f,
                 colour, alpha);
  } else if (b->textureId >= 0) {
    Texture_DrawPart(b->textureId, left, top, width, height, x, y, xscale, yscale, 0.0f, colour,
                     alpha);
  }
}

void Background_DrawStretched(const CBackground* b, float x, float y, float xscale, float yscale,
                              bool htiled, bool vtiled, float regionLeft, float regionTop,
                              float regionWidth, float regionHeight, uint32_t colour,
                              float alpha) {
  if (b == nullptr) return;
  if (b->texturePageEntry != nullptr) {
    TPE_DrawTiled(b->texturePageEntry, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled,
                  regionLeft, regionTop, regionWidth, regionHeight, colour, alpha);
  } else if (b->textureId >= 0) {
    Texture_DrawTiled(b->textureId, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, regionLeft,
                      regionTop, regionWidth, regionHeight, colour, alpha);
  }
}
