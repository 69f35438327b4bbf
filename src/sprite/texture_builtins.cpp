// The texture and texture-group built-ins. An argument that is a string names a texture group;
// anything else is a texture-table index, and an index without a GPU texture is skipped quietly.
// Each handler reads only the arguments passed.
#include "sprite/texture_builtins.h"

#include <iterator>
#include <vector>

#include "platform/console.h"
#include "render/texture_debug.h"
#include "render/textures.h"
#include "sprite/texture_groups.h"
#include "sprite/texture_table.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/array_builtins.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

GRTexture* TextureOf(int32_t index) {
  const TextureSlot* slot = Texture_GetRecord(index);
  return slot != nullptr ? slot->texture : nullptr;
}

bool IsGroupName(int32_t argc, const RValue* args) {
  const RValue* v = ArgGet(argc, args, 0);
  return v != nullptr && v->Kind() == kKindString;
}

// The group the first argument names, or null after writing "<name>(): Texture group %s not
// found\n".
const TextureGroup* GroupArg(int32_t argc, const RValue* args, const char* name) {
  const char* groupName = ArgGetString(argc, args, 0);
  const TextureGroup* group = TextureGroup_FindByName(groupName);
  if (group == nullptr) {
    g_pRuntimeConsole->Output("%s(): Texture group %s not found\n", name,
                              groupName != nullptr ? groupName : "");
  }
  return group;
}

// Applies 'op' to the texture the argument names, or to every texture of the group it names.
template <void (*Op)(GRTexture*)>
void ForTextures(int32_t argc, const RValue* args, const char* name) {
  if (!IsGroupName(argc, args)) {
    GRTexture* t = TextureOf(ArgGetInt32(argc, args, 0));
    if (t != nullptr) Op(t);
    return;
  }
  const TextureGroup* group = GroupArg(argc, args, name);
  if (group == nullptr) return;
  for (int32_t index : group->textures) {
    GRTexture* t = TextureOf(index);
    if (t != nullptr) Op(t);
  }
}

void F_TexturePrefetch(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  ForTextures<GR_Texture_Prefetch>(argc, args, "texture_prefetch");
}

void F_TextureFlush(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  ForTextures<GR_Texture_Flush>(argc, args, "texture_flush");
}

bool MadeOnGpu(const GRTexture* t) { return t != nullptr && (t->flags & kTexObjectsMade) != 0; }

void F_TextureIsReady(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  if (!IsGroupName(argc, args)) {
    RValue_SetReal(&result, MadeOnGpu(TextureOf(ArgGetInt32(argc, args, 0))) ? 1.0 : 0.0);
    return;
  }
  const TextureGroup* group = GroupArg(argc, args, "texture_is_ready");
  if (group == nullptr) return;
  bool ready = true;
  for (int32_t index : group->textures) ready = ready && MadeOnGpu(TextureOf(index));
  RValue_SetReal(&result, ready ? 1.0 : 0.0);
}

void F_TextureDebugMessages(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Texture_SetDebugLevel(ArgGetInt32(argc, args, 0));
  RValue_SetReal(&result, -1.0);
}

// A group's member list as a new array of reals; an empty one for an unknown group.
template <int Kind>
void F_TextureGroupGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  static constexpr const char* kNames[] = {"texturegroup_get_textures", "texturegroup_get_sprites",
                                           "texturegroup_get_fonts", "texturegroup_get_tilesets"};
  if (argc != 1) {
    ReportError("%s() - needs the name of the texture group", kNames[Kind]);
    RValue_SetReal(&result, -1.0);
    return;
  }
  std::vector<double> ids;
  const TextureGroup* group = TextureGroup_FindByName(ArgGetString(argc, args, 0));
  if (group != nullptr) {
    if constexpr (Kind == 0) {
      for (int32_t index : group->textures) ids.push_back(index);
    } else {
      const FileIdList& list =
          Kind == 1 ? group->sprites : (Kind == 2 ? group->fonts : group->tilesets);
      for (int32_t i = 0; i < list.count; ++i) ids.push_back(list[i]);
    }
  }
  RValue_CreateRealArrayOf(&result, ids.data(), static_cast<int32_t>(ids.size()));
}

constexpr BuiltinDef kTextureBuiltins[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_TexturePrefetch, 1},
    {"texture_flush", F_TextureFlush, 1},
    {"texturegroup_get_textures", F_TextureGroupGet<0>, 1},
    {"texturegroup_get_sprites", F_TextureGroupGet<1>, 1},
    {"texturegroup_get_fonts", F_TextureGroupGet<2>, 1},
    {"texturegroup_get_tilesets", F_TextureGroupGet<3>, 1},
    {"texture_debug_messages", F_TextureDebugMessages, 1},
};

}  // namespace

void Texture_RegisterGroupBuiltins() {
  CodeRegisterBuiltins(kTextureBuiltins, std::size(kTextureBuiltins));
}

const char* Texture_GroupNameOf(int32_t index) {
  const TextureGroup* group = TextureGroup_FindByTexture(index);
  return group != nullptr ? group->name : nullptr;
}
