// The reference-counted string record: making, joining, appending, measuring and releasing.
// Records made here are one block: the 16-byte record, the hidden header (ref_string.h) and the
// text with room to spare, so a record is one allocation and an unshared one can grow in place.
// Adopted texts keep their own block and have no header; every reader falls back to the text.
#include "value/ref_string.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "platform/utf8.h"

namespace {

// Longest text a record holds: its size is an int32 and the block has a terminator.
constexpr int64_t kMaxTextBytes = INT32_MAX - 1;

// The lock is made once; every later release only loads the pointer.
Mutex& StringLock() {
  Mutex* lock = std::atomic_ref<Mutex*>(g_pMemoryManagerStringMutex).load(std::memory_order_acquire);
  if (lock == nullptr) [[unlikely]] lock = Mutex::Init(&g_pMemoryManagerStringMutex, "MemoryManagerMutex");
  return *lock;
}

// Block bytes for a text of up to 'capacity' bytes, rounded up to 16: allocators hand out
// multiples of 16 anyway, so the rounding gives a joined text a few bytes to grow into.
uint64_t BlockBytesFor(int64_t capacity) {
  return (kRefStringHeaderBytes + static_cast<uint64_t>(capacity) + 1 + 15) & ~uint64_t{15};
}

int32_t CapacityOf(uint64_t blockBytes) {
  const uint64_t room = blockBytes - kRefStringHeaderBytes - 1;
  return room > static_cast<uint64_t>(kMaxTextBytes) ? static_cast<int32_t>(kMaxTextBytes)
                                                      : static_cast<int32_t>(room);
}

// Sets up the record and header at the start of 'block' for a text of 'length' bytes (already
// in place or written by the caller) with 'bytes' known (-1: not measured); refs 1.
RefString* InitRecord(void* block, int32_t length, int32_t capacity, int32_t bytes) {
  auto* string = static_cast<RefString*>(block);
  string->text = static_cast<char*>(block) + kRefStringHeaderBytes;
  string->text[length] = '\0';
  string->refs = 1;
  string->size = length;
  RefStringInfo* info = RefString_Info(string);
  *info = RefStringInfo{capacity, bytes, -1, 0, 0, 0};
  return string;
}

// A record with refs 1 and room for at least 'capacity' text bytes; its text is 'length' bytes
// (written by the caller) and a terminator. Null when memory runs out.
RefString* NewRecord(int64_t capacity, int32_t length, int32_t bytes) {
  const uint64_t blockBytes = BlockBytesFor(capacity);
  void* block = MemoryManager::Alloc(blockBytes, __FILE__, __LINE__, false);
  if (block == nullptr) return nullptr;
  return InitRecord(block, length, CapacityOf(blockBytes), bytes);
}

const char* TextOrEmpty(const RefString* s) {
  return (s != nullptr && s->text != nullptr) ? s->text : "";
}

}  // namespace

void MemoryManagerLock() { StringLock().Lock(); }

void MemoryManagerUnlock() { StringLock().Unlock(); }

// ---- Making ----

RefString* RefString_Create(const char* text, int32_t length) {
  if (length < 0 || (text == nullptr && length != 0)) return nullptr;
  // The text may hold a NUL before 'length': its byte length is measured when first asked.
  RefString* string = NewRecord(length, length, length == 0 ? 0 : -1);
  if (string == nullptr) return nullptr;
  if (length > 0) std::memcpy(string->text, text, static_cast<size_t>(length));
  return string;
}

RefString* RefString_Concat(const RefString* a, const RefString* b) {
  const int64_t aSize = RefString_TextBytes(a);
  const int64_t bSize = RefString_TextBytes(b);
  if (aSize + bSize > kMaxTextBytes) return nullptr;
  const auto length = static_cast<int32_t>(aSize + bSize);
  RefString* string = NewRecord(length, length, length);
  if (string == nullptr) return nullptr;
  std::memcpy(string->text, TextOrEmpty(a), static_cast<size_t>(aSize));
  std::memcpy(string->text + aSize, TextOrEmpty(b), static_cast<size_t>(bSize));
  return string;
}

RefString* RefString_Adopt(char* text, int32_t length) {
  auto* string = static_cast<RefString*>(
      MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, true));
  if (string != nullptr && text == reinterpret_cast<char*>(string) + kRefStringHeaderBytes) {
    // The text would pass for the record's own text and never be freed. Another record cannot
    // lie at that distance before the text while this one does.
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

RefString* RefString_FromBlock(void* block, int32_t length, int32_t capacity) {
  if (block == nullptr) return nullptr;
  if (length < 0 || capacity < length) {
    MemoryManager::Free(block);
    return nullptr;
  }
  // A block much larger than its text is given back (the grown buffers of a replace).
  if (capacity - length > 64 && capacity > length + length / 4 + 1) {
    const uint64_t blockBytes = BlockBytesFor(length);
    if (MemoryManager::ReAllocInPlace(&block, blockBytes, __FILE__, __LINE__) != nullptr) {
      capacity = CapacityOf(blockBytes);
    }
  }
  return InitRecord(block, length, capacity, -1);
}

// ---- Appending ----

RefString* RefString_Append(RefString* s, const char* text, size_t bytes) {
  const int64_t oldBytes = RefString_TextBytes(s);
  if (static_cast<uint64_t>(oldBytes) + bytes > static_cast<uint64_t>(kMaxTextBytes)) {
    if (s != nullptr) RefString_Release(s);
    return nullptr;
  }
  const auto length = static_cast<int32_t>(oldBytes + static_cast<int64_t>(bytes));
  RefStringInfo* info = s != nullptr && s->refs == 1 ? RefString_Info(s) : nullptr;
  if (info == nullptr) {
    // Shared, adopted or null: a new record of its own, the operand keeping its text.
    RefString* joined = NewRecord(length, length, length);
    if (joined != nullptr) {
      std::memcpy(joined->text, TextOrEmpty(s), static_cast<size_t>(oldBytes));
      if (bytes > 0) std::memcpy(joined->text + oldBytes, text, bytes);
    }
    if (s != nullptr) RefString_Release(s);
    return joined;
  }
  if (length > info->capacity) {
    // Full: the block at least doubles, so a text built by appends is copied O(log n) times.
    const int64_t grown = std::min<int64_t>(
        std::max<int64_t>(length, int64_t{info->capacity} * 2), kMaxTextBytes);
    const uint64_t blockBytes = BlockBytesFor(grown);
    void* block = s;
    if (MemoryManager::ReAllocInPlace(&block, blockBytes, __FILE__, __LINE__) == nullptr) {
      RefString_Release(s);
      return nullptr;
    }
    s = static_cast<RefString*>(block);
    s->text = static_cast<char*>(block) + kRefStringHeaderBytes;
    info = RefString_Info(s);
    info->capacity = CapacityOf(blockBytes);
  }
  if (bytes > 0) std::memcpy(s->text + oldBytes, text, bytes);
  s->text[length] = '\0';
  s->size = length;
  info->bytes = length;
  // Code points are counted byte by byte, so the counts of the two parts add up.
  if (info->chars >= 0) info->chars += Utf8_LengthBytes(text, bytes);
  // A walk that reached the old end may go on differently into the new bytes.
  if (info->markBytes >= oldBytes) info->markChars = info->markBytes = 0;
  return s;
}

// ---- Measuring ----

int32_t RefString_TextBytes(const RefString* s) {
  if (s == nullptr || s->text == nullptr) return 0;
  RefStringInfo* info = RefString_Info(s);
  if (info == nullptr) return static_cast<int32_t>(std::strlen(s->text));
  if (info->bytes < 0) {
    const void* nul = std::memchr(s->text, '\0', static_cast<size_t>(s->size));
    info->bytes = nul == nullptr ? s->size : static_cast<int32_t>(static_cast<const char*>(nul) - s->text);
  }
  return info->bytes;
}

int32_t RefString_Chars(const RefString* s) {
  const int32_t bytes = RefString_TextBytes(s);
  if (bytes == 0) return 0;
  RefStringInfo* info = RefString_Info(s);
  if (info == nullptr) return Utf8_LengthBytes(s->text, static_cast<size_t>(bytes));
  if (info->chars < 0) info->chars = Utf8_LengthBytes(s->text, static_cast<size_t>(bytes));
  return info->chars;
}

int32_t RefString_SkipChars(const RefString* s, int64_t count) {
  const int32_t bytes = RefString_TextBytes(s);
  if (count <= 0 || bytes == 0) return 0;
  RefStringInfo* info = RefString_Info(s);
  if (info == nullptr) {
    return static_cast<int32_t>(Utf8_Skip(s->text, static_cast<size_t>(bytes), count) - s->text);
  }
  // Utf8_Skip walks one code point after another, so a walk may start at any place it reached.
  int64_t fromChars = 0;
  int32_t fromBytes = 0;
  if (info->markChars <= count) {
    fromChars = info->markChars;
    fromBytes = info->markBytes;
  }
  const char* from = s->text + fromBytes;
  const char* at = Utf8_Skip(from, static_cast<size_t>(bytes - fromBytes), count - fromChars);
  const auto offset = static_cast<int32_t>(at - s->text);
  if (count <= INT32_MAX) {
    info->markChars = static_cast<int32_t>(count);
    info->markBytes = offset;
  }
  return offset;
}

// ---- Releasing ----

namespace {

// Frees a record whose last reference was just dropped.
void FreeRecord(RefString* string) {
  if (RefString_Info(string) == nullptr) MemoryManager::Free(string->text);
  string->text = nullptr;
  string->size = 0;
  MemoryManager::Free(string);
}

}  // namespace

void RefString_Release(RefString* string) {
  // A count of 1 is the caller's own reference: no other value, and so no other thread, holds
  // the record, and nobody can take a new reference to it. Its last release needs no lock. A
  // release on another thread that dropped the count to 1 did so under the lock and touches the
  // record no more; the acquire load orders this release after it.
  if (std::atomic_ref<int32_t>(string->refs).load(std::memory_order_acquire) == 1) [[likely]] {
    string->refs = 0;
    FreeRecord(string);
    return;
  }
  Mutex& lock = StringLock();
  lock.Lock();
  if (string->refs-- == 1) FreeRecord(string);
  lock.Unlock();
}
