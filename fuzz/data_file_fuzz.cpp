// libFuzzer entry point: the input is loaded as a whole game data file image, through the header
// pass and the chunk pass. A malformed file must end in a clean load error (the raised script
// exception), never in a crash, an out-of-bounds access or a hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/data_file.h"
#include "game/language.h"
#include "game/options.h"
#include "game/texture_table.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc_slot_table.h"
#include "value/object.h"
#include "value/property.h"
#include "value/script_ref.h"
#include "value/instance.h"
#include "value/rvalue.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/scripts.h"

namespace {

DummyConsole g_quiet;

// Frees every collectable object the load made (global object, containers, error structs), so
// memory stays flat across runs. Arrays go last, after every holder has let go of them.
void FreeObjects() {
  for (const bool arrays : {false, true}) {
    for (int32_t i = 0; i < g_GCSlotTable.Capacity(); ++i) {
      QBObjectBase* o = g_GCSlotTable.slots[static_cast<size_t>(i)];
      if (o == nullptr || (o->objectKind == kObjectKindArray) != arrays) continue;
      if (arrays) {
        auto* array = static_cast<RefDynamicArrayOfRValue*>(o);
        for (int32_t j = 0; j < array->length; ++j) {
          if (array->items[j].Kind() == kKindArray) RValue_SetUndefined(&array->items[j]);
        }
      }
      o->Free(false);
    }
  }
  QBObjectBase_DrainPools();
  Object_ForgetPrototypes();
  Script_ForgetMethodPrototype();
  CInstance_ForgetPrototype();
  Script_ResetFunctionObjectCache();
  Global_Forget();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_pDebugConsole = &g_quiet;
  g_pRuntimeConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  g_SuppressErrors = false;  // a load error raises; with errors suppressed a bad chain would exit
  auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(size + 1, __FILE__, __LINE__, true));
  if (image == nullptr) return 0;
  if (size != 0) std::memcpy(image, data, size);
  GameFile_SetImage(image, size);
  try {
    if (GameFile_ReadHeader(image, size)) GameFile_ProcessChunks(image, size);
  } catch (QBKXLException&) {
    // The load ended with its message, as it should for a malformed file.
  }
  Script_Free();
  GameFile_Free();
  Texture_ClearTable();
  VariableTablesFree();
  CodeClearBuiltins();
  FreeObjects();
  return 0;
}
