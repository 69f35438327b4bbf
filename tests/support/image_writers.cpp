// The image writers: libpng with packed rows in the file's own layout (no write transforms),
// libjpeg-turbo's memory destination, and giflib's in-memory spew of saved images.
#include "support/image_writers.h"

#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csetjmp>
#include <stdexcept>

#include <jpeglib.h>

namespace test {
namespace {

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Has to exist although there is nothing to flush: given no flush function, libpng uses its stdio
// one, which would take the vector behind the io pointer for a FILE.
void FlushPng(png_structp) {}

// One row of samples packed as the file stores them: sub-byte depths most significant bits
// first, 16-bit samples big-endian.
std::vector<uint8_t> PackRow(const uint16_t* samples, size_t count, int depth) {
  std::vector<uint8_t> row;
  if (depth == 16) {
    for (size_t i = 0; i < count; ++i) {
      row.push_back(static_cast<uint8_t>(samples[i] >> 8));
      row.push_back(static_cast<uint8_t>(samples[i]));
    }
    return row;
  }
  // Rounds up to whole bytes, with unused low bits left zero: 5 samples at depth 2 are 10 bits, so
  // 2 bytes.
  row.assign((count * depth + 7) / 8, 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t bit = i * depth;
    // At depth 2, sample 1 starts at bit 2 and is shifted left by 8 - 2 - 2 = 4, below sample 0 in
    // the top two bits. The mask keeps an oversized sample from spilling into its neighbours.
    row[bit / 8] |= static_cast<uint8_t>((samples[i] & ((1u << depth) - 1)) << (8 - depth - bit % 8));
  }
  return row;
}

// giflib takes a return value other than 'length' as a failed write.
int AppendGif(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Returns a map the caller must free, or null for an empty list, which giflib reads as "no colour
// map". Bytes after the last full triple are dropped.
ColorMapObject* MakeMap(const std::vector<uint8_t>& rgb) {
  if (rgb.empty()) return nullptr;
  const int count = static_cast<int>(rgb.size() / 3);
  ColorMapObject* map = GifMakeMapObject(count, nullptr);
  if (map == nullptr) throw std::runtime_error("GifMakeMapObject failed (not a power of two?)");
  for (int i = 0; i < count; ++i) {
    map->Colors[i] = GifColorType{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
  }
  return map;
}

}  // namespace

int PngChannels(int colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    // Covers grey (0) and palette (3) images: a palette pixel is stored as one index, not as three
    // colours.
    default: return 1;
  }
}

std::vector<uint8_t> WritePng(const PngDescription& d) {
  std::vector<uint8_t> out;
  const size_t perRow = static_cast<size_t>(d.width) * PngChannels(d.colourType);
  // Checked before packing, since PackRow reads 'perRow' samples from each row start without a
  // bound of its own. A 3 x 2 RGB image needs 9 * 2 = 18 samples.
  if (d.samples.size() != perRow * d.height) throw std::runtime_error("WritePng: wrong sample count");
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t y = 0; y < d.height; ++y) rows.push_back(PackRow(&d.samples[y * perRow], perRow, d.bitDepth));
  std::vector<png_bytep> rowPointers;
  // These point into 'rows', which must not change until the image is written. libpng gets all
  // rows at once because Adam7 goes over the image in several passes.
  for (auto& r : rows) rowPointers.push_back(r.data());

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so a refusal in any of the calls below ends in
  // this branch, which frees both structs before throwing.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("WritePng: libpng refused the image");
  }
  png_set_write_fn(png, &out, AppendPng, FlushPng);
  png_set_IHDR(png, info, d.width, d.height, d.bitDepth, d.colourType,
               d.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!d.palette.empty()) {
    std::vector<png_color> colours;
    for (size_t i = 0; i + 2 < d.palette.size(); i += 3) {
      colours.push_back(png_color{d.palette[i], d.palette[i + 1], d.palette[i + 2]});
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  }
  // Palette alphas take precedence: when both are set, the key is ignored.
  if (!d.trnsAlpha.empty()) {
    png_set_tRNS(png, info, d.trnsAlpha.data(), static_cast<int>(d.trnsAlpha.size()), nullptr);
  } else if (d.trnsKey) {
    png_color_16 key{};
    key.gray = d.keyGrey;
    key.red = d.keyRed;
    key.green = d.keyGreen;
    key.blue = d.keyBlue;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  png_write_image(png, rowPointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> WriteJpeg(uint32_t width, uint32_t height, int components,
                               const std::vector<uint8_t>& pixels, int quality, bool progressive) {
  if (pixels.size() != static_cast<size_t>(width) * height * components) {
    throw std::runtime_error("WriteJpeg: wrong pixel count");
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // A null buffer with size 0 makes libjpeg allocate the memory itself and grow it as needed; the
  // caller must free it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Picks the file's colour space from in_color_space, so that has to be set first. Quality and
  // progression change these defaults and so come after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    // The library advances next_scanline itself. For a width of 4 with 3 components, scanline 2
    // starts at byte 2 * 4 * 3 = 24.
    JSAMPROW row = const_cast<JSAMPROW>(&pixels[static_cast<size_t>(cinfo.next_scanline) * width * components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // 'buffer' and 'size' are final only after jpeg_finish_compress.
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> WriteGif(const GifDescription& d) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGif, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  gif->SWidth = d.screenWidth;
  gif->SHeight = d.screenHeight;
  gif->SColorResolution = 8;
  gif->SBackGroundColor = 0;
  gif->SColorMap = MakeMap(d.globalMap);
  for (const GifFrame& f : d.frames) {
    // Appends a blank image to gif->SavedImages. The array may move when it grows, so this pointer
    // is good for the current frame only.
    SavedImage* image = GifMakeSavedImage(gif, nullptr);
    image->ImageDesc = GifImageDesc{f.left, f.top, f.width, f.height, f.interlaced, MakeMap(f.localMap)};
    // Rows top first; giflib stores an interlaced frame pass by pass itself.
    const std::vector<uint8_t>& stored = f.raster;
    // The raster must hold width x height indices, because giflib reads by the frame's size, not
    // the vector's.
    image->RasterBits = static_cast<GifByteType*>(std::malloc(stored.size()));
    std::memcpy(image->RasterBits, stored.data(), stored.size());
    for (int t : f.transparent) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.TransparentColor = t < 0 ? NO_TRANSPARENT_COLOR : t;
      GifByteType bytes[4];
      const size_t n = EGifGCBToExtension(&gcb, bytes);
      if (t < 0) bytes[3] = 0x07;  // an index byte the clear flag must make the decoder ignore
      GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks,
                           GRAPHICS_EXT_FUNC_CODE, static_cast<unsigned int>(n), bytes);
    }
  }
  // EGifSpew closes the file but leaves the saved images and the global map to their maker.
  SavedImage* images = gif->SavedImages;
  // Read before the spew, because 'gif' itself is freed when that succeeds.
  const int imageCount = gif->ImageCount;
  ColorMapObject* globalMap = gif->SColorMap;
  // The result is kept rather than acted on at once, so the images and maps are freed on failure
  // too.
  const bool spewed = EGifSpew(gif) == GIF_OK;
  for (int i = 0; i < imageCount; ++i) {
    GifFreeMapObject(images[i].ImageDesc.ColorMap);
    std::free(images[i].RasterBits);
    GifFreeExtensions(&images[i].ExtensionBlockCount, &images[i].ExtensionBlocks);
  }
  std::free(images);
  GifFreeMapObject(globalMap);
  if (!spewed) throw std::runtime_error("EGifSpew failed");
  return out;
}

}  // namespace test
