#include "data/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "host/host_paths.h"
#include "host/save_directory.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/memory_manager.h"
#include "platform/path.h"

PathList g_ReadPathList;
PathList g_WritePathList;

namespace {

// Mapped paths are built in buffers of this size by the whole-file helpers.
constexpr size_t kMappedPathBytes = 2048;

// Guards the roots and the sandbox switch: start-up sets them on the main thread while loader
// threads may already map names.
std::mutex g_rootsMutex;
// Guards both allow-lists: extensions and dialogs add entries while other threads map names.
std::mutex g_pathListMutex;

struct SandboxRoots {
  std::string gameDirectory;
  std::string saveDirectory;
  std::string workingDirectory;
  bool gameDirectorySet = false;
  bool saveDirectorySet = false;
  bool disabled = false;
};
SandboxRoots g_roots;

std::string AsDirectory(const char* dir) {
  std::string d = Path_WithSlashes(dir != nullptr ? dir : "");
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

// The per-user data folder save directories are made in, else the temp directory.
std::string UserDataDirectory() {
  std::string base = SaveDirectory_BaseFolder(0);
  return base.empty() ? GetTempDirectory() : base;
}

// Copies the roots, filling in the defaults of any root start-up hasn't set.
SandboxRoots SnapshotRoots() {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  if (!g_roots.gameDirectorySet) {
    g_roots.gameDirectory = FilenamePath(GetExecutablePath().c_str(), true);
    g_roots.gameDirectorySet = true;
  }
  if (!g_roots.saveDirectorySet) {
    std::string exe = GetExecutablePath();
    g_roots.saveDirectory = AsDirectory(UserDataDirectory().c_str()) +
                            AsDirectory(FilenameName(exe.c_str()).c_str());
    g_roots.saveDirectorySet = true;
  }
  return g_roots;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// A directory entry covers the path when it is the path itself or a whole-component prefix of
// it: "/tmp/a" covers "/tmp/a/x" but not "/tmp/ab".
bool DirectoryCovers(std::string_view dir, std::string_view path) {
  if (!StartsWith(path, dir)) return false;
  return dir.empty() || dir.back() == '/' || path.size() == dir.size() || path[dir.size()] == '/';
}

bool HasDirPrefixLocked(const PathList* list, std::string_view path) {
  for (const PathListEntry* e = list->head.get(); e != nullptr; e = e->next.get()) {
    if (e->isDirectory != 0 && DirectoryCovers(e->path, path)) return true;
  }
  return false;
}

bool MatchLocked(const PathList* list, std::string_view path) {
  for (const PathListEntry* e = list->head.get(); e != nullptr; e = e->next.get()) {
    if (e->isDirectory != 0 ? DirectoryCovers(e->path, path)
                            : EqualsIgnoringAsciiCase(e->path, path)) {
      return true;
    }
  }
  return false;
}

// Writes 'path' into the caller's buffer; a path that doesn't fit is refused rather than cut,
// since a cut path names some other file.
int32_t Emit(char* destination, size_t length, const std::string& path) {
  if (destination == nullptr || length == 0) return -1;
  if (path.size() + 1 > length) {
    destination[0] = '\0';
    return -1;
  }
  memcpy(destination, path.c_str(), path.size() + 1);
  return 0;
}

std::string MapWrite(const char* name) {
  char mapped[kMappedPathBytes];
  SandboxPathForWrite(mapped, sizeof mapped, name);
  return mapped;
}

std::string MapRead(const char* name) {
  char mapped[kMappedPathBytes];
  SandboxPathForRead(mapped, sizeof mapped, name);
  return mapped;
}

// Closes a FILE* on scope exit.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

PathList::~PathList() {
  // Unlink the chain node by node so destroying a long list doesn't recurse.
  while (head != nullptr) head = std::move(head->next);
}

const char* PathList_Add(PathList* list, const char* path, bool isDirectory) {
  if (list == nullptr || path == nullptr) return nullptr;
  auto entry = std::make_unique<PathListEntry>();
  entry->path = Path_WithSlashes(path);
  entry->isDirectory = isDirectory ? 1 : 0;
  std::lock_guard<std::mutex> lock(g_pathListMutex);
  entry->next = std::move(list->head);
  list->head = std::move(entry);
  return list->head->path.c_str();
}

bool PathList_HasDirPrefix(const PathList* list, const char* path) {
  if (list == nullptr || path == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_pathListMutex);
  return HasDirPrefixLocked(list, Path_WithSlashes(path));
}

bool PathList_Match(const PathList* list, const char* path) {
  if (list == nullptr || path == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_pathListMutex);
  return MatchLocked(list, Path_WithSlashes(path));
}

void Sandbox_SetGameDirectory(const char* dir) {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  g_roots.gameDirectory = AsDirectory(dir);
  g_roots.gameDirectorySet = true;
}

void Sandbox_SetSaveDirectory(const char* dir) {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  g_roots.saveDirectory = AsDirectory(dir);
  g_roots.saveDirectorySet = true;
}

void Sandbox_SetWorkingDirectory(const char* dir) {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  g_roots.workingDirectory = AsDirectory(dir);
}

std::string Sandbox_GetGameDirectory() { return SnapshotRoots().gameDirectory; }
std::string Sandbox_GetSaveDirectory() { return SnapshotRoots().saveDirectory; }
std::string Sandbox_GetWorkingDirectory() { return SnapshotRoots().workingDirectory; }

void Sandbox_SetDisabled(bool disabled) {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  g_roots.disabled = disabled;
}

bool Sandbox_IsDisabled() {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  return g_roots.disabled;
}

// Names already inside the game directory stay as they are, wherever the current directory is;
// names under the current directory or the program's folder are re-rooted into the game
// directory. Everything else is refused unless the sandbox is off or the read allow-list admits
// it.
int32_t SandboxPathForRead(char* destination, size_t length, const char* name) {
  if (destination != nullptr && length > 0) destination[0] = '\0';
  if (name == nullptr) return -1;
  SandboxRoots roots = SnapshotRoots();
  std::string cwd = GetCurrentDirectoryUTF8();
  std::string full = Path_GetFullPath(name, cwd);

  std::string out;
  if (!roots.gameDirectory.empty() && StartsWith(full, roots.gameDirectory)) {
    out = full;
  } else if (StartsWith(full, cwd)) {
    out = roots.gameDirectory + full.substr(cwd.size());
  } else if (!roots.workingDirectory.empty() && StartsWith(full, roots.workingDirectory)) {
    out = roots.gameDirectory + full.substr(roots.workingDirectory.size());
  } else if (roots.disabled || PathList_Match(&g_ReadPathList, full.c_str())) {
    out = full;
  }
  return Emit(destination, length, out);
}

// Names already inside the save directory stay as they are; names under the current directory
// or the program's folder are re-rooted into the save directory. The save-directory test comes
// first so that a save path under the current directory (a save folder in the home directory of
// a runner started from there) isn't nested inside itself.
int32_t SandboxPathForWrite(char* destination, size_t length, const char* name) {
  if (destination != nullptr && length > 0) destination[0] = '\0';
  if (name == nullptr || name[0] == '\0') return -1;
  SandboxRoots roots = SnapshotRoots();
  std::string cwd = GetCurrentDirectoryUTF8();
  std::string full = Path_GetFullPath(name, cwd);
  bool allowed = PathList_Match(&g_WritePathList, full.c_str());

  std::string out;
  bool inRoots = true;
  if (!roots.saveDirectory.empty() && StartsWith(full, roots.saveDirectory)) {
    out = full;
  } else if (StartsWith(full, cwd)) {
    std::string_view rest = std::string_view(full).substr(cwd.size());
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    out = roots.saveDirectory + std::string(rest);
  } else if (!roots.workingDirectory.empty() && StartsWith(full, roots.workingDirectory)) {
    out = roots.saveDirectory + full.substr(roots.workingDirectory.size());
  } else {
    inRoots = false;
  }

  if (inRoots) {
    if (allowed) g_pRuntimeConsole->Output("Warning! Save location - redirected to: '%s'\n", out.c_str());
  } else if (roots.disabled || allowed) {
    out = full;
  } else {
    g_pRuntimeConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
  }
  return Emit(destination, length, out);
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
  return LoadWholeFile(MapRead(name).c_str(), size);
}

uint8_t* LoadFileWrite(const char* name, size_t* size) {
  return LoadWholeFile(MapWrite(name).c_str(), size);
}

bool FileExistsWrite(const char* name) { return FileExistsUtf8(MapWrite(name).c_str()); }

bool FileExistsUtf8(const char* path) { return FilePtr(fopen_utf8(path, "rb")) != nullptr; }

int32_t File_GetSize(const char* path) {
  FilePtr f(fopen_utf8(path, "rb"));
  if (f == nullptr) return -1;
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0 || st.st_size < 0 || st.st_size > INT32_MAX) return -1;
  return static_cast<int32_t>(st.st_size);
}

// A short write or a failed close (a full disk shows up there, when the buffered bytes are
// flushed) reports false, so callers keep their data marked unsaved.
bool SaveWholeFile(const char* name, const void* block, size_t length) {
  if (block == nullptr && length > 0) return false;
  std::string path = MapWrite(name);
  File_CreateParentDirectories(path.c_str());
  FILE* f = fopen_utf8(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = length == 0 || fwrite(block, 1, length, f) == length;
  if (fclose(f) != 0) ok = false;
  return ok;
}

bool File_DeleteWrite(const char* name) {
  std::string path = MapWrite(name);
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
