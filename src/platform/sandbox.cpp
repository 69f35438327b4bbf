// The file-name sandbox: its roots (game, save and working directory, with their defaults), the
// read and write allow-lists, and the two mappings from a game's file name to a path. A name that
// can't be mapped is refused as "", never cut short or passed through.
#include "platform/sandbox.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/program_paths.h"
#include "platform/save_directory.h"

PathList g_ReadPathList;
PathList g_WritePathList;

namespace {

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
