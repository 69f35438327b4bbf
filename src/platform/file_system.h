// File-system helpers over UTF-8 paths: existence tests, directory creation and recursive
// deletion, renaming, the current directory, environment variables, and the temp directory with
// its unique file names. Paths may use "/" or "\"; "\" is read as "/". Failures are reported by
// the result only; nothing is printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Sets the temp directory from $TMPDIR, else $TEMP, else $TMP (empty values count as unset),
// else "/tmp", and returns it. Called in early start-up.
std::string TempDirectory_Init();
// Replaces the temp directory; null gives "". Always true.
bool SetTempDirectory(const char* path);
// A copy of the temp directory.
std::string GetTempDirectory();
// "<temp directory>/a<n><suffix>" with n = Random_Int(100000), drawn again until no file of that
// name exists (one draw of the script random generator per attempt).
std::string MakeUniqueTempFilename(const char* suffix);

// True when the path exists and is neither a directory nor a device.
bool FileExists(const char* path);
// True when the path names a directory.
bool DirectoryExists(const char* path);
// Creates one directory; true on success.
bool CreateDirectoryUTF8(const char* path);
// Creates the directory and every missing parent (one trailing separator is ignored); true when
// it exists afterwards. False for a null or empty path.
bool CreateDirectoryTree(const char* path);
// Deletes the directory and everything under it, read-only entries included; symbolic links are
// removed, never followed. True when the directory itself is gone. A failure stops the walk;
// entries already deleted stay deleted.
bool DeleteDirectoryTree(const char* path);
// rename(): 0 on success.
int32_t RenameFileUTF8(const char* oldPath, const char* newPath);
// The process's current directory ("" when it can't be read).
std::string GetCurrentDirectoryUTF8();
// The variable's value, or nullopt when it isn't set.
std::optional<std::string> GetEnvironmentVariableUTF8(const char* name);

// Shut-down hook of the file helpers; nothing to release.
void SupportFileM_Shutdown();
