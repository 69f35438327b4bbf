// A writer of "fioq" and "2zoq" texture blobs, for round trips through the runner's decoder and
// for texture pages in test data files. Pixels are 32-bit words, R in the lowest byte.
#pragma once

#include <cstdint>
#include <vector>

namespace test {

// A "fioq" blob of 'width' x 'height' pixels (each side 1..65535): runs for repeats, the colour
// index for recent colours, the shortest difference that fits, else a colour op.
std::vector<uint8_t> EncodeFioq(const uint32_t* pixels, uint16_t width, uint16_t height);
// A "2zoq" blob: the same "fioq" blob compressed with bzip2 behind the outer header.
std::vector<uint8_t> EncodeTwoZoq(const uint32_t* pixels, uint16_t width, uint16_t height);

}  // namespace test
