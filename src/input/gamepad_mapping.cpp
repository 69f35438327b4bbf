// The controller mapping database over a deque (entries keep their addresses while pads point
// at them), searched newest first.
#include "input/gamepad_mapping.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <strings.h>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"

namespace {

// The position is the meaning: GamepadMapping_Apply reads 0 to 15 as buttons and 16 to 19 as axes,
// and fetches "back" on its own. Moving a key would move its button: "a" at 0 is what constant
// 32769 reads on a mapped generic pad.
constexpr const char* kSlotKeys[kMappingSlotCount] = {
    "a",       "b",      "x",       "y",          "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide", "start", "leftstick", "rightstick",  "dpup",          "dpdown",
    "dpleft",  "dpright", "leftx",  "lefty",      "rightx",       "righty",        "back"};

// The running platform's type, which mappings without a "platform:" entry take.
constexpr int32_t kRunningPlatform = kMappingWindows;

// Windows lines in the generic-controller identifier form: vendor and product little-endian,
// then "000000000000504944564944". The Logitech line is the reference layout; the two test
// pads are the devices the runner is tested with (vendor 0x1209).
constexpr const char kBuiltinText[] =
    "# Windows - DINPUT\n"
    "6d0419c2000000000000504944564944,Logitech F710 Gamepad,a:b1,b:b2,back:b8,dpdown:h0.4,"
    "dpleft:h0.8,dpright:h0.2,dpup:h0.1,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,"
    "lefty:a1,rightshoulder:b5,rightstick:b11,righttrigger:b7,rightx:a2,righty:a3,start:b9,x:b0,"
    "y:b3,platform:Windows,\n"
    "0912a0b1000000000000504944564944,Kestrum Test Pad,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,"
    "rightshoulder:b5,lefttrigger:a4,righttrigger:a5,start:b6,back:b7,leftstick:b8,"
    "rightstick:b9,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,"
    "righty:a3,platform:Windows,\n"
    "0912a1b1000000000000504944564944,Kestrum Test Stick,a:b1,b:b0,x:b3,y:b2,start:b9,"
    "back:b8,leftx:a0,lefty:a1,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
    "platform:Windows,\n";

bool g_loaded = false;
std::deque<GamepadMapping> g_database;  // oldest first; lookups walk it from the back

int32_t SlotOfKey(const char* key, size_t length) {
  for (int32_t i = 0; i < kMappingSlotCount; ++i) {
    // Comparing the lengths first keeps "left" from matching "leftx". The key is not terminated,
    // so only length characters of it may be read.
    if (std::strlen(kSlotKeys[i]) == length && strncasecmp(kSlotKeys[i], key, length) == 0) {
      return i;
    }
  }
  return -1;
}

int32_t PlatformOf(const std::string& value) {
  if (strcasecmp(value.c_str(), "Mac OS X") == 0) return kMappingMac;
  if (strcasecmp(value.c_str(), "Linux") == 0) return kMappingLinux;
  if (strcasecmp(value.c_str(), "Android") == 0) return kMappingAndroid;
  // "Windows" and every unknown name both end here.
  return kMappingWindows;
}

const char* PlatformText(int32_t platform) {
  switch (platform) {
    case kMappingMac: return "Mac OS X";
    // The spelling differs in case from the one PlatformOf compares with, but it ignores case, so
    // the text reads back as the same platform.
    case kMappingLinux: return "linux";
    case kMappingAndroid: return "android";
    default: return "Windows";
  }
}

// Reads a signed decimal number from p (at most 9 digits count, so it stays in range);
// advances p. Negative indices are kept, and refused when the mapping is applied.
int32_t ReadNumber(const char*& p, const char* end) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  int32_t n = 0;
  for (int32_t digits = 0; p < end && *p >= '0' && *p <= '9'; ++p) {
    // Digits past the ninth are dropped but still consumed, so that p lands behind the number:
    // "1234567890" gives 123456789.
    if (digits++ < 9) n = n * 10 + (*p - '0');
  }
  return negative ? -n : n;
}

// For example "h0.4" binds hat 0 with mask 4, and "+a2~" binds axis 2 with modifiers 1 + 4 = 5. An
// unknown letter is logged and leaves the binding as it was.
void ParseValue(const std::string& value, MappingBinding* b) {
  const char* p = value.c_str();
  const char* end = p + value.size();
  int32_t modifiers = 0;
  if (*p == '+') {
    modifiers = 1;
    ++p;
  } else if (*p == '-') {
    modifiers = 2;
    ++p;
  }
  // A value that is only a sign has nothing left to read, and the zero character sends it to the
  // default case.
  const char letter = p < end ? *p++ : '\0';
  switch (letter) {
    case 'a':
      b->kind = MappingKind::Axis;
      b->index = ReadNumber(p, end);
      if (p < end && *p == '~') modifiers += 4;
      break;
    case 'b':
      b->kind = MappingKind::Button;
      b->index = ReadNumber(p, end);
      break;
    case 'h':
      b->kind = MappingKind::Hat;
      // Exactly one digit is taken as the hat number, and a missing one counts as hat 0.
      b->index = p < end && *p >= '0' && *p <= '9' ? *p++ - '0' : 0;
      if (p < end && *p == '.') ++p;
      b->hatMask = ReadNumber(p, end);
      break;
    default:
      g_pOutputConsole->Output("Unable to parse gamepad mapping value - %s", value.c_str());
      return;
  }
  b->modifiers = modifiers;
}

void AddToDatabase(GamepadMapping&& mapping) {
  mapping.inDatabase = true;
  g_database.push_back(std::move(mapping));
}

}  // namespace

const char* GamepadMapping_SlotKey(int32_t slot) {
  return slot >= 0 && slot < kMappingSlotCount ? kSlotKeys[slot] : "";
}

bool GamepadMapping_Parse(const char* line, size_t length, GamepadMapping* out) {
  const char* end = line + length;
  const char* first = static_cast<const char*>(std::memchr(line, ',', length));
  // A line needs an identifier and a name, each ended by a comma. Both tests come before *out is
  // written, so a refused line leaves it unchanged.
  if (first == nullptr) return false;
  const char* second =
      static_cast<const char*>(std::memchr(first + 1, ',', static_cast<size_t>(end - first - 1)));
  if (second == nullptr) return false;
  *out = GamepadMapping{};
  out->guid.assign(line, first);
  out->name.assign(first + 1, second);
  out->platform = kRunningPlatform;
  const char* p = second + 1;
  while (p < end) {
    const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
    const char* entryEnd = comma != nullptr ? comma : end;
    const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(entryEnd - p)));
    // An entry without a colon ends the parsing, but the entries before it count and the result is
    // still true.
    if (colon == nullptr) break;
    const std::string value(colon + 1, entryEnd);
    const size_t keyLength = static_cast<size_t>(colon - p);
    if (keyLength == 8 && strncasecmp(p, "platform", 8) == 0) {
      out->platform = PlatformOf(value);
    } else if (!value.empty()) {
      const int32_t slot = SlotOfKey(p, keyLength);
      if (slot >= 0) ParseValue(value, &out->bindings[static_cast<size_t>(slot)]);
    }
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return true;
}

int32_t GamepadMapping_ParseText(const char* text, size_t length) {
  int32_t added = 0;
  const char* end = text + length;
  const char* p = text;
  while (p < end) {
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n' && *lineEnd != '\0') ++lineEnd;
    if (lineEnd > p && *p != '#') {
      GamepadMapping mapping;
      if (GamepadMapping_Parse(p, static_cast<size_t>(lineEnd - p), &mapping)) {
        AddToDatabase(std::move(mapping));
        ++added;
      } else {
        const std::string line(p, lineEnd);
        g_pDebugConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
      }
    }
    // A zero byte ends the text. Without this break p would stay on it and the outer loop would
    // never finish, since neither inner loop steps over it.
    if (lineEnd < end && *lineEnd == '\0') break;
    p = lineEnd;
  }
  return added;
}

bool GamepadMapping_AddLine(const char* line) {
  GamepadMapping mapping;
  // The whole string is taken as one mapping: it is not split at line ends, and a leading # has no
  // special meaning here.
  if (!GamepadMapping_Parse(line, std::strlen(line), &mapping)) {
    g_pOutputConsole->Output("Unable to parse mapping string - %s\n", line);
    return false;
  }
  AddToDatabase(std::move(mapping));
  return true;
}

int32_t GamepadMapping_LoadFile(const char* name) {
  size_t size = 0;
  uint8_t* text = LoadFileForReading(name, &size);
  if (text == nullptr) return 0;
  const int32_t added = GamepadMapping_ParseText(reinterpret_cast<const char*>(text), size);
  // The buffer can go because the parsed mappings hold their own copies of the identifier and the
  // name.
  MemoryManager::Free(text);
  return added;
}

void GamepadMapping_LoadStartup() {
  if (g_loaded) return;
  g_loaded = true;
  // The loading order sets the priority, because lookups start at the newest entry: the
  // environment variable beats the file, and the file beats the built-in lines. A missing file
  // adds nothing.
  GamepadMapping_ParseText(kBuiltinText, sizeof kBuiltinText - 1);
  GamepadMapping_LoadFile("gamecontrollerdb.txt");
  if (const char* config = std::getenv("SDL_GAMECONTROLLERCONFIG")) {
    GamepadMapping mapping;
    if (GamepadMapping_Parse(config, std::strlen(config), &mapping)) {
      AddToDatabase(std::move(mapping));
    }
  }
}

std::string GamepadMapping_GuidText(const uint8_t guid[16]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    // The high half of each byte goes first, so 0x6d becomes "6d", and the bytes keep their order.
    text[static_cast<size_t>(2 * i)] = kHex[guid[i] >> 4];
    text[static_cast<size_t>(2 * i + 1)] = kHex[guid[i] & 15];
  }
  return text;
}

const GamepadMapping* GamepadMapping_Find(const uint8_t guid[16]) {
  const std::string text = GamepadMapping_GuidText(guid);
  for (auto it = g_database.rbegin(); it != g_database.rend(); ++it) {
    // Entries for other platforms stay in the database but do not match here. Letter case is
    // ignored, so a file may spell its hexadecimal digits in capitals.
    if (it->platform == kRunningPlatform && strcasecmp(it->guid.c_str(), text.c_str()) == 0) {
      return &*it;
    }
  }
  return nullptr;
}

std::string GamepadMapping_ToString(const GamepadMapping& mapping) {
  // The result has the form GamepadMapping_Parse reads: identifier, name, platform and then the
  // bound slots, such as "a:b1,", each part ended by a comma.
  std::string text = mapping.guid + "," + mapping.name + ",platform:" +
                     PlatformText(mapping.platform) + ",";
  for (int32_t slot = 0; slot < kMappingSlotCount; ++slot) {
    const MappingBinding& b = mapping.bindings[static_cast<size_t>(slot)];
    if (b.kind == MappingKind::None) continue;
    text += kSlotKeys[slot];
    text += ':';
    switch (b.kind) {
      case MappingKind::Axis: text += 'a'; break;
      case MappingKind::Button: text += 'b'; break;
      default: text += 'h'; break;
    }
    text += std::to_string(b.index);
    if (b.kind == MappingKind::Hat) text += "." + std::to_string(b.hatMask);
    text += ',';
  }
  return text;
}

std::string GamepadMapping_DatabaseText() {
  std::string text;
  // Newest first, the same order in which GamepadMapping_Find searches.
  for (auto it = g_database.rbegin(); it != g_database.rend(); ++it) {
    text += GamepadMapping_ToString(*it);
    text += '\n';
  }
  return text;
}

const char* GamepadMapping_BuiltinText() { return kBuiltinText; }

void GamepadMapping_Reset() {
  // Pads may still point into the database, so they have to be cleared first, as Gamepad_Shutdown
  // does. Resetting the flag lets the next GamepadMapping_LoadStartup fill it again.
  g_database.clear();
  g_loaded = false;
}

// The output is a standard layout of 17 buttons and 4 axes, followed by the raw ones no binding
// used. Take a mapping that binds buttons 0 to 3, 8 and 9 and axes 0 and 1: with 10 raw buttons
// and 2 raw axes, buttons 4 to 7 become outputs 17 to 20, giving 21 buttons and 4 axes.
bool GamepadMapping_Apply(const GamepadMapping& mapping, const float* rawButtons, int32_t nb,
                          const float* rawAxes, int32_t na, const int32_t* rawHats, int32_t nh,
                          MappedValues* out) {
  constexpr int32_t kMaxRaw = 256;
  bool buttonUsed[kMaxRaw] = {};
  bool axisUsed[kMaxRaw] = {};
  nb = std::min(std::max(nb, 0), kMaxRaw);
  na = std::min(std::max(na, 0), kMaxRaw);
  // One value of a binding; a raw index the device does not have reads 0.
  auto read = [&](const MappingBinding& b, bool asButton) -> float {
    switch (b.kind) {
      case MappingKind::Axis:
        if (b.index < 0 || b.index >= na) return 0.0f;
        // Only a binding read as an axis marks it used. A trigger taken from axis 4 therefore also
        // stays among the leftover axes.
        if (!asButton) axisUsed[b.index] = true;
        // An axis read as a button is moved from the range -1 to 1 into 0 to 1: -1 gives 0, and 0
        // gives 0.5.
        return asButton ? (rawAxes[b.index] + 1.0f) * 0.5f : rawAxes[b.index];
      case MappingKind::Button:
        if (b.index < 0 || b.index >= nb) return 0.0f;
        buttonUsed[b.index] = true;
        return rawButtons[b.index];
      case MappingKind::Hat:
        if (b.index < 0 || b.index >= nh) return 0.0f;
        // One shared bit is enough: a hat value of 6 with mask 4 gives 1, so a diagonal can hold
        // two directions at once.
        return (rawHats[b.index] & b.hatMask) != 0 ? 1.0f : 0.0f;
      default: return 0.0f;
    }
  };
  float standardButtons[17];
  float standardAxes[4];
  for (int32_t slot = 0; slot < 16; ++slot) {
    standardButtons[slot] = read(mapping.bindings[static_cast<size_t>(slot)], true);
  }
  standardButtons[16] = read(mapping.bindings[kMappingBackSlot], true);
  for (int32_t a = 0; a < 4; ++a) standardAxes[a] = read(mapping.bindings[static_cast<size_t>(16 + a)], false);
  int32_t buttonCount = 17;
  int32_t axisCount = 4;
  // The counting has to wait until the reads above are done, since they are what marks the raw
  // inputs as used.
  for (int32_t i = 0; i < nb; ++i) buttonCount += buttonUsed[i] ? 0 : 1;
  for (int32_t i = 0; i < na; ++i) axisCount += axisUsed[i] ? 0 : 1;
  // Tested before anything is written, so a refusal leaves the caller's buffers untouched and the
  // copies below stay within them.
  if (buttonCount > out->maxButtons || axisCount > out->maxAxes) return false;
  std::copy(standardButtons, standardButtons + 17, out->buttons);
  std::copy(standardAxes, standardAxes + 4, out->axes);
  int32_t b = 17;
  for (int32_t i = 0; i < nb; ++i) {
    if (!buttonUsed[i]) out->buttons[b++] = rawButtons[i];
  }
  int32_t a = 4;
  for (int32_t i = 0; i < na; ++i) {
    if (!axisUsed[i]) out->axes[a++] = rawAxes[i];
  }
  out->buttonCount = buttonCount;
  out->axisCount = axisCount;
  return true;
}
