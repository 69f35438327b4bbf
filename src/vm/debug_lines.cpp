// Line tables, line maps and source lines of the debug side file. Every offset read from the side
// file is checked against it before use; line maps are built once per source text and kept until
// the side file is let go (its texts are their keys).
#include "vm/debug_lines.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "vm/vm_buffer.h"

namespace {

constexpr const char kUnknownSourceLine[] = "<unknown source line>";
// DebugSourceLine copies at most 255 bytes of a line and cuts the rest.
constexpr size_t kSourceLineBytes = 256;  // the source-line buffer, its NUL included

// Pointers into the caller's image, none of them owned. A null 'dbgi' or 'scpt' means that chunk
// is absent, and its lookups then find nothing.
struct SideFile {
  const uint8_t* image = nullptr;
  uint64_t size = 0;
  const uint8_t* dbgi = nullptr;
  uint64_t dbgiSize = 0;
  const uint8_t* scpt = nullptr;
  uint64_t scptSize = 0;
};
SideFile g_side;

struct LineRecord {
  int32_t start;       // code point position of the record's line break (0 for the first line)
  int32_t line;
  std::string script;  // the name a "#line" directive gave, "" for none
};
using LineMap = std::vector<LineRecord>;
// Keyed by the text's address, not its characters. A map left over after its text is freed could
// be taken for that of another text at the same address, so DebugLines_Clear empties this with the
// side file.
std::unordered_map<const char*, LineMap> g_lineMaps;

// Shared by every DebugSourceLine call: the next call overwrites the line the last one returned.
char g_sourceLine[kSourceLineBytes];

// UTF-8 continuation bytes have the form 10xxxxxx. Leaving them out of the count makes positions
// code points, so a two-byte letter counts once.
bool IsCodePointStart(uint8_t b) { return (b & 0xC0) != 0x80; }

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// "#line <name> <number>" at 'p': the name and the number; false for anything else.
bool ParseLineDirective(const char* p, std::string* name, int32_t* number) {
  if (std::strncmp(p, "#line ", 6) != 0) return false;
  p += 6;
  const char* nameEnd = p;
  while (*nameEnd != '\0' && *nameEnd != ' ' && *nameEnd != '\t' && *nameEnd != '\n' &&
         *nameEnd != '\r') {
    ++nameEnd;
  }
  // Both outputs are written only once the whole directive has been accepted, so a refused one
  // leaves the caller's name and number as they were.
  if (nameEnd == p) return false;
  // Only blanks and tabs are skipped, so the number must stand on the same line as the name.
  // Whatever follows the digits is ignored.
  const char* digits = nameEnd;
  while (*digits == ' ' || *digits == '\t') ++digits;
  if (*digits < '0' || *digits > '9') return false;
  int64_t value = 0;
  for (; *digits >= '0' && *digits <= '9'; ++digits) {
    value = value * 10 + (*digits - '0');
    // Checked after each digit, so the 64-bit value can't overflow however many digits there are.
    if (value > INT32_MAX) return false;
  }
  name->assign(p, nameEnd);
  *number = static_cast<int32_t>(value);
  return true;
}

LineMap BuildLineMap(const char* text) {
  LineMap map;
  int32_t line = 1;
  std::string script;
  std::string name;
  int32_t number = 0;
  // A directive on the first line applies to it as one after a line break would.
  if (ParseLineDirective(text, &name, &number)) {
    script = name;
    line = number;
  }
  map.push_back({0, line, script});
  int32_t k = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!IsCodePointStart(static_cast<uint8_t>(*p))) continue;
    if (*p == '\n') {
      if (ParseLineDirective(p + 1, &name, &number)) {
        script = name;
        // One less, because the record below takes line + 1: "#line foo 10" gives its own line
        // number 10 and the line after it 11.
        line = number - 1;
      }
      map.push_back({k, line + 1, script});
      ++line;
    }
    ++k;
  }
  // The closing record starts at the text's length in code points. DebugLineResolve uses it to
  // refuse positions at or past the end and never returns its line.
  map.push_back({k, line, ""});
  return map;
}

// The reference stays good while other maps are added, since unordered_map doesn't move its
// elements, but not past DebugLines_Clear.
const LineMap& LineMapOf(const char* source) {
  auto it = g_lineMaps.find(source);
  if (it == g_lineMaps.end()) it = g_lineMaps.emplace(source, BuildLineMap(source)).first;
  return it->second;
}

}  // namespace

// ---- The side file ----

bool DebugLines_SetSideFile(const uint8_t* image, uint64_t size, const uint8_t* dbgi,
                            uint64_t dbgiSize, const uint8_t* scptTable, uint64_t scptSize,
                            std::string* why) {
  // Cleared first and recorded only at the very end, so a refused file leaves no tables behind.
  DebugLines_Clear();
  if (image == nullptr) return true;
  auto inside = [&](const uint8_t* p, uint64_t n) {
    // The start is compared with the size before the subtraction, which therefore can't wrap. A
    // null chunk passes as absent.
    return p == nullptr || (p >= image && static_cast<uint64_t>(p - image) <= size &&
                            n <= size - static_cast<uint64_t>(p - image));
  };
  if (!inside(dbgi, dbgiSize) || !inside(scptTable, scptSize)) {
    *why = "a chunk lies outside the file";
    return false;
  }
  if (dbgi != nullptr) {
    // DBGI holds a code count, one line-table index per code, a table count, and one file offset
    // per table.
    ChunkReader r(dbgi, dbgiSize);
    const uint32_t n = r.U32();
    if (r.Failed() || !r.Fits(n, 4)) {
      *why = "DBGI: its code count runs past the chunk";
      return false;
    }
    r.Skip(static_cast<uint64_t>(n) * 4);
    const uint32_t m = r.U32();
    if (r.Failed() || !r.Fits(m, 4)) {
      *why = "DBGI: its line-table count runs past the chunk";
      return false;
    }
    for (uint32_t i = 0; i < m; ++i) {
      const uint64_t offset = r.U32();
      if (offset == 0) continue;
      // A table that runs past the file is left out (DebugLines_TableOf refuses it); the
      // others still serve.
      if (offset > size || size - offset < 4 ||
          static_cast<uint64_t>(ReadU32(image + offset)) * 4 > size - offset - 4) {
        g_pRuntimeConsole->Output("Debug file: line table %u runs past the file, ignored\n", i);
      }
    }
  }
  g_side = {image, size, dbgi, dbgiSize, scptTable, scptSize};
  return true;
}

void DebugLines_Clear() {
  g_side = SideFile{};
  g_lineMaps.clear();
}

// With 3 codes, code 1 has its table index at byte 8 of the chunk and the table count is at byte
// 16; if the index is 2, that table's offset is at byte 28. The outputs are written only on
// success.
bool DebugLines_TableOf(int32_t codeIndex, const uint8_t** pairs, int32_t* sizeBytes) {
  const SideFile& s = g_side;
  if (s.image == nullptr || s.dbgi == nullptr || codeIndex < 0) return false;
  ChunkReader r(s.dbgi, s.dbgiSize);
  const uint32_t n = r.U32();
  if (r.Failed() || static_cast<uint32_t>(codeIndex) >= n || !r.Fits(n, 4)) return false;
  r.Skip(static_cast<uint64_t>(codeIndex) * 4);
  const int32_t table = r.I32();
  r.Seek(4 + static_cast<uint64_t>(n) * 4);
  const uint32_t m = r.U32();
  // A negative index also ends here, so such a code simply has no line table.
  if (r.Failed() || table < 0 || static_cast<uint32_t>(table) >= m || !r.Fits(m, 4)) return false;
  r.Skip(static_cast<uint64_t>(table) * 4);
  const uint64_t offset = r.U32();
  if (r.Failed() || offset == 0 || offset > s.size || s.size - offset < 4) return false;
  // The table starts with its length in 4-byte words, and the size handed out doesn't include that
  // length word.
  const uint64_t words = ReadU32(s.image + offset);
  const uint64_t bytes = words * 4;
  if (bytes > s.size - offset - 4 || bytes > INT32_MAX) return false;
  *pairs = s.image + offset + 4;
  *sizeBytes = static_cast<int32_t>(bytes);
  return true;
}

// Two steps lead to the text: the code's table entry is the file offset of a second offset, and
// that one points at the text. Each failure gives "", not null.
const char* DebugLines_SourceOf(int32_t codeIndex) {
  const SideFile& s = g_side;
  if (s.image == nullptr || s.scpt == nullptr || codeIndex < 0) return "";
  const uint64_t at = static_cast<uint64_t>(codeIndex) * 4;
  if (at + 4 > s.scptSize) return "";
  const uint64_t first = ReadU32(s.scpt + at);
  if (first == 0 || first > s.size || s.size - first < 4) return "";
  const uint64_t text = ReadU32(s.image + first);
  if (text == 0 || text >= s.size) return "";
  // The text must end inside the side file.
  if (std::memchr(s.image + text, 0, s.size - text) == nullptr) return "";
  return reinterpret_cast<const char*>(s.image + text);
}

// ---- Lookup ----

bool DebugLineFind(const VMBuffer* lines, int32_t offset, DebugLinePair* pair) {
  if (lines == nullptr || lines->code == nullptr || lines->size < 8 || offset < 0) return false;
  const int32_t count = lines->size / 8;
  bool found = false;
  // Pairs are 8 bytes, a bytecode offset and a source position, and must be sorted by offset
  // because the scan stops at the first larger one. With pairs at 0, 12 and 20, offset 16 finds
  // the one at 12. Of equal offsets the last wins, and 'pair' is untouched when none fits.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = lines->code + static_cast<size_t>(i) * 8;
    const uint32_t at = ReadU32(p);
    if (at > static_cast<uint32_t>(offset)) break;
    pair->offset = at;
    pair->position = ReadU32(p + 4);
    found = true;
  }
  return found;
}

int32_t DebugLineResolve(const DebugLinePair* pair, const char* source, std::string* scriptName) {
  if (pair == nullptr || source == nullptr) return -1;
  const LineMap& map = LineMapOf(source);
  const int64_t position = pair->position;
  // The last record starting at or below the position, which must not be the closing one.
  const auto after = std::upper_bound(map.begin(), map.end(), position,
                                      [](int64_t p, const LineRecord& r) { return p < r.start; });
  if (after == map.begin() || after == map.end()) return -1;
  const LineRecord& r = *(after - 1);
  // A line under no "#line" directive leaves the caller's script name as it was.
  if (scriptName != nullptr && !r.script.empty()) *scriptName = r.script;
  return r.line;
}

const char* DebugSourceLine(const DebugLinePair* pair, const char* source) {
  if (pair == nullptr || source == nullptr) return kUnknownSourceLine;
  const char* lineStart = source;
  uint32_t k = 0;
  const char* p = source;
  // Counts code points as BuildLineMap does, so both read a position the same way. In "ab\ncd"
  // position 4 is the "d" and the line returned is "cd"; a position past the end gives the last
  // line.
  for (; *p != '\0'; ++p) {
    if (!IsCodePointStart(static_cast<uint8_t>(*p))) continue;
    if (k == pair->position) break;
    if (*p == '\n') lineStart = p + 1;
    ++k;
  }
  size_t n = 0;
  while (lineStart[n] != '\0' && lineStart[n] != '\n' && n < kSourceLineBytes - 1) ++n;
  std::memcpy(g_sourceLine, lineStart, n);
  g_sourceLine[n] = '\0';
  return g_sourceLine;
}

DebugPosition DebugLines_Resolve(const VMBuffer* lines, const char* source, int32_t offset) {
  DebugPosition out;
  DebugLinePair pair;
  // When no pair covers the offset, the result keeps its default values.
  if (!DebugLineFind(lines, offset, &pair)) return out;
  out.line = DebugLineResolve(&pair, source, &out.script);
  out.sourceLine = DebugSourceLine(&pair, source);
  return out;
}
