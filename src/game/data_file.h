// The game data file: one FORM container read whole into memory, where it stays until shut-down.
// Every loader keeps pointers into this image and turns 32-bit file offsets into pointers by
// adding the image start (0 means "none").
//
// Container: "FORM" (either byte order), u32 size of everything after that field (must be the
// file size - 8), then chunks back to back: four-letter tag, u32 payload size, payload. Two passes
// walk the chunks: the header pass (GameFile_ReadHeader) reads GEN8, STRG, VARI and the CODE
// table and registers the built-ins; the chunk pass (GameFile_ProcessChunks) hands every chunk, in
// file order, to the loader of the subsystem that owns it.
//
// The image is untrusted. Every chunk header, offset, count and string record the passes read is
// checked against the image before use; a malformed file ends the load through ReportError with
// a message naming what was wrong, never by reading or writing outside the image.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IniFile;

// A tag's four letters as the one little-endian word the passes compare.
constexpr uint32_t ChunkTag(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// One chunk as it is handed to its loader. The payload lies wholly inside the image.
struct GameChunk {
  uint32_t tag = 0;
  const uint8_t* image = nullptr;  // the image start
  uint64_t imageSize = 0;
  uint64_t payloadOffset = 0;      // from the image start
  uint64_t payloadSize = 0;
  uint8_t* Payload() const { return const_cast<uint8_t*>(image) + payloadOffset; }
};

// The one bounded little-endian reader of the data file image (or a part of it). Fields are read
// through memcpy, so no alignment is assumed, and every read first checks what is left.
// Sequential reads (U8..F32) move a position; a failed one sets 'failed', gives 0 and makes every
// later sequential read fail too, so a parser can read a record and check once.
// Reads at an offset (the ...At calls) leave the position alone; a failed one gives 0 (or false)
// and sets 'failed', and the calls that name 'what' keep the first failure as Error() text.
class ChunkReader {
 public:
  ChunkReader(const uint8_t* begin, uint64_t size) : p_(begin), size_(size) {}
  const uint8_t* Data() const { return p_; }
  uint64_t Size() const { return size_; }
  uint64_t Position() const { return pos_; }
  uint64_t Left() const { return size_ - pos_; }
  bool Failed() const { return failed_; }
  // True when 'count' records of 'bytes' each fit in what is left (overflow-safe).
  bool Fits(uint64_t count, uint64_t bytes) const {
    return bytes == 0 || count <= Left() / bytes;
  }
  bool Seek(uint64_t position);
  bool Skip(uint64_t bytes);
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64();
  float F32();

  // True when 'bytes' bytes from 'offset' lie inside the reader's range.
  bool Has(uint64_t offset, uint64_t bytes) const {
    return offset <= size_ && bytes <= size_ - offset;
  }
  uint32_t U32At(uint64_t offset);
  int32_t I32At(uint64_t offset) { return static_cast<int32_t>(U32At(offset)); }
  float F32At(uint64_t offset);
  // As above, false (with 'what' kept as the error) when the field runs past the range.
  bool U32At(uint64_t offset, uint32_t* out, const char* what);
  bool I32At(uint64_t offset, int32_t* out, const char* what);
  bool F32At(uint64_t offset, float* out, const char* what);
  // True when a table of 'count' u32 entries at 'offset' fits; else false with 'what' kept.
  bool TableAt(uint64_t offset, uint64_t count, const char* what);
  // The NUL-terminated text at 'offset' when its terminator lies inside the range; null for 0 or
  // a bad offset.
  const char* TextAt(uint64_t offset) const;
  // Records "<what> runs past the data file (offset N)" unless an error is kept already; false.
  bool Fail(const char* what, uint64_t offset);
  const std::string& Error() const { return error_; }

 private:
  bool Take(void* out, uint64_t bytes);
  bool TakeAt(uint64_t offset, void* out, uint64_t bytes);
  const uint8_t* p_;
  uint64_t size_;
  uint64_t pos_ = 0;
  bool failed_ = false;
  std::string error_;
};

// Unaligned little-endian word access inside the image (callers check the bounds).
uint32_t ReadLE32(const uint8_t* p);
void WriteLE32(uint8_t* p, uint32_t value);

// Where the room-order count sits in the GEN8 payload, by bytecode version.
uint64_t GameFile_RoomOrderOffset(int32_t version);

// A chunk-pass loader. It reports its own failures; the pass does not check the result.
using ChunkLoader = bool (*)(const GameChunk& chunk);

// ---- Chunk table ----
// Chunks owned by subsystems that have no loader yet are recorded (tag, place, size) by a
// recording loader, so the pass accepts them; a subsystem plugs its real loader in here.
// A null loader puts the recording loader back. Tags the pass does not know cannot be set.
bool GameFile_SetChunkLoader(uint32_t tag, ChunkLoader loader);
// A function run at the start of every chunk pass, to empty the subsystem's table (null: none).
bool GameFile_SetChunkReset(uint32_t tag, void (*reset)());
struct RecordedChunk {
  uint32_t tag = 0;
  uint64_t payloadOffset = 0;
  uint64_t payloadSize = 0;
};
// Chunks the recording loader saw in the last chunk pass, in file order.
const std::vector<RecordedChunk>& GameFile_RecordedChunks();

// ---- Loader state ----
// What the header pass and GEN8_Load read from GEN8, with the defaults of a file without one.
struct GameFileHeader {
  bool debuggingDisabled = false;     // byte 0
  int32_t bytecodeVersion = 0;        // byte 1
  int32_t headerVersion = 0;          // 800 for GEN8, 700 for GEN7 and GENL
  bool newCodeLayout = false;         // bytecode version >= 15
  bool codeChunkSeen = false;
  bool newBehaviour = false;          // project version >= 2
  std::string configName = "Default";
  std::string projectName;            // the save folder name
  std::string displayName;            // version >= 10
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

// The debug side file: its whole image and what its chunks gave.
struct DebugSideFile {
  uint8_t* image = nullptr;
  uint64_t size = 0;
  const uint8_t* dbgi = nullptr;      // DBGI payload
  uint64_t dbgiSize = 0;
  const uint8_t* scpt = nullptr;      // script names, from SCPT payload + 4
  uint64_t scptSize = 0;
  const uint8_t* inst = nullptr;      // INST payload
  uint64_t instSize = 0;
};
extern DebugSideFile g_DebugSideFile;

// ---- Paths ----
// "options.ini" beside the game file: the part from the last "/" (else "\") replaced by
// "/options.ini"; "" when the path has no separator. "\" in the result becomes "/".
std::string GameFile_OptionsIniPath(const char* gamePath);
// The debug side file: the part from the last "." replaced by ".qbdebug"; "" when the path has
// no ".". "\" in the result becomes "/".
std::string GameFile_DebugSidePath(const char* gamePath);

// ---- Loading ----
// Chooses the game file, reads options.ini and the side file beside it, and reads the game file
// whole into g_GameFile. Exits the process with code 1 when no game can be found.
void RunnerLoadGame();
// A file picker; null when cancelled or when no picker can be shown.
const char* SelectGameFileDialog();
// Reads the side file at 'path' when it exists and its FORM size fits; false otherwise.
bool GameFile_ReadDebugSideFile(const char* path);
// Takes 'image' (from MemoryManager::Alloc, freed by GameFile_Free) as the game image.
void GameFile_SetImage(uint8_t* image, uint64_t size);

// The header pass. False when it stopped: wrong FORM size, malformed chunk or payload (each
// reported through ReportError, which raises unless errors are suppressed).
bool GameFile_ReadHeader(uint8_t* image, uint64_t size);
// "LoadGameData()\n", then the chunk pass over g_GameFile's image.
bool LoadGameData();
// The chunk pass. False when a tag was unknown (the other chunks still load) or the image is null.
bool GameFile_ProcessChunks(uint8_t* image, uint64_t size);
// The chunk-pass reading of GEN8.
bool GEN8_Load(const GameChunk& chunk);

// ---- options.ini ----
void Options_ReadIni(IniFile* ini);
void Options_ReadPreGraphicsIni(IniFile* ini);

// ---- Queries ----
// Record of code entry 'codeIndex' in the side file's DBGI chunk, or null.
const uint8_t* DebugInfo_GetEntry(int32_t codeIndex);
// True when 'p' lies between the image start and end, both included.
bool IsInGameFile(const void* p);
// base + offset, or null for offset 0.
const uint8_t* GameFile_AddBase(uint32_t offset, const uint8_t* base);
// The text at file offset 'offset' when a NUL ends it inside the image; null for offset 0 or a bad
// offset. (Names in chunks point at the text of a string record, past its length word.)
const char* GameFile_StringAt(uint32_t offset);
// Frees the timelines (their names point into the image), the loader's tables, then the game and
// side-file images, and clears every pointer into them.
void GameFile_Free();
