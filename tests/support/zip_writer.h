// Zip archives built in memory for the extraction tests: stored or deflated entries, local
// headers, central directory and end record, with knobs that make an entry lie about itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

struct ZipWriterEntry {
  std::string name{};
  std::string data{};
  bool deflate = false;
  uint16_t method = 0xFFFF;              // set to override the method field (data kept as written)
  uint16_t flags = 0;
  std::optional<uint32_t> crc{};         // else the data's CRC-32
  std::optional<uint32_t> size{};        // else the data's length
  std::optional<uint32_t> compressedSize{};  // else the stored bytes' length
};

// The archive's bytes: entries in order, then the central directory and the end record.
std::string ZipArchiveBytes(const std::vector<ZipWriterEntry>& entries);

}  // namespace test
