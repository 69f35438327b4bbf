// Script values to JSON text and back: the writer's text style, the strict reader and the
// json_stringify and json_parse built-ins (json_encode and json_decode are in json_map.h).
// Main thread only: the writer reads script containers and the reader makes structs and arrays.
#pragma once

#include <cstdint>
#include <string>

#include "value/rvalue.h"

class CInstance;
struct json_object;

// Deepest nesting of arrays and objects the reader accepts (deeper text fails to parse).
constexpr int32_t kJsonMaxDepth = 1000;

// Appends the JSON text of 'value' to 'out' (under DsMutex): arrays, structs and the maps and
// lists that nesting marks name are walked without recursion, so any depth is written; a
// container already being written (a cycle) and a dead container handle become null.
void Json_WriteValue(const RValue* value, std::string* out);
// Appends the member name of a map key: a string's own text, else its text form (as a nested
// text conversion, so the recursion guard set of the conversion around it is kept).
void Json_KeyText(const RValue* key, std::string* out);
// Appends the JSON text of a json-c node in the same style ("null" for a null node).
void Json_WriteNode(json_object* node, std::string* out);
// Appends 'text' (up to its terminator) as a quoted, escaped JSON string.
void Json_WriteString(const char* text, std::string* out);
// Appends a double: "%.32g" with ".0" when no '.' shows; non-finite as quoted "nan",
// "infinity" or "-infinity".
void Json_WriteDouble(double d, std::string* out);

// Parses a whole JSON text strictly (no comments, trailing commas, NaN literals, unescaped
// control characters, trailing text; at most kJsonMaxDepth levels). A new node tree the caller
// releases with json_object_put, or null (for a failure and for the JSON null alike);
// '*failed' says which.
json_object* Json_ParseText(const char* text, bool* failed);
// 'value' (holding nothing) becomes the script value of 'node' (objects become structs with
// class name "___struct___", arrays script arrays).
void Json_ToValue(RValue* value, json_object* node);
// 'value' becomes undefined; a null text leaves it so and gives true; text that fails to parse
// or is the JSON null gives false; else 'value' becomes the parsed value and the result is true.
bool Json_ParseToValue(RValue* value, const char* text);

// The built-ins (built-in signature).
void F_JsonStringify(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JsonParse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Registers json_encode, json_decode, json_stringify and json_parse, in that order.
void Json_RegisterValueBuiltins();
