// The chunk table's rows, and the small loaders that fit each owner's chunk reading to the one
// ChunkLoader form: they add the version or option the owner needs and report its error text.
// Chunks of subsystems that have no loader yet are recorded by GameFile_RecordChunk.
#include "game/chunk_table.h"

#include <string>

#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "data/game_image.h"
#include "draw/font_list.h"
#include "draw/particle_types.h"
#include "game/data_file.h"
#include "game/asset_tags.h"
#include "game/data_file_internal.h"
#include "game/language.h"
#include "game/options.h"
#include "game/patching.h"
#include "instance/object_types.h"
#include "instance/path.h"
#include "instance/timelines.h"
#include "platform/console.h"
#include "room/background.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/embedded_images.h"
#include "sprite/sprite_chunk.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_groups.h"
#include "vm/scripts.h"

namespace {

// GEN7 and GENL are read as GEN8 after marking the older header.
bool LoadGen7(const GameChunk& c) {
  g_GameFile.header.headerVersion = 700;
  return GEN8_Load(c);
}

// Reports an owner's error text as the load error when its load failed.
bool Reported(bool loaded, const std::string& error) {
  if (!loaded) GameFile_LoadError("%s", error.c_str());
  return loaded;
}

bool LoadSounds(const GameChunk& c) {
  std::string error;
  return Reported(Audio_Load(c.image, c.imageSize, c.payloadOffset, c.payloadSize, &error), error);
}

// Audio groups load only with the audio engine option.
bool LoadAudioGroups(const GameChunk& c) {
  if (!g_GameOptions.Get(kOptnAudioEngine)) return true;
  std::string error;
  return Reported(AudioGroup_Load(c.image, c.imageSize, c.payloadOffset, c.payloadSize, &error),
                  error);
}

// The data file's own audio data is group 0.
bool LoadAudioData(const GameChunk& c) {
  std::string error;
  return Reported(
      Audio_WAVs(c.image, c.imageSize, c.payloadOffset, c.payloadSize, 0, &error), error);
}

bool LoadScripts(const GameChunk& c) {
  std::string error;
  return Reported(SCPT_Load(c.image, c.imageSize, c.payloadOffset, c.payloadSize, &error), error);
}

bool LoadGlobalScripts(const GameChunk& c) {
  std::string error;
  if (!GameFile_KeepCountedTable(c, "GLOB", &g_GameFile.glob, &g_GameFile.globCount)) return false;
  return Reported(GLOB_Load(c.image, c.imageSize, c.payloadOffset, c.payloadSize, &error), error);
}

bool LoadObjectTypes(const GameChunk& c) {
  std::string error;
  return Reported(Object_LoadChunk(c.image, c.imageSize, c.payloadOffset, c.payloadSize,
                                   g_GameFile.header.bytecodeVersion, &error),
                  error);
}

bool LoadPaths(const GameChunk& c) {
  std::string error;
  return Reported(PATH_Load(c.image, c.imageSize, c.payloadOffset, c.payloadSize, &error), error);
}

bool LoadTimelines(const GameChunk& c) {
  std::string error;
  return Reported(TimeLine_LoadChunk(c.image, c.imageSize, c.payloadOffset, c.payloadSize, &error),
                  error);
}

// The texture pages are kept for TXTR_Load.
bool KeepTexturePages(const GameChunk& c) {
  g_GameFile.tpag = c.Payload();
  g_GameFile.tpagSize = c.payloadSize;
  return true;
}

// Frame speeds, sequences and nine-slice records are stored from header major version 2 on.
bool LoadSprites(const GameChunk& c) {
  std::string error;
  return Reported(SPRT_Load(c, g_GameFile.header.newBehaviour, &error), error);
}

// The record layout follows the bytecode version.
bool LoadFonts(const GameChunk& c) {
  std::string error;
  return Reported(Font_LoadChunk(c, g_GameFile.header.bytecodeVersion, &error), error);
}

bool LoadTextureGroups(const GameChunk& c) {
  std::string error;
  return Reported(TGIN_Load(c, &error), error);
}

bool LoadEmbeddedImages(const GameChunk& c) {
  std::string error;
  const bool loaded = Reported(EMBI_Load(c, &error), error);
  Particle_InitShapeSprites();  // the shapes the game supplies images for
  return loaded;
}

// The header pass read the code table; files of the old layout get their opcodes remapped.
bool LoadCode(const GameChunk& c) {
  return g_GameFile.header.newCodeLayout || CODE_RemapOldOpcodes(c);
}

bool KeepExtensionTable(const GameChunk& c) {
  return GameFile_KeepCountedTable(c, "KXEN", &g_GameFile.kxen, &g_GameFile.kxenCount);
}

bool SkipNineSlices(const GameChunk&) {
  g_pRuntimeConsole->Output("Nine-slice resource type not handled yet\n");
  return true;
}

constexpr ChunkLoader kRecord = GameFile_RecordChunk;

// In the order the tool writes chunks. STRG, VARI and the rest without a loader were read by the
// header pass or carry nothing the runner uses.
constexpr ChunkTableRow kChunkTable[] = {
    {ChunkTag("GEN8"), GEN8_Load, nullptr},
    {ChunkTag("GEN7"), LoadGen7, nullptr},
    {ChunkTag("GENL"), LoadGen7, nullptr},
    {ChunkTag("OPTN"), OPTN_Load, OPTN_Reset},
    {ChunkTag("LANG"), Language_Load, nullptr},
    {ChunkTag("EXTN"), kRecord, nullptr},
    {ChunkTag("SOND"), LoadSounds, Audio_FreeSounds},
    {ChunkTag("AGRP"), LoadAudioGroups, AudioGroup_FreeAll},
    {ChunkTag("SPRT"), LoadSprites, Sprite_Init},
    {ChunkTag("BGND"), BGND_Load, Background_ClearAll},
    {ChunkTag("PATH"), LoadPaths, Path_Init},
    {ChunkTag("SCPT"), LoadScripts, Script_Init},
    {ChunkTag("GLOB"), LoadGlobalScripts, nullptr},
    {ChunkTag("SHDR"), kRecord, nullptr},
    {ChunkTag("FONT"), LoadFonts, Font_Init},
    {ChunkTag("TMLN"), LoadTimelines, TimeLine_Init},
    {ChunkTag("OBJT"), LoadObjectTypes, Object_Init},
    {ChunkTag("ACRV"), kRecord, nullptr},
    {ChunkTag("SEQN"), kRecord, nullptr},
    {ChunkTag("TAGS"), Tags_LoadChunk, Tags_Free},
    {ChunkTag("ROOM"), ROOM_Load, Room_Init},
    {ChunkTag("TPAG"), KeepTexturePages, nullptr},
    {ChunkTag("TGIN"), LoadTextureGroups, TextureGroup_FreeAll},
    {ChunkTag("CODE"), LoadCode, nullptr},
    {ChunkTag("FUNC"), FUNC_Load, nullptr},
    {ChunkTag("TXTR"), TXTR_Load, nullptr},
    {ChunkTag("AUDO"), LoadAudioData, nullptr},
    {ChunkTag("EMBI"), LoadEmbeddedImages, EmbeddedImage_FreeAll},
    {ChunkTag("FEDS"), kRecord, nullptr},
    {ChunkTag("KXEN"), KeepExtensionTable, nullptr},
    {ChunkTag("NINE"), SkipNineSlices, nullptr},
    {ChunkTag("STRG"), nullptr, nullptr},
    {ChunkTag("VARI"), nullptr, nullptr},
    {ChunkTag("DAFL"), nullptr, nullptr},
    {ChunkTag("HELP"), nullptr, nullptr},
    {ChunkTag("RASP"), nullptr, nullptr},
    {ChunkTag("PSPS"), nullptr, nullptr},
    {ChunkTag("STAT"), nullptr, nullptr},
};

}  // namespace

std::span<const ChunkTableRow> ChunkTable_Rows() { return kChunkTable; }

const ChunkTableRow* ChunkTable_Find(uint32_t tag) {
  for (const ChunkTableRow& row : kChunkTable) {
    if (row.tag == tag) return &row;
  }
  return nullptr;
}
