// Getters and setters of the keyboard and mouse built-in variables. Numbers written are rounded
// to the nearest integer (ties to even); the mouse variables are those of pointer device 0.
#include "vm/io_variables.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "host/io_state.h"
#include "host/window.h"
#include "platform/utf8.h"
#include "value/builtin_variables.h"
#include "vm/arguments.h"
#include "vm/method_calls.h"

namespace {

constexpr auto Put = &BuiltinVariable_PutReal;
// NaN and values outside the int32 range give INT32_MIN, which every setter below ignores.
int32_t Rounded(RValue* v) {
  const double d = std::nearbyint(RValueToReal(v));
  const bool inRange = d >= static_cast<double>(INT32_MIN) && d <= static_cast<double>(INT32_MAX);
  return inRange ? static_cast<int32_t>(d) : INT32_MIN;
}

// UTF-8 form of one code point; nothing for 0 and for what is no code point (a negative value,
// a UTF-16 surrogate half, or one past 0x10FFFF).
std::string Utf8Of(int32_t codePoint) {
  const auto c = static_cast<uint32_t>(codePoint);
  std::string out;
  if (codePoint <= 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return out;
  char bytes[4];
  char* end = bytes;
  Utf8_PutChar(&end, c);
  out.assign(bytes, end);
  return out;
}

bool IsString(const RValue* v) {
  return v->Kind() == kKindString && v->pRefString != nullptr && v->pRefString->text != nullptr;
}

bool GetKeyboardKey(CInstance*, int32_t, RValue* r) { return Put(r, IO_GetKeyboardKey()); }
bool SetKeyboardKey(CInstance*, int32_t, RValue* v) {
  IO_SetKeyboardKey(static_cast<uint32_t>(Rounded(v)));
  return true;
}
bool GetLastKey(CInstance*, int32_t, RValue* r) { return Put(r, IO_GetLastKey()); }
bool SetLastKey(CInstance*, int32_t, RValue* v) {
  const int32_t key = Rounded(v);
  IO_SetLastKey(key == INT32_MIN ? 0 : key);
  return true;
}
// The first code point of a UTF-8 text (0 for an empty one). A byte that starts no valid sequence
// stands for itself (0x80..0xFF), so no byte of a text becomes a negative code.
uint32_t FirstCodePoint(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const uint32_t lead = p[0];
  const int32_t more = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
  if (lead < 0x80 || more == 0 || lead >= 0xF5) return lead;
  uint32_t c = lead & (0x3F >> more);
  for (int32_t i = 1; i <= more; ++i) {
    if ((p[i] & 0xC0) != 0x80) return lead;
    c = (c << 6) | (p[i] & 0x3F);
  }
  return c;
}

// A one-character string of the last character; a string written sets it to its first
// character, any other value is ignored.
bool GetLastChar(CInstance*, int32_t, RValue* r) {
  RValue_SetUndefined(r);
  RValueSetString(r, Utf8Of(IO_GetLastChar()).c_str());
  return true;
}
bool SetLastChar(CInstance*, int32_t, RValue* v) {
  if (IsString(v)) IO_SetLastCharCode(FirstCodePoint(v->pRefString->text));
  return true;
}
bool GetKeyboardString(CInstance*, int32_t, RValue* r) {
  RValue_SetUndefined(r);
  RValueSetString(r, IO_GetKeyboardString());
  return true;
}
// A string sets the text; any other value empties it.
bool SetKeyboardString(CInstance*, int32_t, RValue* v) {
  IO_SetKeyboardString(IsString(v) ? v->pRefString->text : nullptr);
  return true;
}

bool GetMouseX(CInstance*, int32_t, RValue* r) { return Put(r, Window_ViewsMouseGetX(0)); }
bool GetMouseY(CInstance*, int32_t, RValue* r) { return Put(r, Window_ViewsMouseGetY(0)); }
bool GetMouseButton(CInstance*, int32_t, RValue* r) { return Put(r, IO_GetMouseButton(0)); }
bool SetMouseButton(CInstance*, int32_t, RValue* v) {
  IO_SetMouseButton(Rounded(v), 0);
  return true;
}
bool GetMouseLastButton(CInstance*, int32_t, RValue* r) {
  return Put(r, IO_GetMouseLastButton(0));
}
bool SetMouseLastButton(CInstance*, int32_t, RValue* v) {
  IO_SetMouseLastButton(Rounded(v), 0);
  return true;
}

constexpr BuiltinVariableDef kVariables[] = {
    {"mouse_x", GetMouseX, nullptr},
    {"mouse_y", GetMouseY, nullptr},
    {"mouse_button", GetMouseButton, SetMouseButton},
    {"mouse_lastbutton", GetMouseLastButton, SetMouseLastButton},
    {"keyboard_key", GetKeyboardKey, SetKeyboardKey},
    {"keyboard_lastkey", GetLastKey, SetLastKey},
    {"keyboard_lastchar", GetLastChar, SetLastChar},
    {"keyboard_string", GetKeyboardString, SetKeyboardString},
};

}  // namespace

void IO_RegisterVariables() {
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
}
