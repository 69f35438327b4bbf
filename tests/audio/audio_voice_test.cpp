// Voices, emitters and the audio tick over a real mixer context without an output device: the
// ids plays give out, voice stealing by priority, the fade-out stop's two-tick delay, fades and
// gain products as the sources receive them, pitch clamping, emitter slots and their falloff,
// and the listener. The sources' parameters are read back from the mixer's own records.
#include "audio/audio_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/alu.h"
#include "audio/audio_emitter.h"
#include "audio/audio_sound.h"
#include "audio/audio_tick.h"
#include "audio/audio_voice_query.h"
#include "mixer_env.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "support/capture_console.h"

namespace audio_voice_test {

namespace {

// One second of 16-bit mono silence at 22050 Hz.
const std::vector<int16_t> kSamples(22050, 0);

// Fixture for the voice tests: switches the global engine state on over the mixer context and
// gives it eight sources, the number the stealing test has to fill. Tests act through voice, sound
// and emitter ids, then read the result back from the mixer's own source records.
class VoiceTest : public test::MixerTest {
 protected:
  void SetUp() override {
    MixerTest::SetUp();
    g_AudioEngine.active = true;
    g_AudioEngine.noAudio = false;
    Audio_CreateSources(8);
  }
  // Engine state, voices, emitters and sounds are globals, so whatever a test leaves behind would
  // reach the next one. Voices go before the sounds they play, and the base fixture is torn down
  // last, in reverse of SetUp.
  void TearDown() override {
    Audio_FreeVoices();
    Audio_EmittersReset();
    Audio_FreeSounds();
    g_AudioEngine = AudioEngineState{};
    MixerTest::TearDown();
  }
  // A new asset with a mixer buffer of one second; returns its sound id.
  int32_t AddSound(float gain = 1.0f, float pitch = 1.0f) {
    auto s = std::make_unique<cAudio_Sound>();
    const uint32_t buffer = NewBuffer();
    // 22050 samples of two bytes make 44100 bytes, which at 22050 Hz is exactly one second; the
    // length and track position tests depend on that.
    alBufferData(buffer, AL_FORMAT_MONO16, kSamples.data(),
                 static_cast<int32_t>(kSamples.size() * 2), 22050);
    s->mixerBuffer = static_cast<int32_t>(buffer);
    s->gain = gain;
    s->pitch = pitch;
    s->name = "snd" + std::to_string(g_SoundAssets.size());
    g_SoundAssets.push_back(std::move(s));
    g_SoundNames.push_back("snd" + std::to_string(g_SoundNames.size()));
    // The id is the asset's index, so the first sound of a test is 0 and is named "snd0". Several
    // tests rely on both, directly or in the console text they expect.
    return static_cast<int32_t>(g_SoundAssets.size() - 1);
  }
  // Walks the context's list of active sources for the one with the voice's source id. The pointer
  // leads to the live record, so a test may hold it and see later changes without looking it up
  // again. Returns null when no source matches; callers dereference the result unchecked.
  const ALsource* Source(const CNoise* v) {
    const uint32_t id = Audio_NoiseSource(v);
    for (const ALsource* s = context_->activeHead; s != nullptr; s = s->next) {
      if (s->id == id) return s;
    }
    return nullptr;
  }
  // Works only while the id still resolves. Audio_FindNoise returns null once a voice is being
  // faded out, so tests that look past a stop keep the CNoise pointer and call Source with it.
  const ALsource* SourceOf(int32_t voiceId) { return Source(Audio_FindNoise(voiceId)); }
};

TEST_F(VoiceTest, PlaysGiveRisingVoiceIdsAndRefuseMissingSounds) {
  const int32_t snd = AddSound();
  test::ConsoleCapture out(g_pOutputConsole);
  const int32_t a = Audio_PlaySoundSimple(snd, 1.0f, 0);
  const int32_t b = Audio_PlaySoundSimple(snd, 1.0f, 1);
  EXPECT_EQ(a, 400001);
  EXPECT_EQ(b, 400002);
  // The same query takes a voice id or a sound id; for a sound it asks about the voices playing
  // it.
  EXPECT_TRUE(Audio_IsPlaying(a));
  EXPECT_TRUE(Audio_IsPlaying(snd));
  EXPECT_EQ(SourceOf(b)->looping, 1);
  EXPECT_EQ(SourceOf(a)->state, AL_PLAYING);
  // The id equal to the asset count and unknown ids resolve to nothing.
  EXPECT_EQ(Audio_PlaySoundSimple(snd + 1, 1.0f, 0), 0);
  EXPECT_EQ(Audio_PlaySoundAt(-5, 0, 0, 0, 1, 2, 1, 0, 1.0f), 0);
  EXPECT_EQ(out.text,
            "Error: no sound exists for soundid 1\nError: no sound exists for soundid -5\n");
  // A sound without a mixer buffer gets a voice id that is never playing.
  g_SoundAssets[0]->mixerBuffer = 0;
  const int32_t silent = Audio_PlaySoundSimple(snd, 1.0f, 0);
  // The two refused plays above used up no id: the count goes straight from 400002 to 400003.
  EXPECT_EQ(silent, 400003);
  EXPECT_FALSE(Audio_IsPlaying(silent));
  EXPECT_FALSE(Audio_SoundExists(silent));
}

TEST_F(VoiceTest, FullTableStealsTheLowestPriorityAtTheLowestPosition) {
  const int32_t snd = AddSound();
  std::vector<int32_t> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(Audio_PlaySoundSimple(snd, 5.0f, 0));
  ASSERT_EQ(Audio_VoiceCount(), 8);
  // All eight voices have priority 5, so a newcomer at 5 is turned away with -1, while one at 6
  // takes position 0, the first of the equals.
  EXPECT_EQ(Audio_PlaySoundSimple(snd, 5.0f, 0), -1);  // equal priority steals nothing
  const int32_t stolen = Audio_PlaySoundSimple(snd, 6.0f, 0);
  // The refused play consumed no id, so the stolen voice gets the number right after the eighth.
  EXPECT_EQ(stolen, ids.back() + 1);
  EXPECT_EQ(Audio_FindNoise(stolen), Audio_VoiceAt(0));
  EXPECT_FALSE(Audio_IsPlaying(ids[0]));
  // A voice being faded out goes first, whatever its position.
  Audio_StopSound(ids[5]);
  // Priority 2 is below the 5 and 6 of the voices still sounding, so this play can succeed only by
  // taking the one that is fading out.
  const int32_t next = Audio_PlaySoundSimple(snd, 2.0f, 0);
  EXPECT_EQ(Audio_FindNoise(next), Audio_VoiceAt(5));
  // A finished voice (its source stopped) is reused before anything is stolen.
  alSourceStop(Audio_NoiseSource(Audio_VoiceAt(3)));
  const int32_t reused = Audio_PlaySoundSimple(snd, 0.5f, 0);
  EXPECT_EQ(Audio_FindNoise(reused), Audio_VoiceAt(3));
}

TEST_F(VoiceTest, FadeOutStopSilencesAtOnceAndEndsTheVoiceTwoTicksLater) {
  const int32_t snd = AddSound();
  // Played looping, so the source cannot run out of data; when it stops below, the countdown has
  // stopped it.
  const int32_t id = Audio_PlaySoundSimple(snd, 1.0f, 1);
  // The record is fetched before the stop because the id no longer resolves afterwards.
  CNoise* v = Audio_FindNoise(id);
  Audio_StopSound(snd);
  Audio_StopSound(snd);  // a second request starts no second fade-out
  EXPECT_FALSE(Audio_IsPlaying(id));
  EXPECT_EQ(Audio_FindNoise(id), nullptr);
  // The gain drops to 0 at once while the source keeps running. The first tick leaves it playing
  // and the second stops it; a second request that restarted the countdown would shift that.
  EXPECT_EQ(Source(v)->requestedGain, 0.0f);
  EXPECT_EQ(v->priority, kFadingVoicePriority);
  Audio_Tick();
  EXPECT_EQ(v->playing, 1);
  EXPECT_EQ(Source(v)->state, AL_PLAYING);
  Audio_Tick();
  EXPECT_EQ(v->playing, 0);
  EXPECT_EQ(v->stopCountdown, 0);
  EXPECT_EQ(Source(v)->state, AL_STOPPED);
  // A stop of an unknown voice id does nothing.
  Audio_StopSound(499999);
}

TEST_F(VoiceTest, PauseAndResumeActOnOneVoiceOrEveryVoiceOfASound) {
  const int32_t snd = AddSound();
  const int32_t a = Audio_PlaySoundSimple(snd, 1.0f, 0);
  const int32_t b = Audio_PlaySoundSimple(snd, 1.0f, 0);
  Audio_PauseSound(a);
  EXPECT_TRUE(Audio_IsPaused(a));
  EXPECT_FALSE(Audio_IsPaused(b));
  // For a sound id one paused voice is enough: a is paused and b is not, yet the sound reports
  // paused.
  EXPECT_TRUE(Audio_IsPaused(snd));
  EXPECT_TRUE(Audio_IsPlaying(a));  // a paused voice counts as playing
  Audio_PauseAll();
  EXPECT_TRUE(Audio_IsPaused(b));
  // Resuming by sound id has to reach both voices; a single one left paused would keep the next
  // check true.
  Audio_ResumeSound(snd);
  EXPECT_FALSE(Audio_IsPaused(snd));
  EXPECT_EQ(SourceOf(a)->state, AL_PLAYING);
}

TEST_F(VoiceTest, ChannelCountRoundsAndRecreatesTheSources) {
  // The results stay between 4 and 1024. Values in between are not simply rounded up to a power of
  // two: 5 gives 6 and 7 gives 10, while 128 stays as asked.
  const struct {
    int32_t asked, sources;
  } kCases[] = {{-3, 4}, {1, 4},  {2, 4},     {4, 4},         {5, 6},
                {6, 8},  {7, 10}, {128, 128}, {1 << 30, 1024}};
  for (const auto& c : kCases) EXPECT_EQ(Audio_ChannelCountFor(c.asked), c.sources) << c.asked;
  const int32_t snd = AddSound();
  const int32_t id = Audio_PlaySoundSimple(snd, 1.0f, 0);
  test::ConsoleCapture out(g_pOutputConsole);
  // 7 becomes 10, which differs from the fixture's 8, so the sources are made anew and every voice
  // is dropped.
  Audio_SetChannelCount(7);
  EXPECT_EQ(out.text, "Audio setting channel count to 10\n");
  EXPECT_EQ(g_AudioEngine.sourceCount, 10);
  EXPECT_EQ(Audio_VoiceCount(), 0);
  EXPECT_FALSE(Audio_IsPlaying(id));
  Audio_SetChannelCount(8);  // rounds to 8: a new count again
  Audio_SetChannelCount(8);
  // One new line for two calls: the first changes 10 to 8, the second finds 8 already set and does
  // nothing.
  EXPECT_EQ(out.text, "Audio setting channel count to 10\nAudio setting channel count to 8\n");
  // Ids go on rising across the re-creation, so an id kept from before cannot name a new voice.
  EXPECT_GT(Audio_PlaySoundSimple(snd, 1.0f, 0), id);
}

TEST_F(VoiceTest, FadesMoveLinearlyAndTheTickSendsTheGainProduct) {
  // A 1000 ms fade from 1 to 0 at T + 250 ms, at its end and past it.
  int64_t end = 1'000'000 + 1'000'000;
  // A quarter of the 1,000,000 microseconds has passed, so the gain is 1 + (0 - 1) * 0.25 = 0.75.
  EXPECT_FLOAT_EQ(Audio_FadeStep(1.0f, 0.0f, 1'000'000, &end, 1'250'000), 0.75f);
  EXPECT_EQ(end, 2'000'000);
  EXPECT_FLOAT_EQ(Audio_FadeStep(1.0f, 0.0f, 1'000'000, &end, 2'000'000), 0.0f);
  // Exactly at the end the target is reached but the end time stays set; it is cleared to 0 one
  // microsecond later.
  EXPECT_EQ(end, 2'000'000);
  EXPECT_FLOAT_EQ(Audio_FadeStep(1.0f, 0.0f, 1'000'000, &end, 2'000'001), 0.0f);
  EXPECT_EQ(end, 0);

  const int32_t snd = AddSound(0.5f);
  const int32_t e = Audio_EmitterCreate();
  Audio_EmitterGain(e, 0.25f);
  const int32_t id = Audio_PlaySoundOn(e, snd, 0, 1.0f);
  // Sound gain times emitter gain times voice gain: 0.5 * 0.25 * 1 = 0.125. Doubling the voice
  // gain below gives 0.25, without waiting for a tick.
  EXPECT_FLOAT_EQ(SourceOf(id)->requestedGain, 0.125f);
  Audio_SoundGain(id, 2.0f, 0);
  EXPECT_FLOAT_EQ(SourceOf(id)->requestedGain, 0.25f);
  Audio_SoundGain(id, -1.0f, 0);  // negative gains are 0
  EXPECT_EQ(Audio_SoundGetGain(id), 0.0f);
  Audio_SoundGain(id, 1.0f, 0);
  // A sound fade started now is still near its start gain at the next tick.
  Audio_SoundGain(snd, 0.0f, 60'000);
  EXPECT_EQ(Audio_SoundGetGain(snd), 0.5f);  // a fade changes nothing before the tick
  Audio_Tick();
  const float g = Audio_SoundGetGain(snd);
  EXPECT_LE(g, 0.5f);
  // The fade from 0.5 to 0 lasts 60 s, so it takes 1.2 s to fall to 0.49; that is the slack a slow
  // machine has here.
  EXPECT_GT(g, 0.49f);
  EXPECT_FLOAT_EQ(SourceOf(id)->requestedGain, g * 0.25f);
  // A fade of 1 ms is over by the next tick.
  Audio_SoundGain(snd, 0.8f, 1);
  const int64_t until = Timing_Time() + 2000;
  // Spins for 2000 microseconds so that the 1 ms fade has surely ended when the tick runs.
  while (Timing_Time() < until) {
  }
  Audio_Tick();
  EXPECT_EQ(Audio_SoundGetGain(snd), 0.8f);
  EXPECT_FLOAT_EQ(SourceOf(id)->requestedGain, 0.2f);
}

TEST_F(VoiceTest, PitchIsClampedAndMultipliedByTheEmitters) {
  const int32_t snd = AddSound(1.0f, 1.5f);
  // Pitch is kept within 0.0039 to 256. NaN must land on the lower bound too; it fails every
  // comparison, so a plain clamp would let it through.
  const struct {
    float asked, kept;
  } kCases[] = {{1000.0f, 256.0f}, {0.0f, 0.0039f}, {-2.0f, 0.0039f}, {NAN, 0.0039f}, {2.0f, 2.0f}};
  for (const auto& c : kCases) {
    Audio_SoundPitch(snd, c.asked);
    EXPECT_FLOAT_EQ(Audio_SoundGetPitch(snd), c.kept) << c.asked;
  }
  Audio_SoundPitch(snd, 1.5f);
  const int32_t e = Audio_EmitterCreate();
  const int32_t id = Audio_PlaySoundOn(e, snd, 1, 1.0f);
  Audio_EmitterPitch(e, 2.0f);
  // Sound 1.5 times emitter 2 gives 3, sent without a tick. Later the sound's 0.5 brings it to 1,
  // and the voice's own 4 to 0.5 * 2 * 4 = 4.
  EXPECT_FLOAT_EQ(SourceOf(id)->pitch, 3.0f);
  Audio_EmitterPitch(e, -1.0f);  // ignored
  EXPECT_FLOAT_EQ(Audio_EmitterGetPitch(e), 2.0f);
  Audio_SoundPitch(snd, 0.5f);
  EXPECT_FLOAT_EQ(SourceOf(id)->pitch, 1.0f);
  Audio_SoundPitch(id, 4.0f);
  EXPECT_FLOAT_EQ(SourceOf(id)->pitch, 4.0f);
  EXPECT_FLOAT_EQ(Audio_SoundGetPitch(id), 4.0f);
  EXPECT_FLOAT_EQ(Audio_SoundGetPitch(499999), 1.0f);
}

TEST_F(VoiceTest, TrackPositionAndLengthComeFromTheBuffer) {
  const int32_t snd = AddSound();
  EXPECT_FLOAT_EQ(Audio_SoundLength(snd), 1.0f);
  Audio_SetTrackPosition(snd, 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(snd), 0.5f);
  Audio_SetTrackPosition(snd, 1.5f);  // past the length: ignored
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(snd), 0.5f);
  const int32_t id = Audio_PlaySoundSimple(snd, 1.0f, 0);
  // The tolerance of 1e-4 s is about two samples at 22050 Hz, enough for a position rounded to
  // whole samples.
  EXPECT_NEAR(Audio_GetTrackPos(id), 0.5f, 1e-4);  // plays start at the sound's position
  Audio_SetTrackPosition(id, 0.25f);
  EXPECT_NEAR(Audio_GetTrackPos(id), 0.25f, 1e-4);
  {
    // A voice position past the end is refused by the mixer and reported; the voice keeps its
    // place in the data.
    test::ConsoleCapture out(g_pOutputConsole);
    Audio_SetTrackPosition(id, 1000.0f);
    EXPECT_NE(out.text.find("(Set track position failed)"), std::string::npos) << out.text;
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.25f, 1e-4);
    EXPECT_LT(SourceOf(id)->offset, 22050u);
  }
  EXPECT_FLOAT_EQ(Audio_SoundLength(id), 1.0f);
  // The failure values differ: an unknown sound has length -1 but track position 0.
  EXPECT_EQ(Audio_SoundLength(12345), -1.0f);
  EXPECT_EQ(Audio_GetTrackPos(-1), 0.0f);
}

TEST_F(VoiceTest, QueriesOnStoppedAndInvalidIds) {
  const int32_t snd = AddSound();
  const int32_t id = Audio_PlaySoundSimple(snd, 1.0f, 0);
  Audio_StopNoise(Audio_FindNoise(id), true);
  // The stopped voice's id has to behave just like ids that name nothing. The commands at the end
  // of the loop return no result; they are there to show that such ids are tolerated.
  for (const int32_t bad : {id, 499999, -1, 99999, 150000, 250000, 350000}) {
    EXPECT_FALSE(Audio_IsPlaying(bad)) << bad;
    EXPECT_FALSE(Audio_IsPaused(bad)) << bad;
    EXPECT_FALSE(Audio_SoundExists(bad)) << bad;
    EXPECT_EQ(Audio_GetType(bad), -1) << bad;
    EXPECT_EQ(Audio_GetName(bad), "<undefined>") << bad;
    EXPECT_EQ(Audio_SoundGetGain(bad), 0.0f) << bad;
    EXPECT_EQ(Audio_SoundGetListenerMask(bad), 1u) << bad;
    Audio_SoundGain(bad, 0.5f, 100);
    Audio_PauseSound(bad);
    Audio_ResumeSound(bad);
    Audio_StopSound(bad);
  }
  EXPECT_TRUE(Audio_SoundExists(snd));
  EXPECT_EQ(Audio_GetType(snd), 0);
  EXPECT_EQ(Audio_GetName(snd), "snd0");
}

TEST_F(VoiceTest, EmitterSlotsGrowByEightAndAreReusedWithDefaults) {
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(Audio_EmitterCreate(), i);
  // Eight slots are full after the first eight creations, so the ninth adds eight more, making 16;
  // index 16 below is therefore the first one out of range.
  EXPECT_EQ(Audio_EmitterSlotCount(), 16);
  EXPECT_EQ(Audio_CountEmitters(), 9);
  Audio_EmitterPosition(3, 7.0f, 8.0f, 9.0f);
  Audio_EmitterGain(3, 0.5f);
  Audio_EmitterGain(3, -1.0f);  // ignored
  EXPECT_EQ(Audio_EmitterGetGain(3), 0.5f);
  Audio_EmitterFree(3);
  EXPECT_FALSE(Audio_EmitterExists(3));
  float p[3];
  Audio_EmitterGetPosition(3, p);
  EXPECT_EQ(p[0], 7.0f);  // a freed emitter keeps its values
  EXPECT_EQ(Audio_EmitterCreate(), 3);
  Audio_EmitterGetPosition(3, p);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_EQ(Audio_EmitterGetGain(3), 1.0f);
  for (const int32_t bad : {-1, 16, 1000}) {
    EXPECT_FALSE(Audio_EmitterExists(bad));
    EXPECT_EQ(Audio_EmitterGetGain(bad), 0.0f);
    EXPECT_EQ(Audio_EmitterGetPitch(bad), 1.0f);
    Audio_EmitterFree(bad);
    Audio_EmitterFalloff(bad, 1, 2, 3);
  }
  test::ConsoleCapture out(g_pOutputConsole);
  // Emitter 20 lies beyond the 16 slots. Sound 0 does not exist here either, yet only the emitter
  // is reported, so the emitter is checked first.
  EXPECT_EQ(Audio_PlaySoundOn(20, 0, 0, 1.0f), -1);
  EXPECT_EQ(out.text, "Audio_PlaySound Attempting to play sound on inactive emitter 20\n");
}

TEST_F(VoiceTest, EmitterVoicesFollowItAndLeaveWhenFinished) {
  const int32_t snd = AddSound();
  const int32_t e = Audio_EmitterCreate();
  Audio_EmitterPosition(e, 100.0f, 0.0f, 0.0f);
  Audio_EmitterFalloff(e, 10.0f, 500.0f, 2.0f);
  Audio_FalloffSetModel(3);
  const int32_t id = Audio_PlaySoundOn(e, snd, 1, 1.0f);
  CNoise* v = Audio_FindNoise(id);
  const ALsource* s = Source(v);
  EXPECT_EQ(s->relative, 0);
  EXPECT_EQ(s->distanceModel, AL_LINEAR_DISTANCE);
  EXPECT_EQ(s->referenceDistance, 10.0f);
  EXPECT_EQ(s->maxDistance, 500.0f);
  EXPECT_EQ(s->rolloffFactor, 2.0f);
  EXPECT_EQ(s->position[0], 100.0f);
  Audio_EmitterPosition(e, -50.0f, 5.0f, 0.0f);
  Audio_EmitterVelocity(e, 1.0f, 2.0f, 3.0f);
  // Position and velocity wait for the tick, whereas a falloff change below reaches a playing
  // source at once.
  EXPECT_EQ(s->position[0], 100.0f);  // moves at the tick
  Audio_Tick();
  EXPECT_EQ(s->position[0], -50.0f);
  EXPECT_EQ(s->velocity[2], 3.0f);
  Audio_EmitterFalloff(e, 20.0f, 800.0f, 0.5f);
  EXPECT_EQ(s->maxDistance, 800.0f);
  EXPECT_EQ(v->emitter, Audio_EmitterGet(e));
  // The source is stopped behind the voice's back. The tick must notice and cut the link on both
  // sides, the voice's emitter pointer and the emitter's voice entry, since the voice can be
  // reused by another play.
  alSourceStop(Audio_NoiseSource(v));
  Audio_Tick();
  EXPECT_EQ(v->emitter, nullptr);
  EXPECT_EQ(v->playing, 0);
  EXPECT_EQ(Audio_EmitterGet(e)->voices[0], nullptr);
  // Freeing an emitter fades out its voices.
  const int32_t again = Audio_PlaySoundOn(e, snd, 1, 1.0f);
  Audio_EmitterFree(e);
  EXPECT_FALSE(Audio_IsPlaying(again));
}

TEST_F(VoiceTest, FalloffModelsReachTheMixerAndUnknownOnesAreReported) {
  // Indexed by the engine's model number, so the order of the entries is what is being tested.
  const int32_t kMixer[] = {AL_NONE,
                            AL_INVERSE_DISTANCE,
                            AL_INVERSE_DISTANCE_CLAMPED,
                            AL_LINEAR_DISTANCE,
                            AL_LINEAR_DISTANCE_CLAMPED,
                            AL_EXPONENT_DISTANCE,
                            AL_EXPONENT_DISTANCE_CLAMPED,
                            AL_LINEAR_FADE_INVERSE_DISTANCE,
                            AL_LINEAR_FADE_EXPONENT_DISTANCE};
  for (int32_t m = 0; m < 9; ++m) {
    Audio_FalloffSetModel(m);
    EXPECT_EQ(context_->distanceModel, kMixer[m]) << m;
    EXPECT_EQ(Audio_FalloffSourceModel(), kMixer[m]) << m;
  }
  test::ConsoleCapture out(g_pOutputConsole);
  Audio_FalloffSetModel(9);
  // The unknown model leaves the context on model 8, but the next positioned play gives its source
  // -1 and writes the second message.
  EXPECT_EQ(context_->distanceModel, AL_LINEAR_FADE_EXPONENT_DISTANCE);
  const int32_t snd = AddSound();
  const int32_t id = Audio_PlaySoundAt(snd, 1, 2, 3, 10, 100, 1, 0, 1.0f);
  EXPECT_EQ(SourceOf(id)->distanceModel, -1);
  EXPECT_EQ(
      out.text,
      "Attempting to set audio falloff to unknown model\nAudio falloff is an unknown model\n");
}

TEST_F(VoiceTest, TheListenerReachesTheMixerEveryTickOnlyForIndexZero) {
  Audio_ListenerReset();
  Audio_ListenerSetPosition(0, 1.0f, 2.0f, 3.0f);
  Audio_ListenerSetPosition(1, 9.0f, 9.0f, 9.0f);
  // Two vectors in a row, forward and then up; the third value is the z of the forward one.
  const float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
  Audio_ListenerSetOrientation(0, orientation);
  Audio_Tick();
  EXPECT_EQ(context_->listenerPosition[0], 1.0f);
  EXPECT_EQ(context_->listenerPosition[2], 3.0f);
  EXPECT_EQ(context_->listenerAt[2], -1.0f);
  // The tick seeds the mixer's last-mix time only while the mixer has not mixed.
  ALu_SetLastMixTime(0);
  Audio_Tick();
  EXPECT_GT(ALu_GetLastMixTime(), 0);
  ALu_SetLastMixTime(5);
  Audio_Tick();
  EXPECT_EQ(ALu_GetLastMixTime(), 5);
  // Puts the last-mix time back to 0 so the artificial 5 does not outlive this check.
  ALu_SetLastMixTime(0);
  Audio_SetMasterGain(0, -3.0f);
  EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
  Audio_SetMasterGain(0, 0.5f);
  // The master gain reaches the context without a tick. For index 1 it is dropped, and reading it
  // back gives 0.
  EXPECT_EQ(context_->listenerGain, 0.5f);
  Audio_SetMasterGain(1, 0.9f);
  EXPECT_EQ(Audio_GetMasterGain(0), 0.5f);
  EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
}

TEST_F(VoiceTest, AGroupsVoicesCountUntilTheirFadeOutStopHasEnded) {
  const int32_t snd = AddSound();
  const int32_t other = AddSound();
  cAudio_Sound* s = g_SoundAssets[static_cast<size_t>(snd)].get();
  s->audioGroup = 2;
  {
    // A sound of a group that is not loaded does not play.
    test::ConsoleCapture out(g_pOutputConsole);
    // The same refusal returns -1 from a simple play but 0 from a play on an emitter.
    EXPECT_EQ(Audio_PlaySoundSimple(snd, 1.0f, 0), -1);
    EXPECT_EQ(Audio_PlaySoundOn(Audio_EmitterCreate(), snd, 0, 1.0f), 0);
    EXPECT_EQ(out.text, "snd0: Audio Group 2 is not loaded\nsnd0: Audio Group 2 is not loaded\n");
    EXPECT_EQ(Audio_VoiceCount(), 0);
  }
  s->audioGroup = 0;
  const int32_t id = Audio_PlaySoundSimple(snd, 1.0f, 1);
  // The voice counts for group 2 although it was started under group 0, so the query reads the
  // group from the sound at that moment and not from a copy made at the play.
  s->audioGroup = 2;  // as if its group had been loaded for the play
  const int32_t kept = Audio_PlaySoundSimple(other, 1.0f, 1);
  EXPECT_TRUE(Audio_GroupHasPlayingVoice(2));
  EXPECT_FALSE(Audio_GroupHasPlayingVoice(1));
  Audio_StopGroupVoices(2);
  EXPECT_FALSE(Audio_IsPlaying(id));
  EXPECT_TRUE(Audio_IsPlaying(kept));
  Audio_Tick();
  // Audio_IsPlaying already says no, but the source runs until the second tick, so the group still
  // counts as in use.
  EXPECT_TRUE(Audio_GroupHasPlayingVoice(2));  // the faded voice ends two ticks later
  Audio_Tick();
  EXPECT_FALSE(Audio_GroupHasPlayingVoice(2));
  EXPECT_TRUE(Audio_IsPlaying(kept));
}

TEST_F(VoiceTest, WithTheEngineOffNothingPlaysAndTheTickDoesNothing) {
  const int32_t snd = AddSound();
  g_AudioEngine.active = false;
  EXPECT_EQ(Audio_PlaySoundSimple(snd, 1.0f, 0), -1);
  EXPECT_EQ(Audio_EmitterCreate(), -1);
  Audio_ListenerSetPosition(0, 5.0f, 0.0f, 0.0f);
  Audio_Tick();
  // The position 5 set above has not reached the context: with the engine off the tick sends
  // nothing.
  EXPECT_EQ(context_->listenerPosition[0], 0.0f);
  EXPECT_EQ(Audio_VoiceCount(), 0);
}

}  // namespace

}  // namespace audio_voice_test
