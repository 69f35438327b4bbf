// Maps and lists as JSON and JSON as maps and lists, with json_encode and json_decode. A map is
// written by the value writer (it follows nesting marks); a JSON object becomes a new map whose
// nested maps and lists take their slots before the map holding them, so nested containers have
// lower handles than their holder. json_decode wraps whatever is not an object into an object
// under the member "default".
#include "data/json_map.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <json-c/json.h>

#include "data/ds_handles.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/json_from_value.h"
#include "data/json_value.h"
#include "vm/arguments.h"
#include "vm/method_calls.h"
#include "vm/value_text.h"

namespace {

constexpr char kInt64Head[] = "@i64@";
constexpr char kInt64Tail[] = "$i64$";

bool IsTaggedInt64(const char* text, size_t length) {
  return length > 10 && std::strncmp(text, kInt64Head, 5) == 0 &&
         std::memcmp(text + length - 5, kInt64Tail, 5) == 0;
}

// A real holding 'handle' with the nesting mark 'mark'.
RValue MarkedHandle(int32_t handle, uint32_t mark) {
  RValue v;
  RValue_SetReal(&v, handle);
  v.kind |= mark;
  return v;
}

// The value a container stores for 'node': new marked containers for objects and arrays, the
// null pointer value (in maps) or undefined (in lists) for null.
void StoredValue(RValue* value, json_object* node, bool inList) {
  switch (json_object_get_type(node)) {
    case json_type_object: *value = MarkedHandle(Json_ObjectToNewMap(node), kDsMarkMap); return;
    case json_type_array: *value = MarkedHandle(Json_ArrayToNewList(node, nullptr), kDsMarkList); return;
    case json_type_null:
      if (inList) {
        RValue_SetUndefined(value);
      } else {
        value->ptr = nullptr;
        value->flags = 0;
        value->kind = kKindPtr;
      }
      return;
    default: Json_ScalarToValue(value, node); return;
  }
}

// A container handle from a built-in's argument: numbers truncated; any other kind names none.
bool HandleArgument(int32_t argc, const RValue* args, int32_t* handle) {
  if (argc < 1) return false;
  switch (args[0].Kind()) {
    case kKindReal:
    case kKindBool: {
      const double d = args[0].val;
      if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
      *handle = static_cast<int32_t>(d);
      return true;
    }
    case kKindInt32:
    case kKindRef: *handle = args[0].v32; return true;
    case kKindInt64:
      if (args[0].v64 < INT32_MIN || args[0].v64 > INT32_MAX) return false;
      *handle = static_cast<int32_t>(args[0].v64);
      return true;
    default: return false;
  }
}

// A container in the shared recursion guard set for the life of the scope.
class GuardedContainer {
 public:
  explicit GuardedContainer(const void* container)
      : container_(container), position_(RecursionGuardAdd(container)) {}
  ~GuardedContainer() { RecursionGuardRemove(position_, container_); }
  GuardedContainer(const GuardedContainer&) = delete;
  GuardedContainer& operator=(const GuardedContainer&) = delete;

 private:
  const void* container_;
  int32_t position_;
};

// Raises the text-conversion nesting for the life of the scope.
struct TextFormInside {
  TextFormInside() { ++g_TextFormNesting; }
  ~TextFormInside() { --g_TextFormNesting; }
  TextFormInside(const TextFormInside&) = delete;
  TextFormInside& operator=(const TextFormInside&) = delete;
};

// json_decode's text for a plain text: an object whose "default" member is that text as a string.
std::string WrappedAsString(const std::string& text) {
  std::string out = "{ \"default\" : ";
  Json_WriteString(text.c_str(), &out);
  return out + " }";
}

}  // namespace

// ---- Container to JSON ----

json_object* Json_MapToObjectAt(CDS_Map* map, int32_t depth) {
  if (map == nullptr || depth >= kJsonMaxDepth || RecursionGuardContains(map)) return nullptr;
  DsMutexHold hold;
  GuardedContainer guard(map);
  // A key's text form must not empty the guard set: it is not the outermost text conversion.
  TextFormInside inside;
  json_object* object = json_object_new_object();
  std::string name;
  map->ForEachEntry([&](const DsMapEntry& entry) {
    name.clear();
    Json_KeyText(&entry.key, &name);
    json_object_object_add(object, name.c_str(), Json_FromValueAt(&entry.value, depth + 1));
  });
  return object;
}

json_object* Json_ListToArrayAt(CDS_List* list, int32_t depth) {
  if (list == nullptr || depth >= kJsonMaxDepth || RecursionGuardContains(list)) return nullptr;
  DsMutexHold hold;
  GuardedContainer guard(list);
  json_object* array = json_object_new_array_ext(list->Size());
  for (int32_t i = 0; i < list->Size(); ++i) {
    json_object_array_add(array, Json_FromValueAt(list->GetItem(i), depth + 1));
  }
  return array;
}

bool Json_MarkedHandle(const RValue* value, int32_t* handle) {
  const double d = value->val;
  if (!(d > -1.0 && d < 2147483648.0)) return false;
  *handle = static_cast<int32_t>(d);
  return true;
}

json_object* Json_MarkedToNodeAt(const RValue* value, int32_t depth) {
  int32_t handle = -1;
  if (!Json_MarkedHandle(value, &handle)) return nullptr;
  DsMutexHold hold;
  if ((value->kind & kDsMarkMap) != 0) return Json_MapToObjectAt(g_DsMaps.Get(handle), depth);
  return Json_ListToArrayAt(g_DsLists.Get(handle), depth);
}

json_object* Json_MapToObject(CDS_Map* map) { return Json_MapToObjectAt(map, 0); }

void Json_MapToText(int32_t map, std::string* text) {
  DsMutexHold hold;
  if (g_DsMaps.Get(map) == nullptr) return;
  const RValue marked = MarkedHandle(map, kDsMarkMap);
  std::string out;
  Json_WriteValue(&marked, &out);
  *text = std::move(out);
}

// ---- JSON to container ----

void Json_ScalarToValue(RValue* value, json_object* node) {
  switch (json_object_get_type(node)) {
    case json_type_boolean: RValue_SetReal(value, json_object_get_boolean(node) ? 1.0 : 0.0); return;
    case json_type_int:
    case json_type_double: RValue_SetReal(value, json_object_get_double(node)); return;
    case json_type_string: {
      const char* text = json_object_get_string(node);
      if (IsTaggedInt64(text, std::strlen(text))) {
        // "@i64@%llx": hexadecimal digits after the tag, up to the first other character.
        value->v64 = static_cast<int64_t>(std::strtoull(text + 5, nullptr, 16));
        value->flags = 0;
        value->kind = kKindInt64;
      } else {
        RValueSetString(value, text);
      }
      return;
    }
    default: RValue_SetUndefined(value); return;
  }
}

void Json_FillMap(json_object* object, CDS_Map* map) {
  if (!json_object_is_type(object, json_type_object)) return;
  json_object_object_foreach(object, name, member) {
    ScopedRValue key;
    RValueSetString(key.get(), name);
    ScopedRValue value;
    StoredValue(value.get(), member, false);
    map->Add(key.get(), value.get());
  }
}

void Json_FillList(json_object* node, const char* member, CDS_List* list) {
  json_object* array = node;
  if (member != nullptr && !json_object_object_get_ex(node, member, &array)) return;
  if (!json_object_is_type(array, json_type_array)) return;
  const size_t n = json_object_array_length(array);
  for (size_t i = 0; i < n; ++i) {
    ScopedRValue value;
    StoredValue(value.get(), json_object_array_get_idx(array, i), true);
    list->Add(value.get());
  }
}

int32_t Json_ObjectToNewMap(json_object* object) {
  DsMutexHold hold;
  auto map = std::make_unique<CDS_Map>();
  Json_FillMap(object, map.get());
  const int32_t handle = DsMapPool_NewSlot();
  g_DsMaps.slots[handle] = map.release();
  return handle;
}

int32_t Json_ArrayToNewList(json_object* node, const char* member) {
  DsMutexHold hold;
  auto list = std::make_unique<CDS_List>();
  Json_FillList(node, member, list.get());
  const int32_t handle = DsListPool_NewSlot();
  g_DsLists.slots[handle] = list.release();
  return handle;
}

int32_t Json_TextToMap(const char* text, int32_t target) {
  bool failed = false;
  json_object* root = Json_ParseText(text, &failed);
  int32_t result = -1;
  if (json_object_is_type(root, json_type_object)) {
    DsMutexHold hold;
    if (target == -1) {
      result = Json_ObjectToNewMap(root);
    } else if (CDS_Map* map = g_DsMaps.Get(target)) {
      Json_FillMap(root, map);
    }
  }
  json_object_put(root);
  return result;
}

// ---- Built-ins ----

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValueSetRefString(&result, nullptr);
  int32_t handle = -1;
  if (!HandleArgument(argc, args, &handle)) return;
  std::string text;
  {
    DsMutexHold hold;
    if (g_DsMaps.Get(handle) == nullptr) return;
    Json_MapToText(handle, &text);
  }
  RValueSetRefString(&result, text.c_str());
}

void F_JsonDecode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_Free(&result);
  RValue_SetReal(&result, -1.0);
  const RValue* arg = ArgGet(argc, args, 0);
  std::string text;
  if (arg->Kind() == kKindString) {
    if (arg->pRefString == nullptr || arg->pRefString->text == nullptr) return;
    text = arg->pRefString->text;
  } else {
    // A number becomes a text; any other kind is no JSON (json_decode reports nothing).
    double d = 0.0;
    switch (arg->Kind()) {
      case kKindReal:
      case kKindBool: d = arg->val; break;
      case kKindInt32:
      case kKindRef: d = arg->v32; break;
      case kKindInt64: d = static_cast<double>(arg->v64); break;
      default: return;
    }
    const int n = std::snprintf(nullptr, 0, "{ \"default\" : \"%.2f\" }", d);
    if (n <= 0) return;
    text.resize(static_cast<size_t>(n));
    std::snprintf(text.data(), text.size() + 1, "{ \"default\" : \"%.2f\" }", d);
  }
  if (text.size() > 2 && std::memcmp(text.data(), "\xef\xbb\xbf", 3) == 0) text.erase(0, 3);

  size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  size_t last = text.size();
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  const char head = first < last ? text[first] : '\0';
  const char tail = first < last ? text[last - 1] : '\0';
  std::string parsed;
  if (head == '{' && tail == '}') {
    parsed = std::move(text);
  } else if (head == '[' && tail == ']') {
    parsed = "{ \"default\" : " + text + " }";
  } else {
    // The text becomes the string member as it is: quotes, backslashes and control bytes in it
    // are escaped, so every such text decodes.
    parsed = WrappedAsString(text);
  }

  bool failed = false;
  json_object* root = Json_ParseText(parsed.c_str(), &failed);
  if (!json_object_is_type(root, json_type_object)) {
    // Not JSON after all: the text as the "default" string, taken as it is.
    json_object_put(root);
    const std::string again = "{ \"default\" : \"" + parsed + "\" }";
    root = Json_ParseText(again.c_str(), &failed);
  }
  if (json_object_is_type(root, json_type_object)) {
    RValue_SetReal(&result, Json_ObjectToNewMap(root));
  }
  json_object_put(root);
}
