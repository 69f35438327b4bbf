// The sprite list: slots of sprite records and their names, the name map, and adding, replacing
// and deleting sprites while the game runs. Names live in blocks of their own so that the map's
// keys (pointers to them) stay valid while the slot arrays grow.
#include "sprite/sprite_list.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/path.h"
#include "platform/robin_hood_map.h"
#include "platform/sandbox.h"
#include "sprite/sprite.h"
#include "sprite/vector_sprite_load.h"

SpriteListHooks g_SpriteListHooks;

namespace {

// The name map starts with 128 slots.
constexpr uint32_t kNameMapCapacity = 128;
constexpr const char* kUndefinedName = "<undefined>";

struct SpriteTable {
  std::vector<std::unique_ptr<CSprite>> sprites;
  std::vector<std::unique_ptr<char[]>> names;
  RobinHoodMap<const char*, int32_t> nameMap{kNameMapCapacity};
};

SpriteTable& Table() {
  static SpriteTable table;
  return table;
}

bool InRange(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < Table().sprites.size();
}

std::unique_ptr<char[]> CopyName(const char* text) {
  const size_t n = std::strlen(text);
  auto copy = std::make_unique<char[]>(n + 1);
  std::memcpy(copy.get(), text, n + 1);
  return copy;
}

// Removes slot 'index''s name from the map when the map's entry for that text is this slot's.
void ForgetName(int32_t index) {
  SpriteTable& t = Table();
  const char* name = t.names[static_cast<size_t>(index)].get();
  if (name == nullptr) return;
  const auto* e = t.nameMap.Find(name);
  if (e != nullptr && e->value == index) t.nameMap.Remove(name);
}

std::unique_ptr<char[]> NewSpriteName(int32_t index) {
  char text[256];
  std::snprintf(text, sizeof text, "__newsprite%d", index);
  return CopyName(text);
}

// Appends a slot holding a new empty sprite named "__newsprite<index>"; the name is not yet in
// the map and the sprite's own index and name are not set.
int32_t AppendSlot() {
  SpriteTable& t = Table();
  const auto index = static_cast<int32_t>(t.sprites.size());
  t.sprites.push_back(std::make_unique<CSprite>());
  t.names.push_back(NewSpriteName(index));
  return index;
}

// A replace into an empty slot gives the slot a new sprite and, when it has none, a name.
CSprite* FillSlot(int32_t index) {
  SpriteTable& t = Table();
  auto& slot = t.sprites[static_cast<size_t>(index)];
  if (slot == nullptr) slot = std::make_unique<CSprite>();
  if (t.names[static_cast<size_t>(index)] == nullptr) t.names[static_cast<size_t>(index)] = NewSpriteName(index);
  return slot.get();
}

// Takes back the slot just appended, freeing its sprite and name.
void DropLastSlot() {
  SpriteTable& t = Table();
  t.sprites.pop_back();
  t.names.pop_back();
}

// Sets the sprite's index and name from its slot and enters the name in the map.
void Publish(int32_t index) {
  SpriteTable& t = Table();
  CSprite* s = t.sprites[static_cast<size_t>(index)].get();
  const char* name = t.names[static_cast<size_t>(index)].get();
  if (s != nullptr) {
    s->index = index;
    s->name = name;
  }
  t.nameMap.Insert(name, index);
}

bool IsUrl(const char* path) {
  return std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0;
}

// Whether the sandbox finds 'name' for reading, in the save area or the read places.
bool SandboxFileExists(const char* name) {
  if (FileExistsWrite(name)) return true;
  char path[1024];
  return SandboxPathForRead(path, sizeof path, name) == 0 && FileExistsUtf8(path);
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x | 0x20) != (y | 0x20)) return false;
  }
  return true;
}

int32_t RequestFlags(bool precise, bool transparent, bool smooth, bool preload) {
  return (precise ? kSpriteRequestPrecise : 0) | (transparent ? kSpriteRequestTransparent : 0) |
         (smooth ? kSpriteRequestSmooth : 0) | (preload ? kSpriteRequestPreload : 0);
}

// Starts the download of 'url' into slot 'index'. Without an HTTP layer that accepts it, the
// request completes at once as a failed one (no reply) and is cleaned up as the HTTP layer would,
// so the game still gets its event.
void StartDownload(const char* url, const SpriteAsyncRequest& request) {
  auto owned = std::make_unique<SpriteAsyncRequest>(request);
  if (g_SpriteListHooks.httpGet != nullptr && g_SpriteListHooks.httpGet(url, owned.get())) {
    owned.release();  // the HTTP layer calls SpriteAsyncRequest_Free after the completion
    return;
  }
  int32_t status = -1;
  Sprite_OnAsyncLoaded(url, 0, nullptr, 0, *owned, &status);
  if (g_SpriteListHooks.postImageLoaded != nullptr) {
    g_SpriteListHooks.postImageLoaded(url, request.index, 0, status);
  }
  SpriteAsyncRequest_Free(owned.release());
}

}  // namespace

// ==== Lookups ====

CSprite* Sprite_Get(int32_t index) {
  return InRange(index) ? Table().sprites[static_cast<size_t>(index)].get() : nullptr;
}

bool Sprite_Exists(int32_t index) { return Sprite_Get(index) != nullptr; }

const char* Sprite_GetName(int32_t index) {
  if (!Sprite_Exists(index)) return kUndefinedName;
  const char* name = Table().names[static_cast<size_t>(index)].get();
  return name != nullptr ? name : kUndefinedName;
}

int32_t Sprite_FindByName(const char* name) {
  if (name == nullptr) return -1;
  const auto* e = Table().nameMap.Find(name);
  return e != nullptr ? e->value : -1;
}

int32_t Sprite_Count() {
  int32_t n = 0;
  for (const auto& s : Table().sprites) n += s != nullptr ? 1 : 0;
  return n;
}

int32_t Sprite_SlotCount() { return static_cast<int32_t>(Table().sprites.size()); }

// ==== Table life ====

void Sprite_Init() {
  SpriteTable& t = Table();
  t.sprites.clear();
  t.names.clear();
  t.nameMap.Init(t.nameMap.Capacity());
}

void Sprite_FreeAll() {
  SpriteTable& t = Table();
  for (auto& s : t.sprites) {
    if (s != nullptr) s->FreeTextures();
  }
  t.sprites.clear();
  t.sprites.shrink_to_fit();
  t.names.clear();
  t.names.shrink_to_fit();
  t.nameMap.Clear();
}

void Sprite_InitTextures() {
  for (auto& s : Table().sprites) {
    if (s == nullptr) continue;
    s->CreateTextures();
    s->BuildOwnedFrames();
  }
}

void Sprite_SetSlotCount(int32_t count) {
  Sprite_Init();
  SpriteTable& t = Table();
  t.sprites.resize(static_cast<size_t>(count < 0 ? 0 : count));
  t.names.resize(t.sprites.size());
}

void Sprite_SetSlot(int32_t index, std::unique_ptr<CSprite> sprite, const char* name) {
  if (!InRange(index)) return;
  SpriteTable& t = Table();
  ForgetName(index);
  t.sprites[static_cast<size_t>(index)] = std::move(sprite);
  t.names[static_cast<size_t>(index)] = CopyName(name != nullptr ? name : "");
  Publish(index);
}

// ==== Adding, replacing, deleting ====

int32_t Sprite_AddEmpty() {
  const int32_t index = AppendSlot();
  Publish(index);
  return index;
}

SpriteAsyncRequest* Sprite_AddEmptyForExtension(int32_t* index, int32_t xOrigin, int32_t yOrigin,
                                                int32_t imageCount, int32_t flags) {
  const int32_t added = Sprite_AddEmpty();
  if (index != nullptr) *index = added;
  return std::make_unique<SpriteAsyncRequest>(
             SpriteAsyncRequest{added, imageCount, xOrigin, yOrigin, flags})
      .release();  // the extension hands it back to SpriteAsyncRequest_Free
}

void SpriteAsyncRequest_Free(void* context) {
  std::unique_ptr<SpriteAsyncRequest> request(static_cast<SpriteAsyncRequest*>(context));
}

int32_t Sprite_Add(const char* path, int32_t imageCount, bool precise, bool transparent,
                   bool smooth, bool preload, int32_t xOrigin, int32_t yOrigin) {
  if (path == nullptr) return -1;
  const int32_t index = AppendSlot();
  if (IsUrl(path)) {
    Table().nameMap.Insert(Table().names[static_cast<size_t>(index)].get(), index);
    StartDownload(path, {index, imageCount, xOrigin, yOrigin,
                         RequestFlags(precise, transparent, smooth, preload)});
    return index;
  }
  bool loaded = false;
  // Vector files are recognised by their extension.
  if (SandboxFileExists(path) && EqualsIgnoringCase(FilenameExt(path), ".qbs")) {
    loaded = Sprite_LoadVectorFile(*Table().sprites[static_cast<size_t>(index)], path, xOrigin,
                                   yOrigin);
  } else if (SandboxFileExists(path)) {
    loaded = Table().sprites[static_cast<size_t>(index)]->LoadFromFile(
        path, imageCount, precise, transparent, smooth, preload, xOrigin, yOrigin, !transparent);
  }
  if (!loaded) {
    DropLastSlot();
    return -1;
  }
  Publish(index);
  return index;
}

bool Sprite_Replace(int32_t index, const char* path, int32_t imageCount, bool precise,
                    bool transparent, bool smooth, bool preload, int32_t xOrigin,
                    int32_t yOrigin) {
  if (!InRange(index) || path == nullptr) return false;
  if (IsUrl(path)) {
    FillSlot(index);
    StartDownload(path, {index, imageCount, xOrigin, yOrigin,
                         RequestFlags(precise, transparent, smooth, preload)});
    return false;
  }
  if (!SandboxFileExists(path)) return false;
  const bool loaded = FillSlot(index)->LoadFromFile(path, imageCount, precise, transparent, smooth, preload,
                                         xOrigin, yOrigin, !transparent);
  Publish(index);
  if (g_SpriteListHooks.refreshInstances != nullptr) g_SpriteListHooks.refreshInstances(index);
  return loaded;
}

bool Sprite_Delete(int32_t index) {
  if (!Sprite_Exists(index)) return false;
  SpriteTable& t = Table();
  ForgetName(index);
  t.sprites[static_cast<size_t>(index)].reset();
  t.names[static_cast<size_t>(index)].reset();
  return true;
}

int32_t Sprite_OnAsyncLoaded(const char* url, int32_t httpStatus, const uint8_t* body,
                             uint32_t length, const SpriteAsyncRequest& request, int32_t* status) {
  *status = -1;
  CSprite* sprite = Sprite_Get(request.index);
  if (httpStatus != 200 || body == nullptr || length == 0 || sprite == nullptr) {
    return kSpriteImageLoadedEvent;
  }
  const bool transparent = (request.flags & kSpriteRequestTransparent) != 0;
  const bool loaded = sprite->LoadFromImageData(
      body, length, request.imageCount, (request.flags & kSpriteRequestPrecise) != 0,
      transparent, (request.flags & kSpriteRequestSmooth) != 0, request.xOrigin, request.yOrigin,
      !transparent);
  if (!loaded) {
    g_pRuntimeConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
  } else {
    *status = 0;
  }
  Publish(request.index);
  if (g_SpriteListHooks.refreshInstances != nullptr) {
    g_SpriteListHooks.refreshInstances(request.index);
  }
  return kSpriteImageLoadedEvent;
}

// ==== Copies ====

int32_t Sprite_Duplicate(int32_t index) {
  const CSprite* source = Sprite_Get(index);
  if (source == nullptr) return -1;
  const int32_t added = AppendSlot();
  Publish(added);
  CSprite* copy = Table().sprites[static_cast<size_t>(added)].get();
  copy->CopyFrom(*source);
  if (copy->bitmaps.empty()) {
    std::vector<TexturePageEntry> saved;
    if (copy->BitmapsFromTextures()) {
      if (copy->has_frames && copy->num_subimages > 0) {
        for (const TexturePageEntry* e : copy->frames) {
          saved.push_back(e != nullptr ? *e : TexturePageEntry{});
        }
        if (!copy->owns_frames) {
          copy->frames.clear();
          copy->has_frames = false;
        }
      }
      copy->CreateTextures();
      copy->BuildOwnedFrames();
      // A page stored at a reduced scale draws its frames at their full size from bitmaps held
      // at the reduced size.
      for (size_t n = 0; n < saved.size() && n < copy->owned_frames.size(); ++n) {
        const TexturePageEntry& was = saved[n];
        const int32_t scale = was.w > 0 ? was.cropWidth / was.w : 1;
        if (scale <= 0) continue;
        TexturePageEntry& e = copy->owned_frames[n];
        e.cropWidth = static_cast<int16_t>(e.cropWidth * scale);
        e.cropHeight = static_cast<int16_t>(e.cropHeight * scale);
        e.originalWidth = e.cropWidth;
        e.originalHeight = e.cropHeight;
      }
    } else {
      // A failed read-back keeps the shared page entries and no bitmaps.
      copy->bitmaps.clear();
    }
  }
  copy->index = added;
  copy->name = Table().names[static_cast<size_t>(added)].get();
  return added;
}

bool Sprite_Assign(int32_t destination, int32_t source) {
  if (!InRange(destination)) return false;
  const CSprite* from = Sprite_Get(source);
  if (from == nullptr) return false;
  const bool wasEmpty = !Sprite_Exists(destination);
  CSprite* to = FillSlot(destination);
  to->CopyFrom(*from);
  if (wasEmpty) {
    Publish(destination);
  } else {
    to->index = destination;
    to->name = Table().names[static_cast<size_t>(destination)].get();
  }
  return true;
}
