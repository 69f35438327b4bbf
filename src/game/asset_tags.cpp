// Asset tags, the TAGS chunk, asset lookup by name and their built-ins.
#include "game/asset_tags.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string>

#include "audio/audio_sound.h"
#include "data/game_image.h"
#include "instance/object_types.h"
#include "instance/path.h"
#include "instance/timelines.h"
#include "platform/console.h"
#include "platform/robin_hood_map.h"
#include "room/background.h"
#include "room/room_list.h"
#include "sprite/sprite_list.h"
#include "value/array.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/array_builtins.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

namespace {

// Keeps a list of tags per asset and answers tag and name queries for scripts. Tags_LoadChunk
// fills two maps from the game file, one of tag texts and one from a packed type-and-index key to
// that asset's list; tags added later join the same maps. Tags are compared by address, so
// functions that take tag names first pass them through Tags_Lookup, which swaps each for the
// table's own pointer. The built-ins decode arguments with AssetArg and TagArgs, call those
// functions and turn the answer into a script value. Tags_Free ends the life of the lists and the
// added texts.
constexpr uint32_t kTagsVersion = 1;
constexpr uint32_t kMapCapacity = 128;

// The tag table (text to its canonical text), the asset map (asset key to its list) and what
// they own: the lists and the texts of tags added at run time.
struct TagMaps {
  // The value is the pointer that stands for the tag; an equal text held elsewhere is turned into
  // it by a lookup here.
  RobinHoodMap<const char*, const char*> tags{kMapCapacity};
  RobinHoodMap<uint32_t, AssetTagList*> assets{kMapCapacity};
  // Held through unique_ptr so that the raw pointers in the asset map stay good when this vector
  // grows.
  std::vector<std::unique_ptr<AssetTagList>> lists;
  // A deque, because growth at its end never moves the strings already in it: the tag map keeps
  // their c_str(), and a short string may store its characters inside the string object itself.
  std::deque<std::string> addedTexts;
};

struct AssetTagState {
  std::unique_ptr<TagMaps> maps;  // null until a TAGS chunk loads or a tag is added
};
AssetTagState g_AssetTags;

// Creates the maps on first use. Query paths test the pointer for null instead, so asking about
// tags never creates them.
TagMaps& Maps() {
  if (g_AssetTags.maps == nullptr) g_AssetTags.maps = std::make_unique<TagMaps>();
  return *g_AssetTags.maps;
}

// Packs the type into the top byte and the index into the low 24 bits: type 1, index 5 gives
// 0x01000005. The mask would turn index -1 into 0xFFFFFF, which is why adding, removing and
// clearing refuse a negative index before they get here.
uint32_t AssetKey(int32_t index, int32_t type) {
  return (static_cast<uint32_t>(type) << 24) | (static_cast<uint32_t>(index) & 0xFFFFFFu);
}

AssetTagList* FindList(int32_t index, int32_t type) {
  if (g_AssetTags.maps == nullptr) return nullptr;
  auto* entry = g_AssetTags.maps->assets.Find(AssetKey(index, type));
  return entry != nullptr ? entry->value : nullptr;
}

// Called only after FindList has found nothing for the key, so that an asset keeps a single list.
AssetTagList* NewList(uint32_t key) {
  TagMaps& maps = Maps();
  maps.lists.push_back(std::make_unique<AssetTagList>());
  AssetTagList* list = maps.lists.back().get();
  if (!maps.assets.Insert(key, list)) {
    // The list just pushed is still the last, so this drops exactly the one that no map entry
    // refers to.
    maps.lists.pop_back();
    return nullptr;
  }
  return list;
}

// Compares pointers, not characters: a tag that has not been through Tags_Lookup would be missed
// even with the same spelling.
bool Holds(const AssetTagList& list, const char* tag) {
  return std::find(list.tags.begin(), list.tags.end(), tag) != list.tags.end();
}

// Drops the half-filled maps so that a failed load leaves no tags behind, and returns false so the
// loader can return the call itself. References into the maps are dead afterwards.
bool LoadFailed(const char* what) {
  g_pOutputConsole->Output("TAGS: %s\n", what);
  Tags_Free();
  return false;
}

}  // namespace

// ---- The TAGS chunk ----

bool Tags_LoadChunk(const GameChunk& chunk) {
  // Comes before every early return, so an empty chunk or an unknown version also leaves no tags
  // from an earlier load.
  Tags_Free();
  if (chunk.payloadSize == 0) return true;
  // Two readers share the work: r walks the chunk in order, while file resolves the offsets found
  // there, which count from the start of the whole image.
  ChunkReader r(chunk.Payload(), chunk.payloadSize);
  ChunkReader file(chunk.image, chunk.imageSize);
  const uint32_t version = r.U32();
  if (r.Failed()) return LoadFailed("the chunk is too short for its version");
  if (version != kTagsVersion) {
    g_pOutputConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", static_cast<int32_t>(version),
                             static_cast<int32_t>(kTagsVersion));
    return false;
  }
  TagMaps& maps = Maps();
  const uint32_t tagCount = r.U32();
  // Checking room for the whole list of 4-byte offsets here lets the loop read them without
  // testing the reader each time.
  if (r.Failed() || !r.Fits(tagCount, 4)) return LoadFailed("the tag list runs past the chunk");
  for (uint32_t i = 0; i < tagCount; ++i) {
    const char* text = file.TextAt(r.U32());
    if (text == nullptr) return LoadFailed("a tag name lies outside the file");
    // Stores the pointer into the file image and not a copy, so the image has to outlive the tag
    // maps.
    maps.tags.Insert(text, text);
  }
  const uint32_t assetCount = r.U32();
  if (r.Failed() || !r.Fits(assetCount, 4)) return LoadFailed("the asset list runs past the chunk");
  for (uint32_t i = 0; i < assetCount; ++i) {
    const uint32_t entry = r.U32();
    int32_t key = 0;
    int32_t count = 0;
    // An entry is a key at +0, a count at +4 and 4-byte text offsets from +8; with count 3 at
    // 0x100 they sit at 0x108, 0x10C and 0x110. Offsets are widened to 64 bits so that adding to
    // one near the top cannot wrap, and a negative count is refused before the cast would make it
    // huge.
    if (!file.I32At(entry, &key, "TAGS asset entry") ||
        !file.I32At(uint64_t{entry} + 4, &count, "TAGS asset entry") || count < 0 ||
        !file.TableAt(uint64_t{entry} + 8, static_cast<uint64_t>(count), "TAGS asset tags")) {
      return LoadFailed("an asset entry runs past the file");
    }
    // FindList packs these two halves back into the same key, so an entry for an asset already
    // seen reaches its existing list.
    AssetTagList* list = FindList(key & 0xFFFFFF, static_cast<uint32_t>(key) >> 24);
    if (list == nullptr) list = NewList(static_cast<uint32_t>(key));
    if (list == nullptr) return LoadFailed("out of memory");
    // When a key repeats in the chunk, the later entry replaces the earlier one's tags instead of
    // adding to them.
    list->tags.clear();
    list->tags.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      const char* text = file.TextAt(file.U32At(uint64_t{entry} + 8 + 4 * uint64_t(k)));
      if (text == nullptr) return LoadFailed("an asset's tag name lies outside the file");
      list->tags.push_back(text);
    }
  }
  return true;
}

void Tags_Free() { g_AssetTags.maps.reset(); }

// ---- Tags ----

int32_t Tags_Lookup(std::vector<const char*>* names, bool add) {
  // Compacts in place: kept never passes the position being read, so no unread name is
  // overwritten. With {"a", unknown, "b"} and no adding, "b" moves to slot 1 and the vector
  // shrinks to 2. Duplicates are kept.
  size_t kept = 0;
  for (const char* name : *names) {
    if (name == nullptr) continue;
    const char* canonical = nullptr;
    if (g_AssetTags.maps != nullptr) {
      if (auto* e = g_AssetTags.maps->tags.Find(name)) canonical = e->value;
    }
    // The empty string is never added as a tag, so it is dropped unless the table already has it.
    if (canonical == nullptr && add && name[0] != '\0') {
      TagMaps& maps = Maps();
      maps.addedTexts.emplace_back(name);
      // The map must refer to the owned copy, since the caller's text may not last beyond the
      // call.
      canonical = maps.addedTexts.back().c_str();
      if (!maps.tags.Insert(canonical, canonical)) {
        maps.addedTexts.pop_back();
        canonical = nullptr;
      }
    }
    if (canonical != nullptr) (*names)[kept++] = canonical;
  }
  names->resize(kept);
  return static_cast<int32_t>(kept);
}

// True when at least one tag is new to the asset. The list is made before the names are resolved,
// so an asset given only empty names may end up with an empty list and the answer false.
bool Asset_AddTags(int32_t index, int32_t type, std::vector<const char*> names) {
  if (index < 0) return false;
  AssetTagList* list = FindList(index, type);
  if (list == nullptr) list = NewList(AssetKey(index, type));
  if (list == nullptr) return false;
  Tags_Lookup(&names, true);
  bool added = false;
  for (const char* tag : names) {
    // Tests the list as it grows, so a name given twice in one call is stored once.
    if (Holds(*list, tag)) continue;
    list->tags.push_back(tag);
    added = true;
  }
  return added;
}

// Looks names up without adding, so trying to remove an unknown tag does not create it.
bool Asset_RemoveTags(int32_t index, int32_t type, std::vector<const char*> names) {
  if (index < 0) return false;
  AssetTagList* list = FindList(index, type);
  if (list == nullptr) return false;
  Tags_Lookup(&names, false);
  bool removed = false;
  for (const char* tag : names) {
    auto it = std::find(list->tags.begin(), list->tags.end(), tag);
    if (it == list->tags.end()) continue;
    *it = list->tags.back();
    // The last tag has already been copied over the removed one, so no others shift: removing a
    // from {a, b, c} leaves {c, b}.
    list->tags.pop_back();
    removed = true;
  }
  return removed;
}

// Keeps the emptied list for later adds; true means that the asset had a list, even one already
// empty.
bool Asset_ClearTags(int32_t index, int32_t type) {
  if (index < 0) return false;
  AssetTagList* list = FindList(index, type);
  if (list == nullptr) return false;
  list->tags.clear();
  return true;
}

bool Asset_HasTags(int32_t index, int32_t type, std::vector<const char*> names, bool all) {
  const AssetTagList* list = FindList(index, type);
  if (list == nullptr) return false;
  // Counted before the lookup shrinks the vector, since the difference is the only trace of
  // dropped names.
  const size_t asked = names.size();
  Tags_Lookup(&names, false);
  if (all && names.size() != asked) return false;  // a name that is no tag at all
  // With no names left, "all" holds trivially and "any" cannot; an asset without a list has
  // already answered false for both.
  if (names.empty()) return all;
  for (const char* tag : names) {
    const bool has = Holds(*list, tag);
    if (all && !has) return false;
    if (!all && has) return true;
  }
  return all;
}

const AssetTagList* Asset_GetTags(int32_t index, int32_t type) { return FindList(index, type); }

namespace {

// Calls fn(key) once for every asset carrying any of 'names' (already canonical), in map order.
template <typename Fn>
void ForEachTagged(const std::vector<const char*>& names, Fn&& fn) {
  // Uses the maps without a null test, so callers must have made sure that they exist.
  g_AssetTags.maps->assets.ForEach([&](auto& entry) {
    const AssetTagList& list = *entry.value;
    for (const char* tag : names) {
      if (Holds(list, tag)) {
        fn(entry.key);
        // Leaves only the lambda for this entry; the walk goes on with the next asset, and one
        // matching several tags is reported once.
        return;
      }
    }
  });
}

}  // namespace

std::vector<int32_t> Tag_GetAssetIds(std::vector<const char*> names, int32_t type) {
  std::vector<int32_t> ids;
  // The null test has to come first: it is what allows ForEachTagged to use the maps, as a lookup
  // without adding never creates them.
  if (g_AssetTags.maps == nullptr || Tags_Lookup(&names, false) == 0) return ids;
  ForEachTagged(names, [&](uint32_t key) {
    // Undoes AssetKey: 0x01000005 splits into type 1 and index 5.
    if (type == -1 || static_cast<int32_t>(key >> 24) == type) {
      ids.push_back(static_cast<int32_t>(key & 0xFFFFFFu));
    }
  });
  return ids;
}

std::vector<const char*> Tag_GetAssets(std::vector<const char*> names) {
  std::vector<const char*> found;
  if (g_AssetTags.maps == nullptr || Tags_Lookup(&names, false) == 0) return found;
  ForEachTagged(names, [&](uint32_t key) {
    const char* name = Asset_GetByTypeAndIndex(static_cast<int32_t>(key & 0xFFFFFFu),
                                               static_cast<int32_t>(key >> 24));
    // Tagged assets that do not exist, or whose type has no name lookup, are left out, so this can
    // give fewer entries than Tag_GetAssetIds does for the same tags.
    if (name != nullptr) found.push_back(name);
  });
  return found;
}

// ---- Lookup by name ----

const char* Asset_GetByTypeAndIndex(int32_t index, int32_t type) {
  // Existence is tested before the name is asked for, except for sounds, whose name function is
  // called directly.
  switch (type) {
    case kAssetTypeObject: return Object_Exists(index) ? Object_GetName(index) : nullptr;
    case kAssetTypeSprite: return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    case kAssetTypeRoom: return Room_Exists(index) ? Room_GetName(index) : nullptr;
    case kAssetTypeSound: return Audio_GetSoundName(index);
    case kAssetTypeBackground:
    case kAssetTypeTileset:
      return Background_Exists(index) ? Background_GetName(index) : nullptr;
    case kAssetTypePath: return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case kAssetTypeScript:
      return Script_Get(index) != nullptr ? Script_GetName(index) : nullptr;
    case kAssetTypeTimeline: return TimeLine_Exists(index) ? TimeLine_Name(index) : nullptr;
    default: return nullptr;  // fonts, shaders, sequences and curves are not loaded
  }
}

void Asset_FindByName(const char* name, int32_t* index, int32_t* type) {
  *index = -1;
  if (name == nullptr) return;
  // Backgrounds and tile sets share one table, so the game file's format decides which type a
  // match reports.
  const int32_t backgroundType =
      g_GameFile.header.newBehaviour ? kAssetTypeTileset : kAssetTypeBackground;
  struct Kind {
    int32_t type;
    int32_t (*find)(const char*);
  };
  const Kind kinds[] = {
      {kAssetTypeObject, Object_Find},       {kAssetTypeSprite, Sprite_FindByName},
      {kAssetTypeSound, Audio_FindSoundByName},
      {backgroundType, Background_FindByName}, {kAssetTypePath, Path_FindByName},
      {kAssetTypeTimeline, TimeLine_Find},   {kAssetTypeScript, Script_FindByName},
      {kAssetTypeRoom, Room_FindByName},
  };
  // The table's order settles name clashes: a name shared by an object and a script gives the
  // object.
  for (const Kind& k : kinds) {
    const int32_t found = k.find(name);
    if (found >= 0) {
      *index = found;
      *type = k.type;
      return;
    }
  }
}

// ---- Built-ins ----

namespace {

// Starts from an empty array, so an empty list still gives the script an array; the built-ins use
// this to set their result before checking arguments.
void SetStringArray(RValue& result, const std::vector<const char*>& texts) {
  RValue_CreateRealArrayOf(&result, static_cast<const double*>(nullptr), 0);
  for (const char* text : texts) {
    ScopedRValue item;
    RValueSetString(&item.v, text);
    RValue_ArrayPush(&result, &item.v);
  }
}

// The tag names of argument 'position': one string, or every string item of an array; null
// (with a console line) for anything else.
bool TagArgs(int32_t argc, const RValue* args, int32_t position, const char* builtin,
             std::vector<const char*>* names) {
  names->clear();
  const RValue* v = ArgGet(argc, args, position);
  if (v != nullptr && v->Kind() == kKindString) {
    names->push_back(ArgGetString(argc, args, position));
    return true;
  }
  if (v != nullptr && v->Kind() == kKindArray) {
    const RefDynamicArrayOfRValue* array = v->pArray;
    if (array == nullptr) {
      g_pRuntimeConsole->Output("%s: array parameter %d invalid\n", builtin, position + 1);
      return false;
    }
    // Items that are not strings are skipped silently and do not count as asked for: ["a", 5] asks
    // about "a" alone.
    for (int32_t i = 0; i < array->length; ++i) {
      const RValue& item = array->items[i];
      // Passes the item as a one-argument list so that the ordinary string reader can be used on
      // it.
      if (item.Kind() == kKindString) names->push_back(ArgGetString(1, &item, 0));
    }
    return true;
  }
  g_pRuntimeConsole->Output("%s: parameter %d should be string or array of strings\n", builtin,
                            position + 1);
  return false;
}

// The asset named by argument 0: a name, or an index with its type in argument 'typeArg'.
// False (reported) when a numeric asset comes without its type.
bool AssetArg(int32_t argc, const RValue* args, int32_t typeArg, const char* builtin,
              int32_t* index, int32_t* type) {
  *index = -1;
  *type = -1;
  const RValue* v = ArgGet(argc, args, 0);
  if (v != nullptr && v->Kind() == kKindString) {
    // A name brings its own type, so a type argument is ignored. An unknown name still returns
    // true, with index and type both -1, and is left to the caller's function to turn down.
    Asset_FindByName(ArgGetString(argc, args, 0), index, type);
    return true;
  }
  // typeArg counts from zero, so with typeArg 2 a call needs three arguments: asset, tags, type.
  if (argc <= typeArg) {
    ReportError("%s() - asset type argument is required", builtin);
    return false;
  }
  *index = ArgGetInt32(argc, args, 0);
  *type = ArgGetInt32(argc, args, typeArg);
  return true;
}

enum class TagOp { kAdd, kRemove, kHasAll, kHasAny };

// asset_add_tags, asset_remove_tags, asset_has_tags and asset_has_any_tag: (asset, tags[, type]).
template <TagOp Op>
void F_AssetTagOp(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  constexpr const char* name = Op == TagOp::kAdd      ? "asset_add_tags"
                               : Op == TagOp::kRemove ? "asset_remove_tags"
                               : Op == TagOp::kHasAll ? "asset_has_tag"
                                                      : "asset_has_any_tag";
  // Set first so that each early return below already answers false.
  RValue_SetBool(&result, false);
  if (argc != 2 && argc != 3) {
    ReportError("%s() - wrong number of arguments", name);
    return;
  }
  int32_t index = -1;
  int32_t type = -1;
  std::vector<const char*> names;
  if (!AssetArg(argc, args, 2, name, &index, &type)) return;
  if (!TagArgs(argc, args, 1, Op == TagOp::kHasAny ? "asset_has_tag" : name, &names)) return;
  bool answer = false;
  // Op is a template argument, so each instance runs one fixed case; the two queries differ only
  // in the last flag.
  switch (Op) {
    case TagOp::kAdd: answer = Asset_AddTags(index, type, std::move(names)); break;
    case TagOp::kRemove: answer = Asset_RemoveTags(index, type, std::move(names)); break;
    case TagOp::kHasAll: answer = Asset_HasTags(index, type, std::move(names), true); break;
    case TagOp::kHasAny: answer = Asset_HasTags(index, type, std::move(names), false); break;
  }
  RValue_SetBool(&result, answer);
}

void F_AssetClearTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetBool(&result, false);
  if (argc != 1 && argc != 2) {
    ReportErrorText("asset_clear_tags() - wrong number of arguments");
    return;
  }
  int32_t index = -1;
  int32_t type = -1;
  if (!AssetArg(argc, args, 1, "asset_clear_tags", &index, &type)) return;
  RValue_SetBool(&result, Asset_ClearTags(index, type));
}

void F_AssetGetTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Gives an empty array for a refused call and for an asset without a list.
  SetStringArray(result, {});
  if (argc != 1 && argc != 2) {
    ReportErrorText("asset_get_tags() - wrong number of arguments");
    return;
  }
  int32_t index = -1;
  int32_t type = -1;
  if (!AssetArg(argc, args, 1, "asset_get_tags", &index, &type)) return;
  if (const AssetTagList* list = Asset_GetTags(index, type)) SetStringArray(result, list->tags);
}

void F_TagGetAssetIds(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_CreateRealArrayOf(&result, static_cast<const double*>(nullptr), 0);
  if (argc != 2) {
    ReportErrorText("tag_get_asset_ids() - wrong number of arguments");
    return;
  }
  std::vector<const char*> names;
  if (!TagArgs(argc, args, 0, "tag_get_asset_ids", &names)) return;
  const std::vector<int32_t> ids = Tag_GetAssetIds(std::move(names), ArgGetInt32(argc, args, 1));
  // Script arrays hold reals, so the integer ids are converted before the array is made; no
  // matches gives a length of 0.
  std::vector<double> reals(ids.begin(), ids.end());
  RValue_CreateRealArrayOf(&result, reals.data(), static_cast<int32_t>(reals.size()));
}

void F_TagGetAssets(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetStringArray(result, {});
  if (argc != 1) {
    ReportErrorText("tag_get_assets() - wrong number of arguments");
    return;
  }
  std::vector<const char*> names;
  if (!TagArgs(argc, args, 0, "tag_get_assets", &names)) return;
  SetStringArray(result, Tag_GetAssets(std::move(names)));
}

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Stays -1 when no asset has the name, and that is the script's answer.
  int32_t index = -1;
  int32_t type = -1;
  Asset_FindByName(ArgGetString(argc, args, 0), &index, &type);
  RValue_SetReal(&result, index);
}

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t index = -1;
  int32_t type = -1;
  Asset_FindByName(ArgGetString(argc, args, 0), &index, &type);
  RValue_SetReal(&result, index >= 0 ? type : -1);
}

constexpr BuiltinDef kAssetBuiltins[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
    {"tag_get_asset_ids", F_TagGetAssetIds, 2},
    {"tag_get_assets", F_TagGetAssets, 1},
    {"asset_get_tags", F_AssetGetTags, 1},
    {"asset_add_tags", F_AssetTagOp<TagOp::kAdd>, 2},
    {"asset_remove_tags", F_AssetTagOp<TagOp::kRemove>, 2},
    {"asset_has_tags", F_AssetTagOp<TagOp::kHasAll>, 2},
    {"asset_has_any_tag", F_AssetTagOp<TagOp::kHasAny>, 2},
    {"asset_clear_tags", F_AssetClearTags, 1},
};

}  // namespace

// Makes the functions above callable by name; it leaves the tag maps uncreated.
void AssetTags_RegisterBuiltins() { CodeRegisterBuiltins(kAssetBuiltins, std::size(kAssetBuiltins)); }
