// The loaded game data file: the whole image, read once and kept until shut-down, and what its
// header pass and GEN8 chunk said. Every loader keeps pointers into this image and turns 32-bit
// file offsets into pointers by adding the image start (0 means "none"). The game layer reads and
// frees the image; the world and room loaders only read it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the room-order count sits in the GEN8 payload, by bytecode version.
uint64_t GameFile_RoomOrderOffset(int32_t version);

// The display name of a game whose file names none.
inline constexpr const char* kDefaultDisplayName = "Made with Kestrum";

// What the header pass and GEN8_Load read from GEN8, with the defaults of a file without one.
struct GameFileHeader {
  bool debuggingDisabled = false;     // byte 0
  uint8_t debuggingDisabledByte = 0;  // byte 0 as read (bit 0 switches debug_mode off)
  int32_t bytecodeVersion = 0;        // byte 1
  int32_t headerVersion = 0;          // 800 for GEN8, 700 for GEN7 and GENL
  bool newCodeLayout = false;         // bytecode version >= 15
  bool codeChunkSeen = false;
  bool newBehaviour = false;          // project version >= 2
  std::string configName = "Default";
  std::string projectName;            // the save folder name
  std::string displayName = kDefaultDisplayName;  // version >= 10
  int32_t gameId = 0;
  uint8_t gameIdExtra[16] = {};       // kept with the game id, not interpreted
  int32_t lastInstanceId = 0;         // new instance ids continue above it
  int32_t lastTileId = 0;
  int32_t projectVersion = 0;
  int32_t windowWidth = 800;
  int32_t windowHeight = 480;
  uint32_t infoFlags = 2;
  bool storePlatform = false;         // info flag 0x1000
  uint64_t value104 = 0;              // read and not used
  uint64_t optionBits = ~0ull;        // all bits set before version 12
  uint32_t value120 = 0;              // read and not used
  int32_t debuggerPort = 6502;
  std::vector<int32_t> roomOrder;     // room indices, in play order
  float gameSpeed = 0.0f;             // frames per second; version 14+ with new behaviour only
  bool hasGameSpeed = false;
};

struct GameFileState {
  uint8_t* image = nullptr;           // the whole file (null until loaded)
  uint64_t size = 0;
  const uint8_t* end = nullptr;       // image + size
  uint64_t displaySize = 0;           // size + 128, for the debug overlay's memory display
  GameFileHeader header;
  const uint8_t* gen8 = nullptr;      // the GEN8 payload
  std::vector<uint32_t> stringOffsets;  // STRG offsets, checked and copied out of the image
  const uint8_t* vari = nullptr;      // the VARI payload and its size in 32-bit words
  uint32_t variWords = 0;
  int32_t codeCount = 0;              // CODE entries and the payload of their offset table
  const uint8_t* codeTable = nullptr;
  const uint8_t* tpag = nullptr;      // the TPAG payload, kept for TXTR_Load
  uint64_t tpagSize = 0;
  const uint8_t* glob = nullptr;      // GLOB and KXEN payloads with their counts
  uint32_t globCount = 0;
  const uint8_t* kxen = nullptr;
  uint32_t kxenCount = 0;
  int32_t variGlobals = 0;            // VARI header counts (0 without a VARI chunk)
  int32_t variInstances = 0;
  int32_t variMaxLocals = 0;
  bool headerOk = false;              // the header pass got through
};
extern GameFileState g_GameFile;

// ---- Queries ----
// True when 'p' lies between the image start and end, both included.
bool IsInGameFile(const void* p);
// base + offset, or null for offset 0.
const uint8_t* GameFile_AddBase(uint32_t offset, const uint8_t* base);
// The text at file offset 'offset' when a NUL ends it inside the image; null for offset 0 or a bad
// offset. (Names in chunks point at the text of a string record, past its length word.)
const char* GameFile_StringAt(uint32_t offset);
