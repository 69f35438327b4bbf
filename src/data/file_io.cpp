#include "data/file_io.h"

FILE* fopen_utf8(const char* fileName, const char* mode) {
  if (fileName == nullptr || mode == nullptr) return nullptr;
  return fopen(fileName, mode);
}
