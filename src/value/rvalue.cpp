// Value copy, assignment and release, and the reference-counted string record.
#include "value/rvalue.h"

#include <cstring>

#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"

namespace {

Mutex& StringLock() { return *Mutex::Init(&g_pMemoryManagerStringMutex, "MemoryManagerMutex"); }

// A record with refs 1 and room for 'length' bytes and the terminator (set) right after it, in
// one block: the text of a string made here is freed with its record.
RefString* NewInlineString(int32_t length) {
  auto* string = static_cast<RefString*>(MemoryManager::Alloc(
      sizeof(RefString) + static_cast<uint64_t>(length) + 1, __FILE__, __LINE__, false));
  if (string == nullptr) return nullptr;
  string->text = reinterpret_cast<char*>(string + 1);
  string->text[length] = '\0';
  string->refs = 1;
  string->size = length;
  return string;
}

// Whether the text of 'string' is the one NewInlineString put inside the record's block.
bool HasInlineText(const RefString* string) {
  return string->text == reinterpret_cast<const char*>(string + 1);
}

}  // namespace

void MemoryManagerLock() { StringLock().Lock(); }

void MemoryManagerUnlock() { StringLock().Unlock(); }

RefString* RefString_Create(const char* text, int32_t length) {
  if (length < 0 || (text == nullptr && length != 0)) return nullptr;
  RefString* string = NewInlineString(length);
  if (string == nullptr) return nullptr;
  if (length > 0) std::memcpy(string->text, text, static_cast<size_t>(length));
  return string;
}

RefString* RefString_Concat(const RefString* a, const RefString* b) {
  const char* aText = (a != nullptr && a->text != nullptr) ? a->text : "";
  const char* bText = (b != nullptr && b->text != nullptr) ? b->text : "";
  const size_t aSize = std::strlen(aText);
  const size_t bSize = std::strlen(bText);
  if (aSize + bSize > static_cast<size_t>(INT32_MAX - 1)) return nullptr;
  RefString* string = NewInlineString(static_cast<int32_t>(aSize + bSize));
  if (string == nullptr) return nullptr;
  std::memcpy(string->text, aText, aSize);
  std::memcpy(string->text + aSize, bText, bSize);
  return string;
}

RefString* RefString_Adopt(char* text, int32_t length) {
  auto* string = static_cast<RefString*>(
      MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, true));
  if (string != nullptr && text == reinterpret_cast<char*>(string + 1)) {
    // Adjacent cells: the text would pass for inline text and never be freed. Another record
    // cannot lie right before the text while this one does.
    auto* other = static_cast<RefString*>(
        MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, true));
    MemoryManager::Free(string);
    string = other;
  }
  if (string == nullptr) {
    MemoryManager::Free(text);
    return nullptr;
  }
  string->text = text;
  string->refs = 1;
  string->size = length;
  return string;
}

void RefString_Release(RefString* string) {
  Mutex& lock = StringLock();
  lock.Lock();
  if (string->refs-- == 1) {
    if (!HasInlineText(string)) MemoryManager::Free(string->text);
    string->text = nullptr;
    string->size = 0;
    MemoryManager::Free(string);
  }
  lock.Unlock();
}

void RValue_CopyRef(RValue* dst, const RValue* src) {
  switch (src->Kind()) {
    case kKindString:
      dst->pRefString = src->pRefString;
      if (dst->pRefString != nullptr) ++dst->pRefString->refs;
      break;
    case kKindArray:
      dst->pArray = src->pArray;
      if (dst->pArray != nullptr) {
        RefArray_AddRef(dst->pArray);
        RefArray_SetOwner(dst->pArray);
        GCWriteBarrier(ContextStackTop(), dst->pArray);
      }
      break;
    case kKindObject:
      dst->pObj = src->pObj;
      if (dst->pObj != nullptr) GCWriteBarrier(ContextStackTop(), dst->pObj);
      break;
    default:
      break;
  }
}

void RValue_Assign(RValue* dst, const RValue* src) {
  if (dst == src) return;
  if (RValue_IsHoldingKind(dst->kind)) RValue_Release(dst);
  dst->kind = src->kind;
  dst->flags = src->flags;
  if (RValue_IsHoldingKind(src->kind)) {
    RValue_CopyRef(dst, src);
  } else {
    dst->v64 = src->v64;
  }
}

void RValue_Release(RValue* value) {
  switch (value->Kind()) {
    case kKindString:
      if (value->pRefString != nullptr) RefString_Release(value->pRefString);
      value->pRefString = nullptr;
      break;
    case kKindArray:
      if (value->pArray != nullptr) {
        RefArray_DecRef(value->pArray);
        RefArray_SetOwner(value->pArray);
      }
      break;
    case kKindPtr:
      // The owning value deletes its pointee through the virtual destructor; the payload is
      // left for the caller to clear.
      if ((value->flags & kFlagOwnsPointer) != 0 && value->ptr != nullptr) {
        delete static_cast<CInstanceBase*>(value->ptr);
      }
      break;
    default:
      break;
  }
}

void RValue_Free(RValue* value) {
  RValue_Release(value);
  RValue_SetUndefined(value);
}
