// Sound records, the SOND and AUDO readers, sound preparation and the engine's start-up.
#include "audio/audio_sound.h"

#include <cstring>

#include "audio/al.h"
#include "audio/audio_group.h"
#include "audio/ogg_decoder.h"
#include "audio/wave_reader.h"
#include "platform/chunk_reader.h"
#include "platform/console.h"

// Builds the sound records from the data file and gets them ready for the mixer. Audio_Load
// creates the asset table and the name list, Audio_WAVs then points each record of one group at
// its bytes in the image, and Audio_PrepareSound makes a mixer buffer from those bytes or leaves
// them to be streamed. The steps must run in that order, since each works on what the one before
// stored in the records. The bytes are not copied here, so the image has to outlive the records
// that point into it.
AudioEngineState g_AudioEngine;
std::vector<std::unique_ptr<cAudio_Sound>> g_SoundAssets;
std::vector<std::optional<std::string>> g_SoundNames;

namespace {

// Nine 4-byte words; the last one read, the audio data index, starts at byte 32.
constexpr uint64_t kSondEntryBytes = 36;

// The streamed-from-file, compressed and decode-at-load flags of a SOND flags word.
void ApplySoundFlags(cAudio_Sound* sound, int32_t flags) {
  // Below 100 the word is a plain switch: 1 means streamed and compressed, while 0 or a negative
  // value leaves a WAVE in memory.
  if (flags < kSoundFlagStreamed) {
    sound->streamedFromFile = sound->compressed = flags > 0 ? 1 : 0;
    return;
  }
  switch (flags) {
    case kSoundFlagStreamed: sound->streamedFromFile = sound->compressed = 1; break;
    case kSoundFlagCompressed: sound->compressed = 1; break;
    case kSoundFlagDecodeAtLoad: sound->decodeAtLoad = 1; break;
    default: break;  // WAVE in memory, and values the runner does not know
  }
}

std::string EntryError(const char* chunk, uint32_t slot, const char* what) {
  return std::string(chunk) + ": entry " + std::to_string(slot) + " " + what;
}

const char* SoundLabel(const cAudio_Sound* sound) {
  return sound->name.has_value() ? sound->name->c_str() : "<unnamed>";
}

}  // namespace

cAudio_Sound::~cAudio_Sound() {
  // Both 0 and -1 mean no buffer, and alIsBuffer limits the delete to ids the mixer still knows.
  if (mixerBuffer > 0 && alIsBuffer(static_cast<uint32_t>(mixerBuffer))) {
    const uint32_t id = static_cast<uint32_t>(mixerBuffer);
    alDeleteBuffers(1, &id);
    mixerBuffer = -1;
  }
}

// ---- Chunk readers ----

bool Audio_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                uint64_t payloadSize, std::string* error) {
  g_pDebugConsole->Output("Audio_Load()\n");
  ChunkReader file(image, imageSize);
  ChunkReader payload(image + payloadOffset, payloadSize);
  const uint32_t count = payload.U32();
  // Tested before the vectors are sized, so a damaged count is refused instead of driving a huge
  // allocation.
  if (payload.Failed() || !payload.Fits(count, 4)) {
    return ChunkRefuse(error, "SOND: the sound table runs past its chunk");
  }
  // Every entry is checked before the tables change, so a refused chunk leaves them as they were.
  std::vector<std::unique_ptr<cAudio_Sound>> sounds(count);
  std::vector<std::optional<std::string>> names(count);
  const uint64_t payloadEnd = payloadOffset + payloadSize;
  for (uint32_t slot = 0; slot < count; ++slot) {
    const uint32_t offset = payload.U32();
    // The slot stays null instead of being dropped, because the slot number is the asset index.
    if (offset == 0) continue;  // an empty slot
    // Offsets count from the start of the image, not of the payload. The room left is found by
    // subtracting, which can't wrap once offset <= payloadEnd holds: with a payload ending at
    // 1200, an entry at 1164 has exactly its 36 bytes and one at 1165 is refused.
    if (offset < payloadOffset || offset > payloadEnd || payloadEnd - offset < kSondEntryBytes) {
      return ChunkRefuse(error, EntryError("SOND", slot, "lies outside its chunk"));
    }
    ChunkReader entry(image + offset, kSondEntryBytes);
    const uint32_t nameOffset = entry.U32At(0);
    const int32_t flags = entry.I32At(4);
    const uint32_t fileNameOffset = entry.U32At(12);
    const float volume = entry.F32At(20);
    const int32_t group = entry.I32At(28);
    const int32_t dataIndex = entry.I32At(32);
    const char* name = file.TextAt(nameOffset);
    const char* fileName = file.TextAt(fileNameOffset);
    // Offset 0 stands for no string and is accepted; any other offset that yields no text refuses
    // the whole chunk.
    if ((nameOffset != 0 && name == nullptr) || (fileNameOffset != 0 && fileName == nullptr)) {
      return ChunkRefuse(error, EntryError("SOND", slot, "names a string past the data file"));
    }
    auto sound = std::make_unique<cAudio_Sound>();
    // The record carries the file name, while the asset name goes to g_SoundNames, where
    // Audio_FindSoundByName looks.
    if (fileName != nullptr) sound->name = fileName;
    sound->gain = volume;
    sound->audioGroup = group;
    sound->audioDataIndex = dataIndex;
    ApplySoundFlags(sound.get(), flags);
    sounds[slot] = std::move(sound);
    if (name != nullptr) names[slot] = name;
  }
  // The move destroys the records of an earlier table, and their destructors delete the mixer
  // buffers they had.
  g_SoundAssets = std::move(sounds);
  g_SoundNames = std::move(names);
  return true;
}

bool Audio_WAVs(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                uint64_t payloadSize, int32_t group, std::string* error) {
  g_pDebugConsole->Output("Audio_WAVs()\n");
  ChunkReader payload(image + payloadOffset, payloadSize);
  const uint32_t count = payload.U32();
  if (payload.Failed() || !payload.Fits(count, 4)) {
    return ChunkRefuse(error, "AUDO: the audio data table runs past its chunk");
  }
  const bool noGroups = AudioGroup_Count() == 0;
  const uint64_t payloadEnd = payloadOffset + payloadSize;
  for (size_t index = 0; index < g_SoundAssets.size(); ++index) {
    cAudio_Sound* sound = g_SoundAssets[index].get();
    if (sound == nullptr) continue;
    // Without a group table the group numbers in the entries mean nothing, so each sound is put in
    // group 0 and the load for group 0 reaches them all.
    if (noGroups) sound->audioGroup = 0;
    if (sound->audioGroup != group) continue;
    // Cleared before the checks, so a sound skipped below doesn't keep a pointer from an earlier
    // load.
    sound->dataEntry = nullptr;
    sound->dataEntryLength = 0;
    const int32_t dataIndex = sound->audioDataIndex;
    if (dataIndex < 0 || static_cast<uint32_t>(dataIndex) >= count) {
      g_pOutputConsole->Output("Audio: sound %d has no audio data (entry %d of %u)\n",
                               static_cast<int32_t>(index), dataIndex, count);
      continue;
    }
    // The 4 skips the count word: index 3 reads the offset at payload byte 16. The index is below
    // count, which the table check has covered.
    const uint32_t offset = ReadLE32(payload.Data() + 4 + 4 * uint64_t{uint32_t(dataIndex)});
    if (offset == 0) continue;
    // The length word and the bytes it counts must lie inside the chunk.
    if (offset < payloadOffset || offset > payloadEnd || payloadEnd - offset < 4 ||
        ReadLE32(image + offset) > payloadEnd - offset - 4) {
      g_pOutputConsole->Output("Audio: the audio data of sound %d runs past its chunk (entry %d)\n",
                               static_cast<int32_t>(index), dataIndex);
      continue;
    }
    // Points at the length word, so the audio itself begins 4 bytes further on.
    sound->dataEntry = image + offset;
    sound->dataEntryLength = ReadLE32(image + offset);
  }
  (void)imageSize;
  return true;
}

// ---- Start-up and preparation ----

int32_t Audio_CheckALError(const char* label) {
  // Reading the error also clears it, so the returned code is the caller's only chance to act on
  // it.
  const int32_t code = alGetError();
  if (code == AL_NO_ERROR) return code;
  if (label != nullptr) {
    g_pOutputConsole->Output("OpenAL error: %d (%s)\n", code, label);
  } else {
    g_pOutputConsole->Output("OpenAL error: %d\n", code);
  }
  return code;
}

void Audio_CreateSources(int32_t count) {
  if (!g_AudioEngine.sourceIds.empty()) {
    alDeleteSources(static_cast<int32_t>(g_AudioEngine.sourceIds.size()),
                    g_AudioEngine.sourceIds.data());
  }
  // A negative count would turn into an enormous size in the cast below.
  if (count < 0) count = 0;
  g_AudioEngine.sourceCount = count;
  g_AudioEngine.sourceIds.assign(static_cast<size_t>(count), 0);
  alGenSources(count, g_AudioEngine.sourceIds.data());
  const int32_t code = alGetError();
  if (code != AL_NO_ERROR) g_pOutputConsole->Output("Error creating audio sources %d\n", code);
  g_AudioEngine.maxVoices = count;
  Audio_CheckALError("Audio_CreateSources");
}

void Audio_PrepareSound(cAudio_Sound* sound, int32_t group) {
  if (!g_AudioEngine.active || sound == nullptr || sound->dataEntry == nullptr) return;
  // With no group table the sound is prepared whatever 'group' says; otherwise only a call for the
  // sound's own group gets past this point.
  if (AudioGroup_Count() == 0) {
    sound->audioGroup = 0;
  } else if (sound->audioGroup != group) {
    return;
  }
  if (sound->mixerBuffer > 0 && alIsBuffer(static_cast<uint32_t>(sound->mixerBuffer))) {
    const uint32_t old = static_cast<uint32_t>(sound->mixerBuffer);
    alDeleteBuffers(1, &old);  // prepared again: the earlier buffer goes
  }
  // The paths that make no buffer, streamed and compressed sounds and a refused WAVE, leave this 0
  // in place.
  sound->mixerBuffer = 0;
  if (sound->streamedFromFile != 0) {
    sound->resolvedPath.reset();  // resolved again at the first play
    return;
  }
  const uint8_t* bytes = sound->dataEntry + 4;
  const uint32_t length = sound->dataEntryLength;
  if (sound->decodeAtLoad != 0 || sound->compressed != 0) {
    // Filled in before DecompressOgg, which is handed only the record. A sound that is compressed
    // but not decoded at load stops here and is played from these bytes.
    sound->compressedData = bytes;
    sound->compressedLength = length;
    if (sound->decodeAtLoad != 0) {
      const uint32_t buffer = DecompressOgg(sound);
      // -1 records that decoding was tried and failed, as distinct from the 0 of a sound without a
      // buffer of its own.
      sound->mixerBuffer = buffer != 0 ? static_cast<int32_t>(buffer) : -1;
    }
    return;
  }
  const uint32_t buffer = WAV_CreateBuffer(bytes, length);
  if (buffer == 0 || alGetError() != AL_NO_ERROR) {
    g_pOutputConsole->Output("Audio: sound %s has WAVE data that can't be played\n",
                             SoundLabel(sound));
    return;
  }
  sound->mixerBuffer = static_cast<int32_t>(buffer);
}

void Audio_PrepareSounds() {
  if (!g_AudioEngine.active) return;
  // Fills the groups' sound lists first. The loop then offers every record as group 0, and
  // Audio_PrepareSound turns away those of other groups, which wait for their own load.
  AudioGroup_AssignSounds();
  for (const std::unique_ptr<cAudio_Sound>& sound : g_SoundAssets) {
    if (sound != nullptr) Audio_PrepareSound(sound.get(), 0);
  }
}

// ---- Lookups ----

int32_t Audio_FindSoundByName(const char* name) {
  if (name == nullptr) return -1;
  // Runs from the end so that the last of several equal names wins: "a", "b", "a" gives 2 for "a".
  // Testing before the decrement ends the unsigned count at 0 and also covers an empty list.
  for (size_t i = g_SoundNames.size(); i-- > 0;) {
    if (g_SoundNames[i].has_value() && std::strcmp(g_SoundNames[i]->c_str(), name) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

const char* Audio_GetSoundName(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_SoundNames.size()) return nullptr;
  const std::optional<std::string>& name = g_SoundNames[static_cast<size_t>(index)];
  // The pointer belongs to g_SoundNames and ends when that list is replaced or cleared.
  return name.has_value() ? name->c_str() : nullptr;
}

cAudio_Sound* Audio_GetSoundAsset(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_SoundAssets.size()) return nullptr;
  // Null also for an empty slot, so callers must test the result even for an index below
  // Audio_SoundAssetCount. The table keeps ownership.
  return g_SoundAssets[static_cast<size_t>(index)].get();
}

int32_t Audio_SoundAssetCount() { return static_cast<int32_t>(g_SoundAssets.size()); }

void Audio_FreeSounds() {
  AudioGroup_ForgetSounds();  // a group's load thread may still be preparing these sounds
  // Destroys the records and, through their destructors, their mixer buffers; pointers from
  // Audio_GetSoundAsset are dead after this.
  g_SoundAssets.clear();
  g_SoundNames.clear();
}
