// The sync-group overlay: the group chosen by audio_sync_group_debug, its queued blocks with the
// play position, and one line per member, drawn through the audio overlay's drawing hooks.
#include <cstdio>

#include "audio/al.h"
#include "audio/alu_debug.h"
#include "audio/audio_sound.h"
#include "audio/audio_sync_group.h"
#include "audio/audio_voice.h"
#include "platform/mutex.h"

namespace {

constexpr uint32_t kOutline = 0xff000000;
constexpr uint32_t kWhite = 0xffffffff;
// Red sits in the lowest byte and alpha in the highest, so 0xff0000ff is red and 0xffff0000 is
// blue.
constexpr uint32_t kRed = 0xff0000ff;
constexpr uint32_t kYellow = 0xff00ffff;
constexpr uint32_t kBlue = 0xffff0000;
constexpr uint32_t kMagenta = 0xffff00ff;
constexpr uint32_t kGreen = 0xff00ff00;

// OggSync_SetDebugGroup does not check the id; the draw looks it up afresh, so a destroyed group
// is noticed there.
int32_t g_SyncDebugGroup = -1;  // the group shown, -1 for none

// The 0 stands if the call writes nothing.
int32_t SourceInt(uint32_t source, int32_t param) {
  int32_t value = 0;
  alGetSourcei(source, param, &value);
  return value;
}

}  // namespace

void OggSync_SetDebugGroup(int32_t id) { g_SyncDebugGroup = id; }

void Audio_SyncGroupDebugDraw() {
  const AudioDebugHooks& hooks = g_AudioDebugHooks;
  if (g_SyncDebugGroup == -1 || hooks.drawText == nullptr || hooks.drawRect == nullptr) return;
  const float line = hooks.lineHeight != nullptr ? hooks.lineHeight() : 14.0f;
  char text[512];
  SOggSyncGroup* g = OggSync_Find(g_SyncDebugGroup);
  if (g == nullptr) {
    std::snprintf(text, sizeof text, "Audio Sync Count %d", OggSync_SlotsInUse());
    hooks.drawText(10, 100, kOutline, kWhite, text);
    return;
  }
  // Held to the end of the draw so that members and position stay consistent; a pass of the group
  // waits for it meanwhile.
  MutexLock lock(*g->mutex);
  std::snprintf(text, sizeof text, "Audio Sync Count %d Debug %d, %d channels, %d fails",
                OggSync_SlotsInUse(), g_SyncDebugGroup, g->inUse, g->fails);
  hooks.drawText(10, 100, kOutline, kWhite, text);
  float y = 100 + 2 * line;
  const int32_t queued = SourceInt(g->source, AL_BUFFERS_QUEUED);
  // Blocks are 100 wide and 105 apart, so two of them start at x 10 and 115.
  for (int32_t i = 0; i < queued; ++i) hooks.drawRect(10.0f + 105.0f * i, y, 100, line, kWhite);
  if (queued > 0) {
    const int64_t offset = SourceInt(g->source, AL_SAMPLE_OFFSET);
    const int64_t channels = ALu_ChannelsFromFormat(g->format);
    // Turns the offset into bytes and then into hundredths of a 16384-byte block. In stereo,
    // offset 2048 gives 2048 * 100 * 2 * 2 / 16384 = 50, so the marker is drawn at x 60, halfway
    // along the first block.
    hooks.drawRect(10.0f + static_cast<float>(offset * 100 * 2 * channels / 16384), y, 1, line,
                   kRed);
  }
  std::snprintf(text, sizeof text, "%d buffers queued", queued);
  hooks.drawText(10, y, kOutline, kWhite, text);
  y += 2 * line;
  const int32_t state = AudioSource_State(g->source);
  for (int32_t i = 0; i < g->inUse && static_cast<size_t>(i) < g->members.size(); ++i) {
    const SOggChannel* m = g->members[static_cast<size_t>(i)].get();
    const cAudio_Sound* sound = m != nullptr ? m->sound : nullptr;
    const char* name = sound != nullptr && sound->name ? sound->name->c_str() : "NULL";
    const bool open = m != nullptr && m->info != nullptr;
    // The -1 asks for the whole stream rather than one link of it. The cast is needed because
    // ov_pcm_total takes a non-const pointer.
    const long long total =
        open && state != AL_INITIAL ? ov_pcm_total(const_cast<OggVorbis_File*>(&m->vf), -1) : 0;
    const int32_t channels = open ? m->info->channels : 1;
    const int32_t rate = open ? static_cast<int32_t>(m->info->rate) : 44100;
    const long long length = m != nullptr ? m->lengthFrames : 0;
    // The group position follows the longest member, so it is folded into this one's length: 25000
    // with a length of 10000 shows 5000. A length of 0 skips the division.
    const long long at = length > 0 ? g->position % length : 0;
    // The source state decides first. For a playing source, green means a gain above 0.01, and red
    // stays for a quieter member or one without a sound.
    uint32_t colour = kRed;
    if (state == AL_INITIAL) {
      colour = kYellow;
    } else if (state == AL_PAUSED) {
      colour = kBlue;
    } else if (state == AL_STOPPED) {
      colour = kMagenta;
    } else if (sound != nullptr && sound->gain > 0.01f) {
      colour = kGreen;
    }
    std::snprintf(text, sizeof text,
                  "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i, name,
                  total, channels, rate, length, at);
    hooks.drawText(10, y, kOutline, colour, text);
    y += line;
  }
}
