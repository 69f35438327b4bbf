// The data file's string table.
#include "vm/string_table.h"

#include <array>
#include <cstring>
#include <vector>

#include "value/ref_string.h"
#include "value/rvalue.h"

namespace {

const uint8_t* g_image = nullptr;
const uint32_t* g_offsets = nullptr;
int32_t g_count = 0;

std::vector<RefString*>& Records() { return g_GameFileStringRecords; }

// Per slot of GameFile_NamedStringRecord: whether the table was searched for the slot's text.
constinit std::array<bool, kNamedStringSlots> g_namedSearched{};

// The index of the first string of the table whose text is 'text', or -1.
int32_t FindString(const char* text) {
  const size_t bytes = std::strlen(text);
  for (int32_t i = 0; i < g_count; ++i) {
    int32_t length = 0;
    const char* t = GameFile_GetString(i, &length);
    if (static_cast<size_t>(length) == bytes && std::memcmp(t, text, bytes) == 0) return i;
  }
  return -1;
}

void ReleaseRecords() {
  for (RefString* r : Records()) {
    if (r == nullptr) continue;
    // Values may hold the record on: it is no constant of a table any more.
    if (RefStringInfo* info = RefString_Info(r)) info->cell &= ~kRefStringConstant;
    RefString_Release(r);
  }
  Records().clear();
}

}  // namespace

// One string record per constant pushed so far; pushes share it. Strings never change once made,
// so sharing is invisible to scripts. Made at compile time, so the push of a constant reads it
// with no first-use guard.
constinit std::vector<RefString*> g_GameFileStringRecords;
constinit std::array<RefString*, kNamedStringSlots> g_GameFileNamedRecords{};

void GameFile_SetStringTable(const uint8_t* image, const uint32_t* offsets, int32_t count) {
  ReleaseRecords();
  g_GameFileNamedRecords.fill(nullptr);
  g_namedSearched.fill(false);
  bool empty = image == nullptr || offsets == nullptr || count <= 0;
  g_image = empty ? nullptr : image;
  g_offsets = empty ? nullptr : offsets;
  g_count = empty ? 0 : count;
}

const char* GameFile_GetString(int32_t index, int32_t* length) {
  if (index < 0 || index >= g_count) return nullptr;
  uint32_t offset;
  std::memcpy(&offset, g_offsets + index, 4);
  const uint8_t* record = g_image + offset;
  uint32_t bytes;
  std::memcpy(&bytes, record, 4);
  if (length != nullptr) *length = static_cast<int32_t>(bytes);
  return reinterpret_cast<const char*>(record + 4);
}

int32_t GameFile_StringCount() { return g_count; }

RefString* GameFile_MadeStringRecord(int32_t index) {
  // The list is empty or has one entry per string of the current table.
  const std::vector<RefString*>& records = Records();
  if (static_cast<uint32_t>(index) >= records.size()) return nullptr;
  RefString* record = records[static_cast<size_t>(index)];
  if (record != nullptr) ++record->refs;  // unlocked, as below
  return record;
}

RefString* GameFile_StringRecord(int32_t index) {
  if (RefString* made = GameFile_MadeStringRecord(index)) return made;
  int32_t length = 0;
  const char* text = GameFile_GetString(index, &length);
  if (text == nullptr) return nullptr;
  std::vector<RefString*>& records = Records();
  if (records.size() != static_cast<size_t>(g_count)) records.assign(g_count, nullptr);
  RefString*& record = records[static_cast<size_t>(index)];
  if (record == nullptr) {
    record = RefString_Create(text, length);
    if (record == nullptr) return nullptr;
    RefString_MarkConstant(record);
    RefString_CountChars(record);  // made once: readers then know whether it is ASCII
  }
  // Counts go up without the string lock, as every value copy does: only the main thread
  // changes string counts (the collector hands the strings it meets back to it).
  ++record->refs;
  return record;
}

RefString* GameFile_NamedStringRecord(int32_t slot, const char* text) {
  if (static_cast<uint32_t>(slot) >= g_GameFileNamedRecords.size()) return nullptr;
  if (RefString* record = GameFile_FoundStringRecord(slot)) return record;
  const auto at = static_cast<size_t>(slot);
  if (g_namedSearched[at]) return nullptr;
  g_namedSearched[at] = true;
  const int32_t index = FindString(text);
  if (index < 0) return nullptr;
  g_GameFileNamedRecords[at] = GameFile_StringRecord(index);  // the table's list keeps it
  return g_GameFileNamedRecords[at];
}
