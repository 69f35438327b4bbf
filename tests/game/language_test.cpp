// The LANG chunk, written by the test writer: the table as loaded, missing texts, empty tables,
// and counts or offsets that point outside the file.
#include "game/language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/data_file.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/values.h"
#include "value/variable_names.h"
#include "vm/builtins.h"

namespace language_test {

namespace {

// Builds small data files in memory, installs each as the game image and passes its LANG chunk to
// Language_Load, then inspects the global g_Language. The table, the image, the variable tables
// and the built-ins are process-wide, so the fixture frees them after each test. The initialiser
// below runs before main and adds a clean-up environment, which googletest then owns.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using test::DataFileWriter;

class LanguageTest : public ::testing::Test {
 protected:
  // The table goes first because its strings point into the game image, which the next call frees.
  void TearDown() override {
    Language_Free();
    GameFile_Free();
    VariableTablesFree();
    CodeClearBuiltins();
  }

  // Turns the writer's description into an installed image and answers its LANG chunk. The built
  // bytes are local to this function, so the chunk refers to the installed image instead. The
  // checks are EXPECTs because googletest's ASSERTs cannot be used in a function that returns a
  // value.
  GameChunk Load(DataFileWriter& w) {
    const std::vector<uint8_t> bytes = w.Build();
    EXPECT_FALSE(bytes.empty()) << w.error();
    uint8_t* image = test::InstallGameImage(bytes);
    EXPECT_TRUE(GameFile_ReadHeader(image, bytes.size()));
    return test::InstalledChunk(w, "LANG");
  }

  test::ConsoleCapture debug_{g_pDebugConsole}, runtime_{g_pRuntimeConsole};
};

// Lets a missing text be compared like any other, as building a std::string from null is
// undefined.
std::string Text(const char* s) { return s != nullptr ? s : "<null>"; }

TEST_F(LanguageTest, TableHoldsEveryLanguageAndTranslation) {
  DataFileWriter w;
  w.lang().entryNames = {"greeting", "farewell"};
  // The second German text is left out; the table must hold null for it, not an empty string.
  w.lang().languages = {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", std::nullopt}}};
  ASSERT_TRUE(Language_Load(Load(w)));
  const LanguageTable& t = g_Language;
  ASSERT_EQ(t.languageCount, 2);
  ASSERT_EQ(t.entryCount, 2);
  EXPECT_EQ(t.current, 0);
  EXPECT_EQ(Text(t.entryNames[0]), "greeting");
  EXPECT_EQ(Text(t.entryNames[1]), "farewell");
  const char* expected[2][4] = {{"English", "GB", "Hello", "Bye"}, {"Deutsch", "DE", "Hallo", nullptr}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const LanguageRecord& l = t.languages[i];
    EXPECT_EQ(Text(l.name), Text(expected[i][0]));
    EXPECT_EQ(Text(l.region), Text(expected[i][1]));
    EXPECT_EQ(Text(l.translations[0]), Text(expected[i][2]));
    EXPECT_EQ(Text(l.translations[1]), Text(expected[i][3]));
    // The name is not a copy: it points into the loaded file and is valid only as long as the
    // image is.
    EXPECT_TRUE(IsInGameFile(l.name));
  }
}

TEST_F(LanguageTest, NoLanguagesOrNoEntriesLeaveNoTable) {
  struct Row {
    const char* name;
    std::vector<std::string> entries;
    size_t languages;
  } rows[] = {{"languages without entries", {}, 2}, {"entries without languages", {"a"}, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DataFileWriter w;
    w.lang().entryNames = r.entries;
    for (size_t i = 0; i < r.languages; ++i) w.lang().languages.push_back({"L", "R", {}});
    Language_Load(Load(w));
    // -1 means that no language is selected; a loaded table starts at 0.
    EXPECT_EQ(g_Language.current, -1);
    EXPECT_EQ(g_Language.languageCount, 0);
    // Both counts must be 0 even where the file gives one of them as non-zero, such as two
    // languages without entries.
    EXPECT_EQ(g_Language.entryCount, 0);
    EXPECT_EQ(g_Language.languages, nullptr);
    EXPECT_EQ(g_Language.entryNames, nullptr);
  }
}

TEST_F(LanguageTest, HostileCountsAndOffsetsLeaveNoTable) {
  DataFileWriter w;
  w.lang().entryNames = {"k"};
  w.lang().languages = {{"English", "GB", {"v"}}};
  const GameChunk c = Load(w);
  // An undamaged copy of the chunk, taken before the first row writes to it.
  const std::vector<uint8_t> original(c.Payload(), c.Payload() + c.payloadSize);
  struct Row {
    const char* name;
    uint32_t at;
    uint32_t value;
  } rows[] = {{"language count past the chunk", 4, 2},
              {"entry count past the chunk", 8, 0x7FFFFFFF},
              {"both counts huge", 4, 0x7FFFFFFF},
              {"entry name outside the file", 12, 0x7FFFFFF0},
              {"translation outside the file", 24, 0xFFFFFFFF}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from good bytes, so a refusal is caused by its own damage and not by an
    // earlier row's.
    std::memcpy(c.Payload(), original.data(), original.size());
    // A row describes one write only, so the second count is set here. Multiplied in 32 bits, the
    // two counts would wrap round to 1 and look small.
    if (std::strcmp(r.name, "both counts huge") == 0) WriteLE32(c.Payload() + 8, 0x7FFFFFFF);
    WriteLE32(c.Payload() + r.at, r.value);
    EXPECT_FALSE(Language_Load(c));
    EXPECT_EQ(g_Language.current, -1);
    EXPECT_EQ(g_Language.languages, nullptr);
  }
  // Checked once after the loop, so it proves that at least one refusal was reported on the
  // runtime console, not that each was.
  EXPECT_NE(runtime_.text.find("Language: "), std::string::npos);
}

}  // namespace

}  // namespace language_test
