// The window and display built-ins. Each handler reads its arguments and forwards to the window
// (host), the display or the frame pacing (render); nothing here keeps state. Getters answer
// reals; setters leave the result as the interpreter prepared it. Size and fullscreen requests
// only arm the frame loop's countdown, so their getters see the change once the resize ran,
// except window_get_fullscreen, which answers what was asked for.
#include "game/window_builtins.h"

#include <iterator>
#include <vector>

#include "host/monitors.h"
#include "host/window.h"
#include "host/window_placement.h"
#include "platform/timing.h"
#include "render/display.h"
#include "render/window_resize.h"
#include "value/array.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/method_calls.h"

namespace {

// The answer is written into the result slot the interpreter passes in. The unnamed parameters,
// two instances and the argument pair, are there because the BuiltinDef tables below need one
// common signature, so they stay even in a handler that uses none of them.
void F_DisplayGetWidth(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, GR_Display_GetWidth());
}

void F_DisplayGetHeight(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, GR_Display_GetHeight());
}

// The rate frames are paced at, which follows the window's display.
void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Reads the global at the moment of the call and keeps no copy, so a script that stores the rate
  // has to ask again after the window moves to another display.
  RValue_SetReal(&result, g_DisplayRefreshRate);
}

void F_DisplayGetOrientation(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Display_GetOrientation());
}

// (anti-aliasing level, vsync): the level's low 8 bits and the vsync flag take effect when the
// output is rebuilt, next frame. Registered with one argument; called with one, it changes only
// the anti-aliasing level and leaves vsync as it is.
void F_DisplayReset(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The mask drops the bits above the low 8 before the level is passed on: 8 stays 8, 0x102
  // becomes 2, and -1 becomes 255.
  GR_D3D_SetAALevel(ArgGetInt32(argc, args, 0) & 0xFF);
  // The second argument is read only when the call supplied it; without this guard an absent value
  // would be taken as a vsync setting.
  if (argc >= 2) GR_D3D_SetVSync(ArgGetBool(argc, args, 1));
  // Armed last, after both settings are stored, so the rebuild finds them in place. This is a
  // plain assignment, so it replaces whatever count was still running from an earlier request.
  g_WindowRestoreCountdown = 1;
}

void F_DisplayMouseGetX(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, GR_Display_GetMouseX());
}

void F_DisplayMouseGetY(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, GR_Display_GetMouseY());
}

void F_DisplayMouseSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Both coordinates are passed on as the script gave them, with no range check in this handler.
  GR_Display_SetMouse(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

// Settings this platform has no counterpart of: no effect, result 0.
void F_DisplayNoEffect(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Writes an explicit 0, unlike F_WindowSetNoEffect, which leaves the result as it was. A display
  // setting moved from one handler to the other would therefore answer something different.
  RValue_SetReal(&result, 0.0);
}

void F_DisplayGetSleepMargin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Timing_GetSleepMargin());
}

void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Timing_SetSleepMargin(ArgGetInt32(argc, args, 0));
}

// 1 while frames are paced on the vertical blank (the start), 0 with sleep-based pacing.
void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // The flag has the opposite sense to the script's number: true means sleep-based pacing and is
  // reported as 0. F_DisplaySetTimingMethod applies the same inversion, so the two must change
  // together.
  RValue_SetReal(&result, g_TimingMethodFlag ? 0.0 : 1.0);
}

// 0 chooses sleep-based pacing, 1 pacing on the vertical blank; other values change nothing.
void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Two separate tests are used, not a single assignment of method == 0, because that would turn a
  // value such as 2 into a switch to vertical blank pacing. As written, 2 or -1 leaves the flag
  // alone and the getter goes on answering the earlier method.
  const int32_t method = ArgGetInt32(argc, args, 0);
  if (method == 0) g_TimingMethodFlag = true;
  if (method == 1) g_TimingMethodFlag = false;
}

// Window settings this platform keeps no state for: setters change nothing.
void F_WindowSetNoEffect(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// Their getters always answer 0.
void F_WindowGetZero(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Shared by the border, icons, stay-on-top and sizeable getters. A script that sets one of these
  // to true still reads 0 afterwards, as the matching setters store nothing.
  RValue_SetReal(&result, 0.0);
}

// Nothing ever hides the window.
void F_WindowGetVisible(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // A constant is enough because window_set_visible is bound to F_WindowSetNoEffect below.
  RValue_SetReal(&result, 1.0);
}

void F_WindowSetFullscreen(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Window_SetFullscreen(ArgGetBool(argc, args, 0));
}

void F_WindowGetFullscreen(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetFullscreen() ? 1.0 : 0.0);
}

void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Window_SetCaption(ArgGetString(argc, args, 0));
}

void F_WindowGetCaption(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Besides F_WindowGetVisibleRects, this is the one getter here whose result is not a real: it
  // becomes a string value.
  RValueSetRefString(&result, Window_GetCaption());
}

void F_WindowSetCursor(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Window_SetCursor(ArgGetInt32(argc, args, 0));
}

void F_WindowGetCursor(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetCursor());
}

void F_WindowSetColour(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The cast keeps the 32 bits as they are, so a negative argument is not refused: -1 reaches the
  // window as 0xFFFFFFFF.
  Window_SetColour(static_cast<uint32_t>(ArgGetInt32(argc, args, 0)));
}

void F_WindowGetColour(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetColour());
}

void F_WindowSetMinWidth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The four size limits are forwarded one by one, and these handlers do not compare a minimum
  // with its maximum, so a script may set them in any order.
  Window_SetMinWidth(ArgGetInt32(argc, args, 0));
}

void F_WindowSetMaxWidth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Window_SetMaxWidth(ArgGetInt32(argc, args, 0));
}

void F_WindowSetMinHeight(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Window_SetMinHeight(ArgGetInt32(argc, args, 0));
}

void F_WindowSetMaxHeight(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Window_SetMaxHeight(ArgGetInt32(argc, args, 0));
}

void F_WindowSetPosition(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Window_SetPosition(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

void F_WindowSetSize(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // A script that asks for 800 by 600 and calls window_get_width in the next statement can still
  // read the old width.
  Window_SetSize(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

void F_WindowSetRectangle(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Window_SetRectangle(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1),
                      ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3));
}

void F_WindowCenter(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Window_Center(); }

void F_WindowGetX(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetX());
}

void F_WindowGetY(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetY());
}

void F_WindowGetWidth(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetClientWidth());
}

void F_WindowGetHeight(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetClientHeight());
}

// (x1, y1, x2, y2) -> an array of 8 reals per monitor: the part of the rectangle the monitor
// shows (left, top, right, bottom; zeros for none), then the monitor's own rectangle.
void F_WindowGetVisibleRects(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::vector<MonitorVisibleRect> monitors;
  // The corners are read as reals, unlike the integer arguments of the other window handlers, so a
  // fractional edge such as 10.5 reaches the calculation. The returned count is the loop bound
  // below, so the vector must hold at least that many entries.
  const int32_t count =
      Display_GetVisibleRects(ArgGetReal(argc, args, 0), ArgGetReal(argc, args, 1),
                              ArgGetReal(argc, args, 2), ArgGetReal(argc, args, 3), &monitors);
  RefDynamicArrayOfRValue* array = ArrayCreate();
  // The array is attached to the result before it is sized or filled, so the early return below
  // still hands the script an array and does not lose track of the new one.
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
  // Item may only be used on slots that exist, so the resize comes first and a failure ends the
  // call. Two monitors need 16 slots; a count of 0 asks for none and the loop does not run.
  if (!array->Resize(count * 8)) return;
  for (int32_t m = 0; m < count; ++m) {
    // One pass writes the same edge of both rectangles, 4 slots apart. For the second monitor (m =
    // 1) and i = 2, the visible right edge goes to slot 10 and the monitor's own right edge to
    // slot 14.
    for (int32_t i = 0; i < 4; ++i) {
      RValue_SetReal(array->Item(m * 8 + i), monitors[m].visible[i]);
      RValue_SetReal(array->Item(m * 8 + 4 + i), monitors[m].monitor[i]);
    }
  }
}

void F_WindowMouseGetX(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetMouseX());
}

void F_WindowMouseGetY(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetMouseY());
}

void F_WindowMouseSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Window_SetMousePosition(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}

void F_WindowViewMouseGetX(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Argument 0, the view number, is forwarded without a check here. The matching
  // window_view_mouse_set has no effect, so a script cannot move the pointer through a view.
  RValue_SetReal(&result, Window_ViewMouseGetX(ArgGetInt32(argc, args, 0)));
}

void F_WindowViewMouseGetY(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Window_ViewMouseGetY(ArgGetInt32(argc, args, 0)));
}

void F_WindowViewsMouseGetX(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // The script function takes no arguments, so the parameter the window call expects is fixed at 0
  // here and in the Y handler.
  RValue_SetReal(&result, Window_ViewsMouseGetX(0));
}

void F_WindowViewsMouseGetY(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_ViewsMouseGetY(0));
}

// Each entry is the script's name, the handler and the argument count. A handler may read only
// indexes below its count, unless it checks argc first as F_DisplayReset does for its optional
// second argument.
constexpr BuiltinDef kDisplayBuiltins[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_reset", F_DisplayReset, 1},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
};

// The display timing, sleep margin and no-effect entries sit in this table, not in the display
// one. Both spellings of colour share a handler so they cannot drift apart, and settings without
// an effect keep their names registered so that scripts using them still find a function.
constexpr BuiltinDef kWindowBuiltins[] = {
    {"display_set_windows_alternate_sync", F_DisplayNoEffect, 1},
    {"display_set_ui_visibility", F_DisplayNoEffect, 1},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
    {"window_set_visible", F_WindowSetNoEffect, 1},
    {"window_get_visible", F_WindowGetVisible, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_showborder", F_WindowSetNoEffect, 1},
    {"window_get_showborder", F_WindowGetZero, 0},
    {"window_set_showicons", F_WindowSetNoEffect, 1},
    {"window_get_showicons", F_WindowGetZero, 0},
    {"window_set_stayontop", F_WindowSetNoEffect, 1},
    {"window_get_stayontop", F_WindowGetZero, 0},
    {"window_set_sizeable", F_WindowSetNoEffect, 1},
    {"window_get_sizeable", F_WindowGetZero, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_WindowGetCursor, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_min_width", F_WindowSetMinWidth, 1},
    {"window_set_max_width", F_WindowSetMaxWidth, 1},
    {"window_set_min_height", F_WindowSetMinHeight, 1},
    {"window_set_max_height", F_WindowSetMaxHeight, 1},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCenter, 0},
    {"window_default", F_WindowSetNoEffect, 0},
    {"window_get_x", F_WindowGetX, 0},
    {"window_get_y", F_WindowGetY, 0},
    {"window_get_width", F_WindowGetWidth, 0},
    {"window_get_height", F_WindowGetHeight, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
    {"window_mouse_get_x", F_WindowMouseGetX, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
    {"window_view_mouse_set", F_WindowSetNoEffect, 3},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
    {"window_views_mouse_set", F_WindowSetNoEffect, 2},
};

}  // namespace

// Registers only the first table; display_set_timing_method and its neighbours need
// Window_RegisterBuiltins as well. The length is taken from the array, so a new entry needs no
// count changed.
void Display_RegisterBuiltins() {
  CodeRegisterBuiltins(kDisplayBuiltins, std::size(kDisplayBuiltins));
}

// No name occurs in both tables, so neither registration replaces an entry of the other.
void Window_RegisterBuiltins() { CodeRegisterBuiltins(kWindowBuiltins, std::size(kWindowBuiltins)); }
