/*
 * Checks the table that maps a chunk tag to the loader that reads the chunk and the reset that
 * empties its owner. The rows are walked once to prove that the tags are distinct and that a
 * lookup by tag finds the row itself; further lookups then compare loader and reset as function
 * pointers. No loader or reset is called and no game file is read, so the tests share no changing
 * state and can run in any order.
 */
#include "game/chunk_table.h"

#include <gtest/gtest.h>

#include <set>

#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "draw/font_list.h"
#include "game/data_file.h"
#include "game/data_file_internal.h"
#include "game/options.h"
#include "game/patching.h"
#include "instance/object_types.h"
#include "instance/timelines.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/embedded_images.h"
#include "sprite/texture_groups.h"
#include "vm/scripts.h"

namespace chunk_table_test {

namespace {

TEST(ChunkTable, EveryTagHasExactlyOneRow) {
  std::set<uint32_t> tags;
  for (const ChunkTableRow& row : ChunkTable_Rows()) {
    EXPECT_TRUE(tags.insert(row.tag).second) << "a second row for one tag";
    // Compares addresses, so a lookup has to hand back the table's own row and not a copy.
    EXPECT_EQ(ChunkTable_Find(row.tag), &row);
  }
  // Adding or dropping a chunk kind has to change this count too.
  EXPECT_EQ(tags.size(), 38u);
}

TEST(ChunkTable, UnknownTagsHaveNoRow) {
  EXPECT_EQ(ChunkTable_Find(ChunkTag("ABCD")), nullptr);
  EXPECT_EQ(ChunkTable_Find(0), nullptr);
  EXPECT_EQ(ChunkTable_Find(ChunkTag("FORM")), nullptr) << "the container is not a chunk";
}

// The rows whose owners have their own loader or reset name them; pending owners record.
TEST(ChunkTable, RowsNameTheOwnersLoaderAndReset) {
  struct Case {
    char tag[5];
    ChunkLoader loader;
    void (*reset)();
  };
  // A null loader, as for STRG and VARI, still needs its row, since a tag without one counts as
  // unknown.
  const Case cases[] = {
      {"GEN8", GEN8_Load, nullptr},          {"OPTN", OPTN_Load, OPTN_Reset},
      {"ROOM", ROOM_Load, Room_Init},        {"FUNC", FUNC_Load, nullptr},
      {"TXTR", TXTR_Load, nullptr},
      {"EXTN", GameFile_RecordChunk, nullptr}, {"STRG", nullptr, nullptr},
      {"VARI", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const ChunkTableRow* row = ChunkTable_Find(ChunkTag(c.tag));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->loader, c.loader);
    EXPECT_EQ(row->reset, c.reset);
  }
  // Owners whose loaders need an adapter still name their own reset.
  EXPECT_EQ(ChunkTable_Find(ChunkTag("SCPT"))->reset, Script_Init);
  EXPECT_EQ(ChunkTable_Find(ChunkTag("FONT"))->reset, Font_Init);
  // An adapter has no name to compare with, so this only rules out the loader that just records
  // the chunk.
  EXPECT_NE(ChunkTable_Find(ChunkTag("FONT"))->loader, GameFile_RecordChunk);
  EXPECT_EQ(ChunkTable_Find(ChunkTag("TMLN"))->reset, TimeLine_Init);
  EXPECT_EQ(ChunkTable_Find(ChunkTag("OBJT"))->reset, Object_Init);
  EXPECT_EQ(ChunkTable_Find(ChunkTag("TGIN"))->reset, TextureGroup_FreeAll);
  EXPECT_EQ(ChunkTable_Find(ChunkTag("EMBI"))->reset, EmbeddedImage_FreeAll);
  EXPECT_NE(ChunkTable_Find(ChunkTag("TGIN"))->loader, GameFile_RecordChunk);
  EXPECT_NE(ChunkTable_Find(ChunkTag("EMBI"))->loader, GameFile_RecordChunk);
  EXPECT_EQ(ChunkTable_Find(ChunkTag("SOND"))->reset, Audio_FreeSounds);
  EXPECT_EQ(ChunkTable_Find(ChunkTag("AGRP"))->reset, AudioGroup_FreeAll);
  for (uint32_t tag : {ChunkTag("SOND"), ChunkTag("AGRP"), ChunkTag("AUDO")}) {
    SCOPED_TRACE(tag);
    EXPECT_NE(ChunkTable_Find(tag)->loader, GameFile_RecordChunk);
  }
}

}  // namespace

}  // namespace chunk_table_test
