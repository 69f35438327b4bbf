// The colour and shape built-ins and the primitive-list built-ins: thin handlers that read their
// arguments and call the draw state, the primitives or the primitive list. Both spellings of
// "colour" share one handler.
#include "draw/draw_builtins.h"

#include "draw/draw_colour.h"
#include "draw/draw_hooks.h"
#include "draw/draw_primitives.h"
#include "draw/primitive_list.h"
#include "platform/colour.h"
#include "sprite/texture_table.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

#include <iterator>

namespace {

using Args = RValue*;

// Every coordinate and size in this file passes through this float, so a script real is narrowed
// to single precision: a whole number above 16777216 may land on a neighbour.
float F(int32_t argc, Args args, int32_t i) { return ArgGetFloat(argc, args, i); }
// Reads a colour as a signed 32-bit integer and reinterprets the bits, so -1 becomes 0xFFFFFFFF
// and the shifts in the channel getters bring in zeros rather than sign bits. Bits 24..31 are kept
// here; a handler that must not pass them on masks or overwrites them itself.
uint32_t C(int32_t argc, Args args, int32_t i) {
  return static_cast<uint32_t>(ArgGetInt32(argc, args, i));
}
// An outline flag read as a bool: 1 or 0.
uint8_t Outline(int32_t argc, Args args, int32_t i) { return ArgGetBool(argc, args, i) ? 1 : 0; }
// An outline flag read as a float: on above 0.
uint8_t OutlineAboveZero(int32_t argc, Args args, int32_t i) {
  // The comparison is strict: 0.25 gives 1, while 0, -1 and NaN give 0. Handlers using Outline
  // leave that decision to ArgGetBool, so swapping the two readers can change how a fractional or
  // negative flag is taken.
  return ArgGetFloat(argc, args, i) > 0.0f ? 1 : 0;
}

// Shared by the hue, saturation and value getters. It reads argument 0 itself, so it only suits
// handlers whose colour comes first, and it converts the whole colour for each component asked
// for.
HSVColour HSVOf(int32_t argc, Args args) {
  HSVColour hsv{};
  ColourToHSV(hsv, C(argc, args, 0));
  return hsv;
}

// ---- Colour values ----

void F_ColourGetRed(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Red is the low byte, so no shift is needed. For 0x123456 the three channel getters give red
  // 0x56 = 86, green 0x34 = 52 and blue 0x12 = 18.
  RValue_SetReal(&result, C(argc, args, 0) & 255u);
}
void F_ColourGetGreen(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The mask after the shift drops blue and whatever sits above it.
  RValue_SetReal(&result, (C(argc, args, 0) >> 8) & 255u);
}
void F_ColourGetBlue(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The mask is still needed for the topmost channel, because bits 24..31 of the argument would
  // otherwise be added to blue: 0xFF123456 must give 18, not 65298.
  RValue_SetReal(&result, (C(argc, args, 0) >> 16) & 255u);
}
void F_ColourGetHue(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, HSVOf(argc, args).h);
}
void F_ColourGetSaturation(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, HSVOf(argc, args).s);
}
void F_ColourGetValue(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, HSVOf(argc, args).v);
}

// No masking: a component beyond 255 spills into the next channel.
void F_MakeColourRgb(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The components are widened to 64 bits so that the multiplication below cannot overflow: a blue
  // of 40000 gives 2621440000, beyond a signed 32-bit integer.
  const int64_t r = ArgGetInt32(argc, args, 0), g = ArgGetInt32(argc, args, 1),
                b = ArgGetInt32(argc, args, 2);
  // The inverse of the channel getters for components 0..255: (255, 128, 0) gives 128 * 256 + 255
  // = 33023. A negative component borrows from the channel above, so (-1, 1, 0) gives 255, which
  // reads back as pure red.
  RValue_SetReal(&result, static_cast<double>(b * 65536 + g * 256 + r));
}
void F_MakeColourHsv(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  HSVColour hsv{};
  // The components arrive as floats, so fractions reach the conversion, unlike the integer
  // components of F_MakeColourRgb. No range check is made here.
  HSVColour_Set(hsv, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2));
  RValue_SetReal(&result, HSVToColour(hsv));
}
void F_MergeColour(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The third argument is the blend amount, handed on as it comes; any limit on it is up to
  // MergeColour.
  RValue_SetReal(&result, MergeColour(C(argc, args, 0), C(argc, args, 1), F(argc, args, 2)));
}

// ---- Draw state ----

void F_DrawSetColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The colour goes in with its top byte untouched. F_DrawGetColour masks on the way out, so a
  // script may read back a different number from the one it set.
  Draw_SetColour(C(argc, args, 0));
}
void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // Only the 24 colour bits are returned; anything the draw state carries in bits 24..31 stays
  // hidden from scripts, which read alpha through F_DrawGetAlpha.
  RValue_SetReal(&result, Draw_GetColour() & 0xFFFFFFu);
}
void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_SetAlpha(F(argc, args, 0));
}
void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  RValue_SetReal(&result, Draw_GetAlpha());
}
void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The precision is passed on as an integer without a check here, so a zero or negative value
  // reaches Draw_SetCirclePrecision.
  Draw_SetCirclePrecision(ArgGetInt32(argc, args, 0));
}
void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  RValue_SetReal(&result, Draw_GetCirclePrecision());
}
void F_DrawEnableDrawevent(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The argument is read before the hook is tested, so it is converted the same way whether or not
  // a hook is installed.
  const bool on = ArgGetBool(argc, args, 0);
  // With no hook installed the call does nothing and reports no error.
  if (g_DrawHooks.setDrawEventsEnabled != nullptr) g_DrawHooks.setDrawEventsEnabled(on);
}
// The clear is always opaque.
void F_DrawClear(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The OR overwrites the top byte whatever the script passed: 0x0000FF and 0x800000FF both clear
  // with 0xFF0000FF.
  Draw_Clear(C(argc, args, 0) | 0xFF000000u);
}
void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Here alpha travels as its own float, and the colour's top byte is neither set nor masked
  // before the call.
  Draw_ClearAlpha(C(argc, args, 0), F(argc, args, 1));
}

// ---- Shapes ----

void F_DrawPoint(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // C++ does not fix the order in which the argument reads of one call run. Here and in the
  // handlers below each read names its own index, so none depends on another having run first.
  Draw_Point(F(argc, args, 0), F(argc, args, 1));
}
void F_DrawPointColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_PointColour(F(argc, args, 0), F(argc, args, 1), C(argc, args, 2));
}
void F_DrawLine(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_Line(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
void F_DrawLineColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The colours follow all the coordinates, in the same order as the points; the other coloured
  // shapes also put their colours after the geometry and before the outline flag.
  Draw_LineColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                  C(argc, args, 4), C(argc, args, 5));
}
void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_LineWidth(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                 F(argc, args, 4));
}
void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The width stays at index 4, as in F_DrawLineWidth, which moves the two colours to 5 and 6.
  Draw_LineWidthColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                       F(argc, args, 4), C(argc, args, 5), C(argc, args, 6));
}
void F_DrawRectangle(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_Rectangle(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                 Outline(argc, args, 4));
}
void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Four colours at 4..7 push the outline flag to index 8, where the plain rectangle has it at 4.
  Draw_RectangleColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                       C(argc, args, 4), C(argc, args, 5), C(argc, args, 6), C(argc, args, 7),
                       Outline(argc, args, 8));
}
void F_DrawRoundrect(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The two corner sizes are fixed at 10, so the flag follows the box directly at index 4.
  // F_DrawRoundrectExt takes the sizes from the script instead.
  Draw_RoundRect(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), 10.0f,
                 10.0f, Outline(argc, args, 4));
}
void F_DrawRoundrectExt(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Arguments 4 and 5 replace the fixed corner sizes. The flag is on only above zero here, while
  // F_DrawRoundrect reads it as a bool.
  Draw_RoundRect(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                 F(argc, args, 4), F(argc, args, 5), OutlineAboveZero(argc, args, 6));
}
void F_DrawRoundrectColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Uses the same fixed corner sizes as F_DrawRoundrect, so the plain and coloured forms agree in
  // shape.
  Draw_RoundRectColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                       10.0f, 10.0f, C(argc, args, 4), C(argc, args, 5), Outline(argc, args, 6));
}
void F_DrawRoundrectColourExt(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Reads its flag as a bool, unlike the uncoloured F_DrawRoundrectExt.
  Draw_RoundRectColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                       F(argc, args, 4), F(argc, args, 5), C(argc, args, 6), C(argc, args, 7),
                       Outline(argc, args, 8));
}
void F_DrawTriangle(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The flag is read as a float above zero; the coloured triangle below reads its own as a bool.
  Draw_Triangle(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                F(argc, args, 4), F(argc, args, 5), OutlineAboveZero(argc, args, 6));
}
void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Three points fill 0..5 and one colour per point fills 6..8, leaving the flag at 9.
  Draw_TriangleColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                      F(argc, args, 4), F(argc, args, 5), C(argc, args, 6), C(argc, args, 7),
                      C(argc, args, 8), Outline(argc, args, 9));
}
void F_DrawCircle(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_Circle(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), Outline(argc, args, 3));
}
void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_CircleColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), C(argc, args, 3),
                    C(argc, args, 4), Outline(argc, args, 5));
}
void F_DrawEllipse(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_Ellipse(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
               Outline(argc, args, 4));
}
void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_EllipseColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                     C(argc, args, 4), C(argc, args, 5), Outline(argc, args, 6));
}
void F_DrawArrow(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_Arrow(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
             F(argc, args, 4));
}
void F_DrawButton(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The last argument is passed as a plain bool, not through the 1 or 0 outline helpers.
  Draw_Button(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
              ArgGetBool(argc, args, 4));
}
void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Both end colours are read once up front because each is used twice: on its own and in the
  // midpoint.
  const uint32_t minColour = C(argc, args, 6), maxColour = C(argc, args, 7);
  // Draw_Healthbar takes three bar colours, but a script gives only two. The middle one is the
  // even blend of the ends: with 0x0000FF and 0x00FF00 it lies halfway between red and green.
  Draw_Healthbar(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                 F(argc, args, 4), C(argc, args, 5), minColour,
                 MergeColour(minColour, maxColour, 0.5f), maxColour, ArgGetInt32(argc, args, 8),
                 ArgGetBool(argc, args, 9), ArgGetBool(argc, args, 10));
}
void F_DrawPath(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Read first because it decides whether arguments 1 and 2 are looked at.
  const bool absolute = ArgGetBool(argc, args, 3);
  // For an absolute path the offset is zero and the script's x and y are never read, so their
  // values have no effect.
  const float x = absolute ? 0.0f : F(argc, args, 1), y = absolute ? 0.0f : F(argc, args, 2);
  // The path index is not checked beforehand; a false result from Draw_Path is what raises the
  // error.
  if (!Draw_Path(ArgGetInt32(argc, args, 0), x, y, absolute)) {
    ReportError("Trying to drawn non-existing path.");
  }
}

// ---- Primitive lists ----

void F_DrawPrimitiveBegin(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The -1 stands for no texture. No list handle passes between the begin, vertex and end
  // handlers; the list they share is kept behind the Draw_ calls.
  Draw_PrimitiveBegin(ArgGetInt32(argc, args, 0), -1);
}
// A page entry only ever comes from a pointer value that holds a registered entry; any other
// value is a texture index (or -1), never followed as an address.
void F_DrawPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Read before the branch because both ways of beginning a list need it.
  const int32_t type = ArgGetInt32(argc, args, 0);
  // The page entry must be tried first: only when the value yields none is it read as a number
  // below.
  if (const TexturePageEntry* entry = Texture_PageEntryOfValue(ArgGet(argc, args, 1))) {
    Draw_PrimitiveBeginPage(type, entry);
    // Without this return the same call would begin a second list, using the pointer value as a
    // texture index.
    return;
  }
  Draw_PrimitiveBegin(type, ArgGetPointerOrNumber(argc, args, 1));
}
void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int32_t, Args) { Draw_PrimitiveEnd(); }
void F_DrawVertex(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_Vertex(F(argc, args, 0), F(argc, args, 1));
}
void F_DrawVertexColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Colour comes before alpha, and alpha is a separate float rather than the colour's top byte.
  Draw_VertexColour(F(argc, args, 0), F(argc, args, 1), C(argc, args, 2), F(argc, args, 3));
}
void F_DrawVertexTexture(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_VertexTexture(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
void F_DrawVertexTextureColour(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Texture coordinates take indices 2 and 3, so colour and alpha move to 4 and 5.
  Draw_VertexTextureColour(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                           C(argc, args, 4), F(argc, args, 5));
}

// ---- Corner ids ----

void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Draw_SetCornerIds(ArgGetBool(argc, args, 0));
}

// Each row holds the script name, the handler and the argument count. In all the tables here the
// count is one more than the highest index the handler reads, so a handler that gains an argument
// needs its row changed too.
constexpr BuiltinDef kDrawEventBuiltins[] = {
    {"draw_enable_drawevent", F_DrawEnableDrawevent, 1},
};

// Besides colours this holds the draw state, clears and shapes. Each spelling of a name is a row
// of its own, so a new colour built-in needs two rows pointing at one handler.
constexpr BuiltinDef kColourBuiltins[] = {
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_color_rgb", F_MakeColourRgb, 3},
    {"make_colour_rgb", F_MakeColourRgb, 3},
    {"make_color_hsv", F_MakeColourHsv, 3},
    {"make_colour_hsv", F_MakeColourHsv, 3},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_hue", F_ColourGetHue, 1},
    {"colour_get_hue", F_ColourGetHue, 1},
    {"color_get_saturation", F_ColourGetSaturation, 1},
    {"colour_get_saturation", F_ColourGetSaturation, 1},
    {"color_get_value", F_ColourGetValue, 1},
    {"colour_get_value", F_ColourGetValue, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_point", F_DrawPoint, 2},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_roundrect", F_DrawRoundrect, 5},
    {"draw_roundrect_ext", F_DrawRoundrectExt, 7},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect_color", F_DrawRoundrectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundrectColour, 7},
    {"draw_roundrect_color_ext", F_DrawRoundrectColourExt, 9},
    {"draw_roundrect_colour_ext", F_DrawRoundrectColourExt, 9},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
};
// Stops the build when a row is added or lost, so the number has to change along with the table.
// It does not notice a duplicated name or a wrong argument count.
static_assert(std::size(kColourBuiltins) == 59);

// This table has no size check, so a missing spelling here would pass the build.
constexpr BuiltinDef kPrimitiveBuiltins[] = {
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
};

constexpr BuiltinDef kCornerIdBuiltins[] = {
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
};

}  // namespace

// The handlers and tables have internal linkage, so this and the three functions below are the
// only way to reach them from outside. Each registers one table, which lets a caller place the
// groups separately.
void Draw_RegisterDrawEventBuiltin() {
  CodeRegisterBuiltins(kDrawEventBuiltins, std::size(kDrawEventBuiltins));
}
// Registers the shapes, clears and circle precision as well as the colour built-ins, but not
// draw_enable_drawevent, which has its own function.
void Draw_RegisterColourBuiltins() {
  CodeRegisterBuiltins(kColourBuiltins, std::size(kColourBuiltins));
}
// The begin, vertex and end names are registered together, as they only make sense as a set.
void Draw_RegisterPrimitiveBuiltins() {
  CodeRegisterBuiltins(kPrimitiveBuiltins, std::size(kPrimitiveBuiltins));
}
void Draw_RegisterCornerIdBuiltin() {
  CodeRegisterBuiltins(kCornerIdBuiltins, std::size(kCornerIdBuiltins));
}
