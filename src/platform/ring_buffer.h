// A locked byte ring for one producer and one consumer (recorded audio: the capture thread
// writes, the main thread reads). One byte is always left empty, so a ring of capacity n holds
// at most n - 1 bytes. Each side reads both indices under the lock, copies, and moves only its
// own index; the count it took first stays valid because the other side can only enlarge it.
#pragma once

#include <cstdint>

class Mutex;

class RingBuffer {
 public:
  // A ring of 'capacity' bytes. A capacity of 0, above 2^31 - 1 or that cannot be allocated
  // makes a ring that holds nothing.
  explicit RingBuffer(uint64_t capacity);
  ~RingBuffer();
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  // Bytes that can be written now.
  uint64_t GetFree();
  // Bytes that can be read now.
  uint64_t GetAvailable();
  // Copies out up to 'n' available bytes; returns the count.
  uint32_t Read(void* destination, uint32_t n);
  // Copies in up to 'n' bytes, as many as fit; the rest is dropped. Returns the count.
  uint32_t Write(const void* source, uint32_t n);

 private:
  Mutex* m_pMutex;
  uint8_t* m_pData = nullptr;
  uint64_t m_capacity = 0;
  int32_t m_read = 0;
  int32_t m_write = 0;
};
