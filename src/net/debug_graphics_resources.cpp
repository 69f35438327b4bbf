// The live textures and surfaces for the debugger, each list counted before its items.
#include "net/debug_graphics_resources.h"

#include <vector>

#include "data/ibuffer.h"
#include "draw/surfaces.h"
#include "sprite/texture_table.h"

namespace {

// 'v' travels as a 64-bit integer RValue whatever the width; 'type' alone tells the buffer which
// form to write.
void WriteWord(IBuffer* b, int32_t type, int64_t v) {
  RValue word{};
  word.v64 = v;
  word.kind = kKindInt64;
  b->Write(type, &word);
}

}  // namespace

void Debug_WriteGraphicsResources(IBuffer* buffer, bool wanted) {
  if (!wanted) {
    WriteWord(buffer, kBufferU32, 0);
    WriteWord(buffer, kBufferU32, 0);
    return;
  }
  // The count goes out ahead of the items, so the live indices are gathered first: with 0 and 2
  // alive out of three, the words are 2, 0, 2.
  std::vector<int32_t> textures;
  for (int32_t i = 0; i < Texture_Count(); ++i) {
    if (Texture_Exists(i)) textures.push_back(i);
  }
  WriteWord(buffer, kBufferU32, static_cast<int64_t>(textures.size()));
  for (int32_t t : textures) WriteWord(buffer, kBufferS32, t);
  // One list serves both the count and the pairs, so they agree.
  const std::vector<int32_t> surfaces = Surface_LiveIds();
  WriteWord(buffer, kBufferU32, static_cast<int64_t>(surfaces.size()));
  for (int32_t id : surfaces) {
    WriteWord(buffer, kBufferS32, id);
    WriteWord(buffer, kBufferS32, Surface_GetTexture(id));
  }
}
