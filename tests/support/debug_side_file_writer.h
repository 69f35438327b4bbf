// Writes debug side files (".qbdebug", a FORM container of DBGI, SCPT and INST chunks) for the
// line-table tests: per code entry a line table of (bytecode offset, character position) pairs
// and a source text, and the instance-name table (a u32 count, then per instance the file offset
// of its NUL-terminated name). Offsets inside the file are from its start, as the reader expects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct DebugEntryDef {
  // (bytecode byte offset, code point position in the source), ascending by offset; no value:
  // the entry has no line table.
  std::optional<std::vector<std::pair<uint32_t, uint32_t>>> pairs{};
  std::optional<std::string> source{};  // no value: the entry has no source text
};

struct DebugSideFileDef {
  std::vector<DebugEntryDef> entries{};  // by code index
  bool scpt = true;                      // write the SCPT chunk
  // INST: one record per placed instance, its name (no value: a record of 0, no name).
  std::vector<std::optional<std::string>> instanceNames{};
  // INST: the count written in place of the number of names (for damaged files).
  std::optional<uint32_t> instCount{};
};

// The file's bytes.
std::vector<uint8_t> WriteDebugSideFile(const DebugSideFileDef& def);
// The code point position of byte 'byteOffset' of a UTF-8 text.
uint32_t CodePointPosition(const std::string& text, size_t byteOffset);

}  // namespace test
