// The zip reader behind zip_unzip: end-of-central-directory record, central directory, local
// headers, then stored or raw-deflate data through zlib.
#include "data/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;
// The longest "folder/name" written; a longer one is reported, not cut and written elsewhere.
constexpr size_t kMaxOutputPath = 1023;
// Deflate expands at most about 1032:1; a larger declared size is a lie that would only make
// us allocate. The absolute cap keeps one entry from taking the machine's memory.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kMaxEntryBytes = uint64_t{1} << 30;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct ZipEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
  uint32_t localOffset = 0;
  uint8_t madeBySystem = 0;        // high byte of "version made by": 3 for Unix
  uint32_t externalAttributes = 0;  // Unix: the file mode in the high 16 bits
};

// The whole archive file and its directory.
struct ZipArchive {
  uint8_t* file = nullptr;
  size_t fileSize = 0;
  std::vector<ZipEntry> entries;
  // First entry of each name ignoring ASCII case (entries open by name that way).
  std::unordered_map<std::string, size_t> byName;

  ZipArchive() = default;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive() { MemoryManager::Free(file); }
};

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Reads the central directory; false when the archive is not one we can walk.
bool ZipArchive_Open(ZipArchive* a, const char* path) {
  a->file = LoadWholeFile(path, &a->fileSize);
  if (a->file == nullptr || a->fileSize < kEndRecordBytes) return false;
  // The end record sits in the last 22 + 65535 bytes (its comment is at most 65535 bytes).
  const size_t lowest = a->fileSize > kEndRecordBytes + 0xFFFF ? a->fileSize - kEndRecordBytes - 0xFFFF : 0;
  size_t at = a->fileSize - kEndRecordBytes;
  for (;; --at) {
    if (Get32(a->file + at) == kEndRecordSignature &&
        at + kEndRecordBytes + Get16(a->file + at + 20) <= a->fileSize) {
      break;
    }
    if (at == lowest) return false;
  }
  const uint8_t* end = a->file + at;
  const uint32_t count = Get16(end + 10);
  const uint64_t dirSize = Get32(end + 12);
  const uint64_t dirOffset = Get32(end + 16);
  if (dirOffset + dirSize > at) return false;
  size_t p = static_cast<size_t>(dirOffset);
  const size_t dirEnd = static_cast<size_t>(dirOffset + dirSize);
  a->entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (p + kCentralBytes > dirEnd || Get32(a->file + p) != kCentralSignature) return false;
    const uint8_t* h = a->file + p;
    const size_t nameLength = Get16(h + 28);
    const size_t variable = nameLength + Get16(h + 30) + Get16(h + 32);
    if (p + kCentralBytes + variable > dirEnd) return false;
    ZipEntry e;
    e.flags = Get16(h + 8);
    e.method = Get16(h + 10);
    e.crc = Get32(h + 16);
    e.compressedSize = Get32(h + 20);
    e.size = Get32(h + 24);
    e.localOffset = Get32(h + 42);
    e.madeBySystem = h[5];
    e.externalAttributes = Get32(h + 38);
    e.name.assign(reinterpret_cast<const char*>(h + kCentralBytes), nameLength);
    a->byName.emplace(LowerAscii(e.name), a->entries.size());
    a->entries.push_back(std::move(e));
    p += kCentralBytes + variable;
  }
  return true;
}

// An entry name that stays inside the destination: relative, no "." or ".." component, no NUL,
// no empty component other than a folder entry's trailing "/". "\" counts as a separator.
bool EntryNameIsSafe(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  size_t start = 0;
  while (start < name.size()) {
    size_t stop = name.find_first_of("/\\", start);
    if (stop == std::string::npos) stop = name.size();
    const std::string_view part(name.data() + start, stop - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = stop + 1;
  }
  return true;
}

// True for an entry stored from a Unix symbolic link: its data is a link target, which
// extraction never turns into a link or a file.
bool EntryIsSymlink(const ZipEntry& e) {
  constexpr uint8_t kUnix = 3;
  constexpr uint32_t kTypeMask = 0170000;
  constexpr uint32_t kSymlink = 0120000;
  return e.madeBySystem == kUnix && ((e.externalAttributes >> 16) & kTypeMask) == kSymlink;
}

enum class ReadResult { kOk, kUnderflow, kBad };

// Reads the entry's data into 'out' (its declared size); kUnderflow when the data ends before
// that size, kBad for anything else we can't or won't read.
ReadResult ZipArchive_Read(const ZipArchive& a, const ZipEntry& e, std::vector<uint8_t>* out) {
  if ((e.flags & 0x1) != 0) return ReadResult::kBad;  // encrypted
  if (e.size == 0xFFFFFFFFu || e.compressedSize == 0xFFFFFFFFu) return ReadResult::kBad;  // zip64
  if (e.method != 0 && e.method != 8) return ReadResult::kBad;
  if (e.size > kMaxEntryBytes) return ReadResult::kBad;
  const uint64_t local = e.localOffset;
  if (local + kLocalBytes > a.fileSize || Get32(a.file + local) != kLocalSignature) {
    return ReadResult::kBad;
  }
  const uint64_t data = local + kLocalBytes + Get16(a.file + local + 26) + Get16(a.file + local + 28);
  if (data > a.fileSize) return ReadResult::kBad;
  // The data present in the file: a stated size past the end reads short.
  const uint64_t present = std::min<uint64_t>(e.compressedSize, a.fileSize - data);
  const uint8_t* in = a.file + data;
  // Sizes the data present can't fill are refused before the block is allocated.
  if (e.method == 0 && e.size > present) return ReadResult::kUnderflow;
  if (e.method == 8 && e.size > (present + 1) * kMaxInflateRatio) {
    return present < e.compressedSize ? ReadResult::kUnderflow : ReadResult::kBad;
  }
  out->assign(e.size, 0);
  size_t produced = 0;
  if (e.method == 0) {
    produced = static_cast<size_t>(std::min<uint64_t>(present, e.size));
    if (produced > 0) std::memcpy(out->data(), in, produced);
  } else {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return ReadResult::kBad;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(present);
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    const int rc = inflate(&z, Z_FINISH);
    produced = out->size() - z.avail_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END && rc != Z_BUF_ERROR) return ReadResult::kBad;
  }
  if (produced < e.size) return ReadResult::kUnderflow;
  if (crc32(0L, out->data(), static_cast<uInt>(out->size())) != e.crc) return ReadResult::kBad;
  return ReadResult::kOk;
}

// Handles one entry; true when it counts as extracted.
bool ExtractEntry(const ZipArchive& a, const ZipEntry& named, const char* folder) {
  const std::string& name = named.name;
  if (!EntryNameIsSafe(name)) {
    g_pRuntimeConsole->Output("UNZIP: Refused entry name outside the destination: %s\n", name.c_str());
    return false;
  }
  // Entries open by name ignoring case: a second entry of the same name reads the first's data.
  const auto found = a.byName.find(LowerAscii(name));
  const ZipEntry& e = a.entries[found->second];
  if (EntryIsSymlink(named) || EntryIsSymlink(e)) {
    g_pRuntimeConsole->Output("UNZIP: Refused symbolic link entry: %s\n", name.c_str());
    return false;
  }
  if (e.size == 0) return true;  // folders and empty files create nothing
  const std::string target = std::string(folder) + "/" + name;
  if (target.size() > kMaxOutputPath) {
    g_pRuntimeConsole->Output("UNZIP: Entry name too long, not written: %s\n", target.c_str());
    return false;
  }
  std::vector<uint8_t> block;
  switch (ZipArchive_Read(a, e, &block)) {
    case ReadResult::kOk:
      break;
    case ReadResult::kUnderflow:
      std::fputs("read underflow detected\n", stdout);
      std::fflush(stdout);
      g_pRuntimeConsole->Output("UNZIP: Failed to read compressed file entry %s\n", name.c_str());
      return false;
    case ReadResult::kBad:
      g_pRuntimeConsole->Output("UNZIP: Failed to read compressed file entry %s\n", name.c_str());
      return false;
  }
  if (!SaveWholeFile(target.c_str(), block.data(), block.size())) {
    g_pRuntimeConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
    return false;
  }
  return true;
}

// zip_unzip(archive, folder) → entries extracted.
void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string archive = ArgGetString(argc, args, 0);
  const std::string folder = ArgGetString(argc, args, 1);
  char archivePath[2048];
  if (FileExistsWrite(archive.c_str())) {
    SandboxPathForWrite(archivePath, sizeof archivePath, archive.c_str());
  } else {
    SandboxPathForRead(archivePath, sizeof archivePath, archive.c_str());
    if (!FileExistsUtf8(archivePath)) {
      SandboxPathForWrite(archivePath, sizeof archivePath, archive.c_str());
    }
  }
  char folderPath[2048];
  SandboxPathForWrite(folderPath, sizeof folderPath, folder.c_str());
  // A folder the sandbox refuses extracts nothing: writes under "" would land at the root.
  if (folderPath[0] == '\0') {
    g_pRuntimeConsole->Output("Unable to open %s for decompression\n", archivePath);
    RValue_SetReal(&result, 0);
    return;
  }
  RValue_SetReal(&result, Command_ZipUnzip(archivePath, folderPath, 0, 0, nullptr));
}

constexpr BuiltinDef kZipBuiltins[] = {
    {"zip_unzip", F_ZipUnzip, 2},
};

}  // namespace

int32_t Command_ZipUnzip(const char* path, const char* folder, int32_t wanted, int32_t slotSize,
                         char* names) {
  ZipArchive archive;
  if (path == nullptr || folder == nullptr || !ZipArchive_Open(&archive, path)) {
    g_pRuntimeConsole->Output("Unable to open %s for decompression\n", path != nullptr ? path : "");
    return 0;
  }
  int32_t extracted = 0;
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const ZipEntry& e = archive.entries[i];
    if (names != nullptr && slotSize > 0 && static_cast<int64_t>(i) < wanted) {
      const std::string shown = std::string(folder) + "/" + e.name;
      char* slot = names + i * static_cast<size_t>(slotSize);
      const size_t n = std::min(shown.size(), static_cast<size_t>(slotSize) - 1);
      std::memcpy(slot, shown.data(), n);
      slot[n] = '\0';
    }
    if (ExtractEntry(archive, e, folder)) ++extracted;
  }
  return extracted;
}

void ZipArchive_RegisterBuiltins() { CodeRegisterBuiltins(kZipBuiltins, std::size(kZipBuiltins)); }
