// The memory log's buffered appender and name registry.
#include "platform/memory_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Appends tagged records to a file, directly or through a pending buffer. The public calls work on
// the single MemoryLog under LogMutex, and records pass through AppendRecordLocked to
// AppendPieceLocked. Functions ending in Locked expect the mutex to be held and must not take it
// again, since std::mutex is not recursive.
constexpr size_t kEventBytes = 512;

struct MemoryLog {
  bool open = false;
  std::string fileName;
  size_t capacity = 0;
  std::vector<char> pending;
  std::unordered_map<std::string, int32_t> names;
};

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

MemoryLog& Log() {
  static MemoryLog* log = new MemoryLog();  // lives until the process ends
  return *log;
}

void WriteBytesLocked(MemoryLog& log, const char* bytes, size_t n) {
  if (n == 0) return;
  if (FILE* f = fopen(log.fileName.c_str(), "ab")) {
    fwrite(bytes, 1, n, f);
    fclose(f);
  }
}

// Pending is emptied even when the file could not be opened, so the buffer stays bounded.
void FlushLocked(MemoryLog& log) {
  WriteBytesLocked(log, log.pending.data(), log.pending.size());
  log.pending.clear();
}

void AppendPieceLocked(MemoryLog& log, const char* bytes, size_t n) {
  if (log.capacity == 0) {
    WriteBytesLocked(log, bytes, n);
    return;
  }
  // Keeps pending strictly below capacity: with a capacity of 100 and 90 bytes waiting, a piece of
  // 10 flushes first and is then buffered.
  if (log.pending.size() + n >= log.capacity) FlushLocked(log);
  // A piece this large bypasses the buffer. The flush above has already run, so file order holds.
  if (n >= log.capacity) {
    WriteBytesLocked(log, bytes, n);
    return;
  }
  log.pending.insert(log.pending.end(), bytes, bytes + n);
}

void AppendRecordLocked(MemoryLog& log, const char tag[4], const char* payload, uint32_t length) {
  const uint8_t le[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  AppendPieceLocked(log, tag, 4);
  AppendPieceLocked(log, reinterpret_cast<const char*>(le), 4);
  AppendPieceLocked(log, payload, length);
}

}  // namespace

bool MemoryLog_Open(const char* fileName, size_t bufferBytes) {
  if (fileName == nullptr || *fileName == '\0') return false;
  std::lock_guard<std::mutex> lock(LogMutex());
  MemoryLog& log = Log();
  // Waiting bytes belong to the previous file, so they go out before fileName changes.
  if (log.open) FlushLocked(log);
  log.open = true;
  log.fileName = fileName;
  log.capacity = bufferBytes;
  log.pending.clear();
  log.pending.reserve(bufferBytes);
  // Ids start again at 0 with each opening.
  log.names.clear();
  return true;
}

void MemoryLog_Close() {
  std::lock_guard<std::mutex> lock(LogMutex());
  MemoryLog& log = Log();
  if (!log.open) return;
  FlushLocked(log);
  log.open = false;
  log.names.clear();
}

void MemoryLog_Event(const char* format, ...) {
  std::lock_guard<std::mutex> lock(LogMutex());
  MemoryLog& log = Log();
  if (!log.open || format == nullptr) return;
  char text[kEventBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Measures the stored text, since vsnprintf returns the uncut length: 600 characters formatted
  // give a record of 511.
  AppendRecordLocked(log, "EVNT", text, static_cast<uint32_t>(strlen(text)));
}

int32_t MemoryLog_RegisterName(const char* name) {
  std::lock_guard<std::mutex> lock(LogMutex());
  MemoryLog& log = Log();
  if (!log.open || name == nullptr) return -1;
  // The size is read before insertion, so the first name gets 0. A known name keeps its id and
  // writes no record.
  auto [it, added] = log.names.try_emplace(name, static_cast<int32_t>(log.names.size()));
  if (added) AppendRecordLocked(log, "NAME", name, static_cast<uint32_t>(strlen(name)));
  return it->second;
}
