// Builds the debug side file in one pass: each chunk's tables first, then what they point at,
// with file offsets patched once the chunk's place is known.
#include "support/debug_side_file_writer.h"

namespace test {

namespace {

void Put(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Patch(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Opens a chunk: tag and a size patched by CloseChunk. Returns the size field's place.
size_t OpenChunk(std::vector<uint8_t>* b, const char* tag) {
  b->insert(b->end(), tag, tag + 4);
  Put(b, 0);
  return b->size() - 4;
}

void CloseChunk(std::vector<uint8_t>* b, size_t sizeAt) {
  Patch(b, sizeAt, static_cast<uint32_t>(b->size() - sizeAt - 4));
}

void WriteDbgi(std::vector<uint8_t>* b, const DebugSideFileDef& def) {
  const size_t sizeAt = OpenChunk(b, "DBGI");
  const uint32_t n = static_cast<uint32_t>(def.entries.size());
  Put(b, n);
  // Entry i uses table i when it has one, else an index past the table count.
  for (uint32_t i = 0; i < n; ++i) Put(b, def.entries[i].pairs ? i : 0x7FFFFFFF);
  Put(b, n);
  const size_t offsetsAt = b->size();
  for (uint32_t i = 0; i < n; ++i) Put(b, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const auto& pairs = def.entries[i].pairs;
    if (!pairs) continue;
    Patch(b, offsetsAt + 4 * i, static_cast<uint32_t>(b->size()));
    Put(b, static_cast<uint32_t>(pairs->size() * 2));
    for (const auto& [offset, position] : *pairs) {
      Put(b, offset);
      Put(b, position);
    }
  }
  CloseChunk(b, sizeAt);
}

void WriteScpt(std::vector<uint8_t>* b, const DebugSideFileDef& def) {
  const size_t sizeAt = OpenChunk(b, "SCPT");
  const uint32_t n = static_cast<uint32_t>(def.entries.size());
  Put(b, n);
  const size_t tableAt = b->size();
  for (uint32_t i = 0; i < n; ++i) Put(b, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const auto& source = def.entries[i].source;
    if (!source) continue;
    // The table entry names a word that names the text.
    Patch(b, tableAt + 4 * i, static_cast<uint32_t>(b->size()));
    const size_t wordAt = b->size();
    Put(b, 0);
    Patch(b, wordAt, static_cast<uint32_t>(b->size()));
    b->insert(b->end(), source->begin(), source->end());
    b->push_back(0);
    while (b->size() % 4 != 0) b->push_back(0);
  }
  CloseChunk(b, sizeAt);
}

// The names follow the records inside the chunk; each record is patched with its name's place.
void WriteInst(std::vector<uint8_t>* b, const DebugSideFileDef& def) {
  const size_t sizeAt = OpenChunk(b, "INST");
  const uint32_t n = static_cast<uint32_t>(def.instanceNames.size());
  Put(b, def.instCount.value_or(n));
  const size_t recordsAt = b->size();
  for (uint32_t i = 0; i < n; ++i) Put(b, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const auto& name = def.instanceNames[i];
    if (!name) continue;
    Patch(b, recordsAt + 4 * i, static_cast<uint32_t>(b->size()));
    b->insert(b->end(), name->begin(), name->end());
    b->push_back(0);
  }
  while (b->size() % 4 != 0) b->push_back(0);
  CloseChunk(b, sizeAt);
}

}  // namespace

std::vector<uint8_t> WriteDebugSideFile(const DebugSideFileDef& def) {
  std::vector<uint8_t> b = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
  WriteDbgi(&b, def);
  if (def.scpt) WriteScpt(&b, def);
  WriteInst(&b, def);
  Patch(&b, 4, static_cast<uint32_t>(b.size() - 8));
  return b;
}

uint32_t CodePointPosition(const std::string& text, size_t byteOffset) {
  uint32_t k = 0;
  for (size_t i = 0; i < byteOffset && i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++k;
  }
  return k;
}

}  // namespace test
