// The keyboard and pointer state tables and their accessors and clears. Every setter and clear
// keeps indices inside the tables: keys 0 to 255, buttons 1 to 5, devices 0 to 9.
#include "host/io_state.h"

#include <algorithm>
#include <string>

#include "platform/utf8.h"

// Holds input state in two copies: the readers look only at g_InputState, while a change that has
// to outlast the next step's update is also written to g_PendingInput. Each accessor checks its
// key, button or device number before indexing a table. Typed text is decoded from UTF-8 into code
// points on the way in and encoded again on the way out, and both text copies share the one length
// in g_InputState. The key map and the running flag stand apart from the two copies.
InputState g_InputState;
PendingInput g_PendingInput;
// Filled during static initialisation, so keys map to themselves before any call; a zeroed table
// would turn every key into key 0.
std::array<int32_t, kKeyCount> g_KeyboardMap = [] {
  std::array<int32_t, kKeyCount> map{};
  for (int32_t k = 0; k < kKeyCount; ++k) map[k] = k;
  return map;
}();

namespace {

std::string g_keyboardStringText;  // the UTF-8 form handed out by IO_GetKeyboardString
bool g_inputRunning = false;

bool ValidKey(int32_t key) { return key >= 0 && key < kKeyCount; }
bool ValidDevice(int32_t device) { return device >= 0 && device < kMouseDeviceCount; }
// Buttons count from 1 because 0 means no button, so the tables are indexed with button - 1.
bool ValidButton(int32_t button) { return button >= 1 && button <= kMouseButtonCount; }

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
  // Each further byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC. Stopping
  // at NUL keeps a sequence cut short from carrying the cursor past the end of the text.
  for (; more > 0 && *p != 0; --more) c = (c << 6) | (*p++ & 0x3F);
  *cursor = reinterpret_cast<const char*>(p);
  return c;
}

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Values past U+10FFFF (a hostile replay or raw frame may hold any word) are left out.
void AppendUtf8(std::string* out, uint32_t c) {
  // The limit also keeps the encoding within the four bytes of the buffer.
  if (c > 0x10FFFF) return;
  char bytes[4];
  char* end = bytes;
  Utf8_PutChar(&end, c);
  out->append(bytes, end);
}

// Clears both copies, since a key left in the pending one would come back with the next update.
// The typed text is left alone because IO_ClearKeyboard keeps it.
void ClearKeyboardTables() {
  InputState& s = g_InputState;
  PendingInput& p = g_PendingInput;
  s.keyDown.fill(0);
  s.keyPressed.fill(0);
  s.keyReleased.fill(0);
  p.keyDown.fill(0);
  p.keyPressed.fill(0);
  p.keyReleased.fill(0);
  s.keyboardKey = p.keyboardKey = 0;
  s.keyboardLastKey = p.keyboardLastKey = 0;
  s.keyboardLastChar = p.keyboardLastChar = 0;
  // Without this, a later key release could restore a key held before the clear.
  p.previousKey = 0;
  s.anyKeyPressed = s.anyKeyReleased = s.anyKeyHeld = 0;
}

}  // namespace

// ---- Keyboard ----

int32_t IO_KeyDown(int32_t key) { return ValidKey(key) ? g_InputState.keyDown[key] : 0; }
int32_t IO_KeyPressed(int32_t key) { return ValidKey(key) ? g_InputState.keyPressed[key] : 0; }
int32_t IO_KeyReleased(int32_t key) { return ValidKey(key) ? g_InputState.keyReleased[key] : 0; }

void IO_ClearKey(int32_t key) {
  if (!ValidKey(key)) return;
  g_InputState.keyDown[key] = g_InputState.keyPressed[key] = g_InputState.keyReleased[key] = 0;
  g_PendingInput.keyDown[key] = g_PendingInput.keyPressed[key] = 0;
  g_PendingInput.keyReleased[key] = 0;
}

int32_t IO_GetKeyboardKey() { return static_cast<int32_t>(g_InputState.keyboardKey); }
void IO_SetKeyboardKey(uint32_t key) {
  // Only the current copy changes here, unlike in IO_SetLastKey.
  if (key < static_cast<uint32_t>(kKeyCount)) g_InputState.keyboardKey = key;
}
int32_t IO_GetLastKey() { return g_InputState.keyboardLastKey; }
// The held key reads 0 at once as well as from the next step on.
void IO_SetLastKey(int32_t key) {
  g_InputState.keyboardLastKey = g_PendingInput.keyboardLastKey = key;
  g_InputState.keyboardKey = g_PendingInput.keyboardKey = 0;
}
int32_t IO_GetLastChar() { return static_cast<int32_t>(g_InputState.keyboardLastChar); }
void IO_SetLastChar(char c) {
  // Going through signed char gives the same result whether or not plain char is signed: byte 0xE9
  // is stored as 0xFFFFFFE9, and IO_GetLastChar returns -23.
  const auto code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  g_InputState.keyboardLastChar = g_PendingInput.keyboardLastChar = code;
}
void IO_SetLastCharCode(uint32_t code) {
  g_InputState.keyboardLastChar = g_PendingInput.keyboardLastChar = code;
}

const char* IO_GetKeyboardString() {
  g_keyboardStringText.clear();
  // The clamp keeps the loop inside the array whatever length the shared field holds.
  const int32_t n = std::clamp(g_InputState.keyboardStringLength, 0, kKeyboardStringMax);
  const KeyboardText& text = g_InputState.keyboardString;
  for (int32_t i = 0; i < n && text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i consumes the second
      // half so that the loop doesn't meet it again.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      continue;  // half of a pair whose other half was cut off or erased
    }
    AppendUtf8(&g_keyboardStringText, c);
  }
  return g_keyboardStringText.c_str();
}
void IO_SetKeyboardString(const char* utf8) {
  int32_t n = 0;
  if (utf8 != nullptr) {
    const char* p = utf8;
    while (*p != 0 && n < kKeyboardStringMax) g_InputState.keyboardString[n++] = DecodeUtf8(&p);
  }
  // n is at most 1024, the last slot of the array. Old code points beyond the terminator stay but
  // are not read.
  g_InputState.keyboardString[n] = 0;
  g_InputState.keyboardStringLength = n;
  g_PendingInput.keyboardString = g_InputState.keyboardString;
}

// The lookup is a single step: with 65 mapped to 66 and 66 to 67, key 65 gives 66.
int32_t IO_MapKey(int32_t key) { return ValidKey(key) ? g_KeyboardMap[key] : key; }
void IO_SetKeyMap(int32_t key, int32_t value) {
  // The value is stored as given, so IO_MapKey can return a number outside 0 to 255.
  if (ValidKey(key)) g_KeyboardMap[key] = value;
}
void IO_ResetKeyboardMap() {
  for (int32_t k = 0; k < kKeyCount; ++k) g_KeyboardMap[k] = k;
}

// ---- Mouse ----

int32_t IO_MouseButtonDown(int32_t button, int32_t device) {
  return ValidButton(button) && ValidDevice(device) ? g_InputState.mouseDown[device][button - 1]
                                                    : 0;
}
int32_t IO_MouseButtonPressed(int32_t button, int32_t device) {
  return ValidButton(button) && ValidDevice(device)
             ? g_InputState.mousePressed[device][button - 1]
             : 0;
}
int32_t IO_MouseButtonReleased(int32_t button, int32_t device) {
  return ValidButton(button) && ValidDevice(device)
             ? g_InputState.mouseReleased[device][button - 1]
             : 0;
}
void IO_ClearMouseButton(int32_t button, int32_t device) {
  if (!ValidButton(button) || !ValidDevice(device)) return;
  const int32_t b = button - 1;
  g_InputState.mouseDown[device][b] = 0;
  g_InputState.mousePressed[device][b] = 0;
  g_InputState.mouseReleased[device][b] = 0;
  // The pending copy has tables for device 0 only.
  if (device != 0) return;
  g_PendingInput.mouseDown[b] = g_PendingInput.mousePressed[b] = 0;
  g_PendingInput.mouseReleased[b] = 0;
}
int32_t IO_MouseWheelUp(int32_t device) {
  return ValidDevice(device) ? g_InputState.wheelUp[device] : 0;
}
int32_t IO_MouseWheelDown(int32_t device) {
  return ValidDevice(device) ? g_InputState.wheelDown[device] : 0;
}

int32_t IO_GetMouseButton(int32_t device) {
  return ValidDevice(device) ? static_cast<int32_t>(g_InputState.mouseButton[device]) : 0;
}
int32_t IO_GetMouseLastButton(int32_t device) {
  return ValidDevice(device) ? static_cast<int32_t>(g_InputState.mouseLastButton[device]) : 0;
}
void IO_SetMouseButton(int32_t button, int32_t device) {
  // Button 0 is refused too, so going back to no button takes IO_ClearMouseDevice.
  if (ValidButton(button) && ValidDevice(device)) {
    g_InputState.mouseButton[device] = static_cast<uint32_t>(button);
  }
}
void IO_SetMouseLastButton(int32_t button, int32_t device) {
  if (ValidButton(button) && ValidDevice(device)) {
    g_InputState.mouseLastButton[device] = static_cast<uint32_t>(button);
  }
}

// ---- Clears ----

void IO_ClearMouseDevice(int32_t device) {
  if (!ValidDevice(device)) return;
  InputState& s = g_InputState;
  s.mouseButton[device] = s.mouseLastButton[device] = 0;
  s.mouseDown[device].fill(0);
  s.mousePressed[device].fill(0);
  s.mouseReleased[device].fill(0);
  s.wheelUp[device] = s.wheelDown[device] = 0;
  if (device != 0) return;
  PendingInput& p = g_PendingInput;
  p.mouseButton = p.mouseLastButton = 0;
  p.mouseDown.fill(0);
  p.mousePressed.fill(0);
  p.mouseReleased.fill(0);
  p.wheelUp = p.wheelDown = 0;
}

void IO_ClearKeyboard() { ClearKeyboardTables(); }

// The key map and devices 1 to 9 keep their values; IO_ResetState is the call that resets those as
// well.
void IO_Clear() {
  ClearKeyboardTables();
  g_InputState.keyboardString.fill(0);
  g_PendingInput.keyboardString.fill(0);
  // One reset serves both texts, as the pending copy has no length of its own.
  g_InputState.keyboardStringLength = 0;
  IO_ClearMouseDevice(0);
}

void IO_ResetState() {
  g_InputState = InputState{};
  g_PendingInput = PendingInput{};
  // The map is outside both structs, so the assignments above don't touch it. The running flag
  // keeps its value through a reset.
  IO_ResetKeyboardMap();
}

void IO_SetRunning(bool running) { g_inputRunning = running; }
bool IO_IsRunning() { return g_inputRunning; }
