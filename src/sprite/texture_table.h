// The texture table: every texture the runner draws with is named by its index here. An entry
// holds the GPU texture record with the image's own size and the factors that turn texel
// positions into texture coordinates (the GPU texture may be padded to powers of two). A freed
// entry keeps its record and is reused, lowest index first; the table grows by one entry when
// every entry is in use. Texture-page entries locate an image as a rectangle of a texture.
// Main thread only.
#pragma once

#include <cstdint>

struct GRTexture;
struct RValue;
class CBitmap32;

struct TextureSlot {
  GRTexture* texture = nullptr;  // null once freed
  int16_t width = 0;             // the image's logical size in pixels
  int16_t height = 0;
  float uScale = 0.0f;           // 1 / the GPU texture's width
  float vScale = 0.0f;           // 1 / the GPU texture's height
  uint8_t used = 0;
};

// A TPAG item, used in place in the data file image: 22 bytes of signed 16-bit little-endian
// fields. After loading, 'texture' is a texture-table index. Drawing treats a crop size of 0 as 1.
#pragma pack(push, 1)
struct TexturePageEntry {
  int16_t x, y;                    // source rectangle on the texture, in texels
  int16_t w, h;
  int16_t xOffset, yOffset;        // the trimmed image inside the untrimmed frame
  int16_t cropWidth, cropHeight;   // drawn size of the trimmed image, in frame pixels
  int16_t originalWidth, originalHeight;  // the whole frame
  int16_t texture;
};
#pragma pack(pop)
static_assert(sizeof(TexturePageEntry) == 22);

// ---- The table ----
// The first unused entry, or a new zero-filled one appended; not yet marked used.
int32_t Texture_AllocSlot();
// 'size' == width x height x 4: raw 32-bit pixels, copied into a power-of-two texture; otherwise
// 'data' is a texture blob of 'size' bytes. -1 when no texture could be made.
int32_t Texture_Create(int32_t width, int32_t height, const void* data, uint32_t size);
// -1 for a null bitmap.
int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap);
// An empty texture; a render target keeps its exact size. Kind 1 and 2 choose the float formats.
int32_t Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, int32_t option,
                            int32_t kind);
// White pixels with the alpha of 'alpha' (width x height bytes, row by row); -1 on failure.
int32_t Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* alpha);
// One TXTR entry's blob; size and scales come from the blob itself. -1 when it makes no texture.
int32_t Texture_AddFromTXTR(const uint8_t* blob, uint32_t size, bool flag);
int32_t Texture_AddFromBlob(const uint8_t* blob, uint32_t size);
// Wraps an existing GPU texture; the scales are 1/width and 1/height.
int32_t Texture_AddExisting(GRTexture* texture, int32_t width, int32_t height);
// Destroys the GPU texture and frees the entry; a bad index does nothing.
void Texture_Free(int32_t index);
bool Texture_Exists(int32_t index);
TextureSlot* Texture_GetRecord(int32_t index);
GRTexture* Texture_Get(int32_t index);
// width x u scale (the fraction of the GPU texture the image covers), 1.0 for a bad index.
float Texture_GetWidthUV(int32_t index);
float Texture_GetHeightUV(int32_t index);
// Hints for the platform; nothing to do here beyond checking the index.
void Texture_Preload(int32_t index);
void Texture_SetPriority(int32_t index, int32_t priority);
// Releases the device objects of every texture ('all' false: only those without the keep flag).
void Texture_FlushAll(bool all);
// Forgets every record without touching GPU textures (the graphics start).
void Texture_FreeTable();
// Shut-down: destroys every used entry's GPU texture and forgets every record.
void Texture_FreeAll();
// Number of entries, used or not.
int32_t Texture_Count();

// ---- Surface depth buffers ----
// Whether render targets made from now on get a depth buffer (on at start).
void Texture_SetSurfaceDepth(bool on);
bool Texture_GetSurfaceDepth();

// ---- Texture values of scripts ----
// A script texture value is a pointer-kind value holding either a texture-table index or a
// texture-page entry. It holds a page entry only when its pointer is one registered here by the
// code that handed the entry out; any other value is an index. Values are never told apart by
// magnitude, and no pointer is followed before it is found among the registered entries.
void Texture_RegisterPageEntry(const TexturePageEntry* entry);
void Texture_UnregisterPageEntry(const TexturePageEntry* entry);
void Texture_ClearPageEntries();
// The registered page entry the value holds, or null when it holds none.
TexturePageEntry* Texture_PageEntryOfValue(const RValue* value);
