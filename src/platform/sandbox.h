// The file-name sandbox. A game names files relative to itself. Every name that reaches the file
// system from a script, an asset loader or an extension goes through one of two mappings: the
// read mapping re-roots it into the game directory (the data file's folder), the write mapping
// into the per-user save directory. Names outside those places are refused (mapped to "") unless
// an allow-list entry or the game's "sandbox off" option lets them through. "\" in a name is read
// as "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One allow-list entry. New entries go to the front of their list.
struct PathListEntry {
  std::unique_ptr<PathListEntry> next;
  std::string path;  // own copy, "/" separators
  int32_t isDirectory = 0;
};

// A singly linked allow-list; destroys its chain iteratively, so a long list can't exhaust the
// stack.
struct PathList {
  PathList() = default;
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;
  ~PathList();
  std::unique_ptr<PathListEntry> head;
};

// The two process-wide allow-lists: names the game may read, and names it may write, outside its
// own directories.
extern PathList g_ReadPathList;
extern PathList g_WritePathList;

// Pushes an entry holding a copy of 'path' and returns that copy.
const char* PathList_Add(PathList* list, const char* path, bool isDirectory);
// True when a directory entry is a whole-component prefix of 'path' (case-sensitive).
bool PathList_HasDirPrefix(const PathList* list, const char* path);
// True when a directory entry is such a prefix, or a file entry equals 'path' ignoring ASCII case.
bool PathList_Match(const PathList* list, const char* path);

// The sandbox roots. Directories are stored with a trailing "/" (added when missing) and "\"
// turned into "/". Until set, the game directory is the executable's folder and the save
// directory is $XDG_DATA_HOME (default ~/.local/share) followed by the executable's name and "/".
// The working directory stays unknown (empty) until set; the read mapping skips it meanwhile.
void Sandbox_SetGameDirectory(const char* dir);
void Sandbox_SetSaveDirectory(const char* dir);
void Sandbox_SetWorkingDirectory(const char* dir);
std::string Sandbox_GetGameDirectory();
std::string Sandbox_GetSaveDirectory();
std::string Sandbox_GetWorkingDirectory();
// The game option that turns the sandbox off: names outside the roots are then used as they are.
void Sandbox_SetDisabled(bool disabled);
bool Sandbox_IsDisabled();

// The mappings. Both write the mapped path (NUL-terminated) into 'destination' of 'length' bytes
// and return 0, or return -1 with destination "" for a null name (the write mapping also for an
// empty name) and for a mapped path that doesn't fit. A refused name maps to "", so opening it
// fails as for a missing file.
// Names that lie inside a root only by a symbolic link pointing out of it are refused; folders
// match whole names only ("/g" never admits "/gX").
int32_t SandboxPathForRead(char* destination, size_t length, const char* name);
int32_t SandboxPathForWrite(char* destination, size_t length, const char* name);
// The same for a name of 'nameBytes' bytes (a script string): a name with a NUL inside is
// refused (""; the write mapping says so on the console), since the file system would see a
// shorter name than the game gave.
int32_t SandboxPathForRead(char* destination, size_t length, const char* name, size_t nameBytes);
int32_t SandboxPathForWrite(char* destination, size_t length, const char* name, size_t nameBytes);
