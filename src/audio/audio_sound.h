// The script audio engine's sound records and the sound asset table: the SOND and AUDO chunk
// readers, the preparation that turns embedded audio into mixer buffers, and the engine's
// start-up (Audio_Init, Audio_CreateSources, Audio_PrepareSounds).
// Invariants: an asset's data entry pointer is null or points at an entry whose length word and
// bytes lie wholly inside the image that holds it (the readers check this before storing it);
// a sound's mixer buffer refers to that memory (WAVE) or to a block it owns (decoded Ogg).
// Main thread only, except Audio_PrepareSound of a group other than 0 (the group load thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One playable sound: an asset, a buffer sound, a play queue or a stream.
struct cAudio_Sound {
  std::optional<std::string> name;  // an asset's file name; a stream's full path
  float gain = 1.0f;                // linear; an asset's volume
  float pitch = 1.0f;
  const uint8_t* dataEntry = nullptr;  // the audio data entry (u32 length, then bytes), or null
  uint32_t dataEntryLength = 0;        // the entry's length word, checked against its image
  int32_t bufferIndex = -1;            // byte buffer of a buffer sound
  int32_t audioDataIndex = 0;          // entry number in the AUDO chunk
  int32_t mixerBuffer = 0;             // 0 or -1 when the sound has none
  float fadeStartGain = 0.0f;
  float fadeTargetGain = 0.0f;
  int64_t fadeStartTime = 0;  // microseconds of Timing_Time
  int64_t fadeEndTime = 0;    // 0: no fade
  int8_t streamedFromFile = 0;
  int8_t compressed = 0;    // Ogg streamed from memory while it plays
  int8_t decodeAtLoad = 0;  // Ogg decoded whole into one mixer buffer when prepared
  int8_t destroyPending = 0;
  const uint8_t* compressedData = nullptr;  // inside the data entry
  uint32_t compressedLength = 0;
  std::optional<std::string> resolvedPath;
  float length = -1.0f;  // seconds; -1 until known for an asset
  int32_t sampleRate = 0;
  int32_t channels = 1;
  int64_t frameCount = 0;
  float startPosition = 0.0f;  // seconds: where the next play begins
  int32_t audioGroup = 0;
  int32_t queueFormat = 0;
  int32_t queueChannels = 0;
  void* queueVoice = nullptr;
  int8_t playQueue = 0;

  cAudio_Sound() = default;
  // Deletes the mixer buffer when it names an existing one.
  ~cAudio_Sound();
  cAudio_Sound(const cAudio_Sound&) = delete;
  cAudio_Sound& operator=(const cAudio_Sound&) = delete;

  bool OggBacked() const { return streamedFromFile != 0 || compressed != 0; }
};

// SOND entry flags (the newer form starts at 100).
constexpr int32_t kSoundFlagStreamed = 100;      // streamed from a file and compressed
constexpr int32_t kSoundFlagWav = 101;           // uncompressed WAVE in memory
constexpr int32_t kSoundFlagCompressed = 102;    // Ogg streamed from memory
constexpr int32_t kSoundFlagDecodeAtLoad = 103;  // Ogg decoded whole at preparation

// The engine's switches and start-up values.
struct AudioEngineState {
  bool active = false;   // the game's audio option; forced off by noAudio in Audio_Init
  bool noAudio = false;  // "-noaudio"
  int32_t sourceCount = 0;
  int32_t maxVoices = 127;  // 127 before start-up, then the source count
  std::vector<uint32_t> sourceIds;  // mixer source ids by source index
};
extern AudioEngineState g_AudioEngine;

// The sound asset table (slot = asset index = sound id 0 upward, null for an empty entry) and
// the parallel list of asset names (the SOND entry's name, not its file name).
extern std::vector<std::unique_ptr<cAudio_Sound>> g_SoundAssets;
extern std::vector<std::optional<std::string>> g_SoundNames;

// ---- Chunk readers (the chunk pass, in file order) ----

// SOND: sizes the table and the name list to the entry count and builds every record. 'image'
// is the data file; the payload lies inside it. False, with *error, for a table or an entry
// that runs past the chunk or the file.
bool Audio_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                uint64_t payloadSize, std::string* error);
// AUDO: for every asset whose group is 'group' (every asset while there is no group table),
// points its data entry at entry [audio data index] of the payload. Offsets count from 'image'
// (the data file or an audio group file). An entry past the count or the image gives that sound
// no data (with a console line); a table that runs past the payload refuses the chunk.
bool Audio_WAVs(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                uint64_t payloadSize, int32_t group, std::string* error);

// ---- Start-up and preparation ----

// Starts the mixer and, unless audio is off, creates the listener settings and the sources.
void Audio_Init();
// Creates 'count' mixer sources (replacing any earlier ones) and sets the maximum voice count.
void Audio_CreateSources(int32_t count);
// Sorts the assets into their groups and prepares the assets of group 0 (engine active only).
void Audio_PrepareSounds();
// Makes the mixer buffer of one sound of group 'group': WAVE data through WAV_CreateBuffer,
// decode-at-load Ogg through DecompressOgg; compressed sounds keep their data for streaming.
void Audio_PrepareSound(cAudio_Sound* sound, int32_t group);
// Reads the mixer's error word; a code prints "OpenAL error: %d (%s)\n" (or without a label).
int32_t Audio_CheckALError(const char* label);

// ---- Lookups ----

// The last asset index whose name equals 'name' byte for byte, or -1.
int32_t Audio_FindSoundByName(const char* name);
// The asset's name in the name list, or null.
const char* Audio_GetSoundName(int32_t index);
// The asset record of an index, or null.
cAudio_Sound* Audio_GetSoundAsset(int32_t index);
int32_t Audio_SoundAssetCount();

// Empties the tables and the engine state (a game restart, tests). Mixer buffers are deleted
// while a context is current.
void Audio_FreeSounds();
