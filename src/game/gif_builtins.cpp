// The GIF built-ins: frames are read back from surface textures as RGBA words (red in the low
// byte, the writer's order); a finished GIF goes to a file in the save area or into a new byte
// buffer the script owns.
#include "game/gif_builtins.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "data/buffer_table.h"
#include "draw/gif_writer.h"
#include "draw/surfaces.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "sprite/texture_table.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// The surface's whole contents as words, or empty when they cannot be read (no device, no
// texture, a failed read-back).
std::vector<uint32_t> ReadSurface(int32_t id, int32_t* width, int32_t* height) {
  *width = Surface_GetWidth(id);
  *height = Surface_GetHeight(id);
  std::vector<uint32_t> words;
  GRTexture* texture = Texture_Get(Surface_GetTexture(id));
  if (GR_D3D_Device == nullptr || texture == nullptr || *width <= 0 || *height <= 0) return words;
  uint8_t* pixels = GR_Texture_ReadPixels(texture, 0, 0, *width, *height);
  if (pixels == nullptr) return words;
  const size_t count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
  words.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + i * 4;
    words[i] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  MemoryManager::Free(pixels);
  return words;
}

bool WriteFile(const char* fileName, const std::vector<uint8_t>& bytes) {
  char path[2048];
  SandboxPathForWrite(path, sizeof path, fileName);
  if (path[0] == '\0') return false;
  File_CreateParentDirectories(path);
  return File_WriteAtomic(path, bytes.data(), bytes.size());
}

void F_GifOpen(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc < 2) {
    ReportErrorText("gif_open: must specify dimensions for gif");
    return;
  }
  const bool hasBackground = argc >= 3;
  const uint32_t background = hasBackground ? static_cast<uint32_t>(ArgGetInt32(argc, args, 2)) : 0;
  RValue_SetReal(&result, GifWriter_Open(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1),
                                         hasBackground, background));
}

// -1 for a bad GIF, a missing surface or pixels that cannot be read (no frame is added then);
// "Gif too small" for a quantised frame below the quantiser's smallest size.
void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  const int32_t gif = ArgGetInt32(argc, args, 0);
  const int32_t surface = ArgGetInt32(argc, args, 1);
  const int32_t delay = ArgGetInt32(argc, args, 2);
  const int32_t x = argc >= 5 ? ArgGetInt32(argc, args, 3) : 0;
  const int32_t y = argc >= 5 ? ArgGetInt32(argc, args, 4) : 0;
  const bool quantise = argc >= 6 ? ArgGetInt32(argc, args, 5) != 0 : true;
  if (!GifWriter_IsOpen(gif) || !Surface_Exists(surface)) return;
  const int64_t pixels = int64_t{GifWriter_Width(gif)} * GifWriter_Height(gif);
  if (quantise && pixels < kGifMinQuantisedPixels) {
    ReportErrorText("Gif too small");
    return;
  }
  int32_t width = 0;
  int32_t height = 0;
  const std::vector<uint32_t> words = ReadSurface(surface, &width, &height);
  if (words.empty()) return;
  if (GifWriter_AddFrame(gif, words.data(), width, height, x, y, delay, quantise)) {
    RValue_SetReal(&result, 0.0);
  }
}

// 0 when the file was written; -1 for a bad GIF or a file that could not be written.
void F_GifSave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  const int32_t gif = ArgGetInt32(argc, args, 0);
  if (!GifWriter_IsOpen(gif)) return;
  std::vector<uint8_t> bytes;
  if (!GifWriter_Finish(gif, &bytes)) return;
  if (WriteFile(ArgGetString(argc, args, 1), bytes)) RValue_SetReal(&result, 0.0);
}

void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  const int32_t gif = ArgGetInt32(argc, args, 0);
  std::vector<uint8_t> bytes;
  if (!GifWriter_Finish(gif, &bytes)) return;
  auto buffer = std::make_unique<IBuffer>(1);
  // As if the encoder had written into the buffer: the position is at the end.
  buffer->Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
  buffer->Seek(2, 0);
  RValue_SetReal(&result, BufferTable_Add(std::move(buffer)));
}

constexpr BuiltinDef kGifBuiltins[] = {
    {"gif_open", F_GifOpen, -1},
    {"gif_add_surface", F_GifAddSurface, 3},
    {"gif_save", F_GifSave, 2},
    {"gif_save_buffer", F_GifSaveBuffer, 1},
};

}  // namespace

void Gif_RegisterBuiltins() { CodeRegisterBuiltins(kGifBuiltins, std::size(kGifBuiltins)); }
