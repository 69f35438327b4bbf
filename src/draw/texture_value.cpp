// Texture values of the shader and vertex-buffer built-ins.
#include "draw/texture_value.h"

#include "sprite/texture_table.h"
#include "vm/arguments.h"

// Sorts a script value into a table texture, no texture or unresolved, trying it as a registered
// page entry before reading it as a table index.
ResolvedTexture Draw_ResolveTextureValue(const RValue* value) {
  if (value == nullptr) return {};
  if (const TexturePageEntry* e = Texture_PageEntryOfValue(value)) {
    if (!Texture_Exists(e->texture)) return {TextureValueKind::kUnresolved, nullptr};
    return {TextureValueKind::kTexture, Texture_Get(e->texture)};
  }
  const int64_t t = ArgGetPointerOrNumber(1, value, 0);
  if (t >= INT32_MIN && t <= INT32_MAX && Texture_Exists(static_cast<int32_t>(t))) {
    return {TextureValueKind::kTexture, Texture_Get(static_cast<int32_t>(t))};
  }
  // An unused entry inside the table counts as no texture, just like -1.
  if (t == -1 || (t >= 0 && t < Texture_Count())) return {};
  return {TextureValueKind::kUnresolved, nullptr};
}
