// The controller mapping database: lines of the game-controller mapping text ("guid,name,
// key:value,...") that bind the standard controls of a generic controller to its raw buttons,
// axes and hat directions. Newer entries hide older ones for the same product and platform;
// entries are never removed. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

enum class MappingKind : int32_t { None = 0, Axis = 1, Button = 2, Hat = 3 };

// modifiers: 1 the positive half of an axis, 2 the negative half, 4 inverted.
struct MappingBinding {
  MappingKind kind = MappingKind::None;
  int32_t index = -1;
  int32_t hatMask = -1;
  int32_t modifiers = 0;
};

// Binding slots: 0 "a" ... 15 "dpright", 16 "leftx" ... 19 "righty", 20 "back".
constexpr int32_t kMappingSlotCount = 21;
constexpr int32_t kMappingBackSlot = 20;

// Platform numbers of the "platform:" entry.
constexpr int32_t kMappingWindows = 0;
constexpr int32_t kMappingMac = 1;
constexpr int32_t kMappingAndroid = 4;
constexpr int32_t kMappingLinux = 6;

struct GamepadMapping {
  std::string guid;  // 32 hexadecimal digits
  std::string name;
  int32_t platform = kMappingWindows;
  bool inDatabase = false;
  std::array<MappingBinding, kMappingSlotCount> bindings{};
};

// The key of a binding slot ("a", "leftx", "back", ...).
const char* GamepadMapping_SlotKey(int32_t slot);

// One mapping from one line, not added anywhere; false when the line has fewer than two commas.
// Bad values print their message and the rest of the line is still read.
bool GamepadMapping_Parse(const char* line, size_t length, GamepadMapping* out);
// Adds every mapping line of the text to the front of the database, in order (so a later line
// hides an earlier one); "#" lines are comments. Returns the number added.
int32_t GamepadMapping_ParseText(const char* text, size_t length);
// Adds one parsed line to the front of the database; false (with the parse message) when it
// does not parse.
bool GamepadMapping_AddLine(const char* line);
// Reads the named file from the save area, else the game's area, and adds its lines; returns
// the number added, 0 when the file is in neither.
int32_t GamepadMapping_LoadFile(const char* name);
// The database at game load: the built-in text, then "gamecontrollerdb.txt", then the
// SDL_GAMECONTROLLERCONFIG environment variable as one line. Runs once; later calls do nothing.
void GamepadMapping_LoadStartup();
// The first database entry for the 16-byte product identifier on the running platform, or null.
const GamepadMapping* GamepadMapping_Find(const uint8_t guid[16]);
// The identifier as 32 lowercase hexadecimal digits, byte by byte in memory order.
std::string GamepadMapping_GuidText(const uint8_t guid[16]);
// The text form: guid, name, "platform:" and the bound slots in slot order, modifiers left out.
std::string GamepadMapping_ToString(const GamepadMapping& mapping);
// Every database entry's text form, newest first, each followed by "\n".
std::string GamepadMapping_DatabaseText();
// The built-in mapping text carried by the program.
const char* GamepadMapping_BuiltinText();
// Empties the database and allows GamepadMapping_LoadStartup again (tests). Pads must hold no
// database mapping then (Gamepad_Shutdown first).
void GamepadMapping_Reset();

// Applies a mapping to a generic controller's raw values: 17 standard buttons ("back" last) and
// 4 standard axes, then every raw button and axis the mapping does not use, in device order.
// Indices outside the device's counts read 0. Returns false when the output would not fit.
struct MappedValues {
  float* buttons;       // capacity maxButtons
  int32_t maxButtons;
  float* axes;          // capacity maxAxes
  int32_t maxAxes;
  int32_t buttonCount;  // out
  int32_t axisCount;    // out
};
bool GamepadMapping_Apply(const GamepadMapping& mapping, const float* rawButtons, int32_t nb,
                          const float* rawAxes, int32_t na, const int32_t* rawHats, int32_t nh,
                          MappedValues* out);
