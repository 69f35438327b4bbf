// Script values as JSON text and JSON text as script values. The writer walks arrays, structs and
// the maps and lists of nesting marks with a stack of its own, so any nesting is written without
// deep recursion; the reader is json-c's tokener in strict mode with a depth limit, behind a scan
// that refuses what the tokener lets through and JSON does not allow (NaN and Infinity literals,
// "1." and "-01" numbers, unescaped control characters in strings).
#include "data/json_value.h"

#include <cinttypes>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <json-c/json.h>

#include "data/ds_handles.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/json_map.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/property.h"
#include "value/struct_text.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"
#include "vm/value_text.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsMethod(const RValue* v) {
  return v->Kind() == kKindObject && v->pObj != nullptr && v->pObj->objectKind == kObjectKindFunction;
}

void AppendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string* out, const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out->append(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// An int64: 32-bit range as an integer, a value a double holds exactly as a double, anything
// else as the tagged hexadecimal string.
void WriteInt64(int64_t v, std::string* out) {
  if (v >= -2147483647 && v <= 2147483646) {
    AppendFormat(out, "%d", static_cast<int32_t>(v));
    return;
  }
  const double d = static_cast<double>(v);
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v) {
    Json_WriteDouble(d, out);
    return;
  }
  AppendFormat(out, "\"@i64@%llx$i64$\"", static_cast<unsigned long long>(v));
}

// A value that is not an array or a struct (those the walker handles).
void WriteScalar(const RValue* value, std::string* out) {
  switch (value->Kind()) {
    case kKindReal: Json_WriteDouble(value->val, out); return;
    case kKindString: {
      const RefString* s = value->pRefString;
      Json_WriteString(s != nullptr && s->text != nullptr ? s->text : "", out);
      return;
    }
    case kKindPtr:
      if (value->ptr == nullptr) {
        out->append("null");
      } else {
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        Json_WriteString(text, out);
      }
      return;
    case kKindInt32:
    case kKindRef: AppendFormat(out, "%d", value->v32); return;
    case kKindInt64: WriteInt64(value->v64, out); return;
    case kKindBool: out->append(value->val != 0.0 || std::isnan(value->val) ? "true" : "false"); return;
    default: out->append("null"); return;
  }
}

// One container being written: its guard key and its children still to come.
struct WriteFrame {
  enum class Kind : uint8_t { kArray, kStruct, kMap, kList };
  Kind kind = Kind::kArray;
  const void* key = nullptr;
  RefDynamicArrayOfRValue* array = nullptr;                     // arrays
  std::vector<std::pair<const char*, const RValue*>> members;  // structs
  std::vector<std::pair<std::string, const RValue*>> entries;  // maps: member name and value
  int32_t list = -1;                                           // lists: the handle
  size_t next = 0;
};

// The containers open in one write: the guard against cycles.
using OpenSet = std::unordered_set<const void*>;

// The member name of a map key. A key whose text form may look at containers (an array or a
// struct) sees the open ones in the shared guard set, as the node form's keys do.
void KeyTextInWrite(const RValue* key, const OpenSet& open, std::string* out) {
  const uint32_t kind = key->Kind();
  if (kind != kKindArray && kind != kKindObject) {
    Json_KeyText(key, out);
    return;
  }
  std::vector<std::pair<const void*, int32_t>> added;
  added.reserve(open.size());
  struct Undo {
    std::vector<std::pair<const void*, int32_t>>* added;
    ~Undo() {
      for (auto it = added->rbegin(); it != added->rend(); ++it) RecursionGuardRemove(it->second, it->first);
    }
  } undo{&added};
  for (const void* container : open) added.emplace_back(container, RecursionGuardAdd(container));
  Json_KeyText(key, out);
}

// The members of a map in iteration order; of two keys with one name, the later value goes in
// the earlier one's place (as an object add replaces a member's value).
void CollectMapMembers(const CDS_Map* map, const OpenSet& open, WriteFrame* frame) {
  bool mayRepeat = false;
  map->ForEachEntry([&](const DsMapEntry& entry) {
    const RValue* key = &entry.key;
    if (key->Kind() == kKindString && key->pRefString != nullptr && key->pRefString->text != nullptr) {
      frame->entries.emplace_back(key->pRefString->text, &entry.value);
    } else {
      // Only a key that is not a string with text can give the name of another key.
      std::string name;
      KeyTextInWrite(key, open, &name);
      frame->entries.emplace_back(std::move(name), &entry.value);
      mayRepeat = true;
    }
  });
  if (!mayRepeat) return;
  std::unordered_map<std::string, size_t> at;
  std::vector<std::pair<std::string, const RValue*>> unique;
  unique.reserve(frame->entries.size());
  for (auto& entry : frame->entries) {
    const auto [it, added] = at.emplace(entry.first, unique.size());
    if (added) {
      unique.push_back(std::move(entry));
    } else {
      unique[it->second].second = entry.second;
    }
  }
  frame->entries = std::move(unique);
}

// Opens 'value' when it is a container not already open: writes the opening bracket and pushes
// its frame. Anything else is written whole; a dead container handle or a cycle as null.
void OpenOrWrite(const RValue* value, std::vector<WriteFrame>* stack, OpenSet* open, std::string* out) {
  const uint32_t kind = value->Kind();
  WriteFrame frame;
  if (value->kind > kDsMarkThreshold) {
    int32_t handle = -1;
    const bool named = Json_MarkedHandle(value, &handle);
    if ((value->kind & kDsMarkMap) != 0) {
      frame.kind = WriteFrame::Kind::kMap;
      frame.key = named ? g_DsMaps.Get(handle) : nullptr;
    } else {
      frame.kind = WriteFrame::Kind::kList;
      frame.key = named ? g_DsLists.Get(handle) : nullptr;
      frame.list = handle;
    }
  } else if (kind == kKindArray) {
    frame.array = value->pArray;
    frame.key = value->pArray;
  } else if (kind == kKindObject) {
    frame.kind = WriteFrame::Kind::kStruct;
    frame.key = value->pObj;
  } else {
    WriteScalar(value, out);
    return;
  }
  if (frame.key == nullptr || open->contains(frame.key)) {
    out->append("null");
    return;
  }
  switch (frame.kind) {
    case WriteFrame::Kind::kArray:
    case WriteFrame::Kind::kList: out->push_back('['); break;
    case WriteFrame::Kind::kStruct: {
      QBObjectBase* object = value->pObj;
      for (int32_t id : Struct_MemberIds(object)) {
        const RValue* cell = object->varMap.HasBlock() ? object->varMap.Find(id) : nullptr;
        if (cell == nullptr || cell->Kind() == kKindUnset || IsMethod(cell)) continue;
        const char* name = VariableNameById(id);
        frame.members.emplace_back(name != nullptr ? name : "", cell);
      }
      out->push_back('{');
      break;
    }
    case WriteFrame::Kind::kMap:
      CollectMapMembers(static_cast<const CDS_Map*>(frame.key), *open, &frame);
      out->push_back('{');
      break;
  }
  open->insert(frame.key);
  stack->push_back(std::move(frame));
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Consumes one JSON number at text[*i]; false when it breaks the JSON number grammar.
bool ScanNumber(const char* text, size_t length, size_t* i) {
  size_t j = *i;
  if (text[j] == '-') ++j;
  if (j < length && text[j] == '0') {
    ++j;
    if (j < length && IsDigit(text[j])) return false;  // leading zero
  } else if (j < length && IsDigit(text[j])) {
    while (j < length && IsDigit(text[j])) ++j;
  } else {
    return false;  // "-" alone, "-Infinity"
  }
  if (j < length && text[j] == '.') {
    ++j;
    if (j >= length || !IsDigit(text[j])) return false;  // "1." and "2.e3"
    while (j < length && IsDigit(text[j])) ++j;
  }
  if (j < length && (text[j] == 'e' || text[j] == 'E')) {
    ++j;
    if (j < length && (text[j] == '+' || text[j] == '-')) ++j;
    if (j >= length || !IsDigit(text[j])) return false;
    while (j < length && IsDigit(text[j])) ++j;
  }
  *i = j;
  return true;
}

// The tokens JSON forbids and the strict tokener still accepts. Integer literals of 19 digits or
// more are listed in 'wideIntegers' (their end offsets): the tokener would clamp them to the
// 64-bit range, so they are read as doubles instead.
bool PassesStrictScan(const char* text, size_t length, std::vector<size_t>* wideIntegers) {
  size_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < length; ++i) {
        const unsigned char s = static_cast<unsigned char>(text[i]);
        if (s == '"') break;
        if (s < 0x20) return false;
        if (s == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || IsDigit(c)) {
      const size_t start = i;
      if (!ScanNumber(text, length, &i)) return false;
      size_t digits = 0;
      bool integer = true;
      for (size_t k = start; k < i; ++k) {
        if (IsDigit(text[k])) ++digits;
        else if (text[k] != '-') integer = false;
      }
      if (integer && digits >= 19) wideIntegers->push_back(i);
    } else if (IsLetter(c)) {
      const size_t start = i;
      while (i < length && (IsLetter(text[i]) || IsDigit(text[i]))) ++i;
      const size_t n = i - start;
      const char* word = text + start;
      if (!((n == 4 && std::memcmp(word, "true", 4) == 0) || (n == 5 && std::memcmp(word, "false", 5) == 0) ||
            (n == 4 && std::memcmp(word, "null", 4) == 0))) {
        return false;
      }
    } else {
      ++i;
    }
  }
  return true;
}

}  // namespace

void Json_WriteDouble(double d, std::string* out) {
  if (std::isnan(d)) {
    out->append("\"nan\"");
    return;
  }
  if (std::isinf(d)) {
    out->append(d > 0 ? "\"infinity\"" : "\"-infinity\"");
    return;
  }
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.32g", d);
  if (n <= 0) return;
  out->append(text, static_cast<size_t>(n));
  if (std::memchr(text, '.', static_cast<size_t>(n)) == nullptr) out->append(".0");
}

void Json_WriteString(const char* text, std::string* out) {
  out->push_back('"');
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\b': out->append("\\b"); break;
      case '\t': out->append("\\t"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '"': out->append("\\\""); break;
      case '/': out->append("\\/"); break;
      case '\\': out->append("\\\\"); break;
      default:
        if (c < 0x20) {
          const char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15]};
          out->append(escape, sizeof escape);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

void Json_KeyText(const RValue* key, std::string* out) {
  if (key->Kind() == kKindString && key->pRefString != nullptr && key->pRefString->text != nullptr) {
    out->append(key->pRefString->text);
    return;
  }
  struct Block {
    char* p = nullptr;
    ~Block() { MemoryManager::Free(p); }
  } block;
  int32_t capacity = 0;
  char* cursor = nullptr;
  // Not the outermost text conversion: the guard set of the conversion around it stays.
  struct Nesting {
    Nesting() { ++g_TextFormNesting; }
    ~Nesting() { --g_TextFormNesting; }
  } nesting;
  RValueToString(&cursor, &block.p, &capacity, key);
  if (block.p != nullptr) out->append(block.p, static_cast<size_t>(cursor - block.p));
}

void Json_WriteValue(const RValue* value, std::string* out) {
  DsMutexHold hold;
  std::vector<WriteFrame> stack;
  OpenSet open;
  OpenOrWrite(value, &stack, &open, out);
  while (!stack.empty()) {
    WriteFrame& frame = stack.back();
    const RValue* child = nullptr;
    const char* name = nullptr;
    const size_t index = frame.next++;
    switch (frame.kind) {
      case WriteFrame::Kind::kArray:
        if (index < static_cast<size_t>(frame.array->length)) child = frame.array->Item(static_cast<int32_t>(index));
        break;
      case WriteFrame::Kind::kList: {
        // Read through the handle at each step: the list is only ever looked at, never held.
        const CDS_List* list = g_DsLists.Get(frame.list);
        if (list == frame.key && index < static_cast<size_t>(list->Size())) {
          child = list->GetItem(static_cast<int32_t>(index));
        }
        break;
      }
      case WriteFrame::Kind::kStruct:
        if (index < frame.members.size()) {
          name = frame.members[index].first;
          child = frame.members[index].second;
        }
        break;
      case WriteFrame::Kind::kMap:
        if (index < frame.entries.size()) {
          name = frame.entries[index].first.c_str();
          child = frame.entries[index].second;
        }
        break;
    }
    if (child == nullptr) {
      const bool isObject = frame.kind == WriteFrame::Kind::kStruct || frame.kind == WriteFrame::Kind::kMap;
      out->append(isObject ? " }" : " ]");
      open.erase(frame.key);
      stack.pop_back();
      continue;
    }
    out->append(index == 0 ? " " : ", ");
    if (name != nullptr) {
      Json_WriteString(name, out);
      out->append(": ");
    }
    OpenOrWrite(child, &stack, &open, out);  // may reallocate 'stack': 'frame' is not used after
  }
}

void Json_WriteNode(json_object* node, std::string* out) {
  switch (json_object_get_type(node)) {
    case json_type_null: out->append("null"); return;
    case json_type_boolean: out->append(json_object_get_boolean(node) ? "true" : "false"); return;
    case json_type_double: Json_WriteDouble(json_object_get_double(node), out); return;
    case json_type_int: {
      const int64_t v = json_object_get_int64(node);
      if (v >= INT32_MIN && v <= INT32_MAX) {
        AppendFormat(out, "%d", static_cast<int32_t>(v));
      } else {
        AppendFormat(out, "%" PRId64, v);
      }
      return;
    }
    case json_type_string: Json_WriteString(json_object_get_string(node), out); return;
    case json_type_array: {
      out->push_back('[');
      const size_t n = json_object_array_length(node);
      for (size_t i = 0; i < n; ++i) {
        out->append(i == 0 ? " " : ", ");
        Json_WriteNode(json_object_array_get_idx(node, i), out);
      }
      out->append(" ]");
      return;
    }
    case json_type_object: {
      out->push_back('{');
      bool first = true;
      json_object_object_foreach(node, key, member) {
        out->append(first ? " " : ", ");
        first = false;
        Json_WriteString(key, out);
        out->append(": ");
        Json_WriteNode(member, out);
      }
      out->append(" }");
      return;
    }
  }
}

json_object* Json_ParseText(const char* text, bool* failed) {
  *failed = true;
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  std::vector<size_t> wideIntegers;
  if (length > static_cast<size_t>(INT_MAX) - 64 || !PassesStrictScan(text, length, &wideIntegers)) {
    return nullptr;
  }
  std::string widened;
  if (!wideIntegers.empty()) {
    // "e0" after each wide integer makes it a double literal of the same value.
    widened.reserve(length + 2 * wideIntegers.size());
    size_t from = 0;
    for (size_t end : wideIntegers) {
      widened.append(text + from, end - from);
      widened.append("e0");
      from = end;
    }
    widened.append(text + from, length - from);
    if (widened.size() > static_cast<size_t>(INT_MAX) - 1) return nullptr;
    text = widened.c_str();
    length = widened.size();
  }
  json_tokener* tokener = json_tokener_new_ex(kJsonMaxDepth);
  if (tokener == nullptr) return nullptr;
  json_tokener_set_flags(tokener, JSON_TOKENER_STRICT);
  // The terminator goes in too: it ends a top-level number or word.
  json_object* root = json_tokener_parse_ex(tokener, text, static_cast<int>(length + 1));
  bool ok = json_tokener_get_error(tokener) == json_tokener_success;
  if (ok) {
    for (size_t i = json_tokener_get_parse_end(tokener); i < length; ++i) {
      if (!IsJsonSpace(text[i])) ok = false;
    }
  }
  json_tokener_free(tokener);
  if (!ok) {
    json_object_put(root);
    return nullptr;
  }
  *failed = false;
  return root;
}

void Json_ToValue(RValue* value, json_object* node) {
  switch (json_object_get_type(node)) {
    case json_type_null:
      value->ptr = nullptr;
      value->flags = 0;
      value->kind = kKindPtr;
      return;
    case json_type_boolean:
    case json_type_int:
    case json_type_double:
    case json_type_string: Json_ScalarToValue(value, node); return;
    case json_type_object: {
      QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
      value->pObj = object;
      value->flags = 0;
      value->kind = kKindObject;
      Object_SetupPrototype(object);
      object->SetClassName("___struct___");
      json_object_object_foreach(node, key, member) {
        ScopedRValue child;
        Json_ToValue(child.get(), member);
        object->AddValueMember(key, child.get(), kFlagsAllMember);
      }
      return;
    }
    case json_type_array: {
      RefDynamicArrayOfRValue* array = ArrayCreate();
      value->pArray = array;
      value->flags = 0;
      value->kind = kKindArray;
      const size_t n = json_object_array_length(node);
      if (n == 0 || n > static_cast<size_t>(INT32_MAX) || !array->Resize(static_cast<int32_t>(n))) return;
      const int64_t savedOwner = g_CurrentArrayOwner;
      g_CurrentArrayOwner = 0;
      for (size_t i = n; i-- > 0;) {
        ScopedRValue child;
        Json_ToValue(child.get(), json_object_array_get_idx(node, i));
        PushContextStack(array);
        RValue_Assign(array->Item(static_cast<int32_t>(i)), child.get());
        PopContextStack(1);
      }
      g_CurrentArrayOwner = savedOwner;
      return;
    }
  }
}

bool Json_ParseToValue(RValue* value, const char* text) {
  RValue_Free(value);
  if (text == nullptr) return true;
  bool failed = false;
  json_object* root = Json_ParseText(text, &failed);
  if (root == nullptr) return false;
  Json_ToValue(value, root);
  json_object_put(root);
  return true;
}

void F_JsonStringify(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) {
    ReportError("json_stringify expects a parameter");
    return;
  }
  std::string text;
  Json_WriteValue(&args[0], &text);
  RValueSetRefString(&result, text.c_str());
}

void F_JsonParse(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1 || args[0].Kind() != kKindString) {
    ReportError("json_parse : expects a string argument");
    return;
  }
  RValue_Free(&result);
  const RefString* record = args[0].pRefString;
  if (record == nullptr || record->text == nullptr) return;
  if (!Json_ParseToValue(&result, record->text)) ReportError("JSON parse error");
}

void Json_RegisterValueBuiltins() {
  static const BuiltinDef kDefs[] = {
      {"json_encode", F_JsonEncode, 1},
      {"json_decode", F_JsonDecode, 1},
      {"json_stringify", F_JsonStringify, 1},
      {"json_parse", F_JsonParse, 1},
  };
  CodeRegisterBuiltins(kDefs, sizeof kDefs / sizeof kDefs[0]);
}
