// Buffers, the error word, the listener and sources, called as the audio engine calls them:
// the checks of alBufferData in their order, ids that never come back, parameter ranges, queues,
// and hostile arguments (null pointers, unknown enums, offsets outside the data).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "audio/al.h"
#include "mixer_env.h"
#include "platform/memory_manager.h"

namespace al_objects_test {

namespace {

using MixerBuffers = test::MixerTest;
using MixerSources = test::MixerTest;

// One good upload sets 8 bytes at 22050 Hz; the calls after it have bad arguments and offer 48000
// Hz. After each refusal the stored size and frequency are read back along with the error, so a
// call that fails halfway through its updates is caught.
TEST_F(MixerBuffers, BufferDataChecksInOrderAndFailuresChangeNothing) {
  const uint32_t id = NewBuffer();
  static const int16_t kSamples[4] = {1, 2, 3, 4};
  alBufferData(id, AL_FORMAT_MONO16, kSamples, 8, 22050);
  ASSERT_EQ(alGetError(), AL_NO_ERROR);
  struct Case {
    uint32_t id;
    int32_t format;
    const void* data;
    int32_t size;
    int32_t error;
  };
  // Rows with several faults fix the order of the checks: the first has an unknown id, an unknown
  // format and a size of 0, and must report the name. With a known format, 3 bytes fail because a
  // mono 16-bit frame takes 2, and 4 bytes fail for stereo float, whose frame takes 2 * 4 = 8.
  const Case cases[] = {
      {id + 100, 0x7777, kSamples, 0, AL_INVALID_NAME},        // the name first
      {id, 0x7777, kSamples, 0, AL_INVALID_VALUE},             // size 0 before the format
      {id, AL_FORMAT_MONO16, kSamples, -4, AL_INVALID_VALUE},
      {id, AL_FORMAT_QUAD16, kSamples, 3, AL_INVALID_ENUM},    // format before the size's multiple
      {id, AL_FORMAT_REAR16, kSamples, 8, AL_INVALID_ENUM},    // not in the table
      {id, AL_FORMAT_MONO16, kSamples, 3, AL_INVALID_VALUE},   // shorter than a whole frame count
      {id, AL_FORMAT_STEREO_FLOAT32, kSamples, 4, AL_INVALID_VALUE},
      {id, AL_FORMAT_MONO16, nullptr, 8, AL_INVALID_VALUE},    // no data
      {0, AL_FORMAT_MONO16, kSamples, 8, AL_INVALID_NAME},
  };
  for (const Case& c : cases) {
    alBufferData(c.id, c.format, c.data, c.size, 48000);
    EXPECT_EQ(alGetError(), c.error) << std::hex << c.format << " size " << c.size;
    int32_t v = 0;
    alGetBufferi(id, AL_SIZE, &v);
    EXPECT_EQ(v, 8);
    alGetBufferi(id, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 22050);
  }
}

// The sizes are whole frames of each format: 32 bytes of stereo double are 2 frames of 2 * 8
// bytes. AL_BITS answers per sample and not per frame, so that row expects 64 and not 128.
TEST_F(MixerBuffers, QueriesAnswerTheFormatTable) {
  struct Case {
    int32_t format;
    int32_t size;
    int32_t bits;
    int32_t channels;
  };
  static const uint8_t kData[64] = {};
  const Case cases[] = {
      {AL_FORMAT_MONO8, 3, 8, 1},          {AL_FORMAT_STEREO8, 4, 8, 2},
      {AL_FORMAT_STEREO16, 8, 16, 2},      {AL_FORMAT_STEREO_FLOAT32, 16, 32, 2},
      {AL_FORMAT_MONO_DOUBLE_EXT, 16, 64, 1}, {AL_FORMAT_STEREO_DOUBLE_EXT, 32, 64, 2},
  };
  for (const Case& c : cases) {
    const uint32_t id = NewBuffer();
    alBufferData(id, c.format, kData, c.size, 44100);
    int32_t bits = 0, channels = 0, size = 0;
    alGetBufferi(id, AL_BITS, &bits);
    alGetBufferi(id, AL_CHANNELS, &channels);
    alGetBufferi(id, AL_SIZE, &size);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(bits, c.bits) << std::hex << c.format;
    EXPECT_EQ(channels, c.channels) << std::hex << c.format;
    EXPECT_EQ(size, c.size);
  }
  const uint32_t empty = NewBuffer();
  int32_t v = 99;
  alGetBufferi(empty, AL_CHANNELS, &v);
  EXPECT_EQ(v, 0);
  alGetBufferi(empty, 0x2005, &v);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alGetBufferi(empty + 50, AL_SIZE, nullptr);  // the null output is found first
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alGetBufferi(empty + 50, AL_SIZE, &v);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  // A format outside the table gives 0 bytes. For a known one the answer is bytes per sample, so
  // the size of a frame is the product of both functions, as in 2 bytes * 2 channels = 4 for
  // AL_FORMAT_STEREO16.
  EXPECT_EQ(ALu_BytesFromFormat(AL_FORMAT_REAR32), 0);
  EXPECT_EQ(ALu_ChannelsFromFormat(AL_FORMAT_71CHN32), 8);
  EXPECT_EQ(ALu_BytesFromFormat(AL_FORMAT_61CHN32), 4);
}

// A later error overwrites an unread one, whereas the OpenAL specification keeps the first.
// Whoever wants the code of one call has to read it before another call fails.
TEST_F(MixerBuffers, LastErrorWinsAndIsClearedByReading) {
  alBufferData(77, AL_FORMAT_MONO8, nullptr, 1, 1);   // AL_INVALID_NAME
  alListenerf(AL_POSITION, 1.0f);                      // AL_INVALID_ENUM
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// Counts on a fresh context, in which the first buffer gets id 1. Deleting 1 and 2 does not free
// their numbers: the next buffer is 3, so a stale id kept by a caller does not come to name
// another buffer.
TEST_F(MixerBuffers, IdsAreNeverReused) {
  uint32_t ids[2] = {};
  alGenBuffers(2, ids);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 2u);
  alDeleteBuffers(2, ids);
  EXPECT_FALSE(alIsBuffer(1));
  EXPECT_EQ(NewBuffer(), 3u);
  const uint32_t unknown[2] = {0, 400};
  alDeleteBuffers(2, unknown);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_TRUE(alIsBuffer(3));
  alGenBuffers(1, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  // A negative count returns without an error even with a null array, while the same null with a
  // count of 1 is refused.
  alGenBuffers(-5, nullptr);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  // Without a current context there is nothing to look the id up in, so even the live buffer 3 is
  // reported as unknown.
  alcMakeContextCurrent(nullptr);
  EXPECT_FALSE(alIsBuffer(3));
}

// An owned buffer frees the data it holds when deleted; data replaced by other memory is freed
// then (LeakSanitizer sees any block left behind, AddressSanitizer any double free).
TEST_F(MixerBuffers, OwnedDataIsFreedOnce) {
  const uint32_t id = NewBuffer();
  void* first = MemoryManager::Alloc(16, __FILE__, __LINE__, true);
  void* second = MemoryManager::Alloc(32, __FILE__, __LINE__, true);
  alBufferData(id, AL_FORMAT_MONO16, first, 16, 8000);
  alMarkBufferOwned(id);
  // Replacing the data has to free first, and the mark set on the buffer has to carry over to
  // second, as alMarkBufferOwned is not called for this id again. Losing the mark here would leak
  // second; freeing first once more at the delete would be a double free.
  alBufferData(id, AL_FORMAT_MONO16, second, 32, 8000);
  alSetBufferName(id, "voice");
  alSetBufferName(id, nullptr);
  alSetBufferName(id, "voice two");
  alMarkBufferOwned(0);
  alSetBufferName(999, "nobody");
  alDeleteBuffers(1, &id);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_FALSE(alIsBuffer(id));
}

// A buffer a source still reads, as its current buffer or in its queue, is not freed under it.
TEST_F(MixerBuffers, BufferInUseIsNotDeleted) {
  static const int16_t kData[8] = {};
  const uint32_t current = NewBuffer(), queued = NewBuffer();
  alBufferData(current, AL_FORMAT_MONO16, kData, 16, 8000);
  alBufferData(queued, AL_FORMAT_MONO16, kData, 16, 8000);
  const uint32_t a = NewSource(), b = NewSource();
  alSourcei(a, AL_BUFFER, static_cast<int32_t>(current));
  alSourceQueueBuffers(b, 1, &queued);
  for (uint32_t id : {current, queued}) {
    alDeleteBuffers(1, &id);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_TRUE(alIsBuffer(id));
  }
  // Each hold is released in its own way: buffer 0 detaches the current buffer of a, while b is
  // stopped and its queue emptied. b was not played, yet after the stop its buffer can be taken
  // back; QueueAndUnqueue, which does not stop its source, sets buffersProcessed by hand instead.
  alSourcei(a, AL_BUFFER, 0);
  alSourceStop(b);
  uint32_t out = 0;
  alSourceUnqueueBuffers(b, 1, &out);
  EXPECT_EQ(out, queued);
  const uint32_t both[2] = {current, queued};
  alDeleteBuffers(2, both);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_FALSE(alIsBuffer(current));
  EXPECT_FALSE(alIsBuffer(queued));
}

TEST_F(MixerBuffers, ListenerAndDistanceModel) {
  struct Case {
    int32_t model;
    int32_t error;
  };
  // The refused values, among them the neighbours 0xD000 and 0xD009, come after the accepted ones.
  // The distanceModel read after the loop must therefore still be 0xD008, the last value accepted.
  for (const Case& c : {Case{0, AL_NO_ERROR}, Case{0xD001, AL_NO_ERROR}, Case{0xD008, AL_NO_ERROR},
                        Case{0xD009, AL_INVALID_VALUE}, Case{0xD000, AL_INVALID_VALUE},
                        Case{-1, AL_INVALID_VALUE}}) {
    alDistanceModel(c.model);
    EXPECT_EQ(alGetError(), c.error) << std::hex << c.model;
  }
  EXPECT_EQ(context_->distanceModel, 0xD008);
  alListenerf(AL_GAIN, -0.1f);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alListenerf(AL_GAIN, 0.25f);
  EXPECT_EQ(context_->listenerGain, 0.25f);
  alListener3f(AL_DIRECTION, 1, 2, 3);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alListener3f(AL_VELOCITY, 1, 2, 3);
  EXPECT_EQ(context_->listenerVelocity[2], 3.0f);
  const float orientation[6] = {0, 0, 2, 0, 3, 0};  // kept as given, not normalised
  // The first three floats are the forward vector and the last three the up vector: element 2
  // arrives as listenerAt[2] and element 4 as listenerUp[1].
  alListenerfv(AL_ORIENTATION, orientation);
  EXPECT_EQ(context_->listenerAt[2], 2.0f);
  EXPECT_EQ(context_->listenerUp[1], 3.0f);
  alListenerfv(AL_ORIENTATION, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alSetPlayListenerMask(6);
  EXPECT_EQ(context_->playListenerMask, 6);
}

TEST_F(MixerSources, FloatParametersKeepTheirRanges) {
  const uint32_t s = NewSource();
  struct Case {
    int32_t param;
    float value;
    int32_t error;
    float readBack;  // alGetSourcef afterwards
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows run in order on one source, so a refused value must read back what an earlier row or
  // the default left. A pitch of 0 is accepted but raised to 0.001, and -1 then leaves that 0.001
  // in place. NaN compares false with every number, so a range check that just looks for values
  // too low or too high would let it through.
  const Case cases[] = {
      {AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},
      {AL_PITCH, -1.0f, AL_INVALID_VALUE, 0.001f},
      {AL_PITCH, 2.0f, AL_NO_ERROR, 2.0f},
      {AL_PITCH, nan, AL_INVALID_VALUE, 2.0f},
      {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
      {AL_CONE_OUTER_ANGLE, 90.0f, AL_NO_ERROR, 90.0f},
      {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE, 0.0f},
      {AL_MAX_GAIN, 0.2f, AL_NO_ERROR, 0.2f},
      {AL_CONE_OUTER_GAIN, -0.5f, AL_INVALID_VALUE, 0.0f},
      {AL_DOPPLER_FACTOR, 1.01f, AL_INVALID_VALUE, 1.0f},
      {AL_MAX_DISTANCE, std::numeric_limits<float>::infinity(), AL_INVALID_VALUE, 3.4028235e38f},
      {AL_REFERENCE_DISTANCE, 4.0f, AL_NO_ERROR, 4.0f},
      {AL_ROLLOFF_FACTOR, 0.5f, AL_NO_ERROR, 0.5f},
  };
  for (const Case& c : cases) {
    alSourcef(s, c.param, c.value);
    EXPECT_EQ(alGetError(), c.error) << std::hex << c.param << " " << c.value;
    float v = -7.0f;
    alGetSourcef(s, c.param, &v);
    EXPECT_EQ(v, c.readBack) << std::hex << c.param;
  }
  alSourcef(s, 0x1008, 1.0f);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  int32_t i = 0;
  alGetSourcei(s, AL_MAX_DISTANCE, &i);  // the largest float, truncated into the int range
  EXPECT_EQ(i, INT32_MAX);
  alGetSourcei(s, AL_REFERENCE_DISTANCE, &i);
  EXPECT_EQ(i, 4);
  alGetSourcei(s, AL_PITCH, &i);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  alGetSourcei(s, AL_SOURCE_TYPE, &i);
  EXPECT_EQ(i, AL_UNDETERMINED);
  alGetSourcei(s, AL_DISTANCE_MODEL, &i);
  EXPECT_EQ(i, AL_INVERSE_DISTANCE_CLAMPED);
}

// Setting the gain stores 0.5 as requestedGain, while the query answers the applied gain, still
// 1.0 because no mixing pass runs here. Code that reads the gain back right after setting it must
// expect the old value.
TEST_F(MixerSources, GainReadsTheAppliedGainUntilAPassRuns) {
  const uint32_t s = NewSource();
  alSourcef(s, AL_GAIN, 0.5f);
  float v = 0.0f;
  alGetSourcef(s, AL_GAIN, &v);
  EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(context_->activeHead->requestedGain, 0.5f);
}

TEST_F(MixerSources, NullOutputsAndUnknownIds) {
  alGetSourcei(12345, AL_SOURCE_STATE, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alGetSourcef(12345, AL_GAIN, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  int32_t i = 0;
  alGetSourcei(12345, AL_SOURCE_STATE, &i);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  // Setters, play and queue calls on an unknown source do nothing and report nothing.
  alSourcef(12345, AL_GAIN, -1.0f);
  // The unknown parameter here and the null array below go unreported as well: the source is
  // looked up before the other arguments are judged. The queries above differ, as they look at the
  // output pointer before the id.
  alSourcei(12345, 0x7777, 0);
  alSourcePlay(12345);
  alSourceUnqueueBuffers(12345, 5, nullptr);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  const uint32_t s = NewSource();
  alGenSources(1, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alSourceQueueBuffers(s, 1, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alSource3f(s, AL_ORIENTATION, 0, 0, 0);
  EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
  // Looping accepts 0 or 1 and refuses 2, whereas the flat flag takes 5 and stores it as 1.
  alSourcei(s, AL_LOOPING, 2);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  alSourcei(s, AL_SOURCE_FLAT, 5);
  EXPECT_EQ(context_->activeHead->flat, 1);
}

TEST_F(MixerSources, BufferOnlyWhileStoppedAndOffsetsStayInsideIt) {
  static int16_t data[100] = {};
  const uint32_t b = NewBuffer();
  alBufferData(b, AL_FORMAT_MONO16, data, 200, 1000);  // 100 frames, 0.1 s
  const uint32_t s = NewSource();
  alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
  ALsource* src = context_->activeHead;
  EXPECT_EQ(src->currentBuffer->id, b);
  struct Case {
    int32_t param;
    float value;
    int32_t error;
    uint32_t offset;
  };
  // Seconds become frames through the buffer's rate: 0.05 s * 1000 Hz = 50. Part of a frame is
  // dropped, so 60.7 gives 60. Frame 100 is the first one outside the data, and 5e20 does not fit
  // 32 bits, so it has to be refused before any conversion to an integer. A byte offset is
  // accepted without moving the position, which stays at 50.
  const Case cases[] = {
      {AL_SAMPLE_OFFSET, 60.7f, AL_NO_ERROR, 60},   {AL_SEC_OFFSET, 0.05f, AL_NO_ERROR, 50},
      {AL_SAMPLE_OFFSET, 100.0f, AL_INVALID_VALUE, 50}, {AL_SEC_OFFSET, 1000.0f, AL_INVALID_VALUE, 50},
      {AL_SAMPLE_OFFSET, 5e20f, AL_INVALID_VALUE, 50},  {AL_BYTE_OFFSET, 3.0f, AL_NO_ERROR, 50},
      {AL_SAMPLE_OFFSET, -1.0f, AL_INVALID_VALUE, 50},
  };
  for (const Case& c : cases) {
    alSourcef(s, c.param, c.value);
    EXPECT_EQ(alGetError(), c.error) << std::hex << c.param << " " << c.value;
    EXPECT_EQ(src->offset, c.offset);
  }
  int32_t i = -1;
  alGetSourcei(s, AL_SAMPLE_OFFSET, &i);  // not playing: 0
  EXPECT_EQ(i, 0);
  alSourcePlay(s);
  alGetSourcei(s, AL_SAMPLE_OFFSET, &i);
  EXPECT_EQ(i, 50);
  float sec = 0;
  alGetSourcef(s, AL_SEC_OFFSET, &sec);
  EXPECT_FLOAT_EQ(sec, 0.05f);
  alSourcei(s, AL_BUFFER, 0);  // refused while playing
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  EXPECT_NE(src->currentBuffer, nullptr);
  alSourceStop(s);
  alSourcePlay(s);  // continues where it stood
  EXPECT_EQ(src->offset, 50u);
  EXPECT_EQ(src->state, AL_PLAYING);
  alSourceStop(s);
  // An unknown id acts like 0 and detaches the buffer. The offset goes back to 0 with it, so the
  // old position of 50 is not carried into a buffer attached later.
  alSourcei(s, AL_BUFFER, 4242);  // names no buffer: cleared
  EXPECT_EQ(src->currentBuffer, nullptr);
  EXPECT_EQ(src->offset, 0u);
  alGetSourcei(s, AL_BUFFER, &i);
  EXPECT_EQ(i, 0);
}

// Play copies the current tick and listener mask into the source. This one has no buffer and is
// started and stamped all the same.
TEST_F(MixerSources, PlayStampsTheTickAndTheListenerMask) {
  const uint32_t s = NewSource();
  ALu_SetAudioTickTime(123456);
  alSetPlayListenerMask(4);
  alSourcePlay(s);
  const ALsource* src = context_->activeHead;
  EXPECT_EQ(src->playTimeStamp, 123456);
  EXPECT_EQ(src->listenerMask, 4);
  EXPECT_EQ(src->justStarted, 1);
  alSourcePause(s);
  EXPECT_EQ(src->state, AL_PAUSED);
  // Puts the tick back so that 123456 does not carry over into a later test.
  ALu_SetAudioTickTime(0);
}

TEST_F(MixerSources, QueueAndUnqueue) {
  static int16_t data[4] = {};
  uint32_t b[3] = {};
  alGenBuffers(3, b);
  for (uint32_t id : b) alBufferData(id, AL_FORMAT_MONO16, data, 8, 8000);
  const uint32_t s = NewSource();
  const uint32_t list[4] = {b[0], 999, 0, b[1]};  // unknown ids are skipped
  alSourceQueueBuffers(s, 4, list);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  const ALsource* src = context_->activeHead;
  EXPECT_EQ(src->buffersQueued, 2);
  EXPECT_EQ(src->currentBuffer->id, b[0]);
  // A buffer already queued, or listed twice, refuses the whole call.
  const uint32_t again[2] = {b[2], b[0]};
  // b[2] is free and stands first in the list, yet it must not be queued when b[0] is refused; the
  // count of 2 read below covers this.
  alSourceQueueBuffers(s, 2, again);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  const uint32_t twice[2] = {b[2], b[2]};
  alSourceQueueBuffers(NewSource(), 2, twice);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  EXPECT_EQ(src->buffersQueued, 2);

  // The head of the list is still s although another source was made above, since new sources join
  // behind it. With one of two buffers processed, taking 2 back is refused as a whole and taking 1
  // succeeds.
  context_->activeHead->buffersProcessed = 1;  // as the source advance leaves it
  uint32_t out[2] = {};
  alSourceUnqueueBuffers(s, 2, out);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
  EXPECT_EQ(src->buffersQueued, 2);
  alSourceUnqueueBuffers(s, 1, out);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(out[0], b[0]);
  EXPECT_EQ(src->buffersQueued, 1);
  EXPECT_EQ(src->buffersProcessed, 0);
  EXPECT_EQ(src->currentBuffer, nullptr);  // it was the current buffer
  EXPECT_EQ(src->queueHead->id, b[1]);
  alSourceQueueBuffers(s, 0, nullptr);  // queues nothing, but the queue head becomes current
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  ASSERT_NE(src->currentBuffer, nullptr);
  EXPECT_EQ(src->currentBuffer->id, b[1]);
  alSourceQueueBuffers(s, 1, &b[0]);  // free to queue again, behind b[1]
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_EQ(src->currentBuffer->id, b[1]);
  EXPECT_EQ(src->queueTail->id, b[0]);
}

// A deleted source is kept with its id, state and pitch and handed out again by the next request,
// unlike a buffer id, which is retired. In between, the id counts as unknown. A source deleted
// while playing comes back playing, so a caller that wants a silent one has to stop it first.
TEST_F(MixerSources, DeletedSourceComesBackWithWhatItHad) {
  uint32_t ids[5] = {};
  alGenSources(5, ids);
  EXPECT_EQ(ids[4], 5u);
  alSourcef(5, AL_PITCH, 1.5f);
  alSourcePlay(5);
  alDeleteSources(1, &ids[4]);
  int32_t state = 0;
  alGetSourcei(5, AL_SOURCE_STATE, &state);
  EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  EXPECT_EQ(NewSource(), 5u);
  alGetSourcei(5, AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_PLAYING);
  float pitch = 0;
  alGetSourcef(5, AL_PITCH, &pitch);
  EXPECT_EQ(pitch, 1.5f);
  EXPECT_EQ(NewSource(), 6u);  // the counter counts new records only
  alDeleteSources(1, nullptr);
  EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

}  // namespace

}  // namespace al_objects_test
