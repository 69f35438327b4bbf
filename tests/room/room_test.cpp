// Rooms from the ROOM chunk: settings, slots, views, stored records and layers as written by the
// test writer; physics words by bytecode version; code slots; hostile entries refused with a
// message; copies sharing stored lists but not tiles; tile order and the small id lists.
#include "room/room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data_file.h"
#include "instance/object_types.h"
#include "room/layer.h"
#include "room/room_list.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/object_types.h"
#include "support/test_room.h"
#include "support/values.h"
#include "vm/code.h"
#include "vm/errors.h"

namespace room_test {

namespace {

// Runs during static initialisation because GoogleTest needs global environments registered before
// RUN_ALL_TESTS. GoogleTest takes ownership of the pointer, so nothing here deletes it.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using test::DataFileWriter;
using test::RoomDef;

// The room table, object types, code table and g_GameFile are process-wide, so SetUp prepares them
// for each test and TearDown empties them again. Tests describe rooms with DataFileWriter, load
// the built image through Load or LoadImage, and inspect the result with Room_Get.
class RoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the version is overwritten, so TearDown can put back the whole header, whatever
    // versions a test has set in between.
    savedHeader_ = g_GameFile.header;
    // With version 15 the loader reads the physics words; the boundary, between 5 and 6, has its
    // own test below.
    g_GameFile.header.bytecodeVersion = 15;
    Object_Init();
    // Objects 0 and 1 are the ones the instances of TwoInstanceRoom name. The missing-object test
    // depends on index 57 staying undefined.
    test::DefineObjectType(0, "obj_a", -1);
    test::DefineObjectType(1, "obj_b", -1);
    Room_Init();
  }
  void TearDown() override {
    Room_FreeAll();
    CodeClearTable();
    Code_Unload();
    Object_FreeAll();
    g_GameFile.header = savedHeader_;
    // image_ is destroyed with the fixture right after TearDown, so the global image fields must
    // not go on pointing into it.
    g_GameFile.image = nullptr;
    g_GameFile.size = 0;
    g_GameFile.end = nullptr;
  }

  // Builds the file and runs the ROOM loader on it (the image stays in image_).
  void Load(DataFileWriter& w) {
    image_ = w.Build();
    // A fatal assertion leaves just this function, not the calling test. The test body still runs
    // on, which is why callers check Room_Get again before relying on it.
    ASSERT_FALSE(image_.empty()) << w.error();
    LoadImage(w.layout().chunks.at("ROOM"));
  }
  // The layer builder reads through the loaded game image: the test image stands in for it.
  void LoadImage(const test::ChunkPlace& room) {
    // True means the chunk as a whole was accepted. It still holds when a single room is refused,
    // as the malformed-entry test shows, so that test has to look at Room_Get and the console text
    // as well.
    EXPECT_TRUE(ROOM_Load(test::RoomChunkOf(&image_, room)));
  }

  // The shared sample room: most fields differ from the defaults, so a value the loader skips
  // shows up as a wrong number. Tests that need code, layers or a missing object change the
  // returned copy before adding it.
  static RoomDef TwoInstanceRoom() {
    RoomDef r;
    r.name = "rm_start";
    r.caption = "Welcome";
    r.width = 1024;
    r.height = 768;
    r.speed = 60;
    r.persistent = true;
    r.colour = 0x112233;
    r.showColour = false;
    // Bit 0x4 is left clear on purpose: the load test expects clearDisplayBuffer to be true for
    // this room and false for rm_plain, whose flags are 0x4.
    r.flags = 0x1 | 0x2;
    // The load test reads these back in order: visible, foreground, index 3, position 10 and -20,
    // not tiled across, tiled down, speeds 2 and -1.
    r.backgrounds.push_back({true, true, 3, 10, -20, false, true, 2, -1, false});
    test::RoomViewDef v;
    v.visible = true;
    v.viewX = 5;
    v.viewWidth = 320;
    v.portWidth = 800;
    v.followObject = 1;
    r.views.push_back(v);
    test::RoomInstanceDef a;
    a.x = 16;
    a.y = 32;
    a.object = 0;
    a.id = 100001;
    a.xScale = 2.0f;
    a.colour = 0x80FF0000;
    a.rotation = 45.0f;
    // Copying the first instance gives both the same position, scale, colour and rotation; object
    // and id are what tells the records apart.
    test::RoomInstanceDef b = a;
    b.object = 1;
    b.id = 100002;
    r.instances = {a, b};
    test::RoomTileDef t;
    t.depth = 10;
    t.id = 10000001;
    // The top byte is alpha and the low 24 bits are the blend colour. A run-time tile splits the
    // word into blend 0x00FF00 and alpha 0x7F / 255, that is 127 / 255.
    t.colour = 0x7F00FF00;
    r.tiles = {t};
    return r;
  }

  // A member rather than a local, so the bytes stay in place after Load returns while the loaded
  // game image still refers to them. The loader also writes into it, so tests read it back
  // afterwards.
  std::vector<uint8_t> image_;
  // Collects what the loader prints on the debug console; an empty text means that nothing was
  // reported.
  test::ConsoleCapture debug_{g_pDebugConsole};
  GameFileHeader savedHeader_;
};

TEST_F(RoomTest, LoadsSettingsSlotsViewsAndStoredRecords) {
  DataFileWriter w;
  w.AddRoom(TwoInstanceRoom());
  // An empty slot still takes up an index, so rm_plain lands at 2. Room_Count includes the slot
  // and gives 3, while Room_CountExisting gives 2.
  w.AddEmptyRoomSlot();
  RoomDef plain;
  plain.name = "rm_plain";
  plain.flags = 0x4;
  w.AddRoom(plain);
  Load(w);

  EXPECT_EQ(Room_Count(), 3);
  EXPECT_EQ(Room_CountExisting(), 2);
  EXPECT_EQ(Room_Get(1), nullptr);
  EXPECT_STREQ(Room_GetName(1), "<undefined>");
  EXPECT_EQ(Room_FindByName("rm_plain"), 2);
  // Lookup by name is case-sensitive, and a name that is not found gives -1.
  EXPECT_EQ(Room_FindByName("RM_PLAIN"), -1);

  const CRoom* r = Room_Get(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "rm_start");
  EXPECT_STREQ(r->caption.get(), "Welcome");
  EXPECT_EQ(r->width, 1024);
  EXPECT_EQ(r->height, 768);
  EXPECT_EQ(r->speed, 60);
  EXPECT_TRUE(r->persistent);
  EXPECT_EQ(r->colour, 0x112233u);
  EXPECT_FALSE(r->showColour);
  EXPECT_TRUE(r->viewsEnabled);
  EXPECT_TRUE(r->clearViewBackground);
  EXPECT_TRUE(r->clearDisplayBuffer);

  const CRoomBackground& b = r->backgrounds[0];
  EXPECT_TRUE(b.visible && b.foreground);
  EXPECT_EQ(b.index, 3);
  EXPECT_EQ(b.x, 10.0f);
  EXPECT_EQ(b.y, -20.0f);
  EXPECT_FALSE(b.hTiled);
  EXPECT_TRUE(b.vTiled);
  EXPECT_EQ(b.hSpeed, 2.0f);
  EXPECT_EQ(b.vSpeed, -1.0f);
  EXPECT_EQ(r->backgrounds[1].index, -1);  // slots the list leaves out keep their defaults

  const CView& v = r->views[0];
  EXPECT_TRUE(v.visible);
  EXPECT_EQ(v.viewX, 5.0f);
  EXPECT_EQ(v.viewWidth, 320.0f);
  EXPECT_EQ(v.portWidth, 800);
  EXPECT_EQ(v.followObject, 1);
  // The room definition sets no surface, so the loaded view keeps the default of -1.
  EXPECT_EQ(v.surfaceId, -1);
  // The file lists one view, so slot 1 shows the defaults of a slot that was left out: border 32
  // and speed -1.
  EXPECT_EQ(r->views[1].hBorder, 32);
  EXPECT_EQ(r->views[1].hSpeed, -1);

  ASSERT_EQ(r->StoredInstanceCount(), 2);
  EXPECT_EQ(r->StoredInstance(0).id, 100001);
  EXPECT_EQ(r->StoredInstance(1).objectIndex, 1);
  EXPECT_EQ(r->StoredInstance(0).xScale, 2.0f);
  EXPECT_EQ(r->StoredInstance(0).colour, 0x80FF0000u);
  EXPECT_EQ(r->StoredInstance(0).rotation, 45.0f);
  ASSERT_EQ(r->StoredTileCount(), 1);
  EXPECT_EQ(r->StoredTile(0).id, 10000001);
  EXPECT_TRUE(r->tiles.empty());  // a template has no run-time tiles

  const CRoom* p = Room_Get(2);
  EXPECT_FALSE(p->clearDisplayBuffer);
  // A room stored without a caption gets a null pointer, not an empty string, so callers must
  // check before reading it.
  EXPECT_EQ(p->caption, nullptr);
  // An empty instance list is written back as "no list".
  EXPECT_EQ(p->StoredInstanceCount(), 0);
  EXPECT_EQ(p->storedInstances, nullptr);
  // The word at entry + 48 is the file offset of the instance list. The loader edits the image
  // itself, so reading image_ after the load shows the 0 it stored.
  EXPECT_EQ(DataFileWriter::GetU32(image_, w.layout().roomEntryOffsets[2] + 48), 0u);
  // Neither the empty slot nor the empty instance list counts as an error, so no message is
  // printed.
  EXPECT_EQ(debug_.text, "");
}

// Versions 5 and 6 sit on either side of the change: at 5 the physics fields stay at zero, from 6
// on they come from the file. Gravity is stored as an integer cut towards zero, so 9.8 becomes 9
// and -2.7 becomes -2, while the scale stays a float.
TEST_F(RoomTest, PhysicsWordsDependOnBytecodeVersion) {
  DataFileWriter w;
  RoomDef r;
  r.physics = true;
  r.gravityX = 9.8f;
  r.gravityY = -2.7f;
  r.pixelToMetre = 0.25f;
  w.AddRoom(r);
  image_ = w.Build();
  const struct {
    int32_t version;
    bool physics;
    int32_t gx, gy;
    float scale;
  } rows[] = {{5, false, 0, 0, 0.0f}, {6, true, 9, -2, 0.25f}, {15, true, 9, -2, 0.25f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.version);
    // Must be set before the load, since the loader decides by it whether to read the physics
    // words. The image is the same for all three rows.
    g_GameFile.header.bytecodeVersion = row.version;
    LoadImage(w.layout().chunks.at("ROOM"));
    const CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->physicsEnabled, row.physics);
    EXPECT_EQ(room->gravityX, row.gx);
    EXPECT_EQ(room->gravityY, row.gy);
    EXPECT_EQ(room->pixelToMetre, row.scale);
  }
}

TEST_F(RoomTest, LayersAreBuiltFromFormatTwoOn) {
  for (int16_t format : {1, 2}) {
    SCOPED_TRACE(format);
    // Starts each pass with an empty table, so the format-2 result cannot be mistaken for a room
    // left from the format-1 pass.
    Room_Init();
    DataFileWriter w;
    RoomDef r;
    r.format = format;
    test::RoomLayerDef instances;
    instances.name = "Instances";
    instances.id = 7;
    instances.depth = 100;
    test::RoomLayerDef background;
    background.name = "Background";
    background.id = 3;
    background.type = 1;
    background.depth = 200;
    r.layers = {instances, background};
    w.AddRoom(r);
    image_ = w.Build();
    // A format-1 entry carries a layer list word all the same; it must not be read.
    if (format == 1) {
      const uint32_t entry = w.layout().roomEntryOffsets[0];
      // Points the layer list word at the entry itself. A loader that followed it would take the
      // entry's first word, the non-zero name offset, as a layer count, and the room would not
      // come out with zero layers.
      DataFileWriter::PutU32(&image_, entry + 88, entry);
    }
    LoadImage(w.layout().chunks.at("ROOM"));
    CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    if (format == 1) {
      EXPECT_EQ(room->layers.count, 0);
    } else {
      EXPECT_EQ(room->layers.count, 2);
      // Layers are found by their stored id, 7 and 3, not by their position in the list.
      ASSERT_NE(Layer_FindById(room, 7), nullptr);
      EXPECT_EQ(Layer_FindById(room, 3)->depth, 200);
    }
  }
}

TEST_F(RoomTest, CodeWordsBecomeCodeSlots) {
  DataFileWriter w;
  const int32_t roomCode = w.AddCode("gml_RoomCC_rm_0_Create", "exit.i\n");
  const int32_t createCode = w.AddCode("gml_RoomCC_inst_Create", "exit.i\n");
  const int32_t preCode = w.AddCode("gml_RoomCC_inst_PreCreate", "exit.i\n");
  RoomDef r = TwoInstanceRoom();
  r.creationCode = roomCode;
  r.instances[0].creationCode = createCode;
  r.instances[0].preCreateCode = preCode;
  w.AddRoom(r);
  image_ = w.Build();
  ASSERT_FALSE(image_.empty()) << w.error();
  const test::ChunkPlace& code = w.layout().chunks.at("CODE");
  std::string error;
  // The code chunk has to be loaded before ROOM, because the room loader turns code indices into
  // slots of the code table while it reads the entries.
  ASSERT_TRUE(Code_Load(image_.data(), image_.size(), code.payloadOffset, code.size, true, &error)) << error;
  LoadImage(w.layout().chunks.at("ROOM"));

  const CRoom* room = Room_Get(0);
  ASSERT_NE(room->creationCode, nullptr);
  // The code object's index field gives back the number AddCode returned, which links the slot to
  // the entry in the file.
  EXPECT_EQ(room->creationCode->index, roomCode);
  ASSERT_NE(room->creationCodeName, nullptr);
  EXPECT_STREQ(room->creationCodeName.get(), "");
  const RoomInstanceRecord& a = room->StoredInstance(0);
  // The record holds a slot id rather than a code index, so it must go through CodeFindById before
  // it is compared with the index from the writer.
  ASSERT_NE(CodeFindById(a.creationCode), nullptr);
  EXPECT_EQ(CodeFindById(a.creationCode)->index, createCode);
  ASSERT_NE(CodeFindById(a.preCreateCode), nullptr);
  EXPECT_EQ(CodeFindById(a.preCreateCode)->index, preCode);
  // The second instance was given no creation code, and looking up its id yields null instead of
  // some other entry.
  EXPECT_EQ(CodeFindById(room->StoredInstance(1).creationCode), nullptr);
  // The image's record words hold the same slots.
  const uint32_t list = DataFileWriter::GetU32(image_, w.layout().roomEntryOffsets[0] + 48);
  // The list starts with its count, so the first record offset is at list + 4, and the record's
  // creation code word is at record + 16.
  const uint32_t record = DataFileWriter::GetU32(image_, list + 4);
  EXPECT_EQ(static_cast<int32_t>(DataFileWriter::GetU32(image_, record + 16)), a.creationCode);
}

TEST_F(RoomTest, InstanceOfAMissingObjectIsKeptWithoutAnObject) {
  DataFileWriter w;
  RoomDef r = TwoInstanceRoom();
  r.instances[1].object = 57;
  w.AddRoom(r);
  Load(w);
  const CRoom* room = Room_Get(0);
  EXPECT_EQ(room->StoredInstance(0).objectIndex, 0);
  // The record keeps the unknown index as written, and the load neither drops the instance nor
  // prints a message. Code that uses objectIndex therefore has to cope with a type that does not
  // exist.
  EXPECT_EQ(room->StoredInstance(1).objectIndex, 57);
  EXPECT_EQ(debug_.text, "");
}

// Each row corrupts one word; the room it belongs to is refused with a message naming what was
// wrong, and the other room still loads.
TEST_F(RoomTest, MalformedEntriesAreRefusedAndTheRestLoads) {
  DataFileWriter w;
  RoomDef r = TwoInstanceRoom();
  test::RoomLayerDef layer;
  layer.id = 1;
  // One layer gives the word at entry + 88 a real list to point to, which the layer count row then
  // corrupts.
  r.layers = {layer};
  w.AddRoom(r);
  RoomDef other;
  other.name = "rm_other";
  w.AddRoom(other);
  const std::vector<uint8_t> good = w.Build();
  ASSERT_FALSE(good.empty());
  const test::ChunkPlace room = w.layout().chunks.at("ROOM");
  // Offsets come from the intact image, so a row can reach a nested count or record without
  // depending on an earlier row's damage.
  const uint32_t e = w.layout().roomEntryOffsets[0];
  const auto word = [&](uint32_t at) { return DataFileWriter::GetU32(good, at); };
  const uint32_t instances = word(e + 48);
  const uint32_t views = word(e + 44);
  const uint32_t layers = word(e + 88);
  const auto size = static_cast<uint32_t>(good.size());
  // Values such as size - 10 start inside the file but leave too few bytes for the record, so
  // checking the start offset alone would not catch them. The instance count 0x40000000 times 4
  // bytes is 2^32, which wraps to 0 in 32-bit arithmetic and would slip past a size check done
  // that way.
  const struct {
    const char* what;
    uint32_t at, value;
    const char* message;
  } rows[] = {
      {"entry past the file", room.payloadOffset + 4, size - 10, "entry lies outside the file"},
      {"no name", e, 0, "entry has no name"},
      {"name past the file", e, size + 100, "entry has no name"},
      {"caption past the file", e + 4, 0xFFFFFF00u, "caption lies outside the file"},
      {"view list past the file", e + 44, size - 2, "view list at"},
      {"view entry offset 0", views + 4, 0, "view 0 at 0 lies outside the file"},
      {"instance count huge", instances, 0x40000000u, "instance list of 1073741824 entries runs past the file"},
      {"instance record past the file", instances + 8, size - 20, "instance 1 at"},
      {"tile list past the file", e + 52, 0xFFFFFFF0u, "tile list at"},
      {"layer count huge", layers, 0x7FFFFFFFu, "layer list of 2147483647 entries"},
      {"background record past the file", word(e + 40) + 4, size - 39, "background 0 at"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Table, captured text and image are all renewed per row; otherwise a room, message or changed
    // word from the previous row could make this one pass.
    Room_Init();
    debug_.text.clear();
    image_ = good;
    DataFileWriter::PutU32(&image_, row.at, row.value);
    LoadImage(room);
    EXPECT_EQ(Room_Get(0), nullptr);
    // Compares up to the end of the row's text, so the offsets and sizes that may follow in the
    // message are not pinned down.
    EXPECT_NE(debug_.text.find(std::string("Room: room 0 refused (") + row.message), std::string::npos)
        << debug_.text;
    ASSERT_NE(Room_Get(1), nullptr);
    EXPECT_EQ(Room_Get(1)->name, "rm_other");
  }
}

// A room count the chunk cannot hold is a load error that names the count, and no room loads:
// neither the rooms the count covers nor any other. With errors suppressed the loader still
// refuses the chunk.
TEST_F(RoomTest, RoomCountThatRunsPastTheChunkIsALoadError) {
  DataFileWriter w;
  w.AddRoom(TwoInstanceRoom());
  RoomDef other;
  other.name = "rm_other";
  w.AddRoom(other);
  const std::vector<uint8_t> good = w.Build();
  ASSERT_FALSE(good.empty()) << w.error();
  const test::ChunkPlace room = w.layout().chunks.at("ROOM");
  // After the count word the chunk holds (size - 4) / 4 words: one more offset does not fit.
  const uint32_t oneTooMany = (room.size - 4) / 4 + 1;
  // The large counts aim at 32-bit overflow: 0x3FFFFFFF * 4 + 4 and 0x40000000 * 4 both wrap to 0,
  // 0x20000000 * 4 has the sign bit set, and 0xFFFFFFFF is -1 when taken as signed.
  for (const uint32_t count : {oneTooMany, 0x20000000u, 0x3FFFFFFFu, 0x40000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    for (const bool suppressed : {false, true}) {
      Room_Init();
      image_ = good;
      DataFileWriter::PutU32(&image_, room.payloadOffset, count);
      const GameChunk c = test::RoomChunkOf(&image_, room);
      g_SuppressErrors = suppressed;
      g_ErrorRaised = false;
      // Starts as true so that a false afterwards must come from ROOM_Load. The return value is
      // checked in the suppressed pass; the other pass checks the message.
      bool loaded = true;
      const std::string error = test::ErrorOf([&] { loaded = ROOM_Load(c); });
      // Reset straight after the load so that suppression does not carry over into the next pass
      // or test.
      g_SuppressErrors = false;
      if (suppressed) {
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(g_ErrorRaised);
        EXPECT_EQ(error, "");
      } else {
        EXPECT_EQ(error, "Error on load\nData file: ROOM table of " + std::to_string(count) +
                             " rooms runs past its chunk\n");
      }
      EXPECT_EQ(Room_Count(), 0);
    }
  }
}

TEST_F(RoomTest, CopiesShareStoredListsButNotTiles) {
  DataFileWriter w;
  w.AddRoom(TwoInstanceRoom());
  Load(w);
  const CRoom* tmpl = Room_Get(0);

  CRoom a, b;
  // Set before the copy, to show that CopyFrom leaves the destination's own surface alone.
  a.views[2].surfaceId = 5;
  // The last argument decides whether run-time tiles are built from the stored ones: a and b pass
  // true and get one tile, while owner passes false below and gets none.
  a.CopyFrom(tmpl, false, true);
  b.CopyFrom(tmpl, false, true);
  EXPECT_EQ(a.name, "");  // the name stays the table's
  EXPECT_EQ(a.width, 1024);
  EXPECT_STREQ(a.caption.get(), "Welcome");
  // The caption is duplicated, so changing or freeing one room's text does not touch the
  // template's.
  EXPECT_NE(a.caption.get(), tmpl->caption.get());
  EXPECT_EQ(a.views[0].portWidth, 800);
  EXPECT_EQ(a.views[2].surfaceId, 5);  // the target surface is not copied
  EXPECT_EQ(a.storedInstances, b.storedInstances);
  EXPECT_EQ(a.storedInstances, tmpl->storedInstances);
  ASSERT_EQ(a.tiles.size(), 1u);
  EXPECT_NE(a.tiles.data(), b.tiles.data());
  const CRoomTile& t = a.tiles[0];
  EXPECT_EQ(t.depth, 10.0f);
  EXPECT_EQ(t.blend, 0x00FF00u);
  EXPECT_FLOAT_EQ(t.alpha, 127.0f / 255.0f);
  EXPECT_TRUE(t.visible);
  a.tiles[0].x = 99.0f;
  EXPECT_EQ(b.tiles[0].x, 0.0f);

  CRoom owner;
  // Must be set before CopyFrom: it makes the copy duplicate the stored records instead of sharing
  // the template's list.
  owner.ownsRecords = true;
  owner.CopyFrom(tmpl, false, false);
  ASSERT_EQ(owner.StoredInstanceCount(), 2);
  EXPECT_NE(owner.storedInstances, tmpl->storedInstances);
  EXPECT_EQ(owner.StoredInstance(1).id, 100002);
  EXPECT_TRUE(owner.tiles.empty());

  CRoom none;
  none.CopyFrom(nullptr, true, true);  // a null source only clears
  EXPECT_EQ(none.width, 640);
}

TEST_F(RoomTest, ClearRestoresDefaults) {
  DataFileWriter w;
  w.AddRoom(TwoInstanceRoom());
  Load(w);
  CRoom room;
  room.CopyFrom(Room_Get(0), false, true);
  // Clear resets the view's other settings but keeps its surface, so the 4 is still there at the
  // end.
  room.views[0].surfaceId = 4;
  room.Clear();
  EXPECT_EQ(room.width, 640);
  EXPECT_EQ(room.height, 480);
  EXPECT_EQ(room.speed, 30);
  EXPECT_EQ(room.colour, 0xC0C0C0u);
  EXPECT_TRUE(room.showColour);
  EXPECT_FALSE(room.persistent);
  EXPECT_EQ(room.caption, nullptr);
  EXPECT_FALSE(room.HasStoredRecord());
  EXPECT_EQ(room.StoredInstanceCount(), 0);
  EXPECT_TRUE(room.tiles.empty());
  EXPECT_EQ(room.backgrounds[0].index, -1);
  EXPECT_EQ(room.views[0].viewWidth, 640.0f);
  EXPECT_EQ(room.views[0].surfaceId, 4);
}

TEST_F(RoomTest, TilesSortByDepthHighestFirstAndStable) {
  CRoom room;
  const auto tile = [](float depth, int32_t id) {
    CRoomTile t;
    t.depth = depth;
    t.id = id;
    return t;
  };
  room.tiles = {tile(10, 1), tile(5, 2), tile(10, 3)};
  room.SortTiles();
  std::vector<int32_t> ids;
  for (const CRoomTile& t : room.tiles) ids.push_back(t.id);
  // The two tiles at depth 10 come before the one at 5 and keep their order, giving 1, 3, 2. An
  // unstable sort could swap 1 and 3.
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 2}));
  room.tiles = {tile(3, 1), tile(3, 2), tile(-1, 3)};
  room.SortTiles();
  ids.clear();
  for (const CRoomTile& t : room.tiles) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(RoomTest, BackgroundsScrollAndIdListsSwapRemove) {
  CRoom room;
  room.backgrounds[1].hSpeed = 2.5f;
  room.backgrounds[1].vSpeed = -1.0f;
  room.ScrollBackgrounds();
  room.ScrollBackgrounds();
  // Each call adds the speed once: two calls at 2.5 and -1 move the slot from 0, 0 to 5, -2.
  EXPECT_EQ(room.backgrounds[1].x, 5.0f);
  EXPECT_EQ(room.backgrounds[1].y, -2.0f);

  for (int32_t id : {4, 5, 6, 7}) room.PushId(id);
  // The last id fills the gap: 4, 5, 6, 7 becomes 4, 7, 6. Removing the absent 42 changes nothing,
  // and callers cannot count on the order being kept.
  room.RemoveId(5);
  room.RemoveId(42);
  EXPECT_EQ(room.sequenceElementIds, (std::vector<int32_t>{4, 7, 6}));

  room.AddEffectLayerId(3);
  room.AddEffectLayerId(8);
  // Adding 3 again is ignored, so the list is 3, 8, 9. Removing 3 moves 9 to the front and gives
  // 9, 8; a stored duplicate would have left a 3 behind.
  room.AddEffectLayerId(3);
  room.AddEffectLayerId(9);
  room.RemoveEffectLayerId(3);
  EXPECT_EQ(room.effectLayerIds, (std::vector<int32_t>{9, 8}));
  room.ClearEffectLayerIds();
  EXPECT_TRUE(room.effectLayerIds.empty());
}

}  // namespace

}  // namespace room_test
