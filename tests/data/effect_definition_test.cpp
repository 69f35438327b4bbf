// Effect definitions in process: parameter blocks, options and types parsed from JSON text, broken
// and hostile texts, the default definitions made from a name, the registry's growth and
// replacement, and the FEDS chunk reader over well-formed and out-of-range tables.
#include "data/effect_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "support/capture_console.h"
#include "support/values.h"
#include "vm/errors.h"

namespace effect_definition_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

class EffectDefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override { EffectsResetDefinitions(); }
  void TearDown() override {
    EffectsResetDefinitions();
    for (EffectDefinition* d : parsed_) EffectDefinition_Free(d);
  }
  // A definition parsed from 'json' (freed by the fixture); 'error' receives any raised text.
  EffectDefinition* Parse(const std::string& json, std::string* error = nullptr) {
    EffectDefinition* d = EffectDefinition_New();
    parsed_.push_back(d);
    const std::string raised = test::ErrorOf([&] { EffectDefinitionParse(d, json.c_str()); });
    if (error != nullptr) *error = raised;
    return d;
  }
  // The definition of one parameter given as JSON object text.
  const EffectParameter& Param(const std::string& paramJson) {
    EffectDefinition* d = Parse(R"({"name":"e","type":"filter","parameters":[)" + paramJson + "]}");
    EXPECT_EQ(d->parameterCount, 1);
    return d->parameters[0];
  }

  std::vector<EffectDefinition*> parsed_;
};

float FloatAt(const void* block, int i) {
  float f;
  std::memcpy(&f, static_cast<const uint8_t*>(block) + 4 * i, 4);
  return f;
}
int32_t IntAt(const void* block, int i) {
  int32_t n;
  std::memcpy(&n, static_cast<const uint8_t*>(block) + 4 * i, 4);
  return n;
}

TEST_F(EffectDefinitionTest, ParameterBlocksFollowElementsAndArraySize) {
  // Four floats, two given: the rest stay zero.
  const EffectParameter& colour = Param(R"({"name":"g_Tint","type":"float","elements":4,"defaults":[1,0.5]})");
  EXPECT_STREQ(colour.name, "g_Tint");
  EXPECT_EQ(colour.type, kEffectParamFloat);
  ASSERT_NE(colour.defaults, nullptr);
  EXPECT_EQ(MemoryManager::GetSize(colour.defaults), 16u);
  EXPECT_EQ(FloatAt(colour.defaults, 0), 1.0f);
  EXPECT_EQ(FloatAt(colour.defaults, 1), 0.5f);
  EXPECT_EQ(FloatAt(colour.defaults, 2), 0.0f);
  EXPECT_EQ(FloatAt(colour.defaults, 3), 0.0f);

  // A single value may be given as a plain "default"; two elements need an array.
  const EffectParameter& one = Param(R"({"name":"n","type":"int","elements":1,"default":3})");
  ASSERT_NE(one.defaults, nullptr);
  EXPECT_EQ(IntAt(one.defaults, 0), 3);
  const EffectParameter& two = Param(R"({"name":"n","type":"int","elements":2,"default":3})");
  EXPECT_EQ(two.defaults, nullptr);

  // arraysize 3 x elements 2: six values; items past the array's length stay zero.
  const EffectParameter& grid =
      Param(R"({"name":"a","type":"int","elements":2,"arraysize":3,"defaults":[1,2,3,4,5,6,7,8],"min":[-1],"max":5})");
  EXPECT_EQ(grid.Total(), 6);
  ASSERT_NE(grid.defaults, nullptr);
  EXPECT_EQ(IntAt(grid.defaults, 5), 6);
  ASSERT_NE(grid.min, nullptr);
  EXPECT_EQ(IntAt(grid.min, 0), -1);
  EXPECT_EQ(IntAt(grid.min, 5), 0);
  EXPECT_EQ(grid.max, nullptr);  // a plain bound only for a single value

  // Bools take one byte each, and bounds keep zeros for them.
  const EffectParameter& flags = Param(R"({"name":"b","type":"bool","elements":3,"defaults":[true,0,1],"min":[1,1,1]})");
  ASSERT_NE(flags.defaults, nullptr);
  EXPECT_EQ(MemoryManager::GetSize(flags.defaults), 3u);
  EXPECT_EQ(static_cast<const uint8_t*>(flags.defaults)[0], 1);
  EXPECT_EQ(static_cast<const uint8_t*>(flags.defaults)[1], 0);
  EXPECT_EQ(static_cast<const uint8_t*>(flags.defaults)[2], 1);
  ASSERT_NE(flags.min, nullptr);
  EXPECT_EQ(static_cast<const uint8_t*>(flags.min)[0], 0);

  // An unknown type gets no blocks at all.
  const EffectParameter& other = Param(R"({"name":"v","type":"vec4","elements":4,"defaults":[1,2,3,4]})");
  EXPECT_EQ(other.type, kEffectParamOther);
  EXPECT_EQ(other.defaults, nullptr);

  // Hostile sizes make no blocks rather than huge or negative ones.
  EXPECT_EQ(Param(R"({"name":"h","type":"float","elements":-4,"defaults":[1]})").defaults, nullptr);
  EXPECT_EQ(Param(R"({"name":"h","type":"float","elements":65536,"arraysize":65536,"defaults":[1]})").defaults, nullptr);
}

TEST_F(EffectDefinitionTest, SamplerOptionsAndTypesAreExactWords) {
  struct Case {
    const char* options;
    bool repeat;
    bool filter;
  };
  const Case cases[] = {
      {"repeat|filter", true, true}, {"filter", false, true},  {"||repeat||", true, false},
      {"Repeat", false, false},      {"repeatfilter", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const EffectParameter& p = Param(std::string(R"({"name":"tex","type":"sampler","elements":1,"options":")") + c.options +
                                     R"(","default":"spr_noise"})");
    EXPECT_EQ(p.type, kEffectParamSampler);
    EXPECT_EQ(p.repeat, c.repeat);
    EXPECT_EQ(p.filter, c.filter);
    ASSERT_NE(p.defaults, nullptr);
    EXPECT_STREQ(static_cast<char* const*>(p.defaults)[0], "spr_noise");
  }
  // Options only mean something to samplers.
  EXPECT_FALSE(Param(R"({"name":"f","type":"float","elements":1,"options":"repeat"})").repeat);

  struct TypeCase {
    const char* json;
    int32_t type;
    const char* implementation;
  };
  const TypeCase types[] = {
      {R"({"name":"fx_a","type":"filter"})", kEffectTypeFilter, "fx_a_shader"},
      {R"({"name":"fx_a","type":"effect"})", kEffectTypeEffect, "fx_a"},
      {R"({"name":"fx_a","type":"Filter"})", kEffectTypeNone, "fx_a_shader"},
      {R"({"name":"fx_a"})", kEffectTypeNone, "fx_a_shader"},
      {R"({"type":"filter"})", kEffectTypeFilter, "_shader"},  // no name: an empty one
      {R"({"type":"effect"})", kEffectTypeEffect, ""},
  };
  for (const TypeCase& c : types) {
    SCOPED_TRACE(c.json);
    EffectDefinition* d = Parse(c.json);
    EXPECT_EQ(d->type, c.type);
    ASSERT_NE(d->implementationName, nullptr);
    EXPECT_STREQ(d->implementationName, c.implementation);
  }
}

TEST_F(EffectDefinitionTest, BrokenTextReportsParseErrorAndLeavesTheDefinitionEmpty) {
  // Texts that must not parse, texts that parse but are no object, and deep or odd input.
  const std::string deep(100000, '[');
  struct Case {
    std::string json;
    bool parseError;
  };
  const Case cases[] = {
      {"", true},
      {"{", true},
      {R"({"name":"x",)", true},
      {R"({"name":"x" "type":"filter"})", true},
      {R"({"name":"\ud800"})", false},  // a lone surrogate is still a string
      {"null", true},                    // the JSON null is no definition either
      {deep, true},
      {"[1,2,3]", false},
      {R"("filter")", false},
      {"42", false},
      {R"({"parameters":{"name":"p"}})", false},  // parameters that are no array
      {R"({"parameters":[]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 40));
    std::string error;
    EffectDefinition* d = Parse(c.json, &error);
    EXPECT_EQ(error, c.parseError ? "JSON parse error" : "");
    EXPECT_EQ(d->type, kEffectTypeNone);
    EXPECT_EQ(d->parameterCount, 0);
  }
}

TEST_F(EffectDefinitionTest, MalformedParametersAreSkippedAndTheRestStayPacked) {
  test::ConsoleCapture console(g_pRuntimeConsole);
  EffectDefinition* d = Parse(
      R"({"name":"fx_mix","type":"filter","parameters":[7,{"name":"a","type":"float","elements":1,"default":2},null,"x",[1],{"name":"b","type":"int","elements":1}]})");
  ASSERT_EQ(d->parameterCount, 2);
  EXPECT_STREQ(d->parameters[0].name, "a");
  EXPECT_STREQ(d->parameters[1].name, "b");
  EXPECT_EQ(d->parameters[1].defaults, nullptr);
  std::string expected;
  for (int i = 0; i < 4; ++i) expected += "Malformed parameter in filter/effect fx_mix\n";
  EXPECT_EQ(console.text, expected);
}

TEST_F(EffectDefinitionTest, NamesWithoutDefinitionsGetDefaultsByPrefix) {
  struct Case {
    const char* name;
    int32_t type;
    const char* implementation;
  };
  const Case cases[] = {
      {"effect_wobble", kEffectTypeEffect, "effect_wobble"},
      {"_effect_wave", kEffectTypeEffect, "_effect_wave"},
      {"filter_blur", kEffectTypeFilter, "filter_blur_shader"},
      {"Effect_caps", kEffectTypeFilter, "Effect_caps_shader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;  // the registry keeps its own copy
    EffectDefinition* d = EffectsFindDefinition(name.data());
    name.assign(name.size(), 'z');
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, c.type);
    EXPECT_STREQ(d->implementationName, c.implementation);
    EXPECT_STREQ(d->name, c.name);
    EXPECT_EQ(EffectsFindDefinition(c.name), d);  // found again, not remade
  }
  EXPECT_EQ(EffectsRegistryCount(), 4u);
  EXPECT_EQ(EffectsFindDefinition(nullptr), nullptr);
}

TEST_F(EffectDefinitionTest, RegistryGrowsAtThe78thEntryAndReplacesEqualKeys) {
  for (int i = 0; i < 77; ++i) EffectsFindDefinition(("filter_" + std::to_string(i)).c_str());
  EXPECT_EQ(EffectsRegistryCapacity(), 128u);
  EffectsFindDefinition("filter_77");
  EXPECT_EQ(EffectsRegistryCapacity(), 256u);
  EXPECT_EQ(EffectsRegistryCount(), 78u);
  for (int i = 0; i < 78; ++i) {
    EffectDefinition* d = EffectsLookupDefinition(("filter_" + std::to_string(i)).c_str());
    ASSERT_NE(d, nullptr) << i;
    EXPECT_EQ(d->name, std::string("filter_") + std::to_string(i));
  }

  // An equal key replaces (the old pair is freed, which the leak checker watches).
  EffectDefinition* replacement = EffectDefinition_New();
  char* key = static_cast<char*>(MemoryManager::Alloc(9, __FILE__, __LINE__, true));
  std::memcpy(key, "filter_3", 9);
  EffectsAddDefinition(key, replacement);
  EXPECT_EQ(EffectsLookupDefinition("filter_3"), replacement);
  EXPECT_EQ(EffectsRegistryCount(), 78u);
}

// ---- FEDS ----

// A whole image: 8 bytes of file header, the chunk payload at offset 8, then anything after.
struct FedsImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
  size_t At() const { return bytes.size(); }
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Set32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  uint32_t PutText(const std::string& text) {
    const auto at = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return at;
  }
  GameChunk Chunk(uint64_t payloadSize) const {
    GameChunk c;
    c.image = bytes.data();
    c.imageSize = bytes.size();
    c.payloadOffset = 8;
    c.payloadSize = payloadSize;
    return c;
  }
};

// Two entries: a filter with a parameter and a second text under the first name (it replaces).
FedsImage TwoEntries(uint32_t* firstEntryAt) {
  FedsImage img;
  img.Put32(0);
  img.Put32(3);
  const size_t table = img.At();
  for (int i = 0; i < 3; ++i) img.Put32(0);
  const uint32_t names[] = {img.PutText("fx_tint"), img.PutText("fx_wave"), 0};
  const uint32_t infos[] = {
      img.PutText(R"({"name":"fx_tint","type":"filter","parameters":[{"name":"g_Amount","type":"float","elements":1,"default":0.25}]})"),
      img.PutText(R"({"name":"fx_wave","type":"effect"})"),
      img.PutText(R"({"name":"fx_tint","type":"filter","displayname":"Tint 2"})"),
  };
  for (int i = 0; i < 3; ++i) {
    img.Set32(table + 4 * i, static_cast<uint32_t>(img.At()));
    if (i == 0) *firstEntryAt = static_cast<uint32_t>(img.At());
    img.Put32(i == 2 ? names[0] : names[i]);
    img.Put32(infos[i]);
  }
  return img;
}

TEST_F(EffectDefinitionTest, FedsEntriesLoadInOrderAndLaterNamesReplace) {
  uint32_t entry = 0;
  FedsImage img = TwoEntries(&entry);
  std::string error;
  ASSERT_TRUE(EffectsLoadInfo(img.Chunk(20), &error)) << error;
  EXPECT_EQ(EffectsRegistryCount(), 2u);
  EffectDefinition* tint = EffectsLookupDefinition("fx_tint");
  ASSERT_NE(tint, nullptr);
  EXPECT_STREQ(tint->displayName, "Tint 2");
  EXPECT_EQ(tint->parameterCount, 0);
  EffectDefinition* wave = EffectsLookupDefinition("fx_wave");
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->type, kEffectTypeEffect);

  // An empty chunk holds nothing.
  EffectsResetDefinitions();
  EXPECT_TRUE(EffectsLoadInfo(img.Chunk(0), &error));
  EXPECT_EQ(EffectsRegistryCount(), 0u);
}

TEST_F(EffectDefinitionTest, FedsOffsetsOutsideTheFileFailTheLoad) {
  struct Case {
    const char* what;
    void (*spoil)(FedsImage& img, uint32_t entry);
    uint64_t payloadSize;
  };
  const Case cases[] = {
      {"count beyond the table", [](FedsImage& img, uint32_t) { img.Set32(12, 0x40000000u); }, 20},
      {"payload too short for its count", [](FedsImage&, uint32_t) {}, 6},
      {"entry offset past the end", [](FedsImage& img, uint32_t) { img.Set32(16, 0xFFFFFFF0u); }, 20},
      {"name offset past the end", [](FedsImage& img, uint32_t e) { img.Set32(e, 0x7FFFFFFFu); }, 20},
      {"info offset past the end", [](FedsImage& img, uint32_t e) { img.Set32(e + 4, 0xFFFFFFFFu); }, 20},
      {"text without its terminator",
       [](FedsImage& img, uint32_t e) { img.Set32(e + 4, static_cast<uint32_t>(img.bytes.size() - 1)); img.bytes.back() = 'x'; },
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EffectsResetDefinitions();
    uint32_t entry = 0;
    FedsImage img = TwoEntries(&entry);
    c.spoil(img, entry);
    std::string error;
    EXPECT_FALSE(EffectsLoadInfo(img.Chunk(c.payloadSize), &error));
    EXPECT_NE(error.find("past the data file"), std::string::npos) << error;
  }
}

}  // namespace

}  // namespace effect_definition_test
