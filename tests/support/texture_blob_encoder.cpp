// Encodes texture blobs. Each pixel becomes, in order of preference: part of a run of the
// current pixel (runs of up to 8,224, short ones for 1..32), an index op when the index slot of
// its hash holds it, a small, medium or large difference, or a colour op with the changed
// channels. Difference and colour ops store the pixel in the index; index and run ops don't.
#include "support/texture_blob_encoder.h"

#include <bzlib.h>

#include <cstring>
#include <stdexcept>

namespace test {
namespace {

void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) { std::memcpy(&out[at], &v, 2); }
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); }

std::vector<uint8_t> Header(const char* magic, uint16_t width, uint16_t height) {
  std::vector<uint8_t> out(12, 0);
  std::memcpy(out.data(), magic, 4);
  PutU16(out, 4, width);
  PutU16(out, 6, height);
  return out;
}

void EmitRun(std::vector<uint8_t>& out, uint32_t run) {
  while (run > 0) {
    const uint32_t n = run > 8224 ? 8224 : run;
    if (n <= 32) {
      out.push_back(static_cast<uint8_t>(0x40 | (n - 1)));
    } else {
      const uint32_t v = n - 33;
      out.push_back(static_cast<uint8_t>(0x60 | (v >> 8)));
      out.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    run -= n;
  }
}

uint8_t Channel(uint32_t px, int i) { return static_cast<uint8_t>(px >> (8 * i)); }

// The signed difference b - a of one channel, wrapped to -128..127.
int Diff(uint32_t a, uint32_t b, int i) {
  return static_cast<int8_t>(static_cast<uint8_t>(Channel(b, i) - Channel(a, i)));
}

bool Fits(int v, int bits) { return v >= -(1 << (bits - 1)) && v < (1 << (bits - 1)); }

void EmitChange(std::vector<uint8_t>& out, uint32_t prev, uint32_t px) {
  const int dr = Diff(prev, px, 0), dg = Diff(prev, px, 1), db = Diff(prev, px, 2),
            da = Diff(prev, px, 3);
  if (da == 0 && Fits(dr, 2) && Fits(dg, 2) && Fits(db, 2)) {
    out.push_back(static_cast<uint8_t>(0x80 | (dr & 3) << 4 | (dg & 3) << 2 | (db & 3)));
  } else if (da == 0 && Fits(dr, 5) && Fits(dg, 4) && Fits(db, 4)) {
    out.push_back(static_cast<uint8_t>(0xC0 | (dr & 31)));
    out.push_back(static_cast<uint8_t>((dg & 15) << 4 | (db & 15)));
  } else if (Fits(dr, 5) && Fits(dg, 5) && Fits(db, 5) && Fits(da, 5)) {
    out.push_back(static_cast<uint8_t>(0xE0 | (dr & 31) >> 1));
    out.push_back(static_cast<uint8_t>((dr & 1) << 7 | (dg & 31) << 2 | (db & 31) >> 3));
    out.push_back(static_cast<uint8_t>((db & 7) << 5 | (da & 31)));
  } else {
    uint8_t mask = 0;
    for (int i = 0; i < 4; ++i) {
      if (Channel(prev, i) != Channel(px, i)) mask |= static_cast<uint8_t>(8 >> i);
    }
    out.push_back(static_cast<uint8_t>(0xF0 | mask));
    for (int i = 0; i < 4; ++i) {
      if (mask & (8 >> i)) out.push_back(Channel(px, i));
    }
  }
}

}  // namespace

std::vector<uint8_t> EncodeFioq(const uint32_t* pixels, uint16_t width, uint16_t height) {
  std::vector<uint8_t> out = Header("fioq", width, height);
  uint32_t index[64] = {};
  uint32_t prev = 0xFF000000u;  // the decoder starts at opaque black
  uint32_t run = 0;
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t px = pixels[i];
    if (px == prev) {
      ++run;
      continue;
    }
    EmitRun(out, run);
    run = 0;
    const int slot = (Channel(px, 0) ^ Channel(px, 1) ^ Channel(px, 2) ^ Channel(px, 3)) & 63;
    if (index[slot] == px) {
      out.push_back(static_cast<uint8_t>(slot));
    } else {
      EmitChange(out, prev, px);
      index[slot] = px;
    }
    prev = px;
  }
  EmitRun(out, run);
  PutU32(out, 8, static_cast<uint32_t>(out.size()));
  return out;
}

std::vector<uint8_t> EncodeTwoZoq(const uint32_t* pixels, uint16_t width, uint16_t height) {
  std::vector<uint8_t> body = EncodeFioq(pixels, width, height);
  std::vector<uint8_t> out = Header("2zoq", width, height);
  PutU32(out, 8, static_cast<uint32_t>(body.size()));
  unsigned int packed = static_cast<unsigned int>(body.size() + body.size() / 100 + 600);
  out.resize(12 + packed);
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(&out[12]), &packed,
                               reinterpret_cast<char*>(body.data()),
                               static_cast<unsigned int>(body.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2 compression failed");
  }
  out.resize(12 + packed);
  return out;
}

}  // namespace test
