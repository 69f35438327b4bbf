// Image decoding: PNG, JPEG and GIF images and the runner's "fioq"/"2zoq" texture blobs held in
// memory become blocks of 32-bit pixels, R in the lowest byte and A in the highest, rows top to
// bottom with no padding (pixel (x, y) is word y * width + x). Callers pick the decoder by the
// data's first bytes. Every decoder treats its input as hostile: it never reads past the given
// length, never writes past the block it allocated, and refuses a width or height of 0 or above
// kImageMaxSide.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// The largest width or height any decoder accepts.
constexpr int32_t kImageMaxSide = 16384;

// The texture global scale (1 at start; a positive power of two): PNG decodes that allow scaling
// halve the image until the scale is used up.
extern int32_t g_TextureGlobalScale;

// ---- Texture blobs ("fioq", and "2zoq" whose bzip2 body is a "fioq" blob) ----
// Width and height from bytes 4 and 6 without decoding; 0, 0 for a blob shorter than 8 bytes.
bool QOITexture_GetInfo(const uint8_t* blob, uint32_t length, int32_t* width, int32_t* height);
// Decodes a blob into a pixel block released with Image_FreeBuffer; null when refused.
uint32_t* Image_DecodeCompressedTexture(const uint8_t* blob, uint32_t length, int32_t* width,
                                        int32_t* height);
// Releases a block from Image_DecodeCompressedTexture (null is ignored).
void Image_FreeBuffer(void* pixels);

// ---- Texture blobs the renderer draws: a PNG file or a "fioq"/"2zoq" blob ----
// The decoder is chosen by the blob's first bytes. The size without decoding; false when the
// header cannot be read or names no such blob.
bool TextureBlob_Info(const uint8_t* blob, uint32_t size, int32_t* width, int32_t* height);
// The pixels, copied into 'pixels', and the size they came out at ('allowScale': a PNG may be
// reduced by the texture global scale); false when refused.
bool TextureBlob_Decode(const uint8_t* blob, uint32_t size, bool allowScale,
                        std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);

// ---- PNG ----
// Decodes a PNG into the one held decoder state and returns its pixels, valid until
// Image_FreeDecoder; null with width and height -1 on failure. A state still held from an earlier
// decode is released first. With 'allowScale' the texture global scale halves the image.
uint32_t* Image_Load(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height,
                     bool allowScale);
// Reads a PNG's header only and reports its size; false with -1, -1 on failure. Releases the
// held decoder state first and holds nothing afterwards.
bool Image_GetPNGInfo(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
// Releases the held PNG decoder state and its pixels; nothing when none is held.
void Image_FreeDecoder();
// 2 x 2 box-filter reduction; 'dst' may be 'src' (the reduction runs forwards in place).
void HalfTextureRGBA(int32_t dstWidth, int32_t dstHeight, uint32_t* dst, int32_t srcWidth,
                     int32_t srcHeight, const uint32_t* src);

// ---- JPEG and GIF: blocks released with MemoryManager::Free ----
// Grey, RGB or four-component JPEG; a fatal library error becomes a run-time error.
uint32_t* ReadJPEG(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
// The first frame of a GIF on its logical screen; the last graphics-control block's
// transparent index gives alpha 0.
uint32_t* ReadGIF(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);
