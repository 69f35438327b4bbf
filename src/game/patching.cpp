// Load-time patching: VARI and FUNC reference chains, the old-bytecode opcode remap, TXTR/TPAG
// and the texture groups' texture numbers.
#include "game/patching.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "game/data_file.h"
#include "platform/console.h"
#include "render/textures.h"
#include "sprite/texture_groups.h"
#include "sprite/texture_table.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/interpreter.h"

namespace {

// Resolves the names in the loaded image to ids and writes them over the chain links in its
// bytecode. Patching_SetCodeRanges has to run before VARI_Load and FUNC_Load, because the walker
// they share, PatchChain, accepts only words inside those ranges. TXTR_Load does the matching job
// for textures: it turns entries into table slots, then rewrites the texture groups and page items
// with them. Malformed chains and tables mostly end in FailLoad, which never returns to its
// caller. The ranges, local names and texture indices live in file-level tables until a later load
// replaces them or Patching_Free empties them.
constexpr int32_t kScopeGlobal = -5;
constexpr int32_t kScopeBuiltin = -6;
constexpr int32_t kScopeLocal = -7;

// Disjoint, sorted bytecode ranges [begin, end) of the CODE entries, and their words in total.
std::vector<std::pair<uint64_t, uint64_t>> g_codeRanges;
uint64_t g_codeWords = 0;
std::vector<CodeLocalNames> g_localNames;
std::vector<int32_t> g_textureIndices;

// Whether the 4-byte word at file offset 'at' lies wholly inside one bytecode range.
bool WordInCode(int64_t at) {
  if (at < 0) return false;
  const uint64_t a = static_cast<uint64_t>(at);
  // Finds the first range that starts after the offset, so the one before it is the only range
  // that can hold the word. With ranges [100,120) and [200,240), offset 116 steps back to the
  // first and passes with exactly 4 bytes left, while 118 has only 2 left and is refused.
  auto it = std::upper_bound(g_codeRanges.begin(), g_codeRanges.end(), a,
                             [](uint64_t v, const auto& r) { return v < r.first; });
  if (it == g_codeRanges.begin()) return false;
  --it;
  // The test against the end comes before the subtraction, which is unsigned and would wrap for an
  // offset past the range.
  return a >= it->first && a <= it->second && it->second - a >= 4;
}

// A load that cannot go on: the report raises; with errors suppressed the process ends, because
// the image may already be half patched. Like the uncaught-exception exit, it runs no static
// destructor: those would free the collector's table under live objects and running threads.
[[gnu::format(printf, 1, 2)]] void FailLoad(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The text goes through "%s" because it can contain names from the data file, and a percent sign
  // in one must not be read as a format again.
  ReportError("%s", text);
  // quick_exit need not flush open streams, so pending output is pushed out first.
  std::fflush(nullptr);
  std::quick_exit(1);
}

// Reads the low 'bits' bits as a signed number and drops the rest. With 28 bits, 0x0FFFFFF8
// becomes 0x07FFFFF8 after the xor, and subtracting 0x08000000 gives -8.
int32_t SignExtend(uint32_t value, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  const uint32_t masked = value & ((sign << 1) - 1);
  return static_cast<int32_t>((masked ^ sign) - sign);
}

const char* NameOrFail(uint32_t offset, const char* chunk, uint32_t entry) {
  const char* name = GameFile_StringAt(offset);
  if (name == nullptr) {
    FailLoad("Error on load\nData file: %s entry %u names no string (offset %u)\n", chunk, entry, offset);
  }
  return name;
}

// Walks one chain of 'count' occurrences from 'first', patching the word 'wordDelta' bytes after
// each occurrence. 'patch' gives the new word from the old one; 'next' the distance it holds.
template <typename Patch, typename Next>
void PatchChain(uint8_t* image, const char* chunk, const char* name, uint32_t count, int64_t first,
                int64_t wordDelta, Patch patch, Next next) {
  // The walk below ends by count and not by any link value, so this limit bounds the work when the
  // distances loop back on themselves.
  if (count > g_codeWords) {
    FailLoad("Error on load\nData file: %s chain of %s has %u occurrences, more than the code holds\n",
             chunk, name, count);
  }
  // Kept in 64 bits so that adding signed 32-bit distances cannot wrap back into a valid offset.
  int64_t at = first;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t word = at + wordDelta;
    if (!WordInCode(word)) {
      FailLoad("Error on load\nData file: %s chain of %s leaves the code at offset %lld\n", chunk,
               name, static_cast<long long>(word));
    }
    uint8_t* p = image + word;
    // The old word must be read before the write, since it holds both the bits to keep and the
    // distance to the next occurrence. That distance counts from the occurrence, not from the
    // patched word.
    const uint32_t old = ReadLE32(p);
    WriteLE32(p, patch(old));
    at += next(old);
  }
}

// Replaces the low 27 bits with the id and keeps the top five. With id 5, the word 0xA0000010
// becomes 0xA0000005 and the next occurrence lies 16 bytes further on.
void PatchVariable(uint8_t* image, const char* name, int32_t id, uint32_t count, uint32_t first,
                   int distanceBits) {
  PatchChain(
      image, "VARI", name, count, first, 4,
      [id](uint32_t old) { return (old & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu); },
      [distanceBits](uint32_t old) { return SignExtend(old, distanceBits); });
}

void UnknownVariable(const char* name) {
  FailLoad("Error on load\nUnable to find variable %s\n", name);
}

// The id a bytecode-15 VARI entry resolves to: globals by their global slot, locals by the slot
// the entry gives within its code entry, everything else (built-ins included) by name.
int32_t ResolveVariable(const char* name, int32_t instanceType, int32_t variableId) {
  // A built-in variable id outranks the instance type: an entry with type -5 and id -6 is looked
  // up by name, not given a global slot.
  const int32_t kind = variableId == kScopeBuiltin ? kScopeBuiltin : instanceType;
  if (kind == kScopeGlobal) return VariableFindOrAddGlobalId(name);
  if (kind == kScopeLocal) return variableId;
  return VariableFindOrAddId(name);
}

// The size is known only for the current game image. Any other pointer gives 0, and VARI_Load then
// refuses every version-15 header, as its instance count is at least 1 by then.
uint64_t ImageSize(const uint8_t* image) {
  return image == g_GameFile.image ? g_GameFile.size : 0;
}

void ReadLocalNames(const GameChunk& c, ChunkReader& r) {
  g_localNames.clear();
  if (r.Left() == 0) return;
  const uint32_t tables = r.U32();
  // Each table takes at least its two header words.
  if (!r.Fits(tables, 8)) {
    FailLoad("Error on load\nData file: FUNC local-name table count of %u runs past its chunk\n",
             tables);
  }
  for (uint32_t t = 0; t < tables && !r.Failed(); ++t) {
    const uint32_t localCount = r.U32();
    const uint32_t codeName = r.U32();
    if (r.Failed() || !r.Fits(localCount, 8)) {
      FailLoad("Error on load\nData file: FUNC local-name table %u runs past its chunk\n", t);
    }
    CodeLocalNames names;
    names.codeName = NameOrFail(codeName, "FUNC local-name table", t);
    names.locals.reserve(localCount);
    for (uint32_t i = 0; i < localCount; ++i) {
      // The slot is read in a statement of its own because the order in which call arguments are
      // evaluated is unspecified, and two reads in one call could swap slot and name.
      const uint32_t slot = r.U32();
      names.locals.emplace_back(slot, NameOrFail(r.U32(), "FUNC local name", i));
    }
    g_localNames.push_back(std::move(names));
  }
  if (r.Failed()) FailLoad("Error on load\nData file: FUNC local-name tables run past their chunk\n");
}

}  // namespace

void Patching_SetCodeRanges(std::vector<std::pair<uint64_t, uint64_t>> ranges) {
  // Sorting by start lets a single pass merge the ranges, and WordInCode's binary search relies on
  // that order.
  std::sort(ranges.begin(), ranges.end());
  g_codeRanges.clear();
  for (const auto& r : ranges) {
    // Empty and reversed ranges are dropped, which also keeps the word count below from wrapping.
    if (r.second <= r.first) continue;
    // Touching ranges merge as well as overlapping ones: [100,140), [120,160) and [160,200) become
    // [100,200), which counts as 25 words.
    if (!g_codeRanges.empty() && r.first <= g_codeRanges.back().second) {
      g_codeRanges.back().second = std::max(g_codeRanges.back().second, r.second);
    } else {
      g_codeRanges.push_back(r);
    }
  }
  g_codeWords = 0;
  for (const auto& r : g_codeRanges) g_codeWords += (r.second - r.first) / 4;
}

bool VARI_Load(uint8_t* payload, uint64_t size, uint8_t* image) {
  const bool newLayout = g_GameFile.header.bytecodeVersion >= 15;
  VariableTables_UseLegacyLayout(!newLayout);
  g_GameFile.variGlobals = g_GameFile.variInstances = g_GameFile.variMaxLocals = 0;
  // A version-15 chunk shorter than its header and one entry holds no variables. The older
  // layout has no header: its 12-byte entries must be patched however few there are, or the code
  // would run with chain links in place of variable ids.
  if (newLayout ? size < 32 : size < 12) {
    VariableTablesInit(0, 0);
    return false;
  }
  ChunkReader r(payload, size);
  if (newLayout) {
    const uint32_t globals = r.U32();
    uint32_t instances = r.U32();
    const uint32_t maxLocals = r.U32();
    if (instances == 0) instances = 2;
    // No file holds more variables than it has words; bigger counts would only size huge tables.
    const uint64_t limit = ImageSize(image) / 4;
    if (globals > limit || instances > limit || maxLocals > 0xFFFF) {
      FailLoad("Error on load\nData file: VARI counts (%u, %u, %u) are larger than the file\n",
               globals, instances, maxLocals);
    }
    g_GameFile.variGlobals = static_cast<int32_t>(globals);
    g_GameFile.variInstances = static_cast<int32_t>(instances);
    g_GameFile.variMaxLocals = static_cast<int32_t>(maxLocals);
    g_VMMaxLocals = static_cast<int32_t>(maxLocals);
    // The table estimate is the space after the 12-byte header in 20-byte entries, rounded up: 32
    // bytes give 1 and 52 give 2.
    VariableTablesInit(static_cast<int32_t>(globals), static_cast<int32_t>((size + 7) / 20));
    for (uint32_t entry = 0; r.Left() >= 20; ++entry) {
      const uint32_t nameOffset = r.U32();
      // A zero name offset ends the table early, so padding after the last entry is not read as a
      // variable.
      if (nameOffset == 0) break;
      const int32_t instanceType = r.I32();
      const int32_t variableId = r.I32();
      const uint32_t count = r.U32();
      const uint32_t first = r.U32();
      const char* name = NameOrFail(nameOffset, "VARI", entry);
      const int32_t id = ResolveVariable(name, instanceType, variableId);
      if (id < 0) UnknownVariable(name);
      PatchVariable(image, name, id, count, first, 28);
    }
    return true;
  }
  // This layout stores no entry count, so the chunk size alone ends the loop and a tail under 12
  // bytes is ignored.
  for (uint32_t entry = 0; r.Left() >= 12; ++entry) {
    const uint32_t nameOffset = r.U32();
    const uint32_t count = r.U32();
    const uint32_t first = r.U32();
    const char* name = NameOrFail(nameOffset, "VARI", entry);
    const int32_t id = VariableFindBuiltinOrSelfId(name);
    if (id < 0) UnknownVariable(name);
    PatchVariable(image, name, id, count, first, 29);
  }
  return true;
}

bool FUNC_Load(const GameChunk& c) {
  const bool newLayout = g_GameFile.header.bytecodeVersion >= 15;
  ChunkReader r(c.Payload(), c.payloadSize);
  // The older layout has no count either; the maximum value leaves the remaining bytes as the only
  // limit.
  uint32_t count = UINT32_MAX;
  if (newLayout) {
    count = r.U32();
    if (r.Failed() || !r.Fits(count, 12)) {
      FailLoad("Error on load\nData file: FUNC table of %u entries runs past its chunk\n", count);
    }
  }
  // Steps back to the start of the image, because chain offsets count from there and not from the
  // chunk.
  uint8_t* image = c.Payload() - c.payloadOffset;
  for (uint32_t entry = 0; entry < count && r.Left() >= 12; ++entry) {
    const uint32_t nameOffset = r.U32();
    const uint32_t occurrences = r.U32();
    // An entry without occurrences never uses this value, and a negative one with occurrences is
    // refused by WordInCode.
    const int32_t first = r.I32();
    const char* name = NameOrFail(nameOffset, "FUNC", entry);
    int32_t id = -1;
    if (!CodeFindFunctionId(name, &id)) FailLoad("Error on load\nUnable to find function %s\n", name);
    // Here the id replaces the whole word and the link is the whole word as a signed distance.
    // Version 15 entries point at that word itself, older ones 4 bytes before it.
    PatchChain(
        image, "FUNC", name, occurrences, first, newLayout ? 0 : 4,
        [id](uint32_t) { return static_cast<uint32_t>(id); },
        [](uint32_t old) { return static_cast<int32_t>(old); });
  }
  // The reader now stands just past the last function entry, where the local-name tables begin.
  if (newLayout) ReadLocalNames(c, r);
  return true;
}

// Maps by the low five bits: 3 becomes 7, 17 to 22 all become 0x15, 23 becomes 22 and 31 stays 31.
// Old and new numbers overlap, so a second run over the same code would corrupt it, turning that 7
// into 11.
uint8_t CODE_RemapOpcode(uint8_t old) {
  const uint8_t low = old & 0x1F;
  if (low == 0) return 0x00;
  if (low <= 16) return static_cast<uint8_t>(low + 4);
  if (low <= 22) return 0x15;
  if (low <= 30) return static_cast<uint8_t>(low - 1);
  return 0x1F;
}

bool CODE_RemapOldOpcodes(const GameChunk& c) {
  ChunkReader table(c.Payload(), c.payloadSize);
  const uint32_t count = table.U32();
  if (table.Failed() || !table.Fits(count, 4)) return false;
  uint8_t* image = c.Payload() - c.payloadOffset;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = table.U32();
    if (entry == 0 || entry > c.imageSize || c.imageSize - entry < 8) continue;
    const uint64_t length = ReadLE32(image + entry + 4);
    uint8_t* code = image + entry + 8;
    if (length > c.imageSize - entry - 8) continue;  // Code_Load refused it already
    uint64_t walked = 0;
    while (walked + 4 <= length) {
      const uint32_t w = ReadLE32(code + walked);
      const uint8_t old = static_cast<uint8_t>(w >> 24);
      const uint8_t op = CODE_RemapOpcode(old);
      // Only bits 24 to 28 change; the top three bits of the opcode byte stay as they were.
      uint32_t patched = (w & 0xE0FFFFFFu) | static_cast<uint32_t>(op) << 24;
      // Six old opcodes share 0x15, so which one it was moves into bits 8 to 15. The word
      // 0x11020000 becomes 0x15020100.
      if (op == 0x15) {
        patched = (patched & 0xFFFF00FFu) | static_cast<uint32_t>((old & 0x1F) - 0x10) << 8;
      }
      WriteLE32(code + walked, patched);
      walked += 4;
      // Operand words must be stepped over, or their data would be remapped as instructions. Types
      // 0 and 3 take 8 bytes, the others up to 6 take 4, and higher types take none.
      if ((old & 0x40) != 0) {
        const uint32_t type = (w >> 16) & 0xF;
        if (type == 0 || type == 3) {
          walked += 8;
        } else if (type <= 6) {
          walked += 4;
        }
      }
    }
  }
  return true;
}

bool TXTR_Load(const GameChunk& c) {
  ChunkReader r(c.Payload(), c.payloadSize);
  const uint32_t count = r.U32();
  if (r.Failed() || !r.Fits(count, 4)) {
    FailLoad("Error on load\nData file: TXTR table of %u entries runs past its chunk\n", count);
  }
  g_textureIndices.assign(count, -1);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = r.U32();
    if (entry == 0 || entry > c.imageSize || c.imageSize - entry < 16) {
      FailLoad("Error on load\nData file: TXTR entry %u lies outside the file\n", i);
    }
    ChunkReader e(c.image + entry, 16);
    const uint32_t flags = e.U32();
    const uint32_t mips = e.U32();
    const uint32_t blobSize = e.U32();
    const uint64_t blobOffset = e.U32();
    // A zero blob offset is allowed and still takes a slot, with no data behind it.
    if (blobOffset != 0 && (blobOffset > c.imageSize || blobSize > c.imageSize - blobOffset)) {
      FailLoad("Error on load\nData file: TXTR entry %u's blob lies outside the file\n", i);
    }
    const int32_t slot = Texture_AddFromTXTR(blobOffset != 0 ? c.image + blobOffset : nullptr,
                                             blobOffset != 0 ? blobSize : 0, (flags & 1) != 0);
    if (mips != 0) {
      if (GRTexture* t = Texture_Get(slot)) {
        t->flags |= kTexMarkedForMips;
        t->mipLimit = static_cast<int32_t>(mips);
      }
    }
    g_textureIndices[i] = slot;
  }
  // Must wait until every entry has its slot, since the groups are remapped through the finished
  // table.
  TGIN_RemapTextures(g_textureIndices);
  if (g_GameFile.tpag == nullptr) return true;  // no texture-page items to rewrite
  ChunkReader items(g_GameFile.tpag, g_GameFile.tpagSize);
  const uint32_t itemCount = items.U32();
  if (items.Failed() || !items.Fits(itemCount, 4)) {
    FailLoad("Error on load\nData file: TPAG table of %u items runs past its chunk\n", itemCount);
  }
  uint8_t* image = c.Payload() - c.payloadOffset;
  Texture_ClearPageEntries();  // the items of this image are the ones scripts may name
  for (uint32_t i = 0; i < itemCount; ++i) {
    const uint64_t item = items.U32();
    // The texture number at bytes 20 and 21 is the last field touched, hence the 22 bytes.
    if (item == 0 || item > c.imageSize || c.imageSize - item < 22) {
      FailLoad("Error on load\nData file: TPAG item %u lies outside the file\n", i);
    }
    Texture_RegisterPageEntry(reinterpret_cast<const TexturePageEntry*>(image + item));
    uint8_t* field = image + item + 20;
    // Read and written byte by byte, low byte first, so alignment does not matter. With indices
    // {4, 7}, texture number 1 becomes 7. The number is replaced in place, so a second pass over
    // the same image would look up numbers already replaced.
    const uint32_t t = static_cast<uint32_t>(field[0] | field[1] << 8);
    if (t < count) {
      const uint32_t index = static_cast<uint32_t>(g_textureIndices[t]);
      field[0] = static_cast<uint8_t>(index);
      field[1] = static_cast<uint8_t>(index >> 8);
    } else {
      // An item with a texture number outside the table keeps it, and the load goes on.
      g_pRuntimeConsole->Output("what!!!!\n");
    }
  }
  return true;
}

// The reference is to the live table, so a later TXTR_Load or Patching_Free changes what the
// caller sees.
const std::vector<int32_t>& TXTR_TextureIndices() { return g_textureIndices; }
const std::vector<CodeLocalNames>& FUNC_LocalNames() { return g_localNames; }

void Patching_Free() {
  Texture_ClearPageEntries();  // the TPAG items go with the image
  g_localNames.clear();
  g_textureIndices.clear();
  // Without ranges WordInCode refuses every offset, so they must be set again before the next VARI
  // or FUNC load.
  g_codeRanges.clear();
  g_codeWords = 0;
}
