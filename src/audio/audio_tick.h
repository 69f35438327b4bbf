// The audio engine's per-frame update and its other hooks into the game loop: the
// "audio_system_status" event at game start and the debug overlay switches. Everything that
// changes with time happens in Audio_Tick, which the main loop runs once per iteration before
// the frame, holding "g_pBufferMutex", so no script runs during it.
#pragma once

#include <cstdint>

constexpr int32_t kAudioSystemStatusKind = 75;  // asynchronous event of the game start
constexpr int32_t kAudioOverlaySources = 16;    // overlay word: the mixer-source overlay
constexpr int32_t kAudioOverlaySyncGroup = 32;  // overlay word: the sync-group overlay

// One key of a map the engine hands to scripts: a text value when 'text' is not null, else a
// real.
struct AudioMapPair {
  const char* key;
  const char* text;
  double real;
};

// What the audio layer asks of the layers beside and above it: the game layer fills the table
// once at start-up, test fixtures the entries they need. A null entry does the least.
struct AudioEventHooks {
  // A new ds_map holding the pairs; null: -1, no map.
  int32_t (*createMap)(const AudioMapPair* pairs, int32_t count) = nullptr;
  // Queues the asynchronous event 'kind' with the map in async_load; null: none.
  void (*queueEvent)(int32_t map, int32_t kind) = nullptr;
  // Stores the debug overlay's whole flags word; null: nothing.
  void (*setOverlayFlags)(int32_t flags) = nullptr;
};

extern AudioEventHooks g_AudioEventHooks;

// A new map of the pairs through the hooks, or -1.
int32_t Audio_CreateMap(const AudioMapPair* pairs, int32_t count);

// The per-frame update (engine active only): groups, listener, fades, stopping voices, emitters.
void Audio_Tick();
// Queues {"event_type": "audio_system_status", "status": "available"} as kind 75, whether or not
// the engine is active. Once, right after the game has started.
void Audio_PostSystemStatus();
// The overlay switches: the mixer-source overlay (16) or none; the sync-group overlay (32) or
// none for group -1. Each stores the whole word.
void Audio_SetDebug(bool on);
void Audio_SetSyncGroupDebug(int32_t group);
