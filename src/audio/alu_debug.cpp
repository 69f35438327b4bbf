// The "Audio Debug!" overlay. Rows are laid out in columns measured in widths of "M" runs; every
// value is formatted here and drawn through the game layer's hooks.
#include "audio/alu_debug.h"

#include <cstdarg>
#include <cstdio>

#include "audio/al_internal.h"

// The hooks are null until the game layer fills them. DrawText and the row functions call them
// unchecked and rely on the test in AudioDebug_Draw.
AudioDebugHooks g_AudioDebugHooks;

namespace {

constexpr uint32_t kOutline = 0x0FF00000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kCursor = 0xFFFF0000;
constexpr int32_t kAllBytes = 0x7FFFFFFF;

// Declared apart from its body because GCC does not accept a trailing attribute on a definition.
// It has the compiler check the arguments from the sixth on against the format, the fifth.
void DrawText(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void DrawText(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Text longer than 255 characters is cut off, still with its terminating zero.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_AudioDebugHooks.drawText(x, y, outline, colour, text);
}

uint32_t RowColour(int32_t state) {
  switch (state) {
    case AL_PLAYING: return 0xFFFFFFFF;
    case AL_PAUSED: return 0xFF00FFFF;
    case AL_STOPPED: return 0xFF0000FF;
    // 0 doubles as the signal to skip the source, so no visible state may use it as its colour.
    default: return 0;  // initial: no row
  }
}

// Shows the gain in 1/65536 units, so 0.5 prints as 32768. Values beyond the int32 range are
// limited to it and NaN gives 0, as the cast would otherwise be undefined.
int32_t GainText(float gain) {
  const float v = gain * 65536.0f;
  if (!(v > -2147483648.0f)) return v == v ? INT32_MIN : 0;
  return v >= 2147483647.0f ? INT32_MAX : static_cast<int32_t>(v);
}

// The queue's bars from x: each buffer's id, and the play cursor on the current one.
void DrawQueueLocked(const ALsource* s, float x, float y, float line, uint32_t colour) {
  for (const ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext) {
    g_AudioDebugHooks.drawRect(x, y, 100.0f, line, colour);
    DrawText(x + 40.0f, y, 0, kCursor, "%u", b->id);
    if (b == s->currentBuffer) {
      // The bar is 100 wide, so the cursor's place is a percentage: frame 24,000 of 96,000 lands
      // at 25. The product needs 64 bits, since a 32-bit offset times 100 can overflow.
      const int64_t at =
          b->frameCount > 0 ? int64_t{s->offset} * 100 / int64_t{b->frameCount} : 0;
      g_AudioDebugHooks.drawRect(x + static_cast<float>(at), y, 1.0f, line, kCursor);
    }
    x += 105.0f;
  }
}

void DrawRowLocked(const ALsource* s, float y, float line, float w3, float w5, float w8,
                   uint32_t colour) {
  // Source ids start at 1 and voice indices at 0, so source 1 is looked up as voice 0. Without a
  // playing voice the row shows -1 and "none" even when a buffer is set.
  const bool attached = g_AudioDebugHooks.voicePlaying != nullptr &&
                        g_AudioDebugHooks.voicePlaying(static_cast<int32_t>(s->id) - 1);
  const ALbuffer* current = s->currentBuffer;
  float x = 10.0f;
  DrawText(x, y, kOutline, colour, "%u", s->id);
  x = w3 + 10.0f;
  DrawText(x, y, kOutline, colour, "%d",
           attached && current != nullptr ? static_cast<int32_t>(current->id) : -1);
  x += w3;
  DrawText(x, y, kOutline, colour, "%d", s->buffersProcessed);
  x += w3;
  DrawText(x, y, kOutline, colour, "%d", s->buffersQueued);
  x += w3;
  DrawText(x, y, kOutline, colour, "%d", GainText(s->appliedGain));
  x += w5;
  if (attached && current != nullptr && current->name != nullptr) {
    DrawText(x, y, kOutline, colour, "%-10s", current->name);
  } else {
    DrawText(x, y, kOutline, colour, "none");
  }
  x += 2.0f * w8;
  DrawText(x, y, kOutline, colour, "%08x", s->offset);
  x += w8;
  DrawQueueLocked(s, x, y, line, colour);
}

}  // namespace

void AudioDebug_Draw() {
  const AudioDebugHooks& h = g_AudioDebugHooks;
  // voicePlaying is not tested here because the overlay can do without it.
  if (h.drawText == nullptr || h.drawRect == nullptr || h.textWidth == nullptr ||
      h.lineHeight == nullptr) {
    return;
  }
  const float w3 = static_cast<float>(h.textWidth("MMM", kAllBytes));
  const float w5 = static_cast<float>(h.textWidth("MMMMM", kAllBytes));
  const float w8 = static_cast<float>(h.textWidth("MMMMMMMM", kAllBytes));
  const float line = h.lineHeight();
  // Held until the last row is drawn, so that no source or buffer is unlinked while the lists are
  // walked. The mixing passes wait for that long.
  ALContextLock lock;
  const ALCcontext* context = lock.context();
  if (context == nullptr) return;
  DrawText(10.0f, 100.0f, kOutline, kWhite, "Audio Debug!");
  DrawText(10.0f, 100.0f + line, kOutline, kWhite, "Active Sources");
  float y = 100.0f + 2.0f * line;
  for (const ALsource* s = context->activeHead; s != nullptr; s = s->next) {
    const uint32_t colour = RowColour(s->state);
    // Skipped before y moves on, so initial sources leave no gap between the rows.
    if (colour == 0) continue;
    DrawRowLocked(s, y, line, w3, w5, w8, colour);
    y += line;
  }
}
