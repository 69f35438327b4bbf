// libFuzzer entry point: the input is a debug side file (".qbdebug"). Taking it must never read
// outside the input: every line table and source text handed out lies inside it, a source text
// ends with its NUL inside it, and resolving any position of any entry stays inside both; every
// instance name handed out ends with its NUL inside the input, and none past the table's count.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/data_file.h"
#include "platform/memory_manager.h"
#include "vm/debug_instances.h"
#include "vm/debug_lines.h"
#include "vm/vm_buffer.h"

namespace {

constexpr int32_t kEntriesAsked = 64;
constexpr int32_t kOffsets[] = {-4, 0, 4, 8, 100, 4096, INT32_MAX};

bool Inside(const uint8_t* p, size_t n, const uint8_t* image, size_t size) {
  return p >= image && static_cast<size_t>(p - image) <= size &&
         n <= size - static_cast<size_t>(p - image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(size + 1, __FILE__, __LINE__, false));
  if (image == nullptr) return 0;
  std::memcpy(image, data, size);
  if (!GameFile_TakeDebugSideImage(image, size, "fuzz.qbdebug")) return 0;  // freed
  for (int32_t i = 0; i < kEntriesAsked; ++i) {
    const char* source = DebugLines_SourceOf(i);
    if (source[0] != '\0') {
      const auto* s = reinterpret_cast<const uint8_t*>(source);
      if (!Inside(s, std::strlen(source) + 1, image, size)) __builtin_trap();
    }
    const uint8_t* pairs = nullptr;
    int32_t bytes = 0;
    if (!DebugLines_TableOf(i, &pairs, &bytes)) continue;
    if (bytes < 0 || !Inside(pairs, static_cast<size_t>(bytes), image, size)) __builtin_trap();
    const VMBuffer lines(pairs, bytes, 0, 0);
    for (int32_t offset : kOffsets) {
      const DebugPosition p = DebugLines_Resolve(&lines, source, offset);
      if (p.sourceLine.size() > 255) __builtin_trap();
    }
  }
  const int32_t names = DebugInstances_Count();
  if (names < 0) __builtin_trap();
  for (int32_t i = -1; i <= kEntriesAsked && i <= names; ++i) {
    const char* name = DebugInstances_Name(i);
    if (name == nullptr) continue;
    if (i < 0 || i >= names) __builtin_trap();
    const auto* n = reinterpret_cast<const uint8_t*>(name);
    if (!Inside(n, std::strlen(name) + 1, image, size)) __builtin_trap();
  }
  // The last record, however long the table.
  if (const char* last = names > 0 ? DebugInstances_Name(names - 1) : nullptr) {
    if (!Inside(reinterpret_cast<const uint8_t*>(last), std::strlen(last) + 1, image, size)) {
      __builtin_trap();
    }
  }
  GameFile_Free();
  if (DebugInstances_Count() != 0) __builtin_trap();
  return 0;
}
