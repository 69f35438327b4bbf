// The binary form of script values in a byte buffer: the kind word, then the payload the kind
// calls for; arrays nest. Reading trusts nothing: lengths are bounded by the bytes left and the
// nesting depth is capped, and a failed read frees what it made.
#include "data/value_serialise.h"

#include "data/ibuffer.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/value_services.h"

namespace {

// ---- Deserialisation ----

// Frees the arrays of a value that failed to read. They were made here and never shared, so
// they go at once instead of waiting for the collector.
void DiscardPartialValue(RValue* v) {
  if (v->Kind() == kKindArray && v->pArray != nullptr) {
    RefDynamicArrayOfRValue* array = v->pArray;
    for (int32_t i = 0; i < array->length; ++i) DiscardPartialValue(array->Item(i));
    array->refs = 0;
    array->Free(false);
    RValue_SetUndefined(v);
    return;
  }
  RValue_Free(v);
}

bool ReadValue(RValue* out, IBuffer* buffer, int32_t depth);

bool ReadArray(RValue* out, IBuffer* buffer, int32_t depth) {
  ScopedRValue lengthValue;
  if (!BufferReadRecordValue(buffer, kBufferS32, &lengthValue.v)) return false;
  const double length = lengthValue.v.val;
  // Every element takes at least its four-byte kind word, which bounds a hostile length.
  const int32_t left = buffer->Size() - buffer->Position();
  if (length < 0 || length > left / 4) return false;
  RefDynamicArrayOfRValue* array = ArrayCreate();
  out->pArray = array;
  out->kind = kKindArray;  // from here 'out' holds the array's one reference
  if (!array->Resize(static_cast<int32_t>(length))) return false;
  for (int32_t i = 0; i < array->length; ++i) {
    RValue* item = array->Item(i);
    if (!ReadValue(item, buffer, depth + 1)) return false;
    if (item->Kind() == kKindArray && item->pArray != nullptr) GCWriteBarrier(array, item->pArray);
  }
  return true;
}

// Reads one value into 'out' (holding nothing). On failure 'out' may hold a partly built value;
// the caller releases it.
bool ReadValue(RValue* out, IBuffer* buffer, int32_t depth) {
  RValue_SetUndefined(out);
  if (depth > kMaxSerialisedDepth) return false;
  ScopedRValue kindValue;
  if (!BufferReadRecordValue(buffer, kBufferS32, &kindValue.v)) return false;
  const uint32_t kindWord = static_cast<uint32_t>(static_cast<int32_t>(kindValue.v.val));
  out->kind = kindWord;
  switch (kindWord) {
    case kKindReal:
    case kKindBool: {
      ScopedRValue d;
      if (!BufferReadRecordValue(buffer, kBufferF64, &d.v)) return false;
      out->val = d.v.val;
      return true;
    }
    case kKindString: {
      char* text = BufferReadRecordString(buffer);
      out->kind = kKindUndefined;
      if (text == nullptr) return false;
      RValueSetString(out, text);
      MemoryManager::Free(text);
      return out->pRefString != nullptr;
    }
    case kKindArray:
      out->kind = kKindUndefined;
      return ReadArray(out, buffer, depth);
    case kKindPtr:
    case kKindInt64:
    case kKindRef: {
      ScopedRValue raw;
      if (!BufferReadRecordValue(buffer, kBufferU64, &raw.v)) return false;
      out->v64 = raw.v.v64;
      return true;
    }
    case kKindInt32: {
      ScopedRValue word;
      if (!BufferReadRecordValue(buffer, kBufferS32, &word.v)) return false;
      out->v32 = static_cast<int32_t>(word.v.val);
      return true;
    }
    default:
      return true;  // the kind alone, with a null payload
  }
}

}  // namespace

// ---- Serialisation ----

void RValueSerialise(const RValue* value, IBuffer* buffer) {
  RValue number{};
  number.kind = kKindReal;
  number.val = static_cast<double>(value->kind);
  buffer->Write(kBufferU32, &number);
  switch (value->kind) {  // the whole kind word: flag bits select no payload
    case kKindReal:
    case kKindBool:
      buffer->Write(kBufferF64, value);
      break;
    case kKindString:
      BufferWriteString(buffer, value->pRefString != nullptr && value->pRefString->text != nullptr
                                    ? value->pRefString->text : "");
      break;
    case kKindArray: {
      // A null array is written as an empty one, so the reader, which always takes a length,
      // stays in step with the data.
      const RefDynamicArrayOfRValue* array = value->pArray;
      number.val = array == nullptr ? 0.0 : static_cast<double>(array->length);
      buffer->Write(kBufferS32, &number);
      for (int32_t i = 0; array != nullptr && i < array->length; ++i) {
        RValueSerialise(array->items + i, buffer);
      }
      break;
    }
    case kKindPtr:
    case kKindInt64:
    case kKindRef: {
      RValue raw{};
      raw.kind = kKindInt64;
      raw.v64 = value->v64;
      buffer->Write(kBufferU64, &raw);
      break;
    }
    case kKindInt32:
      number.val = static_cast<double>(value->v32);
      buffer->Write(kBufferS32, &number);
      break;
    default:
      break;
  }
}

bool RValueDeserialise(RValue* out, IBuffer* buffer) {
  if (ReadValue(out, buffer, 0)) return true;
  DiscardPartialValue(out);
  return false;
}
