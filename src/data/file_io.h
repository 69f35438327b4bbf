// Whole-file access and the file-name sandbox.
//
// A game names files relative to itself. Every name that reaches the file system from a script,
// an asset loader or an extension goes through one of two mappings: the read mapping re-roots it
// into the game directory (the data file's folder), the write mapping into the per-user save
// directory. Names outside those places are refused (mapped to "") unless an allow-list entry or
// the game's "sandbox off" option lets them through. "\" in a name is read as "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class IniFile;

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
int32_t SandboxPathForRead(char* destination, size_t length, const char* name);
int32_t SandboxPathForWrite(char* destination, size_t length, const char* name);

// The whole file at 'path' in a new block from MemoryManager::Alloc, followed by one zero byte
// that 'size' doesn't count; null (size 0) when it doesn't open for binary reading. The caller
// releases the block with MemoryManager::Free.
uint8_t* LoadWholeFile(const char* path, size_t* size);
// LoadWholeFile of the name through the read mapping.
uint8_t* LoadFileRead(const char* name, size_t* size);
// LoadWholeFile of the name through the write mapping.
uint8_t* LoadFileWrite(const char* name, size_t* size);

// True when the write-mapped name opens for binary reading.
bool FileExistsWrite(const char* name);
// True when the path opens for binary reading.
bool FileExistsUtf8(const char* path);
// The file's size in bytes; -1 when it doesn't open or is larger than an int32 can hold.
int32_t File_GetSize(const char* path);

// Writes 'length' bytes as the whole file of the write-mapped name, creating its parent folders.
// False when the file doesn't open or not every byte reached the disk.
bool SaveWholeFile(const char* name, const void* block, size_t length);
// Deletes the write-mapped file; true when it was deleted.
bool File_DeleteWrite(const char* name);
// Creates every missing folder of 'path' up to its last separator; nothing when it has none.
void File_CreateParentDirectories(const char* path);

// Opens a file by its UTF-8 name ("\" read as "/"). A directory doesn't open.
FILE* fopen_utf8(const char* fileName, const char* mode);

// Per-platform hook run when the game's "options.ini" is loaded; nothing to do here.
void LoadSave_ReadOptions(IniFile* ini);
