// Script values as JSON text and JSON text as script values. The writer walks arrays and structs
// with a stack of its own, so any nesting is written without deep recursion; the reader is
// json-c's tokener in strict mode with a depth limit, behind a scan that refuses what the tokener
// lets through and JSON does not allow (NaN and Infinity literals, "1." and "-01" numbers,
// unescaped control characters in strings).
#include "data/json_value.h"

#include <cinttypes>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include <json-c/json.h>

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

namespace {

constexpr uint32_t kMapMark = 0x80000000u;   // a real holding an owned ds_map index
constexpr uint32_t kListMark = 0x40000000u;  // a real holding an owned ds_list index
constexpr char kInt64Head[] = "@i64@";
constexpr char kInt64Tail[] = "$i64$";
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
  AppendFormat(out, "\"%s%llx%s\"", kInt64Head, static_cast<unsigned long long>(v), kInt64Tail);
}

// A value that is not an array or a struct (those the walker handles).
void WriteScalar(const RValue* value, std::string* out) {
  if ((value->kind & (kMapMark | kListMark)) != 0) {
    // A marked value names a container of the map and list tables; none is live here.
    out->append("null");
    return;
  }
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

// One array or struct being written: its guard key, and its children still to come.
struct WriteFrame {
  const void* key = nullptr;
  RefDynamicArrayOfRValue* array = nullptr;                     // arrays
  std::vector<std::pair<const char*, const RValue*>> members;  // structs
  size_t next = 0;
};

// Opens 'value' when it is an array or a struct not already open: writes the opening bracket and
// pushes its frame. Anything else is written whole.
void OpenOrWrite(const RValue* value, std::vector<WriteFrame>* stack,
                 std::unordered_set<const void*>* open, std::string* out) {
  const uint32_t kind = value->Kind();
  const bool marked = (value->kind & (kMapMark | kListMark)) != 0;
  if (marked || (kind != kKindArray && kind != kKindObject)) {
    WriteScalar(value, out);
    return;
  }
  const void* key = kind == kKindArray ? static_cast<const void*>(value->pArray)
                                       : static_cast<const void*>(value->pObj);
  if (key == nullptr || !open->insert(key).second) {
    out->append("null");
    return;
  }
  WriteFrame frame;
  frame.key = key;
  if (kind == kKindArray) {
    frame.array = value->pArray;
    out->push_back('[');
  } else {
    QBObjectBase* object = value->pObj;
    for (int32_t id : Struct_MemberIds(object)) {
      const RValue* cell = object->varMap != nullptr ? object->varMap->Find(id) : nullptr;
      if (cell == nullptr || cell->Kind() == kKindUnset || IsMethod(cell)) continue;
      const char* name = VariableNameById(id);
      frame.members.emplace_back(name != nullptr ? name : "", cell);
    }
    out->push_back('{');
  }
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

bool IsTaggedInt64(const char* text, size_t length) {
  return length > 10 && std::strncmp(text, kInt64Head, 5) == 0 &&
         std::memcmp(text + length - 5, kInt64Tail, 5) == 0;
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

void Json_WriteValue(const RValue* value, std::string* out) {
  std::vector<WriteFrame> stack;
  std::unordered_set<const void*> open;
  OpenOrWrite(value, &stack, &open, out);
  while (!stack.empty()) {
    WriteFrame& frame = stack.back();
    const bool isArray = frame.array != nullptr;
    const size_t count = isArray ? static_cast<size_t>(frame.array->length) : frame.members.size();
    if (frame.next >= count) {
      out->append(isArray ? " ]" : " }");
      open.erase(frame.key);
      stack.pop_back();
      continue;
    }
    const size_t index = frame.next++;
    out->append(index == 0 ? " " : ", ");
    const RValue* child;
    if (isArray) {
      child = frame.array->Item(static_cast<int32_t>(index));
    } else {
      Json_WriteString(frame.members[index].first, out);
      out->append(": ");
      child = frame.members[index].second;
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
    case json_type_boolean: RValue_SetReal(value, json_object_get_boolean(node) ? 1.0 : 0.0); return;
    case json_type_int:
    case json_type_double: RValue_SetReal(value, json_object_get_double(node)); return;
    case json_type_string: {
      const char* text = json_object_get_string(node);
      const size_t length = std::strlen(text);
      if (IsTaggedInt64(text, length)) {
        // "@i64@%llx": hexadecimal digits after the tag, stopping at the first other character.
        value->v64 = static_cast<int64_t>(std::strtoull(text + 5, nullptr, 16));
        value->flags = 0;
        value->kind = kKindInt64;
      } else {
        RValueSetString(value, text);
      }
      return;
    }
    case json_type_object: {
      QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
      value->pObj = object;
      value->flags = 0;
      value->kind = kKindObject;
      Object_SetupPrototype(object);
      object->className = "___struct___";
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
      {"json_stringify", F_JsonStringify, 1},
      {"json_parse", F_JsonParse, 1},
  };
  CodeRegisterBuiltins(kDefs, sizeof kDefs / sizeof kDefs[0]);
}
