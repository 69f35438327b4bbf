// The system font search: folders in order, subfolders walked, the name as given before the name
// with ".ttf", names with a folder part, and names that would leave the font folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "draw/system_fonts.h"
#include "platform/memory_manager.h"
#include "support/temp_dir.h"

namespace system_fonts_test {

namespace {

class SystemFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"one/deep/er", "two"}) std::filesystem::create_directories(dir_.File(d));
    test::WriteFile(dir_.File("one/deep/er/Face.ttf"), "face in one");
    test::WriteFile(dir_.File("two/Face.ttf"), "face in two");
    test::WriteFile(dir_.File("two/Bare"), "bare");
    test::WriteFile(dir_.File("two/Bare.ttf"), "bare with extension");
    test::WriteFile(dir_.File("two/Only.ttf"), "only");
    test::WriteFile(dir_.File("secret.ttf"), "outside");
    Font_SetSystemFontFolders({dir_.File("one"), dir_.File("two")});
  }
  void TearDown() override { Font_SetSystemFontFolders({}); }
  test::TempDir dir_;
};

TEST_F(SystemFontsTest, NamesResolveInFolderOrderBareNameFirst) {
  const struct {
    const char* name;
    const char* file;  // below the temp folder; "" for none
  } cases[] = {
      {"Face.ttf", "one/deep/er/Face.ttf"},  // the first folder wins, found in a subfolder
      {"Face", "one/deep/er/Face.ttf"},      // ".ttf" appended
      {"Bare", "two/Bare"},                  // the bare name before the name with ".ttf"
      {"Only", "two/Only.ttf"},
      {"deep/er/Face.ttf", "one/deep/er/Face.ttf"},  // a folder part is taken as it is
      {"deep\\er\\Face", "one/deep/er/Face.ttf"},
      {"er", ""},                            // a folder is not a font file
      {"../secret.ttf", ""},                 // nothing outside the font folders
      {"Missing", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string want = *c.file != '\0' ? dir_.File(c.file) : "";
    EXPECT_EQ(Font_FindSystemFont(c.name), want) << c.name;
    EXPECT_EQ(Font_SystemFontExists(c.name), *c.file != '\0') << c.name;
  }
  size_t size = 0;
  uint8_t* bytes = Font_LoadSystemFont("Only", &size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "only");
  MemoryManager::Free(bytes);
  EXPECT_EQ(Font_LoadSystemFont("Missing", &size), nullptr);
  EXPECT_EQ(size, 0u);
}

// Without folders of its own the search uses the XDG font folders, where Debian puts DejaVu.
TEST_F(SystemFontsTest, TheDefaultFoldersAreTheXdgFontFolders) {
  Font_SetSystemFontFolders({});
  const char* saved = getenv("XDG_DATA_DIRS");
  const std::string keep = saved != nullptr ? saved : "";
  unsetenv("XDG_DATA_DIRS");
  const auto folders = Font_GetSystemFontFolders();
  EXPECT_NE(std::find(folders.begin(), folders.end(), "/usr/share/fonts"), folders.end());
  EXPECT_NE(std::find(folders.begin(), folders.end(), "/usr/local/share/fonts"), folders.end());
  EXPECT_EQ(Font_FindSystemFont("DejaVuSans"), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  setenv("XDG_DATA_DIRS", dir_.path().c_str(), 1);
  EXPECT_EQ(Font_GetSystemFontFolders().back(), dir_.File("fonts"));
  if (saved != nullptr) setenv("XDG_DATA_DIRS", keep.c_str(), 1); else unsetenv("XDG_DATA_DIRS");
}

}  // namespace

}  // namespace system_fonts_test
