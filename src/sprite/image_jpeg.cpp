// JPEG decoding through libjpeg from a memory source. A fatal library error does not end the
// process: the error exit prints the library's message on standard error, jumps back to ReadJPEG,
// which destroys the decompressor, releases its blocks and raises the message as a run-time
// error. A source that runs dry is given an end-of-image marker (as libjpeg's own memory source
// does), so a truncated stream ends with a warning and a partial image instead of a loop.
#include "sprite/image_decode.h"

#include "platform/memory_manager.h"
#include "vm/errors.h"

#include <cstddef>
#include <cstdio>
// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>

namespace {

constexpr int kMaxHeaderTables = 16;  // tables-only headers accepted before an image
constexpr long kMaxDecoderMemory = 512L << 20;

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Everything a long jump back into ReadJPEG must still find: kept in memory, not in registers.
struct JpegDecode {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_source_mgr source;
  bool sourceDry = false;  // the end-of-image marker has been handed out
  uint8_t* line = nullptr;
  uint32_t* out = nullptr;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->output_message)(cinfo);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

JpegDecode* DecodeOf(j_decompress_ptr cinfo) {
  return reinterpret_cast<JpegDecode*>(reinterpret_cast<char*>(cinfo) - offsetof(JpegDecode, cinfo));
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
  DecodeOf(cinfo)->sourceDry = true;
  return TRUE;
}

// Skips at most what is left; the rest of a longer request is dropped, never read.
void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  const size_t n = static_cast<size_t>(count);
  if (n >= src->bytes_in_buffer) {
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    return;
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

// Converts one scan line of 'components' samples per pixel into RGBA words.
void ConvertLine(const uint8_t* line, int components, uint32_t* out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* s = line + static_cast<size_t>(x) * components;
    if (components == 1) {
      out[x] = 0xFF000000u | s[0] * 0x010101u;
    } else if (components == 3) {
      out[x] = 0xFF000000u | s[0] | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16;
    } else if (components == 4) {
      out[x] = s[0] | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 |
               static_cast<uint32_t>(s[3]) << 24;
    }
  }
}

// The decode proper, between the long jump's arming and its landing; false for a stream that
// gives no image. All state is in 'd'.
bool DecodeJpeg(JpegDecode& d, const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  d.source.init_source = InitSource;
  d.source.fill_input_buffer = FillInputBuffer;
  d.source.skip_input_data = SkipInputData;
  d.source.resync_to_restart = jpeg_resync_to_restart;
  d.source.term_source = TermSource;
  d.source.next_input_byte = data;
  d.source.bytes_in_buffer = length;
  cinfo.src = &d.source;
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;

  int result = jpeg_read_header(&cinfo, FALSE);
  for (int i = 0; result == JPEG_HEADER_TABLES_ONLY && i < kMaxHeaderTables && !d.sourceDry; ++i) {
    result = jpeg_read_header(&cinfo, FALSE);
  }
  if (result != JPEG_HEADER_OK) return false;
  if (cinfo.image_width > static_cast<JDIMENSION>(kImageMaxSide) ||
      cinfo.image_height > static_cast<JDIMENSION>(kImageMaxSide)) {
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const uint32_t w = cinfo.output_width, h = cinfo.output_height;
  const int components = cinfo.output_components;
  d.line = static_cast<uint8_t*>(
      MemoryManager::Alloc(static_cast<uint64_t>(w) * components, __FILE__, __LINE__, false));
  d.out = static_cast<uint32_t*>(
      MemoryManager::Alloc(static_cast<uint64_t>(w) * h * 4, __FILE__, __LINE__, true));
  if (d.line == nullptr || d.out == nullptr) return false;
  // Once the data has run dry the rows left stay transparent black: decoding them would cost
  // the work of a full-size image for a few bytes of input.
  while (cinfo.output_scanline < h && !d.sourceDry) {
    const uint32_t y = cinfo.output_scanline;
    JSAMPROW row = d.line;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
    ConvertLine(d.line, components, d.out + static_cast<size_t>(y) * w, w);
  }
  if (cinfo.output_scanline < h) {
    jpeg_abort_decompress(&cinfo);
  } else {
    jpeg_finish_decompress(&cinfo);
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

}  // namespace

uint32_t* ReadJPEG(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) {
  if (data == nullptr) return nullptr;
  JpegDecode d{};
  d.cinfo.err = jpeg_std_error(&d.err.pub);
  d.err.pub.error_exit = ErrorExit;
  if (setjmp(d.err.jump) != 0) {
    jpeg_destroy_decompress(&d.cinfo);
    MemoryManager::Free(d.line);
    MemoryManager::Free(d.out);
    ReportErrorText(d.err.message);  // may raise the script exception; nothing is left to free
    return nullptr;
  }
  jpeg_CreateDecompress(&d.cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  const bool ok = DecodeJpeg(d, data, length, width, height);
  jpeg_destroy_decompress(&d.cinfo);
  MemoryManager::Free(d.line);
  if (!ok) {
    MemoryManager::Free(d.out);
    return nullptr;
  }
  return d.out;
}
