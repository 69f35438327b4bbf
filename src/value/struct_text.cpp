// Struct text forms and the JSON form of a struct (see the header).
#include "value/struct_text.h"

#include <vector>

#include "platform/memory_manager.h"
#include "value/object.h"
#include "value/value_services.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/array_element.h"
#include "vm/errors.h"
#include "vm/value_text.h"

namespace {

// A growable text block (memory manager) freed when the scope ends, also when a report raises.
struct TextBlock {
  char* text = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;

  explicit TextBlock(int32_t initial) {
    text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(initial), __FILE__, __LINE__, false));
    if (text != nullptr) {
      text[0] = '\0';
      capacity = initial;
    }
    cursor = text;
  }
  ~TextBlock() { MemoryManager::Free(text); }
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;

  void Append(const char* piece) { TextAppend(&cursor, &text, &capacity, piece); }
  const char* Text() const { return text != nullptr ? text : ""; }
};


// Appends one member's value; 'self' is the object values are read for.
void AppendMemberValue(TextBlock& out, const RValue* cell, QBObjectBase* self) {
  if (cell->Kind() == kKindUndefined) {
    out.Append("undefined");
    return;
  }
  if (cell->kind == kKindObject && RecursionGuardContains(cell->pObj)) {
    out.Append("\"Warning: recursive struct found\"");
    return;
  }
  RValue value;
  RValue_SetUndefined(&value);
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&value};
  ArrayGetElement(&value, cell, self, kNoArrayIndex, false, false);
  if (value.Kind() == kKindUndefined) {
    ReportError("unable to add undefined to a string");
    return;
  }
  TextBlock text(256);
  RValueToString(&text.cursor, &text.text, &text.capacity, &value);
  out.Append(text.Text());
}

// Appends the members of 'object' (values read for 'self'), separated by ", ".
void AppendMembers(TextBlock& out, QBObjectBase* object, QBObjectBase* self) {
  int32_t printed = 0;
  for (int32_t id : Struct_MemberIds(object)) {
    const RValue* cell = object->varMap.HasBlock() ? object->varMap.Find(id) : nullptr;
    if (cell == nullptr || cell->Kind() == kKindUnset) continue;
    if (printed++ > 0) out.Append(", ");
    const char* name = VariableNameById(id);
    if (name != nullptr) out.Append(name);
    out.Append(" : ");
    AppendMemberValue(out, cell, self);
  }
}

void SetResultText(RValue& result, const TextBlock& text) {
  RValue_Free(&result);
  RValueSetString(&result, text.Text());
}

// Built-in handlers receive their self as an instance pointer; every object class derives from
// QBObjectBase alone, so the pointer is the object's address.
QBObjectBase* AsObject(CInstance* self) { return reinterpret_cast<QBObjectBase*>(self); }

}  // namespace

std::vector<int32_t> Struct_MemberIds(QBObjectBase* object) {
  std::vector<int32_t> ids;
  if (!object->varMap.HasBlock()) return ids;
  ids.reserve(static_cast<size_t>(object->varMap.Count()));
  object->varMap.ForEach([&ids](CObjectVarMap::Entry& e) { ids.push_back(e.id); });
  return ids;
}

void StructToString(RValue& result, CInstance* selfInstance, CInstance* other, int32_t argc,
                    RValue* args) {
  QBObjectBase* self = AsObject(selfInstance);
  TextBlock text(64);
  text.Append("{ ");
  if (self != nullptr) AppendMembers(text, self, self);
  text.Append(" }");
  SetResultText(result, text);
}

void BuiltinClassToString(RValue& result, CInstance* selfInstance, CInstance* other, int32_t argc,
                          RValue* args) {
  QBObjectBase* self = AsObject(selfInstance);
  TextBlock text(64);
  text.Append("{ ");
  for (QBObjectBase* o = self; o != nullptr; o = o->prototype) {
    if (o != self) text.Append(", ");
    AppendMembers(text, o, self);
  }
  text.Append(" }");
  SetResultText(result, text);
}
