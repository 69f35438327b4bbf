// Map tests name each id's value by a cell of their own: the map keeps values in its entries, so
// an id is put with the cell's address as its payload, and a lookup answers the cell it holds.
#pragma once

#include <cstdint>

#include "value/rvalue.h"
#include "value/var_map.h"

namespace test {

// Insert of 'id', its value standing for 'cell'; false when the map declined.
inline bool PutCell(CObjectVarMap& map, int32_t id, RValue* cell) {
  RValue* value = map.Insert(id);
  if (value == nullptr) return false;
  value->ptr = cell;
  return true;
}
// InsertAtHome of the same.
inline bool PutCellAtHome(CObjectVarMap& map, int32_t id, RValue* cell) {
  RValue* value = map.InsertAtHome(id);
  if (value == nullptr) return false;
  value->ptr = cell;
  return true;
}
// The cell a found value stands for, or null for no value.
inline RValue* CellOf(const RValue* value) {
  return value != nullptr ? static_cast<RValue*>(value->ptr) : nullptr;
}
// Remove of 'id': the cell its value stood for, or null when the map had no such id.
inline RValue* TakeCell(CObjectVarMap& map, int32_t id) {
  RValue removed{};
  return map.Remove(id, &removed) ? static_cast<RValue*>(removed.ptr) : nullptr;
}

}  // namespace test
