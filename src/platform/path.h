// Path text: splitting a path into its pieces, lexical full paths, and the byte-wise text copies
// used for names known to be plain ASCII. Every helper accepts both "/" and "\" as separators and
// any path it returns uses "/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 'path' with every "\" turned into "/".
std::string Path_WithSlashes(std::string_view path);

// The absolute form of 'path' resolved against 'currentDirectory' without touching the file
// system: separators become "/", repeated separators and "." components go, ".." removes the
// component before it (never climbing above "/"), and a trailing separator is kept. An empty path
// gives the current directory.
std::string Path_GetFullPath(std::string_view path, std::string_view currentDirectory);

// The drive part of a Windows-style path ("C:" for "C:\x"), or "".
std::string FilenameDrive(const char* path);
// The text after the last separator, or the whole path when there is none.
std::string FilenameName(const char* path);
// The text from the last "." on, dot included (a dot in a folder name counts too), or "".
std::string FilenameExt(const char* path);
// The path up to its last separator, with that separator when 'keepSeparator' is set; "" when
// there is none or the result would be empty.
std::string FilenamePath(const char* path, bool keepSeparator);

// A directory text ending in a separator: "/" is appended unless it ends in "/" or "\" already.
// An empty text stays empty (it names no directory).
std::string Path_WithTrailingSeparator(std::string_view directory);
// Drops one final separator from a text of two or more characters, in place.
void RemoveTrailingBackslash(char* path);
// True when 0 < i < length and the character at i is a separator.
bool IsBackslashAt(const char* text, int32_t i);
// True for the directory-listing names "." and "..".
bool IsDotOrDotDot(const char* name);

// The text's bytes widened one by one to UTF-16 units (no UTF-8 decoding); "" for null.
std::u16string WideFromAnsiCopy(const char* text);
// The low byte of each UTF-16 unit; "" for null.
std::string AnsiFromWideCopy(const char16_t* text);

// Replaces '*variable' (a MemoryManager block, freed here) by a new MemoryManager copy of 'text'
// without its leading and trailing control bytes and blanks (values 0 to 32); null stores null.
void SetTrimmedString(char** variable, const char* text);
