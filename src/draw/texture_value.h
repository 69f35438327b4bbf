// Resolves a script texture value to a texture of the texture table: a registered page entry
// gives its texture, any other value is taken as an index. Values are never told apart by
// magnitude and never followed as addresses.
#pragma once

#include <cstdint>

struct GRTexture;
struct RValue;

enum class TextureValueKind { kTexture, kNone, kUnresolved };

struct ResolvedTexture {
  TextureValueKind kind = TextureValueKind::kNone;
  GRTexture* texture = nullptr;  // set for kTexture
};

// kTexture for a used entry (or a registered page entry of one); kNone for -1 or an index that
// names no used entry below the table's size; kUnresolved for anything else.
ResolvedTexture Draw_ResolveTextureValue(const RValue* value);
