// The debugger event queue: formatted texts cut at 511 characters, the cap of 4096 waiting
// events with its overflow flag, and clearing.
#include <gtest/gtest.h>

#include <string>

#include "platform/debug_events.h"

namespace debug_events_test {

namespace {

TEST(DebugEvents, QueuesFormattedTextsUpToTheCapThenOnlyFlagsOverflow) {
  Debug_ClearEvents();
  Debug_AddEvent(4, "Create %ix%i surface (id %i)", 64, 32, 3);
  Debug_AddEvent(2, "%s", std::string(600, 'x').c_str());
  ASSERT_EQ(Debug_EventCount(), 2u);
  EXPECT_EQ(Debug_EventAt(0)->category, 4);
  EXPECT_EQ(Debug_EventAt(0)->text, "Create 64x32 surface (id 3)");
  EXPECT_EQ(Debug_EventAt(1)->text, std::string(511, 'x'));
  EXPECT_EQ(Debug_EventAt(2), nullptr);

  for (size_t i = Debug_EventCount(); i < kMaxDebugEvents; ++i) Debug_AddEvent(1, "e%zu", i);
  EXPECT_FALSE(Debug_EventsOverflowed());
  Debug_AddEvent(1, "dropped");
  EXPECT_TRUE(Debug_EventsOverflowed());
  EXPECT_EQ(Debug_EventCount(), kMaxDebugEvents);
  EXPECT_EQ(Debug_EventAt(kMaxDebugEvents - 1)->text, "e4095");

  Debug_ClearEvents();
  EXPECT_EQ(Debug_EventCount(), 0u);
  EXPECT_FALSE(Debug_EventsOverflowed());
}

}  // namespace

}  // namespace debug_events_test
