// Whole-file reads and writes, through the sandbox's mappings (platform/sandbox.h) where a
// game's file name is given, and the UTF-8 file opener every file access uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class IniFile;

// The whole file at 'path' in a new block from MemoryManager::Alloc, followed by one zero byte
// that 'size' doesn't count; null (size 0) when it doesn't open for binary reading. The caller
// releases the block with MemoryManager::Free.
uint8_t* LoadWholeFile(const char* path, size_t* size);
// LoadWholeFile of the name through the read mapping.
uint8_t* LoadFileRead(const char* name, size_t* size);
// LoadWholeFile of the name through the write mapping.
uint8_t* LoadFileWrite(const char* name, size_t* size);

// The write- or read-mapped path of 'name'; "" when the sandbox refuses it.
std::string File_MapWrite(const char* name);
std::string File_MapRead(const char* name);

// Read first from the save area: the write-mapped path when the game saved the file there, else
// the read-mapped path when the game ships it, else "".
std::string File_PathForReading(const char* name);
// LoadWholeFile of the save-area copy when there is one, else of the game's own file.
uint8_t* LoadFileForReading(const char* name, size_t* size);

// True when the write-mapped name opens for binary reading.
bool FileExistsWrite(const char* name);
// True when the read-mapped name (a file shipped with the game) opens for binary reading.
bool FileExistsRead(const char* name);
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
