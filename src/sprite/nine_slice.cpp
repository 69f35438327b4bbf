// Reading and writing the nine-slice properties. Every check that can report comes before the
// first change, so a reported access leaves the settings as they were.
#include "sprite/nine_slice.h"

#include <cstring>

#include "platform/console.h"
#include "value/array.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/errors.h"

namespace {

// Turns a property name into a NineSliceProperty, then reads or writes the matching setting of a
// CNineSliceData as an RValue. A caller resolves the name first and passes the result on with an
// index, where kNineSliceNoIndex means the whole property. Only the tile modes accept a real
// index; the borders and the enabled flag are plain scalars and report one. Writes to borders and
// tile modes also raise cache_dirty, while reads change nothing in the data.
constexpr int32_t kTileModeCount = 5;

struct PropertyName {
  const char* name;
  NineSliceProperty property;
};
constexpr PropertyName kProperties[] = {
    {"left", NineSliceProperty::kLeft},       {"top", NineSliceProperty::kTop},
    {"right", NineSliceProperty::kRight},     {"bottom", NineSliceProperty::kBottom},
    {"enabled", NineSliceProperty::kEnabled}, {"tilemode", NineSliceProperty::kTilemode},
};

// Gives null for kEnabled and kTilemode, which are not borders. Both callers dereference the
// result unchecked, so they must branch those two off first.
int32_t* Border(CNineSliceData& d, NineSliceProperty p) {
  switch (p) {
    case NineSliceProperty::kLeft: return &d.left;
    case NineSliceProperty::kTop: return &d.top;
    case NineSliceProperty::kRight: return &d.right;
    case NineSliceProperty::kBottom: return &d.bottom;
    default: return nullptr;
  }
}

// An element index is checked as an unsigned 32-bit number: negative ones are past the end.
bool TileIndexValid(int64_t index) {
  return static_cast<uint32_t>(index) <= static_cast<uint32_t>(kNineSliceMaxTileMode);
}

void ReportTileIndex(int64_t index) {
  ReportError("trying to access index %d from an array with %d elements", static_cast<int32_t>(index),
              kTileModeCount);
}

// A value that is not an array is ignored without a report. Elements past the fifth are never
// read.
void SetTileModes(CNineSliceData& d, const RValue* value) {
  if (value->Kind() != kKindArray || value->pArray == nullptr) return;
  const RefDynamicArrayOfRValue* array = value->pArray;
  // The length test lets an empty array with null items fall through to the "too small" report
  // below.
  if (array->length > 0 && array->items == nullptr) {
    ReportError("Invalid array passed to tilemode property");
    return;
  }
  if (array->length < kTileModeCount) {
    ReportError("Array passed to tilemode property is too small - should have %d elements",
                kTileModeCount);
    return;
  }
  for (int32_t i = 0; i < kTileModeCount; ++i) {
    const int32_t mode = RValueToInt32(&array->items[i]);
    // The unsigned comparison rejects both ends at once: -1 becomes 4294967295, far above the
    // limit. A bad mode costs only its own slot, which becomes 0, and the loop goes on.
    if (static_cast<uint32_t>(mode) > static_cast<uint32_t>(kNineSliceMaxTileMode)) {
      g_pRuntimeConsole->Output(
          "Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
          mode);
      d.tilemode[i] = 0;
    } else {
      d.tilemode[i] = mode;
    }
  }
  d.cache_dirty = true;
}

}  // namespace

// The match is exact and case-sensitive; '*out' is left untouched when no name fits.
bool NineSlice_FindProperty(const char* name, NineSliceProperty* out) {
  if (name == nullptr) return false;
  for (const PropertyName& p : kProperties) {
    if (std::strcmp(p.name, name) == 0) {
      *out = p.property;
      return true;
    }
  }
  return false;
}

void NineSlice_GetProperty(const CNineSliceData& data, NineSliceProperty property, int64_t index,
                           RValue* result) {
  // The cast is only there because Border takes a mutable reference; nothing is written through
  // 'd'.
  auto& d = const_cast<CNineSliceData&>(data);
  if (property != NineSliceProperty::kTilemode) {
    if (index != kNineSliceNoIndex) {
      ReportError("trying to index a property which is not an array");
      return;
    }
    if (property == NineSliceProperty::kEnabled) {
      RValue_SetReal(result, d.enabled ? 1.0 : 0.0);
    } else {
      RValue_SetReal(result, *Border(d, property));
    }
    return;
  }
  if (index != kNineSliceNoIndex) {
    if (!TileIndexValid(index)) {
      ReportTileIndex(index);
      return;
    }
    RValue_SetReal(result, d.tilemode[index]);
    return;
  }
  // The modes are copied out as reals, so later edits to this array do not reach the nine-slice
  // data.
  RefDynamicArrayOfRValue* array = ArrayCreate();
  result->pArray = array;
  result->flags = 0;
  result->kind = kKindArray;
  // The result already refers to the array here, so a failed resize still leaves the caller an
  // array value, without the modes filled in.
  if (!array->Resize(kTileModeCount)) return;
  for (int32_t i = 0; i < kTileModeCount; ++i) RValue_SetReal(array->Item(i), d.tilemode[i]);
}

void NineSlice_SetProperty(CNineSliceData& data, NineSliceProperty property, int64_t index,
                           const RValue* value) {
  if (property != NineSliceProperty::kTilemode) {
    if (index != kNineSliceNoIndex) {
      ReportError("trying to index a property which is not an array");
      return;
    }
    if (property == NineSliceProperty::kEnabled) {
      // Unlike the other writes, this one leaves cache_dirty as it was.
      data.enabled = RValueToBool(value);
      return;
    }
    *Border(data, property) = RValueToInt32(value);
    data.cache_dirty = true;
    return;
  }
  if (index == kNineSliceNoIndex) {
    SetTileModes(data, value);
    return;
  }
  if (!TileIndexValid(index)) {
    ReportTileIndex(index);
    return;
  }
  // A single element is stored as converted, without the mode check of whole-array writes.
  data.tilemode[index] = RValueToInt32(value);
  data.cache_dirty = true;
}
