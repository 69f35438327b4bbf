// The PNG writer every image save of the runner uses (screen, surface and sprite saves), and the
// in-place pixel-row edits the savers make before writing. Pixels are rows top first, 4 bytes a
// pixel, each row exactly width x 4 bytes and starting where the previous one ends.
// Main thread only.
#pragma once

#include <cstdint>

// Writes width x height RGBA pixels (bytes red, green, blue, alpha, written unchanged) as an
// 8-bit RGBA PNG file at the sandboxed write path of 'fileName', creating its directories.
// The image is encoded into memory and the file written once at the end. False, with nothing
// written, for an empty or refused name; false when libpng refused a stage (its console line
// printed, what was produced until then still written) or when the file could not be written.
bool ScreenSavePNG(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height);

// Swaps the first and third byte of every 4-byte pixel (RGBA becomes BGRA and back).
void PixelRows_SwapRedBlue(uint8_t* pixels, int32_t rows, int32_t columns);
// Sets the fourth byte of every 4-byte pixel to 255.
void PixelRows_MakeOpaque(uint8_t* pixels, int32_t rows, int32_t columns);
