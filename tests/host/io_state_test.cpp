// The input state behind the keyboard and mouse variables: range rules of its setters and the
// code-point buffer of the typed text.
#include "host/io_state.h"

#include <gtest/gtest.h>

#include <string>

namespace io_state_test {

namespace {

// Keys 256 and above (negative ones included) leave the held key; buttons outside 1..5 and
// devices outside 0..9 are ignored; a byte written as the last character is sign-extended.
TEST(IoStateTest, SettersKeepValuesInRange) {
  IO_SetKeyboardKey(65);
  IO_SetKeyboardKey(256);
  EXPECT_EQ(IO_GetKeyboardKey(), 65);
  IO_SetKeyboardKey(static_cast<uint32_t>(-1));
  EXPECT_EQ(IO_GetKeyboardKey(), 65);
  IO_SetLastKey(13);
  EXPECT_EQ(IO_GetLastKey(), 13);
  EXPECT_EQ(IO_GetKeyboardKey(), 0);

  IO_SetMouseButton(3, 0);
  IO_SetMouseButton(6, 0);
  IO_SetMouseButton(0, 0);
  IO_SetMouseButton(2, 10);
  EXPECT_EQ(IO_GetMouseButton(0), 3);
  EXPECT_EQ(IO_GetMouseButton(10), 0);
  EXPECT_EQ(IO_GetMouseButton(-1), 0);
  IO_SetMouseLastButton(5, 9);
  EXPECT_EQ(IO_GetMouseLastButton(9), 5);

  IO_SetLastChar('a');
  EXPECT_EQ(IO_GetLastChar(), 'a');
  IO_SetLastChar('\xC3');
  EXPECT_EQ(IO_GetLastChar(), -61);
}

std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// The typed text is decoded into code points, capped at 1,024 of them, and handed back as UTF-8.
TEST(IoStateTest, KeyboardStringIsCappedInCodePoints) {
  const struct {
    std::string written;
    std::string read;
  } cases[] = {
      {"abc", "abc"},
      {"h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!"},
      {std::string(1030, 'x'), std::string(1024, 'x')},
      {Repeat("\xC3\xA9", 1030), Repeat("\xC3\xA9", 1024)},
  };
  for (const auto& c : cases) {
    IO_SetKeyboardString(c.written.c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()), c.read);
  }
  IO_SetKeyboardString(nullptr);
  EXPECT_EQ(std::string(IO_GetKeyboardString()), "");
}

}  // namespace

}  // namespace io_state_test
