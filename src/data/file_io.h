// Whole-file access and the file-name sandbox.
#pragma once

#include <cstdio>

// Opens a file by its UTF-8 name.
FILE* fopen_utf8(const char* fileName, const char* mode);
