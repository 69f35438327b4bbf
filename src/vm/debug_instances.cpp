// The INST table of the debug side file: its place is kept once the count fits the chunk; each
// name is found through its record when asked for, and only a name that ends inside the side file
// is handed out.
#include "vm/debug_instances.h"

#include <climits>
#include <cstring>

#include "platform/chunk_reader.h"

namespace {

struct InstanceTable {
  const uint8_t* image = nullptr;
  uint64_t size = 0;
  const uint8_t* records = nullptr;  // 'count' u32 name offsets
  uint32_t count = 0;
};
InstanceTable g_instances;

}  // namespace

bool DebugInstances_Set(const uint8_t* image, uint64_t size, const uint8_t* inst,
                        uint64_t instSize, std::string* why) {
  DebugInstances_Clear();
  if (image == nullptr || inst == nullptr) return true;
  if (inst < image || static_cast<uint64_t>(inst - image) > size ||
      instSize > size - static_cast<uint64_t>(inst - image)) {
    *why = "INST: the chunk lies outside the file";
    return false;
  }
  ChunkReader r(inst, instSize);
  const uint32_t count = r.U32();
  if (r.Failed()) {
    *why = "INST: the chunk is too short for its count";
    return false;
  }
  if (count > INT32_MAX || !r.Fits(count, 4)) {
    *why = "INST: its instance count runs past the chunk";
    return false;
  }
  g_instances = {image, size, inst + 4, count};
  return true;
}

void DebugInstances_Clear() { g_instances = InstanceTable{}; }

int32_t DebugInstances_Count() { return static_cast<int32_t>(g_instances.count); }

const char* DebugInstances_Name(int32_t index) {
  const InstanceTable& t = g_instances;
  if (t.records == nullptr || index < 0 || static_cast<uint32_t>(index) >= t.count) return nullptr;
  uint32_t offset;
  std::memcpy(&offset, t.records + static_cast<size_t>(index) * 4, 4);
  if (offset == 0 || offset >= t.size) return nullptr;
  if (std::memchr(t.image + offset, 0, t.size - offset) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(t.image + offset);
}
