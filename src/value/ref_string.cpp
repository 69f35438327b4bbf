// The reference-counted string record: making, joining, appending, measuring and releasing.
// Records made here are one block: the 16-byte record, the hidden header (ref_string.h) and the
// text with room to spare, so a record is one allocation and an unshared one can grow in place.
// Adopted texts keep their own block and have no header; every reader falls back to the text.
#include "value/ref_string.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>

#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "platform/utf8.h"

#if defined(__SANITIZE_ADDRESS__)
#define KR_STRING_CACHE_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_STRING_CACHE_POISON 1
#endif
#endif
#if defined(KR_STRING_CACHE_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Longest text a record holds: its size is an int32 and the block has a terminator.
constexpr int64_t kMaxTextBytes = INT32_MAX - 1;

// The lock is made once; every later release only loads the pointer.
Mutex& StringLock() {
  Mutex* lock = std::atomic_ref<Mutex*>(g_pMemoryManagerStringMutex).load(std::memory_order_acquire);
  if (lock == nullptr) [[unlikely]] lock = Mutex::Init(&g_pMemoryManagerStringMutex, "MemoryManagerMutex");
  return *lock;
}

// The record cache: blocks of the four smallest record sizes (64, 128, 256 and 512 bytes, each a
// whole pool cell) that a thread let go of, kept for the next records it makes, so a string made
// and dropped in a loop costs no trip through the memory manager's lock. Each thread has its
// own, so nothing in it is ever shared; it is filled and emptied in batches under one lock each
// and given back whole when its thread ends. Only blocks it handed out go back into it (their
// header's 'cell' says so), so everything in it is a pool cell of its size. The cache itself
// has no destructor, so reaching it costs no check of its thread's set-up; it opens when it
// first takes a block, which arranges for it to be given back at the thread's end.
constexpr int kCachedSizes = 4;
constexpr uint64_t kSmallestCachedBytes = 64;
constexpr uint64_t kLargestCachedBytes = kSmallestCachedBytes << (kCachedSizes - 1);
constexpr int32_t kCacheDepth = 32;  // blocks kept per size
constexpr int32_t kCacheBatch = 16;  // blocks taken from or given back to the pools at once

constexpr uint64_t CachedBytes(int size) { return kSmallestCachedBytes << size; }

// A cached block is poisoned under AddressSanitizer, so a use of a released record is reported
// as it would be had the block gone back to the memory manager's heap.
void PoisonBlock(void* block, uint64_t bytes) {
#if defined(KR_STRING_CACHE_POISON)
  ASAN_POISON_MEMORY_REGION(block, bytes);
#else
  (void)block;
  (void)bytes;
#endif
}

void UnpoisonBlock(void* block, uint64_t bytes) {
#if defined(KR_STRING_CACHE_POISON)
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
  (void)block;
  (void)bytes;
#endif
}

enum class CacheState : uint8_t {
  kUnopened,  // never took a block: nothing to give back yet
  kOpen,      // given back when its thread ends
  kClosed,    // the thread is ending: blocks go straight to the memory manager from now on
};

struct RecordCache {
  void* blocks[kCachedSizes][kCacheDepth];
  int32_t count[kCachedSizes];
  CacheState state;

  // Gives back the first 'n' blocks of size 'size' and moves the rest down.
  void GiveBack(int size, int32_t n) {
    void** list = blocks[size];
    for (int32_t i = 0; i < n; ++i) UnpoisonBlock(list[i], CachedBytes(size));
    MemoryManager::FreeCells(CachedBytes(size), list, n);
    std::copy(list + n, list + count[size], list);
    count[size] -= n;
  }
};

constinit thread_local RecordCache t_recordCache{};

// Gives this thread's cache back as the thread ends. Its destructor is registered the first
// time it is reached, when the cache opens.
struct RecordCacheCloser {
  RecordCache* cache = nullptr;

  ~RecordCacheCloser() {
    if (cache == nullptr) return;
    cache->state = CacheState::kClosed;
    for (int size = 0; size < kCachedSizes; ++size) cache->GiveBack(size, cache->count[size]);
  }
};

thread_local RecordCacheCloser t_recordCacheCloser;

// Opens this thread's cache; false once the thread is ending.
[[gnu::noinline]] bool OpenRecordCache() {
  RecordCache& cache = t_recordCache;
  if (cache.state == CacheState::kClosed) return false;
  t_recordCacheCloser.cache = &cache;
  cache.state = CacheState::kOpen;
  return true;
}

// A block of 'blockBytes' (a cached size) from this thread's cache, refilled from the pools
// when empty; '*cell' gets the header's mark. Null when the pools cannot give one.
void* TakeCachedBlock(uint64_t blockBytes, int32_t* cell) {
  RecordCache& cache = t_recordCache;
  const int size = std::countr_zero(blockBytes) - std::countr_zero(kSmallestCachedBytes);
  int32_t& count = cache.count[size];
  if (count == 0) [[unlikely]] {
    if (cache.state != CacheState::kOpen && !OpenRecordCache()) return nullptr;
    count = MemoryManager::AllocCells(blockBytes, cache.blocks[size], kCacheBatch);
    if (count == 0) return nullptr;
  }
  void* block = cache.blocks[size][--count];
  UnpoisonBlock(block, blockBytes);
  *cell = size + 1;
  return block;
}

// Puts a record's block, handed out from the cache's list 'size', back on that list, which has
// room.
[[gnu::always_inline]] inline void KeepCachedBlock(RecordCache& cache, int size,
                                                   RefString* string) {
  PoisonBlock(string, CachedBytes(size));
  cache.blocks[size][cache.count[size]++] = string;
}

// Puts the block of a record whose last reference was just dropped back into this thread's
// cache, when the cache handed it out and has room; false (nothing done) otherwise. Makes no
// call, so the release that tries it first needs no stack frame.
[[gnu::always_inline]] inline bool CacheRecordBlock(RefString* string) {
  const RefStringInfo* info = RefString_Info(string);
  if (info == nullptr || (info->cell & 0xFF) == 0) return false;
  RecordCache& cache = t_recordCache;
  const int size = (info->cell & 0xFF) - 1;
  if (cache.state != CacheState::kOpen || cache.count[size] == kCacheDepth) return false;
  string->text = nullptr;
  string->size = 0;
  KeepCachedBlock(cache, size, string);
  return true;
}

// Releases the block of a record: into this thread's cache when the cache handed it out.
void FreeRecordBlock(RefString* string, int32_t cell) {
  RecordCache& cache = t_recordCache;
  if (cell == 0 || (cache.state != CacheState::kOpen && !OpenRecordCache())) {
    MemoryManager::Free(string);
    return;
  }
  const int size = cell - 1;
  if (cache.count[size] == kCacheDepth) [[unlikely]] cache.GiveBack(size, kCacheBatch);
  KeepCachedBlock(cache, size, string);
}

// Block bytes for a text of up to 'capacity' bytes. A small record takes a whole pool cell (the
// pools hand out 64, 128, 256 or 512 bytes anyway), which the record cache can keep; a larger
// one is rounded up to 16, as allocators hand out multiples of 16. Either way a joined text gets
// a few bytes to grow into.
uint64_t BlockBytesFor(int64_t capacity) {
  const uint64_t bytes = kRefStringHeaderBytes + static_cast<uint64_t>(capacity) + 1;
  if (bytes <= kSmallestCachedBytes) [[likely]] return kSmallestCachedBytes;
  if (bytes <= kLargestCachedBytes) return std::max(kSmallestCachedBytes, std::bit_ceil(bytes));
  return (bytes + 15) & ~uint64_t{15};
}

int32_t CapacityOf(uint64_t blockBytes) {
  const uint64_t room = blockBytes - kRefStringHeaderBytes - 1;
  return room > static_cast<uint64_t>(kMaxTextBytes) ? static_cast<int32_t>(kMaxTextBytes)
                                                      : static_cast<int32_t>(room);
}

// Sets up the record and header at the start of 'block' for a text of 'length' bytes (already
// in place or written by the caller) with 'bytes' known (-1: not measured); refs 1. 'cell' is
// the record cache's mark of the block (0: not from the cache); 'ascii' marks the text as
// ASCII (kRefStringAscii), its code points counted as its bytes.
RefString* InitRecord(void* block, int32_t length, int32_t capacity, int32_t bytes,
                      int32_t cell = 0, bool ascii = false) {
  auto* string = static_cast<RefString*>(block);
  string->text = static_cast<char*>(block) + kRefStringHeaderBytes;
  string->text[length] = '\0';
  string->refs = 1;
  string->size = length;
  auto* info = reinterpret_cast<RefStringInfo*>(string + 1);  // the header follows the record
  *info = RefStringInfo{capacity, bytes, ascii ? length : -1, 0, 0,
                        ascii ? cell | kRefStringAscii : cell};
  return string;
}

// A record with refs 1 and room for at least 'capacity' text bytes; its text is 'length' bytes
// (written by the caller) and a terminator. Null when memory runs out.
RefString* NewRecord(int64_t capacity, int32_t length, int32_t bytes) {
  const uint64_t blockBytes = BlockBytesFor(capacity);
  int32_t cell = 0;
  void* block = blockBytes <= kLargestCachedBytes ? TakeCachedBlock(blockBytes, &cell) : nullptr;
  if (block == nullptr) block = MemoryManager::Alloc(blockBytes, __FILE__, __LINE__, false);
  if (block == nullptr) return nullptr;
  return InitRecord(block, length, CapacityOf(blockBytes), bytes, cell);
}

const char* TextOrEmpty(const RefString* s) {
  return (s != nullptr && s->text != nullptr) ? s->text : "";
}

}  // namespace

void MemoryManagerLock() { StringLock().Lock(); }

void MemoryManagerUnlock() { StringLock().Unlock(); }

// ---- Making ----

namespace {

// Copies the 'n' bytes of 'from' to 'to': texts of up to 16 bytes (characters, digits, short
// words) in two overlapping moves of fixed size, with no call. The shortest (one character, as
// the built-ins that pick characters make) are tested first.
inline void CopyText(char* to, const char* from, size_t n) {
  if (n - 1 < 3) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n - 4 < 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n - 8 < 9) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n > 16) {
    std::memcpy(to, from, n);
  }
}

// A record holding a copy of the 'length' bytes of 'text', with 'bytes' as NewRecord takes it.
RefString* CopyIntoRecord(const char* text, int32_t length, int32_t bytes) {
  if (length < 0 || (text == nullptr && length != 0)) return nullptr;
  RefString* string = NewRecord(length, length, bytes);
  if (string == nullptr) return nullptr;
  CopyText(string->text, text, static_cast<size_t>(length));
  return string;
}

}  // namespace

RefString* RefString_Create(const char* text, int32_t length) {
  // The text may hold a NUL before 'length': its byte length is measured when first asked.
  return CopyIntoRecord(text, length, length == 0 ? 0 : -1);
}

namespace {

// Text bytes the smallest cached block holds.
constexpr auto kShortTextBytes =
    static_cast<int32_t>(kSmallestCachedBytes - kRefStringHeaderBytes - 1);

// A record for 'length' bytes of text (written by the caller) in a block of the smallest size
// that this thread's cache holds now, with 'bytes' and 'ascii' as InitRecord takes them; null
// when the text is longer or the cache has none. Makes no call, so a maker of short texts that
// tries it first needs no stack frame.
[[gnu::always_inline]] inline RefString* ShortRecordFromCache(int32_t length, int32_t bytes,
                                                              bool ascii = false) {
  if (static_cast<uint32_t>(length) > static_cast<uint32_t>(kShortTextBytes)) return nullptr;
  RecordCache& cache = t_recordCache;
  if (cache.count[0] == 0) return nullptr;
  void* block = cache.blocks[0][--cache.count[0]];
  UnpoisonBlock(block, kSmallestCachedBytes);
  return InitRecord(block, length, kShortTextBytes, bytes, 1, ascii);
}

// Marks the record 's' made here as holding ASCII text of 'length' bytes.
void MarkAscii(RefString* s, int32_t length) {
  auto* info = reinterpret_cast<RefStringInfo*>(s + 1);  // made here: the header follows
  info->chars = length;
  info->cell |= kRefStringAscii;
}

// RefString_CreateAsciiText of a longer text, or when the cache has no block at hand.
[[gnu::noinline]] RefString* CreateAsciiTextSlowly(const char* text, int32_t length) {
  RefString* string = CopyIntoRecord(text, length, length);
  if (string != nullptr) MarkAscii(string, length);
  return string;
}

// A record of the 'length' bytes of 'text' ('kAscii': marked ASCII): a short one straight from
// this thread's cache, any other made by the general path.
template <bool kAscii>
[[gnu::always_inline]] inline RefString* CreateText(const char* text, int32_t length) {
  if (text != nullptr) [[likely]] {
    if (RefString* string = ShortRecordFromCache(length, length, kAscii)) {
      CopyText(string->text, text, static_cast<size_t>(length));
      return string;
    }
  }
  return kAscii ? CreateAsciiTextSlowly(text, length) : CopyIntoRecord(text, length, length);
}

}  // namespace

RefString* RefString_CreateText(const char* text, int32_t length) {
  return CreateText<false>(text, length);
}

RefString* RefString_CreateAsciiText(const char* text, int32_t length) {
  return CreateText<true>(text, length);
}

RefString* RefString_MakeText(int32_t length, bool ascii) {
  if (RefString* string = ShortRecordFromCache(length, length, ascii)) return string;
  if (length < 0) return nullptr;
  RefString* string = NewRecord(length, length, length);
  if (string != nullptr && ascii) MarkAscii(string, length);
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
  // Two ASCII texts make an ASCII text, whose code points are its bytes.
  if ((aSize == 0 || RefString_KnownAscii(a)) && (bSize == 0 || RefString_KnownAscii(b))) {
    MarkAscii(string, length);
  }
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
    info->cell = 0;  // a block of the memory manager's now, whatever it was before
  }
  if (bytes > 0) std::memcpy(s->text + oldBytes, text, bytes);
  s->text[length] = '\0';
  s->size = length;
  info->bytes = length;
  // Code points are counted byte by byte, so the counts of the two parts add up.
  if (info->chars >= 0) {
    const int32_t added = Utf8_LengthBytes(text, bytes);
    info->chars += added;
    if (static_cast<size_t>(added) != bytes || !Utf8_IsAscii(text, bytes)) {
      info->cell &= ~kRefStringAscii;
    }
  }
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

int32_t RefString_CountChars(const RefString* s) {
  const int32_t bytes = RefString_TextBytes(s);
  if (bytes == 0) return 0;
  RefStringInfo* info = RefString_Info(s);
  if (info == nullptr) return Utf8_LengthBytes(s->text, static_cast<size_t>(bytes));
  if (info->chars < 0) {
    info->chars = Utf8_LengthBytes(s->text, static_cast<size_t>(bytes));
    // No continuation byte: ASCII unless a lead byte stands alone, which the second pass finds.
    if (info->chars == bytes && Utf8_IsAscii(s->text, static_cast<size_t>(bytes))) {
      info->cell |= kRefStringAscii;
    }
  }
  return info->chars;
}

int32_t RefString_SkipChars(const RefString* s, int64_t count) {
  const int32_t bytes = RefString_TextBytes(s);
  if (count <= 0 || bytes == 0) return 0;
  RefStringInfo* info = RefString_Info(s);
  if (info == nullptr) {
    return static_cast<int32_t>(Utf8_Skip(s->text, static_cast<size_t>(bytes), count) - s->text);
  }
  if ((info->cell & kRefStringAscii) != 0) {
    return count < bytes ? static_cast<int32_t>(count) : bytes;  // a code point is a byte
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

// Frees a record whose last reference was just dropped. Out of line, as is the shared release,
// so the release itself needs no stack frame.
[[gnu::noinline]] void FreeRecord(RefString* string) {
  const RefStringInfo* info = RefString_Info(string);
  if (info == nullptr) MemoryManager::Free(string->text);
  const int32_t cell = info != nullptr ? info->cell & 0xFF : 0;
  string->text = nullptr;
  string->size = 0;
  FreeRecordBlock(string, cell);
}

// The release of a record that others may hold: counted down under the string lock.
[[gnu::noinline]] void ReleaseShared(RefString* string) {
  Mutex& lock = StringLock();
  lock.Lock();
  if (string->refs-- == 1) FreeRecord(string);
  lock.Unlock();
}

}  // namespace

void RefString_Release(RefString* string) {
  // A count of 1 is the caller's own reference: no other value, and so no other thread, holds
  // the record, and nobody can take a new reference to it. Its last release needs no lock. A
  // release on another thread that dropped the count to 1 did so under the lock and touches the
  // record no more; the acquire load orders this release after it.
  if (std::atomic_ref<int32_t>(string->refs).load(std::memory_order_acquire) == 1) [[likely]] {
    string->refs = 0;
    if (!CacheRecordBlock(string)) FreeRecord(string);
    return;
  }
  // A record a table of constants holds is counted down without the lock: the table keeps its
  // reference until it clears the mark (string_table.cpp), so a value's release never takes the
  // count to 0 and frees nothing; and only the main thread changes the counts of records that
  // values share (counts go up unlocked, and the collector hands the strings it meets to the
  // main thread).
  if (RefString_IsConstant(string)) {
    assert(string->refs > 1);
    --string->refs;
    return;
  }
  ReleaseShared(string);
}
