// The custom vertex format table: formats keyed by id with a one-entry cache of the last one
// found (the vertex batch looks formats up on every reservation), the format being built, and the
// counter that numbers finished formats.
#include "draw/vertex_format_table.h"

#include <memory>
#include <unordered_map>

#include "render/vertex_batch.h"
#include "render/vertex_format.h"

namespace {

// Builds vertex formats one at a time and keeps the finished ones until they are deleted.
// VertexFormat_Begin opens a format, VertexFormat_Add lays elements end to end in it, and
// VertexFormat_End moves it into the map under a new id. Deleting and shutting down flush the
// vertex batch before any format goes away.
constexpr int32_t kMaxElements = 32;

struct FormatTable {
  std::unordered_map<int32_t, std::unique_ptr<VertexFormat>> formats;
  // Borrowed from formats, so it must be cleared whenever the format it points to is erased.
  VertexFormat* cached = nullptr;
  std::unique_ptr<VertexFormat> building;
  int32_t counter = 0;
};

FormatTable g_formats;

}  // namespace

int32_t VertexFormat_TypeSize(int32_t type) {
  static constexpr int32_t kBytes[] = {0, 4, 8, 12, 16, 4, 4};
  return type >= 1 && type <= 6 ? kBytes[type] : 0;
}

bool VertexFormat_Begin() {
  if (g_formats.building != nullptr) return false;
  g_formats.building = std::make_unique<VertexFormat>();
  return true;
}

bool VertexFormat_Building() { return g_formats.building != nullptr; }

bool VertexFormat_Add(int32_t type, int32_t usage) {
  VertexFormat* f = g_formats.building.get();
  if (f == nullptr || f->elements.size() >= kMaxElements) return false;
  // The offset is the sum of the earlier sizes: after three floats (12) and a colour (4), a
  // two-float element lands at 16 and the stride becomes 24.
  int32_t offset = 0;
  for (const VertexFormatElement& e : f->elements) offset += VertexFormat_TypeSize(e.type);
  // The 32-element limit keeps this shift within bits 0 to 31.
  const uint32_t bit = 1u << f->elements.size();
  f->elements.push_back({offset, type, usage, bit});
  f->elementMask |= bit;
  f->stride = offset + VertexFormat_TypeSize(type);
  f->usageMask |= 1u << (usage & 31);
  return true;
}

int32_t VertexFormat_End() {
  if (g_formats.building == nullptr) return -1;
  std::unique_ptr<VertexFormat> f = std::move(g_formats.building);
  f->id = g_formats.counter++ | kVertexFormatCustomBit;
  GR_VertexFormat_Build(f.get());
  // Copied out first, because f is moved from in the emplace call.
  const int32_t id = f->id;
  g_formats.formats.emplace(id, std::move(f));
  return id;
}

VertexFormat* VertexFormatFind(int32_t id) {
  if (g_formats.cached != nullptr && g_formats.cached->id == id) return g_formats.cached;
  auto it = g_formats.formats.find(id);
  // A miss also empties the cache.
  g_formats.cached = it != g_formats.formats.end() ? it->second.get() : nullptr;
  return g_formats.cached;
}

void VertexFormat_Delete(int32_t id) {
  GR_Batch_Flush();
  auto it = g_formats.formats.find(id);
  if (it == g_formats.formats.end()) return;
  GR_VertexFormat_Free(it->second.get());
  // Must precede the erase, which destroys the format and would leave the cache dangling.
  if (g_formats.cached == it->second.get()) g_formats.cached = nullptr;
  g_formats.formats.erase(it);
}

void VertexFormat_Fini() {
  GR_Batch_Flush();
  for (auto& [id, f] : g_formats.formats) GR_VertexFormat_Free(f.get());
  g_formats.formats.clear();
  g_formats.cached = nullptr;
  g_formats.building.reset();
}
