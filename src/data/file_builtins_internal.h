// What the file built-in files share: text values made from file bytes and the registration of
// each group (the sandbox mappings are platform/file_io.h's).
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_io.h"
#include "value/rvalue.h"

// 'value' (released first) becomes a new string of the 'length' bytes at 'text', cut at a zero
// byte as every script string is.
void File_SetText(RValue* value, const char* text, size_t length);

void FileSlots_RegisterBuiltins();
void FileSystem_RegisterBuiltins();
void Csv_RegisterBuiltins();
