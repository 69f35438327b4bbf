// Translation of SDL keyboard, text, mouse and focus events into input events. Key events follow
// the Windows key messages scripts were written against: Ctrl and Alt send the generic code and
// then the left or right one, Shift only the generic one (the input derives its sides each step);
// Backspace, Tab, Enter, Escape and Ctrl+letter also type their control characters.
#include "host/input_events.h"

#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "host/input_events_internal.h"

void (*g_InputEventHook)(const InputEvent& event) = nullptr;

namespace {

constexpr std::pair<int16_t, int16_t> kKeyPairs[] = {
    {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9}, {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_MINUS, 189}, {SDL_SCANCODE_EQUALS, 187}, {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_NONUSHASH, 220}, {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_APOSTROPHE, 222}, {SDL_SCANCODE_GRAVE, 192}, {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_PERIOD, 190}, {SDL_SCANCODE_SLASH, 191}, {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_PRINTSCREEN, 44}, {SDL_SCANCODE_SCROLLLOCK, 145}, {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_INSERT, 45}, {SDL_SCANCODE_HOME, 36}, {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_DELETE, 46}, {SDL_SCANCODE_END, 35}, {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_RIGHT, 39}, {SDL_SCANCODE_LEFT, 37}, {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_UP, 38}, {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_MINUS, 109}, {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_KP_0, 96}, {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_NONUSBACKSLASH, 226}, {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_LCTRL, 17}, {SDL_SCANCODE_RCTRL, 17}, {SDL_SCANCODE_LSHIFT, 16},
    {SDL_SCANCODE_RSHIFT, 16}, {SDL_SCANCODE_LALT, 18}, {SDL_SCANCODE_RALT, 18},
    {SDL_SCANCODE_LGUI, 91}, {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_CANCEL, 3}, {SDL_SCANCODE_CLEAR, 12}, {SDL_SCANCODE_KP_CLEAR, 12},
    {SDL_SCANCODE_SELECT, 41}, {SDL_SCANCODE_EXECUTE, 43}, {SDL_SCANCODE_HELP, 47},
    {SDL_SCANCODE_SLEEP, 95}, {SDL_SCANCODE_SEPARATOR, 108}, {SDL_SCANCODE_KP_COMMA, 108},
    {SDL_SCANCODE_LANG1, 21}, {SDL_SCANCODE_LANG2, 25},
};

// Scancode -> virtual key, built once at compile time from the runs and the pairs above.
constexpr std::array<int16_t, SDL_NUM_SCANCODES> BuildKeyTable() {
  std::array<int16_t, SDL_NUM_SCANCODES> table{};
  for (int i = 0; i < 26; ++i) table[SDL_SCANCODE_A + i] = static_cast<int16_t>('A' + i);
  for (int i = 0; i < 9; ++i) table[SDL_SCANCODE_1 + i] = static_cast<int16_t>('1' + i);
  table[SDL_SCANCODE_0] = '0';
  for (int i = 0; i < 12; ++i) table[SDL_SCANCODE_F1 + i] = static_cast<int16_t>(112 + i);
  for (int i = 0; i < 12; ++i) table[SDL_SCANCODE_F13 + i] = static_cast<int16_t>(124 + i);
  for (int i = 0; i < 9; ++i) table[SDL_SCANCODE_KP_1 + i] = static_cast<int16_t>(97 + i);
  for (const auto& [scancode, key] : kKeyPairs) table[scancode] = key;
  return table;
}

constexpr std::array<int16_t, SDL_NUM_SCANCODES> kKeyTable = BuildKeyTable();

int32_t ModifierWord(uint16_t mod) {
  return ((mod & KMOD_SHIFT) != 0 ? 1 : 0) | ((mod & KMOD_ALT) != 0 ? 2 : 0) |
         ((mod & KMOD_CTRL) != 0 ? 4 : 0);
}

// The left and right Shift keys as the key events have left them: what the input asks for when it
// derives the sided Shift codes each step.
bool g_shiftSideDown[2] = {false, false};

void Send(const InputEvent& event) {
  if (g_InputEventHook != nullptr) g_InputEventHook(event);
}

// The control character a key types, as text input doesn't deliver these: Backspace, Tab, Enter
// and Escape type their own codes, Ctrl with a letter types 1 to 26; 0 for other keys.
uint32_t ControlCharacter(int32_t key, uint16_t mod) {
  if (key == 8 || key == 9 || key == 13 || key == 27) return static_cast<uint32_t>(key);
  if ((mod & KMOD_CTRL) != 0 && key >= 'A' && key <= 'Z') return static_cast<uint32_t>(key - 'A' + 1);
  return 0;
}

void DispatchKey(const SDL_KeyboardEvent& k, bool down) {
  if (k.keysym.scancode == SDL_SCANCODE_LSHIFT) g_shiftSideDown[0] = down;
  if (k.keysym.scancode == SDL_SCANCODE_RSHIFT) g_shiftSideDown[1] = down;
  int32_t key = ScancodeToVirtualKey(k.keysym.scancode);
  if (key == 0) return;
  // Alt+F4 belongs to the window manager (it closes the window), not to the game.
  if (key == 115 && (k.keysym.mod & KMOD_ALT) != 0) return;
  InputEvent e;
  e.kind = down ? InputEventKind::KeyDown : InputEventKind::KeyUp;
  e.key = key;
  e.modifiers = ModifierWord(k.keysym.mod);
  e.repeat = down && k.repeat != 0;
  Send(e);
  if (key == 17 || key == 18) {
    e.key = ScancodeToSidedVirtualKey(k.keysym.scancode);
    Send(e);
  }
  uint32_t control = ControlCharacter(key, k.keysym.mod);
  if (down && control != 0) {
    InputEvent c;
    c.kind = InputEventKind::Char;
    c.character = control;
    Send(c);
  }
}

void SendCharacter(uint32_t code) {
  InputEvent e;
  e.kind = InputEventKind::Char;
  e.character = code;
  Send(e);
}

// Sends one Char event per code point of the UTF-8 text (the input splits those above U+FFFF
// into UTF-16 units). A malformed or cut-off sequence skips its first byte; overlong forms,
// surrogates and values past U+10FFFF are dropped.
void DispatchText(const char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2
                 : (b & 0xF8) == 0xF0 ? 3 : 4;
    bool ok = extra < 4 && extra < length - i;
    uint32_t cp = b & (0x7F >> extra);
    for (size_t j = 1; ok && j <= extra; ++j) {
      auto c = static_cast<unsigned char>(text[i + j]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      ++i;
      continue;
    }
    i += extra + 1;
    static constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    SendCharacter(cp);
  }
}

int32_t WheelModifiers() {
  uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  return ModifierWord(static_cast<uint16_t>(SDL_GetModState())) |
         ((buttons & SDL_BUTTON_LMASK) != 0 ? 8 : 0) | ((buttons & SDL_BUTTON_RMASK) != 0 ? 16 : 0) |
         ((buttons & SDL_BUTTON_MMASK) != 0 ? 32 : 0);
}

}  // namespace

int32_t ScancodeToVirtualKey(int32_t scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return kKeyTable[static_cast<size_t>(scancode)];
}

int32_t ScancodeToSidedVirtualKey(int32_t scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LSHIFT: return 160;
    case SDL_SCANCODE_RSHIFT: return 161;
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    default: return 0;
  }
}

bool InputEvents_ShiftSideDown(int32_t sidedKey) {
  if (sidedKey == 160) return g_shiftSideDown[0];
  if (sidedKey == 161) return g_shiftSideDown[1];
  return false;
}

// The scancode of a virtual key: the sided codes name their own keys, every other code the first
// scancode the table gives it; 0 when no key has the code.
int32_t VirtualKeyToScancode(int32_t vk) {
  switch (vk) {
    case 160: return SDL_SCANCODE_LSHIFT;
    case 161: return SDL_SCANCODE_RSHIFT;
    case 162: return SDL_SCANCODE_LCTRL;
    case 163: return SDL_SCANCODE_RCTRL;
    case 164: return SDL_SCANCODE_LALT;
    case 165: return SDL_SCANCODE_RALT;
    default: break;
  }
  if (vk <= 0) return 0;
  for (size_t sc = 0; sc < kKeyTable.size(); ++sc) {
    if (kKeyTable[sc] == vk) return static_cast<int32_t>(sc);
  }
  return 0;
}

bool InputEvents_KeyHeldNow(int32_t vk) {
  SDL_PumpEvents();
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  if (state == nullptr) return false;
  for (int sc = 0; sc < count && sc < static_cast<int>(kKeyTable.size()); ++sc) {
    if (state[sc] == 0) continue;
    if (kKeyTable[static_cast<size_t>(sc)] == vk || ScancodeToSidedVirtualKey(sc) == vk) return true;
  }
  return false;
}

void InputEvents_InjectKey(int32_t vk, bool down) {
  const int32_t scancode = VirtualKeyToScancode(vk);
  if (scancode == 0) return;
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
  e.key.keysym.mod = static_cast<uint16_t>(SDL_GetModState());
  SDL_PushEvent(&e);
}

bool InputEvents_NumLockOn() { return (SDL_GetModState() & KMOD_NUM) != 0; }

void InputEvents_SetNumLock(bool on) {
  const auto mod = static_cast<uint32_t>(SDL_GetModState());
  SDL_SetModState(static_cast<SDL_Keymod>(on ? (mod | KMOD_NUM) : (mod & ~static_cast<uint32_t>(KMOD_NUM))));
}

int32_t SdlButtonToMouseButton(int32_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    case SDL_BUTTON_X1: return 4;
    case SDL_BUTTON_X2: return 5;
    default: return 0;
  }
}

void DispatchInputEvent(const SDL_Event& event) {
  InputEvent e;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      DispatchKey(event.key, event.type == SDL_KEYDOWN);
      return;
    case SDL_TEXTINPUT:
      DispatchText(event.text.text, strnlen(event.text.text, sizeof event.text.text));
      return;
    case SDL_MOUSEMOTION:
      e.kind = InputEventKind::MouseMove;
      e.x = event.motion.x;
      e.y = event.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      e.kind = event.type == SDL_MOUSEBUTTONDOWN ? InputEventKind::MouseDown : InputEventKind::MouseUp;
      e.button = SdlButtonToMouseButton(event.button.button);
      if (e.button == 0) return;
      e.x = event.button.x;
      e.y = event.button.y;
      break;
    case SDL_MOUSEWHEEL: {
      int32_t dy = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      if (dy == 0) return;
      e.kind = dy > 0 ? InputEventKind::WheelUp : InputEventKind::WheelDown;
      e.modifiers = WheelModifiers();
      e.x = event.wheel.mouseX;
      e.y = event.wheel.mouseY;
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        e.kind = InputEventKind::FocusGained;
      } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        e.kind = InputEventKind::FocusLost;
        g_shiftSideDown[0] = g_shiftSideDown[1] = false;
      } else {
        return;
      }
      break;
    default:
      return;
  }
  Send(e);
}
