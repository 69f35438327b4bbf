// The script properties of a sprite's nine-slice settings: "left", "top", "right", "bottom",
// "enabled" and "tilemode", read and written by name with an element index or none. Bad indices
// and bad arrays are reported as run-time errors before anything changes; an unknown tile mode
// inside a whole-array write is logged and stored as stretch (0). Writing a border marks the
// drawing cache dirty; writing "enabled" does not.
#pragma once

#include <cstdint>

struct CNineSliceData;
struct RValue;

// The element index of an access that names no element.
constexpr int64_t kNineSliceNoIndex = INT32_MIN;
// Tile modes run from 0 (stretch) to this.
constexpr int32_t kNineSliceMaxTileMode = 4;

enum class NineSliceProperty { kLeft, kTop, kRight, kBottom, kEnabled, kTilemode };

// The property named 'name'; false for any other name.
bool NineSlice_FindProperty(const char* name, NineSliceProperty* out);
// 'result' (holding nothing, or left as it is after an error) becomes the property's value.
void NineSlice_GetProperty(const CNineSliceData& data, NineSliceProperty property, int64_t index,
                           RValue* result);
void NineSlice_SetProperty(CNineSliceData& data, NineSliceProperty property, int64_t index,
                           const RValue* value);
