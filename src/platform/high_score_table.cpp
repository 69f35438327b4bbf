// The high-score table and its file "hiscore.dat". The file is parsed through the bounded reader
// within its stored length, so an entry that claims more bytes than are there is never read.
#include "platform/high_score_table.h"

#include <cstring>
#include <string>

#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"

namespace {

constexpr char kFileName[] = "hiscore.dat";
constexpr char kDefaultName[] = "<nobody>";
constexpr char kMagic[] = "HISC";
constexpr uint32_t kMaxNameBytes = 256;  // a longer stored name stops the reading
constexpr uint8_t kPadByte = 0xF0;

struct HighScoreEntry {
  bool hasName = false;
  std::string name;
  int32_t score = 0;
};

// The table, the index of the entry last added and the changed flag.
struct HighScoreTable {
  HighScoreEntry entries[kHighScoreEntries];
  int32_t lastAdded = 0;
  bool changed = false;
};

HighScoreTable g_HighScores = [] {
  HighScoreTable t;
  for (HighScoreEntry& e : t.entries) e = {true, kDefaultName, 0};
  return t;
}();

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Ignore(const char* why) {
  g_pRuntimeConsole->Output("HighScore: Ignored file '%s' (%s)\n", kFileName, why);
}

// Reads the ten entries of 'data' (the stored length) into 'out'. False when an entry runs past
// the end; an overlong name stops the reading there and leaves the rest as they were.
bool ReadEntries(const uint8_t* data, uint32_t length, HighScoreEntry (&out)[kHighScoreEntries]) {
  ChunkReader r(data, length);
  r.Skip(8);
  for (int32_t i = 0; i < kHighScoreEntries; ++i) {
    const uint32_t n = r.U32();
    if (r.Failed()) return false;
    if (n > kMaxNameBytes) {
      g_pRuntimeConsole->Output("HighScore: Entry %d of '%s' has a name of %u bytes; the rest "
                                "is not read\n", i, kFileName, n);
      return true;
    }
    const uint32_t padded = (n + 3) & ~3u;
    if (!r.Fits(1, padded + 4)) return false;
    HighScoreEntry e;
    e.hasName = n > 0;
    e.name.assign(reinterpret_cast<const char*>(r.Data() + r.Position()), n);
    r.Skip(padded);
    e.score = r.I32();
    out[i] = std::move(e);
  }
  return true;
}

}  // namespace

void HighScore_Clear() {
  for (HighScoreEntry& e : g_HighScores.entries) e = {true, kDefaultName, 0};
}

void HighScore_Add(const char* name, int32_t score) {
  HighScoreEntry (&entries)[kHighScoreEntries] = g_HighScores.entries;
  int32_t at = 0;
  while (at < kHighScoreEntries && entries[at].score >= score) ++at;
  if (at == kHighScoreEntries) return;
  for (int32_t i = kHighScoreEntries - 1; i > at; --i) entries[i] = std::move(entries[i - 1]);
  entries[at] = {name != nullptr, name != nullptr ? name : "", score};
  g_HighScores.lastAdded = at;
  g_HighScores.changed = true;
}

const char* HighScore_Name(int32_t index) {
  const HighScoreEntry& e = g_HighScores.entries[index];
  return e.hasName ? e.name.c_str() : "";
}

int32_t HighScore_Value(int32_t index) { return g_HighScores.entries[index].score; }

bool HighScore_Changed() { return g_HighScores.changed; }

std::string HighScore_FileImage() {
  std::string out(kMagic, 4);
  PutU32(&out, 0);  // the total length, filled in below
  for (const HighScoreEntry& e : g_HighScores.entries) {
    const uint32_t n = e.hasName ? static_cast<uint32_t>(e.name.size()) : 0;
    PutU32(&out, n);
    if (n > 0) {
      out += e.name;
      out.append(((n + 3) & ~3u) - n, static_cast<char>(kPadByte));
      PutU32(&out, static_cast<uint32_t>(e.score));
    } else {
      PutU32(&out, 0);
    }
  }
  const uint32_t total = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
  return out;
}

void HighScore_Load() {
  g_HighScores.changed = false;
  if (!FileExistsWrite(kFileName)) return;
  size_t size = 0;
  uint8_t* block = LoadFileWrite(kFileName, &size);
  if (block == nullptr) return;
  uint32_t stored = 0;
  if (size >= 8) std::memcpy(&stored, block + 4, 4);
  if (size < 8 || std::memcmp(block, kMagic, 4) != 0 || stored > size || stored < 8) {
    Ignore("not a high-score table");
  } else {
    HighScoreEntry read[kHighScoreEntries];
    for (int32_t i = 0; i < kHighScoreEntries; ++i) read[i] = g_HighScores.entries[i];
    if (ReadEntries(block, stored, read)) {
      for (int32_t i = 0; i < kHighScoreEntries; ++i) g_HighScores.entries[i] = std::move(read[i]);
    } else {
      Ignore("an entry runs past the end of the table");
    }
  }
  MemoryManager::Free(block);
}

bool HighScore_Save() {
  if (!g_HighScores.changed) return true;
  const std::string image = HighScore_FileImage();
  if (!SaveWholeFile(kFileName, image.data(), image.size())) {
    g_pRuntimeConsole->Output("HighScore: Failed to write '%s'; the scores are kept for the next "
                              "save\n", kFileName);
    return false;
  }
  g_HighScores.changed = false;
  return true;
}
