// The save dialog's default extension: the text after the first dot of the first pattern, up to
// the pattern's end.
#include <gtest/gtest.h>

#include <string>

#include "game/dialog_builtins.h"

namespace {

TEST(FileDialogDefaultExtension, TakenFromTheFirstPattern) {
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

}  // namespace
