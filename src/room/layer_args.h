// The argument conventions every layer, element, tile and sequence built-in shares: the target
// room they act on, the argument-count check, a layer named by text or id, an element named by
// id and tested for its kind, and the console lines of the not-found cases.
// Main thread only.
#pragma once

#include <cstdint>

#include "room/layer.h"
#include "value/rvalue.h"

class CRoom;

// The room the layer built-ins act on: the current room while no target room is set (or the
// target names no room), else the target room (its live room once entered, else its template).
// May be null.
CRoom* Layer_GetTargetRoom();

// False after reporting "<name>() - wrong number of arguments" when argc is not 'expected'.
bool LayerArgs_CheckCount(int32_t argc, int32_t expected, const char* name);
// The same check with a built-in's own text, reported as it is.
bool LayerArgs_CheckCountText(int32_t argc, int32_t expected, const char* text);

// Layer argument 'index': a string names a layer (first equal name from the lowest depth,
// ignoring case), any other value is read as an int32 layer id. Null for a null room or no
// such layer.
CLayer* LayerArgs_Layer(CRoom* room, int32_t argc, const RValue* args, int32_t index);
// Layer argument 'index' read as an id only.
CLayer* LayerArgs_LayerById(CRoom* room, int32_t argc, const RValue* args, int32_t index);

// Element argument 'index' (an int32 id) looked up in 'room' through its last-found cache; null
// for a null room, no such element, or an element of another kind than 'kind'. 'outLayer' (may
// be null) receives the element's layer.
CLayerElement* LayerArgs_Element(CRoom* room, int32_t argc, const RValue* args, int32_t index,
                                 LayerElementKind kind, CLayer** outLayer = nullptr);
// The same lookup for an element of any kind.
CLayerElement* LayerArgs_AnyElement(CRoom* room, int32_t argc, const RValue* args, int32_t index,
                                    CLayer** outLayer = nullptr);
// The element as the record of its kind, or null.
template <typename T>
T* LayerArgs_ElementAs(CRoom* room, int32_t argc, const RValue* args, int32_t index,
                       LayerElementKind kind, CLayer** outLayer = nullptr) {
  return static_cast<T*>(LayerArgs_Element(room, argc, args, index, kind, outLayer));
}

// Prints "<name>() - <what>\n" on the main console.
void LayerArgs_Console(const char* name, const char* what);
