// Fatal-signal handler and text crash reports. Everything the handler touches is prepared before
// a crash: the UUID, the directories (fixed buffers) and the alternate stack. Inside the handler
// only write, open, close, mkdir, read, readlink, backtrace_symbols_fd and _exit are used, and
// numbers are formatted by hand, since printf is not async-signal-safe.
#include "host/crash_handler.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

CrashStackWriter g_CrashStackWriter = nullptr;

namespace {

constexpr size_t kPathBytes = 4096;
constexpr size_t kAltStackBytes = 256 * 1024;  // room for the sanitizers' instrumented frames
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
constexpr int kMaxFrames = 64;

char g_uuid[37] = "";
char g_dumpDir[kPathBytes] = "";
// Two buffers for the save directory, so a crash on another thread never reads one half-written:
// the new text goes into the unused buffer, then the index flips.
char g_saveDirs[2][kPathBytes] = {"", ""};
std::atomic<int> g_saveDirIndex{0};
bool g_fullDump = false;
bool g_installed = false;
struct sigaction g_previous[kSignalCount];
alignas(16) uint8_t g_altStack[kAltStackBytes];
std::atomic<long> g_handlingThread{0};

// ---- Signal-safe output ----

// Writes all of 'size' bytes; returns 0 or the errno of the failed write.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int WriteText(int fd, const char* text) { return WriteAll(fd, text, strlen(text)); }

// 'value' in decimal, or in lower-case hex padded to 'hexDigits' digits when hexDigits > 0.
int WriteNumber(int fd, uint64_t value, int hexDigits = 0) {
  char digits[24];
  int n = 0;
  uint64_t base = hexDigits > 0 ? 16 : 10;
  do {
    digits[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  while (n < hexDigits) digits[n++] = '0';
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  return WriteAll(fd, text, static_cast<size_t>(n));
}

int WriteAddress(int fd, const void* address) {
  if (address == nullptr) return WriteText(fd, "(nil)");
  int error = WriteText(fd, "0x");
  return error != 0 ? error : WriteNumber(fd, reinterpret_cast<uintptr_t>(address), 1);
}

// Appends 'text' to the buffer; false when it doesn't fit (the buffer keeps a terminator).
bool Append(char* buffer, size_t capacity, size_t* length, const char* text) {
  size_t n = strlen(text);
  if (*length + n + 1 > capacity) return false;
  memcpy(buffer + *length, text, n + 1);
  *length += n;
  return true;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// The Windows exception code scripts and tools know each fault by.
uint32_t ExceptionCode(int signal) {
  switch (signal) {
    case SIGSEGV: return 0xC0000005;  // access violation
    case SIGBUS: return 0xC0000006;   // in-page error
    case SIGFPE: return 0xC0000094;   // integer divide by zero
    case SIGILL: return 0xC000001D;   // illegal instruction
    default: return 0x40000015;       // fatal application exit (abort)
  }
}

// ---- Report ----

int WriteReportBody(int fd, int signal, const void* address) {
  int error = 0;
  auto text = [&](const char* t) { if (error == 0) error = WriteText(fd, t); };
  auto number = [&](uint64_t v, int hex) { if (error == 0) error = WriteNumber(fd, v, hex); };
  text("Crash report ");
  text(g_uuid);
  text("\nSignal: ");
  text(SignalName(signal));
  text(" (");
  number(static_cast<uint64_t>(signal), 0);
  text(")\nException code: 0x");
  number(ExceptionCode(signal), 8);
  text("\nAddress: ");
  if (error == 0) error = WriteAddress(fd, address);
  text("\nProcess: ");
  number(static_cast<uint64_t>(getpid()), 0);
  text(" Thread: ");
  number(static_cast<uint64_t>(syscall(SYS_gettid)), 0);
  text("\n\nNative backtrace:\n");
  if (error == 0) {
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
  }
  text("\nScript call stack:\n");
  if (error == 0) {
    if (g_CrashStackWriter != nullptr) {
      g_CrashStackWriter(fd);
    } else {
      text("(not available)\n");
    }
  }
  if (g_fullDump) {
    text("\nMemory map:\n");
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    char chunk[4096];
    ssize_t n;
    while (maps >= 0 && error == 0 && (n = read(maps, chunk, sizeof chunk)) > 0) {
      error = WriteAll(fd, chunk, static_cast<size_t>(n));
    }
    if (maps >= 0) close(maps);
  }
  return error;
}

// Builds "<dir>/<uuid>.dmp" ("<uuid>.dmp" for an empty dir) without doubling a separator.
bool BuildDumpPath(const char* dir, char* path, size_t capacity) {
  size_t length = 0;
  path[0] = '\0';
  if (!Append(path, capacity, &length, dir)) return false;
  if (length > 0 && path[length - 1] != '/' && !Append(path, capacity, &length, "/")) return false;
  return Append(path, capacity, &length, g_uuid) && Append(path, capacity, &length, ".dmp");
}

// Creates 'dir' and every missing folder above it (the save folder's base, ~/.local/share, need
// not exist yet). Failures are left to the open that follows.
void MakeDirectories(const char* dir) {
  char path[kPathBytes];
  size_t length = strlen(dir);
  if (length == 0 || length >= sizeof path) return;
  memcpy(path, dir, length + 1);
  for (size_t i = 1; i <= length; ++i) {
    if (path[i] != '/' && path[i] != '\0') continue;
    const char saved = path[i];
    path[i] = '\0';
    mkdir(path, 0755);
    path[i] = saved;
  }
}

// Copies 'dir' with "\" turned into "/" into a fixed buffer ("" for null or too long a text).
void StoreDirectory(char* buffer, const char* dir) {
  buffer[0] = '\0';
  if (dir == nullptr || strlen(dir) >= kPathBytes) return;
  size_t i = 0;
  for (; dir[i] != '\0'; ++i) buffer[i] = dir[i] == '\\' ? '/' : dir[i];
  buffer[i] = '\0';
}

void MakeUuid() {
  uint8_t bytes[16] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No kernel randomness: fall back to the clock and the process id, still unique per run.
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mix[2] = {static_cast<uint64_t>(now.tv_sec) ^ (static_cast<uint64_t>(getpid()) << 32),
                       static_cast<uint64_t>(now.tv_nsec)};
    memcpy(bytes, mix, sizeof bytes);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
  char* out = g_uuid;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = "0123456789abcdef"[bytes[i] >> 4];
    *out++ = "0123456789abcdef"[bytes[i] & 0x0F];
  }
  *out = '\0';
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
  long self = static_cast<long>(syscall(SYS_gettid));
  long expected = 0;
  if (!g_handlingThread.compare_exchange_strong(expected, self)) {
    if (expected == self) _exit(1);  // the handler itself faulted
    for (;;) pause();                // another thread is writing the report and will exit
  }
  // Only faults carry an address; a signal sent with kill or raise does not.
  const void* address = info != nullptr && info->si_code > 0 ? info->si_addr : nullptr;
  HeadlessExceptionFilter(signal, address);
}

}  // namespace

void CrashHandler_Install(const char* dumpDir, bool fullDump) {
  StoreDirectory(g_dumpDir, dumpDir);
  g_fullDump = fullDump;
  MakeUuid();
  // The first backtrace loads the unwinder, which allocates; do it now, not in the handler.
  void* frames[4];
  backtrace(frames, 4);

  stack_t stack = {};
  stack.ss_sp = g_altStack;
  stack.ss_size = sizeof g_altStack;
  sigaltstack(&stack, nullptr);

  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (size_t i = 0; i < kSignalCount; ++i) {
    sigaction(kFatalSignals[i], &action, g_installed ? nullptr : &g_previous[i]);
  }
  g_installed = true;
}

void CrashHandler_Uninstall() {
  if (!g_installed) return;
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  g_installed = false;
}

void CrashHandler_SetSaveDirectory(const char* dir) {
  int next = 1 - g_saveDirIndex.load(std::memory_order_relaxed);
  StoreDirectory(g_saveDirs[next], dir);
  g_saveDirIndex.store(next, std::memory_order_release);
}

const char* CrashHandler_PendingUuid() { return g_uuid; }

void CrashHandler_WriteText(int fd, const char* text) {
  if (text != nullptr) WriteText(fd, text);
}

void WriteCrashDump(int signal, const void* address) {
  constexpr int out = STDOUT_FILENO;
  WriteText(out, "CreateMiniDump called...\n");
  WriteText(out, "minidump - ");
  WriteText(out, g_uuid);
  WriteText(out, "\n");

  const char* dir = g_dumpDir[0] != '\0'
                        ? g_dumpDir
                        : g_saveDirs[g_saveDirIndex.load(std::memory_order_acquire)];
  char path[kPathBytes + 64];
  int fd = -1;
  int error = ENAMETOOLONG;
  if (BuildDumpPath(dir, path, sizeof path)) {
    if (dir[0] != '\0') MakeDirectories(dir);
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    error = errno;
  }
  if (fd < 0) {
    WriteText(out, "CreateFile ");
    WriteText(out, path);
    WriteText(out, " failed. Error: ");
    WriteNumber(out, static_cast<uint32_t>(error));
    WriteText(out, " \n");
    return;
  }
  error = WriteReportBody(fd, signal, address);
  if (error == 0) {
    WriteText(out, "Minidump created.\n");
  } else {
    WriteText(out, "MiniDumpWriteDump failed. Error: ");
    WriteNumber(out, static_cast<uint32_t>(error));
    WriteText(out, " \n");
  }
  // The final path of the open file, as the system resolves it.
  char link[32] = "/proc/self/fd/";
  size_t length = strlen(link);
  char digits[12];
  int n = 0;
  for (int v = fd; n == 0 || v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  while (n > 0) link[length++] = digits[--n];
  link[length] = '\0';
  char finalPath[kPathBytes + 64];
  ssize_t got = readlink(link, finalPath, sizeof finalPath - 1);
  finalPath[got > 0 ? got : 0] = '\0';
  WriteText(out, "Minidump filepath is ");
  WriteText(out, got > 0 ? finalPath : path);
  WriteText(out, ".\n");
  close(fd);
}

void HeadlessExceptionFilter(int signal, const void* address) {
  constexpr int out = STDOUT_FILENO;
  WriteText(out, "\nException detected during headless!\nKXL stack frame is!\n");
  if (g_CrashStackWriter != nullptr) g_CrashStackWriter(out);
  WriteCrashDump(signal, address);
  // The exception line the error report would show; no dialog or script error from here.
  WriteText(out, "Exception happened code=");
  WriteNumber(out, ExceptionCode(signal), 8);
  WriteText(out, " address=");
  WriteAddress(out, address);
  WriteText(out, "\n");
  _exit(1);
}
