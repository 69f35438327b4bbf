// The PNG writer: libpng writes into a growable buffer through its write callback, and the
// buffer goes to the file in one write when the image is closed. Each libpng stage runs under
// its own error jump so a refusal names the stage that failed. The jumps land in a function
// that holds only plain locals, so no destructor is ever skipped by them.
#include "sprite/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/sandbox.h"

namespace {

constexpr size_t kReserveCapBytes = size_t{64} << 20;

// The open output of one save: where it goes and the bytes produced so far.
struct PngOutput {
  const char* path = nullptr;
  std::vector<uint8_t> bytes;
};

void ScreenSavePNG_Write(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  if (out == nullptr) return;
  try {
    out->bytes.insert(out->bytes.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void ScreenSavePNG_Flush(png_structp) {}

bool StageFailed(const char* line) {
  g_pRuntimeConsole->Output("%s", line);
  return false;
}

// The four guarded stages: I/O set-up, header, rows, end. Each re-arms the error jump first.
bool WriteStages(png_structp png, png_infop info, PngOutput* out, png_bytepp rows, int32_t width,
                 int32_t height) {
  if (setjmp(png_jmpbuf(png)) != 0) return StageFailed("[write_png_file] Error during init_io\n");
  png_set_write_fn(png, out, ScreenSavePNG_Write, ScreenSavePNG_Flush);

  if (setjmp(png_jmpbuf(png)) != 0) {
    return StageFailed("[write_png_file] Error during writing header\n");
  }
  // A size of 0 or less, or beyond libpng's limits, is refused by libpng's own header check.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);

  if (setjmp(png_jmpbuf(png)) != 0)
    return StageFailed("[write_png_file] Error during writing bytes");
  png_write_image(png, rows);

  if (setjmp(png_jmpbuf(png)) != 0)
    return StageFailed("[write_png_file] Error during end of write");
  png_write_end(png, nullptr);
  return true;
}

bool EncodePng(PngOutput* out, const uint8_t* pixels, int32_t width, int32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return StageFailed("[write_png_file] png_create_write_struct failed\n");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return StageFailed("[write_png_file] png_create_info_struct failed\n");
  }
  // The row table is only built for a size the header check can accept; for any other the
  // header stage fails before rows are needed.
  std::vector<png_bytep> rows;
  if (width > 0 && height > 0 && pixels != nullptr) {
    rows.resize(static_cast<size_t>(height));
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = const_cast<uint8_t*>(pixels) + i * rowBytes;
  }
  const bool ok = WriteStages(png, info, out, rows.data(), width, height);
  png_destroy_write_struct(&png, &info);
  return ok;
}

// Writes the whole buffer to the path through a temporary file, so a failed write keeps the
// previous image; false when the file cannot be written completely.
bool WriteBuffer(const PngOutput& out) {
  return File_WriteAtomic(out.path, out.bytes.data(), out.bytes.size());
}

}  // namespace

bool ScreenSavePNG(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height) {
  char path[2048];
  SandboxPathForWrite(path, sizeof path, fileName);
  if (path[0] == '\0') return false;  // an empty or refused name writes nothing
  File_CreateParentDirectories(path);
  PngOutput out;
  out.path = path;
  // A quarter of the raw size (capped) is room for most encoded screens: growing the buffer
  // step by step instead cost a 1920 x 1080 save about a fifth of its time.
  if (width > 0 && height > 0) {
    out.bytes.reserve(std::min<size_t>(static_cast<size_t>(width) * static_cast<size_t>(height),
                                       kReserveCapBytes));
  }
  const bool encoded = EncodePng(&out, pixels, width, height);
  const bool written = WriteBuffer(out);
  return encoded && written;
}

void PixelRows_SwapRedBlue(uint8_t* pixels, int32_t rows, int32_t columns) {
  if (pixels == nullptr || rows <= 0 || columns <= 0) return;
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + i * 4;
    const uint8_t r = p[0];
    p[0] = p[2];
    p[2] = r;
  }
}

void PixelRows_MakeOpaque(uint8_t* pixels, int32_t rows, int32_t columns) {
  if (pixels == nullptr || rows <= 0 || columns <= 0) return;
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
}
