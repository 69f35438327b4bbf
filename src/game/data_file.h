// The game data file: one FORM container read whole into memory, where it stays until shut-down.
// Every loader keeps pointers into this image and turns 32-bit file offsets into pointers by
// adding the image start (0 means "none").
//
// Container: "FORM" (either byte order), u32 size of everything after that field (must be the
// file size - 8), then chunks back to back: four-letter tag, u32 payload size, payload. Two passes
// walk the chunks: the header pass (GameFile_ReadHeader) reads GEN8, STRG, VARI and the CODE
// table and registers the built-ins; the chunk pass (GameFile_ProcessChunks) hands every chunk, in
// file order, to the loader its row in the chunk table (game/chunk_table.h) names.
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

#include "data/game_image.h"
#include "platform/chunk_reader.h"

class IniFile;

// ---- Recorded chunks ----
// Chunks owned by subsystems that have no loader yet are recorded (tag, place, size) by the chunk
// table's recording loader, so the pass accepts them.
struct RecordedChunk {
  uint32_t tag = 0;
  uint64_t payloadOffset = 0;
  uint64_t payloadSize = 0;
};
// Chunks the recording loader saw in the last chunk pass, in file order.
const std::vector<RecordedChunk>& GameFile_RecordedChunks();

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
// Takes a side file's image (from MemoryManager::Alloc; 'path' names it in messages): walks its
// chunks and hands its line tables and sources to the interpreter. A file that does not read
// whole is freed with a console line ("Debug file <path> ignored: <why>") and false.
bool GameFile_TakeDebugSideImage(uint8_t* image, uint64_t size, const char* path);
// Takes 'image' (from MemoryManager::Alloc, freed by GameFile_Free) as the game image.
void GameFile_SetImage(uint8_t* image, uint64_t size);

// The header pass. False when it stopped: wrong FORM size, malformed chunk or payload (each
// reported through ReportError, which raises unless errors are suppressed).
bool GameFile_ReadHeader(uint8_t* image, uint64_t size);
// Start-up check before the header pass: false (reported) when the image's chunks hold no
// GEN8, GEN7 or GENL chunk with content, so nothing says how to read the code or run the game
// (nor whether it is a debug build). A wrong FORM size or chunk walk is left to the header pass.
bool GameFile_CheckHeaderFound();
// "LoadGameData()\n", then the chunk pass over g_GameFile's image.
bool LoadGameData();
// Start-up check after the chunk pass: false (reported) when the room order is empty or names a
// room the file does not hold, so there is no room to play.
bool GameFile_CheckRoomOrder();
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
// Frees the timelines (their names point into the image), the loader's tables, then the game and
// side-file images, and clears every pointer into them.
void GameFile_Free();
