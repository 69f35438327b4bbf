// Paths the entry layer works out: the executable's own path and folder, the game's folder, the
// absolute form of a path, and the command line rebuilt from argv. Every result uses "/".
#pragma once

#include <string>

// The running executable (readlink of /proc/self/exe), read once; "" when it can't be read.
const std::string& GetExecutablePath();
// The executable's folder with a trailing "/" ("" when the path is unknown).
std::string GetExecutableDirectory();
// The folder of 'gamePath': the text up to its last separator ("/" or "\") and "/" after it, with
// "\" written as "/". A path without any separator lies in the current folder: "./".
std::string GetGameDirectory(const char* gamePath);
// 'path' made absolute against the current directory, lexically ("." and ".." resolved, no
// symbolic links followed, nothing required to exist).
std::string MakeAbsolutePath(const char* path);
// The command line as one UTF-8 text: the arguments joined by single blanks, each argument that
// is empty or holds a byte the tokenizer splits at (0x01 to 0x20: blank, tab, line break, ...)
// enclosed in double quotes, so that the runner's tokenizer gives the same arguments back.
std::string CommandLineFromArgs(int argc, const char* const* argv);
