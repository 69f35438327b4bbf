// The debugger event queue: a vector that starts with room for 64 events and doubles, capped at
// kMaxDebugEvents.
#include "platform/debug_events.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

struct EventQueue {
  std::vector<DebugEvent> events;
  bool overflowed = false;
};

EventQueue& Queue() {
  // Built on the first call, so events can be added even during static initialisation of other
  // files.
  static EventQueue queue;
  return queue;
}

}  // namespace

void Debug_AddEvent(int32_t category, const char* format, ...) {
  EventQueue& q = Queue();
  // When full, the new event is dropped and the older ones stay; the flag holds until
  // Debug_ClearEvents.
  if (q.events.size() >= kMaxDebugEvents) {
    q.overflowed = true;
    return;
  }
  char text[kDebugEventTextBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (q.events.capacity() == 0) q.events.reserve(64);
  q.events.push_back(DebugEvent{category, text});
}

size_t Debug_EventCount() { return Queue().events.size(); }

// The pointer refers into the vector, so a later add that reallocates, or a clear, invalidates it.
const DebugEvent* Debug_EventAt(size_t i) {
  const EventQueue& q = Queue();
  return i < q.events.size() ? &q.events[i] : nullptr;
}

bool Debug_EventsOverflowed() { return Queue().overflowed; }

void Debug_ClearEvents() {
  EventQueue& q = Queue();
  // clear() keeps the capacity, so the initial reserve is not repeated.
  q.events.clear();
  q.overflowed = false;
}
