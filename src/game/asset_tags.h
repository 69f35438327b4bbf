// Asset tags and asset lookup by name. Every asset is named by its type (kAssetType*) and its
// index in its kind's table; the tag table holds each tag text once, and tags are compared by
// the identity of that text. The TAGS chunk fills both maps; tags added at run time are owned
// copies kept until the program ends. A game without a TAGS chunk starts with no tags: queries
// answer empty and the first added tag makes the maps. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/chunk_reader.h"

constexpr int32_t kAssetTypeObject = 0;
constexpr int32_t kAssetTypeSprite = 1;
constexpr int32_t kAssetTypeSound = 2;
constexpr int32_t kAssetTypeRoom = 3;
constexpr int32_t kAssetTypeBackground = 4;
constexpr int32_t kAssetTypePath = 5;
constexpr int32_t kAssetTypeScript = 6;
constexpr int32_t kAssetTypeFont = 7;
constexpr int32_t kAssetTypeTimeline = 8;
constexpr int32_t kAssetTypeTileset = 9;
constexpr int32_t kAssetTypeShader = 10;
constexpr int32_t kAssetTypeSequence = 11;
constexpr int32_t kAssetTypeAnimCurve = 12;

// One asset's tags, in the order they were given (removal moves the last into the gap).
struct AssetTagList {
  std::vector<const char*> tags;
};

// ---- The TAGS chunk ----
// Reads the chunk into fresh maps; false (with a console line) for an unknown version or a table
// that runs past the chunk or the file. An empty payload carries no tags.
bool Tags_LoadChunk(const GameChunk& chunk);
// Forgets every tag and list (start of every chunk pass).
void Tags_Free();

// ---- Tags ----
// Rewrites 'names' into the tag table's canonical texts, dropping unknown ones (with 'add', a
// missing non-empty name is copied into the table and kept). Returns the new count.
int32_t Tags_Lookup(std::vector<const char*>* names, bool add);
bool Asset_AddTags(int32_t index, int32_t type, std::vector<const char*> names);
bool Asset_RemoveTags(int32_t index, int32_t type, std::vector<const char*> names);
bool Asset_ClearTags(int32_t index, int32_t type);
bool Asset_HasTags(int32_t index, int32_t type, std::vector<const char*> names, bool all);
// Null when the asset has no list.
const AssetTagList* Asset_GetTags(int32_t index, int32_t type);
// The indices of the assets of 'type' (-1: any) carrying any of the tags, each once, in map
// order; empty when none of the names is a tag.
std::vector<int32_t> Tag_GetAssetIds(std::vector<const char*> names, int32_t type);
// The names of the assets carrying any of the tags, each once, in map order.
std::vector<const char*> Tag_GetAssets(std::vector<const char*> names);

// ---- Lookup by name ----
// The asset's name when it exists, else null (also for a type above 12).
const char* Asset_GetByTypeAndIndex(int32_t index, int32_t type);
// Tries objects, sprites, sounds, backgrounds (tile sets in the newer format), paths, fonts,
// timelines, scripts, rooms, shaders, sequences, animation curves: the first kind holding the
// name wins. Index -1 and '*type' unchanged when none does.
void Asset_FindByName(const char* name, int32_t* index, int32_t* type);

// Registers asset_get_index, asset_get_type and the tag built-ins.
void AssetTags_RegisterBuiltins();
