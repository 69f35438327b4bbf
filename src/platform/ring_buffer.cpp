// The byte ring. Indices stay below the capacity, which fits in 31 bits.
#include "platform/ring_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/memory_manager.h"
#include "platform/mutex.h"

namespace {

constexpr uint64_t kMaxCapacity = 0x7FFFFFFF;

}  // namespace

RingBuffer::RingBuffer(uint64_t capacity) : m_pMutex(new Mutex("QBRingBufferMutex")) {
  // The mutex already exists here, so the destructor can delete it. Capacity stays 0, which makes
  // the size methods return 0 before their modulo and Read and Write stop at a zero count.
  if (capacity == 0 || capacity > kMaxCapacity) return;
  m_pData = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
  if (m_pData != nullptr) m_capacity = capacity;
}

RingBuffer::~RingBuffer() {
  MemoryManager::Free(m_pData);
  delete m_pMutex;
}

uint64_t RingBuffer::GetFree() {
  if (m_capacity == 0) return 0;
  MutexLock lock(*m_pMutex);
  // Adding the capacity first keeps the unsigned difference from wrapping below zero. With
  // capacity 8, read 5 and write 1, this is 11 % 8 = 3 free.
  return (m_capacity + static_cast<uint64_t>(m_read) - static_cast<uint64_t>(m_write) - 1) % m_capacity;
}

uint64_t RingBuffer::GetAvailable() {
  if (m_capacity == 0) return 0;
  MutexLock lock(*m_pMutex);
  // Equal indices mean empty. The same ring (read 5, write 1) has 4 bytes available.
  return (m_capacity + static_cast<uint64_t>(m_write) - static_cast<uint64_t>(m_read)) % m_capacity;
}

uint32_t RingBuffer::Read(void* destination, uint32_t n) {
  // GetAvailable takes the lock itself, so it runs before the lock below.
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(GetAvailable(), n));
  if (count == 0) return 0;
  MutexLock lock(*m_pMutex);
  const auto from = static_cast<uint64_t>(m_read);
  // Capacity 8, from 6 and count 4 copy 2 bytes at the end, then 2 from the start, leaving m_read
  // at 2.
  const auto first = static_cast<uint32_t>(std::min<uint64_t>(count, m_capacity - from));
  auto* out = static_cast<uint8_t*>(destination);
  memcpy(out, m_pData + from, first);
  memcpy(out + first, m_pData, count - first);
  m_read = static_cast<int32_t>((from + count) % m_capacity);
  return count;
}

uint32_t RingBuffer::Write(const void* source, uint32_t n) {
  // Limiting the count to the free space keeps m_write from catching up with m_read, which would
  // read as empty.
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(GetFree(), n));
  if (count == 0) return 0;
  MutexLock lock(*m_pMutex);
  const auto to = static_cast<uint64_t>(m_write);
  const auto first = static_cast<uint32_t>(std::min<uint64_t>(count, m_capacity - to));
  const auto* in = static_cast<const uint8_t*>(source);
  memcpy(m_pData + to, in, first);
  memcpy(m_pData, in + first, count - first);
  m_write = static_cast<int32_t>((to + count) % m_capacity);
  return count;
}
