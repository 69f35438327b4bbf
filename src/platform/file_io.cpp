// Whole-file reads into memory-manager blocks, whole-file writes that report short writes, and
// fopen_utf8, which reads "\" as "/" and refuses directories.
#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/memory_manager.h"
#include "platform/path.h"
#include "platform/sandbox.h"

namespace {

// Closes a FILE* on scope exit.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

// Mapped paths are built in buffers of the system's longest path (the file built-ins' names may be
// longer than the 2,048 bytes the whole-file helpers would otherwise allow).
constexpr size_t kMappedPathBytes = 4096;

std::string File_MapWrite(const char* name) {
  char mapped[kMappedPathBytes];
  SandboxPathForWrite(mapped, sizeof mapped, name);
  return mapped;
}

std::string File_MapRead(const char* name) {
  char mapped[kMappedPathBytes];
  SandboxPathForRead(mapped, sizeof mapped, name);
  return mapped;
}
// Only regular files are loaded: a device or pipe has no whole content to read.
uint8_t* LoadWholeFile(const char* path, size_t* size) {
  if (size != nullptr) *size = 0;
  FilePtr f(fopen_utf8(path, "rb"));
  if (f == nullptr) return nullptr;
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return nullptr;
  size_t expected = static_cast<size_t>(st.st_size);
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(expected + 1, __FILE__, __LINE__, false));
  if (block == nullptr) return nullptr;
  size_t got = fread(block, 1, expected, f.get());
  if (got < expected && ferror(f.get())) {
    MemoryManager::Free(block);
    return nullptr;
  }
  block[got] = 0;
  if (size != nullptr) *size = got;
  return block;
}

uint8_t* LoadFileRead(const char* name, size_t* size) {
  return LoadWholeFile(File_MapRead(name).c_str(), size);
}

uint8_t* LoadFileWrite(const char* name, size_t* size) {
  return LoadWholeFile(File_MapWrite(name).c_str(), size);
}

std::string File_PathForReading(const char* name) {
  // Each mapping once: a refused name is reported once, not per test.
  const std::string write = File_MapWrite(name);
  if (!write.empty() && FileExistsUtf8(write.c_str())) return write;
  const std::string read = File_MapRead(name);
  if (!read.empty() && FileExistsUtf8(read.c_str())) return read;
  return std::string();
}

uint8_t* LoadFileForReading(const char* name, size_t* size) {
  return FileExistsWrite(name) ? LoadFileWrite(name, size) : LoadFileRead(name, size);
}

bool FileExistsWrite(const char* name) { return FileExistsUtf8(File_MapWrite(name).c_str()); }

bool FileExistsRead(const char* name) { return FileExistsUtf8(File_MapRead(name).c_str()); }

bool FileExistsUtf8(const char* path) { return FilePtr(fopen_utf8(path, "rb")) != nullptr; }

int32_t File_GetSize(const char* path) {
  FilePtr f(fopen_utf8(path, "rb"));
  if (f == nullptr) return -1;
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0 || st.st_size < 0 || st.st_size > INT32_MAX) return -1;
  return static_cast<int32_t>(st.st_size);
}

// The file is replaced whole or not at all (platform/atomic_file.h); a short write or a failed
// flush (a full disk shows up there) reports false, so callers keep their data marked unsaved.
bool SaveWholeFile(const char* name, const void* block, size_t length) {
  if (block == nullptr && length > 0) return false;
  std::string path = File_MapWrite(name);
  if (path.empty()) return false;
  File_CreateParentDirectories(path.c_str());
  return File_WriteAtomic(path.c_str(), block, length);
}

bool File_DeleteWrite(const char* name) {
  std::string path = File_MapWrite(name);
  return !path.empty() && unlink(path.c_str()) == 0;
}

void File_CreateParentDirectories(const char* path) {
  std::string parent = FilenamePath(path, false);
  if (!parent.empty()) CreateDirectoryTree(parent.c_str());
}

FILE* fopen_utf8(const char* fileName, const char* mode) {
  if (fileName == nullptr || mode == nullptr) return nullptr;
  FILE* f = fopen(Path_WithSlashes(fileName).c_str(), mode);
  if (f == nullptr) return nullptr;
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

void LoadSave_ReadOptions(IniFile* ini) {}
