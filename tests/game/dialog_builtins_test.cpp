// The save dialog's default extension: the text after the first dot of the first pattern, up to
// the pattern's end; show_error's debugger event.
#include <gtest/gtest.h>

#include <string>

#include "data/game_image.h"
#include "game/dialog_builtins.h"
#include "platform/debug_events.h"
#include "support/values.h"
#include "value/rvalue.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace dialog_builtins_test {

namespace {

// Two separate tests: the first passes filter strings straight to the extension function, the
// second finds the registered show_error handler and calls it directly with hand-built arguments.
// The second works on process-wide state (the game header, the error flags, the event queue and
// the built-in table), so it saves or clears what it touches.
TEST(FileDialogDefaultExtension, TakenFromTheFirstPattern) {
  // In "Text|*.txt;*.log|All|*.*" the first pattern runs from the first bar to the second, and a
  // semicolon does not end it, so everything after its first dot is kept.
  const struct {
    const char* filter;
    const char* extension;
  } kCases[] = {
      {"Text|*.txt", "txt"},
      {"Text|*.txt|Images|*.png", "txt"},
      {"Text|*.txt;*.log|All|*.*", "txt;*.log"},
      {"Any|*|Images|*.png", ""},  // the first pattern has no dot: none, not the second's
      {"Archive|*.tar.gz", "tar.gz"},
      {"no bar at all.txt", ""},
      {"", ""},
      {"Dot in the description.|*", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FileDialog_DefaultExtension(c.filter), c.extension) << c.filter;
  }
}

TEST(ShowError, ReportsItsTextAndQueuesTheDebuggerEventWhenEventsAreOn) {
  Dialog_RegisterBuiltins();
  int32_t id = -1;
  // The id indexes the function table on the next line, so a failed lookup has to stop the test
  // here.
  ASSERT_TRUE(CodeFindFunctionId("show_error", &id));
  const BuiltinHandler handler = g_BuiltinFunctions[id].handler;
  const GameFileHeader saved = g_GameFile.header;
  const bool savedSuppress = g_SuppressErrors;
  const bool savedRaised = g_ErrorRaised;
  g_SuppressErrors = true;  // the report only sets the flag
  struct Row {
    bool newer;
    uint8_t firstByte;
    bool queued;
  };
  // The event needs both a newer-format header and a zero first byte; each of the last two rows
  // breaks just one of these.
  for (const Row& row : {Row{true, 0, true}, Row{true, 1, false}, Row{false, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "newer " << row.newer << " byte " << int{row.firstByte});
    Debug_ClearEvents();
    g_GameFile.header.newBehaviour = row.newer;
    g_GameFile.header.debuggingDisabledByte = row.firstByte;
    g_ErrorRaised = false;
    const test::Str text("broken %s");
    RValue args[2] = {text.v, {}};
    RValue_SetReal(&args[1], 0);
    RValue result;
    handler(result, nullptr, nullptr, 2, args);
    EXPECT_TRUE(g_ErrorRaised);
    // A fatal check, since event 0 is read next and exists only when the count is 1.
    ASSERT_EQ(Debug_EventCount(), row.queued ? 1u : 0u);
    if (row.queued) {
      EXPECT_EQ(Debug_EventAt(0)->category, 1);
      EXPECT_EQ(Debug_EventAt(0)->text, "Show error");
    }
  }
  Debug_ClearEvents();
  g_SuppressErrors = savedSuppress;
  g_ErrorRaised = savedRaised;
  g_GameFile.header = saved;
  CodeClearBuiltins();
}

}  // namespace

}  // namespace dialog_builtins_test
