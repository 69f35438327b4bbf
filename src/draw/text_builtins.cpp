// Handlers of the text built-ins: the text state, the twelve drawing names over the four drawing
// entries of text_draw.h, and measuring. A drawn value of any kind draws as its text form; a
// measured value is read as a string.
#include <iterator>

#include "draw/text_draw.h"
#include "platform/memory_manager.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/value_text.h"

// Maps script calls for text onto the entries of text_draw.h and lists them in a table that
// Text_RegisterBuiltins hands to the VM. A handler converts its arguments by position, calls one
// entry, and writes any answer into the result value. Fonts and alignment live in text_draw.cpp,
// so a setter here affects later draws and a font change also affects later measuring. Forms
// without separation and width pass -1 for both, which means the font's line height and no
// wrapping.
void Text_RegisterBuiltins();

namespace {

constexpr int32_t kTextBytes = 1024;  // the text form's first buffer; it grows as needed

// The text form of argument 'index', in a block freed with the object.
class ValueText {
 public:
  // RValueToString gets the addresses of the buffer and its capacity so that it can swap in a
  // larger block. The cursor is a separate variable, which leaves text_ at the start of the block.
  ValueText(int32_t argc, RValue* args, int32_t index) {
    const RValue* value = ArgGet(argc, args, index);
    capacity_ = kTextBytes;
    text_ = static_cast<char*>(MemoryManager::Alloc(capacity_, __FILE__, __LINE__, true));
    if (text_ == nullptr) return;
    char* cursor = text_;
    if (value != nullptr) RValueToString(&cursor, &text_, &capacity_, value);
  }
  ~ValueText() { MemoryManager::Free(text_); }
  // A copy would hold the same pointer, and the block would be freed twice.
  ValueText(const ValueText&) = delete;
  ValueText& operator=(const ValueText&) = delete;
  // Falls back to an empty string when the allocation failed, so the drawing entries always get a
  // readable pointer.
  const char* c_str() const { return text_ != nullptr ? text_ : ""; }

 private:
  char* text_ = nullptr;
  int32_t capacity_ = 0;
};

float F(int32_t argc, RValue* args, int32_t i) { return ArgGetFloat(argc, args, i); }
int32_t I(int32_t argc, RValue* args, int32_t i) { return ArgGetInt32(argc, args, i); }
// Goes through a signed integer and keeps the bits, so a script value of -1 becomes 0xFFFFFFFF.
uint32_t C(int32_t argc, RValue* args, int32_t i) {
  return static_cast<uint32_t>(ArgGetInt32(argc, args, i));
}

// Reports the stored index, which stays the same when that font is deleted later, although drawing
// then uses the default font.
void F_DrawGetFont(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Text_GetFont());
}
void F_DrawSetFont(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Text_SetFont(I(argc, args, 0));
}
void F_DrawGetHalign(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Text_GetHAlign());
}
// Reading back may differ from what was set: 5 is stored as 0.
void F_DrawSetHalign(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Text_SetHAlign(I(argc, args, 0));
}
void F_DrawGetValign(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Text_GetVAlign());
}
void F_DrawSetValign(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Text_SetVAlign(I(argc, args, 0));
}

void F_StringWidth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string text = ArgGetString(argc, args, 0);
  RValue_SetReal(&result, Text_StringWidth(text.c_str(), -1));
}
// With separation -1 each further line adds the font's line height: three lines at height 20 give
// 20 + 20 * 2 = 60. An empty text gives 0.
void F_StringHeight(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string text = ArgGetString(argc, args, 0);
  RValue_SetReal(&result, Text_StringHeight(text.c_str(), -1, -1));
}
// The separation is read and not used.
void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string text = ArgGetString(argc, args, 0);
  I(argc, args, 1);
  RValue_SetReal(&result, Text_StringWidth(text.c_str(), I(argc, args, 2)));
}
// The separation counts between lines and the last line adds the font's height: three lines at
// height 20 with separation 30 give 20 + 30 * 2 = 80.
void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string text = ArgGetString(argc, args, 0);
  RValue_SetReal(&result, Text_StringHeight(text.c_str(), I(argc, args, 1), I(argc, args, 2)));
}

// The text object is a named local so that its block outlives the draw call, which reads the raw
// pointer. Colour and alpha come from the current draw state.
void F_DrawText(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const ValueText text(argc, args, 2);
  Text_Draw(F(argc, args, 0), F(argc, args, 1), text.c_str(), -1, -1);
}
// Only a negative width turns wrapping off. With width 0 a line that starts with a letter does not
// fit, and the rest of the text is dropped.
void F_DrawTextExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const ValueText text(argc, args, 2);
  Text_Draw(F(argc, args, 0), F(argc, args, 1), text.c_str(), I(argc, args, 3), I(argc, args, 4));
}
void F_DrawTextColour(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const ValueText text(argc, args, 2);
  Text_DrawColour(F(argc, args, 0), F(argc, args, 1), text.c_str(), -1, -1, C(argc, args, 3),
                  C(argc, args, 4), C(argc, args, 5), C(argc, args, 6), F(argc, args, 7));
}
// Separation and width take positions 3 and 4, which moves the four colours to 5..8 and alpha to
// 9, against 3..6 and 7 in the form without them.
void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const ValueText text(argc, args, 2);
  Text_DrawColour(F(argc, args, 0), F(argc, args, 1), text.c_str(), I(argc, args, 3),
                  I(argc, args, 4), C(argc, args, 5), C(argc, args, 6), C(argc, args, 7),
                  C(argc, args, 8), F(argc, args, 9));
}
// Positions 3 to 5 are x scale, y scale and the angle in degrees. The line step is scaled and
// rotated too, so the lines stay together as one block.
void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const ValueText text(argc, args, 2);
  Text_DrawTransformed(F(argc, args, 0), F(argc, args, 1), text.c_str(), -1, -1, F(argc, args, 3),
                       F(argc, args, 4), F(argc, args, 5));
}
// The wrap width is compared with unscaled advances: doubling the x scale doubles the drawn width
// but leaves the line ends where they were.
void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const ValueText text(argc, args, 2);
  Text_DrawTransformed(F(argc, args, 0), F(argc, args, 1), text.c_str(), I(argc, args, 3),
                       I(argc, args, 4), F(argc, args, 5), F(argc, args, 6), F(argc, args, 7));
}
void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const ValueText text(argc, args, 2);
  Text_DrawTransformedColour(F(argc, args, 0), F(argc, args, 1), text.c_str(), -1, -1,
                             F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                             C(argc, args, 6), C(argc, args, 7), C(argc, args, 8),
                             C(argc, args, 9), F(argc, args, 10));
}
// Uses the longest argument list: separation and width at 3 and 4, scales and angle at 5..7,
// colours at 8..11, alpha at 12.
void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const ValueText text(argc, args, 2);
  Text_DrawTransformedColour(F(argc, args, 0), F(argc, args, 1), text.c_str(), I(argc, args, 3),
                             I(argc, args, 4), F(argc, args, 5), F(argc, args, 6),
                             F(argc, args, 7), C(argc, args, 8), C(argc, args, 9),
                             C(argc, args, 10), C(argc, args, 11), F(argc, args, 12));
}

// Each count is one more than the highest argument index its handler reads, so the two must change
// together. Both spellings of a colour name share one handler and need the same count.
constexpr BuiltinDef kTextBuiltins[] = {
    {"draw_get_font", F_DrawGetFont, 0},
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_get_halign", F_DrawGetHalign, 0},
    {"draw_set_halign", F_DrawSetHalign, 1},
    {"draw_get_valign", F_DrawGetValign, 0},
    {"draw_set_valign", F_DrawSetValign, 1},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
};

}  // namespace

// The count is taken from the table itself, so a new row is registered without a change here.
void Text_RegisterBuiltins() { CodeRegisterBuiltins(kTextBuiltins, std::size(kTextBuiltins)); }
