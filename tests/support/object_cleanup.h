// Clean-up of what a test, benchmark or fuzz run leaves behind: every collectable object, and a
// whole loaded game. Header-only and free of the test framework, so fuzz targets and benchmarks
// use it too.
#pragma once

#include <cstdint>

#include "game/data_file.h"
#include "sprite/nine_slice.h"
#include "sprite/texture_table.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc_slot_table.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/property.h"
#include "value/script_ref.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/scripts.h"

namespace test {

// Frees every object in the collector's table, whatever holds it, and empties the object pools.
// Slot order says nothing about which object holds which: a table whose slots were reused hands
// them out in any order. So other objects go first, while every array they release is still
// whole; then the arrays, whose array items are dropped unreleased since those arrays go too.
inline void FreeTableObjects() {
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
}

// Frees every object in the collector's table and the prototypes made on demand. Error structs
// are collectable: no collector runs in most tests, so they stay until this runs.
inline void FreeCollectableObjects() {
  FreeTableObjects();
  Object_ForgetPrototypes();
  CInstance_ForgetPrototype();
  Script_ForgetMethodPrototype();
  NineSlice_ForgetPrototype();
}

// Everything a load made: scripts, the image, textures, names, built-ins, objects, the global.
inline void UnloadGame() {
  Script_Free();
  GameFile_Free();
  Texture_FreeAll();
  VariableTablesFree();
  CodeClearBuiltins();
  FreeCollectableObjects();
  CInstance_ForgetPrototype();
  Script_ResetFunctionObjectCache();
  Global_Forget();
}

}  // namespace test
