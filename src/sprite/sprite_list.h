// The sprite list: every sprite is named by its index here. The data file's sprites take indices
// 0 to n - 1 and sprites added while the game runs are appended after them. Invariant: indices
// are never reused by additions (a deleted sprite leaves an empty slot; every add appends), and
// a failed add takes its slot back at once, so the next add gets the same index. Names map to
// indices through a Robin Hood map that compares the text, not only its hash. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class CSprite;

// What a URL add remembers until its download completes.
struct SpriteAsyncRequest {
  int32_t index = 0;
  int32_t imageCount = 0;
  int32_t xOrigin = 0;
  int32_t yOrigin = 0;
  int32_t flags = 0;  // bit 0 precise, bit 1 transparent, bit 2 smooth, bit 3 preload
};
constexpr int32_t kSpriteRequestPrecise = 1;
constexpr int32_t kSpriteRequestTransparent = 2;
constexpr int32_t kSpriteRequestSmooth = 4;
constexpr int32_t kSpriteRequestPreload = 8;

// The asynchronous event subtype a finished URL load fires (Image Loaded).
constexpr int32_t kSpriteImageLoadedEvent = 60;

// The calls the sprite list makes into higher layers; null entries do the least.
struct SpriteListHooks {
  // Flags every instance using 'sprite' for a bounding-box refresh; null: nothing.
  void (*refreshInstances)(int32_t sprite) = nullptr;
  // Starts the download of 'url'; the HTTP layer calls Sprite_OnAsyncLoaded when it finishes and
  // then frees the request. False (and null): no download could be started, and the request
  // completes at once as failed.
  bool (*httpGet)(const char* url, SpriteAsyncRequest* request) = nullptr;
  // Posts the Image Loaded event of a finished URL load; null: nothing is posted.
  void (*postImageLoaded)(const char* url, int32_t index, int32_t httpStatus, int32_t status) = nullptr;
};
extern SpriteListHooks g_SpriteListHooks;

// ---- Lookups (never report) ----
// The slot's record (null for an empty slot or an index outside the list).
CSprite* Sprite_Get(int32_t index);
bool Sprite_Exists(int32_t index);
// The slot's name, or "<undefined>".
const char* Sprite_GetName(int32_t index);
// The index of the sprite named 'name', or -1.
int32_t Sprite_FindByName(const char* name);
// The number of slots holding a sprite.
int32_t Sprite_Count();
// The number of slots, empty or not.
int32_t Sprite_SlotCount();

// ---- Table life ----
// Empties the list and its name map (start of every chunk pass).
void Sprite_Init();
// Shut-down: frees every sprite's textures, every sprite and every name.
void Sprite_FreeAll();
// Makes frame textures and own page entries for every sprite holding frame bitmaps (start-up;
// sprites drawing from the data file's pages are left as they are).
void Sprite_InitTextures();
// Replaces the list with 'count' empty slots (the data file's sprite table).
void Sprite_SetSlotCount(int32_t count);
// Stores 'sprite' named 'name' at slot 'index' (inside the list), replacing what was there, and
// enters the name in the map; sets the sprite's index and name.
void Sprite_SetSlot(int32_t index, std::unique_ptr<CSprite> sprite, const char* name);

// ---- Adding, replacing, deleting ----
// Appends an empty sprite named "__newsprite<index>"; returns its index.
int32_t Sprite_AddEmpty();
// For a native extension that fetches image data itself: appends an empty sprite as
// Sprite_AddEmpty does, writes its index to '*index' and returns a new request {index, image
// count, origin, flags} to complete with Sprite_OnAsyncLoaded and free with
// SpriteAsyncRequest_Free.
SpriteAsyncRequest* Sprite_AddEmptyForExtension(int32_t* index, int32_t xOrigin, int32_t yOrigin,
                                                int32_t imageCount, int32_t flags);
// The clean-up of a URL load: deletes the SpriteAsyncRequest 'context' carries (null: nothing).
void SpriteAsyncRequest_Free(void* context);
// sprite_add: an image file (or a ".qbs" vector file, not read yet) from the sandbox, or a URL
// whose download completes later. -1 on failure, with nothing left behind.
int32_t Sprite_Add(const char* path, int32_t imageCount, bool precise, bool transparent,
                   bool smooth, bool preload, int32_t xOrigin, int32_t yOrigin);
// sprite_replace: reloads slot 'index' from an image file or URL (false for a URL: it completes
// later).
bool Sprite_Replace(int32_t index, const char* path, int32_t imageCount, bool precise,
                    bool transparent, bool smooth, bool preload, int32_t xOrigin,
                    int32_t yOrigin);
// sprite_delete: false for an index outside the list or an empty slot.
bool Sprite_Delete(int32_t index);
// sprite_duplicate: a new slot "__newsprite<index>" holding a copy of sprite 'index' that owns
// its frames (read back from the texture pages when the source has no bitmaps); -1 for an index
// outside the list or an empty slot.
int32_t Sprite_Duplicate(int32_t index);
// sprite_assign: the sprite at 'destination' (an empty slot gets a new one) becomes a copy of
// the sprite at 'source', keeping its own name and index. False for a bad index or a missing
// source.
bool Sprite_Assign(int32_t destination, int32_t source);
// Completes a URL load: decodes 'body' into the request's sprite when the status is 200 and the
// body is not empty. '*status' becomes the event's "status": 0 only when the sprite was loaded,
// -1 otherwise. Returns the event subtype to fire.
int32_t Sprite_OnAsyncLoaded(const char* url, int32_t httpStatus, const uint8_t* body,
                             uint32_t length, const SpriteAsyncRequest& request, int32_t* status);
