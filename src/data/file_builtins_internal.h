// What the file built-in files share: the two sandbox mappings as strings and the registration
// of each group.
#pragma once

#include <string>

// The write- or read-mapped path of 'name'; "" when the sandbox refuses it.
std::string File_MapWrite(const char* name);
std::string File_MapRead(const char* name);

void FileSlots_RegisterBuiltins();
void FileSystem_RegisterBuiltins();
void Csv_RegisterBuiltins();
