// The GIF table, the colour cube, the NeuQuant quantiser and the giflib encoding. Each open GIF
// keeps its encoder and an output vector the encoder's write function appends to; frames are
// kept by giflib as saved images and written in one pass when the GIF is finished.
#include "draw/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Builds animated GIFs in memory. GifWriter_Open puts a writer into a slot of g_GifTable,
// GifWriter_AddFrame turns a window of 32-bit pixels into palette indices that giflib keeps, and
// GifWriter_Finish encodes them, with AppendOutput gathering the bytes. A frame uses either the
// fixed colour cube or a palette that NeuQuant trains on that frame, which needs Learn, then
// BuildPalette, then Row and Search. Pixels hold red in the low byte, while NeuQuant's entries are
// ordered blue, green, red. Ownership of frames and colour maps is split between giflib and the
// writer, so the order of the closing steps matters.
constexpr int32_t kReserved = 3;  // black, white and the first sample's colour
constexpr int32_t kCycles = 100;
// One pixel in 30 is used for learning.
constexpr int32_t kSampleFactor = 30;
constexpr int32_t kInitialAlpha = 1 << 10;
// A divisor, not an amount: 30 + 29 / 3 is 39 in whole numbers, so the first step takes 1024 / 39
// = 26 from alpha and leaves 998.
constexpr int32_t kAlphaDecrement = 30 + (30 - 1) / 3;
// The radius is kept in 1/64 of a neuron, so that it can shrink in small steps; this start value
// means 32 neurons.
constexpr int32_t kInitialRadius = 32 << 6;
constexpr int32_t kRadiusShift = 6;
// Also a divisor: the first step takes 2048 / 30 = 68 and leaves 1980, a working radius of 30.
constexpr int32_t kRadiusDecrement = 30;
constexpr double kGamma = 1024.0;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * kGamma;
constexpr char kLoopName[] = "NETSCAPE2.0";

// giflib holds a pointer to this object as its user data, so it must not move. The table therefore
// holds it by unique_ptr, and growing the table leaves the address as it was.
struct GifWriter {
  GifFileType* gif = nullptr;
  ColorMapObject* cube = nullptr;  // the global map; giflib writes a copy of it
  std::vector<uint8_t> output;
  // Cube index that fills the parts of an unquantised frame that the surface does not cover.
  uint8_t background = 0;
};

// The open GIFs; a GIF's index is its slot.
std::vector<std::unique_ptr<GifWriter>> g_GifTable;

// giflib's write function: it must return the number of bytes taken, and giflib treats any other
// number as a write error, so 0 makes the encoding fail.
int AppendOutput(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* writer = static_cast<GifWriter*>(gif->UserData);
  if (writer == nullptr || length < 0) return 0;
  writer->output.insert(writer->output.end(), bytes, bytes + length);
  return length;
}

// Null for an index outside the table and for a slot whose GIF was finished.
GifWriter* Lookup(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_GifTable.size()) return nullptr;
  return g_GifTable[static_cast<size_t>(index)].get();
}

// The first empty slot; the table doubles (1 when empty) when none is free.
size_t FreeSlot() {
  for (size_t i = 0; i < g_GifTable.size(); ++i) {
    if (g_GifTable[i] == nullptr) return i;
  }
  const size_t first = g_GifTable.size();
  // Sizes run 1, 2, 4 and so on: with two GIFs open, the third open grows the table to 4 and gets
  // slot 2. Slots of finished GIFs are found first, so indices are reused.
  g_GifTable.resize(first == 0 ? 1 : first * 2);
  return first;
}

ColorMapObject* MakeCubeMap() {
  GifColorType colours[256];
  for (int32_t i = 0; i < 256; ++i) {
    GifCube_Colour(i, &colours[i].Red, &colours[i].Green, &colours[i].Blue);
  }
  // giflib copies the local array. The result belongs to the caller and is null when memory runs
  // out.
  return GifMakeMapObject(256, colours);
}

// The looping block (loop count 0: for ever) and the graphics control block with the delay.
bool AddFrameBlocks(SavedImage* image, int32_t delay) {
  // Sub-block id 1, then the loop count as two bytes, low byte first.
  static constexpr GifByteType kLoopForever[] = {1, 0, 0};
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.UserInputFlag = false;
  // Counted in hundredths of a second: a delay of 5 shows the frame for 0.05 s.
  control.DelayTime = delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType controlBytes[4];
  const size_t controlLength = EGifGCBToExtension(&control, controlBytes);
  auto* name = reinterpret_cast<const unsigned char*>(kLoopName);
  // The name block must come directly before the block with the loop count, which continues it.
  // The length 11 leaves out the name's terminator. giflib copies the bytes, so the local
  // controlBytes may go out of scope. The chain stops at the first failure, and the caller then
  // removes what was added.
  return GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks,
                              APPLICATION_EXT_FUNC_CODE, 11, const_cast<unsigned char*>(name)) ==
             GIF_OK &&
         GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks,
                              CONTINUE_EXT_FUNC_CODE, 3,
                              const_cast<unsigned char*>(kLoopForever)) == GIF_OK &&
         GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks,
                              GRAPHICS_EXT_FUNC_CODE, static_cast<unsigned int>(controlLength),
                              controlBytes) == GIF_OK;
}

// Frees the frames giflib keeps: neither closing nor encoding releases them.
void FreeFrames(SavedImage* images, int count) {
  if (images == nullptr) return;
  GifFileType holder{};
  holder.SavedImages = images;
  holder.ImageCount = count;
  GifFreeSavedImages(&holder);
}

// Closes the encoder unwritten, releasing the frames and the global map.
void CloseUnwritten(GifWriter* writer) {
  // The frames are detached before the encoder is closed, and freed from these copies afterwards.
  SavedImage* images = writer->gif->SavedImages;
  const int count = writer->gif->ImageCount;
  writer->gif->SavedImages = nullptr;
  writer->gif->ImageCount = 0;
  // Closing frees whatever map the encoder holds. The writer's own map is taken out first, since
  // it is freed below; a copy that giflib put in its place is left for the close to free.
  if (writer->gif->SColorMap == writer->cube) writer->gif->SColorMap = nullptr;
  int error = 0;
  EGifCloseFile(writer->gif, &error);
  writer->gif = nullptr;
  FreeFrames(images, count);
  // The map can be null here, when GifWriter_Open failed to make it; giflib accepts that.
  GifFreeMapObject(writer->cube);
  writer->cube = nullptr;
}

// Takes 64-bit coordinates, as a frame offset plus a column or row can exceed 32 bits.
bool Inside(int64_t sx, int64_t sy, int32_t w, int32_t h) {
  return sx >= 0 && sy >= 0 && sx < w && sy < h;
}

}  // namespace

// ---- Fixed colour cube ----

uint8_t GifCube_Index(uint32_t colour) {
  const uint32_t red = colour & 0xFF;
  const uint32_t green = (colour >> 8) & 0xFF;
  const uint32_t blue = (colour >> 16) & 0xFF;
  // Keeps the top three bits of red and green and the top two of blue; the highest byte is
  // ignored. Red 255, green 128, blue 64 gives 7 * 32 + 4 * 4 + 1 = 241.
  return static_cast<uint8_t>((red >> 5) * 32 + (green >> 5) * 4 + (blue >> 6));
}

void GifCube_Colour(int32_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
  // Undoes the packing and answers the middle of the cell, which keeps the rounding error small in
  // both directions: index 241 gives red 239, green 143, blue 95.
  const int32_t r = (index >> 5) & 7;
  const int32_t g = (index >> 2) & 7;
  const int32_t b = index & 3;
  *red = static_cast<uint8_t>(std::floor((r + 0.5) * 255.0 / 8.0));
  *green = static_cast<uint8_t>(std::floor((g + 0.5) * 255.0 / 8.0));
  *blue = static_cast<uint8_t>(std::floor((b + 0.5) * 255.0 / 4.0));
}

// ---- NeuQuant ----

int32_t NeuQuant_Step(int32_t pixelCount) {
  // A prime that does not divide the count shares no factor with it, so stepping by it modulo the
  // count reaches each pixel once before any repeats. For 4990 pixels 499 divides the count, so
  // the step is 491.
  for (const int32_t prime : {499, 491, 487}) {
    if (pixelCount % prime != 0) return prime;
  }
  return 503;
}

// Keeps the pointer, not a copy, so the pixels must stay in place until Learn is done. Black and
// white are fixed, entry 2 is set by Learn, and the rest start as greys rising evenly from 0 to
// just under 255.
NeuQuant::NeuQuant(const uint32_t* pixels, int32_t count) : m_Pixels(pixels), m_Count(count) {
  m_Network[0] = {0.0, 0.0, 0.0};
  m_Network[1] = {255.0, 255.0, 255.0};
  for (int32_t i = kReserved; i < kNetSize; ++i) {
    const double grey = (i - kReserved) * 255.0 / (kNetSize - kReserved);
    m_Network[i] = {grey, grey, grey};
  }
  m_Freq.fill(1.0 / kNetSize);
  m_Bias.fill(0.0);
}

// Finds two winners in one pass. The neuron nearest to the colour has its frequency raised and its
// bias lowered; the neuron returned for training is the one with the smallest distance minus bias.
// This gives seldom chosen neurons a turn and spreads the palette over the colours. Reserved
// entries do not compete.
int32_t NeuQuant::Contest(double blue, double green, double red) {
  double bestDistance = 1e30;
  double bestBiasDistance = 1e30;
  int32_t best = kReserved;
  int32_t bestBiased = kReserved;
  for (int32_t i = kReserved; i < kNetSize; ++i) {
    const auto& n = m_Network[i];
    const double distance =
        std::fabs(n[0] - blue) + std::fabs(n[1] - green) + std::fabs(n[2] - red);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
    // A larger bias makes a neuron look nearer: distance 40 with bias 15 counts as 25 and beats
    // distance 30 with no bias.
    const double biased = distance - m_Bias[i];
    if (biased < bestBiasDistance) {
      bestBiasDistance = biased;
      bestBiased = i;
    }
    // Frequencies decay a little on each contest while the bias grows by the frequency; the
    // nearest neuron gets its share back after the loop.
    m_Freq[i] -= kBeta * m_Freq[i];
    m_Bias[i] += kBetaGamma * m_Freq[i];
  }
  m_Freq[best] += kBeta;
  m_Bias[best] -= kBetaGamma;
  return bestBiased;
}

// Moves the entry by a fraction of the way: factor 0.25 takes a channel from 100 towards 200 to
// 125, and factor 1 lands on the colour.
void NeuQuant::MoveNeuron(int32_t index, double factor, double blue, double green, double red) {
  auto& n = m_Network[index];
  n[0] -= (n[0] - blue) * factor;
  n[1] -= (n[1] - green) * factor;
  n[2] -= (n[2] - red) * factor;
}

void NeuQuant::MoveNeighbours(int32_t winner, int32_t radius, double alpha, double blue,
                              double green, double red) {
  // Both bounds are exclusive, so the reserved entries are never moved and the array is not left.
  // Winner 5 with radius 4 moves 4 and 3 below it and 6, 7 and 8 above it.
  const int32_t low = std::max(winner - radius, kReserved - 1);
  const int32_t high = std::min(winner + radius, kNetSize);
  const double square = static_cast<double>(radius) * radius;
  int32_t up = winner + 1;
  int32_t down = winner - 1;
  int32_t q = 0;
  while (up < high || down > low) {
    // The pull weakens with the square of the distance: radius 4 gives 1, 15/16 and 12/16 of
    // alpha. The radius must be above zero, which Learn checks before calling.
    const double factor = alpha * (square - static_cast<double>(q) * q) / square;
    ++q;
    if (up < high) MoveNeuron(up++, factor, blue, green, red);
    if (down > low) MoveNeuron(down--, factor, blue, green, red);
  }
}

void NeuQuant::Learn() {
  if (m_Count <= 0) return;
  // 300,000 pixels give 10,000 samples, and the schedule below then steps after every 100.
  const int32_t samples = m_Count / kSampleFactor;
  // Frames under 3,000 pixels have fewer samples than cycles: the schedule then steps after
  // every sample instead of dividing by zero.
  const int32_t interval = std::max(1, samples / kCycles);
  const int32_t step = NeuQuant_Step(m_Count);
  int32_t alpha = kInitialAlpha;
  int32_t radius = kInitialRadius;
  // Radius in whole neurons; 1 or less becomes 0, which turns neighbour moves off.
  auto working = [](int32_t r) {
    const int32_t w = r >> kRadiusShift;
    return w <= 1 ? 0 : w;
  };
  int32_t rad = working(radius);
  int64_t position = 0;
  for (int32_t i = 0; i < samples;) {
    const uint32_t p = m_Pixels[position];
    const double blue = (p >> 16) & 0xFF;
    const double green = (p >> 8) & 0xFF;
    const double red = p & 0xFF;
    // The first sample's colour is reserved before the lookup below, so that sample matches entry
    // 2 and trains nothing.
    if (i == 0) m_Network[2] = {blue, green, red};
    int32_t winner = -1;
    for (int32_t r = 0; r < kReserved; ++r) {
      const auto& n = m_Network[r];
      // Exact comparison is sound here: the channels are whole numbers, and the reserved entries
      // are never moved.
      if (n[0] == blue && n[1] == green && n[2] == red) {
        winner = r;
        break;
      }
    }
    if (winner < 0) winner = Contest(blue, green, red);
    // A colour that a reserved entry already holds exactly leaves the network alone.
    if (winner >= kReserved) {
      // Starts at 1, so the first trained neuron jumps right onto its sample; later ones move
      // less.
      const double a = static_cast<double>(alpha) / kInitialAlpha;
      MoveNeuron(winner, a, blue, green, red);
      if (rad > 0) MoveNeighbours(winner, rad, a, blue, green, red);
    }
    position = (position + step) % m_Count;
    ++i;
    if (i % interval == 0) {
      // Both values shrink by a share of themselves, and whole-number division stops the fall of
      // alpha once it is below 39.
      alpha -= alpha / kAlphaDecrement;
      radius -= radius / kRadiusDecrement;
      rad = working(radius);
    }
  }
}

void NeuQuant::BuildPalette() {
  for (int32_t i = 0; i < kNetSize; ++i) {
    for (int32_t c = 0; c < 3; ++c) {
      // Adding 0.5 before the cut rounds to the nearest value.
      const int32_t v = static_cast<int32_t>(m_Network[i][c] + 0.5);
      m_Palette[i][c] = std::clamp(v, 0, 255);
    }
    m_Palette[i][3] = i;
  }
  int32_t previous = 0;
  int32_t start = 0;
  // Sorts the palette by green and fills the green index in the same pass, which works because
  // entries up to i are final after the swap.
  for (int32_t i = 0; i < kNetSize; ++i) {
    int32_t smallest = i;
    for (int32_t j = i + 1; j < kNetSize; ++j) {
      if (m_Palette[j][1] < m_Palette[smallest][1]) smallest = j;
    }
    std::swap(m_Palette[i], m_Palette[smallest]);
    const int32_t green = m_Palette[i][1];
    if (green != previous) {
      // A green value points to the middle of its run: a run in places 10 to 13 ends at i = 14 and
      // gives 12. Greens that no entry has point to the first entry above them.
      m_GreenIndex[previous] = (start + i) >> 1;
      for (int32_t j = previous + 1; j < green; ++j) m_GreenIndex[j] = i;
      previous = green;
      start = i;
    }
  }
  m_GreenIndex[previous] = (start + kNetSize - 1) >> 1;
  for (int32_t j = previous + 1; j < kNetSize; ++j) m_GreenIndex[j] = kNetSize - 1;
}

// Finds the entry with the smallest sum of channel differences, walking up and down from the place
// of the wanted green. Needs the sorted palette and index of BuildPalette. On a tie the entry
// found first stays.
int32_t NeuQuant::Search(int32_t blue, int32_t green, int32_t red) const {
  int32_t best = 0;
  // Above the largest possible distance, 3 * 255 = 765, so the first entry looked at is taken.
  int32_t bestDistance = 1000;
  int32_t up = m_GreenIndex[static_cast<size_t>(std::clamp(green, 0, 255))];
  int32_t down = up - 1;
  while (up < kNetSize || down >= 0) {
    if (up < kNetSize) {
      const auto& p = m_Palette[up];
      int32_t distance = p[1] - green;
      // The entries are sorted by green, so once the green difference alone reaches the best
      // distance, nothing further up can win. With a best distance of 12 and green 100, an entry
      // with green 112 ends this side while the other goes on.
      if (distance >= bestDistance) {
        up = kNetSize;
      } else {
        distance = std::abs(distance) + std::abs(p[0] - blue);
        // Red is added only while green and blue together are still below the best, which saves
        // work on most entries without changing the answer.
        if (distance < bestDistance) {
          distance += std::abs(p[2] - red);
          if (distance < bestDistance) {
            bestDistance = distance;
            best = up;
          }
        }
        ++up;
      }
    }
    if (down >= 0) {
      const auto& p = m_Palette[down];
      int32_t distance = green - p[1];
      if (distance >= bestDistance) {
        down = -1;
      } else {
        distance = std::abs(distance) + std::abs(p[0] - blue);
        if (distance < bestDistance) {
          distance += std::abs(p[2] - red);
          if (distance < bestDistance) {
            bestDistance = distance;
            best = down;
          }
        }
        --down;
      }
    }
  }
  return best;
}

// ---- The GIF table ----

int32_t GifWriter_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background) {
  // The GIF format stores width and height in 16 bits. The product is taken in 64 bits, since
  // 65535 * 65535 would overflow 32.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
      int64_t{width} * height > kGifMaxPixels) {
    return -1;
  }
  auto writer = std::make_unique<GifWriter>();
  writer->output.reserve(16384);
  int error = 0;
  // The writer's address goes to giflib here and stays the same when ownership moves into the
  // table.
  writer->gif = EGifOpen(writer.get(), AppendOutput, &error);
  if (writer->gif == nullptr) return -1;
  GifFileType* gif = writer->gif;
  gif->SWidth = width;
  gif->SHeight = height;
  gif->SColorResolution = 8;
  gif->SBackGroundColor = hasBackground ? GifCube_Index(background) : 0;
  writer->cube = MakeCubeMap();
  // The encoder and the writer now point to the same map, which CloseUnwritten has to allow for.
  gif->SColorMap = writer->cube;
  writer->background = static_cast<uint8_t>(gif->SBackGroundColor);
  if (writer->cube == nullptr) {
    CloseUnwritten(writer.get());
    return -1;
  }
  // A slot is taken after the last failure return, so a failed open leaves the table as it was.
  const size_t slot = FreeSlot();
  g_GifTable[slot] = std::move(writer);
  return static_cast<int32_t>(slot);
}

bool GifWriter_IsOpen(int32_t index) { return Lookup(index) != nullptr; }

int32_t GifWriter_Width(int32_t index) {
  const GifWriter* w = Lookup(index);
  return w == nullptr ? 0 : w->gif->SWidth;
}

int32_t GifWriter_Height(int32_t index) {
  const GifWriter* w = Lookup(index);
  return w == nullptr ? 0 : w->gif->SHeight;
}

int32_t GifWriter_FrameCount(int32_t index) {
  const GifWriter* w = Lookup(index);
  return w == nullptr ? 0 : w->gif->ImageCount;
}

namespace {

// Adds the window of the surface whose top left corner is (x, y). The window has the GIF's size,
// not the surface's, and may lie partly or wholly outside the surface.
bool AddFrame(GifWriter* writer, const uint32_t* pixels, int32_t surfaceWidth,
              int32_t surfaceHeight, int32_t x, int32_t y, int32_t delay, bool quantise) {
  const int32_t width = writer->gif->SWidth;
  const int32_t height = writer->gif->SHeight;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (quantise && static_cast<int64_t>(count) < kGifMinQuantisedPixels) return false;
  // An empty surface makes each Inside test fail, so the null pointer is never read.
  if (pixels == nullptr) surfaceWidth = surfaceHeight = 0;

  std::vector<GifByteType> raster(count, writer->background);
  SavedImage image{};
  image.ImageDesc.Left = 0;
  image.ImageDesc.Top = 0;
  image.ImageDesc.Width = width;
  image.ImageDesc.Height = height;
  image.ImageDesc.Interlace = false;
  if (!quantise) {
    for (int32_t i = 0; i < height; ++i) {
      for (int32_t j = 0; j < width; ++j) {
        const int64_t sx = int64_t{x} + j;
        const int64_t sy = int64_t{y} + i;
        // With x = -10, columns 0 to 9 keep the background and column 10 reads surface column 0.
        if (!Inside(sx, sy, surfaceWidth, surfaceHeight)) continue;
        raster[static_cast<size_t>(i) * width + j] =
            GifCube_Index(pixels[static_cast<size_t>(sy) * surfaceWidth + sx]);
      }
    }
    image.ImageDesc.ColorMap = MakeCubeMap();
  } else {
    // Zero is black, so uncovered parts of a quantised frame come out black, not in the GIF's
    // background colour. The quantiser reads this block through a pointer, so it has to outlive
    // Learn.
    std::vector<uint32_t> block(count, 0);
    for (int32_t i = 0; i < height; ++i) {
      for (int32_t j = 0; j < width; ++j) {
        const int64_t sx = int64_t{x} + j;
        const int64_t sy = int64_t{y} + i;
        if (!Inside(sx, sy, surfaceWidth, surfaceHeight)) continue;
        block[static_cast<size_t>(i) * width + j] =
            pixels[static_cast<size_t>(sy) * surfaceWidth + sx];
      }
    }
    auto quantiser = std::make_unique<NeuQuant>(block.data(), static_cast<int32_t>(count));
    quantiser->Learn();
    quantiser->BuildPalette();
    GifColorType colours[256];
    for (int32_t k = 0; k < 256; ++k) {
      const auto& row = quantiser->Row(k);
      // The quantiser's rows are blue, green, red, hence the reversed order.
      colours[k].Red = static_cast<GifByteType>(row[2]);
      colours[k].Green = static_cast<GifByteType>(row[1]);
      colours[k].Blue = static_cast<GifByteType>(row[0]);
    }
    image.ImageDesc.ColorMap = GifMakeMapObject(256, colours);
    // Frames repeat colours: a small table of recent colours saves most searches.
    constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // never a 24-bit colour
    std::vector<uint32_t> seenColour(4096, kEmpty);
    std::vector<GifByteType> seenIndex(4096, 0);
    for (size_t k = 0; k < count; ++k) {
      // The top byte is cut off, so pixels that differ only there share a slot and none can equal
      // kEmpty.
      const uint32_t p = block[k] & 0xFFFFFF;
      // The product wraps at 32 bits and its top 12 bits pick one of the 4096 places. Two colours
      // that share a place just push each other out, which costs a new search but never gives a
      // wrong index.
      const size_t slot = (p * 2654435761u) >> 20;
      if (seenColour[slot] != p) {
        seenColour[slot] = p;
        seenIndex[slot] = static_cast<GifByteType>(
            quantiser->Search((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
      raster[k] = seenIndex[slot];
    }
  }
  // Lent for the copy only; the vector keeps ownership, so image itself must not be freed through
  // giflib.
  image.RasterBits = raster.data();
  // giflib copies the map and the raster but not the extension blocks' count, so the blocks are
  // added to its copy.
  SavedImage* saved = image.ImageDesc.ColorMap != nullptr
                          ? GifMakeSavedImage(writer->gif, &image)
                          : nullptr;
  // Freed whether or not the frame was saved; a null map is accepted.
  GifFreeMapObject(image.ImageDesc.ColorMap);
  if (saved == nullptr) return false;
  saved->ExtensionBlockCount = 0;
  saved->ExtensionBlocks = nullptr;
  if (AddFrameBlocks(saved, delay)) return true;
  // Out of memory: the frame goes again rather than be written without its blocks.
  GifFreeExtensions(&saved->ExtensionBlockCount, &saved->ExtensionBlocks);
  // Undoes the saved frame by hand: its map and raster are giflib's own copies, and lowering the
  // count keeps the entry from being written.
  GifFreeMapObject(saved->ImageDesc.ColorMap);
  free(saved->RasterBits);
  --writer->gif->ImageCount;
  return false;
}

}  // namespace

bool GifWriter_AddFrame(int32_t index, const uint32_t* pixels, int32_t surfaceWidth,
                        int32_t surfaceHeight, int32_t x, int32_t y, int32_t delay,
                        bool quantise) {
  GifWriter* writer = Lookup(index);
  if (writer == nullptr) return false;
  // A GIF as large as giflib allows needs gigabytes per frame: without them no frame is added.
  try {
    return AddFrame(writer, pixels, surfaceWidth, surfaceHeight, x, y, delay, quantise);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool GifWriter_Finish(int32_t index, std::vector<uint8_t>* out) {
  GifWriter* writer = Lookup(index);
  if (writer == nullptr) return false;
  // The slot is emptied before encoding, so the index is closed and free for reuse even if
  // encoding fails.
  std::unique_ptr<GifWriter> owned = std::move(g_GifTable[static_cast<size_t>(index)]);
  // EGifSpew closes and frees the encoder when it succeeds; on failure it is closed here.
  SavedImage* images = owned->gif->SavedImages;
  // Frames and count are read before EGifSpew, since the encoder that holds them no longer exists
  // after a success.
  const int count = owned->gif->ImageCount;
  const bool encoded = EGifSpew(owned->gif) == GIF_OK;
  if (encoded) {
    owned->gif = nullptr;
    FreeFrames(images, count);
    GifFreeMapObject(owned->cube);
    owned->cube = nullptr;
  } else {
    CloseUnwritten(owned.get());
  }
  // On failure out keeps what it held.
  if (encoded && out != nullptr) *out = std::move(owned->output);
  return encoded;
}

void GifWriter_CloseAll() {
  for (auto& writer : g_GifTable) {
    // Unfinished GIFs are dropped without output. Their encoders are closed here because
    // destroying a GifWriter does not free what giflib allocated.
    if (writer != nullptr) CloseUnwritten(writer.get());
  }
  g_GifTable.clear();
}
