// The script face of the audio engine's voices, properties, emitters, listener, audio groups and
// system switches: thin handlers over the engine's operations. With "-noaudio" every handler except
// MCI_command, audio_system_is_available and audio_sound_is_playable returns at once and leaves
// its result as the interpreter gave it. This system has no multimedia command interpreter, so
// MCI_command answers as such a call that fails: an empty answer.
#include "audio/audio_builtins.h"

#include <iterator>
#include <string>

#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "audio/audio_tick.h"
#include "audio/audio_voice.h"
#include "audio/audio_voice_query.h"
#include "platform/console.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/method_calls.h"

namespace {

using Args = RValue*;

// Translates script calls into engine calls. A handler reads its arguments by position through the
// small getters here, calls the engine and writes a number or text to the result; handlers for
// plain commands leave the result alone. Nearly all are reached through a wrapper that checks the
// engine's noAudio flag first. The table at the end binds script names to wrapped or bare
// handlers, and registering passes it to the interpreter. Apart from that flag and the engine
// itself, the handlers share no state.
int32_t Int(int32_t argc, const RValue* args, int32_t i) { return ArgGetInt32(argc, args, i); }
// Reads a double and narrows it here, while Float below leaves the conversion to ArgGetFloat. They
// are separate getters, so do not swap one for the other without comparing how they convert.
float Real(int32_t argc, const RValue* args, int32_t i) {
  return static_cast<float>(ArgGetReal(argc, args, i));
}
float Float(int32_t argc, const RValue* args, int32_t i) { return ArgGetFloat(argc, args, i); }

// The handlers that stay silent with "-noaudio".
template <BuiltinHandler kHandler>
void UnlessNoAudio(RValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
  // The arguments are not even read in this case, so a badly typed one raises nothing here.
  if (g_AudioEngine.noAudio) return;
  kHandler(result, self, other, argc, args);
}

void F_MCICommand(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  RValueSetString(&result, "");
}

// ---- Playing, stopping, the voice limit ----

void F_AudioPlaySound(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The middle argument is read as a real, so a fraction reaches the engine; the outer two are
  // integers.
  RValue_SetReal(
      &result, Audio_PlaySoundSimple(Int(argc, args, 0), Real(argc, args, 1), Int(argc, args, 2)));
}

void F_AudioPlaySoundAt(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Arguments 0 and 7 are integers and the other seven are reals. The getters must follow the
  // order of the engine's parameters, since a wrong kind would still compile and silently convert.
  RValue_SetReal(&result,
                 Audio_PlaySoundAt(Int(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2),
                                   Real(argc, args, 3), Real(argc, args, 4), Real(argc, args, 5),
                                   Real(argc, args, 6), Int(argc, args, 7), Real(argc, args, 8)));
}

void F_AudioPlaySoundOn(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Here the first three are integers and only the last is a real.
  RValue_SetReal(&result, Audio_PlaySoundOn(Int(argc, args, 0), Int(argc, args, 1),
                                            Int(argc, args, 2), Real(argc, args, 3)));
}

void F_AudioStopSound(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Nothing is written to the result, which is why the parameter has no name; the other command
  // handlers follow the same pattern.
  Audio_StopSound(Int(argc, args, 0));
}
void F_AudioStopAll(RValue&, CInstance*, CInstance*, int32_t, Args) { Audio_StopAll(false); }
void F_AudioPauseSound(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_PauseSound(Int(argc, args, 0));
}
void F_AudioResumeSound(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_ResumeSound(Int(argc, args, 0));
}
void F_AudioPauseAll(RValue&, CInstance*, CInstance*, int32_t, Args) { Audio_PauseAll(); }
void F_AudioResumeAll(RValue&, CInstance*, CInstance*, int32_t, Args) { Audio_ResumeAll(); }
void F_AudioChannelNum(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_SetChannelCount(Int(argc, args, 0));
}

// ---- Properties and queries ----

void F_AudioSoundGain(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The last argument is a time in milliseconds, the same parameter that F_AudioGroupSetGain fills
  // with its 'ms'.
  Audio_SoundGain(Int(argc, args, 0), Float(argc, args, 1), Int(argc, args, 2));
}
void F_AudioSoundGetGain(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_SoundGetGain(Int(argc, args, 0)));
}
void F_AudioSoundPitch(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_SoundPitch(Int(argc, args, 0), Float(argc, args, 1));
}
void F_AudioSoundGetPitch(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_SoundGetPitch(Int(argc, args, 0)));
}
void F_AudioSoundSetTrackPosition(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_SetTrackPosition(Int(argc, args, 0), Float(argc, args, 1));
}
void F_AudioSoundGetTrackPosition(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_GetTrackPos(Int(argc, args, 0)));
}
void F_AudioSoundLength(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_SoundLength(Int(argc, args, 0)));
}
void F_AudioExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Also registered without the wrapper as audio_sound_is_playable, so Audio_SoundExists has to
  // cope with being called under "-noaudio".
  RValue_SetReal(&result, Audio_SoundExists(Int(argc, args, 0)) ? 1.0 : 0.0);
}
void F_AudioIsPlaying(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_IsPlaying(Int(argc, args, 0)) ? 1.0 : 0.0);
}
void F_AudioIsPaused(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_IsPaused(Int(argc, args, 0)) ? 1.0 : 0.0);
}
void F_AudioGetType(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_GetType(Int(argc, args, 0)));
}
void F_AudioGetName(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The character pointer is only good for this one statement if Audio_GetName returns a temporary
  // string, so do not store it in a variable first.
  RValueSetString(&result, Audio_GetName(Int(argc, args, 0)).c_str());
}
void F_AudioSoundGetListenerMask(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_SoundGetListenerMask(Int(argc, args, 0)));
}
void F_AudioSoundSetListenerMask(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The mask is read as a signed integer and its bits are kept: -1 becomes 0xFFFFFFFF, which sets
  // all 32 bits.
  Audio_SoundSetListenerMask(Int(argc, args, 0), static_cast<uint32_t>(Int(argc, args, 1)));
}

// ---- Emitters ----

void F_AudioEmitterCreate(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  RValue_SetReal(&result, Audio_EmitterCreate());
}
void F_AudioEmitterFree(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_EmitterFree(Int(argc, args, 0));
}
void F_AudioEmitterExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_EmitterExists(Int(argc, args, 0)) ? 1.0 : 0.0);
}
void F_AudioEmitterPosition(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_EmitterPosition(Int(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2),
                        Real(argc, args, 3));
}
void F_AudioEmitterVelocity(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_EmitterVelocity(Int(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2),
                        Real(argc, args, 3));
}
void F_AudioEmitterGain(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_EmitterGain(Int(argc, args, 0), Real(argc, args, 1));
}
void F_AudioEmitterPitch(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_EmitterPitch(Int(argc, args, 0), Real(argc, args, 1));
}
void F_AudioEmitterFalloff(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_EmitterFalloff(Int(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2),
                       Real(argc, args, 3));
}
void F_AudioEmitterGetGain(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_EmitterGetGain(Int(argc, args, 0)));
}
void F_AudioEmitterGetPitch(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_EmitterGetPitch(Int(argc, args, 0)));
}

// One component of an emitter's position (kVelocity false) or velocity.
template <bool kVelocity, int kAxis>
void F_AudioEmitterGetComponent(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Holds x, y and z as the getter delivers them. The template arguments pick the getter and the
  // element at compile time, so kVelocity true with kAxis 2 is audio_emitter_get_vz, and one body
  // serves six built-ins.
  float v[3];
  (kVelocity ? Audio_EmitterGetVelocity : Audio_EmitterGetPosition)(Int(argc, args, 0), v);
  RValue_SetReal(&result, v[kAxis]);
}

void F_AudioEmitterGetListenerMask(RValue& result, CInstance*, CInstance*, int32_t argc,
                                   Args args) {
  RValue_SetReal(&result, Audio_EmitterGetListenerMask(Int(argc, args, 0)));
}
void F_AudioEmitterSetListenerMask(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Uses the same signed-to-unsigned conversion as the sound mask, so a script can pass -1 for all
  // bits.
  Audio_EmitterSetListenerMask(Int(argc, args, 0), static_cast<uint32_t>(Int(argc, args, 1)));
}

// ---- Listener and falloff ----

void F_AudioListenerPosition(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // This form has no listener argument: it works on listener 0 and its coordinates start at
  // argument 0.
  Audio_ListenerSetPosition(0, Real(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2));
}
void F_AudioListenerVelocity(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_ListenerSetVelocity(0, Real(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2));
}
void F_AudioListenerOrientation(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  float v[6];
  // The six values are the look-at vector followed by the up vector, the order in which
  // F_AudioListenerGetData reads them back.
  for (int32_t i = 0; i < 6; ++i) v[i] = Real(argc, args, i);
  Audio_ListenerSetOrientation(0, v);
}
void F_AudioListenerSetPosition(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The listener index comes first here, so every coordinate sits one place later than in
  // F_AudioListenerPosition.
  Audio_ListenerSetPosition(Int(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2),
                            Real(argc, args, 3));
}
void F_AudioListenerSetVelocity(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_ListenerSetVelocity(Int(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2),
                            Real(argc, args, 3));
}
void F_AudioListenerSetOrientation(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  float v[6];
  // Shifted by one because argument 0 is the listener index: v[0] comes from argument 1 and v[5]
  // from argument 6.
  for (int32_t i = 0; i < 6; ++i) v[i] = Real(argc, args, i + 1);
  Audio_ListenerSetOrientation(Int(argc, args, 0), v);
}

void F_AudioListenerGetData(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // There is one listener, with index 0; any other index is answered with -1 instead of a map.
  if (Int(argc, args, 0) != 0) {
    RValue_SetReal(&result, -1.0);
    return;
  }
  // A reference to the engine's own listener. The map below is filled with its values at this
  // moment and does not follow later moves.
  const AudioListener& l = Audio_Listener();
  // Each entry is a key, a text and a number. The text is null in all of these, as the values are
  // numbers.
  const AudioMapPair pairs[] = {
      {"x", nullptr, l.position[0]},           {"y", nullptr, l.position[1]},
      {"z", nullptr, l.position[2]},           {"vx", nullptr, l.velocity[0]},
      {"vy", nullptr, l.velocity[1]},          {"vz", nullptr, l.velocity[2]},
      {"lookat_x", nullptr, l.orientation[0]}, {"lookat_y", nullptr, l.orientation[1]},
      {"lookat_z", nullptr, l.orientation[2]}, {"up_x", nullptr, l.orientation[3]},
      {"up_y", nullptr, l.orientation[4]},     {"up_z", nullptr, l.orientation[5]},
  };
  // The count is taken from the array, so adding a key above needs no second change. The script
  // receives the map's handle.
  RValue_SetReal(&result, Audio_CreateMap(pairs, static_cast<int32_t>(std::size(pairs))));
}

void F_AudioMasterGain(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Sets the gain of listener 0; F_AudioSetMasterGain takes the listener from the script.
  Audio_SetMasterGain(0, Real(argc, args, 0));
}
void F_AudioSetMasterGain(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_SetMasterGain(Int(argc, args, 0), Real(argc, args, 1));
}
void F_AudioGetMasterGain(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, Audio_GetMasterGain(Int(argc, args, 0)));
}
void F_AudioGetListenerCount(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // Must agree with the handlers that accept only index 0; raising the number alone would send
  // scripts to listeners that answer -1.
  RValue_SetReal(&result, 1.0);
}

// Registered without arguments; the listener index is read when one is passed (index 0
// otherwise), never past the arguments given.
void F_AudioGetListenerInfo(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (Int(argc, args, 0) != 0) {
    RValue_SetReal(&result, -1.0);
    return;
  }
  // These are fixed values. The mask entry stays 1 whatever audio_set_listener_mask has stored,
  // because that call changes the default mask and not this description.
  const AudioMapPair pairs[] = {
      {"name", "default", 0.0}, {"mask", nullptr, 1.0}, {"index", nullptr, 0.0}};
  RValue_SetReal(&result, Audio_CreateMap(pairs, 3));
}

void F_AudioGetListenerMask(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // Reads back the default mask, which F_AudioSetListenerMask replaces as a whole; a script that
  // wants to change one bit has to read, combine and write.
  RValue_SetReal(&result, Audio_GetDefaultListenerMask());
}
void F_AudioSetListenerMask(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The bits pass through unchanged, so a negative number sets the high bits as well.
  Audio_SetDefaultListenerMask(static_cast<uint32_t>(Int(argc, args, 0)));
}
void F_AudioFalloffSetModel(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_FalloffSetModel(Int(argc, args, 0));
}

// ---- Audio groups ----

void F_AudioGroupLoad(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The engine's yes or no becomes 1 or 0, as in the two handlers below.
  RValue_SetReal(&result, AudioGroup_LoadGroup(Int(argc, args, 0)) ? 1.0 : 0.0);
}
void F_AudioGroupUnload(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, AudioGroup_UnloadGroup(Int(argc, args, 0)) ? 1.0 : 0.0);
}
void F_AudioGroupIsLoaded(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_SetReal(&result, AudioGroup_IsLoaded(Int(argc, args, 0)) ? 1.0 : 0.0);
}
void F_AudioGroupLoadProgress(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Passes the engine's progress figure on as it is, without scaling or rounding it here.
  RValue_SetReal(&result, AudioGroup_Progress(Int(argc, args, 0)));
}
void F_AudioGroupName(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValueSetString(&result, AudioGroup_GetName(Int(argc, args, 0)));
}
void F_AudioGroupStopAll(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Audio_StopGroupVoices(Int(argc, args, 0));
}
// The gain (with its fade) of every asset of the group.
void F_AudioGroupSetGain(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Read once before the loop, so the conversions are not repeated for each asset.
  const int32_t group = Int(argc, args, 0);
  const float gain = Float(argc, args, 1);
  const int32_t ms = Int(argc, args, 2);
  // Goes through every asset, as the group itself is not asked for its members. The cost therefore
  // grows with the number of assets in the game and not with the size of the group, and a group
  // without assets changes nothing.
  for (int32_t i = 0; i < Audio_SoundAssetCount(); ++i) {
    // A slot may be empty, hence the null test before the group is compared. The index doubles as
    // the sound id for Audio_SoundGain. Buffer sounds and play queues are kept in tables of their
    // own and are not reached by this loop.
    const cAudio_Sound* s = Audio_GetSoundAsset(i);
    if (s != nullptr && s->audioGroup == group) Audio_SoundGain(i, gain, ms);
  }
}

// ---- System ----

void F_AudioSystem(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // Being wrapped, this never runs with "-noaudio"; the script then gets the untouched result and
  // not a written 0.
  RValue_SetReal(&result, Audio_EngineOn() ? 1.0 : 0.0);
}
void F_AudioSystemIsAvailable(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // Constant and registered without the wrapper, so a script cannot use it to find out that sound
  // is switched off.
  RValue_SetReal(&result, 1.0);
}
void F_AudioDebug(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // Only a number above 0 turns debugging on; 0 and negative numbers turn it off.
  Audio_SetDebug(Int(argc, args, 0) > 0);
}
void F_AudioSyncGroupDebug(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The number goes through unchanged, unlike the on-or-off test in F_AudioDebug.
  Audio_SetSyncGroupDebug(Int(argc, args, 0));
}

// The music built-ins of the old sound system only say they are gone.
template <const char* kMessage>
void F_Deprecated(RValue&, CInstance*, CInstance*, int32_t, Args) {
  // Printed through "%s", so a percent sign in a message would not be taken for a format.
  g_pOutputConsole->Output("%s", kMessage);
}
// Named arrays are needed because a string literal cannot itself be a template argument. Each
// array gives F_Deprecated a separate instance, and so a separate function pointer for the table.
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";

// Cannot share F_Deprecated, since a script that asks this question needs an answer: always 0, no
// music playing.
void F_AudioMusicIsPlaying(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  g_pOutputConsole->Output("audio_music_is_playing :: deprecated function\n");
  RValue_SetReal(&result, 0.0);
}

// Gives each wrapped handler its own function pointer at compile time, which keeps the table below
// constexpr.
template <BuiltinHandler kHandler>
constexpr BuiltinHandler Q = UnlessNoAudio<kHandler>;

// Each row is a script name, a handler and a count of arguments. A row without Q runs under
// "-noaudio" too, so its handler must not rely on a working engine. One handler may appear under
// several names, as F_AudioExists does for audio_exists (wrapped) and audio_sound_is_playable
// (bare).
constexpr BuiltinDef kAudioBuiltins[] = {
    {"MCI_command", F_MCICommand, 1},
    {"audio_listener_position", Q<F_AudioListenerPosition>, 3},
    {"audio_listener_velocity", Q<F_AudioListenerVelocity>, 3},
    {"audio_listener_orientation", Q<F_AudioListenerOrientation>, 6},
    {"audio_emitter_position", Q<F_AudioEmitterPosition>, 4},
    {"audio_emitter_velocity", Q<F_AudioEmitterVelocity>, 4},
    {"audio_system", Q<F_AudioSystem>, 0},
    {"audio_emitter_create", Q<F_AudioEmitterCreate>, 0},
    {"audio_emitter_free", Q<F_AudioEmitterFree>, 1},
    {"audio_play_sound", Q<F_AudioPlaySound>, 3},
    {"audio_play_sound_on", Q<F_AudioPlaySoundOn>, 4},
    {"audio_play_sound_at", Q<F_AudioPlaySoundAt>, 9},
    {"audio_falloff_set_model", Q<F_AudioFalloffSetModel>, 1},
    {"audio_stop_sound", Q<F_AudioStopSound>, 1},
    {"audio_pause_sound", Q<F_AudioPauseSound>, 1},
    {"audio_resume_sound", Q<F_AudioResumeSound>, 1},
    {"audio_pause_all", Q<F_AudioPauseAll>, 0},
    {"audio_resume_all", Q<F_AudioResumeAll>, 0},
    {"audio_is_playing", Q<F_AudioIsPlaying>, 1},
    {"audio_is_paused", Q<F_AudioIsPaused>, 1},
    {"audio_exists", Q<F_AudioExists>, 1},
    {"audio_system_is_available", F_AudioSystemIsAvailable, 0},
    {"audio_sound_is_playable", F_AudioExists, 1},
    {"audio_master_gain", Q<F_AudioMasterGain>, 1},
    {"audio_emitter_exists", Q<F_AudioEmitterExists>, 1},
    {"audio_get_type", Q<F_AudioGetType>, 1},
    {"audio_emitter_gain", Q<F_AudioEmitterGain>, 2},
    {"audio_emitter_pitch", Q<F_AudioEmitterPitch>, 2},
    {"audio_emitter_falloff", Q<F_AudioEmitterFalloff>, 4},
    {"audio_channel_num", Q<F_AudioChannelNum>, 1},
    {"audio_play_music", Q<F_Deprecated<kPlayMusic>>, 2},
    {"audio_stop_music", Q<F_Deprecated<kStopMusic>>, 0},
    {"audio_pause_music", Q<F_Deprecated<kPauseMusic>>, 0},
    {"audio_resume_music", Q<F_Deprecated<kResumeMusic>>, 0},
    {"audio_music_is_playing", Q<F_AudioMusicIsPlaying>, 0},
    {"audio_music_gain", Q<F_Deprecated<kMusicGain>>, 2},
    {"audio_sound_gain", Q<F_AudioSoundGain>, 3},
    {"audio_sound_pitch", Q<F_AudioSoundPitch>, 2},
    {"audio_stop_all", Q<F_AudioStopAll>, 0},
    {"audio_sound_length", Q<F_AudioSoundLength>, 1},
    {"audio_emitter_get_gain", Q<F_AudioEmitterGetGain>, 1},
    {"audio_emitter_get_pitch", Q<F_AudioEmitterGetPitch>, 1},
    {"audio_emitter_get_x", Q<F_AudioEmitterGetComponent<false, 0>>, 1},
    {"audio_emitter_get_y", Q<F_AudioEmitterGetComponent<false, 1>>, 1},
    {"audio_emitter_get_z", Q<F_AudioEmitterGetComponent<false, 2>>, 1},
    {"audio_emitter_get_vx", Q<F_AudioEmitterGetComponent<true, 0>>, 1},
    {"audio_emitter_get_vy", Q<F_AudioEmitterGetComponent<true, 1>>, 1},
    {"audio_emitter_get_vz", Q<F_AudioEmitterGetComponent<true, 2>>, 1},
    {"audio_listener_set_position", Q<F_AudioListenerSetPosition>, 4},
    {"audio_listener_set_velocity", Q<F_AudioListenerSetVelocity>, 4},
    {"audio_listener_set_orientation", Q<F_AudioListenerSetOrientation>, 7},
    {"audio_listener_get_data", Q<F_AudioListenerGetData>, 1},
    {"audio_set_master_gain", Q<F_AudioSetMasterGain>, 2},
    {"audio_get_master_gain", Q<F_AudioGetMasterGain>, 1},
    {"audio_sound_get_gain", Q<F_AudioSoundGetGain>, 1},
    {"audio_sound_get_pitch", Q<F_AudioSoundGetPitch>, 1},
    {"audio_get_name", Q<F_AudioGetName>, 1},
    {"audio_sound_set_track_position", Q<F_AudioSoundSetTrackPosition>, 2},
    {"audio_sound_get_track_position", Q<F_AudioSoundGetTrackPosition>, 1},
    {"audio_group_load", Q<F_AudioGroupLoad>, 1},
    {"audio_group_unload", Q<F_AudioGroupUnload>, 1},
    {"audio_group_is_loaded", Q<F_AudioGroupIsLoaded>, 1},
    {"audio_group_load_progress", Q<F_AudioGroupLoadProgress>, 1},
    {"audio_group_name", Q<F_AudioGroupName>, 1},
    {"audio_group_stop_all", Q<F_AudioGroupStopAll>, 1},
    {"audio_group_set_gain", Q<F_AudioGroupSetGain>, 3},
    {"audio_sound_get_listener_mask", Q<F_AudioSoundGetListenerMask>, 1},
    {"audio_sound_set_listener_mask", Q<F_AudioSoundSetListenerMask>, 2},
    {"audio_emitter_get_listener_mask", Q<F_AudioEmitterGetListenerMask>, 1},
    {"audio_emitter_set_listener_mask", Q<F_AudioEmitterSetListenerMask>, 2},
    {"audio_get_listener_mask", Q<F_AudioGetListenerMask>, 0},
    {"audio_set_listener_mask", Q<F_AudioSetListenerMask>, 1},
    {"audio_get_listener_info", Q<F_AudioGetListenerInfo>, 0},
    {"audio_get_listener_count", Q<F_AudioGetListenerCount>, 0},
    {"audio_sync_group_debug", Q<F_AudioSyncGroupDebug>, 1},
    {"audio_debug", Q<F_AudioDebug>, 1},
};

}  // namespace

// The count follows the array, so a new row is registered without further changes. The array lives
// as long as the program, so pointers into it stay valid.
void Audio_RegisterBuiltins() { CodeRegisterBuiltins(kAudioBuiltins, std::size(kAudioBuiltins)); }
