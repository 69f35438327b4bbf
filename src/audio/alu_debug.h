// The "Audio Debug!" overlay: one row per mixer source (id, buffer, queue counts, gain, name,
// offset) and a bar per queued buffer with a play cursor. Audio sits beside the drawing services,
// so it draws through a hook table that the game layer fills; with a hook missing nothing is drawn.
// Main thread only.
#pragma once

#include <cstdint>

// The drawing services and the voice table the overlay reads. Colours are 32-bit words with red
// in the low byte.
struct AudioDebugHooks {
  // Outlined text at (x, y).
  void (*drawText)(float x, float y, uint32_t outline, uint32_t colour, const char* text) = nullptr;
  void (*drawRect)(float x, float y, float width, float height, uint32_t colour) = nullptr;
  // Pixel width of the first 'maxLength' bytes of 'text'.
  int32_t (*textWidth)(const char* text, int32_t maxLength) = nullptr;
  float (*lineHeight)() = nullptr;
  // True when the audio engine's voice at 'index' is playing; null counts as no voice.
  bool (*voicePlaying)(int32_t index) = nullptr;
};
extern AudioDebugHooks g_AudioDebugHooks;

// Draws the overlay for the current context (nothing without one), under the context lock.
void AudioDebug_Draw();
