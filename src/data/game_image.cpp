// The loaded game data file's image and header state, and the bounded look-ups into the image
// that every loader shares (offsets to pointers, texts, the room order's place in GEN8).
#include "data/game_image.h"

#include <cstring>

GameFileState g_GameFile;

uint64_t GameFile_RoomOrderOffset(int32_t version) {
  if (version < 8) return 44;
  if (version < 10) return 100;
  if (version == 10) return 104;
  if (version == 11) return 112;
  if (version == 12) return 120;
  if (version == 13) return 124;
  return 128;
}

bool IsInGameFile(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return g_GameFile.image != nullptr && b >= g_GameFile.image && b <= g_GameFile.end;
}

const uint8_t* GameFile_AddBase(uint32_t offset, const uint8_t* base) {
  return offset == 0 ? nullptr : base + offset;
}

const char* GameFile_StringAt(uint32_t offset) {
  if (offset == 0 || g_GameFile.image == nullptr || offset >= g_GameFile.size) return nullptr;
  const uint8_t* text = g_GameFile.image + offset;
  if (std::memchr(text, 0, g_GameFile.size - offset) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(text);
}
