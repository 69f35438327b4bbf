// The data-file writer: one pass over the chunks in file order, appending to one image. Strings
// are interned on first use and their text offsets are patched in once STRG has been written;
// the VARI and FUNC chains are written into the already placed bytecode.
#include "support/data_file_writer.h"

#include "support/assembler.h"
#include "value/value_services.h"
#include "vm/instructions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>

namespace test {
namespace {

// The order carries dependencies. SPRT, BGND and FONT come before TPAG and so leave page fix-ups,
// VARI and FUNC need the bytecode offsets that CODE records, and EMBI needs those of TPAG and
// STRG. A tag without a generator in WritePayload, such as SHDR, becomes an empty chunk unless a
// raw payload is set.
constexpr const char* kChunkOrder[] = {"GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND",
                                       "PATH", "SCPT", "GLOB", "SHDR", "FONT", "TMLN", "OBJT", "ACRV",
                                       "SEQN", "TAGS", "ROOM", "TPAG", "TGIN", "CODE", "VARI", "FUNC",
                                       "STRG", "TXTR", "AUDO", "EMBI", "FEDS", "KXEN"};

// Bytes of the action record an event entry points at; the loaders read only the code index.
constexpr uint32_t kActionRecordBytes = 36;
// The last word of the record: 32 + 4 = 36.
constexpr uint32_t kActionCodeIndexAt = 32;

// Old-layout OPTN: the word of each option bit (newer-layout numbering).
struct OldOptionWord {
  // Position of the bit in the flags of the OPTN definition.
  int bit;
  // Counted from the start of the chunk's payload.
  uint32_t offset;
};
// Bits 7 and 19 have no row and are dropped in the old layout. The words at 20, 32, 56, 84 and 112
// are left out because WriteOptn puts the settings and the window colour there.
constexpr OldOptionWord kOldOptionWords[] = {
    {0, 0},    {1, 4},    {2, 8},    {3, 12},   {4, 16},   {5, 24},   {6, 28},
    {8, 52},   {9, 60},   {10, 64},  {11, 68},  {12, 72},  {13, 76},  {14, 80},
    {15, 88},  {16, 92},  {17, 108}, {18, 116}, {20, 124}, {21, 128}, {22, 132}, {23, 136}};

// Offset of the room-order count in GEN8 by bytecode version.
uint32_t RoomOrderOffset(int version) {
  // WriteGen8 zeroes this many bytes and then sets fields inside them, so the fields of a version
  // must end at or below its value: the option bits of version 12 end at 112 + 8 = 120, the
  // debugger port of version 14 at 124 + 4 = 128.
  if (version < 8) return 44;
  if (version < 10) return 100;
  if (version == 10) return 104;
  if (version == 11) return 112;
  if (version == 12) return 120;
  if (version == 13) return 124;
  return 128;
}

// The old instruction set's opcode (low five bits) for a current one, or -1 when the old set has
// no such instruction. The comparison takes its kind from bits 8-15 of the word.
int OldOpcodeLow(uint32_t word) {
  // The upper three bits of the opcode are left aside here; FinalBytecode puts them back.
  const int low = static_cast<int>((word >> 24) & 0x1F);
  if (low == 0) return 0;
  // 0x05 becomes 0x01 and 0x14 becomes 0x10, which leaves 0x11 to 0x16 for the comparisons.
  if (low >= 0x05 && low <= 0x14) return low - 4;
  if (low == 0x15) {
    const int kind = static_cast<int>((word >> 8) & 0xFF);
    // The old set has one opcode for each of the six kinds: kind 1 gives 0x11, kind 6 gives 0x16.
    // Other kinds cannot be expressed.
    return kind >= 1 && kind <= 6 ? 0x10 + kind : -1;
  }
  // Moved up by one because the sixth comparison takes 0x16: 0x16 becomes 0x17 and 0x1D becomes
  // 0x1E.
  if (low >= 0x16 && low <= 0x1D) return low + 1;
  if (low == 0x1F) return 0x1F;
  return -1;
}

// The image being built, with the string table and the text-offset fix-ups.
class Image {
 public:
  // Every offset handed out is an index into this vector. Appending may move its storage, so
  // writers keep offsets and no pointers across a Put.
  std::vector<uint8_t> bytes;

  uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
  void Put8(uint8_t v) { bytes.push_back(v); }
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void PutI32(int32_t v) { Put32(static_cast<uint32_t>(v)); }
  void PutF32(float f) {
    uint32_t bits;
    // Copies the bits; a cast would convert the value instead.
    std::memcpy(&bits, &f, 4);
    Put32(bits);
  }
  void Zeros(uint32_t n) { bytes.resize(bytes.size() + n, 0); }
  // The word must already exist: PutU32 goes through vector::at, so a position past the end throws
  // instead of growing the image.
  void At32(uint32_t at, uint32_t v) { DataFileWriter::PutU32(&bytes, at, v); }
  void At64(uint32_t at, uint64_t v) {
    At32(at, static_cast<uint32_t>(v));
    At32(at + 4, static_cast<uint32_t>(v >> 32));
  }
  void AtF32(uint32_t at, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    At32(at, bits);
  }

  // STRG index of 'text', interned on first use.
  int32_t Intern(const std::string& text) {
    // The same text gets the same index again, so all its fix-ups end at one STRG record and the
    // indices follow the order of first use.
    const auto it = index_.find(text);
    if (it != index_.end()) return it->second;
    const auto i = static_cast<int32_t>(strings_.size());
    strings_.push_back(text);
    index_.emplace(text, i);
    return i;
  }
  // Writes the text offset of 'text' at 'at' once STRG is placed.
  void NameAt(uint32_t at, const std::string& text) { fixups_.push_back({at, Intern(text)}); }
  void NameAt(uint32_t at, const std::optional<std::string>& text) {
    // For nullopt no fix-up is recorded, and the word keeps the 0 it was reserved with.
    if (text) NameAt(at, *text);
  }
  // A name word at the end: the text offset, or 0 for an empty name.
  void PutName(const std::string& text) {
    // The fix-up is recorded before the word is appended, while Size() is still the word's
    // position.
    if (!text.empty()) NameAt(Size(), text);
    Put32(0);
  }
  // Unlike the overload above, a present but empty string is interned here and gets a real offset;
  // nullopt alone gives 0.
  void PutName(const std::optional<std::string>& text) {
    NameAt(Size(), text);
    Put32(0);
  }

  // The STRG payload: count, record offsets, records; then every fix-up is resolved.
  void WriteStrings(std::vector<uint32_t>* recordOffsets) {
    const auto n = static_cast<uint32_t>(strings_.size());
    Put32(n);
    const uint32_t table = Size();
    // The whole table is reserved first, since the offset of a record is known only when the
    // records before it are written.
    Zeros(4 * n);
    recordOffsets->assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
      (*recordOffsets)[i] = Size();
      At32(table + 4 * i, Size());
      // The length counts the text without its closing NUL.
      Put32(static_cast<uint32_t>(strings_[i].size()));
      bytes.insert(bytes.end(), strings_[i].begin(), strings_[i].end());
      Put8(0);
    }
    // Name words point at the text, past the record's length word: a record at 1000 is referred to
    // as 1004. Text interned after this point has no record, so everything that needs a name has
    // to intern it earlier.
    for (const Fixup& f : fixups_) At32(f.at, (*recordOffsets)[static_cast<size_t>(f.index)] + 4);
  }
  const std::map<std::string, int32_t>& index() const { return index_; }

 private:
  // Holds the string's index and not an offset, because records have no place until STRG is
  // written.
  struct Fixup {
    uint32_t at;
    int32_t index;
  };
  std::vector<std::string> strings_;
  std::map<std::string, int32_t> index_;
  std::vector<Fixup> fixups_;
};

// Appends a list table (u32 count, count offsets) and returns the table's first slot.
uint32_t PutTable(Image& img, size_t count) {
  // The slots start as 0, and a caller that skips an empty asset slot leaves it that way. The
  // result is the first slot, 4 bytes behind the count.
  img.Put32(static_cast<uint32_t>(count));
  const uint32_t table = img.Size();
  img.Zeros(static_cast<uint32_t>(4 * count));
  return table;
}

// An action list of one action: u32 count 1, its offset, then the action record.
void PutActionList(Image& img, int32_t codeIndex) {
  img.Put32(1);
  // Size() is read before the word is appended, so Size() + 4 is the place just behind it: with
  // the count at 100, this word at 104 holds 108, where the record starts.
  img.Put32(img.Size() + 4);
  const uint32_t action = img.Size();
  img.Zeros(kActionRecordBytes);
  img.At32(action + kActionCodeIndexAt, static_cast<uint32_t>(codeIndex));
}

// One chain link: an occurrence address and the word holding the link.
struct Occurrence {
  uint32_t address;  // what the entry and the distances count from
  uint32_t word;     // where the link (and later the id) is written
};

// Writes the distances of one chain into the image: each link's word keeps its bits above
// 'distanceMask' and takes the distance to the next occurrence (0 for the last).
void WriteChain(Image& img, std::vector<Occurrence>& occ, uint32_t distanceMask) {
  // Distances are unsigned and run forward through the image, so the links must be in address
  // order.
  std::sort(occ.begin(), occ.end(), [](const Occurrence& a, const Occurrence& b) { return a.address < b.address; });
  for (size_t i = 0; i < occ.size(); ++i) {
    // Occurrences at 100, 120 and 160 get the distances 20, 40 and 0.
    const uint32_t distance = i + 1 < occ.size() ? occ[i + 1].address - occ[i].address : 0;
    const uint32_t old = DataFileWriter::GetU32(img.bytes, occ[i].word);
    // The bits above the mask say how a variable operand is reached and have to survive the patch;
    // what the assembler put below the mask is replaced.
    img.At32(occ[i].word, (old & ~distanceMask) | (distance & distanceMask));
  }
}

// TPAG: the item table, then the 22-byte items, padded so that later chunks stay word-aligned.
void WriteTpag(Image& img, const TextureChunksDef& t, DataFileLayout& layout) {
  if (t.pages.empty()) return;
  const uint32_t table = PutTable(img, t.pages.size());
  for (size_t i = 0; i < t.pages.size(); ++i) {
    const TexturePageDef& p = t.pages[i];
    // ResolvePageFixups and WriteEmbi turn page indices into offsets through this list, so it has
    // to hold a place for every page in index order.
    layout.texturePageOffsets.push_back(img.Size());
    img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
    // Eleven 16-bit fields make the 22 bytes; their order in this list is their order in the file.
    for (int16_t v : {p.x, p.y, p.width, p.height, p.xOffset, p.yOffset, p.cropWidth, p.cropHeight,
                      p.originalWidth, p.originalHeight, p.texture}) {
      img.Put8(static_cast<uint8_t>(v));
      img.Put8(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  // One item of 22 bytes needs 2 bytes of padding, two items need none; the outer remainder turns
  // a padding of 4 into 0.
  img.Zeros((4 - img.Size() % 4) % 4);
}

// A list of ids behind its count; returns its offset.
uint32_t PutIdList(Image& img, const std::vector<int32_t>& ids) {
  const uint32_t at = img.Size();
  img.Put32(static_cast<uint32_t>(ids.size()));
  for (int32_t id : ids) img.PutI32(id);
  return at;
}

// A group's record is six words: its name, then the offsets of five id lists that are written
// right behind it. An empty list still has its count word, so its offset is not 0.
void WriteTgin(Image& img, const TextureChunksDef& t, DataFileLayout& layout) {
  if (t.groups.empty()) return;
  img.Put32(t.tginVersion);
  const uint32_t table = PutTable(img, t.groups.size());
  for (size_t i = 0; i < t.groups.size(); ++i) {
    const TextureGroupDef& g = t.groups[i];
    const uint32_t record = img.Size();
    layout.textureGroupOffsets.push_back(record);
    img.At32(table + static_cast<uint32_t>(4 * i), record);
    img.Zeros(24);
    img.NameAt(record, g.name);
    // The order decides which word of the record a list's offset goes into: textures at 4,
    // tilesets at 20.
    const std::vector<int32_t>* lists[] = {&g.textures, &g.sprites, &g.skeletonSprites, &g.fonts, &g.tilesets};
    // The list is appended while the argument is evaluated; the record is addressed by index, so
    // the store still lands in it.
    for (int l = 0; l < 5; ++l) img.At32(record + 4 + 4 * static_cast<uint32_t>(l), PutIdList(img, *lists[l]));
  }
}

// Works in two passes: first all the 16-byte entries, so that they lie together behind the table,
// then the blobs, whose offsets are put into the entries.
void WriteTxtr(Image& img, const TextureChunksDef& t, DataFileLayout& layout) {
  if (t.textures.empty()) return;
  const uint32_t table = PutTable(img, t.textures.size());
  for (size_t i = 0; i < t.textures.size(); ++i) {
    layout.textureEntryOffsets.push_back(img.Size());
    img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
    img.Zeros(16);
  }
  for (size_t i = 0; i < t.textures.size(); ++i) {
    const TextureDef& d = t.textures[i];
    const uint32_t entry = layout.textureEntryOffsets[i];
    img.At32(entry, d.flags);
    img.At32(entry + 4, d.mipCount);
    img.At32(entry + 8, static_cast<uint32_t>(d.blob.size()));
    // The offset word stays 0 when there is no blob.
    if (d.blob.empty()) continue;
    img.At32(entry + 12, img.Size());
    img.bytes.insert(img.bytes.end(), d.blob.begin(), d.blob.end());
  }
}

// EMBI comes after TPAG and STRG, so its page offsets are known and its names, interned before
// STRG was written, are looked up directly.
void WriteEmbi(Image& img, const TextureChunksDef& t, const DataFileLayout& layout) {
  if (t.embeddedImages.empty()) return;
  img.Put32(t.embiVersion);
  img.Put32(static_cast<uint32_t>(t.embeddedImages.size()));
  for (const EmbeddedImageDef& e : t.embeddedImages) {
    // For a generated STRG this lookup adds nothing, since WriteStrg has interned the name
    // already; SIZE_MAX stands for no name and fails the range test below.
    const auto name = e.name ? static_cast<size_t>(img.Intern(*e.name)) : SIZE_MAX;
    // If STRG was omitted or given as a raw payload, there are no record offsets and the name word
    // becomes 0.
    img.Put32(name < layout.stringRecordOffsets.size() ? layout.stringRecordOffsets[name] + 4 : 0);
    // A page index that is negative or beyond the written items gives 0.
    const bool hasPage = e.page >= 0 && static_cast<size_t>(e.page) < layout.texturePageOffsets.size();
    img.Put32(hasPage ? layout.texturePageOffsets[static_cast<size_t>(e.page)] : 0);
  }
}

}  // namespace

// ==== Little-endian helpers ====

uint32_t DataFileWriter::GetU32(const std::vector<uint8_t>& image, size_t at) {
  // Uses at(), so reading past the end of the image throws std::out_of_range.
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(image.at(at + i)) << (8 * i);
  return v;
}

void DataFileWriter::PutU32(std::vector<uint8_t>* image, size_t at, uint32_t value) {
  // Checked through at() as well: this overwrites existing bytes and cannot extend the image.
  for (int i = 0; i < 4; ++i) image->at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// ==== Definitions ====

int32_t DataFileWriter::AddCode(const std::string& name, const std::string& assembly, uint16_t argWord,
                                std::optional<uint16_t> locals) {
  // Ids written by the assembler are replaced by chain links, so only local slots matter here.
  auto localSlots = std::make_shared<std::map<std::string, int32_t>>();
  // Both containers are shared with the resolver below, which is copied into a std::function, and
  // are read again here once assembling is done.
  auto localNames = std::make_shared<std::vector<std::string>>();
  AsmOptions options;
  options.variableId = [localSlots, localNames](int32_t scope, const std::string& var) -> int32_t {
    // The 0 is a placeholder, but it has to be a valid id: -1 would make the assembler report an
    // unknown variable.
    if (scope != kInstLocal) return 0;
    const auto it = localSlots->find(var);
    if (it != localSlots->end()) return it->second;
    const auto slot = static_cast<int32_t>(localNames->size());
    localSlots->emplace(var, slot);
    localNames->push_back(var);
    return slot;
  };
  options.functionId = [](const std::string&) { return 0; };
  AsmProgram program = Assemble(assembly, options);
  if (!program.ok()) {
    // Nothing has been added to code_, so the indices of later entries do not shift. Build clears
    // error_, which means this text has to be read before Build is called.
    error_ = "code '" + name + "': " + program.error;
    return -1;
  }
  CodeEntry entry;
  entry.name = name;
  entry.argWord = argWord;
  entry.localNames = *localNames;
  // An explicit count wins over the number of names found, for entries whose header should state
  // something else.
  entry.locals = locals ? *locals : static_cast<uint16_t>(localNames->size());
  // String operands still count from this program's own table; FinalBytecode maps them to STRG
  // indices.
  entry.strings = program.strings;
  entry.labels = program.labels;
  for (const AsmReference& ref : program.references) {
    if (ref.kind == AsmRefKind::kFunction) {
      // Function ids are not needed here: WriteFunc links the uses by name.
      entry.funcs.push_back({ref.name, ref.wordOffset});
      continue;
    }
    uint32_t operand = 0;
    // Copied out because nothing guarantees that the operand is aligned for a uint32_t in the byte
    // buffer.
    std::memcpy(&operand, program.bytes.data() + ref.operandOffset, 4);
    VarUse use{ref.name, -1, 0, ref.wordOffset};
    if (ref.scope == kInstLocal) {
      use.instanceType = kInstLocal;
      // The slot was given out by the resolver during assembling, so locals are numbered within
      // this entry in order of first use.
      use.slot = (*localSlots)[ref.name];
    } else if (ref.scope == kInstGlobal) {
      use.instanceType = kInstGlobal;
      // emplace leaves an existing name alone and returns its slot, so a global keeps one slot
      // across all entries. A new name gets the next free number, starting from 0.
      use.slot = globalSlots_.emplace(ref.name, static_cast<int32_t>(globalSlots_.size())).first->second;
    } else if (ref.scope == kInstBuiltin || BuiltinVariableFind(ref.name.c_str()) >= 0) {
      // A built-in's name counts as built-in in any scope but local and global, which are tested
      // before. Built-ins have no slot of their own, so the field repeats the instance type.
      use.instanceType = kInstBuiltin;
      use.slot = kInstBuiltin;
    } else {
      // A scope of 0 or more is an object index only when the kind stands in the instruction and
      // is not an instance id. All other references, such as those through a popped kind, are
      // filed under self.
      const bool objectScope = ref.scope >= 0 && (operand & kVarRefKindImmediate) != 0 &&
                               (operand & kVarRefKindInstanceId) == 0;
      use.instanceType = objectScope ? ref.scope : kInstSelf;
      // Slots go by name alone, so a variable used through self and through an object index has
      // one slot but two VARI entries.
      use.slot = instanceSlots_.emplace(ref.name, static_cast<int32_t>(instanceSlots_.size())).first->second;
    }
    entry.vars.push_back(use);
  }
  // Moved last, since the loop above still reads operands from these bytes.
  entry.bytecode = std::move(program.bytes);
  code_.push_back(std::move(entry));
  return static_cast<int32_t>(code_.size() - 1);
}

int32_t DataFileWriter::AddNestedCode(const std::string& name, int32_t parent, const std::string& startLabel,
                                      uint16_t argWord, uint16_t locals) {
  // The parent must own its bytecode. This limits nesting to one level, and WriteCode relies on it
  // when it finds the owner of an entry in a single step.
  if (parent < 0 || parent >= static_cast<int32_t>(code_.size()) || code_[static_cast<size_t>(parent)].parent >= 0) {
    error_ = "nested code '" + name + "': no such parent entry";
    return -1;
  }
  const CodeEntry& p = code_[static_cast<size_t>(parent)];
  // Labels exist only for assembled entries, so a parent made by AddRawCode ends here with an
  // error.
  const auto label = p.labels.find(startLabel);
  if (label == p.labels.end()) {
    error_ = "nested code '" + name + "': no label '" + startLabel + "'";
    return -1;
  }
  CodeEntry entry;
  entry.name = name;
  entry.parent = parent;
  // The label's byte offset within the parent's bytecode.
  entry.startOffset = label->second;
  entry.argWord = argWord;
  entry.locals = locals;
  code_.push_back(std::move(entry));
  return static_cast<int32_t>(code_.size() - 1);
}

// Takes bytes as they are. The entry has no reference lists, so VARI and FUNC get no links into
// it, and no string table, so its string operands stay unchanged. For the old layout its opcodes
// are still renumbered.
int32_t DataFileWriter::AddRawCode(const std::string& name, std::vector<uint8_t> bytecode, uint16_t argWord,
                                   uint16_t locals) {
  CodeEntry entry;
  entry.name = name;
  entry.bytecode = std::move(bytecode);
  entry.argWord = argWord;
  entry.locals = locals;
  code_.push_back(std::move(entry));
  return static_cast<int32_t>(code_.size() - 1);
}

int32_t DataFileWriter::AddScript(const std::string& name, int32_t codeIndex, bool constructor) {
  // WriteScpt tests the first field: a slot that is not present keeps offset 0 in the table but
  // still uses up an index.
  scripts_.push_back({true, name, codeIndex, constructor});
  return static_cast<int32_t>(scripts_.size() - 1);
}

int32_t DataFileWriter::AddEmptyScriptSlot() {
  scripts_.push_back({});
  return static_cast<int32_t>(scripts_.size() - 1);
}

int32_t DataFileWriter::AddObject(const ObjectDef& def) {
  // Stores a copy, so later changes to the caller's definition do not reach the file.
  objects_.emplace_back(def);
  return static_cast<int32_t>(objects_.size() - 1);
}

int32_t DataFileWriter::AddEmptyObjectSlot() {
  // The empty slot takes an index and gets offset 0 in the table, which lets a test leave a gap in
  // the object numbering.
  objects_.emplace_back(std::nullopt);
  return static_cast<int32_t>(objects_.size() - 1);
}

int32_t DataFileWriter::AddTimeline(const TimelineDef& def) {
  timelines_.emplace_back(def);
  return static_cast<int32_t>(timelines_.size() - 1);
}

int32_t DataFileWriter::AddEmptyTimelineSlot() {
  timelines_.emplace_back(std::nullopt);
  return static_cast<int32_t>(timelines_.size() - 1);
}

// Takes the room by value, because the instance and the layer are added to a copy and the caller's
// definition stays as it was.
int32_t DataFileWriter::AddOnlyRoomWithOneInstance(RoomDef room, int32_t objectIndex, int32_t x,
                                                  int32_t y) {
  // The same id goes into the instance and into the layer's list, which is what ties the two
  // together. PutRoomEntry writes layers only from room format 2 on.
  room.instances.push_back({.x = x, .y = y, .object = objectIndex, .id = 100001});
  RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {100001};
  room.layers.push_back(layer);
  const int32_t index = AddRoom(room);
  // Replaces the whole room order, so rooms added before stay in the ROOM chunk but no longer in
  // the order.
  gen8().roomOrder = {static_cast<uint32_t>(index)};
  return index;
}

int32_t DataFileWriter::AddRoom(const RoomDef& def) {
  rooms_.emplace_back(def);
  return static_cast<int32_t>(rooms_.size() - 1);
}

int32_t DataFileWriter::AddEmptyRoomSlot() {
  rooms_.emplace_back(std::nullopt);
  return static_cast<int32_t>(rooms_.size() - 1);
}

int32_t DataFileWriter::AddSprite(const SpriteDef& def) {
  sprites_.emplace_back(def);
  return static_cast<int32_t>(sprites_.size() - 1);
}

int32_t DataFileWriter::AddEmptySpriteSlot() {
  sprites_.emplace_back(std::nullopt);
  return static_cast<int32_t>(sprites_.size() - 1);
}

int32_t DataFileWriter::AddBackground(const BackgroundDef& def) {
  backgrounds_.emplace_back(def);
  return static_cast<int32_t>(backgrounds_.size() - 1);
}

int32_t DataFileWriter::AddFont(const FontDef& def) {
  fonts_.emplace_back(def);
  return static_cast<int32_t>(fonts_.size() - 1);
}

int32_t DataFileWriter::AddEmptyFontSlot() {
  fonts_.emplace_back(std::nullopt);
  return static_cast<int32_t>(fonts_.size() - 1);
}

int32_t DataFileWriter::AddPath(const PathDef& def) {
  paths_.emplace_back(def);
  return static_cast<int32_t>(paths_.size() - 1);
}

int32_t DataFileWriter::AddEmptyPathSlot() {
  paths_.emplace_back(std::nullopt);
  return static_cast<int32_t>(paths_.size() - 1);
}

int32_t DataFileWriter::AddEmptyBackgroundSlot() {
  backgrounds_.emplace_back(std::nullopt);
  return static_cast<int32_t>(backgrounds_.size() - 1);
}

// Lays out a 16-byte header (tag, width, height and a zero word) and one word per pixel, so a 2 by
// 2 image takes 32 bytes. The pixels are written as given; supplying width * height of them is up
// to the caller.
std::vector<uint8_t> RawTextureBlob(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> blob = {'R', 'A', 'W', ' '};
  for (uint32_t w : {width, height, 0u}) {
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  for (uint32_t p : pixels) {
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<uint8_t>(p >> (8 * i)));
  }
  return blob;
}

// Taken by value and moved on, so a caller that moves its definition in avoids copying the blob.
int32_t DataFileWriter::AddTexture(TextureDef def) {
  textureChunks_.textures.push_back(std::move(def));
  return static_cast<int32_t>(textureChunks_.textures.size() - 1);
}

int32_t DataFileWriter::AddTexturePage(const TexturePageDef& def) {
  textureChunks_.pages.push_back(def);
  return static_cast<int32_t>(textureChunks_.pages.size() - 1);
}

int32_t DataFileWriter::AddEmbeddedImage(const EmbeddedImageDef& def) {
  textureChunks_.embeddedImages.push_back(def);
  return static_cast<int32_t>(textureChunks_.embeddedImages.size() - 1);
}

int32_t DataFileWriter::AddTextureGroup(const TextureGroupDef& def) {
  textureChunks_.groups.push_back(def);
  return static_cast<int32_t>(textureChunks_.groups.size() - 1);
}

void DataFileWriter::SetRawChunk(const std::string& tag, std::vector<uint8_t> payload) {
  // A second payload for a tag replaces the first. For a standard tag Build uses it in place of
  // the generated payload and at the same position; other tags are added behind the standard ones.
  for (auto& raw : rawChunks_) {
    if (raw.first == tag) {
      raw.second = std::move(payload);
      return;
    }
  }
  rawChunks_.emplace_back(tag, std::move(payload));
}

// Omitting wins over a raw payload, as Build tests for it first. The chunk then has neither a
// header nor an entry in the layout.
void DataFileWriter::OmitChunk(const std::string& tag) { omitted_.push_back(tag); }

// Answers from the last successful Build, because the index is copied only at its end; before that
// every text gives -1.
int32_t DataFileWriter::StringIndex(const std::string& text) const {
  const auto it = stringIndex_.find(text);
  return it == stringIndex_.end() ? -1 : it->second;
}

// ==== Build ====

namespace {

// The chunk generators share the writer's definitions through this context.
struct BuildContext {
  // The definitions are held by reference, which works because the context lives only inside
  // Build. The layout and the image are references too, so what the generators write reaches Build
  // directly.
  const Gen8Def& gen8;
  const OptnDef& optn;
  const LangDef& lang;
  bool writeLocalNames;
  const std::vector<DataFileWriter::CodeEntry>& code;
  const std::vector<DataFileWriter::ScriptSlot>& scripts;
  const std::vector<int32_t>& globInit;
  const std::vector<std::optional<ObjectDef>>& objects;
  const std::vector<std::optional<TimelineDef>>& timelines;
  const std::vector<std::optional<RoomDef>>& rooms;
  // The number of slots AddCode gave to globals; WriteVari puts it and the instance count into its
  // header.
  size_t globalCount;
  size_t instanceCount;
  DataFileLayout& layout;
  Image& img;
  // Build copies this into the writer's own error when WritePayload returns false.
  std::string error;
  const TextureChunksDef* textureChunks = nullptr;
  const std::vector<std::optional<SpriteDef>>* sprites = nullptr;
  const std::vector<std::optional<BackgroundDef>>* backgrounds = nullptr;
  const std::vector<std::optional<PathDef>>* paths = nullptr;
  const std::vector<std::optional<FontDef>>* fonts = nullptr;
  const TagsDef* tags = nullptr;
  const AudioChunksDef* audio = nullptr;
  // Words holding a TPAG item's offset, by item index, written once TPAG is placed.
  std::vector<std::pair<uint32_t, int32_t>> pageFixups{};

  // Decides the opcode numbering and the forms of CODE, VARI and FUNC together; these have to
  // agree within one file.
  bool NewLayout() const { return gen8.bytecodeVersion >= 15; }
  // The header's major version is 2 or more (GEN8 word 44, read from bytecode 8 on).
  bool MajorVersion2() const { return gen8.bytecodeVersion >= 8 && gen8.projectVersion >= 2; }

  // ---- SPRT ----

  void PutPageOffsets(const std::vector<int32_t>& pages) {
    for (int32_t page : pages) {
      // Recorded before the word is appended, while Size() is its position. A negative page leaves
      // the word 0 for good.
      if (page >= 0) pageFixups.emplace_back(img.Size(), page);
      img.Put32(0);
    }
  }

  void PutPackedMasks(const SpriteDef& d) {
    // Rows are rounded up to whole bytes: a width of 10 takes 2 bytes.
    const int32_t rowBytes = (d.width + 7) / 8;
    for (const std::vector<uint8_t>& mask : d.masks) {
      for (int32_t y = 0; y < d.height; ++y) {
        for (int32_t b = 0; b < rowBytes; ++b) {
          uint8_t byte = 0;
          for (int32_t bit = 0; bit < 8; ++bit) {
            const int32_t x = b * 8 + bit;
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(d.width) + static_cast<size_t>(x);
            // The leftmost pixel is the highest bit: pixel 0 sets 0x80 of the first byte, pixel 9
            // sets 0x40 of the second. Padding bits past the width and pixels missing from a short
            // mask stay clear.
            if (x < d.width && at < mask.size() && mask[at] != 0) byte |= static_cast<uint8_t>(0x80 >> bit);
          }
          img.Put8(byte);
        }
      }
    }
  }

  void PutBytes(const std::vector<uint8_t>& bytes) { img.bytes.insert(img.bytes.end(), bytes.begin(), bytes.end()); }
  void PutText(const std::string& text) { img.bytes.insert(img.bytes.end(), text.begin(), text.end()); }

  void PutSkeletonBody(const SpriteDef& d) {
    img.Put32(d.skeletonVersion);
    img.Put32(0);
    img.Put32(static_cast<uint32_t>(d.skeletonJson.size()));
    img.Put32(static_cast<uint32_t>(d.skeletonAtlas.size()));
    if (d.skeletonVersion <= 1) {
      // Versions up to 1 have room for exactly one texture in the header, so a default one fills
      // the fields when none is defined, and further ones are left out.
      const SpriteSkeletonTextureDef t = d.skeletonTextures.empty() ? SpriteSkeletonTextureDef{} : d.skeletonTextures.front();
      img.Put32(t.width);
      img.Put32(t.height);
      img.Put32(static_cast<uint32_t>(t.bytes.size()));
      PutText(d.skeletonJson);
      PutText(d.skeletonAtlas);
      PutBytes(t.bytes);
    } else if (d.skeletonVersion <= 3) {
      // Here the header holds the number of textures; their sizes and bytes follow the two texts,
      // one texture after the other.
      img.Put32(static_cast<uint32_t>(d.skeletonTextures.size()));
      PutText(d.skeletonJson);
      PutText(d.skeletonAtlas);
      for (const SpriteSkeletonTextureDef& t : d.skeletonTextures) {
        img.Put32(t.width);
        img.Put32(t.height);
        img.Put32(static_cast<uint32_t>(t.bytes.size()));
        PutBytes(t.bytes);
      }
    }
  }

  void PutSpriteEntry(const SpriteDef& d) {
    img.PutName(d.name);
    // The box goes out as left, right, bottom, top, which is not the usual order of a rectangle.
    for (int32_t v : {d.width, d.height, d.bboxLeft, d.bboxRight, d.bboxBottom, d.bboxTop}) img.PutI32(v);
    for (uint32_t v : {d.transparent, d.smooth, d.preload}) img.Put32(v);
    for (int32_t v : {d.bboxMode, d.collisionKind, d.originX, d.originY}) img.PutI32(v);
    const bool v2 = MajorVersion2();
    // 0 means that no word was reserved; it cannot be a real position, because the image begins
    // with the FORM header.
    uint32_t sequenceAt = 0, nineSliceAt = 0;
    int32_t type = 0;
    bool countFollows = false;
    switch (d.form) {
      case SpriteFrameCountForm::kWord:
        // From major version 2 on a word of 0 is followed by the count, so no frames still
        // writes that count.
        img.PutI32(static_cast<int32_t>(d.frames.size()));
        countFollows = v2 && d.frames.empty();
        break;
      case SpriteFrameCountForm::kZeroThenWord:
        img.PutI32(0);
        // Before major version 2 the 0 is itself the frame count, so the frames of the definition
        // are not written.
        countFollows = v2;
        break;
      case SpriteFrameCountForm::kExtended:
        // A negative word where a count would stand announces the extended header.
        img.PutI32(-1);
        img.PutI32(d.version);
        img.PutI32(d.type);
        // The other two forms leave the type at 0, so they write frames and masks whatever the
        // definition's type says.
        type = d.type;
        if (v2) {
          img.PutF32(d.playbackSpeed);
          img.PutI32(d.playbackSpeedType);
          // The word depends on the header version: version 2 adds the sequence offset, version 3
          // the nine-slice offset as well. Both are reserved here and filled once the sprite's
          // body is written.
          if (d.version >= 2) {
            sequenceAt = img.Size();
            img.Put32(0);
          }
          if (d.version >= 3) {
            nineSliceAt = img.Size();
            img.Put32(0);
          }
        }
        countFollows = v2;
        break;
    }
    if (type == 0) {
      // Frames are read only where a count was given: an extended header in a game before major
      // version 2 has none, so nothing follows but the mask count.
      const bool framesRead = d.form == SpriteFrameCountForm::kWord || countFollows;
      if (countFollows) img.PutI32(static_cast<int32_t>(d.frames.size()));
      if (framesRead) PutPageOffsets(d.frames);
      // WriteSprt has just added this sprite's slot, so back() belongs to it. Sprites of type 1
      // and 2 keep 0, having no mask list here.
      layout.spriteMaskOffsets.back() = img.Size();
      img.PutI32(static_cast<int32_t>(d.masks.size()));
      PutPackedMasks(d);
    } else if (type == 1) {
      img.PutI32(d.vectorVersion);
      // Frames are part of the vector body only from version 8 on; below that the block follows
      // the version word directly.
      if (d.vectorVersion >= 8) {
        img.PutI32(static_cast<int32_t>(d.frames.size()));
        PutPageOffsets(d.frames);
      }
      PutBytes(d.vectorBlock);
    } else if (type == 2) {
      PutSkeletonBody(d);
    }
    // The record lies behind the body. Without one the reserved word stays 0, and the same holds
    // for the nine-slice below.
    if (sequenceAt != 0 && !d.sequenceRecord.empty()) {
      img.At32(sequenceAt, img.Size());
      PutBytes(d.sequenceRecord);
    }
    if (nineSliceAt != 0 && d.nineSlice) {
      img.At32(nineSliceAt, img.Size());
      const SpriteNineSliceDef& n = *d.nineSlice;
      for (int32_t v : {n.left, n.top, n.right, n.bottom, n.enabled}) img.PutI32(v);
      for (int32_t mode : n.tilemode) img.PutI32(mode);
    }
  }

  void WriteSprt() {
    if (sprites == nullptr || sprites->empty()) return;
    const uint32_t table = PutTable(img, sprites->size());
    for (size_t i = 0; i < sprites->size(); ++i) {
      // Both lists get a 0 before the empty slot is skipped, which keeps them in step with the
      // sprite indices.
      layout.spriteEntryOffsets.push_back(0);
      layout.spriteMaskOffsets.push_back(0);
      if (!(*sprites)[i]) continue;
      layout.spriteEntryOffsets.back() = img.Size();
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      PutSpriteEntry(*(*sprites)[i]);
    }
    // Masks and raw blocks may end at any byte: a size of 1001 gets 3 zero bytes so that the next
    // chunk starts on a word.
    img.Zeros((4 - img.Size() % 4) % 4);
  }

  // ---- FONT ----

  void PutFontRecord(const FontDef& d, std::vector<uint32_t>* glyphOffsets) {
    img.PutName(d.name);
    img.PutName(d.faceName);
    // The size is a float from bytecode 17 on and an integer before, where the fraction is lost:
    // 12.5 is written as 12.
    if (gen8.bytecodeVersion >= 17) img.PutF32(d.size); else img.PutI32(static_cast<int32_t>(d.size));
    img.Put32(d.bold);
    img.Put32(d.italic);
    // Three fields share the word: first character 32, charset 1 and antialias byte 3 give
    // 0x03010020.
    img.Put32(static_cast<uint32_t>(d.first) | static_cast<uint32_t>(d.charset) << 16 |
              static_cast<uint32_t>(d.antialiasByte) << 24);
    img.Put32(d.last);
    // A single page goes through the same fix-up list as sprite frames, because TPAG comes later
    // in the file.
    PutPageOffsets({d.page});
    img.PutF32(d.scaleX);
    img.PutF32(d.scaleY);
    // These two words exist only from bytecode 17 on and push the glyph count back by 8 bytes.
    if (gen8.bytecodeVersion >= 17) {
      img.PutI32(d.ascenderOffset);
      img.PutI32(d.ascender);
    }
    img.Put32(static_cast<uint32_t>(d.glyphs.size()));
    const uint32_t table = img.Size();
    img.Zeros(static_cast<uint32_t>(4 * d.glyphs.size()));
    for (size_t g = 0; g < d.glyphs.size(); ++g) {
      const FontGlyphDef& e = d.glyphs[g];
      img.At32(table + static_cast<uint32_t>(4 * g), img.Size());
      glyphOffsets->push_back(img.Size());
      // Going through uint16_t keeps the sign bits of a negative value out of the neighbouring
      // half: -1 becomes 0xFFFF and not 0xFFFFFFFF.
      const uint32_t halves[8] = {e.ch,
                                  static_cast<uint16_t>(e.x),
                                  static_cast<uint16_t>(e.y),
                                  static_cast<uint16_t>(e.w),
                                  static_cast<uint16_t>(e.h),
                                  static_cast<uint16_t>(e.shift),
                                  static_cast<uint16_t>(e.offset),
                                  static_cast<uint16_t>(e.kerning.size())};
      // Two halves share a word, the first in the low part, so a glyph takes 16 bytes before its
      // kerning pairs.
      for (int i = 0; i < 8; i += 2) img.Put32(halves[i] | halves[i + 1] << 16);
      for (const auto& [other, amount] : e.kerning) {
        // The other character is the low half and the amount the high one: 65 with -2 gives
        // 0xFFFE0041.
        img.Put32(static_cast<uint16_t>(other) | static_cast<uint32_t>(static_cast<uint16_t>(amount)) << 16);
      }
    }
  }

  void WriteFont() {
    if (fonts == nullptr || fonts->empty()) return;
    const uint32_t table = PutTable(img, fonts->size());
    for (size_t i = 0; i < fonts->size(); ++i) {
      layout.fontRecordOffsets.push_back(0);
      layout.fontGlyphOffsets.emplace_back();
      if (!(*fonts)[i]) continue;
      layout.fontRecordOffsets.back() = img.Size();
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      PutFontRecord(*(*fonts)[i], &layout.fontGlyphOffsets.back());
    }
  }

  // ---- BGND ----

  void PutBackgroundEntry(const BackgroundDef& d) {
    img.PutName(d.name);
    for (uint32_t v : {d.transparent, d.smooth, d.preload}) img.Put32(v);
    PutPageOffsets({d.page});
    img.Put32(d.tileSetVersion);
    // Below tile set version 2 the record ends here, and the tile fields of the definition are
    // ignored.
    if (d.tileSetVersion < 2) return;
    for (int32_t v : {d.tileWidth, d.tileHeight, d.outputBorderX, d.outputBorderY, d.tileColumns,
                      d.framesPerTile, d.tileCount}) {
      img.PutI32(v);
    }
    img.Put32(0);
    // The 64-bit length goes out as two words, low word first.
    const auto length = static_cast<uint64_t>(d.frameLengthUs);
    img.Put32(static_cast<uint32_t>(length));
    img.Put32(static_cast<uint32_t>(length >> 32));
    // The words are written as given and not checked against the tile count or the frames per tile
    // above.
    for (uint32_t word : d.tileFrames) img.Put32(word);
  }

  void WriteBgnd() {
    if (backgrounds == nullptr || backgrounds->empty()) return;
    const uint32_t table = PutTable(img, backgrounds->size());
    for (size_t i = 0; i < backgrounds->size(); ++i) {
      layout.backgroundEntryOffsets.push_back(0);
      if (!(*backgrounds)[i]) continue;
      layout.backgroundEntryOffsets.back() = img.Size();
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      PutBackgroundEntry(*(*backgrounds)[i]);
    }
  }

  // ---- SOND, AGRP, AUDO ----

  void WriteSond() {
    if (audio == nullptr || audio->sounds.empty()) return;
    const uint32_t table = PutTable(img, audio->sounds.size());
    for (size_t i = 0; i < audio->sounds.size(); ++i) {
      // Added before the test for an empty slot, so that the list can be read by sound index.
      layout.soundEntryOffsets.push_back(0);
      if (!audio->sounds[i]) continue;
      const SoundDef& d = *audio->sounds[i];
      layout.soundEntryOffsets.back() = img.Size();
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      img.PutName(d.name);
      img.PutI32(d.flags);
      img.Put32(0);
      img.PutName(d.fileName);
      img.Put32(0);
      img.PutF32(d.volume);
      img.PutF32(d.pitch);
      img.PutI32(d.group);
      img.PutI32(d.dataIndex);
    }
  }

  void WriteAgrp() {
    if (audio == nullptr || audio->groups.empty()) return;
    const uint32_t table = PutTable(img, audio->groups.size());
    for (size_t i = 0; i < audio->groups.size(); ++i) {
      // Groups have no empty slots, and a record is a single name word, so the offsets are 4 bytes
      // apart.
      layout.audioGroupOffsets.push_back(img.Size());
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      img.PutName(audio->groups[i]);
    }
  }

  void WriteAudo() {
    if (audio == nullptr || audio->data.empty()) return;
    // Appends straight to the whole image and not to a separate buffer: the payload writer counts
    // offsets from the start of the vector it is given, which makes them file offsets here.
    layout.audioDataOffsets = AppendAudoPayload(&img.bytes, audio->data);
  }

  // ---- PATH ----

  void WritePath() {
    if (paths == nullptr || paths->empty()) return;
    const uint32_t table = PutTable(img, paths->size());
    for (size_t i = 0; i < paths->size(); ++i) {
      layout.pathRecordOffsets.push_back(0);
      if (!(*paths)[i]) continue;
      const PathDef& d = *(*paths)[i];
      layout.pathRecordOffsets.back() = img.Size();
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      img.PutName(d.name);
      img.PutI32(d.kind);
      img.Put32(d.closed);
      img.PutI32(d.precision);
      // The reader needs this count to find the end of the points, which follow without a table.
      img.Put32(static_cast<uint32_t>(d.points.size()));
      for (const auto& p : d.points) {
        for (float f : p) img.PutF32(f);
      }
    }
  }

  void ResolvePageFixups() {
    for (const auto& [at, page] : pageFixups) {
      // A page index beyond the written items leaves the word 0. With an omitted or raw TPAG this
      // method is not reached, and all page words stay 0.
      if (static_cast<size_t>(page) < layout.texturePageOffsets.size()) img.At32(at, layout.texturePageOffsets[static_cast<size_t>(page)]);
    }
  }

  void WriteGen8() {
    const int v = gen8.bytecodeVersion;
    const uint32_t base = img.Size();
    const uint32_t roomAt = RoomOrderOffset(v);
    // Zeroes everything up to the room count, so fields that are not set below read as 0 and the
    // fixed offsets stay inside the image.
    img.Zeros(roomAt);
    img.bytes[base] = gen8.debugDisabled;
    img.bytes[base + 1] = gen8.bytecodeVersion;
    // Skipping an empty name keeps the word 0, as fix-ups would give it the offset of an empty
    // record.
    if (!gen8.configName.empty()) img.NameAt(base + 8, gen8.configName);
    img.At32(base + 12, gen8.lastInstanceId);
    img.At32(base + 16, gen8.lastTileId);
    img.At32(base + 20, gen8.gameId);
    if (!gen8.projectName.empty()) img.NameAt(base + 40, gen8.projectName);
    // For versions below 8 the fixed part is just 44 bytes, so these offsets would lie past the
    // end of the image.
    if (v >= 8) {
      img.At32(base + 44, static_cast<uint32_t>(gen8.projectVersion));
      img.At32(base + 60, gen8.windowWidth);
      img.At32(base + 64, gen8.windowHeight);
      img.At32(base + 68, gen8.infoFlags);
    }
    if (v >= 10 && !gen8.displayName.empty()) img.NameAt(base + 100, gen8.displayName);
    // Fills the two words at 112 and 116, low word first.
    if (v >= 12) img.At64(base + 112, gen8.optionBits);
    if (v >= 14) img.At32(base + 124, gen8.debuggerPort);
    // Appended and not patched in: the zeroed part ends exactly where this version's count
    // belongs.
    img.Put32(static_cast<uint32_t>(gen8.roomOrder.size()));
    for (uint32_t room : gen8.roomOrder) img.Put32(room);
    // The trailing fields follow the room list, so their place moves with its length; the game
    // speed lies 40 bytes behind the last room.
    if (v >= 14 && gen8.projectVersion >= 2) {
      img.Zeros(40);
      img.PutF32(gen8.gameSpeed);
    }
  }

  void WriteOptnConstants() {
    img.Put32(static_cast<uint32_t>(optn.constants.size()));
    for (const OptnConstant& c : optn.constants) {
      img.PutName(c.name);
      img.PutName(c.value);
    }
  }

  void WriteOptn() {
    const uint32_t base = img.Size();
    if (!optn.oldLayout) {
      img.Zeros(60);
      img.At32(base, 0x80000000u);  // a negative first word marks the newer layout
      img.At32(base + 4, static_cast<uint32_t>(optn.layoutVersion));
      img.At64(base + 8, optn.flags);
      img.At32(base + 16, static_cast<uint32_t>(optn.settingA));
      img.At32(base + 20, optn.windowColour);
      img.At32(base + 36, static_cast<uint32_t>(optn.settingB));
      img.At32(base + 40, static_cast<uint32_t>(optn.settingC));
      img.At32(base + 56, static_cast<uint32_t>(optn.settingD));
    } else {
      // 140 bytes reach just past the last option word, at 136.
      img.Zeros(140);
      for (const OldOptionWord& w : kOldOptionWords) {
        // The old layout spends a whole word, 0 or 1, on each option where the newer one packs
        // them into 64 bits.
        img.At32(base + w.offset, (optn.flags >> w.bit) & 1u);
      }
      // From here on the same values as above go into the gaps between the option words.
      img.At32(base + 20, static_cast<uint32_t>(optn.settingA));
      img.At32(base + 32, optn.windowColour);
      img.At32(base + 56, static_cast<uint32_t>(optn.settingB));
      img.At32(base + 84, static_cast<uint32_t>(optn.settingC));
      img.At32(base + 112, static_cast<uint32_t>(optn.settingD));
    }
    // Both layouts end with the constants, directly behind their fixed part.
    WriteOptnConstants();
  }

  void WriteLang() {
    // Readers find translations by position, so every language has to write exactly this many
    // words after its name and region.
    const size_t m = lang.entryNames.size();
    img.Put32(0);
    img.Put32(static_cast<uint32_t>(lang.languages.size()));
    img.Put32(static_cast<uint32_t>(m));
    for (const std::string& name : lang.entryNames) img.PutName(name);
    for (const LanguageDef& l : lang.languages) {
      img.PutName(l.name);
      img.PutName(l.region);
      for (size_t j = 0; j < m; ++j) {
        // A language with too few translations is filled up with 0 words, and surplus ones are
        // ignored.
        img.PutName(j < l.translations.size() ? l.translations[j] : std::nullopt);
      }
    }
  }

  // Tag names are the same interned strings in both lists, as the loader compares them by place.
  void WriteTags() {
    const TagsDef& t = *tags;
    // 'present' makes a chunk with two empty lists; without it a definition with no content leaves
    // the chunk empty.
    if (!t.present && t.tags.empty() && t.assets.empty()) return;
    img.Put32(t.version);
    img.Put32(static_cast<uint32_t>(t.tags.size()));
    for (const std::string& name : t.tags) img.PutName(name);
    const uint32_t table = PutTable(img, t.assets.size());
    for (size_t i = 0; i < t.assets.size(); ++i) {
      const TagsDef::Asset& a = t.assets[i];
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      // The type sits in the top byte: type 1 and index 5 give 0x01000005. The mask keeps the high
      // bits of a negative index out of the type.
      img.PutI32((a.type << 24) | (a.index & 0xFFFFFF));
      img.PutI32(static_cast<int32_t>(a.tags.size()));
      for (const std::string& name : a.tags) img.PutName(name);
    }
  }

  void WriteScpt() {
    // With no scripts this still writes a count of 0, unlike the chunks that stay empty without
    // content.
    const uint32_t table = PutTable(img, scripts.size());
    layout.scriptRecordOffsets.assign(scripts.size(), 0);
    for (size_t i = 0; i < scripts.size(); ++i) {
      if (!scripts[i].present) continue;
      layout.scriptRecordOffsets[i] = img.Size();
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      img.PutName(scripts[i].name);
      // Bit 31 marks a constructor: code index 7 becomes 0x80000007.
      img.Put32(static_cast<uint32_t>(scripts[i].codeIndex) | (scripts[i].constructor ? 0x80000000u : 0u));
    }
  }

  void WriteGlob() {
    img.Put32(static_cast<uint32_t>(globInit.size()));
    for (int32_t index : globInit) img.PutI32(index);
  }

  void WriteTmln() {
    const uint32_t table = PutTable(img, timelines.size());
    layout.timelineRecordOffsets.assign(timelines.size(), 0);
    for (size_t i = 0; i < timelines.size(); ++i) {
      if (!timelines[i]) continue;
      const TimelineDef& t = *timelines[i];
      const uint32_t record = img.Size();
      layout.timelineRecordOffsets[i] = record;
      img.At32(table + static_cast<uint32_t>(4 * i), record);
      img.PutName(t.name);
      img.PutI32(static_cast<int32_t>(t.moments.size()));
      // The pairs of step and offset are reserved as one block, since the action lists they point
      // at have to come after all of them.
      img.Zeros(static_cast<uint32_t>(8 * t.moments.size()));
      for (size_t k = 0; k < t.moments.size(); ++k) {
        // The 8 skips the name and the count: the pair of moment 1 lies at record + 16.
        const uint32_t pair = record + 8 + static_cast<uint32_t>(8 * k);
        img.At32(pair, static_cast<uint32_t>(t.moments[k].step));
        // Taken before PutActionList appends, so it is the start of the list.
        img.At32(pair + 4, img.Size());
        PutActionList(img, t.moments[k].codeIndex);
      }
    }
  }

  // ---- ROOM ----

  // A list of 'n' records, each written by 'put(i)' right after the table; returns its offset.
  template <typename Put>
  uint32_t PutList(size_t n, Put put) {
    // Returns the position of the count word, unlike PutTable, which returns the first slot behind
    // it.
    const uint32_t list = img.Size();
    const uint32_t table = PutTable(img, n);
    for (size_t i = 0; i < n; ++i) {
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      // The callback may append any amount, nested lists included; the next record's offset is
      // read from Size() afterwards.
      put(i);
    }
    return list;
  }

  void PutTileRecord(const RoomTileDef& t) {
    for (int32_t w : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) img.PutI32(w);
    img.PutF32(t.xScale);
    img.PutF32(t.yScale);
    img.Put32(t.colour);
  }

  void PutAssetRecord(const RoomAssetDef& a) {
    img.PutName(a.name);
    img.PutI32(a.index);
    img.PutI32(a.x);
    img.PutI32(a.y);
    img.PutF32(a.xScale);
    img.PutF32(a.yScale);
    img.Put32(a.colour);
    img.PutF32(a.animationSpeed);
    img.PutI32(a.speedType);
    img.PutF32(a.frame);
    img.PutF32(a.rotation);
  }

  void PutLayerRecord(const RoomLayerDef& l) {
    img.PutName(l.name);
    img.PutI32(l.id);
    img.PutI32(l.type);
    img.PutI32(l.depth);
    img.PutF32(l.x);
    img.PutF32(l.y);
    img.PutF32(l.hSpeed);
    img.PutF32(l.vSpeed);
    img.Put32(l.visible ? 1 : 0);
    img.Put32(l.effectEnabled ? 1 : 0);
    img.PutName(l.effectType);
    // Written for each layer type and even when it is 0, because the fields of the type follow
    // directly behind the properties.
    img.PutI32(static_cast<int32_t>(l.effectProperties.size()));
    for (const LayerEffectPropertyDef& p : l.effectProperties) {
      img.PutI32(p.type);
      img.PutName(p.name);
      img.PutName(p.value);
    }
    // The record states no length for this part, so what follows depends on the type alone; a type
    // without a case adds nothing.
    switch (l.type) {
      case 1:
        img.Put32(l.bgVisible ? 1 : 0);
        img.Put32(l.bgForeground ? 1 : 0);
        img.PutI32(l.bgSprite);
        img.Put32(l.bgHTiled ? 1 : 0);
        img.Put32(l.bgVTiled ? 1 : 0);
        img.Put32(l.bgStretch ? 1 : 0);
        img.Put32(l.bgColour);
        img.PutF32(l.bgFirstFrame);
        img.PutF32(l.bgAnimationSpeed);
        img.PutI32(l.bgSpeedType);
        break;
      case 2:
        img.Put32(static_cast<uint32_t>(l.instanceIds.size()));
        for (int32_t id : l.instanceIds) img.PutI32(id);
        break;
      case 3: {
        // Three offset words, for tiles, sprites and sequences, with the lists behind them.
        const uint32_t words = img.Size();
        img.Zeros(12);
        // An empty list and an absent one differ: the first has an offset that leads to a count of
        // 0, the flag leaves the offset itself 0.
        if (!l.noTileList) img.At32(words, PutList(l.tiles.size(), [&](size_t i) { PutTileRecord(l.tiles[i]); }));
        if (!l.noSpriteList) {
          img.At32(words + 4, PutList(l.sprites.size(), [&](size_t i) { PutAssetRecord(l.sprites[i]); }));
        }
        if (!l.noSequenceList) {
          img.At32(words + 8, PutList(l.sequences.size(), [&](size_t i) { PutAssetRecord(l.sequences[i]); }));
        }
        break;
      }
      case 4: {
        img.PutI32(l.tileset);
        img.PutI32(l.tilemapWidth);
        img.PutI32(l.tilemapHeight);
        // A negative size is clamped first, since its conversion to size_t would ask for an
        // enormous number of cells.
        const size_t cells = static_cast<size_t>(std::max(l.tilemapWidth, 0)) *
                             static_cast<size_t>(std::max(l.tilemapHeight, 0));
        // Writes exactly width * height cells: a 3 by 2 map with 4 cells defined gets two zero
        // cells, and surplus cells are dropped.
        for (size_t i = 0; i < cells; ++i) img.Put32(i < l.cells.size() ? l.cells[i] : 0);
        break;
      }
      default:
        break;
    }
  }

  void PutRoomEntry(const RoomDef& r) {
    const uint32_t e = img.Size();
    // The fixed part ends with the word at 92. It is reserved as a whole because its offset words
    // point at lists that are appended after it.
    img.Zeros(96);
    img.NameAt(e, r.name);
    if (r.caption) img.NameAt(e + 4, *r.caption);
    img.At32(e + 8, static_cast<uint32_t>(r.width));
    img.At32(e + 12, static_cast<uint32_t>(r.height));
    img.At32(e + 16, static_cast<uint32_t>(r.speed));
    img.At32(e + 20, r.persistent ? 1 : 0);
    img.At32(e + 24, r.colour);
    img.At32(e + 28, r.showColour ? 1 : 0);
    img.At32(e + 32, static_cast<uint32_t>(r.creationCode));
    // Flags in the low half, format in the high half: flags 1 and format 2 give 0x00020001. Flags
    // above 16 bits would run into the format.
    img.At32(e + 36, static_cast<uint32_t>(r.flags) | static_cast<uint32_t>(static_cast<uint16_t>(r.format)) << 16);
    img.At32(e + 56, r.physics ? 1 : 0);
    img.AtF32(e + 76, r.gravityX);
    img.AtF32(e + 80, r.gravityY);
    img.AtF32(e + 84, r.pixelToMetre);
    // The fixed part is complete at this point but for its list offsets; each call appends one
    // list and stores its position.
    img.At32(e + 40, PutList(r.backgrounds.size(), [&](size_t i) {
      const RoomBackgroundDef& b = r.backgrounds[i];
      for (int32_t w : {b.visible ? 1 : 0, b.foreground ? 1 : 0, b.index, b.x, b.y, b.hTiled ? 1 : 0,
                        b.vTiled ? 1 : 0, b.hSpeed, b.vSpeed, b.stretch ? 1 : 0}) {
        img.PutI32(w);
      }
    }));
    img.At32(e + 44, PutList(r.views.size(), [&](size_t i) {
      const RoomViewDef& v = r.views[i];
      for (int32_t w : {v.visible ? 1 : 0, v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.portX, v.portY,
                        v.portWidth, v.portHeight, v.hBorder, v.vBorder, v.hSpeed, v.vSpeed, v.followObject}) {
        img.PutI32(w);
      }
    }));
    img.At32(e + 48, PutList(r.instances.size(), [&](size_t i) {
      const RoomInstanceDef& n = r.instances[i];
      for (int32_t w : {n.x, n.y, n.object, n.id, n.creationCode}) img.PutI32(w);
      img.PutF32(n.xScale);
      img.PutF32(n.yScale);
      img.PutF32(n.imageSpeed);
      img.PutI32(n.imageIndex);
      img.Put32(n.colour);
      img.PutF32(n.rotation);
      img.PutI32(n.preCreateCode);
    }));
    img.At32(e + 52, PutList(r.tiles.size(), [&](size_t i) { PutTileRecord(r.tiles[i]); }));
    // Below format 2 the word stays 0 and the layers of the definition are not written.
    if (r.format >= 2) {
      img.At32(e + 88, PutList(r.layers.size(), [&](size_t i) { PutLayerRecord(r.layers[i]); }));
    }
    // From format 3 on the last word leads to a list with a count of 0, which is not the same as a
    // 0 offset.
    if (r.format >= 3) img.At32(e + 92, PutList(0, [](size_t) {}));
  }

  void WriteRoom() {
    if (rooms.empty()) return;  // no rooms: an empty chunk, like other chunks without content
    const uint32_t table = PutTable(img, rooms.size());
    layout.roomEntryOffsets.assign(rooms.size(), 0);
    for (size_t i = 0; i < rooms.size(); ++i) {
      if (!rooms[i]) continue;
      // Empty slots keep the 0 from the assign above, here as in the table.
      layout.roomEntryOffsets[i] = img.Size();
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      PutRoomEntry(*rooms[i]);
    }
  }

  void WritePhysics(const PhysicsDef& p) {
    const int v = gen8.bytecodeVersion;
    img.Put32(p.uses ? 1 : 0);
    img.Put32(p.sensor ? 1 : 0);
    img.PutI32(p.shape);
    img.PutF32(p.density);
    img.PutF32(p.restitution);
    img.PutI32(p.group);
    img.PutF32(p.linearDamping);
    img.PutF32(p.angularDamping);
    // The count comes before the three words that bytecode 9 adds, and the points come after them.
    img.PutI32(static_cast<int32_t>(p.points.size()));
    if (v >= 9) {
      img.PutF32(p.friction);
      img.Put32(p.awake ? 1 : 0);
      img.Put32(p.kinematic ? 1 : 0);
    }
    for (const auto& [x, y] : p.points) {
      img.PutF32(x);
      img.PutF32(y);
    }
  }

  void WriteEventBlock(const ObjectDef& o) {
    int32_t types = std::max(o.eventTypeCount, 0);
    // The table must reach the highest type in use: an event of type 7 needs 8 lists, even if the
    // definition asks for fewer.
    for (const EventDef& e : o.events) types = std::max(types, e.type + 1);
    const uint32_t table = PutTable(img, static_cast<size_t>(types));
    for (int32_t t = 0; t < types; ++t) {
      img.At32(table + static_cast<uint32_t>(4 * t), img.Size());
      // Collects the events of one type in the order of their definition. A type without events
      // still gets a list, with a count of 0, so no slot of the table is 0.
      std::vector<const EventDef*> list;
      for (const EventDef& e : o.events) {
        if (e.type == t) list.push_back(&e);
      }
      const uint32_t entries = PutTable(img, list.size());
      for (size_t k = 0; k < list.size(); ++k) {
        img.At32(entries + static_cast<uint32_t>(4 * k), img.Size());
        // An event entry is its subtype followed by an action list whose one action holds the code
        // index.
        img.Put32(list[k]->subtype);
        PutActionList(img, list[k]->codeIndex);
      }
    }
  }

  void WriteObjt() {
    const uint32_t table = PutTable(img, objects.size());
    layout.objectRecordOffsets.assign(objects.size(), 0);
    for (size_t i = 0; i < objects.size(); ++i) {
      if (!objects[i]) continue;
      const ObjectDef& o = *objects[i];
      layout.objectRecordOffsets[i] = img.Size();
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      img.PutName(o.name);
      img.PutI32(o.sprite);
      img.Put32(o.visible ? 1 : 0);
      img.Put32(o.managed ? 1 : 0);
      img.Put32(o.solid ? 1 : 0);
      img.PutI32(o.depth);
      img.Put32(o.persistent ? 1 : 0);
      img.PutI32(o.parent);
      img.PutI32(o.mask);
      // The physics block sits between the fixed fields and the event block and is missing
      // entirely before bytecode 6.
      if (gen8.bytecodeVersion >= 6) WritePhysics(o.physics);
      WriteEventBlock(o);
    }
  }

  // The bytecode as it goes into the file: string operands renumbered into STRG and, for the old
  // layout, opcodes in the old numbering. False with 'error' set when that cannot be done.
  bool FinalBytecode(const DataFileWriter::CodeEntry& e, std::vector<uint8_t>* out) {
    *out = e.bytecode;
    const auto size = static_cast<uint32_t>(out->size());
    // Steps from instruction to instruction and not from word to word, because an operand may look
    // like an opcode.
    for (uint32_t at = 0; at + 4 <= size;) {
      const uint32_t word = DataFileWriter::GetU32(*out, at);
      // Taken from the word in the current numbering, before the opcode below is rewritten.
      const uint32_t length = static_cast<uint32_t>(VM_InstructionSize(word));
      // Only a push of a string that has an operand refers to the string table. The size test
      // matters for raw code that ends in the middle of an instruction.
      if ((word >> 24) == kOpPush && (word & kWordHasOperand) && VM_WordType1(word) == kTypeString &&
          at + 8 <= size) {
        const uint32_t local = DataFileWriter::GetU32(*out, at + 4);
        // An index outside the entry's own table stays as it is, which covers raw code with no
        // table. Interning here is in time, as STRG is written after CODE.
        if (local < e.strings.size()) DataFileWriter::PutU32(out, at + 4, static_cast<uint32_t>(img.Intern(e.strings[local])));
      }
      if (!NewLayout()) {
        const int low = OldOpcodeLow(word);
        // Opcode 0x84, for instance, has the low bits 0x04, which the old set lacks.
        if (low < 0) {
          char text[96];
          std::snprintf(text, sizeof text, "code '%s': opcode 0x%02X at byte %u has no old-layout form",
                        e.name.c_str(), word >> 24, at);
          error = text;
          return false;
        }
        // Keeps the top three bits and exchanges the low five: opcode 0x0C becomes 0x08, and a
        // comparison 0x15 of kind 3 becomes 0x13.
        const uint32_t top = (word >> 24) & 0xE0u;
        DataFileWriter::PutU32(out, at, (word & 0x00FFFFFFu) | ((top | static_cast<uint32_t>(low)) << 24));
      }
      at += length;
    }
    return true;
  }

  bool WriteCode() {
    const size_t n = code.size();
    const uint32_t table = PutTable(img, n);
    layout.codeEntryOffsets.assign(n, 0);
    layout.bytecodeOffsets.assign(n, 0);
    // The final bytes of each entry are needed before the entries are filled in, for their sizes.
    // A nested entry's blob stays empty, since it uses its parent's.
    std::vector<std::vector<uint8_t>> blobs(n);
    for (size_t i = 0; i < n; ++i) {
      // An old entry has its bytecode directly behind its length word and has no field that could
      // point into another entry.
      if (code[i].parent >= 0 && !NewLayout()) {
        error = "code '" + code[i].name + "': nested entries need bytecode 15 or later";
        return false;
      }
      if (code[i].parent < 0 && !FinalBytecode(code[i], &blobs[i])) return false;
    }
    if (!NewLayout()) {
      for (size_t i = 0; i < n; ++i) {
        layout.codeEntryOffsets[i] = img.Size();
        img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
        img.PutName(code[i].name);
        img.Put32(static_cast<uint32_t>(blobs[i].size()));
        // Recorded after the name and the length, so it is the first bytecode byte that VARI and
        // FUNC addresses count from.
        layout.bytecodeOffsets[i] = img.Size();
        img.bytes.insert(img.bytes.end(), blobs[i].begin(), blobs[i].end());
      }
      return true;
    }
    // Entries first, then the bytecode blobs they point at.
    for (size_t i = 0; i < n; ++i) {
      layout.codeEntryOffsets[i] = img.Size();
      img.At32(table + static_cast<uint32_t>(4 * i), img.Size());
      // Name, length, locals and argument word of 2 bytes each, relative bytecode offset and start
      // offset: 4 + 4 + 2 + 2 + 4 + 4 = 20.
      img.Zeros(20);
    }
    for (size_t i = 0; i < n; ++i) {
      // A nested entry places no bytes of its own; it gets its offset in the next loop.
      if (code[i].parent >= 0) continue;
      layout.bytecodeOffsets[i] = img.Size();
      img.bytes.insert(img.bytes.end(), blobs[i].begin(), blobs[i].end());
    }
    for (size_t i = 0; i < n; ++i) {
      const DataFileWriter::CodeEntry& e = code[i];
      // One step is enough, because AddNestedCode refuses a parent that is itself nested.
      const size_t owner = e.parent >= 0 ? static_cast<size_t>(e.parent) : i;
      layout.bytecodeOffsets[i] = layout.bytecodeOffsets[owner];
      const uint32_t at = layout.codeEntryOffsets[i];
      if (!e.name.empty()) img.NameAt(at, e.name);
      // A nested entry states the full length of the shared bytecode and not what is left behind
      // its start.
      img.At32(at + 4, static_cast<uint32_t>(blobs[owner].size()));
      img.bytes[at + 8] = static_cast<uint8_t>(e.locals);
      img.bytes[at + 9] = static_cast<uint8_t>(e.locals >> 8);
      img.bytes[at + 10] = static_cast<uint8_t>(e.argWord);
      img.bytes[at + 11] = static_cast<uint8_t>(e.argWord >> 8);
      // The offset is relative to the field that holds it: an entry at 1000 with bytecode at 1100
      // has the field at 1012, which holds 88.
      img.At32(at + 12, layout.bytecodeOffsets[i] - (at + 12));
      img.At32(at + 16, e.startOffset);
    }
    return true;
  }

  // VARI: one entry per (instance type, slot, name), locals also per code entry; the link sits in
  // the operand word after each instruction word.
  void WriteVari() {
    struct Entry {
      std::string name;
      int32_t instanceType;
      int32_t slot;
      std::vector<Occurrence> occurrences;
    };
    std::vector<Entry> entries;
    // Maps a variable to its place in 'entries', which keeps the order of first use for the file.
    // The last part of the key is the code index for a local and SIZE_MAX for the rest, so two
    // entries' locals of the same name stay apart while globals are shared.
    std::map<std::tuple<int32_t, int32_t, std::string, size_t>, size_t> byKey;
    uint32_t maxLocals = 0;
    for (size_t i = 0; i < code.size(); ++i) {
      // Uses the stated count of every entry, nested and raw ones included, and not the number of
      // names.
      maxLocals = std::max<uint32_t>(maxLocals, code[i].locals);
      for (const DataFileWriter::VarUse& u : code[i].vars) {
        const bool local = u.instanceType == kInstLocal;
        // Files before bytecode 15 name variables by name alone.
        const auto key = NewLayout() ? std::make_tuple(u.instanceType, u.slot, u.name, local ? i : SIZE_MAX)
                                     : std::make_tuple(0, 0, u.name, SIZE_MAX);
        auto [it, added] = byKey.emplace(key, entries.size());
        if (added) entries.push_back({u.name, u.instanceType, u.slot, {}});
        // The address is the instruction word's place in the image, and the link goes into the
        // operand 4 bytes on. Nested entries have no uses of their own, so shared bytecode is
        // linked once.
        const uint32_t address = layout.bytecodeOffsets[i] + u.wordOffset;
        entries[it->second].occurrences.push_back({address, address + 4});
      }
    }
    if (NewLayout()) {
      // Older files have no such header and start directly with the first entry.
      img.Put32(static_cast<uint32_t>(globalCount));
      img.Put32(static_cast<uint32_t>(instanceCount));
      img.Put32(maxLocals);
    }
    for (Entry& e : entries) {
      img.PutName(e.name);
      if (NewLayout()) {
        img.PutI32(e.instanceType);
        img.PutI32(e.slot);
      }
      img.Put32(static_cast<uint32_t>(e.occurrences.size()));
      // The entry has to name its lowest address, so the sort is needed before front() is read.
      std::sort(e.occurrences.begin(), e.occurrences.end(),
                [](const Occurrence& a, const Occurrence& b) { return a.address < b.address; });
      // front() is valid because an entry is created together with its first occurrence.
      img.Put32(e.occurrences.front().address);
      // The new layout keeps the top four bits of the operand, the old one the top three, so bit
      // 28 belongs to the distance there.
      WriteChain(img, e.occurrences, NewLayout() ? 0x0FFFFFFFu : 0x1FFFFFFFu);
    }
  }

  // FUNC: one entry per name; the link is the whole operand word. Bytecode 15 names the operand
  // itself as the occurrence, older files the instruction word before it.
  void WriteFunc() {
    struct Entry {
      std::string name;
      std::vector<Occurrence> occurrences;
    };
    std::vector<Entry> entries;
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < code.size(); ++i) {
      for (const DataFileWriter::FuncUse& u : code[i].funcs) {
        // Uses from all code entries share one FUNC entry per name, and a chain runs across the
        // bytecode of several entries.
        auto [it, added] = byName.emplace(u.name, entries.size());
        if (added) entries.push_back({u.name, {}});
        const uint32_t word = layout.bytecodeOffsets[i] + u.wordOffset;
        // For an instruction at 200 the new layout names 204 and the old one 200; the link is
        // written at 204 in both.
        entries[it->second].occurrences.push_back({NewLayout() ? word + 4 : word, word + 4});
      }
    }
    if (NewLayout()) img.Put32(static_cast<uint32_t>(entries.size()));
    for (Entry& e : entries) {
      img.PutName(e.name);
      img.Put32(static_cast<uint32_t>(e.occurrences.size()));
      std::sort(e.occurrences.begin(), e.occurrences.end(),
                [](const Occurrence& a, const Occurrence& b) { return a.address < b.address; });
      img.Put32(e.occurrences.front().address);
      // A function operand has no flag bits to keep, so the distance fills the whole word and the
      // last link is plain 0.
      WriteChain(img, e.occurrences, 0xFFFFFFFFu);
    }
    // The tables of local names exist only from bytecode 15 on and can be switched off by the
    // writer's setting.
    if (!NewLayout() || !writeLocalNames) return;
    size_t tables = 0;
    // Has to apply the same test as the loop below, because this number tells a reader how many
    // tables follow.
    for (const auto& e : code) tables += e.localNames.empty() ? 0 : 1;
    img.Put32(static_cast<uint32_t>(tables));
    for (const auto& e : code) {
      if (e.localNames.empty()) continue;
      img.Put32(static_cast<uint32_t>(e.localNames.size()));
      img.PutName(e.name);
      for (size_t slot = 0; slot < e.localNames.size(); ++slot) {
        // Slot numbers are written out although they run from 0 in order.
        img.Put32(static_cast<uint32_t>(slot));
        img.PutName(e.localNames[slot]);
      }
    }
  }

  // Names of chunks written after STRG are interned before it.
  void WriteStrg() {
    // After WriteStrings a new name would get an index but no record, so EMBI could not point at
    // it.
    for (const EmbeddedImageDef& e : textureChunks->embeddedImages) {
      if (e.name) img.Intern(*e.name);
    }
    img.WriteStrings(&layout.stringRecordOffsets);
  }

  // Writes the generated payload of 'tag'; false with 'error' set on failure.
  bool WritePayload(const std::string& tag) {
    // A tag that matches no branch falls through to the end and gives an empty chunk. Only
    // WriteCode can fail.
    if (tag == "GEN8") WriteGen8();
    else if (tag == "OPTN") WriteOptn();
    else if (tag == "LANG") WriteLang();
    else if (tag == "TAGS") WriteTags();
    else if (tag == "SCPT") WriteScpt();
    else if (tag == "GLOB") WriteGlob();
    else if (tag == "TMLN") WriteTmln();
    else if (tag == "OBJT") WriteObjt();
    else if (tag == "ROOM") WriteRoom();
    else if (tag == "CODE") return WriteCode();
    else if (tag == "VARI") WriteVari();
    else if (tag == "FUNC") WriteFunc();
    else if (tag == "STRG") WriteStrg();
    else if (tag == "SPRT") WriteSprt();
    else if (tag == "BGND") WriteBgnd();
    else if (tag == "PATH") WritePath();
    else if (tag == "SOND") WriteSond();
    else if (tag == "AGRP") WriteAgrp();
    else if (tag == "AUDO") WriteAudo();
    else if (tag == "FONT") WriteFont();
    else if (tag == "TPAG") {
      // The fix-ups can be resolved as soon as the items are placed; the chunks that recorded them
      // are all in front of TPAG.
      WriteTpag(img, *textureChunks, layout);
      ResolvePageFixups();
    }
    else if (tag == "TGIN") WriteTgin(img, *textureChunks, layout);
    else if (tag == "TXTR") WriteTxtr(img, *textureChunks, layout);
    else if (tag == "EMBI") WriteEmbi(img, *textureChunks, layout);
    return true;
  }
};

}  // namespace

std::vector<uint8_t> DataFileWriter::Build() {
  // Starts afresh on each call while the definitions stay, so they can be changed and built again.
  error_.clear();
  layout_ = DataFileLayout{};
  Image img;
  // These values are matched to the members of BuildContext by position, so both orders must
  // change together; the {} is the empty error text. The later members have defaults and are set
  // by name.
  BuildContext ctx{gen8_,         optn_,         lang_,     writeLocalNames_,     code_,   scripts_, globInit_,
                   objects_,      timelines_,    rooms_, globalSlots_.size(), instanceSlots_.size(), layout_, img, {}, &textureChunks_};
  ctx.sprites = &sprites_;
  ctx.backgrounds = &backgrounds_;
  ctx.paths = &paths_;
  ctx.fonts = &fonts_;
  ctx.tags = &tags_;
  ctx.audio = &audio_;
  // The size word is 0 until all chunks are written.
  img.bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
  const auto isOmitted = [this](const std::string& tag) {
    return std::find(omitted_.begin(), omitted_.end(), tag) != omitted_.end();
  };
  const auto rawPayload = [this](const std::string& tag) -> const std::vector<uint8_t>* {
    for (const auto& raw : rawChunks_) {
      if (raw.first == tag) return &raw.second;
    }
    return nullptr;
  };
  const auto writeChunk = [&](const std::string& tag) -> bool {
    ChunkPlace place;
    place.headerOffset = img.Size();
    img.bytes.insert(img.bytes.end(), tag.begin(), tag.end());
    img.Put32(0);
    place.payloadOffset = img.Size();
    // With a raw payload the generator does not run, so the offsets it would record in the layout
    // stay empty.
    if (const std::vector<uint8_t>* raw = rawPayload(tag)) {
      img.bytes.insert(img.bytes.end(), raw->begin(), raw->end());
    } else if (!ctx.WritePayload(tag)) {
      return false;
    }
    place.size = img.Size() - place.payloadOffset;
    // Patches the word just before the payload; the size leaves out the 8 bytes of tag and size.
    img.At32(place.payloadOffset - 4, place.size);
    layout_.chunks[tag] = place;
    return true;
  };
  std::vector<std::string> tags(std::begin(kChunkOrder), std::end(kChunkOrder));
  for (const auto& raw : rawChunks_) {
    // Only tags outside the standard order are added, in the order they were set; they come after
    // STRG and the texture and audio chunks.
    if (std::find(tags.begin(), tags.end(), raw.first) == tags.end()) tags.push_back(raw.first);
  }
  for (const std::string& tag : tags) {
    // Standard tags pass, so this concerns raw ones: a header has room for exactly four
    // characters, and any other length would shift the payload.
    if (tag.size() != 4) {
      error_ = "chunk tag '" + tag + "' is not four characters";
      return {};
    }
    // Tested before anything is written, so an omitted chunk leaves no trace in the image.
    if (isOmitted(tag)) continue;
    if (!writeChunk(tag)) {
      error_ = ctx.error;
      // An empty vector is the sign of failure that WriteFile looks for; a successful image has at
      // least its FORM header.
      return {};
    }
  }
  // The outer size leaves out the FORM tag and its own word, like the sizes of the chunks.
  img.At32(4, img.Size() - 8);
  stringIndex_ = img.index();
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // image would be copied.
  return std::move(img.bytes);
}

bool DataFileWriter::WriteFile(const std::string& path) {
  const std::vector<uint8_t> image = Build();
  // Build has already set the error, so nothing is added here and no file is created.
  if (image.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error_ = "cannot open " + path;
    return false;
  }
  const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // Closed even after a short write, so the handle is released. Buffered bytes may reach the disk
  // only here, which is why a failed close counts as a failed write.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) error_ = "cannot write " + path;
  return ok && closed;
}

}  // namespace test
