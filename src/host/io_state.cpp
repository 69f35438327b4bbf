// The current keyboard and mouse values behind the input built-in variables: held key, last key,
// last character, the typed text (a fixed buffer of code points) and the buttons of the ten
// pointer devices. Setters keep every value inside its range.
#include "host/io_state.h"

#include <array>
#include <string>

namespace {

struct IoState {
  int32_t keyboardKey = 0;
  int32_t keyboardLastKey = 0;
  int32_t keyboardLastChar = 0;
  std::array<uint32_t, kKeyboardStringMax + 1> keyboardString{};  // code points, 0 ends
  int32_t keyboardStringLength = 0;
  std::array<int32_t, kMouseDeviceCount> mouseButton{};
  std::array<int32_t, kMouseDeviceCount> mouseLastButton{};
};

IoState g_io;
std::string g_keyboardStringText;  // the UTF-8 form handed out by IO_GetKeyboardString

bool ValidDevice(int32_t device) { return device >= 0 && device < kMouseDeviceCount; }
bool ValidButton(int32_t button) { return button >= 1 && button <= 5; }

// One code point of UTF-8 at *cursor; the lead byte gives the length and a NUL is never passed.
uint32_t DecodeUtf8(const char** cursor) {
  const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
  uint32_t c = *p++;
  int32_t more = 0;
  if (c >= 0xF0) {
    c &= 0x07;
    more = 3;
  } else if (c >= 0xE0) {
    c &= 0x0F;
    more = 2;
  } else if (c >= 0xC0) {
    c &= 0x1F;
    more = 1;
  }
  for (; more > 0 && *p != 0; --more) c = (c << 6) | (*p++ & 0x3F);
  *cursor = reinterpret_cast<const char*>(p);
  return c;
}

void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

int32_t IO_GetKeyboardKey() { return g_io.keyboardKey; }
void IO_SetKeyboardKey(uint32_t key) {
  if (key < 256) g_io.keyboardKey = static_cast<int32_t>(key);
}
int32_t IO_GetLastKey() { return g_io.keyboardLastKey; }
void IO_SetLastKey(int32_t key) {
  g_io.keyboardLastKey = key;
  g_io.keyboardKey = 0;
}
int32_t IO_GetLastChar() { return g_io.keyboardLastChar; }
void IO_SetLastChar(char c) { g_io.keyboardLastChar = static_cast<signed char>(c); }

const char* IO_GetKeyboardString() {
  g_keyboardStringText.clear();
  for (int32_t i = 0; i < g_io.keyboardStringLength && g_io.keyboardString[i] != 0; ++i) {
    AppendUtf8(&g_keyboardStringText, g_io.keyboardString[i]);
  }
  return g_keyboardStringText.c_str();
}
void IO_SetKeyboardString(const char* utf8) {
  int32_t n = 0;
  if (utf8 != nullptr) {
    const char* p = utf8;
    while (*p != 0 && n < kKeyboardStringMax) g_io.keyboardString[n++] = DecodeUtf8(&p);
  }
  g_io.keyboardString[n] = 0;
  g_io.keyboardStringLength = n;
}

int32_t IO_GetMouseButton(int32_t device) {
  return ValidDevice(device) ? g_io.mouseButton[device] : 0;
}
int32_t IO_GetMouseLastButton(int32_t device) {
  return ValidDevice(device) ? g_io.mouseLastButton[device] : 0;
}
void IO_SetMouseButton(int32_t button, int32_t device) {
  if (ValidButton(button) && ValidDevice(device)) g_io.mouseButton[device] = button;
}
void IO_SetMouseLastButton(int32_t button, int32_t device) {
  if (ValidButton(button) && ValidDevice(device)) g_io.mouseLastButton[device] = button;
}
