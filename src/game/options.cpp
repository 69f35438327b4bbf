// The OPTN chunk: option switches, numeric settings and named constants.
#include "game/options.h"

#include <cstdlib>
#include <cstring>

#include "draw/draw_colour.h"
#include "game/data_file.h"
#include "game/runner_startup.h"
#include "host/window.h"
#include "instance/instance_box.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "platform/timing.h"
#include "vm/array_element.h"

// Turns either chunk layout into one global set of options and passes some of them on to modules
// that read their own switches. A load makes every check that can refuse the chunk before its
// first write to the options, so a refused chunk leaves them as they were. Constants are gathered
// as borrowed pointers and then stored as owned copies, except two reserved names that act on
// timing and drawing instead. Reset should come before load, because the older layout does not set
// every option.
GameOptions g_GameOptions;
int32_t VersionMajor = 0;
int32_t VersionMinor = 0;

// Takes a mask, not an index: 1u << 4 returns option[4]. A mask with no bit or several bits set
// matches nothing and gives false.
bool GameOptions::Get(uint32_t bit) const {
  for (int i = 0; i < 32; ++i) {
    if (bit == 1u << i) return option[i];
  }
  return false;
}

namespace {

// Options the defaults leave as they were: the audio engine, 23-25 and 27-29.
constexpr uint32_t kKeptOnReset = (1u << 2) | (1u << 23) | (1u << 24) | (1u << 25) | (1u << 27) |
                                  (1u << 28) | (1u << 29);
// Options that default to true.
constexpr uint32_t kTrueByDefault = (1u << 4) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) |
                                    (1u << 13) | (1u << 14) | (1u << 16) | (1u << 18);

// The older layout's word offset of each option bit it has (-1: none).
constexpr int32_t kOldLayoutOffset[32] = {
    0,  4,  8,  12, 16, 24, 28, -1, 52, 60, 64, 68, 72, 76, 80, 88,
    92, 108, 116, -1, 124, 128, 132, 136, -1, -1, -1, -1, -1, -1, -1, -1};

char* Duplicate(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// Releases only the first constantCount entries, so that count must never exceed the slots already
// filled.
void FreeConstants() {
  GameOptions& o = g_GameOptions;
  for (int32_t i = 0; i < o.constantCount; ++i) {
    if (o.constantNames != nullptr) MemoryManager::Free(o.constantNames[i]);
    if (o.constantValues != nullptr) MemoryManager::Free(o.constantValues[i]);
  }
  MemoryManager::Free(o.constantNames);
  MemoryManager::Free(o.constantValues);
  o.constantNames = o.constantValues = nullptr;
  o.constantCount = 0;
}

// The options other modules read through their own switches follow the chunk.
void ApplyToReaders() {
  g_ArrayCopyOnWrite = g_GameOptions.Get(kOptnArrayCopyOnWrite);
  Sandbox_SetDisabled(g_GameOptions.Get(kOptnFileSandboxOff));
  Option_CollisionCompatibility = g_GameOptions.Get(kOptnCollisionCompatibility);
  Window_SetColour(g_GameOptions.windowColour);
}

// Both pointers are borrowed from the data file; null stands for a missing string.
struct Constant {
  const char* name;
  const char* value;
};

// Reads the constant table at 'at' of the payload: 'count' pairs of file offsets. False when the
// table runs past the chunk or an offset names no text.
bool ReadConstants(const GameChunk& c, uint64_t at, int32_t count, std::vector<Constant>* out) {
  if (count < 0) return false;
  ChunkReader r(c.Payload(), c.payloadSize);
  // Each pair takes 8 bytes. Checking the count against the chunk first keeps a corrupt count from
  // reaching reserve().
  if (!r.Seek(at) || !r.Fits(static_cast<uint64_t>(count), 8)) return false;
  out->reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t nameOffset = r.U32();
    const uint32_t valueOffset = r.U32();
    Constant k{GameFile_StringAt(nameOffset), GameFile_StringAt(valueOffset)};
    if ((nameOffset != 0 && k.name == nullptr) || (valueOffset != 0 && k.value == nullptr)) return false;
    out->push_back(k);
  }
  return true;
}

// Works in two passes: the first applies the reserved names and subtracts them from the count, the
// second copies the rest. Five constants including both reserved names leave three slots. Both
// passes must skip exactly the same names, or the slots would not match the allocation. A constant
// with a null name still takes a slot.
void StoreConstants(const std::vector<Constant>& constants) {
  GameOptions& o = g_GameOptions;
  int32_t count = static_cast<int32_t>(constants.size());
  for (const Constant& k : constants) {
    if (k.name == nullptr) continue;
    if (std::strcmp(k.name, "@@SleepMargin") == 0) {
      Timing_SetSleepMargin(k.value != nullptr ? std::atoi(k.value) : 0);
      --count;
    } else if (std::strcmp(k.name, "@@DrawColour") == 0) {
      // Base 0 accepts decimal and 0x forms, and the 64-bit parse keeps a value such as 0xFFFFFFFF
      // whole until the cast.
      const uint32_t colour =
          k.value != nullptr ? static_cast<uint32_t>(std::strtoll(k.value, nullptr, 0)) : 0;
      Draw_SetColour(colour);
      Draw_SetDefaultColour(colour);
      --count;
    }
  }
  FreeConstants();
  if (count <= 0) return;
  o.constantNames = static_cast<char**>(
      MemoryManager::Alloc(sizeof(char*) * static_cast<size_t>(count), __FILE__, __LINE__, true));
  o.constantValues = static_cast<char**>(
      MemoryManager::Alloc(sizeof(char*) * static_cast<size_t>(count), __FILE__, __LINE__, true));
  // One of the two arrays may have been allocated, so both go through FreeConstants; the count is
  // still 0 here.
  if (o.constantNames == nullptr || o.constantValues == nullptr) {
    FreeConstants();
    return;
  }
  int32_t slot = 0;
  for (const Constant& k : constants) {
    if (k.name != nullptr &&
        (std::strcmp(k.name, "@@SleepMargin") == 0 || std::strcmp(k.name, "@@DrawColour") == 0)) {
      continue;
    }
    o.constantNames[slot] = Duplicate(k.name);
    o.constantValues[slot] = Duplicate(k.value);
    ++slot;
    // Raised only once the slot is filled, which keeps FreeConstants correct at every step.
    o.constantCount = slot;
    if (k.name == nullptr || k.value == nullptr) continue;
    if (std::strcmp(k.name, "VersionMajor") == 0) VersionMajor = std::atoi(k.value);
    if (std::strcmp(k.name, "VersionMinor") == 0) VersionMinor = std::atoi(k.value);
  }
}

// Takes a bit index, whereas GameOptions::Get takes a mask.
void SetOption(int bit, bool value) { g_GameOptions.option[bit] = value; }

}  // namespace

void OPTN_Reset() {
  GameOptions& o = g_GameOptions;
  for (int bit = 0; bit < 32; ++bit) {
    if ((kKeptOnReset & (1u << bit)) != 0) continue;
    o.option[bit] = (kTrueByDefault & (1u << bit)) != 0;
  }
  o.settingA = 100;
  o.windowColour = 0xFFFFFFFFu;
  o.settingB = 0;
  o.settingC = 0;
  o.text = nullptr;
  // OPTN_Load stores only 0 or 1 here, so 255 cannot come from a chunk.
  o.settingD = 255;
  FreeConstants();
  ApplyToReaders();
}

bool OPTN_Load(const GameChunk& c) {
  ChunkReader r(c.Payload(), c.payloadSize);
  const int32_t first = r.I32();
  // The sign of the first word picks the layout. In the older layout that same word is option 0.
  const bool newLayout = first < 0;
  const uint64_t headerBytes = newLayout ? 64 : 144;
  if (r.Failed() || c.payloadSize < headerBytes) return false;
  if (newLayout) {
    r.Seek(4);
    if (r.I32() != 2) return false;
  }
  // Reads one word at a fixed offset with its own reader. It does no failure check, because the
  // header length was checked above and every offset passed lies inside that header.
  auto wordAt = [&](uint64_t at) {
    ChunkReader w(c.Payload(), c.payloadSize);
    w.Seek(at);
    return w.I32();
  };
  std::vector<Constant> constants;
  const uint64_t constantsAt = newLayout ? 64 : 144;
  const int32_t constantCount = wordAt(newLayout ? 60 : 140);
  if (!ReadConstants(c, constantsAt, constantCount, &constants)) return false;
  const uint32_t textOffset = static_cast<uint32_t>(wordAt(newLayout ? 52 : 104));

  GameOptions& o = g_GameOptions;
  if (newLayout) {
    const uint32_t flags = static_cast<uint32_t>(wordAt(8));
    for (int bit = 0; bit < 32; ++bit) SetOption(bit, (flags & (1u << bit)) != 0);
    o.settingA = wordAt(16);
    o.windowColour = static_cast<uint32_t>(wordAt(20));
    o.settingB = wordAt(36);
    o.settingC = wordAt(40);
    o.settingD = wordAt(56) != 0 ? 1 : 0;
  } else {
    for (int bit = 0; bit < 32; ++bit) {
      // Before bytecode version 5 the word for bit 23 is not read, and the option keeps its
      // earlier value.
      if (bit == 23 && g_GameFile.header.bytecodeVersion < 5) continue;
      // Bits 7, 19 and 26 to 31 have no word in this layout and also keep their earlier values; 24
      // and 25 are cleared below.
      if (kOldLayoutOffset[bit] >= 0) SetOption(bit, wordAt(static_cast<uint64_t>(kOldLayoutOffset[bit])) != 0);
    }
    SetOption(24, false);
    SetOption(25, false);
    o.settingA = wordAt(20);
    o.windowColour = static_cast<uint32_t>(wordAt(32));
    o.settingB = wordAt(56);
    o.settingC = wordAt(84);
    o.settingD = wordAt(112) != 0 ? 1 : 0;
  }
  // Overrides the chunk, so it has to follow both layout branches.
  if (g_RunnerFlags.inAWindow) SetOption(0, false);
  // Forces the top byte, so 0x00123456 becomes 0xFF123456 before ApplyToReaders hands it to the
  // window.
  o.windowColour |= 0xFF000000u;
  // Unlike a constant, an offset that names no text does not refuse the chunk here.
  o.text = GameFile_StringAt(textOffset);
  StoreConstants(constants);
  ApplyToReaders();
  return true;
}

void OPTN_Free() { FreeConstants(); }
