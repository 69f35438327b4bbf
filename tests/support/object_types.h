// Object types for tests that need named types with parents in the object table without
// loading a data file.
#pragma once

#include <cstdint>
#include <memory>

#include "instance/object_types.h"

namespace test {

// Puts a type named 'name' at 'index' with parent index 'parentIndex' (replacing any type
// there), linked to its parent when that exists, and widens the object count to cover it.
inline CObjectType* DefineObjectType(int32_t index, const char* name, int32_t parentIndex) {
  if (Object_Exists(index)) Object_Delete(index);
  auto type = std::make_unique<CObjectType>(index);
  type->SetName(name);
  type->parentIndex = parentIndex;
  CObjectType* raw = type.get();
  if (CObjectType* parent = Object_Get(parentIndex)) {
    raw->parent = parent;
    parent->children.Insert(index, raw);
  }
  if (g_ObjectCount <= index) g_ObjectCount = index + 1;
  Object_Insert(std::move(type));
  return raw;
}

}  // namespace test
