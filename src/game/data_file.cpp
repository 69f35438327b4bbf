// The game data file: choosing and reading it, the header pass, the chunk pass that hands each
// chunk to its row of the chunk table, options.ini and the debug side file.
#include "game/data_file.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "game/chunk_table.h"
#include "game/data_file_internal.h"
#include "game/game_variables.h"
#include "game/language.h"
#include "game/options.h"
#include "game/patching.h"
#include "game/runner_startup.h"
#include "host/dialog.h"
#include "input/platform_hooks.h"
#include "instance/event_lists.h"
#include "instance/timelines.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "platform/timing.h"
#include "room/camera.h"
#include "room/room_list.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object_container.h"
#include "vm/breakpoints.h"
#include "vm/code.h"
#include "vm/debug_instances.h"
#include "vm/debug_lines.h"
#include "vm/errors.h"
#include "vm/string_table.h"

// Turns a game file into loader state in two walks over one in-memory image. RunnerLoadGame
// settles the path, applies the settings beside the file and leaves the image in g_GameFile.
// GameFile_ReadHeader must run next, because the version and behaviour flags it sets steer the
// second walk, GameFile_ProcessChunks, which resets the resource tables and calls the loaders.
// Much of the kept state is bare pointers into the image, so GameFile_Free drops the tables that
// use it before it frees the memory.
DebugSideFile g_DebugSideFile;

namespace {

// The initial window size and the information flags of a GEN8 payload (version 8 on);
// "-inawindow" drops the full-screen bit.
void ReadGen8Window(ChunkReader& r, GameFileHeader& h) {
  // Payloads before version 8 need only 48 bytes, so the three words at 60 to 71 may not exist
  // there and the fields keep their values.
  if (h.bytecodeVersion < 8) return;
  r.Seek(60);
  h.windowWidth = r.I32();
  h.windowHeight = r.I32();
  h.infoFlags = r.U32();
  // Both the header pass and GEN8_Load come through here, so the bit has to be cleared at this
  // point; otherwise the second read would bring it back.
  if (g_RunnerFlags.inAWindow) h.infoFlags &= ~1u;
}

constexpr uint32_t kTagForm = ChunkTag("FORM");
// The same four letters in the opposite byte order. RunnerLoadGame accepts either spelling, but
// only to write a log line.
constexpr uint32_t kTagFormReversed = ChunkTag("MROF");

// What GameFile_RecordChunk saw in the current chunk pass, in file order.
std::vector<RecordedChunk> g_recorded;

// The tag as text (four bytes and a terminator).
struct TagText {
  char text[5];
  explicit TagText(uint32_t tag) {
    // The lowest byte comes first, which matches ReadLE32: file bytes G, E, N, 8 are read into one
    // word and come out here in the same order.
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(tag >> (8 * i));
    text[4] = 0;
  }
};

// The chunks of a FORM image, checked: every header and payload lies inside the image.
bool CollectChunks(const uint8_t* image, uint64_t size, std::vector<GameChunk>* chunks,
                   std::string* error) {
  // The first 8 bytes are the outer tag and size. Callers run FormSizeMatches first, which
  // guarantees that those bytes exist.
  uint64_t at = 8;
  while (at < size) {
    // Written as a subtraction because at is below size here, so it cannot wrap. It also
    // guarantees that the two header words read next are inside the image.
    if (size - at < 8) {
      *error = "chunk header at offset " + std::to_string(at) + " is cut off by the end of the file";
      return false;
    }
    GameChunk c;
    c.tag = ReadLE32(image + at);
    c.image = image;
    c.imageSize = size;
    c.payloadOffset = at + 8;
    c.payloadSize = ReadLE32(image + at + 4);
    // payloadOffset is at most size after the check above, so the difference is not negative. A
    // payload that ends exactly at the end of the file is accepted.
    if (c.payloadSize > size - c.payloadOffset) {
      *error = "chunk " + std::string(TagText(c.tag).text) + " at offset " + std::to_string(at) +
               " runs past the end of the file";
      return false;
    }
    chunks->push_back(c);
    // Chunks stand back to back with no padding added here. A chunk at 8 with a 12-byte payload
    // has its payload at 16, and the next header is expected at 28.
    at = c.payloadOffset + c.payloadSize;
  }
  return true;
}

// The word at offset 4 counts what follows the 8-byte outer header, so a 40-byte file must hold 32
// there. The outer tag itself is not compared.
bool FormSizeMatches(const uint8_t* image, uint64_t size) {
  return image != nullptr && size >= 8 && ReadLE32(image + 4) == size - 8;
}

// A copy of the text at 'offset' of the image, or 'fallback' for 0; false for a bad offset.
bool CopyName(uint32_t offset, const char* fallback, std::string* out) {
  // Offset 0 means that no name was stored, which is not an error. Only a nonzero offset that
  // GameFile_StringAt cannot resolve makes the caller fail.
  if (offset == 0) {
    *out = fallback;
    return true;
  }
  const char* text = GameFile_StringAt(offset);
  if (text == nullptr) return false;
  *out = text;
  return true;
}

// Bytes of GEN8 the header pass reads for a bytecode version: from version 10 on, up to the
// room-order count.
uint64_t HeaderBytesNeeded(int32_t version) {
  // The numbers are the ends of the last fields read: the word at 44 ends at 48, and the window
  // fields at 60, 64 and 68 end at 72.
  if (version < 8) return 48;
  if (version < 10) return 72;
  return GameFile_RoomOrderOffset(version);
}

// The header pass's reading of GEN7, GEN8 and GENL.
bool ReadHeaderChunk(const GameChunk& c) {
  GameFileHeader& h = g_GameFile.header;
  ChunkReader r(c.Payload(), c.payloadSize);
  h.debuggingDisabledByte = r.U8();
  h.debuggingDisabled = h.debuggingDisabledByte != 0;
  h.bytecodeVersion = r.U8();
  // The version byte decides how long the payload must be, so this check has to come after reading
  // it and before the fixed-offset reads below.
  if (c.payloadSize < HeaderBytesNeeded(h.bytecodeVersion)) {
    GameFile_LoadError("GEN8 chunk of %llu bytes is too short for bytecode version %d",
              static_cast<unsigned long long>(c.payloadSize), h.bytecodeVersion);
    return false;
  }
  r.Seek(8);
  const uint32_t configOffset = r.U32();
  r.Seek(20);
  h.gameId = r.I32();
  r.Seek(40);
  const uint32_t projectOffset = r.U32();
  // Before version 8 this word is the room-order count, not a project version: reading it as one
  // would switch new behaviour on for any old game with two or more rooms.
  const int32_t word44 = r.I32();
  h.projectVersion = h.bytecodeVersion >= 8 ? word44 : 0;
  uint32_t displayOffset = 0;
  // The seek inside is absolute, so the reader's position here does not matter. infoFlags must be
  // filled before the storePlatform test on the next line.
  ReadGen8Window(r, h);
  if (h.bytecodeVersion >= 8) h.storePlatform = (h.infoFlags & 0x1000) != 0;
  if (h.bytecodeVersion >= 10) {
    r.Seek(100);
    displayOffset = r.U32();
  }
  if (h.bytecodeVersion >= 11) {
    r.Seek(104);
    h.value104 = r.U64();
  }
  // Files below version 12 carry no option word and count as having each bit set. For them
  // g_CollisionPairOption, taken from bit 57 below, comes out true.
  h.optionBits = ~0ull;
  if (h.bytecodeVersion >= 12) {
    r.Seek(112);
    h.optionBits = r.U64();
  }
  if (h.bytecodeVersion >= 13) {
    r.Seek(120);
    h.value120 = r.U32();
  }
  if (h.bytecodeVersion >= 14) {
    r.Seek(124);
    h.debuggerPort = r.I32();
  }
  if (!CopyName(configOffset, "Default", &h.configName) ||
      !CopyName(projectOffset, "", &h.projectName) ||
      !CopyName(displayOffset, kDefaultDisplayName, &h.displayName)) {
    GameFile_LoadError("GEN8 name offset lies outside the file");
    return false;
  }
  h.headerVersion = 800;
  // LoadCodeTable picks the entry layout from this flag, which is why GameFile_ReadHeader loads
  // CODE only after its walk has passed the header chunk.
  h.newCodeLayout = h.bytecodeVersion >= 15;
  g_pDebugConsole->Output("InitKXLFunctions\n");
  // Later steps branch on this: the chunk pass sets up the default camera only when it is true,
  // and GEN8_Load reads the game speed only then.
  h.newBehaviour = h.projectVersion >= 2;
  g_ConsoleOutput.headerVersionFlag = h.newBehaviour;
  g_BreakpointConditionsApply = h.newBehaviour;
  g_CollisionPairOption = ((h.optionBits >> 57) & 1) != 0;
  RegisterAllBuiltins();
  return true;
}

// STRG: the offsets are checked (each record's text ends in its NUL inside the image) and copied.
bool ReadStringTable(const GameChunk& c) {
  ChunkReader r(c.Payload(), c.payloadSize);
  const uint32_t count = r.U32();
  // The count is checked against the bytes left in the chunk before the vector is sized, so a
  // corrupt count cannot ask for a huge allocation.
  if (r.Failed() || count > INT32_MAX || !r.Fits(count, 4)) {
    GameFile_LoadError("STRG table of %u strings runs past its chunk", count);
    return false;
  }
  std::vector<uint32_t> offsets(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = r.U32();
    // Widened to 64 bits so that adding 4 to an offset near the 32-bit limit cannot wrap and pass
    // the check.
    const uint64_t at = offset;
    bool ok = at >= 8 && at + 4 <= c.imageSize;
    if (ok) {
      const uint64_t length = ReadLE32(c.image + at);
      // The strict comparison leaves room for the NUL. In a 100-byte image a record at 90 may have
      // at most 5 characters, which puts its NUL at 99, the last byte.
      ok = length < c.imageSize - at - 4 && c.image[at + 4 + length] == 0;
    }
    if (!ok) {
      GameFile_LoadError("STRG string %u at offset %u lies outside the file", i, offset);
      return false;
    }
    offsets[i] = offset;
  }
  // The table is filled locally and moved in only when each record has passed.
  // GameFile_SetStringTable gets the moved vector's own data pointer, so stringOffsets must not be
  // resized or replaced while that table is set.
  g_GameFile.stringOffsets = std::move(offsets);
  GameFile_SetStringTable(c.image, g_GameFile.stringOffsets.data(),
                          static_cast<int32_t>(g_GameFile.stringOffsets.size()));
  return true;
}

// The bytecode ranges of the CODE entries, checked as Code_Load checks them.
std::vector<std::pair<uint64_t, uint64_t>> CodeRanges(const GameChunk& c, bool newLayout) {
  // Bad entries are skipped rather than reported, so a position in this list is not a code index.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  ChunkReader r(c.Payload(), c.payloadSize);
  const uint32_t count = r.U32();
  if (!r.Fits(count, 4)) return ranges;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = r.U32();
    // The larger size covers the new layout's 20-byte entry; the old one needs just its 8-byte
    // header, with the bytecode directly behind it.
    if (entry == 0 || entry + (newLayout ? 20 : 8) > c.imageSize) continue;
    const uint64_t length = ReadLE32(c.image + entry + 4);
    uint64_t begin = entry + 8;
    if (newLayout) {
      const int32_t relative = static_cast<int32_t>(ReadLE32(c.image + entry + 12));
      // The stored distance is signed and counts from its own field at entry + 12. An entry at
      // 1000 holding -612 has its code at 1012 - 612 = 400, and with length 100 its range is 400
      // up to but not including 500.
      const int64_t at = static_cast<int64_t>(entry + 12) + relative;
      if (at < 0) continue;
      begin = static_cast<uint64_t>(at);
    }
    if (begin > c.imageSize || length > c.imageSize - begin) continue;
    ranges.emplace_back(begin, begin + length);
  }
  return ranges;
}

bool LoadCodeTable(const GameChunk& c) {
  std::string error;
  const bool newLayout = g_GameFile.header.newCodeLayout;
  // newCodeLayout must already be set. The count and ranges below are taken only after Code_Load
  // has accepted the table.
  if (!Code_Load(c.image, c.imageSize, c.payloadOffset, c.payloadSize, newLayout, &error)) {
    GameFile_LoadError("%s", error.c_str());
    return false;
  }
  ChunkReader r(c.Payload(), c.payloadSize);
  g_GameFile.codeCount = static_cast<int32_t>(r.U32());
  // Points past the count word to the first entry offset. It is a pointer into the image, not a
  // copy.
  g_GameFile.codeTable = c.Payload() + 4;
  Patching_SetCodeRanges(CodeRanges(c, newLayout));
  return true;
}

// Puts the loader state back to its defaults but carries the image and its size across, so a
// header read can be repeated on an image that is already held.
void ResetLoaderState() {
  uint8_t* image = g_GameFile.image;
  const uint64_t size = g_GameFile.size;
  GameFile_SetStringTable(nullptr, nullptr, 0);  // its offsets live in the state cleared here
  Code_Unload();                                 // a code table of an earlier image
  g_GameFile = GameFileState{};
  g_GameFile.image = image;
  g_GameFile.size = size;
  g_GameFile.end = image != nullptr ? image + size : nullptr;
  g_GameFile.displaySize = size + 128;
}

// Step 2 of the chunk pass: every resource table is emptied before loading.
void ClearResourceTables() {
  // Runs for rows whose chunk is absent from the file too, so a resource kind the new game lacks
  // does not keep the old game's entries.
  for (const ChunkTableRow& row : ChunkTable_Rows()) {
    if (row.reset != nullptr) row.reset();
  }
}

// Step 4 of the chunk pass: the global object and the global container.
void CreateGlobalObject() {
  // A chunk pass run again (a reload without the shut-down between) drops the old game's globals
  // from the roots, so they are collected instead of staying a root.
  Global_Forget();
  // One object is sized by the larger of the two counts, so 40 globals and 60 instance variables
  // give 60 slots.
  const int32_t slots = std::max(g_GameFile.variGlobals, g_GameFile.variInstances);
  QBObjectBase* global = Global_Create(slots);
  if (global == nullptr) return;
  auto* container = new GCObjectContainer();  // owned by the collector from here on
  g_pGCObjectContainer = container;
  // The container is hung on the global object before the collector thread starts, so it is
  // already reachable when collection can begin.
  global->AddObjectMember("ObjectContainer", container, 0);
  GC_StartThread();
}

// Replaces the text from the last 'from' character of 'path' with 'replacement'; "" without one.
std::string ReplaceFromLast(const char* path, const char* separators, const char* replacement) {
  if (path == nullptr) return "";
  std::string p = path;
  size_t at = std::string::npos;
  for (const char* s = separators; *s != 0 && at == std::string::npos; ++s) at = p.rfind(*s);
  if (at == std::string::npos) return "";
  p.replace(at, std::string::npos, replacement);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Whether the name of the key 'key' in 'section' exists.
bool HasKey(IniFile* ini, const char* section, const char* key) {
  return ini->FindKey(section, key) != nullptr;
}

// Loads the first existing library of a "|"-separated list and calls its pre-graphics hook.
void RunPreGraphicsInit(const std::string& files, const std::string& argument) {
  size_t start = 0;
  // Equality is allowed so that an empty list or a trailing bar simply yields one empty name,
  // which is skipped. For "a.dll|b.dll" the pieces start at 0 and 6, and the next start of 12
  // passes the size of 11 and ends the loop.
  while (start <= files.size()) {
    size_t bar = files.find('|', start);
    if (bar == std::string::npos) bar = files.size();
    std::string name = files.substr(start, bar - start);
    start = bar + 1;
    if (name.empty()) continue;
    // Lists may name Windows libraries, so "video.dll" is looked up as "video.so". The length test
    // leaves a bare ".dll" as it is.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) {
      name.replace(name.size() - 4, 4, ".so");
    }
    char path[4096];
    if (SandboxPathForRead(path, sizeof(path), name.c_str()) != 0 || !FileExistsUtf8(path)) continue;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // The first file that exists settles the search. If it will not load, the later names are not
    // tried.
    if (library == nullptr) return;
    using PreGraphicsFn = void (*)(const char*);
    if (auto fn = reinterpret_cast<PreGraphicsFn>(dlsym(library, "PreGraphicsInitialisation"))) {
      fn(argument.c_str());
    }
    return;  // the library stays loaded for the run
  }
}

// The two words are matched with exact case and other text goes through atoi, so "2" gives 1 while
// "true" in lower case gives 0.
int32_t OrientationValue(const char* value) {
  if (std::strcmp(value, "True") == 0) return 1;
  if (std::strcmp(value, "False") == 0) return 0;
  return std::atoi(value) != 0 ? 1 : 0;
}

// Ends the process like every fatal exit: no static destructor runs, since those would free the
// collector's table under live objects and running threads.
[[noreturn]] void ExitNoGame() {
  // quick_exit runs no atexit handlers, so buffered output is written out by hand first.
  std::fflush(nullptr);
  std::quick_exit(1);
}

}  // namespace

// ---- Shared with the chunk table ----

void GameFile_LoadError(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 511 characters and a terminator. Callers still have to return
  // failure themselves, because this only reports.
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ReportError("Error on load\nData file: %s\n", text);
}

// Checks a chunk that starts with a count followed by that many 4-byte entries. On success the
// payload pointer still includes the count word and points into the image, so it must be dropped
// with the image; on failure the outputs are left untouched.
bool GameFile_KeepCountedTable(const GameChunk& c, const char* name, const uint8_t** payload,
                               uint32_t* count) {
  ChunkReader r(c.Payload(), c.payloadSize);
  const uint32_t n = r.U32();
  if (r.Failed() || !r.Fits(n, 4)) {
    GameFile_LoadError("%s table of %u entries runs past its chunk", name, n);
    return false;
  }
  *payload = c.Payload();
  *count = n;
  return true;
}

// Has the ChunkLoader signature, so a table row can name it directly. It notes only where the
// payload lies and copies none of its bytes.
bool GameFile_RecordChunk(const GameChunk& chunk) {
  g_recorded.push_back(RecordedChunk{chunk.tag, chunk.payloadOffset, chunk.payloadSize});
  return true;
}

// The reference is to the live list, which the next chunk pass and GameFile_Free both empty.
const std::vector<RecordedChunk>& GameFile_RecordedChunks() { return g_recorded; }

// ---- Paths ----

std::string GameFile_OptionsIniPath(const char* gamePath) {
  if (gamePath == nullptr) return "";
  const std::string p = gamePath;
  const size_t slash = p.rfind('/');
  return ReplaceFromLast(gamePath, slash != std::string::npos ? "/" : "\\", "/options.ini");
}

// Replaces the extension, so "/games/x/data.win" gives "/games/x/data.qbdebug". A path without a
// dot gives "" and the side file is skipped.
std::string GameFile_DebugSidePath(const char* gamePath) {
  return ReplaceFromLast(gamePath, ".", ".qbdebug");
}

// ---- Loading ----

void GameFile_SetImage(uint8_t* image, uint64_t size) {
  if (g_GameFile.image != nullptr && g_GameFile.image != image) MemoryManager::Free(g_GameFile.image);
  g_GameFile.image = image;
  g_GameFile.size = image != nullptr ? size : 0;
  g_GameFile.end = image != nullptr ? image + size : nullptr;
  g_GameFile.displaySize = g_GameFile.size + 128;
}

const char* SelectGameFileDialog() {
  // Static so that the returned pointer outlives the call; the next successful choice overwrites
  // the text.
  static std::string chosen;
  // Without a display server the dialog cannot open, so the result is the same null as a cancelled
  // choice.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return nullptr;
  FILE* pipe = popen("zenity --file-selection --title='All Files (*.*)' 2>/dev/null", "r");
  if (pipe == nullptr) return nullptr;
  char line[1024] = {};
  const bool got = std::fgets(line, sizeof(line), pipe) != nullptr;
  const int status = pclose(pipe);
  // The exit status is checked as well as the text, so a dialog that was closed or could not run
  // gives null.
  if (!got || status != 0) return nullptr;
  line[std::strcspn(line, "\n")] = 0;
  if (line[0] == 0) return nullptr;
  chosen = line;
  return chosen.c_str();
}

bool GameFile_ReadDebugSideFile(const char* path) {
  size_t size = 0;
  uint8_t* image = LoadFileRead(path, &size);
  if (image == nullptr) return false;
  return GameFile_TakeDebugSideImage(image, size, path);
}

// Owns the image from the moment it is called: it is either kept in g_DebugSideFile or freed by
// the ignore helper, so the caller must not free it in either case.
bool GameFile_TakeDebugSideImage(uint8_t* image, uint64_t size, const char* path) {
  // A side file that does not read whole is left out: the game runs without source lines.
  auto ignore = [&](const std::string& why) {
    g_pRuntimeConsole->Output("Debug file %s ignored: %s\n", path, why.c_str());
    MemoryManager::Free(image);
    return false;
  };
  if (!FormSizeMatches(image, size)) return ignore("its size does not match its header");
  std::vector<GameChunk> chunks;
  std::string error;
  if (!CollectChunks(image, size, &chunks, &error)) return ignore(error);
  // Collected in a local first, so a file that fails its chunk walk leaves the side file already
  // in use alone.
  DebugSideFile side;
  side.image = image;
  side.size = size;
  for (const GameChunk& c : chunks) {
    g_pDebugConsole->Output("Process Chunk: %s   %d\n", TagText(c.tag).text,
                            static_cast<int32_t>(c.payloadSize));
    if (c.tag == ChunkTag("DBGI")) {
      side.dbgi = c.Payload();
      side.dbgiSize = c.payloadSize;
    } else if (c.tag == ChunkTag("SCPT") && c.payloadSize >= 4) {
      // Skips the chunk's leading word, which is why a payload shorter than 4 bytes is passed
      // over.
      side.scpt = c.Payload() + 4;
      side.scptSize = c.payloadSize - 4;
    } else if (c.tag == ChunkTag("INST")) {
      side.inst = c.Payload();
      side.instSize = c.payloadSize;
    }
  }
  // The line and instance tables were given pointers into the old image, so they are cleared
  // before its memory goes. From here on a refusal leaves no side file loaded.
  if (g_DebugSideFile.image != nullptr) {
    DebugLines_Clear();
    DebugInstances_Clear();
    MemoryManager::Free(g_DebugSideFile.image);
    g_DebugSideFile = DebugSideFile{};
  }
  if (!DebugInstances_Set(image, size, side.inst, side.instSize, &error)) return ignore(error);
  if (!DebugLines_SetSideFile(image, size, side.dbgi, side.dbgiSize, side.scpt, side.scptSize,
                              &error)) {
    // The instance table already refers to this image, and the ignore helper is about to free it.
    DebugInstances_Clear();
    return ignore(error);
  }
  g_DebugSideFile = side;
  return true;
}

// Ends with the image stored in g_GameFile, or ends the process. Parsing is left to the header
// pass; only the debug side file is taken apart here.
void RunnerLoadGame() {
  std::string& gamePath = g_RunnerFlags.gamePath;
  g_pDebugConsole->Output("RunnerLoadGame: %s\n", gamePath.empty() ? "(null)" : gamePath.c_str());
  // Both sandbox mappings end in a plain path, read with LoadWholeFile below.
  char path[4096] = {};
  if (!gamePath.empty()) {
    // A path that cannot be mapped or found for reading falls back to the write mapping. If that
    // file is missing too, the load further down fails and shows the message box.
    if (SandboxPathForRead(path, sizeof(path), gamePath.c_str()) != 0 || !FileExistsUtf8(path)) {
      SandboxPathForWrite(path, sizeof(path), gamePath.c_str());
      g_pDebugConsole->Output("not in bundle\n");
    }
  } else {
    // A headless run must not wait for a dialog, so without a path it exits at once.
    const char* chosen = g_RunnerFlags.headless ? nullptr : SelectGameFileDialog();
    if (chosen == nullptr) ExitNoGame();
    std::snprintf(path, sizeof(path), "%s", chosen);
  }
  g_pDebugConsole->Output("RunnerLoadGame() - %s\n", path);
  // From here on the shared flag holds the path actually used, after sandbox mapping or the
  // dialog, not the one first given.
  gamePath = path;
  Game_SetWorkingDirectory(path);
  g_pDebugConsole->Output("QBG Game launching. Game file: %s\n", path);

  const std::string iniPath = GameFile_OptionsIniPath(path);
  if (!iniPath.empty()) {
    g_pDebugConsole->Output("Checking if INIFile exists at %s\n", iniPath.c_str());
    if (FileExistsUtf8(iniPath.c_str())) {
      g_pDebugConsole->Output("INIFile %s Exists, loading....\n", iniPath.c_str());
      IniFile ini(iniPath.c_str(), true);
      LoadSave_ReadOptions(&ini);
      Options_ReadIni(&ini);
      const int32_t* allowed = g_RunnerFlags.orientation;
      // The four values follow the key order in Options_ReadIni: landscape, landscape flipped,
      // portrait, portrait flipped. The hook therefore has to come after that read.
      Platform_ReadIniHook(allowed[0] != 0, allowed[1] != 0, allowed[2] != 0, allowed[3] != 0);
    }
  }
  const std::string sidePath = GameFile_DebugSidePath(path);
  if (!sidePath.empty()) GameFile_ReadDebugSideFile(sidePath.c_str());

  g_pDebugConsole->Output("Reading File %s\n", path);
  size_t size = 0;
  uint8_t* image = LoadWholeFile(path, &size);
  if (image != nullptr) {
    g_pDebugConsole->Output("Loaded File %s(%d)\n", path, static_cast<int32_t>(size));
  } else {
    g_pOutputConsole->Output("FAILED to load File %s\n", path);
  }
  // Only logs the finding; a file with another tag still goes on to GameFile_SetImage.
  if (image != nullptr && size >= 4 &&
      (ReadLE32(image) == kTagForm || ReadLE32(image) == kTagFormReversed)) {
    g_pDebugConsole->Output("IFF wad found\n");
  }
  if (image == nullptr) {
    char text[1024];
    // The path is capped so that the message just fits: 23 characters of text, up to 1000 of path
    // and the terminator make 1024.
    std::snprintf(text, sizeof(text), "Unable to find game!!: %.1000s", path);
    ShowMessageBox(text);
    ExitNoGame();
  }
  GameFile_SetImage(image, size);
}

bool GameFile_ReadHeader(uint8_t* image, uint64_t size) {
  // Must come first, so that no field from an earlier file survives into this one, even when the
  // checks below fail.
  ResetLoaderState();
  if (image != g_GameFile.image) {
    g_GameFile.image = image;
    g_GameFile.size = size;
    g_GameFile.end = image != nullptr ? image + size : nullptr;
    g_GameFile.displaySize = size + 128;
  }
  if (!FormSizeMatches(image, size)) {
    ReportError("Error attempting to load wad file with unexpected size %d\n", static_cast<int32_t>(size));
    return false;
  }
  std::vector<GameChunk> chunks;
  std::string error;
  if (!CollectChunks(image, size, &chunks, &error)) {
    GameFile_LoadError("%s", error.c_str());
    return false;
  }
  // GEN8 and STRG in file order; CODE and VARI after the walk, because both depend on the
  // bytecode version and VARI's chains must be checked against the code entries.
  const GameChunk* code = nullptr;
  const GameChunk* vari = nullptr;
  for (const GameChunk& c : chunks) {
    // Empty chunks count as absent, so the header reader can rely on at least one byte.
    if (c.payloadSize == 0) continue;
    if (c.tag == ChunkTag("CODE")) {
      g_pDebugConsole->Output("Code_Load()\n");
      g_GameFile.header.codeChunkSeen = true;
      // Points into the local chunk list, which is not changed after CollectChunks. If the tag
      // appears twice, the later chunk is used.
      code = &c;
    } else if (c.tag == ChunkTag("STRG")) {
      g_pDebugConsole->Output("ID_STRG\n");
      if (!ReadStringTable(c)) return false;
    } else if (c.tag == ChunkTag("VARI")) {
      g_pDebugConsole->Output("VARI_Load()\n");
      vari = &c;
    } else if (c.tag == ChunkTag("GEN7") || c.tag == ChunkTag("GEN8") || c.tag == ChunkTag("GENL")) {
      g_pDebugConsole->Output("Get Header Information\n");
      if (!ReadHeaderChunk(c)) return false;
    }
  }
  // Clears the ranges of an earlier file, which would otherwise remain when this one has no CODE
  // chunk.
  Patching_SetCodeRanges({});
  if (code != nullptr && !LoadCodeTable(*code)) return false;
  if (vari != nullptr) {
    g_GameFile.vari = vari->Payload();
    g_GameFile.variWords = static_cast<uint32_t>(vari->payloadSize / 4);
    // Only an error the VARI pass raises fails the header: the flag may still be set by an
    // error suppressed before the load, and a short chunk (no variables) is no failure.
    const bool raisedBefore = std::exchange(g_ErrorRaised, false);
    // Two signals are combined: a false result fails the header only if the flag was also raised
    // during this call. The line after merges the earlier flag back in, so an older error is not
    // lost.
    const bool failed = !VARI_Load(vari->Payload(), vari->payloadSize, image) && g_ErrorRaised;
    g_ErrorRaised = g_ErrorRaised || raisedBefore;
    if (failed) return false;
  }
  // Set as the last step, so it is true only when each part above succeeded.
  g_GameFile.headerOk = true;
  return true;
}

bool LoadGameData() {
  g_pDebugConsole->Output("LoadGameData()\n");
  return GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size);
}

bool GameFile_ProcessChunks(uint8_t* image, uint64_t size) {
  g_pDebugConsole->Output("initialise everything! %p, %u\n", static_cast<void*>(image),
                          static_cast<uint32_t>(size));
  g_recorded.clear();
  // The order matters: tables are emptied first, the collector and global object are set up next,
  // and only then do loaders run.
  ClearResourceTables();
  if (g_GameFile.header.newBehaviour) {
    g_CameraManager.Clear();
    Camera_CreateDefault();
  }
  GC_Init();
  GC_SetBirthGeneration(4);
  CreateGlobalObject();
  // Restores birth generation 0 on each way out of the function, including the early returns, so
  // the value 4 applies only while the game loads.
  struct BirthReset {
    ~BirthReset() { GC_SetBirthGeneration(0); }
  } birthReset;
  if (image == nullptr) return false;
  if (!FormSizeMatches(image, size)) return true;
  std::vector<GameChunk> chunks;
  std::string error;
  if (!CollectChunks(image, size, &chunks, &error)) {
    GameFile_LoadError("%s", error.c_str());
    return false;
  }
  bool ok = true;
  for (const GameChunk& c : chunks) {
    const TagText tag(c.tag);
    g_pDebugConsole->Output("Process Chunk: %s   %u  (%4.2fMB)\n", tag.text,
                            static_cast<uint32_t>(c.payloadSize),
                            static_cast<float>(c.payloadSize) / 1048576.0f);
    if (c.payloadSize == 0) continue;
    const ChunkTableRow* row = ChunkTable_Find(c.tag);
    if (row == nullptr) {
      g_pRuntimeConsole->Output("unknown Chunk %s:%d\n", tag.text, static_cast<int32_t>(c.tag));
      // An unknown chunk makes the final result false, but the walk goes on and the remaining
      // chunks are still loaded.
      ok = false;
      continue;
    }
    // Loaders report their own failures; a refused options chunk, for one, leaves the defaults.
    if (row->loader != nullptr) row->loader(c);
  }
  return ok;
}

bool GameFile_CheckHeaderFound() {
  const uint8_t* image = g_GameFile.image;
  const uint64_t size = g_GameFile.size;
  std::vector<GameChunk> chunks;
  std::string error;
  // A wrong size or a broken chunk walk is the header pass's to report.
  if (!FormSizeMatches(image, size) || !CollectChunks(image, size, &chunks, &error)) return true;
  for (const GameChunk& c : chunks) {
    // An empty header chunk does not count, in line with the header pass, which skips empty
    // payloads.
    if (c.payloadSize != 0 &&
        (c.tag == ChunkTag("GEN8") || c.tag == ChunkTag("GEN7") || c.tag == ChunkTag("GENL"))) {
      return true;
    }
  }
  GameFile_LoadError("no GEN8 chunk, so the file holds no game header");
  return false;
}

// Meant for after the chunk pass, since GEN8_Load fills the order there. It stops at the first
// entry whose room does not exist and reports its position.
bool GameFile_CheckRoomOrder() {
  const std::vector<int32_t>& order = g_GameFile.header.roomOrder;
  if (order.empty()) {
    GameFile_LoadError("the room order names no room, so the game has no room to start in");
    return false;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    if (!Room_Exists(order[i])) {
      GameFile_LoadError("room order entry %zu names room %d, which the file does not hold", i,
                         order[i]);
      return false;
    }
  }
  return true;
}

bool GEN8_Load(const GameChunk& c) {
  GameFileHeader& h = g_GameFile.header;
  // The version byte sits at offset 1, so a one-byte payload is treated as version 0, which needs
  // 48 bytes, and is refused.
  if (c.payloadSize < HeaderBytesNeeded(c.payloadSize >= 2 ? c.Payload()[1] : 0)) {
    GameFile_LoadError("GEN8 chunk of %llu bytes is too short", static_cast<unsigned long long>(c.payloadSize));
    return false;
  }
  g_GameFile.gen8 = c.Payload();
  ChunkReader r(c.Payload(), c.payloadSize);
  r.Seek(1);
  h.bytecodeVersion = r.U8();
  // Three consecutive words at 12, 16 and 20. The last is the same game id the header pass read
  // from offset 20.
  r.Seek(12);
  h.lastInstanceId = r.I32();
  h.lastTileId = r.I32();
  h.gameId = r.I32();
  for (uint8_t& b : h.gameIdExtra) b = r.U8();
  ReadGen8Window(r, h);
  r.Seek(GameFile_RoomOrderOffset(h.bytecodeVersion));
  const uint32_t rooms = r.U32();
  // Checked before the resize, so a false count is reported instead of allocating memory for it.
  if (r.Failed() || !r.Fits(rooms, 4)) {
    GameFile_LoadError("GEN8 room order of %u rooms runs past its chunk", rooms);
    return false;
  }
  h.roomOrder.resize(rooms);
  for (int32_t& room : h.roomOrder) room = r.I32();
  if (h.bytecodeVersion >= 14 && h.newBehaviour) {
    // The reader stands just behind the last room number. With 3 rooms the speed lies 4 + 12 + 40
    // = 56 bytes after the start of the room count.
    r.Skip(40);
    const float speed = r.F32();
    if (r.Failed()) {
      GameFile_LoadError("GEN8 game speed lies past its chunk");
      return false;
    }
    h.gameSpeed = speed;
    h.hasGameSpeed = true;
  }
  return true;
}

// ---- options.ini ----

void Options_ReadPreGraphicsIni(IniFile* ini) {
  // The file's section names, from its text form (list order, which is the reverse of file order).
  std::vector<std::string> sections;
  const std::string text = ini->Flush();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (end - at >= 2 && text[at] == '[' && text[end - 1] == ']') {
      // Drops the brackets: for "[Windows]" the line is 9 characters long and 7 are copied,
      // starting at the second.
      sections.push_back(text.substr(at + 1, end - at - 2));
    }
    at = end + 2;
  }
  // Walking the reversed list backwards runs the libraries in the order their sections have in the
  // file.
  for (auto s = sections.rbegin(); s != sections.rend(); ++s) {
    if (!HasKey(ini, s->c_str(), "PreGraphicsInitFile")) continue;
    RunPreGraphicsInit(ini->ReadString(s->c_str(), "PreGraphicsInitFile", ""),
                       ini->ReadString(s->c_str(), "PreGraphicsInitArg", ""));
  }
  RunnerStartupFlags& f = g_RunnerFlags;
  // A setting is taken from the file only when no matching switch flag is set, so the switches win
  // over options.ini here.
  if (!f.multiVbSwitch && !f.noVbSwitch && HasKey(ini, "Windows", "VertexBufferMethod")) {
    f.vertexBufferMethod = ini->ReadInt("Windows", "VertexBufferMethod", f.vertexBufferMethod);
  }
  // The file can only turn this on; a zero or missing key leaves manualVsync as it was.
  if (!f.manualVsyncSwitch && ini->ReadInt("Windows", "AlternateSyncMethod", 0) != 0) {
    f.manualVsync = true;
  }
  if (!f.sleepMarginSwitch && HasKey(ini, "Windows", "SleepMargin")) {
    // Negative margins are raised to 0 before they reach the timing code.
    Timing_SetSleepMargin(std::max(0, ini->ReadInt("Windows", "SleepMargin", 0)));
  }
}

void Options_ReadIni(IniFile* ini) {
  Options_ReadPreGraphicsIni(ini);
  RunnerStartupFlags& f = g_RunnerFlags;
  static const char* const kOrientationKeys[4] = {"OrientLandscape", "OrientLandscapeFlipped",
                                                  "OrientPortrait", "OrientPortraitFlipped"};
  for (int i = 0; i < 4; ++i) {
    // A missing key keeps the current value, so the file may name just the orientations it wants
    // to change.
    if (HasKey(ini, "DEFAULT", kOrientationKeys[i])) {
      f.orientation[i] = OrientationValue(ini->ReadString("DEFAULT", kOrientationKeys[i], ""));
    }
  }
  if (HasKey(ini, "DEFAULT", "Debug")) {
    f.debug = ini->ReadInt("DEFAULT", "Debug", 0) != 0;
    // Debug mode brings the overlay and physics assertions with it. A zero clears only the debug
    // flag and leaves those two as they are.
    if (f.debug) {
      f.debugOverlayFlags = 2;
      f.physicsAssertions = true;
    }
  }
  if (HasKey(ini, "DEFAULT", "Trace")) f.trace = ini->ReadInt("DEFAULT", "Trace", 0) != 0;
  if (HasKey(ini, "DEFAULT", "NewDebugger")) {
    f.useNewDebugger = ini->ReadInt("DEFAULT", "NewDebugger", 0) != 0;
  }
  if (HasKey(ini, "DEFAULT", "debugIP")) {
    std::string host = ini->ReadString("DEFAULT", "debugIP", "");
    const size_t colon = host.find(':');
    // "myhost:6502" gives host "myhost" and port 6502 and switches the new debugger on, even if
    // the NewDebugger key above said 0. Without a colon the port and that flag keep their values.
    if (colon != std::string::npos) {
      f.debugPort = std::atoi(host.c_str() + colon + 1);
      host.resize(colon);
      f.useNewDebugger = true;
    }
    f.debugHost = host;
    g_pRuntimeConsole->Output("debugIP=%s Port=%d\n", f.debugHost.c_str(), f.debugPort);
  }
}

// ---- Queries ----

const uint8_t* DebugInfo_GetEntry(int32_t codeIndex) {
  const DebugSideFile& s = g_DebugSideFile;
  if (s.dbgi == nullptr || codeIndex < 0) return nullptr;
  ChunkReader r(s.dbgi, s.dbgiSize);
  const uint32_t a = r.U32();
  if (r.Failed() || static_cast<uint32_t>(codeIndex) >= a || !r.Fits(a, 4)) return nullptr;
  r.Skip(static_cast<uint64_t>(codeIndex) * 4);
  const int32_t record = r.I32();
  // The second table starts right after the first. With 3 entries the first takes 4 + 12 bytes, so
  // the second count is at 16.
  r.Seek(4 + static_cast<uint64_t>(a) * 4);
  const uint32_t b = r.U32();
  if (r.Failed() || record < 0 || static_cast<uint32_t>(record) >= b || !r.Fits(b, 4)) return nullptr;
  r.Skip(static_cast<uint64_t>(record) * 4);
  const uint32_t offset = r.U32();
  // Offsets count from the start of the side image, not of the chunk, and 0 marks code without
  // debug information.
  if (offset == 0 || offset >= s.size) return nullptr;
  return s.image + offset;
}

// Users of the two images are shut down before the memory is released, so the order of these calls
// must be kept. With nothing loaded both frees are skipped.
void GameFile_Free() {
  TimeLine_FreeAll();  // timeline names point into the image
  Patching_Free();
  Language_Free();
  OPTN_Free();
  Code_Unload();
  GameFile_SetStringTable(nullptr, nullptr, 0);
  VM_Init();  // breakpoints point into the code about to go; forgotten without writing
  if (g_GameFile.image != nullptr) MemoryManager::Free(g_GameFile.image);
  DebugLines_Clear();
  DebugInstances_Clear();
  if (g_DebugSideFile.image != nullptr) MemoryManager::Free(g_DebugSideFile.image);
  g_GameFile = GameFileState{};  // every pointer into either image goes with it
  g_DebugSideFile = DebugSideFile{};
  g_recorded.clear();
}
