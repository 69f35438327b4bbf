// CStream: a growable in-memory byte stream with one cursor, through which values are serialised:
// little-endian fixed-width integers and doubles, length-prefixed strings, a hexadecimal text form
// of the whole stream and zlib-compressed sub-streams.
//
// There is no separate used length: a stream being written holds its bytes before the position,
// and everything from the position to the size is zero, because growth clears the new bytes.
// Every read is bounded by the size and every write by kMaxSize, so truncated or corrupt input
// reads as 0 or null instead of past the data.
#pragma once

#include <cstdint>
#include <memory>

class CStream {
 public:
  // The largest stream: sizes and positions cross the interface as 32-bit numbers.
  static constexpr int64_t kMaxSize = INT32_MAX;

  // An owned stream of 'capacity' zeroed bytes (no data for 0 or less), position 0.
  explicit CStream(int32_t capacity);
  ~CStream();
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  // Views 'size' foreign bytes at position 0. The stream never frees or grows them; any data it
  // owned before is freed.
  void Wrap(void* data, int32_t size);

  void* GetData() const { return m_data; }
  int32_t GetPosition() const { return static_cast<int32_t>(m_position); }
  int32_t GetSize() const { return static_cast<int32_t>(m_size); }
  void SetPosition(int32_t position) { m_position = position; }

  // Origin 0: from the start, 1: from the position, 2: from the size. Other origins change
  // nothing. Returns the new position.
  int32_t Seek(int32_t offset, int16_t origin);

  // Writing. Each write grows the data when it does not fit (to the larger of twice the size and
  // the end of the write, zero-filled) and advances the position past what it wrote. A stream
  // that does not own its data, or a write at a negative position, writes nothing.
  int32_t Write(const void* bytes, int32_t n);  // n, or 0 when nothing was written
  void WriteInteger(int32_t value);
  void WriteInt64(int64_t value);
  void WriteReal(double value);
  void WriteBoolean(bool value);     // as an integer, 0 or 1
  void WriteString(const char* text);  // 32-bit length (0 for null), then the bytes
  int32_t Reserve(int32_t n);        // grows as a write of n bytes would; n, or 0 on failure
  // A 32-bit length L, then L bytes holding 'source' compressed with zlib (the compressor's
  // zero-padded block, so a zlib stream followed by zeros). The source's position is kept.
  // False, with nothing written, when compression fails.
  bool WriteCompressedStream(CStream* source);

  // Reading. A read that needs more bytes than remain before the size reads nothing: it gives 0
  // or null and leaves the position.
  int32_t Read(void* destination, int32_t n);  // copies up to n bytes; the count copied
  int32_t ReadInteger();
  int64_t ReadInt64();
  double ReadReal();
  bool ReadBoolean();
  // A 32-bit length n, then the text in a new zeroed memory-manager block (free with
  // MemoryManager::Free). n = 0 gives null. A length running past the data gives the bytes that
  // remain; the block is sized by what remains, never by the untrusted length.
  void ReadString(char** text);
  char* ReadStringNew();
  int32_t SkipBlock();  // skips a length-prefixed block, at most to the size; the new position
  // A length-prefixed compressed block, decompressed into a new stream at position 0; null when
  // the block is truncated or corrupt.
  std::unique_ptr<CStream> ReadCompressedStream();
  // A length-prefixed block copied into a new owned stream at position 0 (length 0: the whole
  // stream).
  std::unique_ptr<CStream> NewFromBlock();

  // Hexadecimal text form: two upper-case digits per byte before the position, in a new
  // memory-manager block; null when the position is 0 or less.
  void ConvertToString(char** text);
  // Replaces the data with the bytes of the leading pairs of hexadecimal digits (either case) of
  // 'text', position 0. A null or empty text changes nothing.
  void ConvertFromString(const char* text);

  // Replaces the data with the file's bytes after the first 'skip', read from the save area when
  // the file is there, else through the game's read sandbox. A missing file leaves the stream
  // empty. The position is not changed.
  void LoadFromFile(const char* fileName, int32_t skip);
  // Writes the bytes before the position to the file. False when it cannot be written.
  bool SaveToFile(const char* fileName) const;

  // Appends from 'source' to this stream, which then owns its data: with n = 0 all of the source's
  // bytes (and the source's position moves to its size), with n > 0 up to n bytes from the
  // source's position (which advances past them). With 'share' and n > 0 this stream instead
  // becomes a view of those bytes of the source (size and position n), which the source must
  // outlive.
  void CopyFrom(CStream* source, int32_t n, bool share = false);

  // Compresses the bytes from the position to the size into 'destination' (appended at its
  // position); the position moves to the size. 0, -1 when the output cannot grow, or zlib's
  // initialisation error.
  int32_t Compress(CStream* destination, int32_t level);
  // Inflates the zlib stream at the position into 'destination'. 0 when the zlib stream ended,
  // -3 for corrupt or truncated data, -1 when the output cannot grow, or zlib's error.
  int32_t Decompress(CStream* destination);

 private:
  bool GrowFor(int64_t bytesNeeded);
  bool Fits(int64_t n) const { return m_position >= 0 && m_position <= m_size - n; }
  void FreeOwned();
  bool TakeOwnership();
  bool AppendFrom(CStream* source, int64_t offset, int64_t n);
  template <typename T>
  void WriteFixed(T value);
  template <typename T>
  T ReadFixed();

  bool m_notOwned = false;  // the data belongs to someone else: never freed or grown here
  int64_t m_size = 0;       // bytes at m_data; reads stop here
  int64_t m_position = 0;   // cursor of reads and writes
  uint8_t* m_data = nullptr;
};
