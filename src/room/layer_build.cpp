// Builds a loaded room's layers and elements from the layer records of its ROOM entry. Names,
// texts and tilemap cells stay in the data image and are used in place; every offset and count
// is checked against the image before it is read, and a malformed record stops the build.
#include "room/layer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "data/game_image.h"
#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "room/layer_internal.h"
#include "vm/arguments.h"

namespace {

// Turns the layer list of a room in the game image into live layers and elements. Control runs
// from the list to one layer record, then to its effect properties and its type body, whose
// elements are numbered from a shared counter and linked one by one. A layer has to join the room
// before its body is built, because its elements are linked through the room. A false result from
// a nested reader travels up and ends the whole list, while layers linked before it stay in the
// room.
constexpr int32_t kLayerBackground = 1;
constexpr int32_t kLayerInstances = 2;
constexpr int32_t kLayerAssets = 3;
constexpr int32_t kLayerTilemap = 4;
constexpr int32_t kLayerEffect = 6;
// These sizes end right after the last word read from a record: the header's last field is at 44,
// so it takes 48 bytes, and an asset's is at 40, so it takes 44. One Has() call with the size
// therefore covers the reads that follow it; a field added at the end must raise the size too.
constexpr uint64_t kLayerHeaderBytes = 48;
constexpr uint64_t kPropertyBytes = 12;
constexpr uint64_t kTileRecordBytes = 48;
constexpr uint64_t kAssetRecordBytes = 44;

// A list at 'offset' of the image: its count, when the count word and every record offset fit.
bool ReadList(ChunkReader& view, uint64_t offset, uint32_t* count) {
  // The count word is checked before it is read, since the offset itself comes from the image.
  if (!view.Has(offset, 4)) return false;
  *count = view.U32At(offset);
  // The product is taken in 64 bits. In 32 bits a count of 0x40000000 times 4 would wrap to 0 and
  // pass the check.
  return view.Has(offset + 4, static_cast<uint64_t>(*count) * 4);
}

// The text at string offset 'offset': null for 0; false for a bad offset.
bool ReadText(uint32_t offset, const char** out) {
  *out = nullptr;
  // Offset 0 means no text and is a success, so a caller that needs a text must also test for
  // null, as the property names do.
  if (offset == 0) return true;
  *out = GameFile_StringAt(offset);
  return *out != nullptr;
}

// The top byte is the alpha and the low 24 bits are the blend colour: 0x80FF0000 gives blend
// 0xFF0000 and alpha 128 / 255, about 0.502.
void ColourToBlendAlpha(uint32_t colour, uint32_t* blend, float* alpha) {
  *blend = colour & 0xFFFFFFu;
  *alpha = static_cast<float>(colour >> 24) / 255.0f;
}

// The text is wrapped in a temporary string value so that it is converted by the same code as a
// script argument. The value must be released after the read, or the string created here would
// leak.
float TextToFloat(const char* text) {
  RValue value{};
  value.pRefString = RefString_Create(text, static_cast<int32_t>(std::strlen(text)));
  value.kind = kKindString;
  float result = ArgGetFloat(1, &value, 0);
  RValue_Release(&value);
  return result;
}

uint32_t TextToUInt32(const char* text) {
  RValue value{};
  value.pRefString = RefString_Create(text, static_cast<int32_t>(std::strlen(text)));
  value.kind = kKindString;
  uint32_t result = ArgGetUInt32(1, &value, 0);
  RValue_Release(&value);
  return result;
}

// Appends 'n' values of 'bytes' each to a parameter, zero-filled, and returns the first new slot.
void* GrowValues(LayerEffectParam* param, int32_t n, uint64_t bytes) {
  // With 4 values of 4 bytes and n = 4, the block grows to 32 bytes and the first new slot lies at
  // byte 16. The returned slot holds until the next growth, which may move the block.
  uint64_t newSize = static_cast<uint64_t>(param->count + n) * bytes;
  void* block = param->values == nullptr
                    ? MemoryManager::Alloc(newSize, __FILE__, __LINE__, true)
                    : MemoryManager::ReAlloc(param->values, newSize, __FILE__, __LINE__);
  param->values = block;
  uint8_t* first = static_cast<uint8_t*>(block) + static_cast<uint64_t>(param->count) * bytes;
  // ReAlloc does not clear the added bytes, and a caller may leave its slots unwritten, so the
  // zeros here are the default value. The count is raised last because the slot address is worked
  // out from the old one.
  std::memset(first, 0, static_cast<uint64_t>(n) * bytes);
  param->count += n;
  return first;
}

// The effect parameter block from 'n' property entries at 'offset'; false when an entry is bad.
bool BuildEffectParams(ChunkReader& view, const char* effectName, uint64_t offset, int32_t n,
                       LayerEffectParams** out) {
  auto* params = new (MemoryManager::Alloc(sizeof(LayerEffectParams), __FILE__, __LINE__, true))
      LayerEffectParams{};
  params->effectName = Layer_CopyText(effectName);
  // The default is true; a layer of the effect type turns it off later, in BuildBody. The block is
  // also handed to the layer before the entries are read, so a failure part-way leaves it
  // reachable from there.
  params->affectsSingleLayer = true;
  *out = params;
  // Consecutive entries with the same name offset form a run and share one parameter. Three
  // entries of type 0 with the values "1", "2" and "3" under one name give a single parameter with
  // a count of 3. Names are compared by offset, not by text.
  uint32_t runName = 0;
  int32_t runType = -1;
  LayerEffectParam* param = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    // The caller has checked that all n entries lie in the image, so they are read here without
    // another test.
    uint64_t at = offset + static_cast<uint64_t>(i) * kPropertyBytes;
    int32_t type = view.I32At(at);
    uint32_t nameOffset = view.U32At(at + 4);
    uint32_t valueOffset = view.U32At(at + 8);
    if (valueOffset == 0) continue;
    const char* value = nullptr;
    const char* name = nullptr;
    if (!ReadText(valueOffset, &value) || !ReadText(nameOffset, &name) || name == nullptr) {
      return false;
    }
    // Values that mention an image file are skipped without ending the run.
    if (std::strstr(value, ".png") != nullptr || std::strstr(value, ".jpg") != nullptr) continue;
    if (param == nullptr || nameOffset != runName) {
      if (type < 0 || type > 2) {  // unknown property types carry no defined value
        param = nullptr;
        continue;
      }
      // Growing the array may move it, so 'param' is taken again from the new block right after,
      // and a pointer from an earlier run must not be kept.
      void* grown = params->params == nullptr
                        ? MemoryManager::Alloc(sizeof(LayerEffectParam), __FILE__, __LINE__, true)
                        : MemoryManager::ReAlloc(params->params,
                                                 sizeof(LayerEffectParam) *
                                                     static_cast<uint64_t>(params->count + 1),
                                                 __FILE__, __LINE__);
      params->params = static_cast<LayerEffectParam*>(grown);
      param = new (&params->params[params->count++]) LayerEffectParam{};
      param->name = Layer_CopyText(name);
      // Text runs get kind 4, number and colour runs kind 1. The kind is fixed by the first entry
      // of the run.
      param->kind = type == 2 ? 4 : 1;
      runName = nameOffset;
      runType = type;
    }
    // An unknown type inside a running parameter is dropped, and the run goes on with the next
    // entry.
    if (type < 0 || type > 2) continue;
    // The type of the run, not of the entry, sets the slot size. An entry of another type in a
    // number run adds a 0, and in a colour run four zeros, so the layout stays uniform.
    if (runType == 0) {
      float* slot = static_cast<float*>(GrowValues(param, 1, 4));
      *slot = type == 2 ? 0.0f : (type == 0 ? TextToFloat(value) : 0.0f);
    } else if (runType == 1) {
      float* slot = static_cast<float*>(GrowValues(param, 4, 4));
      // The digits after '#' are read as one hexadecimal number and split from the lowest byte up:
      // "#FF8040C0" gives 0xC0, 0x40, 0x80 and 0xFF, stored as about 0.753, 0.251, 0.502 and 1.0.
      if (type == 1 && value[0] == '#') {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%s", value + 1);
        uint32_t c = TextToUInt32(hex);
        for (int k = 0; k < 4; ++k) slot[k] = static_cast<float>((c >> (8 * k)) & 0xFF) / 255.0f;
      }
    } else {
      char** slot = static_cast<char**>(GrowValues(param, 1, sizeof(char*)));
      *slot = Layer_CopyText(value);
    }
  }
  return true;
}

// One counter serves all rooms, so elements of different rooms do not share an id while they are
// numbered here.
int32_t NextElementId() { return g_LayerSystem.nextElementId++; }

// The id is set before the insert, so the element is already numbered when the room takes it in.
void Link(RoomLayers* room, CLayer* layer, CLayerElement* element) {
  element->id = NextElementId();
  Layer_InsertElement(room, layer, element, false);
}

bool BuildAssets(RoomLayers* room, CLayer* layer, ChunkReader& view, uint64_t body) {
  if (!view.Has(body, 12)) return false;
  // The body is three list offsets in a fixed order: tiles, sprites, sequences. An offset of 0
  // means that the list is absent.
  uint32_t lists[3] = {view.U32At(body), view.U32At(body + 4), view.U32At(body + 8)};
  for (int which = 0; which < 3; ++which) {
    if (lists[which] == 0) continue;
    uint32_t count = 0;
    if (!ReadList(view, lists[which], &count)) return false;
    uint64_t recordBytes = which == 0 ? kTileRecordBytes : kAssetRecordBytes;
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t at = view.U32At(lists[which] + 4 + static_cast<uint64_t>(i) * 4);
      // Record offsets count from the start of the image, not from the list. A bad one ends the
      // build, but the elements linked before it remain on the layer.
      if (!view.Has(at, recordBytes)) return false;
      if (which == 0) {
        auto* tile = static_cast<CLayerTileElement*>(LayerElementPool_Alloc(LayerElementKind::Tile));
        tile->visible = true;
        tile->x = static_cast<float>(view.I32At(at));
        tile->y = static_cast<float>(view.I32At(at + 4));
        tile->sprite = view.I32At(at + 8);
        tile->left = view.I32At(at + 12);
        tile->top = view.I32At(at + 16);
        tile->width = view.I32At(at + 20);
        tile->height = view.I32At(at + 24);
        // The words at 28 and 32 of a tile record are not read; the scales start at 36.
        tile->xScale = view.F32At(at + 36);
        tile->yScale = view.F32At(at + 40);
        ColourToBlendAlpha(view.U32At(at + 44), &tile->blend, &tile->alpha);
        Link(room, layer, tile);
        continue;
      }
      const char* name = nullptr;
      if (!ReadText(view.U32At(at), &name)) return false;
      uint32_t blend;
      float alpha;
      ColourToBlendAlpha(view.U32At(at + 24), &blend, &alpha);
      if (which == 1) {
        auto* sprite =
            static_cast<CLayerSpriteElement*>(LayerElementPool_Alloc(LayerElementKind::Sprite));
        sprite->name = name;
        sprite->sprite = view.I32At(at + 4);
        sprite->x = static_cast<float>(view.I32At(at + 8));
        sprite->y = static_cast<float>(view.I32At(at + 12));
        sprite->xScale = view.F32At(at + 16);
        sprite->yScale = view.F32At(at + 20);
        sprite->blend = blend;
        sprite->alpha = alpha;
        sprite->imageSpeed = view.F32At(at + 28);
        sprite->speedType = view.I32At(at + 32);
        // The start frame is stored twice, so the image index and the head position begin equal.
        sprite->imageIndex = sprite->seqHeadPos = view.F32At(at + 36);
        sprite->angle = view.F32At(at + 40);
        Link(room, layer, sprite);
      } else {
        auto* seq =
            static_cast<CLayerSequenceElement*>(LayerElementPool_Alloc(LayerElementKind::Sequence));
        seq->name = name;
        seq->sequence = view.I32At(at + 4);
        seq->x = static_cast<float>(view.I32At(at + 8));
        seq->y = static_cast<float>(view.I32At(at + 12));
        seq->xScale = view.F32At(at + 16);
        seq->yScale = view.F32At(at + 20);
        seq->blend = blend;
        seq->alpha = alpha;
        seq->speed = view.F32At(at + 28);
        seq->speedType = view.I32At(at + 32);
        seq->headPos = view.F32At(at + 36);
        seq->angle = view.F32At(at + 40);
        Link(room, layer, seq);
      }
    }
  }
  return true;
}

// The elements of a layer's type body; false when the body runs out of the image.
bool BuildBody(RoomLayers* room, CLayer* layer, ChunkReader& view, int32_t type, uint64_t body) {
  switch (type) {
    case kLayerBackground: {
      if (!view.Has(body, 40)) return false;
      auto* element = static_cast<CLayerBackgroundElement*>(
          LayerElementPool_Alloc(LayerElementKind::Background));
      LayerBackgroundData* data = LayerBackgroundData_Alloc();
      data->visible = view.I32At(body) != 0;
      data->foreground = view.I32At(body + 4) != 0;
      data->sprite = view.I32At(body + 8);
      data->hTiled = view.I32At(body + 12) != 0;
      data->vTiled = view.I32At(body + 16) != 0;
      data->stretch = view.I32At(body + 20) != 0;
      ColourToBlendAlpha(view.U32At(body + 24), &data->blend, &data->alpha);
      data->imageIndex = view.F32At(body + 28);
      data->imageSpeed = view.F32At(body + 32);
      data->speedType = view.I32At(body + 36);
      // The record holds no scale, so both are set to 1 here.
      data->xScale = data->yScale = 1.0f;
      element->data = data;
      element->name = layer->name;
      Link(room, layer, element);
      return true;
    }
    case kLayerInstances: {
      uint32_t count = 0;
      if (!ReadList(view, body, &count)) return false;
      for (uint32_t i = 0; i < count; ++i) {
        auto* element = static_cast<CLayerInstanceElement*>(
            LayerElementPool_Alloc(LayerElementKind::Instance));
        // Just the instance number is stored; the element gets no instance pointer here, which is
        // why code walking a layer tests that pointer for null.
        element->instanceId = view.I32At(body + 4 + static_cast<uint64_t>(i) * 4);
        Link(room, layer, element);
      }
      return true;
    }
    case kLayerAssets: return BuildAssets(room, layer, view, body);
    case kLayerTilemap: {
      if (!view.Has(body, 12)) return false;
      int32_t tileset = view.I32At(body);
      int32_t width = view.I32At(body + 4);
      int32_t height = view.I32At(body + 8);
      // A negative tileset means a tilemap layer with no tilemap: the layer stays, without an
      // element, and the record counts as good.
      if (tileset < 0) return true;
      // The signs are tested before the casts, because a negative size would turn into a huge
      // unsigned one. Two non-negative int32 sizes times 4 still fit in 64 bits; a map of 40 by 30
      // cells needs 4800 bytes.
      if (width < 0 || height < 0 ||
          !view.Has(body + 12, static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4)) {
        return false;
      }
      auto* element =
          static_cast<CLayerTilemapElement*>(LayerElementPool_Alloc(LayerElementKind::Tilemap));
      element->tileset = tileset;
      element->width = width;
      element->height = height;
      // Cells are used in place in the image; the image is writable and outlives the room.
      element->cells = reinterpret_cast<uint32_t*>(g_GameFile.image + body + 12);
      element->name = layer->name;
      Link(room, layer, element);
      return true;
    }
    case kLayerEffect:
      // This type has no body to read. The parameters were built from the properties before the
      // body, so the flag can be changed here.
      if (layer->effectParams != nullptr) layer->effectParams->affectsSingleLayer = false;
      return true;
    // An unknown layer type is accepted as a layer without elements, so the layers after it are
    // still built.
    default: return true;
  }
}

// One layer record at 'at'; false when it is malformed (the layer is then not linked).
bool BuildLayer(RoomLayers* room, ChunkReader& view, uint64_t at) {
  if (!view.Has(at, kLayerHeaderBytes)) return false;
  const char* name = nullptr;
  const char* effectName = nullptr;
  if (!ReadText(view.U32At(at), &name) || !ReadText(view.U32At(at + 40), &effectName)) return false;
  int32_t propertyCount = view.I32At(at + 44);
  // A negative count would become a huge unsigned one in the multiplication, so it is refused
  // first.
  if (propertyCount < 0 ||
      !view.Has(at + kLayerHeaderBytes, static_cast<uint64_t>(propertyCount) * kPropertyBytes)) {
    return false;
  }
  CLayer* layer = LayerPool_Take();
  layer->name = const_cast<char*>(name);
  layer->id = view.I32At(at + 4);
  int32_t type = view.I32At(at + 8);
  layer->depth = view.I32At(at + 12);
  layer->x = view.F32At(at + 16);
  layer->y = view.F32At(at + 20);
  layer->hSpeed = view.F32At(at + 24);
  layer->vSpeed = view.F32At(at + 28);
  layer->visible = view.I32At(at + 32) != 0;
  // The requested and the actual state start out equal.
  layer->effectEnabled = layer->effectEnabledRequested = view.I32At(at + 36) != 0;
  bool ok = true;
  if (effectName != nullptr) {
    ok = BuildEffectParams(view, effectName, at + kLayerHeaderBytes, propertyCount,
                           &layer->effectParams);
  }
  // The elements are linked through the room's maps, so the layer joins the room first.
  if (ok && Layer_FindById(room, layer->id) != nullptr) ok = false;
  // Up to here the layer belongs to no room, so it goes back to the pool on bad properties or on
  // an id that the room already has.
  if (!ok) {
    LayerPool_Return(layer);
    return false;
  }
  Room_InsertLayer(room, layer);
  // The body follows the properties, whose number varies: with 3 of them it starts at 48 + 36 = 84
  // bytes from the record.
  uint64_t body = at + kLayerHeaderBytes + static_cast<uint64_t>(propertyCount) * kPropertyBytes;
  bool bodyOk = BuildBody(room, layer, view, type, body);
  // The floor is raised to the highest id loaded, even after a bad body, because the layer is in
  // the room by then. With a floor of 5, a layer with id 9 makes it 9.
  if (g_LayerSystem.layerIdFloor <= layer->id) g_LayerSystem.layerIdFloor = layer->id;
  return bodyOk;
}

}  // namespace

bool Room_BuildLayersFromData(RoomLayers* room, const uint8_t* layerList) {
  // With no room or no list there is nothing to build, and that counts as success.
  if (room == nullptr || layerList == nullptr) return true;
  if (!g_LayerSystem.initialised) LayerSystem_Init();
  ChunkReader view(g_GameFile.image, g_GameFile.image != nullptr ? g_GameFile.size : 0);
  // A list before the start of the image would wrap in the subtraction below. One past its end is
  // caught by ReadList.
  if (view.Data() == nullptr || layerList < view.Data()) {
    g_pRuntimeConsole->Output("Room layer list lies outside the game data\n");
    return false;
  }
  uint64_t listOffset = static_cast<uint64_t>(layerList - view.Data());
  uint32_t count = 0;
  if (!ReadList(view, listOffset, &count)) {
    g_pRuntimeConsole->Output("Room layer list lies outside the game data\n");
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = view.U32At(listOffset + 4 + static_cast<uint64_t>(i) * 4);
    if (!BuildLayer(room, view, at)) {
      g_pRuntimeConsole->Output("Room layer record %u is malformed; later layers are skipped\n", i);
      return false;
    }
  }
  return true;
}
