// The TGIN table: u32 version, u32 count, count u32 group offsets; a group is six u32 offsets
// (name, texture, sprite, skeleton sprite, font and tile set lists), a list a u32 count and that
// many u32 ids. Every offset and count is checked against the file before anything is sized by
// it, and the whole chunk is read before the new groups replace the old ones.
#include "sprite/texture_groups.h"

#include <algorithm>
#include <utility>

namespace {

std::vector<TextureGroup> g_textureGroups;

constexpr const char* kListNames[] = {"texture", "sprite", "skeleton sprite", "font", "tile set"};

// The texture-table indices of the atlas pages of sprite 'spriteId''s skeleton data, page 0
// first. Sprites carry no skeleton data yet, so no sprite has atlas pages.
std::vector<int32_t> SkeletonAtlasTextures(int32_t spriteId) {
  (void)spriteId;
  return {};
}

// Reads the list at 'offset' of 'file'; offset 0 gives an empty list.
bool ReadList(const ChunkReader& file, uint32_t offset, FileIdList* list) {
  *list = {};
  if (offset == 0) return true;
  if (!file.Has(offset, 4)) return false;
  const uint32_t count = ReadLE32(file.Data() + offset);
  if (count > INT32_MAX || !file.Has(offset + 4ull, 4ull * count)) return false;
  list->data = file.Data() + offset + 4;
  list->count = static_cast<int32_t>(count);
  return true;
}

std::string GroupError(uint32_t group, const std::string& what, uint32_t offset) {
  return "TGIN group " + std::to_string(group) + (what.empty() ? "" : "'s " + what) +
         " lies outside the file (offset " + std::to_string(offset) + ")";
}

// Reads group 'index' from its record at 'offset'; empty text on success, else what was wrong.
std::string ReadGroup(const ChunkReader& file, uint32_t index, uint32_t offset, TextureGroup* g) {
  if (!file.Has(offset, 24)) return GroupError(index, "", offset);
  uint32_t fields[6];
  for (int f = 0; f < 6; ++f) fields[f] = ReadLE32(file.Data() + offset + 4 * f);
  if (fields[0] != 0) {
    g->name = file.TextAt(fields[0]);
    if (g->name == nullptr) return GroupError(index, "name", fields[0]);
  }
  FileIdList fileTextures;
  FileIdList* lists[] = {&fileTextures, &g->sprites, &g->skeletonSprites, &g->fonts, &g->tilesets};
  for (int l = 0; l < 5; ++l) {
    if (!ReadList(file, fields[l + 1], lists[l])) {
      return GroupError(index, std::string(kListNames[l]) + " list", fields[l + 1]);
    }
  }
  // The file's entries first, then each skeleton sprite's atlas pages in list order.
  g->fileTextureCount = fileTextures.count;
  g->textures.reserve(static_cast<size_t>(fileTextures.count));
  for (int32_t i = 0; i < fileTextures.count; ++i) g->textures.push_back(fileTextures[i]);
  for (int32_t i = 0; i < g->skeletonSprites.count; ++i) {
    const std::vector<int32_t> pages = SkeletonAtlasTextures(g->skeletonSprites[i]);
    g->textures.insert(g->textures.end(), pages.begin(), pages.end());
  }
  return {};
}

}  // namespace

bool TGIN_Load(const GameChunk& chunk, std::string* error) {
  ChunkReader r(chunk.Payload(), chunk.payloadSize);
  const ChunkReader file(chunk.image, chunk.imageSize);
  const int32_t version = r.I32();
  if (r.Failed()) return ChunkRefuse(error, "TGIN chunk is too short for its version");
  if (version > 1) {
    return ChunkRefuse(error, "TGIN version " + std::to_string(version) + " is refused (versions up to 1 are read)");
  }
  const int32_t count = r.I32();
  if (r.Failed() || (count > 0 && !r.Fits(static_cast<uint32_t>(count), 4))) {
    return ChunkRefuse(error, "TGIN table of " + std::to_string(static_cast<uint32_t>(count)) +
                             " groups runs past its chunk");
  }
  std::vector<TextureGroup> groups(static_cast<size_t>(std::max(count, 0)));
  for (uint32_t i = 0; i < groups.size(); ++i) {
    std::string problem = ReadGroup(file, i, r.U32(), &groups[i]);
    if (!problem.empty()) return ChunkRefuse(error, std::move(problem));
  }
  g_textureGroups = std::move(groups);
  return true;
}

void TGIN_RemapTextures(std::span<const int32_t> textureIndices) {
  for (TextureGroup& g : g_textureGroups) {
    for (int32_t i = 0; i < g.fileTextureCount; ++i) {
      const auto entry = static_cast<uint32_t>(g.textures[static_cast<size_t>(i)]);
      if (entry < textureIndices.size()) g.textures[static_cast<size_t>(i)] = textureIndices[entry];
    }
  }
}

void TextureGroup_FreeAll() {
  g_textureGroups.clear();
  g_textureGroups.shrink_to_fit();
}

const TextureGroup* TextureGroup_FindByName(const char* name) {
  if (name == nullptr) return nullptr;
  for (const TextureGroup& g : g_textureGroups) {
    if (g.name != nullptr && std::strcmp(g.name, name) == 0) return &g;
  }
  return nullptr;
}

const TextureGroup* TextureGroup_FindByTexture(int32_t index) {
  for (const TextureGroup& g : g_textureGroups) {
    if (std::find(g.textures.begin(), g.textures.end(), index) != g.textures.end()) return &g;
  }
  return nullptr;
}

int32_t TextureGroup_Count() { return static_cast<int32_t>(g_textureGroups.size()); }
