// Load-time patching on small images laid out by hand: VARI and FUNC chains in both layouts (ids,
// kept top bits, backward links, the -6 rule), chains that leave the code, unknown names, the
// old-bytecode opcode remap, and the TXTR/TPAG texture numbers.
#include "game/patching.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/data_file.h"
#include "game/runner_startup.h"
#include "render/textures.h"
#include "sprite/texture_groups.h"
#include "sprite/texture_table.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/capture_console.h"
#include "support/values.h"
#include "value/builtin_variables.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/scripts.h"

namespace patching_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// An image under construction: 8 bytes of container header, then whatever the test appends.
struct Image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);

  uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
  uint32_t Word(uint32_t v) {
    const uint32_t at = Here();
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return at;
  }
  // A string record; returns the offset of its text.
  uint32_t Text(const std::string& s) {
    Word(static_cast<uint32_t>(s.size()));
    const uint32_t at = Here();
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return at;
  }
  uint32_t At(uint32_t offset) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }
  void Set(uint32_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }
};

class PatchingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    RegisterAllBuiltins();
  }
  void TearDown() override {
    Patching_Free();
    Texture_FreeAll();
    Script_Free();
    VariableTablesFree();
    CodeClearBuiltins();
    g_GameFile = GameFileState{};
  }

  // Makes 'img' the game image (not owned) with the given bytecode version and the code range.
  void Use(Image& img, int32_t version, uint32_t codeBegin, uint32_t codeEnd) {
    g_GameFile.image = img.bytes.data();
    g_GameFile.size = img.bytes.size();
    g_GameFile.end = img.bytes.data() + img.bytes.size();
    g_GameFile.header.bytecodeVersion = version;
    Patching_SetCodeRanges({{codeBegin, codeEnd}});
  }

  template <typename F>
  std::string Raised(F f) {
    try {
      f();
    } catch (QBKXLException& e) {
      return test::ErrorMessage(e.value);
    }
    return "";
  }

  // Runs VARI_Load over the payload from 'at' to the end of 'img'.
  std::string Vari(Image& img, uint32_t at, bool* result = nullptr) {
    return Raised([&] {
      const bool ok = VARI_Load(img.bytes.data() + at, img.bytes.size() - at, img.bytes.data());
      if (result != nullptr) *result = ok;
    });
  }

  GameChunk Chunk(Image& img, uint32_t at) {
    GameChunk c;
    c.image = img.bytes.data();
    c.imageSize = img.bytes.size();
    c.payloadOffset = at;
    c.payloadSize = img.bytes.size() - at;
    return c;
  }

  test::ConsoleCapture runtime_{g_pRuntimeConsole};
};

TEST_F(PatchingTest, VariChainsPatchEveryOccurrenceAndKeepTheTopBits) {
  struct Row {
    const char* name;
    int32_t version;
    int distanceBits;
  } rows[] = {{"bytecode 15: 28-bit links", 15, 28}, {"older: 29-bit links", 14, 29}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Image img;
    const uint32_t code = img.Here();
    const uint32_t mask = (1u << r.distanceBits) - 1;
    // Occurrences at code+8 (first), then code+0 (a backward link of -8), then code+16.
    const uint32_t oldWords[3] = {0xA0000000u | (static_cast<uint32_t>(-8) & mask),
                                  0x40000000u | 16u, 0xF8000000u};
    img.Word(0xC0000000);
    img.Word(oldWords[1]);  // code+4: operand of the occurrence at code+0
    img.Word(0xC0000000);
    img.Word(oldWords[0]);  // code+12: operand of the first occurrence
    img.Word(0xC0000000);
    img.Word(oldWords[2]);  // code+20
    const uint32_t codeEnd = img.Here();
    const uint32_t name = img.Text("speed_y");
    const uint32_t vari = img.Here();
    if (r.version >= 15) {
      img.Word(0);   // globals
      img.Word(1);   // instance names
      img.Word(0);   // locals
      img.Word(name);
      img.Word(static_cast<uint32_t>(-1));
      img.Word(0);
      img.Word(3);
      img.Word(code + 8);
    } else {
      img.Word(name);  // entries of 12 bytes to the end of the chunk, no terminator
      img.Word(3);
      img.Word(code + 8);
      img.Word(name);  // a second entry without occurrences
      img.Word(0);
      img.Word(0);
      img.Word(0);  // a tail shorter than an entry is not read
      img.Word(0);
    }
    Use(img, r.version, code, codeEnd);
    bool ok = false;
    ASSERT_EQ(Vari(img, vari, &ok), "");
    EXPECT_TRUE(ok);
    const int32_t id = r.version >= 15 ? VariableFindId("speed_y") : VariableFindBuiltinOrSelfId("speed_y");
    EXPECT_EQ(id, 100000);
    const uint32_t at[3] = {code + 12, code + 4, code + 20};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(img.At(at[i]), (oldWords[i] & 0xF8000000u) | 100000u) << "occurrence " << i;
    }
    EXPECT_EQ(img.At(code), 0xC0000000u);
    TearDown();
    SetUp();
  }
}

TEST_F(PatchingTest, ShortVariChunkPatchesNothing) {
  Image img;
  const uint32_t code = img.Here();
  img.Word(0xC0000000);
  img.Word(0x00000000);
  const uint32_t name = img.Text("v");
  const uint32_t vari = img.Here();
  for (uint32_t w : {5u, 5u, 5u, name, 0xFFFFFFFFu, 0u, 1u}) img.Word(w);
  img.bytes.resize(vari + 31);
  Use(img, 15, code, code + 8);
  bool ok = true;
  ASSERT_EQ(Vari(img, vari, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(g_GameFile.variGlobals, 0);
  EXPECT_EQ(g_GameFile.variInstances, 0);
  EXPECT_EQ(g_GameFile.variMaxLocals, 0);
  EXPECT_EQ(img.At(code + 4), 0u);
}

TEST_F(PatchingTest, OneEntryOldLayoutChunkIsStillPatched) {
  // 12 bytes: one old-layout entry. Below the version-15 minimum, yet its one use must get an id.
  Image img;
  const uint32_t code = img.Here();
  img.Word(0xC0000000);
  img.Word(0xE0000000u);  // the only occurrence: no further link
  const uint32_t name = img.Text("speed_y");
  const uint32_t vari = img.Here();
  for (uint32_t w : {name, 1u, code}) img.Word(w);
  Use(img, 14, code, code + 8);
  bool ok = false;
  ASSERT_EQ(Vari(img, vari, &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(img.At(code + 4), 0xE0000000u | static_cast<uint32_t>(VariableFindBuiltinOrSelfId("speed_y")));
}

TEST_F(PatchingTest, VariScopeDecidesTheId) {
  const int32_t builtinX = BuiltinVariable_FindIndex("x");
  ASSERT_GE(builtinX, 0);
  struct Row {
    const char* name;
    const char* variable;
    int32_t instanceType;
    int32_t variableId;
    int32_t expected;  // -100: the new instance id of the name
  } rows[] = {
      {"built-in by the -6 rule even in global scope", "x", -5, -6, builtinX},
      {"global slot", "score", -5, 0, 0},
      {"local slot from the entry", "i", -7, 3, 3},
      {"instance name", "hp", -1, 0, -100},
      {"object scope", "hp2", 4, 0, -100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Image img;
    const uint32_t code = img.Here();
    img.Word(0xC0000000);
    img.Word(0);
    const uint32_t name = img.Text(r.variable);
    const uint32_t vari = img.Here();
    for (uint32_t w : {1u, 1u, 4u, name, static_cast<uint32_t>(r.instanceType),
                       static_cast<uint32_t>(r.variableId), 1u, code}) {
      img.Word(w);
    }
    Use(img, 15, code, code + 8);
    ASSERT_EQ(Vari(img, vari), "");
    const int32_t expected = r.expected == -100 ? VariableFindId(r.variable) : r.expected;
    EXPECT_GE(expected, 0);
    EXPECT_EQ(img.At(code + 4), static_cast<uint32_t>(expected));
    EXPECT_EQ(g_VMMaxLocals, 4);
    TearDown();
    SetUp();
  }
}

TEST_F(PatchingTest, HostileVariChainsEndTheLoad) {
  struct Row {
    const char* name;
    uint32_t instanceType;
    uint32_t variableId;
    uint32_t count;
    int64_t first;  // relative to the code start
    uint32_t link;  // the operand word of the first occurrence
    const char* expected;
  } rows[] = {
      {"first occurrence outside the code", 0xFFFFFFFF, 0, 1, 4096, 0,
       "Data file: VARI chain of hp leaves the code"},
      {"link out of the image", 0xFFFFFFFF, 0, 2, 0, 0x07FFFFF0, "Data file: VARI chain of hp leaves the code"},
      {"link before the image", 0xFFFFFFFF, 0, 2, 0, 0x08000000, "Data file: VARI chain of hp leaves the code"},
      {"more occurrences than words", 0xFFFFFFFF, 0, 1000, 0, 0,
       "Data file: VARI chain of hp has 1000 occurrences"},
      {"negative local slot", 0xFFFFFFF9, 0xFFFFFFFE, 1, 0, 0, "Error on load\nUnable to find variable hp\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Image img;
    const uint32_t code = img.Here();
    img.Word(0xC0000000);
    img.Word(r.link);
    const uint32_t name = img.Text("hp");
    const uint32_t vari = img.Here();
    for (uint32_t w : {0u, 1u, 0u, name, r.instanceType, r.variableId, r.count,
                       static_cast<uint32_t>(code + r.first)}) {
      img.Word(w);
    }
    const std::vector<uint8_t> before = img.bytes;
    Use(img, 15, code, code + 8);
    const std::string error = Vari(img, vari);
    EXPECT_NE(error.find(r.expected), std::string::npos) << error;
    if (r.count == 1) {
      EXPECT_EQ(img.bytes, before) << "nothing is patched";
    }
    TearDown();
    SetUp();
  }
}

TEST_F(PatchingTest, VariNameOffsetMustNameAString) {
  Image img;
  const uint32_t code = img.Here();
  img.Word(0xC0000000);
  img.Word(0);
  const uint32_t vari = img.Here();
  for (uint32_t w : {0u, 1u, 0u, 0x7FFFFFF0u, 0xFFFFFFFFu, 0u, 1u, code}) img.Word(w);
  Use(img, 15, code, code + 8);
  EXPECT_NE(Vari(img, vari).find("Data file: VARI entry 0 names no string"), std::string::npos);
}

TEST_F(PatchingTest, UnresolvableVariableWithErrorsSuppressedExits) {
  Image img;
  const uint32_t code = img.Here();
  img.Word(0xC0000000);
  img.Word(0);
  const uint32_t name = img.Text("lost");
  const uint32_t vari = img.Here();
  for (uint32_t w : {0u, 1u, 0u, name, 0xFFFFFFF9u, 0xFFFFFFFEu, 1u, code}) img.Word(w);
  Use(img, 15, code, code + 8);
  g_SuppressErrors = true;
  EXPECT_EXIT(VARI_Load(img.bytes.data() + vari, img.bytes.size() - vari, img.bytes.data()),
              ::testing::ExitedWithCode(1), "");
}

void ProbeHandler(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(PatchingTest, FuncChainsWriteFunctionIds) {
  CodeRegisterBuiltin("probe_fn", ProbeHandler, 0, false);
  int32_t builtinId = -1;
  ASSERT_TRUE(CodeFindFunctionId("probe_fn", &builtinId));
  Script_Add("scr_thing");
  struct Row {
    const char* name;
    int32_t version;
    const char* function;
    uint32_t wordDelta;  // where the patched word sits relative to the occurrence
  } rows[] = {{"bytecode 15, built-in", 15, "probe_fn", 0},
              {"bytecode 15, script", 15, "scr_thing", 0},
              {"older, built-in", 14, "probe_fn", 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Image img;
    const uint32_t code = img.Here();
    // Occurrences at code+0 and code+16; the patched word links to the next with its whole value.
    img.Word(0xD9000000);
    img.Word(0);
    img.Word(0);
    img.Word(0);
    img.Word(0xD9000000);
    img.Word(0);
    img.Set(code + r.wordDelta, 16);
    const uint32_t name = img.Text(r.function);
    const uint32_t func = img.Here();
    if (r.version >= 15) img.Word(1);
    img.Word(name);
    img.Word(2);
    img.Word(code);
    if (r.version >= 15) img.Word(0);  // no local-name tables
    Use(img, r.version, code, code + 24);
    ASSERT_EQ(Raised([&] { FUNC_Load(Chunk(img, func)); }), "");
    int32_t id = -1;
    ASSERT_TRUE(CodeFindFunctionId(r.function, &id));
    EXPECT_EQ(img.At(code + r.wordDelta), static_cast<uint32_t>(id));
    EXPECT_EQ(img.At(code + 16 + r.wordDelta), static_cast<uint32_t>(id));
  }
  EXPECT_EQ(static_cast<uint32_t>(100000), [] {
    int32_t id = -1;
    CodeFindFunctionId("scr_thing", &id);
    return static_cast<uint32_t>(id);
  }());
}

TEST_F(PatchingTest, UnknownFunctionEndsTheLoad) {
  Image img;
  const uint32_t code = img.Here();
  img.Word(0);
  const uint32_t name = img.Text("nosuch");
  const uint32_t func = img.Here();
  for (uint32_t w : {1u, name, 1u, code}) img.Word(w);
  Use(img, 15, code, code + 4);
  EXPECT_EQ(Raised([&] { FUNC_Load(Chunk(img, func)); }),
            "Error on load\nUnable to find function nosuch\n");
  g_SuppressErrors = true;
  EXPECT_EXIT(FUNC_Load(Chunk(img, func)), ::testing::ExitedWithCode(1), "");
}

TEST_F(PatchingTest, FuncLocalNameTablesAreReadAndChecked) {
  Image img;
  const uint32_t code = img.Here();
  img.Word(0);
  const uint32_t codeName = img.Text("gml_main");
  const uint32_t a = img.Text("a");
  const uint32_t b = img.Text("b");
  const uint32_t func = img.Here();
  for (uint32_t w : {0u, 1u, 2u, codeName, 0u, a, 1u, b}) img.Word(w);
  Use(img, 15, code, code + 4);
  ASSERT_EQ(Raised([&] { FUNC_Load(Chunk(img, func)); }), "");
  ASSERT_EQ(FUNC_LocalNames().size(), 1u);
  EXPECT_STREQ(FUNC_LocalNames()[0].codeName, "gml_main");
  ASSERT_EQ(FUNC_LocalNames()[0].locals.size(), 2u);
  EXPECT_EQ(FUNC_LocalNames()[0].locals[1].first, 1u);
  EXPECT_STREQ(FUNC_LocalNames()[0].locals[1].second, "b");
  // A local count that runs past the chunk.
  img.Set(func + 8, 0x10000000);
  EXPECT_NE(Raised([&] { FUNC_Load(Chunk(img, func)); }).find("Data file: FUNC local-name table 0 runs past"),
            std::string::npos);
  // A table count that runs past the chunk, however small each table could be.
  img.Set(func + 8, 2);
  for (const uint32_t tables : {4u, 0x20000000u, 0xFFFFFFFFu}) {
    img.Set(func + 4, tables);
    EXPECT_NE(Raised([&] { FUNC_Load(Chunk(img, func)); })
                  .find("Data file: FUNC local-name table count of " + std::to_string(tables) +
                        " runs past its chunk"),
              std::string::npos)
        << tables;
  }
  // A FUNC table whose count runs past the chunk.
  img.Set(func, 0x10000000);
  EXPECT_NE(Raised([&] { FUNC_Load(Chunk(img, func)); }).find("Data file: FUNC table of 268435456 entries"),
            std::string::npos);
}

// ---- Old bytecode ----

TEST(OpcodeRemap, TableMapsEveryOldOpcode) {
  const uint8_t expected[32] = {0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15,
                                0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1F};
  for (int old = 0; old < 256; ++old) {
    SCOPED_TRACE(old);
    EXPECT_EQ(CODE_RemapOpcode(static_cast<uint8_t>(old)), expected[old & 0x1F]);
  }
}

TEST_F(PatchingTest, OldBytecodeIsRemappedInPlace) {
  Image img;
  const uint32_t table = img.Here();
  img.Word(1);
  img.Word(table + 8);
  const uint32_t entry = img.Here();
  img.Word(0);   // name
  img.Word(28);  // length
  img.Word(0x12000000);  // compare, kind 2
  img.Word(0x45020000);  // opcode 5 with an int32 operand
  img.Word(0x12345678);  // the operand: not an instruction
  img.Word(0x41000000);  // opcode 1 with a double operand
  img.Word(0x16000000);  // operand words, untouched
  img.Word(0x16000000);
  img.Word(0x9F000000);  // opcode 31, top bits kept
  Use(img, 14, entry + 8, entry + 36);
  GameChunk c = Chunk(img, table);
  c.payloadSize = 8;
  ASSERT_TRUE(CODE_RemapOldOpcodes(c));
  const uint32_t expected[7] = {0x15000200, 0x49020000, 0x12345678, 0x45000000,
                                0x16000000, 0x16000000, 0x9F000000};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(img.At(entry + 8 + 4 * i), expected[i]) << "word " << i;
}

TEST_F(PatchingTest, OldBytecodeEntryPastTheFileIsLeftAlone) {
  Image img;
  const uint32_t table = img.Here();
  img.Word(2);
  img.Word(0x7FFFFFF0);  // outside
  img.Word(table + 12);
  img.Word(0);
  img.Word(0x7FFFFFF0);  // length outside
  img.Word(0x12000000);
  const std::vector<uint8_t> before = img.bytes;
  GameChunk c = Chunk(img, table);
  c.payloadSize = 12;
  EXPECT_TRUE(CODE_RemapOldOpcodes(c));
  EXPECT_EQ(img.bytes, before);
}

// ---- Textures ----

TEST_F(PatchingTest, TexturePageItemsGetTextureIndices) {
  Image img;
  // Two TXTR entries: a 2 x 1 "RAW " blob with generated mips, and one without a blob.
  const uint32_t blob = img.Word(0x20574152);
  for (uint32_t w : {2u, 1u, 0u, 0xFF0000FFu, 0xFF00FF00u}) img.Word(w);
  const uint32_t e0 = img.Here();
  for (uint32_t w : {1u, 3u, 24u, blob}) img.Word(w);
  const uint32_t e1 = img.Here();
  for (uint32_t w : {0u, 0u, 0u, 0u}) img.Word(w);
  // Three TPAG items of 22 bytes, texture field at byte 20: entries 1, 0 and 5 (of 2).
  uint32_t items[3];
  const uint16_t numbers[3] = {1, 0, 5};
  for (int i = 0; i < 3; ++i) {
    items[i] = img.Here();
    for (int b = 0; b < 20; ++b) img.bytes.push_back(0xEE);
    img.bytes.push_back(static_cast<uint8_t>(numbers[i]));
    img.bytes.push_back(0);
  }
  const uint32_t tpag = img.Here();
  for (uint32_t w : {3u, items[0], items[1], items[2]}) img.Word(w);
  const uint32_t txtr = img.Here();
  for (uint32_t w : {2u, e0, e1}) img.Word(w);
  Use(img, 15, 0, 0);
  // A texture made before keeps its entry: the blob's texture lands after it.
  ASSERT_EQ(Texture_AddExisting(GR_Texture_Create(4, 4, 0, 0, 6), 4, 4), 0);
  g_GameFile.tpag = img.bytes.data() + tpag;
  g_GameFile.tpagSize = 16;
  ASSERT_EQ(Raised([&] { TXTR_Load(Chunk(img, txtr)); }), "");
  // The entry without a blob makes no texture.
  ASSERT_EQ(TXTR_TextureIndices(), (std::vector<int32_t>{1, -1}));
  const TextureSlot* t1 = Texture_GetRecord(1);
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1->width, 2);
  EXPECT_EQ(t1->height, 1);
  EXPECT_FLOAT_EQ(t1->uScale, 0.5f);
  EXPECT_FLOAT_EQ(t1->vScale, 1.0f);
  ASSERT_NE(t1->texture, nullptr);
  EXPECT_EQ(t1->texture->blob, img.bytes.data() + blob);
  EXPECT_EQ(t1->texture->textureIndex, 1);
  EXPECT_EQ(t1->texture->mipLimit, 3);
  EXPECT_NE(t1->texture->flags & kTexMarkedForMips, 0u);
  EXPECT_EQ(Texture_GetRecord(2), nullptr);
  EXPECT_EQ(img.bytes[items[0] + 20], 0xFF) << "entry 1 made no texture: -1";
  EXPECT_EQ(img.bytes[items[0] + 21], 0xFF);
  EXPECT_EQ(img.bytes[items[1] + 20], 1);
  EXPECT_EQ(img.bytes[items[2] + 20], 5) << "an out-of-range number stays";
  EXPECT_EQ(runtime_.text, "what!!!!\n");
  // Every item is a page entry scripts may name; an address inside one is not, and the image's
  // free forgets them all.
  auto pageEntryAt = [&img](uint32_t offset) {
    RValue value{};
    value.ptr = img.bytes.data() + offset;
    value.kind = kKindPtr;
    return Texture_PageEntryOfValue(&value);
  };
  for (const uint32_t item : items) EXPECT_NE(pageEntryAt(item), nullptr) << item;
  EXPECT_EQ(pageEntryAt(items[0] + 2), nullptr);
  Patching_Free();
  EXPECT_EQ(pageEntryAt(items[1]), nullptr);
}

// The TXTR load remaps the texture groups read before it through the same entry-to-index table
// as the texture pages.
TEST_F(PatchingTest, TextureLoadRemapsTheTextureGroups) {
  test::DataFileWriter w;
  for (int i = 0; i < 2; ++i) w.AddTexture({.blob = test::RawTextureBlob(1, 1, {0xFFFFFFFFu})});
  w.AddTexturePage({.width = 1, .height = 1, .texture = 1});
  w.AddTextureGroup({.name = "g", .textures = {1, 0, 7}});
  std::vector<uint8_t> image = w.Build();
  ASSERT_FALSE(image.empty()) << w.error();
  g_GameFile.image = image.data();
  g_GameFile.size = image.size();
  ASSERT_TRUE(TGIN_Load(test::ChunkOf(w, image, "TGIN")));
  g_GameFile.tpag = image.data() + w.layout().chunks.at("TPAG").payloadOffset;
  g_GameFile.tpagSize = w.layout().chunks.at("TPAG").size;
  // A texture made before the file's: its entries become 1 and 2.
  ASSERT_EQ(Texture_AddExisting(GR_Texture_Create(4, 4, 0, 0, 6), 4, 4), 0);
  ASSERT_EQ(Raised([&] { TXTR_Load(test::ChunkOf(w, image, "TXTR")); }), "");
  EXPECT_EQ(TextureGroup_FindByName("g")->textures, (std::vector<int32_t>{2, 1, 7}))
      << "7 is past the two entries and stays";
  EXPECT_EQ(image[w.layout().texturePageOffsets[0] + 20], 2);
  EXPECT_EQ(runtime_.text, "");
  TextureGroup_FreeAll();
}

TEST_F(PatchingTest, HostileTextureTablesEndTheLoad) {
  struct Row {
    const char* name;
    uint32_t blobOffset;
    uint32_t blobSize;
    uint32_t entryOffset;  // 0: the valid entry
    const char* expected;
  } rows[] = {
      {"blob past the end", 8, 0x10000, 0, "Data file: TXTR entry 0's blob lies outside the file"},
      {"entry past the end", 0, 0, 0x7FFFFFF0, "Data file: TXTR entry 0 lies outside the file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Image img;
    const uint32_t e0 = img.Here();
    for (uint32_t w : {0u, 0u, r.blobSize, r.blobOffset}) img.Word(w);
    const uint32_t txtr = img.Here();
    img.Word(1);
    img.Word(r.entryOffset != 0 ? r.entryOffset : e0);
    Use(img, 15, 0, 0);
    EXPECT_NE(Raised([&] { TXTR_Load(Chunk(img, txtr)); }).find(r.expected), std::string::npos);
  }
}

}  // namespace

}  // namespace patching_test
