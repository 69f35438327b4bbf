// The debugger's event queue: categorised one-line texts (1 messages, 2 game flow, 4 graphics
// resources) waiting for the debugger's next status reply, which sends and empties them. At most
// kMaxDebugEvents wait; later ones are dropped and only the overflow flag records them. The
// sources decide whether to queue (newer-format games that do not disable the debugger).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kMaxDebugEvents = 4096;
constexpr size_t kDebugEventTextBytes = 512;  // formatted texts keep at most 511 characters

struct DebugEvent {
  int32_t category = 0;
  std::string text;
};

// Formats and queues one event; dropped (overflow flag set) when kMaxDebugEvents are waiting.
void Debug_AddEvent(int32_t category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- The queue as the status reply (and tests) read it ----
size_t Debug_EventCount();
const DebugEvent* Debug_EventAt(size_t i);  // null out of range
bool Debug_EventsOverflowed();
// Empties the queue and clears the overflow flag.
void Debug_ClearEvents();
