// The containers' text form: value records in the current and older layouts, the version words
// of the six container records, the hexadecimal text and the older map-only text.
// A read first checks every count against the bytes left and reads all values into a temporary
// batch; only a text read whole replaces the container's contents (a map is cleared first
// whatever the text holds), so a refused text leaves the container as it was.
#include "data/ds_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "data/ds_container_store.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/stream.h"
#include "value/array.h"
#include "value/gc.h"
#include "vm/method_calls.h"

namespace {

// Version words: the kind's hundred plus 1, 2 or 3; writing uses 3.
constexpr int32_t kVersionStack = 100;
constexpr int32_t kVersionQueue = 200;
constexpr int32_t kVersionList = 300;
constexpr int32_t kVersionMap = 400;
constexpr int32_t kVersionPriority = 500;
constexpr int32_t kVersionGrid = 600;
constexpr int32_t kVersionCurrent = 3;

// The fewest bytes a value record takes (its kind word): bounds every count read from a text.
constexpr int64_t kMinRecordBytes = 4;

// ---- Writing ----

// The arrays being written, outermost first, to catch an array that holds itself.
using ArrayPath = std::vector<const RefDynamicArrayOfRValue*>;

void WriteValue(CStream* stream, const RValue* value, ArrayPath* path) {
  const uint32_t kind = value->Kind();
  stream->WriteInteger(static_cast<int32_t>(kind));
  switch (kind) {
    case kKindReal:
      stream->WriteReal(value->val);
      break;
    case kKindBool:
      stream->WriteReal(value->val != 0.0 ? 1.0 : 0.0);
      break;
    case kKindString:
      stream->WriteString(value->pRefString != nullptr ? value->pRefString->text : nullptr);
      break;
    case kKindArray: {
      const RefDynamicArrayOfRValue* array = value->pArray;
      if (array == nullptr || static_cast<int32_t>(path->size()) >= kDsTextMaxDepth ||
          std::find(path->begin(), path->end(), array) != path->end()) {
        stream->WriteInteger(0);
        break;
      }
      stream->WriteInteger(array->length);
      path->push_back(array);
      for (int32_t i = 0; i < array->length; ++i) WriteValue(stream, array->items + i, path);
      path->pop_back();
      break;
    }
    case kKindPtr:
    case kKindInt64:
    case kKindRef:
      stream->WriteInt64(value->v64);
      break;
    case kKindUndefined:
      break;
    case kKindInt32:
      stream->WriteInteger(value->v32);
      break;
    default:
      g_pOutputConsole->Output("Attempting to WriteValue for unsupported type %d\n",
                               static_cast<int32_t>(value->kind));
      break;
  }
}

// ---- Reading ----

int64_t BytesLeft(const CStream* stream) {
  return std::max<int64_t>(0, int64_t{stream->GetSize()} - stream->GetPosition());
}

// Whether 'count' items of 'recordsEach' value records each can be in the bytes left.
bool CountFits(const CStream* stream, int64_t count, int64_t recordsEach) {
  return count >= 0 && count <= BytesLeft(stream) / (recordsEach * kMinRecordBytes);
}

// 'out' (holding nothing) becomes a string that takes over 'text' (null: the empty text).
void SetStringTaking(RValue* out, char* text) {
  out->flags = 0;
  out->kind = kKindString;
  out->pRefString = text != nullptr ? RefString_Adopt(text, static_cast<int32_t>(std::strlen(text)))
                                    : RefString_Create(nullptr, 0);
}

bool ReadValue(CStream* stream, RValue* out, int32_t layout, int32_t depth);

// 'out' (holding nothing) becomes a new array of 'count' records read in 'layout'; the array's
// items sit at depth + 1.
bool ReadArray(CStream* stream, RValue* out, int32_t layout, int32_t depth, int32_t count) {
  if (depth > kDsTextMaxDepth || !CountFits(stream, count, 1)) return false;
  RefDynamicArrayOfRValue* array = ArrayCreate();
  out->pArray = array;
  out->flags = 0;
  out->kind = kKindArray;  // from here 'out' holds the array's one reference
  if (!array->Resize(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    RValue* item = array->Item(i);
    const bool read = ReadValue(stream, item, layout, depth + 1);
    if (item->Kind() == kKindArray && item->pArray != nullptr) GCWriteBarrier(array, item->pArray);
    if (!read) return false;
  }
  return true;
}

// 'out' (holding nothing) becomes an array of 'rows' arrays (at depth + 1), each an int32
// length and that many records.
bool ReadRows(CStream* stream, RValue* out, int32_t layout, int32_t depth, int32_t rows) {
  if (!CountFits(stream, rows, 1)) return false;
  RefDynamicArrayOfRValue* array = ArrayCreate();
  out->pArray = array;
  out->flags = 0;
  out->kind = kKindArray;
  if (!array->Resize(rows)) return false;
  for (int32_t i = 0; i < rows; ++i) {
    RValue* row = array->Item(i);
    RValue_SetUndefined(row);
    const bool read = ReadArray(stream, row, layout, depth + 1, stream->ReadInteger());
    if (row->Kind() == kKindArray && row->pArray != nullptr) GCWriteBarrier(array, row->pArray);
    if (!read) return false;
  }
  return true;
}

// Layout 1: kind and real unused, then the text.
bool ReadTextOnly(CStream* stream, RValue* out) {
  stream->ReadInteger();
  stream->ReadReal();
  SetStringTaking(out, stream->ReadStringNew());
  return true;
}

// Layout 2: reals, texts and arrays of rows; any other kind has no body. Only kinds whose
// all-zero payload is a sound value keep their kind; the rest (structs, accessors, vectors,
// iterators, marked or unknown words) read as undefined, never as a null object.
bool ReadRowsLayout(CStream* stream, RValue* out, int32_t depth) {
  const uint32_t kind = static_cast<uint32_t>(stream->ReadInteger());
  switch (kind) {
    case kKindReal:
      RValue_SetReal(out, stream->ReadReal());
      return true;
    case kKindString:
      SetStringTaking(out, stream->ReadStringNew());
      return true;
    case kKindArray:
      return ReadRows(stream, out, kDsLayoutRows, depth, stream->ReadInteger());
    case kKindPtr:
    case kKindInt32:
    case kKindInt64:
    case kKindNull:
    case kKindBool:
    case kKindRef:
      out->kind = kind;  // payload 0
      return true;
    default:
      return true;  // undefined
  }
}

// Layouts 0 and 3, which differ only in arrays. The whole kind word selects the body: a word
// carrying flag bits is an unsupported kind, so no nesting mark is ever read back.
bool ReadCurrent(CStream* stream, RValue* out, int32_t layout, int32_t depth) {
  const int32_t kindWord = stream->ReadInteger();
  switch (static_cast<uint32_t>(kindWord)) {
    case kKindReal:
    case kKindBool:
      out->val = stream->ReadReal();
      out->kind = static_cast<uint32_t>(kindWord);
      return true;
    case kKindString:
      SetStringTaking(out, stream->ReadStringNew());
      return true;
    case kKindArray: {
      const int32_t count = stream->ReadInteger();
      if (layout == kDsLayoutOneOrRows) {
        if (count == 1) return ReadArray(stream, out, layout, depth, stream->ReadInteger());
        return ReadRows(stream, out, layout, depth, count);
      }
      return ReadArray(stream, out, layout, depth, count);
    }
    case kKindPtr:
    case kKindInt64:
    case kKindRef:
      out->v64 = stream->ReadInt64();
      out->kind = static_cast<uint32_t>(kindWord);
      return true;
    case kKindUndefined:
      return true;
    case kKindInt32:
      out->v32 = stream->ReadInteger();
      out->kind = kKindInt32;
      return true;
    default:
      g_pOutputConsole->Output("Attempting to ReadValue for unsupported type %d\n", kindWord);
      return true;
  }
}

// Reads one record into 'out' (holding nothing). On failure 'out' may hold a partly built
// value; the caller releases it.
bool ReadValue(CStream* stream, RValue* out, int32_t layout, int32_t depth) {
  RValue_SetUndefined(out);
  if (depth > kDsTextMaxDepth) return false;
  switch (layout) {
    case kDsLayoutTextOnly: return ReadTextOnly(stream, out);
    case kDsLayoutRows: return ReadRowsLayout(stream, out, depth);
    default: return ReadCurrent(stream, out, layout, depth);
  }
}

// Values read from a text before they go into a container; released when the batch goes (the
// container holds its own copies by then).
class ValueBatch {
 public:
  ValueBatch() = default;
  ~ValueBatch() {
    for (RValue& v : values_) RValue_Free(&v);
  }
  ValueBatch(const ValueBatch&) = delete;
  ValueBatch& operator=(const ValueBatch&) = delete;

  // Appends 'count' records read in 'layout' (the count already checked against the bytes
  // left); false when one is refused.
  bool Read(CStream* stream, int64_t count, int32_t layout) {
    values_.reserve(values_.size() + static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      values_.emplace_back();
      if (!DsReadValue(stream, &values_.back(), layout)) return false;
    }
    return true;
  }
  const RValue* At(int64_t i) const { return &values_[static_cast<size_t>(i)]; }

 private:
  std::vector<RValue> values_;
};

// Decodes 'text' into 'stream' and reads the version word: the layout it selects (layout 1
// whenever 'legacy'), or -1 when the word is not one of base + 1..3.
int32_t OpenText(CStream* stream, const char* text, int32_t base, bool legacy) {
  stream->ConvertFromString(text);
  const int32_t version = stream->ReadInteger();
  if (version < base + 1 || version > base + kVersionCurrent) return -1;
  if (legacy) return kDsLayoutTextOnly;
  switch (version - base) {
    case 1: return kDsLayoutRows;
    case 2: return kDsLayoutOneOrRows;
    default: return kDsLayoutCurrent;
  }
}

// Starts a container's text with the version word this writer gives.
void BeginText(CStream* stream, int32_t base) { stream->WriteInteger(base + kVersionCurrent); }

// ---- The older map text ----

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(c - 'A' + 10);
}

// 'out' (holding nothing) becomes the text of 'bytes' (up to a NUL among them), or the real
// whose IEEE 754 bytes they are, most significant first: fewer than 8 fill the high bytes,
// bytes past the eighth are ignored.
void SetLegacyValue(RValue* out, const std::string& bytes, bool isText) {
  if (isText) {
    RValueSetString(out, bytes.c_str());
    return;
  }
  uint64_t bits = 0;
  const size_t used = std::min<size_t>(bytes.size(), 8);
  for (size_t i = 0; i < used; ++i) {
    bits |= uint64_t{static_cast<uint8_t>(bytes[i])} << (56 - 8 * i);
  }
  RValue_SetReal(out, std::bit_cast<double>(bits));
}

}  // namespace

// ---- Shared entry points ----

std::string DsContainerText(CStream* stream) {
  char* text = nullptr;
  stream->ConvertToString(&text);
  if (text == nullptr) return std::string();
  std::string out(text);
  MemoryManager::Free(text);
  return out;
}

void DsWriteValue(CStream* stream, const RValue* value) {
  ArrayPath path;
  WriteValue(stream, value, &path);
}

bool DsReadValue(CStream* stream, RValue* value, int32_t layout) {
  if (ReadValue(stream, value, layout, 0)) return true;
  RValue_Free(value);
  return false;
}

std::string DsReadHexText(const char** cursor) {
  std::string bytes;
  const char* p = *cursor;
  while (IsHexDigit(p[0]) && IsHexDigit(p[1])) {
    bytes.push_back(static_cast<char>(HexDigitValue(p[0]) << 4 | HexDigitValue(p[1])));
    p += 2;
  }
  *cursor = p;
  return bytes;
}

// ---- Stack ----

std::string CDS_Stack::WriteToString() const {
  CStream stream(0);
  BeginText(&stream, kVersionStack);
  stream.WriteInteger(m_count);
  for (int32_t i = 0; i < m_count; ++i) DsWriteValue(&stream, &m_pItems[i]);
  return DsContainerText(&stream);
}

bool CDS_Stack::ReadFromString(const char* text, bool legacy) {
  CStream stream(0);
  const int32_t layout = OpenText(&stream, text, kVersionStack, legacy);
  if (layout < 0) return false;
  const int32_t count = stream.ReadInteger();
  ValueBatch values;
  if (!CountFits(&stream, count, 1) || !values.Read(&stream, count, layout)) return false;
  Clear();
  if (count > 0) {
    m_pItems = DsAllocValues(count);
    if (m_pItems == nullptr) return false;
    m_capacity = count;
  }
  for (int32_t i = 0; i < count; ++i) Store(&m_pItems[i], values.At(i));
  m_count = count;
  return true;
}

// ---- Queue ----

std::string CDS_Queue::WriteToString() const {
  CStream stream(0);
  BeginText(&stream, kVersionQueue);
  stream.WriteInteger(m_tail);
  stream.WriteInteger(m_head);
  stream.WriteInteger(m_capacity);
  for (int32_t i = 0; i < m_capacity; ++i) DsWriteValue(&stream, &m_pItems[i]);
  return DsContainerText(&stream);
}

// Every slot is read, but only head..tail-1 keep a string, array or struct: the queue's other
// slots never hold a reference (compaction overwrites them unreleased).
bool CDS_Queue::ReadFromString(const char* text, bool legacy) {
  CStream stream(0);
  const int32_t layout = OpenText(&stream, text, kVersionQueue, legacy);
  if (layout < 0) return false;
  const int32_t tail = stream.ReadInteger();
  const int32_t head = stream.ReadInteger();
  const int32_t capacity = stream.ReadInteger();
  if (head < 0 || head > tail || tail > capacity) return false;
  ValueBatch values;
  if (!CountFits(&stream, capacity, 1) || !values.Read(&stream, capacity, layout)) return false;
  Clear();
  if (capacity > 0) {
    m_pItems = DsAllocValues(capacity);
    if (m_pItems == nullptr) return false;
    m_capacity = capacity;
  }
  for (int32_t i = 0; i < capacity; ++i) {
    const RValue* value = values.At(i);
    if (i < head || i >= tail) {
      if (RValue_IsHoldingKind(value->kind)) {
        RValue_SetUndefined(&m_pItems[i]);
      } else {
        m_pItems[i] = *value;
      }
      continue;
    }
    Store(&m_pItems[i], value);
  }
  m_head = head;
  m_tail = tail;
  return true;
}

// ---- List ----

std::string CDS_List::WriteToString() const {
  CStream stream(0);
  BeginText(&stream, kVersionList);
  stream.WriteInteger(count_);
  for (int32_t i = 0; i < count_; ++i) DsWriteValue(&stream, &items_[i]);
  return DsContainerText(&stream);
}

bool CDS_List::ReadFromString(const char* text, bool legacy) {
  CStream stream(0);
  const int32_t layout = OpenText(&stream, text, kVersionList, legacy);
  if (layout < 0) return false;
  const int32_t count = stream.ReadInteger();
  ValueBatch values;
  if (!CountFits(&stream, count, 1) || !values.Read(&stream, count, layout)) return false;
  Clear();
  // Storage of exactly 'count' slots: the cleared slots hold no reference.
  MemoryManager::Free(items_);
  items_ = nullptr;
  capacity_ = 0;
  if (!Reserve(count)) return false;
  for (int32_t i = 0; i < count; ++i) Add(values.At(i));
  return true;
}

// ---- Map ----

std::string CDS_Map::WriteToString() const {
  CStream stream(0);
  BeginText(&stream, kVersionMap);
  stream.WriteInteger(table_.entryCount);
  ForEachEntry([&stream](const DsMapEntry& e) {
    DsWriteValue(&stream, &e.key);
    DsWriteValue(&stream, &e.value);
  });
  return DsContainerText(&stream);
}

// The older text: entries "flag:key:value" joined by ',' (bit 0 of the flag: the key is a text,
// bit 1: the value is). Each entry is appended without looking for an equal key. A break in
// that grammar ends the read: the entries before it stay and the read gives false.
bool CDS_Map::ReadFromString(const char* text) {
  Clear();
  if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
  if (text[1] == ':') {
    const char* p = text;
    while (*p != '\0') {
      const char flag = *p++;
      if (*p++ != ':') return false;
      const std::string keyBytes = DsReadHexText(&p);
      if (*p++ != ':') return false;
      const std::string valueBytes = DsReadHexText(&p);
      if (*p != ',' && *p != '\0') return false;
      if (*p == ',') ++p;
      ScopedRValue key;
      ScopedRValue value;
      SetLegacyValue(key.get(), keyBytes, (flag & 1) != 0);
      SetLegacyValue(value.get(), valueBytes, (flag & 2) != 0);
      EnsureProxy(key.get(), value.get());
      Append(key.get(), value.get(), DsKeyHash(key.get()));
    }
    return true;
  }
  CStream stream(0);
  const int32_t layout = OpenText(&stream, text, kVersionMap, false);
  if (layout < 0) return false;
  const int32_t count = stream.ReadInteger();
  ValueBatch values;
  if (!CountFits(&stream, count, 2) || !values.Read(&stream, int64_t{count} * 2, layout)) return false;
  for (int32_t i = 0; i < count; ++i) Add(values.At(2 * int64_t{i}), values.At(2 * int64_t{i} + 1));
  return true;
}

// ---- Priority queue ----

std::string CDS_Priority::WriteToString() const {
  CStream stream(0);
  BeginText(&stream, kVersionPriority);
  stream.WriteInteger(m_count);
  for (int32_t i = 0; i < m_count; ++i) DsWriteValue(&stream, &m_pPriorities[i]);
  for (int32_t i = 0; i < m_count; ++i) DsWriteValue(&stream, &m_pValues[i]);
  return DsContainerText(&stream);
}

bool CDS_Priority::ReadFromString(const char* text, bool legacy) {
  CStream stream(0);
  const int32_t layout = OpenText(&stream, text, kVersionPriority, legacy);
  if (layout < 0) return false;
  const int32_t count = stream.ReadInteger();
  ValueBatch values;  // the priorities, then the values
  if (!CountFits(&stream, count, 2) || !values.Read(&stream, int64_t{count} * 2, layout)) return false;
  Clear();
  if (count > 0) {
    m_pPriorities = DsAllocValues(count);
    m_pValues = DsAllocValues(count);
    if (m_pPriorities == nullptr || m_pValues == nullptr) {
      DsFreeValues(m_pPriorities);
      DsFreeValues(m_pValues);
      m_pPriorities = nullptr;
      m_pValues = nullptr;
      return false;
    }
    m_priorityCapacity = count;
    m_valueCapacity = count;
  }
  for (int32_t i = 0; i < count; ++i) {
    Store(&m_pPriorities[i], values.At(i));
    Store(&m_pValues[i], values.At(int64_t{count} + i));
  }
  m_count = count;
  return true;
}

// ---- Grid ----

std::string CDS_Grid::WriteToString() const {
  CStream stream(0);
  BeginText(&stream, kVersionGrid);
  stream.WriteInteger(m_width);
  stream.WriteInteger(m_height);
  // A grid without a block (a side 0 or below) has no cells, however long its other side.
  for (int32_t x = 0; HasBlock() && x < m_width; ++x) {
    for (int32_t y = 0; y < m_height; ++y) DsWriteValue(&stream, Cell(x, y));
  }
  return DsContainerText(&stream);
}

bool CDS_Grid::ReadFromString(const char* text, bool legacy) {
  CStream stream(0);
  const int32_t layout = OpenText(&stream, text, kVersionGrid, legacy);
  if (layout < 0) return false;
  const int32_t width = stream.ReadInteger();
  const int32_t height = stream.ReadInteger();
  const int64_t cells = (width > 0 && height > 0) ? int64_t{width} * height : 0;
  ValueBatch values;  // x outer, y inner
  if (!CountFits(&stream, cells, 1) || !values.Read(&stream, cells, layout)) return false;
  if (!SetSize(width, height)) return false;
  for (int32_t x = 0; cells > 0 && x < width; ++x) {
    for (int32_t y = 0; y < height; ++y) Store(Cell(x, y), values.At(int64_t{x} * height + y));
  }
  return true;
}
