// Variable names and ids in both table layouts.
#include "value/variable_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hash.h"
#include "platform/robin_hood_map.h"
#include "value/rvalue.h"
#include "value/value_services.h"

namespace variable_names_test {

namespace {

class VariableNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuiltinVariableAdd("x");
    VariableTablesInit(2, 4);
  }
  void TearDown() override {
    VariableTablesFree();
    BuiltinVariablesClear();
  }
};

TEST_F(VariableNamesTest, LoadIdsFollowFirstSightAndBuiltinsKeepTheirIndex) {
  EXPECT_EQ(VariableFindOrAddId("hp"), 100000);
  EXPECT_EQ(VariableFindOrAddId("mp"), 100001);
  EXPECT_EQ(VariableFindOrAddId("hp"), 100000);
  EXPECT_EQ(VariableFindOrAddId("x"), 0);
  EXPECT_EQ(VariableFindId("x"), 0);
  EXPECT_STREQ(VariableNameById(100001), "mp");
  EXPECT_STREQ(VariableNameById(0), "x");
  EXPECT_STREQ(VariableNameById(100050), "<unknown variable>");
  EXPECT_EQ(VariableFindForKind("mp", 0), 100001);
  EXPECT_EQ(VariableFindForKind("mp", 3), -1);
}

TEST_F(VariableNamesTest, GlobalsTakeTheirOwnSlotsAndDoNotShadowInstanceNames) {
  EXPECT_EQ(VariableFindOrAddGlobalId("score"), 0);
  EXPECT_EQ(VariableFindOrAddGlobalId("lives"), 1);
  EXPECT_EQ(VariableFindOrAddGlobalId("score"), 0);
  EXPECT_EQ(VariableFindOrAddId("score"), 100000);
  EXPECT_STREQ(VariableGlobalNameBySlot(1), "lives");
  EXPECT_EQ(VariableGlobalCount(), 2);
}

TEST_F(VariableNamesTest, NamesWithEqualHashesKeepDistinctIds) {
  // Search short names for two whose 31-bit hashes are equal.
  std::string first, second;
  RobinHoodMap<uint32_t, uint32_t> seen(1u << 20);
  for (uint32_t i = 0; i < 400000 && second.empty(); ++i) {
    std::string name = "v" + std::to_string(i);
    const uint32_t h = StringHash(name.c_str()) & 0x7FFFFFFFu;
    if (const auto* e = seen.Find(h)) {
      first = "v" + std::to_string(e->value);
      second = name;
    } else {
      seen.Insert(h, i);
    }
  }
  ASSERT_FALSE(second.empty()) << "no colliding pair found";
  const int32_t a = VariableIdByNameOrAdd(first.c_str());
  const int32_t b = VariableIdByNameOrAdd(second.c_str());
  EXPECT_NE(a, b);
  EXPECT_EQ(VariableIdByName(first.c_str()), a);
  EXPECT_EQ(VariableIdByName(second.c_str()), b);
  EXPECT_EQ(VariableNameById(b), second);
}

TEST_F(VariableNamesTest, LegacyLayoutNumbersNamesInOrder) {
  VariableTables_UseLegacyLayout(true);
  EXPECT_EQ(VariableFindBuiltinOrSelfId("a"), 100000);
  EXPECT_EQ(VariableFindBuiltinOrSelfId("b"), 100001);
  EXPECT_EQ(VariableFindBuiltinOrSelfId("a"), 100000);
  EXPECT_EQ(VariableFindBuiltinOrSelfId("x"), 0);
  EXPECT_STREQ(VariableNameById(100001), "b");
  EXPECT_STREQ(VariableNameById(100002), "<unknown variable>");
}

// A member named like a built-in variable has the built-in's index at run time too, the index
// compiled code uses for that name, and takes no instance slot.
TEST_F(VariableNamesTest, MemberNamesOfBuiltinsTakeTheBuiltinIndex) {
  EXPECT_EQ(VariableIdByNameOrAdd("hp"), 100000);
  EXPECT_EQ(VariableIdByNameOrAdd("x"), 0);
  EXPECT_EQ(VariableIdByName("x"), 0);
  EXPECT_EQ(VariableIdByNameOrAdd("mp"), 100001);  // "x" took no slot
  EXPECT_EQ(VariableFindOrAddId("x"), 0);
  VariableIdMemo memo;
  EXPECT_EQ(VariableIdByNameMemo("x", &memo), 0);
  char text[] = "x";
  RefString record{text, 1, 1};
  EXPECT_EQ(VariableIdByRecordOrAdd(&record), 0);
  EXPECT_EQ(VariableIdByRecordOrAdd(&record), 0);
  // The built-in table made anew with other names: what was found through it is forgotten.
  BuiltinVariablesClear();
  BuiltinVariableAdd("y");
  BuiltinVariableAdd("x");
  EXPECT_EQ(VariableIdByRecordOrAdd(&record), 1);
  EXPECT_EQ(VariableIdByNameMemo("x", &memo), 1);
  EXPECT_EQ(VariableIdByName("y"), 0);
}

}  // namespace

namespace {

// A member name remembered by its string record is only reused while the record still holds
// that text: same length with other bytes, and a size field that disagrees with the text, both
// take the full lookup.
TEST_F(VariableNamesTest, RecordIdsAreCheckedAgainstTheRecordsText) {
  char text[] = "hp";
  RefString record{text, 1, 2};
  const int32_t hp = VariableIdByRecordOrAdd(&record);
  EXPECT_EQ(hp, VariableIdByNameOrAdd("hp"));
  EXPECT_EQ(VariableIdByRecordOrAdd(&record), hp);
  text[1] = 'q';  // "hq": the same record and length
  const int32_t hq = VariableIdByRecordOrAdd(&record);
  EXPECT_NE(hq, hp);
  EXPECT_EQ(hq, VariableIdByNameOrAdd("hq"));
  EXPECT_EQ(VariableIdByRecordOrAdd(&record), hq);
  record.size = 1;  // a size that disagrees with the text: the text decides
  EXPECT_EQ(VariableIdByRecordOrAdd(&record), hq);
  EXPECT_EQ(VariableIdByRecordOrAdd(&record), hq);
  char shorter[] = "h";
  record.text = shorter;  // now the size is right for the text
  const int32_t h = VariableIdByRecordOrAdd(&record);
  EXPECT_EQ(h, VariableIdByNameOrAdd("h"));
  EXPECT_NE(h, hq);
}

// Many records at once, more than the remembered answers: whatever is remembered or forgotten,
// every answer follows the record's current text, also after each record's text changed in place.
TEST_F(VariableNamesTest, ManyRecordsLookedUpInTurnKeepTheirOwnIds) {
  constexpr int kRecords = 100;
  std::vector<std::string> texts(kRecords);
  std::vector<RefString> records(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    texts[i] = "m" + std::to_string(1000 + i);  // same length for all
    records[i] = RefString{texts[i].data(), 1, static_cast<int32_t>(texts[i].size())};
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kRecords; ++i) {
      // Two records taking turns, as the members of one struct literal do.
      const int j = (i * 37 + 11) % kRecords;
      EXPECT_EQ(VariableIdByRecordOrAdd(&records[i]), VariableIdByNameOrAdd(texts[i].c_str()));
      EXPECT_EQ(VariableIdByRecordOrAdd(&records[j]), VariableIdByNameOrAdd(texts[j].c_str()));
      EXPECT_EQ(VariableIdByRecordOrAdd(&records[i]), VariableIdByNameOrAdd(texts[i].c_str()));
    }
    for (std::string& t : texts) t[0] = round == 0 ? 'n' : 'p';  // new text, same records
  }
}

}  // namespace

// A kept answer follows the tables: a name missing at first is found once it is added, and after
// the tables are made anew (with other names first, so the old id names another variable) the
// memo answers the name's new id. The generation moves with every remaking and layout switch.
TEST_F(VariableNamesTest, KeptIdsFollowAddedNamesAndRemadeTables) {
  VariableIdMemo memo;
  EXPECT_EQ(VariableIdByNameMemo("length", &memo), -1);
  VariableIdByNameOrAdd("other");
  EXPECT_EQ(VariableIdByNameMemo("length", &memo), -1);
  const int32_t first = VariableIdByNameOrAdd("length");
  EXPECT_EQ(VariableIdByNameMemo("length", &memo), first);
  EXPECT_EQ(VariableIdByNameMemo("length", &memo), first);

  const uint32_t before = VariableTables_Generation();
  VariableTablesInit(2, 4);
  EXPECT_NE(VariableTables_Generation(), before);
  EXPECT_EQ(VariableIdByNameMemo("length", &memo), -1);
  ASSERT_EQ(VariableIdByNameOrAdd("decoy0"), first - 1);
  ASSERT_EQ(VariableIdByNameOrAdd("decoy1"), first);  // the old id now names another variable
  const int32_t second = VariableIdByNameOrAdd("length");
  ASSERT_NE(second, first);
  EXPECT_EQ(VariableIdByNameMemo("length", &memo), second);

  const uint32_t beforeSwitch = VariableTables_Generation();
  VariableTables_UseLegacyLayout(true);
  EXPECT_NE(VariableTables_Generation(), beforeSwitch);
  VariableTables_UseLegacyLayout(false);
  const uint32_t beforeFree = VariableTables_Generation();
  VariableTablesFree();
  EXPECT_NE(VariableTables_Generation(), beforeFree);
  VariableTablesInit(2, 4);
}

}  // namespace variable_names_test
