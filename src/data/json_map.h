// Maps and lists as JSON and back: a ds_map (with the maps and lists it holds under nesting
// marks) becomes a JSON object, and a JSON object becomes a new ds_map whose object and array
// members become new marked maps and lists. Every function that touches the container tables
// holds DsMutex for its whole run.
#pragma once

#include <cstdint>
#include <string>

#include "value/rvalue.h"

class CDS_Map;
class CDS_List;
class CInstance;
struct json_object;

// ---- Container to JSON ----
// A new json-c object holding 'map's entries in iteration order; a key that is not a string with
// text is named by its text form, and of two keys giving one name the later value wins (in the
// earlier one's place). The caller releases it with json_object_put.
json_object* Json_MapToObject(CDS_Map* map);
// Node form of a map or list at nesting 'depth' of a value conversion (null past the reader's
// depth limit, or for a container already being converted).
json_object* Json_MapToObjectAt(CDS_Map* map, int32_t depth);
json_object* Json_ListToArrayAt(CDS_List* list, int32_t depth);
// The handle a value with a nesting mark names (its real payload truncated); false when the
// payload is no slot index.
bool Json_MarkedHandle(const RValue* value, int32_t* handle);
// Node form at 'depth' of a value with a nesting mark: the map (bit 31) or else the list (bit 30)
// its handle names; null for a dead handle.
json_object* Json_MarkedToNodeAt(const RValue* value, int32_t depth);
// When 'map' names a live map, '*text' becomes the map's JSON text; otherwise it is left as it is.
void Json_MapToText(int32_t map, std::string* text);

// ---- JSON to container ----
// 'value' (holding nothing) becomes the value of a boolean, number or string node: real 1 or 0,
// a real, an int64 for the "@i64@...$i64$" tagged string, else a string.
void Json_ScalarToValue(RValue* value, json_object* node);
// Adds every member of 'object' to 'map' in the object's order, under string keys: objects become
// new maps (map mark), arrays new lists (list mark), null the null pointer value.
void Json_FillMap(json_object* object, CDS_Map* map);
// Appends each element of the array 'node' (or, with a 'member' name, of that member of the
// object 'node') to 'list'; null elements become undefined.
void Json_FillList(json_object* node, const char* member, CDS_List* list);
// A new map filled from 'object', stored in a map slot after the containers it holds got theirs;
// the handle.
int32_t Json_ObjectToNewMap(json_object* object);
// A new list filled as Json_FillList does, stored in a list slot; the handle.
int32_t Json_ArrayToNewList(json_object* node, const char* member);
// Parses 'text' (strictly): -1 when it fails or its root is not an object. A 'target' of -1 gives
// a new map of the root's members and returns its handle; the handle of a live map gets the
// members added and -1 is returned.
int32_t Json_TextToMap(const char* text, int32_t target);

// ---- Built-ins (built-in signature) ----
void F_JsonEncode(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JsonDecode(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
