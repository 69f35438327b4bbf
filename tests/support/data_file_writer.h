// The data-file writer of the tests: builds a whole FORM file in memory from C++ definitions, so
// loader and end-to-end tests run on files written exactly as the loader reads them.
//
// Layout rules the writer keeps:
// - every offset is a 32-bit offset from the file start; 0 means "none";
// - nothing is padded: chunks follow back to back, records follow their tables;
// - every string (names, constants, bytecode strings) lives once in STRG as a record of u32
//   length, text, NUL; a name offset points at the text, a STRG table offset at the record;
// - chunk order: GEN8 OPTN LANG EXTN SOND AGRP SPRT BGND PATH SCPT GLOB SHDR FONT TMLN OBJT ACRV
//   SEQN TAGS ROOM TPAG TGIN CODE VARI FUNC STRG TXTR AUDO EMBI FEDS KXEN, then raw chunks of
//   other tags in the order they were set. Chunks the writer has no content for are written
//   with size 0. Everything before CODE has a size that is a multiple of 4, so bytecode words
//   land on 4-byte boundaries of the image without padding;
// - code comes from the test assembler; its variable and function references become the VARI
//   and FUNC chains (first occurrence first, each link the byte distance to the next);
// - VARI entries (bytecode 15 and later): instance type -5 global, -7 local, -6 built-in (with
//   variable id -6), else -1 or the object index the code names; variable id = the name's slot
//   among globals, among instance names, or within its code entry for locals (one entry per code
//   entry and local name). After the FUNC entries, the local-names table: u32 table count, then
//   per code entry with locals: u32 local count, u32 code-name offset, (u32 slot, u32 name) pairs.
// - bytecode below 15: old CODE entries with opcodes in the old numbering (an instruction the old
//   set lacks, such as popz or push.l, fails Build), 12-byte VARI and FUNC entries; the 29-bit
//   link overlays bit 28 of a variable reference, so write intent cannot be expressed there;
// - GEN8 byte 0 ("debugging disabled") is 1 unless a test asks otherwise;
// - a raw STRG or an omitted STRG leaves every name offset 0;
// - SPRT: u32 count, entry offsets (0 for an empty slot), then each entry: its fixed 60 bytes,
//   the extended header when asked for, the body by type, and its sequence and nine-slice
//   records right after the body; frame offsets are patched in once TPAG is placed;
// - TPAG: u32 count, item offsets, then the 22-byte items, zero-padded to a multiple of 4;
//   TGIN: u32 version, u32 count, group offsets, then per group its six-offset record followed
//   by its lists (u32 count, ids); TXTR: u32 count, entry offsets, the 16-byte entries (flags,
//   mip count, blob size, blob offset; 0 for an empty blob), then the blobs; EMBI: u32 version,
//   u32 count, then (name, TPAG item) offset pairs. Texture sections without content leave
//   their chunk empty.
// - FONT: u32 count, record offsets (0 for an empty slot), then each record with its glyph
//   offset table, followed by its glyph records; page offsets are patched once TPAG is placed;
// - BGND: u32 count, entry offsets (0 for an empty slot), then each entry: name, transparent,
//   smooth, preload, TPAG item offset (patched once TPAG is placed), tile-set version; an entry of
//   version 2 or more goes on with tile width, tile height, output borders x and y, columns,
//   frames per tile, tile count, a word the loader does not read (0), the 64-bit frame length
//   and the tile frame table words as given.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/audio_writers.h"

namespace test {

// ---- Definitions ----

struct Gen8Def {
  uint8_t debugDisabled = 1;      // byte 0; 0 makes the runner wait for a debugger
  uint8_t bytecodeVersion = 15;   // byte 1; below 15 everything code-related uses the old layouts
  std::string configName{};       // empty: offset 0 ("Default")
  uint32_t lastInstanceId = 100000;
  uint32_t lastTileId = 10000000;
  uint32_t gameId = 0;
  std::string projectName = "test_game";
  // i32 at 44. Below version 8 that word is the room-order count, which wins.
  int32_t projectVersion = 2;
  uint32_t windowWidth = 800;     // version 8 and later
  uint32_t windowHeight = 480;
  uint32_t infoFlags = 0;
  std::string displayName = "Test Game";  // version 10 and later
  uint64_t optionBits = 0;        // version 12 and later (u64 at 112)
  uint32_t debuggerPort = 6502;   // version 14 and later
  std::vector<uint32_t> roomOrder;
  float gameSpeed = 60.0f;        // frames per second; version 14+ with projectVersion >= 2
};

// One OPTN constant; a missing name or value is written as offset 0.
struct OptnConstant {
  std::optional<std::string> name{};
  std::optional<std::string> value{};
};

// Option bits in the newer layout's numbering that are set by default: show cursor, the
// full-screen key, options 10 to 14, 16 and 18.
constexpr uint64_t kDefaultOptionFlags =
    (1u << 4) | (1u << 9) | (0x1Fu << 10) | (1u << 16) | (1u << 18);

struct OptnDef {
  bool oldLayout = false;         // one i32 per option (bits mapped to their words)
  int32_t layoutVersion = 2;      // newer layout: the word at 4
  uint64_t flags = kDefaultOptionFlags;
  int32_t settingA = 100;
  uint32_t windowColour = 0xFFFFFF;
  int32_t settingB = 0;
  int32_t settingC = 0;
  int32_t settingD = 1;
  std::vector<OptnConstant> constants{};
};

struct LanguageDef {
  std::string name{};
  std::string region{};
  // Entry j translates string id j; a missing or absent entry is written as offset 0.
  std::vector<std::optional<std::string>> translations{};
};

struct LangDef {
  std::vector<std::string> entryNames{};  // the string ids (M)
  std::vector<LanguageDef> languages{}; // N
};

// TAGS: the tag list, then per asset its type, index and tags. 'present' writes the chunk even
// when both lists are empty; without it an empty definition leaves the chunk empty.
struct TagsDef {
  struct Asset {
    int32_t type = 0;
    int32_t index = 0;
    std::vector<std::string> tags{};
  };
  bool present = false;
  uint32_t version = 1;
  std::vector<std::string> tags{};
  std::vector<Asset> assets{};
};

// Physics block of an object record (bytecode 6 and later).
struct PhysicsDef {
  bool uses = false;
  bool sensor = false;
  int32_t shape = 1;
  float density = 0.5f;
  float restitution = 0.1f;
  int32_t group = 0;
  float linearDamping = 0.1f;
  float angularDamping = 0.1f;
  float friction = 0.2f;          // version 9 and later
  bool awake = true;              // version 9 and later
  bool kinematic = false;         // version 9 and later
  std::vector<std::pair<float, float>> points{};
};

struct EventDef {
  int32_t type = 0;               // event type (0 Create, 3 Step, 4 Collision, ...)
  uint32_t subtype = 0;
  int32_t codeIndex = -1;         // stored at byte 32 of the event's one action record
};

struct ObjectDef {
  std::string name{};             // empty: name offset 0
  int32_t sprite = -1;            // the sprite word as written
  bool visible = true;
  bool managed = false;
  bool solid = false;
  int32_t depth = 0;
  bool persistent = false;
  int32_t parent = -1;
  int32_t mask = -1;
  PhysicsDef physics{};
  std::vector<EventDef> events{};  // written in list order within each event type
  int32_t eventTypeCount = 15;    // lists in the event block (types 0..14); grows to fit events
};

struct MomentDef {
  int32_t step = 0;
  int32_t codeIndex = -1;
};

struct TimelineDef {
  std::string name{};             // empty: name offset 0
  std::vector<MomentDef> moments{}; // written in this order (the loader expects increasing steps)
};

// ---- Rooms (ROOM chunk) ----

// A legacy background slot (10 words).
struct RoomBackgroundDef {
  bool visible = false;
  bool foreground = false;
  int32_t index = -1;
  int32_t x = 0, y = 0;
  bool hTiled = true, vTiled = true;
  int32_t hSpeed = 0, vSpeed = 0;
  bool stretch = false;
};

// A view (14 words).
struct RoomViewDef {
  bool visible = false;
  int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
  int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
  int32_t hBorder = 32, vBorder = 32;
  int32_t hSpeed = -1, vSpeed = -1;
  int32_t followObject = -1;
};

// A stored instance (48 bytes). The code fields are code indices (-1 none).
struct RoomInstanceDef {
  int32_t x = 0, y = 0;
  int32_t object = -1;
  int32_t id = 0;
  int32_t creationCode = -1;
  float xScale = 1.0f, yScale = 1.0f;
  float imageSpeed = 1.0f;
  int32_t imageIndex = 0;
  uint32_t colour = 0xFFFFFFFF;   // blend in the low 24 bits, alpha on top
  float rotation = 0.0f;
  int32_t preCreateCode = -1;
};

// A stored legacy tile, also the tile record of an assets layer (48 bytes).
struct RoomTileDef {
  int32_t x = 0, y = 0;
  int32_t background = -1;
  int32_t left = 0, top = 0, width = 16, height = 16;
  int32_t depth = 0;
  int32_t id = 0;
  float xScale = 1.0f, yScale = 1.0f;
  uint32_t colour = 0xFFFFFFFF;
};

// A sprite or sequence record of an assets layer (44 bytes).
struct RoomAssetDef {
  std::string name{};             // empty: offset 0
  int32_t index = -1;             // sprite or sequence index
  int32_t x = 0, y = 0;
  float xScale = 1.0f, yScale = 1.0f;
  uint32_t colour = 0xFFFFFFFF;
  float animationSpeed = 1.0f;
  int32_t speedType = 0;
  float frame = 0.0f;
  float rotation = 0.0f;
};

// One effect property entry of a layer (12 bytes).
struct LayerEffectPropertyDef {
  int32_t type = 0;               // 0 real, 1 colour, 2 text
  std::string name{};
  std::string value{};
};

// A layer record. 'type' selects which body fields are written: 1 background, 2 instances,
// 3 assets, 4 tilemap, 6 effect (no body); other types get no body.
struct RoomLayerDef {
  std::optional<std::string> name{};
  int32_t id = 0;
  int32_t type = 2;
  int32_t depth = 0;
  float x = 0.0f, y = 0.0f;
  float hSpeed = 0.0f, vSpeed = 0.0f;
  bool visible = true;
  bool effectEnabled = true;
  std::optional<std::string> effectType{};
  std::vector<LayerEffectPropertyDef> effectProperties{};
  // Type 1.
  bool bgVisible = true, bgForeground = false;
  int32_t bgSprite = -1;
  bool bgHTiled = false, bgVTiled = false, bgStretch = false;
  uint32_t bgColour = 0xFFFFFFFF;
  float bgFirstFrame = 0.0f, bgAnimationSpeed = 15.0f;
  int32_t bgSpeedType = 0;
  // Type 2.
  std::vector<int32_t> instanceIds{};
  // Type 3: each list is written (count 0 when empty) unless its 'no...' flag asks for offset 0.
  std::vector<RoomTileDef> tiles{};
  std::vector<RoomAssetDef> sprites{};
  std::vector<RoomAssetDef> sequences{};
  bool noTileList = false, noSpriteList = false, noSequenceList = false;
  // Type 4.
  int32_t tileset = -1;
  int32_t tilemapWidth = 0, tilemapHeight = 0;
  std::vector<uint32_t> cells{};  // width x height words, row by row (missing ones are 0)
};

// A room entry (96 bytes) with its lists. Every list is written, with count 0 when empty.
struct RoomDef {
  std::string name = "room";
  std::optional<std::string> caption{};
  int32_t width = 640, height = 480;
  int32_t speed = 30;
  bool persistent = false;
  uint32_t colour = 0xC0C0C0;
  bool showColour = true;
  int32_t creationCode = -1;      // code index
  uint16_t flags = 0;             // 1 views enabled, 2 clear view background, 4 keep display
  int16_t format = 2;             // 2: layer list read; 3: sequence list read as well
  std::vector<RoomBackgroundDef> backgrounds{};
  std::vector<RoomViewDef> views{};
  std::vector<RoomInstanceDef> instances{};
  std::vector<RoomTileDef> tiles{};
  bool physics = false;
  float gravityX = 0.0f, gravityY = 10.0f;
  float pixelToMetre = 0.1f;
  std::vector<RoomLayerDef> layers{};
};

// ---- Textures (TXTR, TPAG, EMBI, TGIN) ----

// A TXTR entry; an empty blob is written with offset 0. Blobs come from tests/support's image
// writers and texture blob encoder, or are "RAW " blobs (RawTextureBlob).
struct TextureDef {
  uint32_t flags = 0;             // bit 0: keep a PNG at its own size
  uint32_t mipCount = 0;          // generated mip levels; non-zero marks the texture for mips
  std::vector<uint8_t> blob{};
};

// A TPAG item (22 bytes of signed 16-bit fields); 'texture' is a TXTR entry number.
struct TexturePageDef {
  int16_t x = 0, y = 0, width = 0, height = 0;
  int16_t xOffset = 0, yOffset = 0;
  int16_t cropWidth = 0, cropHeight = 0;
  int16_t originalWidth = 0, originalHeight = 0;
  int16_t texture = 0;
};

// An EMBI entry: a name (none: offset 0) and a TPAG item index (-1: offset 0).
struct EmbeddedImageDef {
  std::optional<std::string> name{};
  int32_t page = -1;
};

// A TGIN group. 'textures' holds TXTR entry numbers; every list is written (count 0 when empty).
struct TextureGroupDef {
  std::optional<std::string> name{};
  std::vector<int32_t> textures{}, sprites{}, skeletonSprites{}, fonts{}, tilesets{};
};

struct TextureChunksDef {
  std::vector<TextureDef> textures{};
  std::vector<TexturePageDef> pages{};
  std::vector<EmbeddedImageDef> embeddedImages{};
  std::vector<TextureGroupDef> groups{};
  uint32_t embiVersion = 1;       // written when there are embedded images
  uint32_t tginVersion = 1;       // written when there are groups
};

// ---- Sprites (SPRT) ----

// How an entry states its frame count.
enum class SpriteFrameCountForm {
  kWord,          // the fixed part's last word is the count (the frame offsets follow)
  kZeroThenWord,  // that word is 0 and the count follows it (read so from major version 2 on)
  kExtended,      // that word is -1 and the extended header follows
};

// A nine-slice record: borders, switch, five tile modes.
struct SpriteNineSliceDef {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t enabled = 1;
  int32_t tilemode[5] = {0, 0, 0, 0, 0};
};

// A skeleton texture of a version 2 or 3 skeleton body.
struct SpriteSkeletonTextureDef {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes{};
};

// One SPRT entry. The writer puts down exactly the fields the loader reads for the form, the
// type and the game's major version (GEN8 word 44 at bytecode 8 and later): the extended
// header's speed words and the count word before the frames only from major version 2 on, the
// sequence offset from entry version 2 and the nine-slice offset from version 3.
struct SpriteDef {
  std::string name = "spr";
  int32_t width = 1, height = 1;
  int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
  uint32_t transparent = 1, smooth = 0, preload = 1;
  int32_t bboxMode = 0;
  int32_t collisionKind = 1;       // 1 precise, 2 rotated rectangle
  int32_t originX = 0, originY = 0;
  SpriteFrameCountForm form = SpriteFrameCountForm::kWord;
  // Extended header.
  int32_t version = 1;
  int32_t type = 0;                // 0 bitmap, 1 vector, 2 skeleton
  float playbackSpeed = 30.0f;
  int32_t playbackSpeedType = 0;
  std::vector<uint8_t> sequenceRecord{};         // version 2+: empty writes offset 0
  std::optional<SpriteNineSliceDef> nineSlice{};  // version 3+: none writes offset 0
  // Bitmap and vector frames: TPAG item indices (-1 writes offset 0).
  std::vector<int32_t> frames{};
  // Masks of width x height bytes (nonzero = solid), packed one bit a pixel, rows of
  // ceil(width / 8) bytes, most significant bit first. Their number is the mask count.
  std::vector<std::vector<uint8_t>> masks{};
  // Vector body: the version word (frames written from 8 on) and the data block after them.
  int32_t vectorVersion = 8;
  std::vector<uint8_t> vectorBlock{};
  // Skeleton body: version 0-1 (one texture: width, height, bytes) or 2-3 (a texture list).
  uint32_t skeletonVersion = 2;
  std::string skeletonJson{}, skeletonAtlas{};
  std::vector<SpriteSkeletonTextureDef> skeletonTextures{};
};

// ---- Backgrounds and tile sets (BGND) ----

// One BGND entry. The tile-set words follow only from tile-set version 2 on.
struct BackgroundDef {
  std::string name = "bg";        // empty: name offset 0
  uint32_t transparent = 0, smooth = 0, preload = 0;
  int32_t page = -1;              // TPAG item index; -1 writes offset 0
  uint32_t tileSetVersion = 2;
  int32_t tileWidth = 16, tileHeight = 16;
  int32_t outputBorderX = 0, outputBorderY = 0;
  int32_t tileColumns = 1;
  int32_t framesPerTile = 1;
  int32_t tileCount = 1;
  int64_t frameLengthUs = 0;
  // Tile x frames per tile + frame: the tile shown. A sound entry holds tile count x frames per
  // tile words; the writer puts down exactly the words given.
  std::vector<uint32_t> tileFrames{};
};

// One PATH record: kind, closed flag and precision are written as given (the loader keeps them
// unclamped); each point is x, y, speed.
struct PathDef {
  std::string name = "path";      // empty: name offset 0
  int32_t kind = 0;               // 1 smooth
  uint32_t closed = 0;
  int32_t precision = 4;
  std::vector<std::array<float, 3>> points{};
};

// ---- Fonts (FONT) ----

// One glyph record: 16 bytes (char, x, y, w, h, shift, offset, pair count), then its kerning
// pairs (other, amount), written in the order given.
struct FontGlyphDef {
  uint16_t ch = 65;
  int16_t x = 0, y = 0, w = 8, h = 12;
  int16_t shift = 9, offset = 0;
  std::vector<std::pair<int16_t, int16_t>> kerning{};
};

// One FONT record. Bytecode 17 and later: f32 size and the two ascender words; older files: an
// i32 size (truncated from 'size') and no ascender words. The range word is first | charset << 16
// | antialias byte << 24, the byte written as given (the loader takes it minus one when not 0).
struct FontDef {
  std::string name = "fnt";          // empty: name offset 0
  std::string faceName = "Face";     // empty: offset 0
  float size = 12.0f;
  uint32_t bold = 0, italic = 0;
  uint16_t first = 32;
  uint8_t charset = 0, antialiasByte = 0;
  uint32_t last = 127;
  int32_t page = -1;                 // TPAG item index; -1 writes offset 0
  float scaleX = 1.0f, scaleY = 1.0f;
  int32_t ascenderOffset = 0, ascender = 0;
  std::vector<FontGlyphDef> glyphs{};
};

// A "RAW " texture blob: u32 width, u32 height, u32 16-bit flag (0), then 32-bit pixels.
std::vector<uint8_t> RawTextureBlob(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);

// Where a chunk landed in the built image.
struct ChunkPlace {
  uint32_t headerOffset = 0;      // the tag
  uint32_t payloadOffset = 0;
  uint32_t size = 0;
};

// What Build placed where, for tests that look at or corrupt particular bytes.
struct DataFileLayout {
  std::map<std::string, ChunkPlace> chunks;
  std::vector<uint32_t> codeEntryOffsets;     // by code index
  std::vector<uint32_t> bytecodeOffsets;      // by code index (shared blob for nested entries)
  std::vector<uint32_t> stringRecordOffsets;  // by STRG index
  std::vector<uint32_t> objectRecordOffsets;  // by object index, 0 for empty slots
  std::vector<uint32_t> timelineRecordOffsets;
  std::vector<uint32_t> scriptRecordOffsets;
  std::vector<uint32_t> roomEntryOffsets;     // by room index, 0 for empty slots
  std::vector<uint32_t> textureEntryOffsets;  // by TXTR entry number
  std::vector<uint32_t> texturePageOffsets;   // by TPAG item index
  std::vector<uint32_t> textureGroupOffsets;  // by TGIN group index (the six-offset record)
  std::vector<uint32_t> spriteEntryOffsets;   // by sprite index, 0 for empty slots
  std::vector<uint32_t> spriteMaskOffsets;    // by sprite index: the mask count word, or 0
  std::vector<uint32_t> backgroundEntryOffsets;  // by background index, 0 for empty slots
  std::vector<uint32_t> pathRecordOffsets;       // by path index, 0 for empty slots
  std::vector<uint32_t> fontRecordOffsets;       // by font index, 0 for empty slots
  std::vector<std::vector<uint32_t>> fontGlyphOffsets;  // by font index, then glyph
  std::vector<uint32_t> soundEntryOffsets;     // by sound index, 0 for empty slots
  std::vector<uint32_t> audioGroupOffsets;     // by group id
  std::vector<uint32_t> audioDataOffsets;      // by AUDO entry (its length word), 0 for none
};

// ---- The writer ----

class DataFileWriter {
 public:
  DataFileWriter() = default;

  Gen8Def& gen8() { return gen8_; }
  OptnDef& optn() { return optn_; }
  LangDef& lang() { return lang_; }
  TagsDef& tags() { return tags_; }
  // Writes the FUNC local-names table after the FUNC entries (bytecode 15 and later).
  void SetWriteLocalNames(bool on) { writeLocalNames_ = on; }

  // Assembles 'assembly' (tests/support/assembler.h) into a new code entry named 'name' and
  // returns its code index, or -1 with error() set. Every named variable and function becomes
  // part of a VARI or FUNC chain; string constants are renumbered into STRG. The locals count is
  // the number of distinct local names unless 'locals' is given; 'argWord' is the argument word
  // (count | flags << 13).
  int32_t AddCode(const std::string& name, const std::string& assembly, uint16_t argWord = 0,
                  std::optional<uint16_t> locals = std::nullopt);
  // A function declared inside code entry 'parent': shares its bytecode and starts at label
  // 'startLabel' of the parent's program. Bytecode 15 and later only.
  int32_t AddNestedCode(const std::string& name, int32_t parent, const std::string& startLabel,
                        uint16_t argWord = 0, uint16_t locals = 0);
  // A code entry with raw bytecode and no references (malformed-code tests).
  int32_t AddRawCode(const std::string& name, std::vector<uint8_t> bytecode, uint16_t argWord = 0,
                     uint16_t locals = 0);

  // SCPT: returns the script index (function id = 100000 + index).
  int32_t AddScript(const std::string& name, int32_t codeIndex, bool constructor = false);
  int32_t AddEmptyScriptSlot();
  // GLOB: code run after script preparation, in order of adding.
  void AddGlobalInit(int32_t codeIndex) { globInit_.push_back(codeIndex); }

  // OBJT: returns the object index.
  int32_t AddObject(const ObjectDef& def);
  int32_t AddEmptyObjectSlot();
  // TMLN: returns the timeline index.
  int32_t AddTimeline(const TimelineDef& def);
  int32_t AddEmptyTimelineSlot();
  // ROOM: returns the room index.
  int32_t AddRoom(const RoomDef& def);
  int32_t AddEmptyRoomSlot();
  // Adds 'room' (named, sized and paced as the caller set it) holding one instance, id 100001, of
  // 'objectIndex' at (x, y) on a layer "Instances", and makes it the game's only room.
  int32_t AddOnlyRoomWithOneInstance(RoomDef room, int32_t objectIndex, int32_t x, int32_t y);

  // SPRT: returns the sprite index.
  int32_t AddSprite(const SpriteDef& def);
  int32_t AddEmptySpriteSlot();
  // BGND: returns the background (tile set) index.
  int32_t AddBackground(const BackgroundDef& def);
  int32_t AddEmptyBackgroundSlot();
  // PATH: returns the path index.
  int32_t AddPath(const PathDef& def);
  int32_t AddEmptyPathSlot();

  // FONT: returns the font index.
  int32_t AddFont(const FontDef& def);
  int32_t AddEmptyFontSlot();

  // TXTR, TPAG, EMBI and TGIN content; each Add returns the new entry's index.
  TextureChunksDef& textureChunks() { return textureChunks_; }
  int32_t AddTexture(TextureDef def);
  int32_t AddTexturePage(const TexturePageDef& def);
  int32_t AddEmbeddedImage(const EmbeddedImageDef& def);
  int32_t AddTextureGroup(const TextureGroupDef& def);

  // SOND, AGRP and AUDO content (support/audio_writers.h).
  AudioChunksDef& audio() { return audio_; }

  // Writes 'payload' as the chunk 'tag' (four characters): it replaces what the writer would
  // generate for a known tag; any other tag is appended after the known chunks.
  void SetRawChunk(const std::string& tag, std::vector<uint8_t> payload);
  // Leaves chunk 'tag' out of the file altogether.
  void OmitChunk(const std::string& tag);

  // Builds the whole file. Empty with error() set when a code entry could not be written.
  std::vector<uint8_t> Build();
  // Builds and writes the file; false with error() set on failure.
  bool WriteFile(const std::string& path);

  // Valid after Build.
  const DataFileLayout& layout() const { return layout_; }
  // STRG index of 'text' after Build, or -1.
  int32_t StringIndex(const std::string& text) const;
  const std::string& error() const { return error_; }

  // Little-endian helpers for tests that read or change a built image.
  static uint32_t GetU32(const std::vector<uint8_t>& image, size_t at);
  static void PutU32(std::vector<uint8_t>* image, size_t at, uint32_t value);

  // One code entry as the writer keeps it (public for the implementation's helpers).
  struct VarUse {
    std::string name;
    int32_t instanceType = -1;    // VARI instance-type field
    int32_t slot = 0;             // VARI variable-id field
    uint32_t wordOffset = 0;      // in the program's bytecode
  };
  struct FuncUse {
    std::string name;
    uint32_t wordOffset = 0;
  };
  struct CodeEntry {
    std::string name;
    std::vector<uint8_t> bytecode;
    uint16_t locals = 0;
    uint16_t argWord = 0;
    int32_t parent = -1;
    uint32_t startOffset = 0;
    std::vector<VarUse> vars;
    std::vector<FuncUse> funcs;
    std::vector<std::string> localNames;  // by local slot
    std::vector<std::string> strings;     // the program's own string table
    std::map<std::string, uint32_t> labels;
  };
  struct ScriptSlot {
    bool present = false;
    std::string name;
    int32_t codeIndex = 0;
    bool constructor = false;
  };

 private:
  Gen8Def gen8_;
  OptnDef optn_;
  LangDef lang_;
  TagsDef tags_;
  bool writeLocalNames_ = true;
  std::vector<CodeEntry> code_;
  std::vector<ScriptSlot> scripts_;
  std::vector<int32_t> globInit_;
  std::vector<std::optional<ObjectDef>> objects_;
  std::vector<std::optional<TimelineDef>> timelines_;
  std::vector<std::optional<RoomDef>> rooms_;
  std::vector<std::optional<SpriteDef>> sprites_;
  std::vector<std::optional<BackgroundDef>> backgrounds_;
  std::vector<std::optional<PathDef>> paths_;
  std::vector<std::optional<FontDef>> fonts_;
  TextureChunksDef textureChunks_;
  AudioChunksDef audio_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> rawChunks_;
  std::vector<std::string> omitted_;
  std::map<std::string, int32_t> globalSlots_;    // name -> slot among globals
  std::map<std::string, int32_t> instanceSlots_;  // name -> slot among instance names
  std::map<std::string, int32_t> stringIndex_;    // filled by Build
  DataFileLayout layout_;
  std::string error_;
};

}  // namespace test
