// The table of images stored in the program.
#include "sprite/program_images.h"

void EmbeddedImage_SetTable(const uint8_t* block) { (void)block; }

GRTexture* EmbeddedImage_CreateTexture(int32_t n) {
  (void)n;
  return nullptr;
}

bool EmbeddedImage_Contains(const void* pointer) {
  (void)pointer;
  return false;
}
