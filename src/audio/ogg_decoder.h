// The one-shot uses of the Ogg Vorbis decoder (Tremor) on sounds held in memory: decoding a
// whole sound into one mixer buffer at load, and reading a sound's stream information. The
// decoder reads the sound's bytes through memory callbacks that never move outside them.
#pragma once

#include <cstddef>
#include <cstdint>

struct cAudio_Sound;

// The read position over one block of Ogg data, handed to the decoder as its data source.
struct OggMemorySource {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t position = 0;
};

// The decoder's memory callbacks (read, seek, close, tell), exposed for tests.
size_t OggMemory_Read(void* buffer, size_t size, size_t count, void* source);
int OggMemory_Seek(void* source, int64_t offset, int whence);
int OggMemory_Close(void* source);
long OggMemory_Tell(void* source);

// Decodes the sound's whole in-memory Ogg data (compressedData, compressedLength) into a new
// mixer buffer of 16-bit PCM that owns its block; returns the buffer id, 0 on failure (with a
// console line). Streams of more than two channels, or whose length the decoder can't give,
// are refused rather than played garbled.
uint32_t DecompressOgg(cAudio_Sound* sound);
// Fills the sound's length, rate, channel count and frame count from its in-memory Ogg data;
// false (nothing changed) when the data does not open as Ogg Vorbis.
bool Ogg_ReadMemoryStreamInfo(cAudio_Sound* sound);
