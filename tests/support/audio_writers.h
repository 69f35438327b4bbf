// Test audio: the sound definitions of the SOND, AGRP and AUDO chunks, "audiogroup%d.dat"
// files, RIFF/WAVE files of 8- or 16-bit mono or stereo PCM (and files with chunks of the
// test's choosing), tones, and Ogg Vorbis files encoded at test time by the make_test_ogg tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

// One SOND entry. 'name' is the asset's name, 'fileName' the sound's file name.
struct SoundDef {
  std::optional<std::string> name;
  std::optional<std::string> fileName;
  int32_t flags = 101;  // WAVE in memory
  float volume = 1.0f;
  float pitch = 1.0f;
  int32_t group = 0;
  int32_t dataIndex = 0;  // entry of the AUDO chunk (or of the group's file)
};

// The audio chunks of a data file. AGRP is written only when 'groups' is not empty.
struct AudioChunksDef {
  std::vector<std::optional<SoundDef>> sounds;             // SOND slots; nullopt: empty slot
  std::vector<std::string> groups;                         // AGRP names, by group id
  std::vector<std::optional<std::vector<uint8_t>>> data;  // AUDO entries; nullopt: offset 0
};

// Appends an AUDO payload (count, offset table, then each entry's u32 length and bytes) to
// 'bytes'. Offsets count from the start of 'bytes'. Returns the offsets written, by entry.
std::vector<uint32_t> AppendAudoPayload(std::vector<uint8_t>* bytes,
                                        const std::vector<std::optional<std::vector<uint8_t>>>& data);
// An "audiogroup%d.dat" image: a FORM header, the "AUDO" tag, the chunk size, the payload.
std::vector<uint8_t> AudioGroupFile(const std::vector<std::optional<std::vector<uint8_t>>>& data);

// One chunk of a RIFF/WAVE file as the test lays it out (odd sizes get their pad byte).
struct WaveChunk {
  std::string id;  // four characters
  std::vector<uint8_t> body;
};
// "RIFF", size, "WAVE", then the chunks in order.
std::vector<uint8_t> RiffWave(const std::vector<WaveChunk>& chunks);
// A "fmt " body: tag, channels, rate, byte rate, block align, bits, then 'extra' zero bytes.
std::vector<uint8_t> WaveFormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    uint16_t extra = 0);
// A PCM WAVE file of interleaved 16-bit samples, written at 'bits' (8: unsigned, 16: signed).
std::vector<uint8_t> PcmWave(uint16_t channels, uint32_t rate, uint16_t bits,
                             const std::vector<int16_t>& samples);

// 'frames' frames of a sine of 'hz' at 'amplitude' (of full scale), the same in every channel.
std::vector<int16_t> SineSamples(double hz, uint32_t rate, uint32_t frames, uint16_t channels,
                                 double amplitude);
// The level of 'hz' in one channel of interleaved samples (Goertzel), as an amplitude of full
// scale: a full-scale sine of that frequency gives about 1.
double ToneLevel(const std::vector<int16_t>& samples, uint16_t channels, uint16_t channel,
                 double hz, uint32_t rate);

// An Ogg Vorbis file of a sine tone, encoded by the make_test_ogg tool; empty when it failed.
// 'noise' adds pseudo-random noise of that level; 'quality' is the encoder's VBR quality.
std::vector<uint8_t> OggSine(double hz, uint32_t rate, uint16_t channels, double seconds,
                             double amplitude = 0.5, double noise = 0.0, double quality = 0.6);

}  // namespace test
