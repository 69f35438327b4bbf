// The SPRT chunk: a table of entry offsets, each entry a sprite's fixed 60-byte part, an optional
// extended header (version, type, frame speed, sequence and nine-slice records) and a body by
// type. Entries are read in place: frames point at the data file's page entries and the packed
// masks stay in the file until first used. Every count and offset is checked against the chunk
// (or, for names, pages and records elsewhere, the file) before it is used or allocated.
#include "sprite/sprite_chunk.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/console.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/vector_sprite_load.h"

namespace {

constexpr int32_t kExtendedHeader = -1;
// Longer skeleton error reports are cut to this many bytes.
constexpr size_t kSkeletonMessageBytes = 1024;

// What one entry is read with: the chunk-bounded reader (entries and their bodies live in the
// chunk) and the whole file (names and page entries live elsewhere).
struct EntryContext {
  ChunkReader& chunk;
  const ChunkReader& file;
  uint8_t* image;
  bool version2;
  std::string error;

  bool Fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
};

// Frame offsets: 'count' u32 page-entry offsets (0 = none), each inside the file.
bool ReadFrames(EntryContext& c, CSprite& s, int32_t count) {
  if (count < 0) return c.Fail("a negative frame count (" + std::to_string(count) + ")");
  if (!c.chunk.Fits(static_cast<uint64_t>(count), 4)) {
    return c.Fail("a frame table of " + std::to_string(count) + " entries that runs past its chunk");
  }
  s.frames.assign(static_cast<size_t>(count), nullptr);
  s.has_frames = true;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t offset = c.chunk.U32();
    if (offset == 0) continue;
    if (!c.file.Has(offset, sizeof(TexturePageEntry))) {
      return c.Fail("frame " + std::to_string(i) + "'s page entry outside the file (offset " +
                    std::to_string(offset) + ")");
    }
    s.frames[static_cast<size_t>(i)] = reinterpret_cast<TexturePageEntry*>(c.image + offset);
  }
  return true;
}

// The mask count and the packed masks that follow it.
bool ReadPackedMasks(EntryContext& c, CSprite& s) {
  const int32_t count = c.chunk.I32();
  if (c.chunk.Failed()) return c.Fail("a mask count past its chunk");
  if (count < 0) return c.Fail("a negative mask count (" + std::to_string(count) + ")");
  s.num_packed_masks = count;
  if (count == 0) {
    s.packed_masks = nullptr;
    return true;
  }
  const int64_t maskBytes = Sprite_PackedMaskBytes(s.width, s.height);
  if (maskBytes == 0) return c.Fail("masks for a frame of " + std::to_string(s.width) + " x " + std::to_string(s.height));
  if (!c.chunk.Fits(static_cast<uint64_t>(count), static_cast<uint64_t>(maskBytes))) {
    return c.Fail(std::to_string(count) + " masks that run past its chunk");
  }
  s.per_frame_masks = count == s.num_subimages;
  s.packed_masks = c.chunk.Data() + c.chunk.Position();
  c.chunk.Skip(static_cast<uint64_t>(count) * static_cast<uint64_t>(maskBytes));
  return true;
}

void ReportSkeletonError(const CSprite& s, const char* lastError) {
  char message[kSkeletonMessageBytes];
  std::snprintf(message, sizeof message, "Spine Error Detected: %s - %s\n",
                s.name != nullptr ? s.name : "", lastError);
  const std::string bar(77, '!');
  g_pOutputConsole->Output("%s\n%s\n", bar.c_str(), bar.c_str());
  g_pOutputConsole->Output("%s", message);
  g_pOutputConsole->Output("%s\n%s\n", bar.c_str(), bar.c_str());
}

// Skips 'bytes' of data inside the chunk, failing when they run past it.
bool SkipData(EntryContext& c, uint64_t bytes, const char* what) {
  if (!c.chunk.Skip(bytes)) return c.Fail(std::string(what) + " that runs past its chunk");
  return true;
}

// The skeleton body. Its data is checked to lie in the chunk; no skeleton runtime is built into
// the runner, so every skeleton takes the failure report and stays a skeleton without data.
bool ReadSkeleton(EntryContext& c, CSprite& s) {
  const uint32_t version = c.chunk.U32();
  c.chunk.U32();  // not used
  const uint32_t jsonBytes = c.chunk.U32();
  const uint32_t atlasBytes = c.chunk.U32();
  if (c.chunk.Failed()) return c.Fail("a skeleton header past its chunk");
  s.frames.clear();
  s.has_frames = false;
  s.num_subimages = kSkeletonFrameCount;
  const char* lastError = "no skeleton runtime to load the data";
  if (version <= 1) {
    c.chunk.U32();
    c.chunk.U32();
    const uint32_t textureBytes = c.chunk.U32();
    if (c.chunk.Failed()) return c.Fail("a skeleton header past its chunk");
    if (!SkipData(c, uint64_t{jsonBytes} + atlasBytes + textureBytes, "skeleton data")) return false;
  } else if (version <= 3) {
    const uint32_t textures = c.chunk.U32();
    if (c.chunk.Failed()) return c.Fail("a skeleton header past its chunk");
    if (!SkipData(c, uint64_t{jsonBytes} + atlasBytes, "skeleton text")) return false;
    for (uint32_t i = 0; i < textures; ++i) {
      c.chunk.U32();
      c.chunk.U32();
      const uint32_t bytes = c.chunk.U32();
      if (c.chunk.Failed()) return c.Fail("a skeleton texture header past its chunk");
      if (!SkipData(c, bytes, "skeleton texture")) return false;
    }
  } else {
    lastError = "unknown skeleton data version";
  }
  ReportSkeletonError(s, lastError);
  return true;
}

// The ten words of a nine-slice record at 'offset'.
bool ReadNineSlice(EntryContext& c, CSprite& s, uint32_t offset) {
  if (!c.file.Has(offset, 40)) {
    return c.Fail("a nine-slice record outside the file (offset " + std::to_string(offset) + ")");
  }
  ChunkReader r(c.file.Data() + offset, 40);
  CNineSliceData* data = NineSlice_Create();
  data->left = r.I32();
  data->top = r.I32();
  data->right = r.I32();
  data->bottom = r.I32();
  data->enabled = r.I32() != 0;
  for (int32_t& mode : data->tilemode) mode = r.I32();
  data->cache_dirty = true;
  s.SetNineSlice(data);
  return true;
}

bool ReadEntry(EntryContext& c, CSprite& s) {
  ChunkReader& r = c.chunk;
  const char* name = s.name;
  s.Free();
  s.name = name;
  r.U32();  // the name, read by the caller
  s.width = r.I32();
  s.height = r.I32();
  s.bbox_left = static_cast<float>(r.I32());
  s.bbox_right = static_cast<float>(r.I32());
  s.bbox_bottom = static_cast<float>(r.I32());
  s.bbox_top = static_cast<float>(r.I32());
  s.transparent = r.U32() != 0;
  s.smooth = r.U32() != 0;
  s.preload = r.U32() != 0;
  s.bbox_mode = r.I32();
  const int32_t collisionKind = r.I32();
  s.use_mask = collisionKind == 1;
  s.rotated_bbox = collisionKind == 2;
  s.xoffset = r.I32();
  s.yoffset = r.I32();
  s.num_subimages = r.I32();
  if (r.Failed()) return c.Fail("a fixed part that runs past its chunk");

  uint32_t sequenceOffset = 0, nineSliceOffset = 0;
  if (s.num_subimages == kExtendedHeader) {
    const int32_t version = r.I32();
    s.type = r.I32();
    if (c.version2) {
      s.playback_speed = r.F32();
      s.playback_speed_type = r.I32();
      if (version >= 2) sequenceOffset = r.U32();
      if (version >= 3) nineSliceOffset = r.U32();
    }
    if (r.Failed()) return c.Fail("an extended header that runs past its chunk");
    s.num_subimages = 0;
  } else {
    s.type = kSpriteTypeBitmap;
  }

  if (s.type == kSpriteTypeBitmap) {
    if (c.version2 && s.num_subimages == 0) {
      s.num_subimages = r.I32();
      if (r.Failed()) return c.Fail("a frame count past its chunk");
    }
    if (!ReadFrames(c, s, s.num_subimages) || !ReadPackedMasks(c, s)) return false;
    s.radius = Sprite_CornerRadius(s.width, s.height, s.xoffset, s.yoffset);
  } else if (s.type == kSpriteTypeVector) {
    // The frame table, then the vector data block up to the chunk's end at most. A block that
    // does not read leaves the sprite without shapes (it draws nothing) and the entry as given.
    s.frames.clear();
    s.has_frames = false;
    const int32_t version = r.I32();
    if (r.Failed()) return c.Fail("a vector version past its chunk");
    if (version >= 8) {
      const int32_t count = r.I32();
      if (r.Failed()) return c.Fail("a vector frame count past its chunk");
      if (!ReadFrames(c, s, count)) return false;
    }
    s.vector_from_file = true;
    std::string vectorError;
    Sprite_LoadVectorData(s, r.Data() + r.Position(), static_cast<size_t>(r.Left()), s.xoffset,
                          s.yoffset, &vectorError);
  } else if (s.type == kSpriteTypeSkeleton) {
    if (!ReadSkeleton(c, s)) return false;
  }

  if (c.version2) {
    // Sequences have no reader in the runner yet: the record is checked to lie in the file and
    // the sprite keeps the entry's own origin and frames.
    if (sequenceOffset != 0 && !c.file.Has(sequenceOffset, 4)) {
      return c.Fail("a sequence record outside the file (offset " + std::to_string(sequenceOffset) + ")");
    }
    if (nineSliceOffset != 0 && !ReadNineSlice(c, s, nineSliceOffset)) return false;
  }
  return true;
}

}  // namespace

bool CSprite_LoadFromChunk(CSprite& sprite, const uint8_t* image, uint64_t imageSize,
                           uint64_t chunkEnd, uint32_t entryOffset, bool version2,
                           std::string* error) {
  ChunkReader chunk(image, chunkEnd);
  const ChunkReader file(image, imageSize);
  EntryContext c{chunk, file, const_cast<uint8_t*>(image), version2, {}};
  if (!chunk.Seek(entryOffset)) return ChunkRefuse(error, "entry outside its chunk");
  if (!ReadEntry(c, sprite)) return ChunkRefuse(error, c.error);
  return true;
}

bool SPRT_Load(const GameChunk& c, bool version2, std::string* error) {
  ChunkReader table(c.Payload(), c.payloadSize);
  const ChunkReader file(c.image, c.imageSize);
  const uint64_t chunkEnd = c.payloadOffset + c.payloadSize;
  const uint32_t count = table.U32();
  if (table.Failed() || !table.Fits(count, 4)) {
    return ChunkRefuse(error, "SPRT table of " + std::to_string(count) + " entries runs past its chunk");
  }
  Sprite_SetSlotCount(static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = table.U32();
    if (offset == 0) continue;
    const auto fail = [&](const std::string& what) {
      Sprite_SetSlotCount(0);
      return ChunkRefuse(error, "SPRT entry " + std::to_string(i) + ": " + what);
    };
    if (offset < c.payloadOffset || offset >= chunkEnd) {
      return fail("offset " + std::to_string(offset) + " lies outside its chunk");
    }
    ChunkReader entry(c.image, chunkEnd);
    const uint32_t nameOffset = entry.U32At(offset);
    const char* name = nameOffset != 0 ? file.TextAt(nameOffset) : "";
    if (name == nullptr) return fail("name outside the file (offset " + std::to_string(nameOffset) + ")");
    auto sprite = std::make_unique<CSprite>();
    // The name is known before the body is read, for the body's own reports.
    sprite->name = name;
    std::string why;
    if (!CSprite_LoadFromChunk(*sprite, c.image, c.imageSize, chunkEnd, offset, version2, &why)) {
      return fail(why);
    }
    Sprite_SetSlot(static_cast<int32_t>(i), std::move(sprite), name);
  }
  return true;
}
