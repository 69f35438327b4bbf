// The texture table.
#include "sprite/texture_table.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "render/render_hooks.h"
#include "render/textures.h"
#include "sprite/bitmap32.h"
#include "value/rvalue.h"

namespace {

// Records are allocated one by one and never move: callers may keep a record's address.
std::vector<std::unique_ptr<TextureSlot>> g_slots;

// New surfaces get depth buffers while this is on (a script switch).
bool g_surfaceDepth = true;

// The texture-page entries handed to scripts as texture values.
std::unordered_set<const TexturePageEntry*> g_pageEntries;

// A size of zero or less gives a factor of 0 instead of a division by zero, so every coordinate
// scaled by it becomes 0.
float Reciprocal(int32_t size) { return size > 0 ? 1.0f / static_cast<float>(size) : 0.0f; }

// Fills a fresh entry for 'texture'; no texture leaves the entry free and gives -1.
int32_t Fill(GRTexture* texture, int32_t width, int32_t height, int32_t gpuWidth,
             int32_t gpuHeight) {
  if (texture == nullptr) return -1;
  // Texture_AllocSlot does not reserve the entry. No other allocation may run before 'used' is set
  // below, or both callers would get the same index.
  const int32_t index = Texture_AllocSlot();
  TextureSlot& slot = *g_slots[index];
  slot.texture = texture;
  slot.width = static_cast<int16_t>(width);
  slot.height = static_cast<int16_t>(height);
  // The scales come from the GPU size while the record keeps the logical size. An image 100 wide
  // on a texture 128 wide gets uScale 1/128, and Texture_GetWidthUV then gives 100/128 = 0.78125.
  slot.uScale = Reciprocal(gpuWidth);
  slot.vScale = Reciprocal(gpuHeight);
  slot.used = 1;
  // The texture carries its own table index, so the link between record and texture runs both
  // ways.
  texture->textureIndex = index;
  return index;
}

}  // namespace

// A reused entry still holds the sizes and scales of its last owner until Fill overwrites them.
int32_t Texture_AllocSlot() {
  for (size_t i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i]->used == 0) return static_cast<int32_t>(i);
  }
  g_slots.push_back(std::make_unique<TextureSlot>());
  return static_cast<int32_t>(g_slots.size() - 1);
}

int32_t Texture_Create(int32_t width, int32_t height, const void* data, uint32_t size) {
  GRTexture* t = nullptr;
  // The byte count alone picks the path: 64 x 64 with 16384 bytes is raw, and any other count is
  // read as a blob. The product is taken in 64 bits so that large sizes cannot wrap round to match
  // 'size'.
  if (width > 0 && height > 0 &&
      static_cast<uint64_t>(size) == static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4) {
    t = GR_Texture_CreateSized(static_cast<const uint32_t*>(data), width, height);
  } else {
    t = GR_Texture_CreateFromBlob(static_cast<const uint8_t*>(data), size, nullptr, false);
  }
  if (t == nullptr) return -1;
  // The logical size is the caller's even when the data was a blob; only the scales follow the
  // texture that was made.
  return Fill(t, width, height, t->width, t->height);
}

int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap) {
  if (bitmap == nullptr) return -1;
  const int32_t w = bitmap->GetWidth();
  const int32_t h = bitmap->GetHeight();
  return Texture_Create(w, h, bitmap->GetPixels().data(), static_cast<uint32_t>(bitmap->GetByteSize()));
}

int32_t Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, int32_t option,
                            int32_t kind) {
  int32_t flags = 0;
  // 'option' counts only for render targets. Option 1 with depth on gives 2 + 8 + 4 = 14; option 0
  // with depth off gives 2.
  if (renderTarget) flags = 2 + 8 * option + (g_surfaceDepth ? 4 : 0);
  const int32_t format = kind == 1 ? 12 : kind == 2 ? 13 : 6;
  GRTexture* t = GR_Texture_Create(width, height, 0, flags, format);
  if (t == nullptr) return -1;
  return Fill(t, width, height, t->width, t->height);
}

int32_t Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha) {
  if (width <= 0 || height <= 0 || alpha == nullptr) return -1;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint32_t> pixels(count);
  // Only the top byte varies: an alpha of 0x80 becomes 0x80FFFFFF.
  for (size_t i = 0; i < count; ++i) pixels[i] = 0x00FFFFFFu | static_cast<uint32_t>(alpha[i]) << 24;
  GRTexture* t = GR_Texture_Create(width, height, 0, 0, 6);
  if (t == nullptr) return -1;
  // The pixels can't be stored without a buffer. No entry refers to the texture yet, so it must be
  // destroyed here or it would leak.
  if (t->pixels == nullptr) {
    GR_Texture_Destroy(t);
    return -1;
  }
  GR_Texture_SetPixels(t, width, height, pixels.data());
  return Fill(t, width, height, t->width, t->height);
}

int32_t Texture_AddFromTXTR(const uint8_t* blob, uint32_t size, bool flag) {
  GRTextureInfo info;
  GRTexture* t = GR_Texture_CreateFromBlob(blob, size, &info, flag);
  if (t == nullptr) return -1;
  return Fill(t, t->width, t->height, t->width, t->height);
}

int32_t Texture_AddFromBlob(const uint8_t* blob, uint32_t size) {
  return Texture_AddFromTXTR(blob, size, false);
}

// The table takes the texture over: Texture_Free and Texture_FreeAll will destroy it. A null
// texture gives -1.
int32_t Texture_AddExisting(GRTexture* texture, int32_t width, int32_t height) {
  return Fill(texture, width, height, width, height);
}

// The other accessors go through this check, so a freed entry looks the same to them as an index
// out of range.
TextureSlot* Texture_GetRecord(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_slots.size()) return nullptr;
  TextureSlot* slot = g_slots[index].get();
  return slot->used != 0 ? slot : nullptr;
}

// Freeing the same index twice is harmless while the entry stays unused. Once the entry is reused,
// an old index names the new texture and would free that one.
void Texture_Free(int32_t index) {
  TextureSlot* slot = Texture_GetRecord(index);
  if (slot == nullptr) return;
  if (slot->texture != nullptr) GR_Texture_Destroy(slot->texture);
  slot->texture = nullptr;
  slot->used = 0;
}

bool Texture_Exists(int32_t index) { return Texture_GetRecord(index) != nullptr; }

GRTexture* Texture_Get(int32_t index) {
  const TextureSlot* slot = Texture_GetRecord(index);
  return slot != nullptr ? slot->texture : nullptr;
}

float Texture_GetWidthUV(int32_t index) {
  const TextureSlot* slot = Texture_GetRecord(index);
  return slot != nullptr ? static_cast<float>(slot->width) * slot->uScale : 1.0f;
}

float Texture_GetHeightUV(int32_t index) {
  const TextureSlot* slot = Texture_GetRecord(index);
  return slot != nullptr ? static_cast<float>(slot->height) * slot->vScale : 1.0f;
}

void Texture_Preload(int32_t index) { (void)Texture_Get(index); }

void Texture_SetPriority(int32_t index, int32_t priority) {
  (void)priority;
  (void)Texture_Get(index);
}

void Texture_FlushAll(bool all) {
  // This walks the graphics layer's own list, not the table, so textures without an entry are
  // reached too. The next link is read after the flush, so a flush must leave the texture record
  // alive.
  for (GRTexture* t = GR_Texture_First(); t != nullptr; t = t->next) {
    if (all || (t->flags & kTexKeep) == 0) GR_Texture_Flush(t);
  }
}

// Record addresses held by callers become invalid here, and also in Texture_FreeAll.
void Texture_FreeTable() { g_slots.clear(); }

void Texture_FreeAll() {
  // Surfaces own render targets of this table: their records go first, with their textures.
  if (g_RenderHooks.surfaceReleaseAllTextures != nullptr) g_RenderHooks.surfaceReleaseAllTextures();
  for (auto& slot : g_slots) {
    if (slot->used != 0 && slot->texture != nullptr) GR_Texture_Destroy(slot->texture);
  }
  g_slots.clear();
}

int32_t Texture_Count() { return static_cast<int32_t>(g_slots.size()); }

// The switch is read only when a render target is created; existing ones keep what they have.
void Texture_SetSurfaceDepth(bool on) { g_surfaceDepth = on; }

bool Texture_GetSurfaceDepth() { return g_surfaceDepth; }

// Entries are held as a set: registering one twice is the same as once, and a single unregister
// removes it. The entry must be unregistered before its memory goes away, since
// Texture_PageEntryOfValue would still hand it out.
void Texture_RegisterPageEntry(const TexturePageEntry* entry) {
  if (entry != nullptr) g_pageEntries.insert(entry);
}

void Texture_UnregisterPageEntry(const TexturePageEntry* entry) { g_pageEntries.erase(entry); }

void Texture_ClearPageEntries() { g_pageEntries.clear(); }

TexturePageEntry* Texture_PageEntryOfValue(const RValue* value) {
  if (value == nullptr || value->Kind() != kKindPtr) return nullptr;
  // The pointer serves only as a lookup key here, so a value that really holds an index simply
  // isn't found.
  const auto* entry = static_cast<const TexturePageEntry*>(value->ptr);
  if (g_pageEntries.count(entry) == 0) return nullptr;
  return const_cast<TexturePageEntry*>(entry);
}
