// The file-name sandbox: its roots (game, save and working directory, with their defaults), the
// read and write allow-lists, and the two mappings from a game's file name to a path. A name that
// can't be mapped is refused as "", never cut short or passed through.
#include "platform/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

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

// True when 'path' is the folder 'dir' or lies inside it: the prefix must end at a separator,
// so a folder "/g" never admits "/gX/file".
bool IsUnder(std::string_view path, std::string_view dir) {
  if (!StartsWith(path, dir)) return false;
  return dir.empty() || dir.back() == '/' || path.size() == dir.size() || path[dir.size()] == '/';
}

// Symbolic links followed in one resolution before the name is refused (a loop, or a chain no
// real game makes); the same limit the kernel puts on one lookup.
constexpr int kMaxLinkHops = 40;

// Pushes the components of 'path' onto 'pending' so that the first component is popped first.
void PushComponents(std::string_view path, std::vector<std::string>* pending) {
  const size_t first = pending->size();
  for (std::string_view rest = path; !rest.empty();) {
    const size_t cut = rest.find('/');
    if (cut != 0) pending->emplace_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  std::reverse(pending->begin() + static_cast<std::ptrdiff_t>(first), pending->end());
}

// The absolute path 'rest' names below 'base' (an absolute path whose links are already
// followed, "" for the file-system root) once every symbolic link along it is followed, also
// where the rest of the path does not exist yet (a file about to be written through a dangling
// link lands where the link points). "." and ".." are taken as the file system takes them,
// after the links before them. "" when the links loop or one can't be read.
std::string ResolveLinksBelow(std::string base, std::string_view rest) {
  if (!base.empty() && base.back() == '/') base.pop_back();
  std::vector<std::string> pending;  // components still to walk, the next one last
  PushComponents(rest, &pending);
  std::string at = std::move(base);  // the path walked so far, links followed, no trailing "/"
  int hops = 0;
  bool missing = false;  // once a component is missing, nothing after it can be a link
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      at.resize(at.rfind('/') == std::string::npos ? 0 : at.rfind('/'));
      missing = false;
      continue;
    }
    const size_t before = at.size();
    at += '/';
    at += part;
    struct stat st {};
    if (missing || lstat(at.c_str(), &st) != 0) {
      missing = true;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    if (++hops > kMaxLinkHops) return {};
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return {};
    const std::string_view link(target.data(), static_cast<size_t>(n));
    at.resize(link.empty() || link.front() != '/' ? before : 0);
    PushComponents(link, &pending);
  }
  return at.empty() ? std::string("/") : at;
}

std::string ResolveLinks(std::string_view path) { return ResolveLinksBelow("", path); }

// The roots with their links followed, kept for the last roots asked for: they change only when
// start-up sets them, and resolving them is most of a mapping's system calls.
std::string ResolveRoot(const std::string& root) {
  static std::mutex cacheMutex;
  static std::string cachedRoot[2], cachedReal[2];
  static int next = 0;
  std::lock_guard<std::mutex> lock(cacheMutex);
  for (int i = 0; i < 2; ++i) {
    if (!cachedReal[i].empty() && cachedRoot[i] == root) return cachedReal[i];
  }
  std::string real = ResolveLinks(root);
  cachedRoot[next] = root;
  cachedReal[next] = real;
  next = 1 - next;
  return real;
}

// True when the file 'mapped' names, links followed, is still inside 'root' (links followed
// too): a link inside the game or save folder that points elsewhere must not carry a name out.
// A name below the root is walked from the root's resolved form, so only its own components
// are looked at.
bool StaysInside(const std::string& mapped, const std::string& root) {
  if (mapped.empty() || root.empty()) return false;
  const std::string realRoot = ResolveRoot(root);
  if (realRoot.empty()) return false;
  const std::string real =
      IsUnder(mapped, root)
          ? ResolveLinksBelow(realRoot, std::string_view(mapped).substr(root.size()))
          : ResolveLinks(mapped);
  return !real.empty() && IsUnder(real, realRoot);
}

// True when the name's bytes hold a NUL before 'bytes' ends: the name the file system would see
// is cut short, and is some other name than the game gave.
bool CutByNul(const char* name, size_t bytes) { return memchr(name, '\0', bytes) != nullptr; }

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

// True when the place 'path' names, links followed, is admitted by 'list'; entries are compared
// with their own links followed, so an entry below a linked folder still matches.
bool AllowedThroughLinks(const PathList* list, const std::string& path) {
  const std::string real = ResolveLinks(path);
  if (real.empty()) return false;
  std::lock_guard<std::mutex> lock(g_pathListMutex);
  for (const PathListEntry* e = list->head.get(); e != nullptr; e = e->next.get()) {
    const std::string entry = ResolveLinks(Path_GetFullPath(e->path, "/"));
    if (entry.empty()) continue;
    if (e->isDirectory != 0 ? DirectoryCovers(entry, real) : EqualsIgnoringAsciiCase(entry, real)) {
      return true;
    }
  }
  return false;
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
// it. A re-rooted name whose links lead out of the game directory is refused too, unless the
// place it leads to is itself allowed.
int32_t SandboxPathForRead(char* destination, size_t length, const char* name) {
  if (destination != nullptr && length > 0) destination[0] = '\0';
  if (name == nullptr) return -1;
  SandboxRoots roots = SnapshotRoots();
  std::string cwd = GetCurrentDirectoryUTF8();
  std::string full = Path_GetFullPath(name, cwd);

  std::string out;
  bool rerooted = true;
  if (!roots.gameDirectory.empty() && IsUnder(full, roots.gameDirectory)) {
    out = full;
  } else if (IsUnder(full, cwd)) {
    out = roots.gameDirectory + full.substr(cwd.size());
  } else if (!roots.workingDirectory.empty() && IsUnder(full, roots.workingDirectory)) {
    out = roots.gameDirectory + full.substr(roots.workingDirectory.size());
  } else {
    rerooted = false;
    if (roots.disabled || (PathList_Match(&g_ReadPathList, full.c_str()) &&
                           AllowedThroughLinks(&g_ReadPathList, full))) {
      out = full;
    }
  }
  if (rerooted && !roots.disabled && !StaysInside(out, roots.gameDirectory) &&
      !AllowedThroughLinks(&g_ReadPathList, out)) {
    out.clear();
  }
  return Emit(destination, length, out);
}

// Names already inside the save directory stay as they are; names under the current directory
// or the program's folder are re-rooted into the save directory. The save-directory test comes
// first so that a save path under the current directory (a save folder in the home directory of
// a runner started from there) isn't nested inside itself. A re-rooted name whose links lead
// out of the save directory is refused like an outside name.
int32_t SandboxPathForWrite(char* destination, size_t length, const char* name) {
  if (destination != nullptr && length > 0) destination[0] = '\0';
  if (name == nullptr || name[0] == '\0') return -1;
  SandboxRoots roots = SnapshotRoots();
  std::string cwd = GetCurrentDirectoryUTF8();
  std::string full = Path_GetFullPath(name, cwd);
  bool allowed = PathList_Match(&g_WritePathList, full.c_str());

  std::string out;
  bool inRoots = true;
  if (!roots.saveDirectory.empty() && IsUnder(full, roots.saveDirectory)) {
    out = full;
  } else if (IsUnder(full, cwd)) {
    std::string_view rest = std::string_view(full).substr(cwd.size());
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    out = roots.saveDirectory + std::string(rest);
  } else if (!roots.workingDirectory.empty() && IsUnder(full, roots.workingDirectory)) {
    out = roots.saveDirectory + full.substr(roots.workingDirectory.size());
  } else {
    inRoots = false;
  }
  if (inRoots && !roots.disabled && !StaysInside(out, roots.saveDirectory) &&
      !AllowedThroughLinks(&g_WritePathList, out)) {
    inRoots = false;
    allowed = false;
  }

  if (inRoots) {
    if (allowed) g_pRuntimeConsole->Output("Warning! Save location - redirected to: '%s'\n", out.c_str());
  } else if (roots.disabled || (allowed && AllowedThroughLinks(&g_WritePathList, full))) {
    out = full;
  } else {
    out.clear();
    g_pRuntimeConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
  }
  return Emit(destination, length, out);
}

int32_t SandboxPathForRead(char* destination, size_t length, const char* name, size_t nameBytes) {
  if (name != nullptr && CutByNul(name, nameBytes)) {
    if (destination != nullptr && length > 0) destination[0] = '\0';
    return 0;
  }
  return SandboxPathForRead(destination, length, name);
}

int32_t SandboxPathForWrite(char* destination, size_t length, const char* name, size_t nameBytes) {
  if (name != nullptr && nameBytes > 0 && CutByNul(name, nameBytes)) {
    if (destination != nullptr && length > 0) destination[0] = '\0';
    g_pRuntimeConsole->Output("Error! not allowing file operation with filename '%s'.\n", name);
    return 0;
  }
  return SandboxPathForWrite(destination, length, name);
}
