/*
 * Lays out a zip archive as one byte string. Each entry's local header, name and bytes go straight
 * into the file, while its central directory record collects in a second string that is appended
 * after the last entry, followed by the end record. Both headers of an entry are written from the
 * same computed values, so an overridden field reads alike in the two places.
 */
#include "support/zip_writer.h"

#include <zlib.h>

namespace test {
namespace {

// Low byte first, as zip fields are little-endian: 0x0403 goes out as 03, 04. Bits above the low
// 16 are dropped.
void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The negative window bits make zlib emit a bare deflate stream without its own header and
// trailer, which is the form a zip entry holds.
std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The buffer has deflateBound's size, so one finishing call is enough; what is left in avail_out
  // is the unused tail to cut.
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string ZipArchiveBytes(const std::vector<ZipWriterEntry>& entries) {
  std::string file, directory;
  for (const ZipWriterEntry& e : entries) {
    const std::string stored = e.deflate ? RawDeflate(e.data) : e.data;
    // 0xFFFF means no override; otherwise 8 marks deflate and 0 stored bytes.
    const uint16_t method = e.method != 0xFFFF ? e.method : (e.deflate ? 8 : 0);
    const uint32_t crc = e.crc.value_or(static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    const uint32_t size = e.size.value_or(static_cast<uint32_t>(e.data.size()));
    const uint32_t compressed = e.compressedSize.value_or(static_cast<uint32_t>(stored.size()));
    // Taken before the local header is appended, so the directory record points at that header.
    const uint32_t offset = static_cast<uint32_t>(file.size());
    Put32(&file, 0x04034b50);
    Put16(&file, 20);
    Put16(&file, e.flags);
    Put16(&file, method);
    Put32(&file, 0);  // time, date
    Put32(&file, crc);
    Put32(&file, compressed);
    Put32(&file, size);
    Put16(&file, static_cast<uint32_t>(e.name.size()));
    Put16(&file, 0);
    file += e.name;
    file += stored;

    Put32(&directory, 0x02014b50);
    Put16(&directory, 20);
    Put16(&directory, 20);
    Put16(&directory, e.flags);
    Put16(&directory, method);
    Put32(&directory, 0);
    Put32(&directory, crc);
    Put32(&directory, compressed);
    Put32(&directory, size);
    Put16(&directory, static_cast<uint32_t>(e.name.size()));
    Put16(&directory, 0);  // extra
    Put16(&directory, 0);  // comment
    Put16(&directory, 0);  // disk
    Put16(&directory, 0);  // internal attributes
    Put32(&directory, 0);  // external attributes
    Put32(&directory, offset);
    directory += e.name;
  }
  const uint32_t dirOffset = static_cast<uint32_t>(file.size());
  file += directory;
  Put32(&file, 0x06054b50);
  Put16(&file, 0);
  Put16(&file, 0);
  Put16(&file, static_cast<uint32_t>(entries.size()));
  Put16(&file, static_cast<uint32_t>(entries.size()));
  Put32(&file, static_cast<uint32_t>(directory.size()));
  Put32(&file, dirOffset);
  Put16(&file, 0);
  return file;
}

}  // namespace test
