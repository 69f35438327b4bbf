// libFuzzer entry point: the input, as a NUL-terminated text, is read into a container of every
// kind (with and without the legacy flag). A hostile text must be refused or read without a
// crash, an out-of-bounds access, a large allocation or a hang; a text that was read must write
// a text that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "data/ds_grid.h"
#include "data/ds_handles.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "platform/console.h"
#include "platform/thread.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/object_container.h"

namespace {

DummyConsole g_quiet;
gctest::TestObject* g_global = nullptr;  // the collector's root, kept for the whole run

// The collector as the runner has it (a global root holding the global container, no collector
// thread), made once: containers' proxies join the global container.
void SetUpOnce() {
  if (g_global != nullptr) return;
  Thread_MarkMainThread();
  GC_Init();
  g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
  g_global = gctest::MakeGlobal();
  GC_SetBirthGeneration(4);
  g_pGCObjectContainer = new GCObjectContainer();
  GC_SetBirthGeneration(0);
  g_global->Hold(g_pGCObjectContainer);
}

bool Read(CDS_Map* map, const char* text, bool) { return map->ReadFromString(text); }
template <class C>
bool Read(C* container, const char* text, bool legacy) {
  return container->ReadFromString(text, legacy);
}

// Reads 'text'; when read, the written text must read back, and from its second writing on
// give the same text again. A map keeps duplicate keys of the older text only until its first
// rewrite, and its order depends on the addresses of array and struct keys, so for maps only
// the entry count is compared.
template <class C>
void Check(const char* text, bool legacy) {
  C first;
  if (!Read(&first, text, legacy)) return;
  const std::string once = first.WriteToString();
  C second;
  if (!Read(&second, once.c_str(), false)) __builtin_trap();
  const std::string twice = second.WriteToString();
  C third;
  if (!Read(&third, twice.c_str(), false)) __builtin_trap();
  if constexpr (std::is_same_v<C, CDS_Map>) {
    if (third.Size() != second.Size()) __builtin_trap();
  } else if (third.WriteToString() != twice) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  g_pDebugConsole = &g_quiet;
  g_pRuntimeConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool legacy : {false, true}) {
    Check<CDS_Stack>(text.c_str(), legacy);
    Check<CDS_Queue>(text.c_str(), legacy);
    Check<CDS_List>(text.c_str(), legacy);
    Check<CDS_Priority>(text.c_str(), legacy);
    Check<CDS_Grid>(text.c_str(), legacy);
  }
  Check<CDS_Map>(text.c_str(), false);
  DS_FreeAll();  // containers a destroyed map or list named
  GC_Collect();  // the arrays and proxies the reads made
  return 0;
}
