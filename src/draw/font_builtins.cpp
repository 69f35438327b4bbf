// Handlers of the font built-ins over the font table (font_list.h) and the font record (font.h).
// A font argument is an index; a bad index is an empty slot to every handler, never a crash.
// font_get_texture hands out the font's page entry (registered with the texture table, so a
// texture value is never told from an index by its magnitude) or its texture index.
#include "draw/font_builtins.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "draw/font.h"
#include "draw/font_list.h"
#include "platform/utf8.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/array_builtins.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

// Each handler here reads its arguments by position through the ArgGet helpers, asks the font
// table or the font record for the answer and writes it into result. Handlers that need the record
// get it from FontArg and must cope with null, by reporting an error, answering a fixed default or
// leaving result as it came. The ones that answer with a struct build it through NewStruct and add
// members one by one. kFontBuiltins ties script names to handlers, and Font_RegisterBuiltins hands
// that table over and then calls Text_RegisterBuiltins, so one call sets up both groups.
void Text_RegisterBuiltins();

namespace {

constexpr const char* kNoTextureFont = "trying to get texture from non-existing font";

// The font is argument 0 in the handlers that use this. Font_Get gives null for a negative index,
// an index past the count and a deleted slot, so a caller must test before it reads a field. The
// table owns the record: do not keep the pointer past the handler, since deleting or replacing the
// font destroys it.
CFontKX* FontArg(int32_t argc, RValue* args) { return Font_Get(ArgGetInt32(argc, args, 0)); }

// The glyph position on the font's texture: plus the page entry's source corner.
void GlyphTexel(const CFontKX& f, const FontGlyph& g, double* x, double* y) {
  *x = g.x + (f.tpe != nullptr ? f.tpe->x : 0);
  *y = g.y + (f.tpe != nullptr ? f.tpe->y : 0);
}

// Makes value a new struct and gives it its prototype before any member is added. Null means no
// struct was made, and callers then return without adding members.
QBObjectBase* NewStruct(RValue* value) {
  QBObjectBase* s = RValueSetNewStruct(value);
  if (s != nullptr) Object_SetupPrototype(s);
  return s;
}

void F_FontAddEnableAa(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Font_SetAddAA(ArgGetBool(argc, args, 0));
}

void F_FontAddGetEnableAa(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Font_GetAddAA() ? 1.0 : 0.0);
}

// Arguments are the sprite, the first character code, the proportional flag and the separation.
// The sprite is tested here so that its absence is reported; the -1 is the same answer
// Font_AddFromSprite gives for a font that did not come out valid, so a script has one failure
// value to test.
void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t sprite = ArgGetInt32(argc, args, 0);
  if (!Sprite_Exists(sprite)) {
    ReportErrorText("Trying to create font from non-existing sprite.");
    RValue_SetReal(&result, -1.0);
    return;
  }
  // With first character 65 and a sprite of three frames, the font covers the characters A, B and
  // C.
  RValue_SetReal(&result, Font_AddFromSprite(sprite, ArgGetInt32(argc, args, 1),
                                             ArgGetBool(argc, args, 2),
                                             ArgGetInt32(argc, args, 3)));
}

// Same checks and answers as font_add_sprite, but argument 1 is a string that lists the
// characters, so they need not be consecutive codes.
void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t sprite = ArgGetInt32(argc, args, 0);
  if (!Sprite_Exists(sprite)) {
    ReportErrorText("Trying to create font from non-existing sprite.");
    RValue_SetReal(&result, -1.0);
    return;
  }
  RValue_SetReal(&result, Font_AddFromSpriteExt(sprite, ArgGetString(argc, args, 1),
                                                ArgGetBool(argc, args, 2),
                                                ArgGetInt32(argc, args, 3)));
}

// The checks both replace built-ins make before replacing; false when the sprite is missing.
bool ReplaceChecks(int32_t font, int32_t sprite) {
  // A missing font is reported but does not decide the answer; the sprite alone does. The table
  // function makes its own range check on the index afterwards, so an index outside the table
  // still ends as 0.
  if (!Font_Exists(font)) ReportErrorText("Trying to replace non-existing font.");
  if (Sprite_Exists(sprite)) return true;
  ReportErrorText("Trying to replace font from non-existing sprite.");
  return false;
}

void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t font = ArgGetInt32(argc, args, 0), sprite = ArgGetInt32(argc, args, 1);
  // Stays false when the checks fail, so the script gets 0 both for a refused sprite and for a
  // replacement that failed.
  bool done = false;
  if (ReplaceChecks(font, sprite)) {
    done = Font_ReplaceSprite(font, sprite, ArgGetInt32(argc, args, 2), ArgGetBool(argc, args, 3),
                              ArgGetInt32(argc, args, 4));
  }
  RValue_SetReal(&result, done ? 1.0 : 0.0);
}

void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t font = ArgGetInt32(argc, args, 0), sprite = ArgGetInt32(argc, args, 1);
  bool done = false;
  if (ReplaceChecks(font, sprite)) {
    done = Font_ReplaceSpriteExt(font, sprite, ArgGetString(argc, args, 2),
                                 ArgGetBool(argc, args, 3), ArgGetInt32(argc, args, 4));
  }
  RValue_SetReal(&result, done ? 1.0 : 0.0);
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t font = ArgGetInt32(argc, args, 0);
  // Font_Delete would also answer false for an empty slot; the test comes first so that the error
  // is reported.
  if (!Font_Exists(font)) {
    ReportErrorText("Trying to delete non-existing font.");
    RValue_SetReal(&result, 0.0);
    return;
  }
  RValue_SetReal(&result, Font_Delete(font) ? 1.0 : 0.0);
}

void F_FontExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Font_Exists(ArgGetInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // No null test is needed: Font_GetName checks the index itself and answers "<undefined>" for an
  // empty slot.
  RValueSetRefString(&result, Font_GetName(ArgGetInt32(argc, args, 0)));
}

void F_FontGetFontname(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CFontKX* f = FontArg(argc, args);
  RValueSetRefString(&result, f != nullptr ? f->GetFontName() : "");
}

void F_FontGetSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CFontKX* f = FontArg(argc, args);
  RValue_SetReal(&result, f != nullptr ? f->GetSize() : 0.0);
}

void F_FontGetBold(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CFontKX* f = FontArg(argc, args);
  // The null test must come first, as && stops there. A missing font therefore answers 0, just
  // like a font that is not bold; font_exists tells the two apart.
  RValue_SetReal(&result, f != nullptr && f->IsBold() ? 1.0 : 0.0);
}

void F_FontGetItalic(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CFontKX* f = FontArg(argc, args);
  RValue_SetReal(&result, f != nullptr && f->IsItalic() ? 1.0 : 0.0);
}

void F_FontGetFirst(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CFontKX* f = FontArg(argc, args);
  // No font answers -1 rather than 0, because 0 is itself a character code.
  RValue_SetReal(&result, f != nullptr ? f->GetFirst() : -1.0);
}

void F_FontGetLast(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CFontKX* f = FontArg(argc, args);
  RValue_SetReal(&result, f != nullptr ? f->GetLast() : -1.0);
}

void F_FontSetCacheSize(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
}

void F_FontCacheGlyph(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CFontKX* f = FontArg(argc, args);
  if (f == nullptr) {
    ReportErrorText(kNoTextureFont);
    return;
  }
  // The glyph is looked up by character code. When the font has none for it, the handler returns
  // without touching result.
  const FontGlyph* g = f->GetGlyph(static_cast<uint32_t>(ArgGetInt32(argc, args, 1)));
  if (g == nullptr) return;
  double x = 0.0, y = 0.0;
  // Positions are on the whole texture page, not within the font's own area: a page entry at x 100
  // and a glyph at x 12 give 112.
  GlyphTexel(*f, *g, &x, &y);
  QBObjectBase* s = NewStruct(&result);
  if (s == nullptr) return;
  s->AddRealMember("x", x, kFlagsAllMember);
  s->AddRealMember("y", y, kFlagsAllMember);
}

void F_FontGetUvs(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CFontKX* f = FontArg(argc, args);
  if (f == nullptr) {
    ReportErrorText(kNoTextureFont);
    return;
  }
  const TexturePageEntry* e = f->tpe;
  // A slot is only looked up through a page entry, so a non-null slot also proves that e is
  // non-null. The array at the end relies on this when it reads e.
  const TextureSlot* slot = e != nullptr ? Texture_GetRecord(e->texture) : nullptr;
  // Without a record or a known texture size there is nothing to scale by, so the answer is the
  // whole texture. The order is left, top, right, bottom. Otherwise an entry at x 256 with a crop
  // width of 128 on a texture 1024 wide gives 0.25 for left and 0.375 for right.
  if (slot == nullptr || slot->uScale == 0.0f || slot->vScale == 0.0f) {
    RValue_CreateRealArray(&result, 4, 0.0, 0.0, 1.0, 1.0);
    return;
  }
  // uScale and vScale are 1 / the GPU texture's size.
  RValue_CreateRealArray(&result, 4, static_cast<double>(e->x * slot->uScale),
                         static_cast<double>(e->y * slot->vScale),
                         static_cast<double>((e->x + e->cropWidth) * slot->uScale),
                         static_cast<double>((e->y + e->cropHeight) * slot->vScale));
}

// One glyph's struct of font_get_info.
void GlyphInfo(const CFontKX& f, const FontGlyph& g, RValue* value) {
  QBObjectBase* s = NewStruct(value);
  if (s == nullptr) return;
  // A sprite font's glyph struct has the single member "char", taken from the glyph's w field.
  // Position, size and kerning are left out, so a script must not expect them for such fonts.
  if (f.IsSpriteFont()) {
    s->AddRealMember("char", g.w, kFlagsAllMember);
    return;
  }
  double x = 0.0, y = 0.0;
  GlyphTexel(f, g, &x, &y);
  s->AddRealMember("char", g.ch, kFlagsAllMember);
  s->AddRealMember("x", x, kFlagsAllMember);
  s->AddRealMember("y", y, kFlagsAllMember);
  s->AddRealMember("w", g.w, kFlagsAllMember);
  s->AddRealMember("h", g.h, kFlagsAllMember);
  s->AddRealMember("shift", g.shift, kFlagsAllMember);
  s->AddRealMember("offset", g.offset, kFlagsAllMember);
  // The "kerning" member exists only when the glyph has pairs, so a script has to check for it
  // before reading it.
  if (g.kerning_count > 0) {
    std::vector<double> pairs;
    // The pairs are flattened into one array as other, amount, other, amount: two pairs give four
    // numbers.
    pairs.reserve(2 * static_cast<size_t>(g.kerning_count));
    const FontKerningPair* p = g.Pairs();
    for (int32_t i = 0; i < g.kerning_count; ++i) {
      FontKerningPair pair;
      // The pair is copied out bytewise, so the read does not depend on how the pair is aligned in
      // the file image.
      std::memcpy(&pair, p + i, sizeof(pair));
      pairs.push_back(pair.other);
      pairs.push_back(pair.amount);
    }
    ScopedRValue kerning;
    RValue_CreateRealArrayOf(&kerning.v, pairs.data(), static_cast<int32_t>(pairs.size()));
    s->AddValueMember("kerning", &kerning.v, kFlagsAllMember);
  }
}

void F_FontGetInfo(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CFontKX* f = FontArg(argc, args);
  // No error is reported for a missing font here; result simply keeps the value it came with.
  if (f == nullptr) return;
  QBObjectBase* s = NewStruct(&result);
  if (s == nullptr) return;
  s->AddRealMember("ascenderOffset", f->ascenderOffset, kFlagsAllMember);
  s->AddRealMember("ascender", f->ascender, kFlagsAllMember);
  s->AddRealMember("size", f->size, kFlagsAllMember);
  s->AddRealMember("spriteIndex", f->spriteIndex, kFlagsAllMember);
  s->AddRealMember("texture", f->GetDrawTexture(), kFlagsAllMember);
  s->AddStringMember("name", f->GetFontName(), kFlagsAllMember);
  s->AddBoolMember("bold", f->IsBold(), kFlagsAllMember);
  s->AddBoolMember("italic", f->IsItalic(), kFlagsAllMember);
  ScopedRValue glyphs;
  // A second struct serves as a map from a character to its glyph struct. If it cannot be made,
  // the script still gets the font's other members, without "glyphs".
  QBObjectBase* table = NewStruct(&glyphs.v);
  if (table == nullptr) return;
  for (const FontGlyph* g : f->glyphs) {
    // The buffer is zeroed so that the bytes Utf8_PutChar writes, at most four for one character,
    // are followed by a terminator. Character 65 gives the key "A"; character 233 gives a key of
    // two bytes.
    char key[8] = {};
    char* cursor = key;
    Utf8_PutChar(&cursor, g->ch);
    ScopedRValue glyph;
    GlyphInfo(*f, *g, &glyph.v);
    table->AddValueMember(key, &glyph.v, kFlagsAllMember);
  }
  s->AddValueMember("glyphs", &glyphs.v, kFlagsAllMember);
}

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CFontKX* f = FontArg(argc, args);
  if (f == nullptr) {
    ReportErrorText(kNoTextureFont);
    return;
  }
  result.flags = 0;
  result.kind = kKindPtr;
  // The value is of pointer kind in both cases. A font with a page entry stores the entry's
  // address; one without stores its texture index in the integer field of the same value, so the
  // kind alone does not say which it is.
  if (f->tpe != nullptr) {
    result.ptr = f->tpe;
  } else {
    result.v64 = f->texture;
  }
}

// The number is the argument count listed for the name. font_replace_sprite reads positions 0 to 4
// and is listed with 5, so a handler that starts to read a further position needs its number
// raised here too.
constexpr BuiltinDef kFontBuiltins[] = {
    {"font_add_enable_aa", F_FontAddEnableAa, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAa, 0},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontname, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_set_cache_size", F_FontSetCacheSize, 2},
    {"font_get_uvs", F_FontGetUvs, 2},
    {"font_get_info", F_FontGetInfo, 1},
    {"font_cache_glyph", F_FontCacheGlyph, 2},
    {"font_get_texture", F_FontGetTexture, 1},
};

}  // namespace

void Font_RegisterBuiltins() {
  // The length comes from the array itself, so adding a row is all that a new font built-in needs
  // here.
  CodeRegisterBuiltins(kFontBuiltins, std::size(kFontBuiltins));
  Text_RegisterBuiltins();
}
