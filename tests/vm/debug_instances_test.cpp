// The instance-name table of the debug side file: names in record order, records without a name,
// and damaged tables: a count the chunk can't hold is refused whole, while a record whose name
// lies outside the file or runs to its end without a NUL gives no name (never a read past it).
#include "vm/debug_instances.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/debug_side_file_writer.h"

namespace debug_instances_test {

namespace {

// The four bytes are read in the host's order with no range check, so callers must keep the
// position inside the file. memcpy lets it be unaligned.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void PutU32(std::vector<uint8_t>* b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }

// The place of the INST chunk's payload in a written side file.
size_t InstPayload(const std::vector<uint8_t>& file) {
  // The walk skips the file's 8-byte outer header. Each chunk is a 4-byte tag, a 4-byte length and
  // the payload, so a chunk at 8 with length 12 is followed by one at 28. The loop's condition
  // keeps the tag and length inside the file.
  for (size_t at = 8; at + 8 <= file.size(); at += 8 + U32At(file, at + 4)) {
    if (std::memcmp(file.data() + at, "INST", 4) == 0) return at + 8;
  }
  // The function returns a value, so it can't use a fatal assertion, which returns nothing; it
  // records the failure and goes on.
  ADD_FAILURE() << "no INST chunk";
  return 0;
}

class DebugInstancesTest : public ::testing::Test {
 protected:
  // The table is global and would otherwise carry one test's names into the next.
  void TearDown() override { DebugInstances_Clear(); }

  bool Attach(const std::vector<uint8_t>& file, std::string* why) {
    const size_t at = InstPayload(file);
    // The whole file goes in beside the payload because name offsets count from the file's start.
    // The chunk's length is the word just before its payload.
    return DebugInstances_Set(file.data(), file.size(), file.data() + at, U32At(file, at - 4),
                              why);
  }
  // The names as handed out, "<none>" for a record without one.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < DebugInstances_Count(); ++i) {
      const char* n = DebugInstances_Name(i);
      names.push_back(n != nullptr ? n : "<none>");
    }
    return names;
  }
};

TEST_F(DebugInstancesTest, NamesComeInRecordOrderAndOnlyInsideTheTable) {
  test::DebugSideFileDef def;
  // The second record has no name, while the last has one that is empty; both still count as
  // records.
  def.instanceNames = {"inst_1", std::nullopt, "inst_\xC3\xA9", ""};
  const std::vector<uint8_t> file = test::WriteDebugSideFile(def);
  std::string why;
  ASSERT_TRUE(Attach(file, &why)) << why;
  EXPECT_EQ(Names(), (std::vector<std::string>{"inst_1", "<none>", "inst_\xC3\xA9", ""}));
  // 4 equals the count, so it is the first index past the table.
  for (int32_t outside : {-1, 4, INT32_MAX}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(DebugInstances_Name(outside), nullptr);
  }
  DebugInstances_Clear();
  EXPECT_EQ(DebugInstances_Count(), 0);
  EXPECT_EQ(DebugInstances_Name(0), nullptr);
}

TEST_F(DebugInstancesTest, NoChunkIsAnEmptyTable) {
  const std::vector<uint8_t> file = test::WriteDebugSideFile({});
  std::string why;
  // A missing chunk is passed as a null payload of size 0, and is accepted rather than reported.
  EXPECT_TRUE(DebugInstances_Set(file.data(), file.size(), nullptr, 0, &why));
  EXPECT_EQ(DebugInstances_Count(), 0);
  ASSERT_TRUE(Attach(file, &why)) << why;  // a written chunk of count 0
  EXPECT_EQ(DebugInstances_Count(), 0);
}

TEST_F(DebugInstancesTest, DamagedTables) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*, size_t inst)> damage;
    bool taken;
    std::string why;                  // when refused
    std::vector<std::string> names;   // when taken
  };
  // The payload is a count followed by one 4-byte name offset per record: the count is at inst,
  // record 0 at inst + 4 and record 1 at inst + 8. The chunk's length is at inst - 4. The count
  // 0x40000001 times 4 is 0x100000004, which cut to 32 bits is 4 and would seem to fit.
  const Case cases[] = {
      {"a count one record past the chunk's end",
       [](std::vector<uint8_t>* f, size_t inst) {
         // The length less the count word, divided by 4, is how many records fit; one more is the
         // smallest count to refuse.
         PutU32(f, inst, (U32At(*f, inst - 4) - 4) / 4 + 1);
       },
       false, "INST: its instance count runs past the chunk", {}},
      {"a count that takes the whole chunk: the names' bytes read as a record name nothing",
       [](std::vector<uint8_t>* f, size_t inst) { PutU32(f, inst, (U32At(*f, inst - 4) - 4) / 4); },
       true, "", {"a", "b", "<none>"}},
      {"a count whose byte size wraps 32 bits",
       [](std::vector<uint8_t>* f, size_t inst) { PutU32(f, inst, 0x40000001); }, false,
       "INST: its instance count runs past the chunk", {}},
      {"a chunk too short for its count",
       [](std::vector<uint8_t>* f, size_t inst) { PutU32(f, inst - 4, 2); }, false,
       "INST: the chunk is too short for its count", {}},
      {"a name offset past the file",
       [](std::vector<uint8_t>* f, size_t inst) { PutU32(f, inst + 4, 0x7FFFFFF0); }, true, "",
       {"<none>", "b"}},
      {"a name offset at the file's end",
       [](std::vector<uint8_t>* f, size_t inst) {
         // An offset equal to the file's size is the first one outside it, so this tests the exact
         // edge.
         PutU32(f, inst + 4, static_cast<uint32_t>(f->size()));
       },
       true, "", {"<none>", "b"}},
      {"a name that runs to the file's end without its NUL",
       [](std::vector<uint8_t>* f, size_t inst) {
         const size_t name = U32At(*f, inst + 8);
         // The file is cut right after the first byte of record 1's name, which takes its NUL
         // away.
         f->resize(name + 1);
         (*f)[name] = 'x';
         // The chunk's length is shortened to end with the cut file, so that the name is the only
         // thing wrong.
         PutU32(f, inst - 4, static_cast<uint32_t>(f->size() - inst));
       },
       true, "", {"a", "<none>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::DebugSideFileDef def;
    def.instanceNames = {"a", "b"};
    std::vector<uint8_t> file = test::WriteDebugSideFile(def);
    // The payload is located before the damage is done; Attach then finds it again and reads its
    // length from the damaged file, so a changed length takes effect.
    c.damage(&file, InstPayload(file));
    std::string why;
    EXPECT_EQ(Attach(file, &why), c.taken);
    if (c.taken) {
      EXPECT_EQ(Names(), c.names);
    } else {
      EXPECT_EQ(why, c.why);
      // The table isn't cleared between cases, so a refusal right after an accepted table also
      // shows that the earlier names are dropped.
      EXPECT_EQ(DebugInstances_Count(), 0);
    }
  }
}

}  // namespace

}  // namespace debug_instances_test
