// What the file built-in files share: the two sandbox mappings as strings and the registration
// of each group.
#pragma once

#include <cstddef>
#include <string>

#include "value/rvalue.h"

// The write- or read-mapped path of 'name'; "" when the sandbox refuses it.
std::string File_MapWrite(const char* name);
std::string File_MapRead(const char* name);

// 'value' (released first) becomes a new string of the 'length' bytes at 'text', cut at a zero
// byte as every script string is.
void File_SetText(RValue* value, const char* text, size_t length);

void FileSlots_RegisterBuiltins();
void FileSystem_RegisterBuiltins();
void Csv_RegisterBuiltins();
