// The game's option switches, numeric settings and named constants from the OPTN chunk. OPTN_Reset
// gives the defaults before the chunk pass, so a data file without OPTN runs with them.
//
// Two layouts: the older one holds one i32 per option (non-zero true); the newer one starts with a
// negative word, then version 2, then a u64 flag word of which the low 32 bits are read. Both end
// in a list of constants: pairs of u32 file offsets (name, value), 0 meaning none.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct GameFileState;
struct GameChunk;

// Bits of the newer layout's flag word (the older layout fills the same options word by word).
constexpr uint32_t kOptnFullScreen = 1u << 0;
constexpr uint32_t kOptnAudioEngine = 1u << 2;
constexpr uint32_t kOptnShowCursor = 1u << 4;
constexpr uint32_t kOptnFullScreenKey = 1u << 9;
constexpr uint32_t kOptnFreezeWhenInactive = 1u << 15;
constexpr uint32_t kOptnAllErrorsFatal = 1u << 21;
constexpr uint32_t kOptnCollisionCompatibility = 1u << 27;
constexpr uint32_t kOptnFileSandboxOff = 1u << 28;
constexpr uint32_t kOptnArrayCopyOnWrite = 1u << 29;

struct GameOptions {
  bool option[32] = {};           // by flag bit; the named bits above are the ones read elsewhere
  int32_t settingA = 100;
  uint32_t windowColour = 0xFFFFFFFF;  // top byte always 0xFF
  int32_t settingB = 0;
  int32_t settingC = 0;
  const char* text = nullptr;     // points into the data file image (string record text)
  int32_t settingD = 255;
  // Named constants: owned copies, in chunk order (specials removed). A missing string is null.
  int32_t constantCount = 0;
  char** constantNames = nullptr;
  char** constantValues = nullptr;

  bool Get(uint32_t bit) const;
};
extern GameOptions g_GameOptions;

// Shown by the debug overlay as "Game : %s v%d.%d".
extern int32_t VersionMajor;
extern int32_t VersionMinor;

// Defaults: the table's values, no constants. Bits 2, 23-25 and 27-29 keep their values.
void OPTN_Reset();
// Reads the chunk. False (nothing changed) for a newer-layout version other than 2, or for a
// chunk too short for its layout or whose constant table runs past it.
bool OPTN_Load(const GameChunk& chunk);
// Frees the constant arrays (shut-down, tests).
void OPTN_Free();
