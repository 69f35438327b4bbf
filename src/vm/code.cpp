// Code entries and the CODE chunk. Code_Load walks the whole chunk once and refuses it at the
// first entry whose fields point outside the image; after that every entry is known to be whole,
// so making a CCode needs no further checks. The code list is intrusive (CCode::next); the code
// table owns its CCodes.
#include "vm/code.h"

#include "value/rvalue.h"
#include "vm/debug_lines.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

#include <cstdio>
#include <cstring>
#include <vector>

CCode* g_CodeList = nullptr;
int32_t g_CodeListCount = 0;
bool g_CodeExecutionEnabled = true;

namespace {

constexpr uint32_t kNewEntryBytes = 20;  // name, length, locals, argument word, position, start
constexpr uint32_t kOldEntryBytes = 8;   // name, length; the bytecode follows

// The recorded CODE chunk (all checked by Code_Load).
struct CodeChunk {
  const uint8_t* image = nullptr;
  uint64_t imageSize = 0;
  const uint8_t* offsets = nullptr;  // 'count' u32 entry offsets
  uint32_t count = 0;
  bool newLayout = false;
  bool present = false;
};
CodeChunk g_chunk;

std::vector<std::unique_ptr<CCode>>& CodeTable() {
  static std::vector<std::unique_ptr<CCode>> table;
  return table;
}

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// One entry's fields, read from a checked entry.
struct EntryFields {
  uint32_t nameOffset = 0;
  uint32_t length = 0;
  uint16_t locals = 0;
  uint16_t argWord = 0;
  uint64_t bytecodeOffset = 0;  // from the image's start
  uint32_t startOffset = 0;
};

bool Fail(std::string* error, const char* what, uint32_t entry) {
  if (error != nullptr) {
    char text[160];
    std::snprintf(text, sizeof(text), "CODE: %s (entry %u)", what, entry);
    *error = text;
  }
  return false;
}

// Reads entry 'i' of a chunk, checking every field against the image. 'why' names the fault.
bool ReadEntry(const CodeChunk& c, uint32_t i, EntryFields* e, const char** why) {
  const uint64_t at = ReadU32(c.offsets + 4ull * i);
  const uint64_t header = c.newLayout ? kNewEntryBytes : kOldEntryBytes;
  if (at == 0 || at > c.imageSize || c.imageSize - at < header) {
    *why = "entry lies outside the file";
    return false;
  }
  const uint8_t* p = c.image + at;
  e->nameOffset = ReadU32(p);
  e->length = ReadU32(p + 4);
  if (e->nameOffset != 0) {
    if (e->nameOffset >= c.imageSize ||
        std::memchr(c.image + e->nameOffset, 0, c.imageSize - e->nameOffset) == nullptr) {
      *why = "name lies outside the file";
      return false;
    }
  }
  if (e->length > static_cast<uint32_t>(INT32_MAX)) {
    *why = "bytecode length is too large";
    return false;
  }
  if (c.newLayout) {
    e->locals = ReadU16(p + 8);
    e->argWord = ReadU16(p + 10);
    int32_t relative;
    std::memcpy(&relative, p + 12, 4);
    const int64_t start = static_cast<int64_t>(at) + 12 + relative;
    if (start < 0 || static_cast<uint64_t>(start) > c.imageSize ||
        c.imageSize - static_cast<uint64_t>(start) < e->length) {
      *why = "bytecode lies outside the file";
      return false;
    }
    e->bytecodeOffset = static_cast<uint64_t>(start);
    e->startOffset = ReadU32(p + 16);
    if ((e->startOffset != 0 && e->startOffset >= e->length) || (e->startOffset & 3) != 0) {
      *why = "start offset lies outside the bytecode";
      return false;
    }
  } else {
    e->bytecodeOffset = at + kOldEntryBytes;
    if (c.imageSize - e->bytecodeOffset < e->length) {
      *why = "bytecode lies outside the file";
      return false;
    }
  }
  return true;
}

}  // namespace

// ==== The CODE chunk ====

bool Code_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
               uint64_t payloadSize, bool newLayout, std::string* error) {
  Code_Unload();
  if (image == nullptr || payloadOffset > imageSize || imageSize - payloadOffset < payloadSize ||
      payloadSize < 4) {
    if (error != nullptr) *error = "CODE: chunk lies outside the file";
    return false;
  }
  CodeChunk c;
  c.image = image;
  c.imageSize = imageSize;
  c.newLayout = newLayout;
  c.count = ReadU32(image + payloadOffset);
  c.offsets = image + payloadOffset + 4;
  if (c.count > INT32_MAX || (payloadSize - 4) / 4 < c.count) {
    if (error != nullptr) *error = "CODE: entry table runs past its chunk";
    return false;
  }
  for (uint32_t i = 0; i < c.count; ++i) {
    EntryFields e;
    const char* why = nullptr;
    if (!ReadEntry(c, i, &e, &why)) return Fail(error, why, i);
  }
  c.present = true;
  g_chunk = c;
  return true;
}

void Code_Unload() { g_chunk = CodeChunk{}; }

bool Code_HasChunk() { return g_chunk.present; }

int32_t Code_EntryCount() { return static_cast<int32_t>(g_chunk.count); }

// ==== CCode ====

CCode::CCode(int32_t indexWithFlag) {
  const uint32_t bits = static_cast<uint32_t>(indexWithFlag);
  index = static_cast<int32_t>(bits & 0x7FFFFFFFu);
  const int32_t constructorFlag = static_cast<int32_t>(bits & 0x80000000u);
  flags = constructorFlag;
  EntryFields e;
  const char* why = nullptr;
  if (g_chunk.present && static_cast<uint32_t>(index) < g_chunk.count &&
      ReadEntry(g_chunk, static_cast<uint32_t>(index), &e, &why)) {
    name = e.nameOffset != 0 ? reinterpret_cast<const char*>(g_chunk.image + e.nameOffset) : nullptr;
    // The old layout has no locals or argument words: its bytes 8-11 are already bytecode.
    const int32_t localsWord = g_chunk.newLayout ? e.locals : 0;
    const int32_t argWord = g_chunk.newLayout ? e.argWord : 0;
    ownedCode_ = std::make_unique<VMBuffer>(g_chunk.image + e.bytecodeOffset,
                                            static_cast<int32_t>(e.length), localsWord, argWord);
    code = ownedCode_.get();
    if (g_chunk.newLayout) {
      locals = e.locals;
      argc = e.argWord & 0x1FFF;
      startOffset = static_cast<int32_t>(e.startOffset);
      flags = (e.argWord >> 13) | constructorFlag;
    }
    // Source text and line table from the debug side file, when it has them.
    source = DebugLines_SourceOf(index);
    const uint8_t* pairs = nullptr;
    int32_t pairBytes = 0;
    if (DebugLines_TableOf(index, &pairs, &pairBytes)) {
      ownedLines_ = std::make_unique<VMBuffer>(pairs, pairBytes, 0, 0);
      lines = ownedLines_.get();
    }
  }
  debugSource = source;
  if (indexWithFlag != -1) {
    next = g_CodeList;
    g_CodeList = this;
    ++g_CodeListCount;
    listed_ = true;
  }
}

CCode::~CCode() {
  VM_NoteCodeChanged();
  if (listed_) {
    for (CCode** link = &g_CodeList; *link != nullptr; link = &(*link)->next) {
      if (*link == this) {
        *link = next;
        --g_CodeListCount;
        break;
      }
    }
  }
}

// ==== Code table ====

int32_t CodeCreate(int32_t codeIndex) {
  auto& table = CodeTable();
  if (table.size() == table.capacity()) {
    const size_t capacity = table.capacity();
    table.reserve(capacity == 0 ? (g_chunk.count > 0 ? g_chunk.count : 1) : (capacity * 3 + 1) / 2);
  }
  table.push_back(Code_HasChunk() && codeIndex != -1 ? std::make_unique<CCode>(codeIndex) : nullptr);
  return static_cast<int32_t>(table.size() - 1);
}

CCode* CodeFindById(int32_t slot) {
  const auto& table = CodeTable();
  if (slot < 0 || static_cast<size_t>(slot) >= table.size()) return nullptr;
  return table[static_cast<size_t>(slot)].get();
}

void CodeClearTable() { CodeTable().clear(); }

// ==== Running code ====

bool CodeExecute(CInstance* self, CInstance* other, CCode* code, RValue* result, bool flag) {
  if (!g_CodeExecutionEnabled) return true;
  g_ErrorRaised = false;
  if (code != nullptr && code->code != nullptr && code->code->size > 0) {
    VM_RunCode(code, self, other, result, nullptr, VM_ArgCount, VM_Args);
  }
  return true;
}

bool CodeExecuteOrReport(CInstance* self, CInstance* other, CCode* code, RValue* result, bool flag) {
  return CodeExecute(self, other, code, result, flag);
}

bool CodeExecuteOrError(CInstance* self, CInstance* other, CCode* code, RValue* result, bool flag) {
  return CodeExecute(self, other, code, result, flag);
}
