// Spatialisation: the speaker arrangement and 512-direction panning table of a device, and the
// per-source gains (distance model, cone, gain limits, energy-preserving pan) and Doppler pitch
// factor. Every table index is derived from a clamped value, so no position, direction or
// velocity, however large or NaN, reads outside the table.
#include "audio/alu.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// A quadrant is 128 entries of the 512-entry table. ALu_PanIndex holds the same layout as the
// literals 128, 256 and 512, so the table size cannot change without them.
constexpr int32_t kQuadrant = kALuPanTableSize / 4;

// Channel numbers of a gain set.
constexpr int32_t kFL = 0, kFR = 1, kFC = 2, kLFE = kALuChannelLFE, kBL = 4, kBR = 5, kBC = 6,
                  kSL = 7, kSR = 8;

struct Speaker {
  float angle;  // radians, 0 ahead, positive to the right
  int32_t channel;
};

// The panned speakers must stand in ascending angle order, because FillPanEntry searches
// neighbouring pairs. The LFE entry sits past 'panned' so that it takes no part in that search or
// in the sort.
struct Arrangement {
  int32_t outputChannels;
  int32_t panned;  // speakers in the table; an LFE entry follows them
  Speaker speakers[kALGainCount];
  int32_t frameOrder[kALGainCount];  // the channel at each frame position
};

// The built-in arrangement of a device format; false for a format without one.
bool ArrangementOf(int32_t format, Arrangement* a) {
  switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
      *a = {1, 1, {{0.0f, kFC}}, {kFC}};
      return true;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
      *a = {2, 2, {{-kHalfPi, kFL}, {kHalfPi, kFR}}, {kFL, kFR}};
      return true;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
      // Frames are front pair then back pair, the order the stereo channel weights and the
      // output device's four-channel layout both use.
      *a = {4, 4, {{-2.3561945f, kBL}, {-0.7853982f, kFL}, {0.7853982f, kFR}, {2.3561945f, kBR}},
            {kFL, kFR, kBL, kBR}};
      return true;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
      *a = {6, 5,
            {{-1.9198622f, kBL}, {-0.5235988f, kFL}, {0.0f, kFC}, {0.5235988f, kFR},
             {1.9198622f, kBR}, {0.0f, kLFE}},
            {kFL, kFR, kFC, kLFE, kBL, kBR}};
      return true;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
      *a = {7, 6,
            {{-kHalfPi, kSL}, {-0.5235988f, kFL}, {0.0f, kFC}, {0.5235988f, kFR}, {kHalfPi, kSR},
             {kPi, kBC}, {0.0f, kLFE}},
            {kFL, kFR, kFC, kLFE, kSL, kSR, kBC}};
      return true;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
      *a = {8, 7,
            {{-2.617994f, kBL}, {-kHalfPi, kSL}, {-0.5235988f, kFL}, {0.0f, kFC},
             {0.5235988f, kFR}, {kHalfPi, kSR}, {2.617994f, kBR}, {0.0f, kLFE}},
            {kFL, kFR, kFC, kLFE, kSL, kSR, kBL, kBR}};
      return true;
    default: return false;
  }
}

// The configuration has no settings: every key reads as its default.
const char* ConfigText(const char* /*key*/, const char* fallback) { return fallback; }

// Gives the direction that table entry p stands for, undoing ALu_PanIndex: within a quadrant the
// index grows with side / (ahead + side), so the tangent is f / (q - f). Entry 64 gives atan(64 /
// 64), 45 degrees right; 128 is right, 256 is behind (-pi) and 384 is left. f stays below q, so
// the divisor is at least 1.
float PanTableAngle(int32_t p) {
  const float q = static_cast<float>(kQuadrant);
  const float f = static_cast<float>(p % kQuadrant);
  const float a = std::atan(f / (q - f));
  switch (p / kQuadrant) {
    case 0: return a;
    case 1: return a + kHalfPi;
    case 2: return a - kPi;
    default: return a - kHalfPi;
  }
}

// Crossfades between the two speakers around theta with cosine and sine, whose squares add up to
// 1, so loudness holds as a source moves. With speakers at 0 and 30 degrees, a theta of 15 gives
// alpha 45 degrees and 0.707 to each. Only one or two cells are written, so the caller must have
// zeroed the entry.
void FillPanEntry(float* entry, float theta, const Speaker* speakers, int32_t n) {
  if (n == 1) {
    entry[speakers[0].channel] = 1.0f;
    return;
  }
  for (int32_t s = 0; s + 1 < n; ++s) {
    // The half-open range gives a direction exactly on a speaker to one pair only, and two
    // speakers at the same angle form an empty range, which avoids a division by zero.
    if (speakers[s].angle <= theta && theta < speakers[s + 1].angle) {
      const float alpha = kHalfPi * (theta - speakers[s].angle) /
                          (speakers[s + 1].angle - speakers[s].angle);
      entry[speakers[s].channel] = std::cos(alpha);
      entry[speakers[s + 1].channel] = std::sin(alpha);
      return;
    }
  }
  // Between the last speaker and the first, across the back.
  const float t = theta < speakers[0].angle ? theta + 2.0f * kPi : theta;
  // The back arc is a full turn less the span from first to last speaker. For stereo, theta -pi
  // becomes t = pi, and alpha = pi/2 × (pi/2) / pi = pi/4, so a source behind reaches both sides
  // equally.
  const float alpha = kHalfPi * (t - speakers[n - 1].angle) /
                      (2.0f * kPi + speakers[0].angle - speakers[n - 1].angle);
  entry[speakers[n - 1].channel] = std::cos(alpha);
  entry[speakers[0].channel] = std::sin(alpha);
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Scales v to length 1; a zero (or non-finite) length leaves it as it is.
void Normalise(float* v) {
  const float length = std::sqrt(Dot(v, v));
  if (length > 0.0f && length < INFINITY) {
    for (int i = 0; i < 3; ++i) v[i] /= length;
  }
}

// A vector in listener axes (right, up, backwards).
void ToListener(const float* v, const float* r, const float* u, const float* a, float* out) {
  out[0] = Dot(v, r);
  out[1] = Dot(v, u);
  // The at vector points ahead, so something in front gets a negative third coordinate; the pan
  // lookup negates it again.
  out[2] = -Dot(v, a);
}

// Yields ref / (ref + roll × (d - ref)): with ref 1, roll 1 and d 4 the gain is 0.25. A distance
// below ref gives more than 1 unless the caller clamps it first. A divisor of zero or less yields
// full gain.
double InverseAttenuation(double d, double ref, double roll) {
  if (ref <= 0.0) return 1.0;
  const double q = (d - ref) * roll + ref;
  return q > 0.0 ? ref / q : 1.0;
}

// With ref 1, max 11, roll 1 and d 6 the gain is 1 - 5 / 10 = 0.5. Distance is capped at max but
// not raised to ref, and a roll above 1 can push the result below zero; the source's minimum gain
// is applied later.
double LinearAttenuation(double d, double ref, double max, double roll) {
  if (max == ref) return 1.0;
  return 1.0 - ((d < max ? d : max) - ref) * roll / (max - ref);
}

// With d 4, ref 2 and roll 1 the gain is 2 to the power -1, or 0.5. The guard keeps zero distances
// out of the division and the negative power.
double ExponentAttenuation(double d, double ref, double roll) {
  return d > 0.0 && ref > 0.0 ? std::pow(d / ref, -roll) : 1.0;
}

// Clamped models use dc, the distance held within ref .. max, while the plain ones use the raw
// distance. When max is below ref no such range exists, and the clamped models return 1.
double Attenuation(const ALsource* s, float dist) {
  const double ref = s->referenceDistance;
  const double max = s->maxDistance;
  const double roll = s->rolloffFactor;
  double dc = dist > ref ? dist : ref;
  if (dc > max) dc = max;
  const bool clamps = !(max < ref);
  switch (s->distanceModel) {
    case AL_INVERSE_DISTANCE: return InverseAttenuation(dist, ref, roll);
    case AL_INVERSE_DISTANCE_CLAMPED: return clamps ? InverseAttenuation(dc, ref, roll) : 1.0;
    case AL_LINEAR_DISTANCE: return LinearAttenuation(dist, ref, max, roll);
    case AL_LINEAR_DISTANCE_CLAMPED: return clamps ? LinearAttenuation(dc, ref, max, roll) : 1.0;
    case AL_EXPONENT_DISTANCE: return ExponentAttenuation(dist, ref, roll);
    case AL_EXPONENT_DISTANCE_CLAMPED: return clamps ? ExponentAttenuation(dc, ref, roll) : 1.0;
    case AL_LINEAR_FADE_INVERSE_DISTANCE: {
      // The fade needs 0 < ref < max, which also keeps both divisions below valid. At ref the
      // result is 1; at max or beyond the base is 0 and the exponent 1, so the source is silent.
      if (!(ref < max) || ref <= 0.0) return 1.0;
      const double q = (dc - ref) * roll + ref;
      return q > 0.0 ? std::pow((max - dc) / (max - ref), dc / max) * (ref / q) : 1.0;
    }
    case AL_LINEAR_FADE_EXPONENT_DISTANCE:
      if (!(ref < max) || ref <= 0.0) return 1.0;
      return std::pow((max - dc) / (max - ref), dc / max) * std::pow(dc / ref, -roll);
    default: return 1.0;
  }
}

// The cone gain for the angle (degrees) between the source's direction and the listener.
float ConeGain(const ALsource* s, float phi) {
  const float inner = s->coneInnerAngle;
  const float outer = s->coneOuterAngle;
  if (phi < inner) return 1.0f;
  if (phi > outer) return s->coneOuterGain;
  if (!(outer > inner)) return 1.0f;  // on the edge of a cone without a fade zone
  // With inner 60, outer 120, outer gain 0.2 and phi 90, this is 0.5 × -0.8 + 1 = 0.6.
  return (phi - inner) / (outer - inner) * (s->coneOuterGain - 1.0f) + 1.0f;
}

// Uses only the velocity parts along the line from source to listener. With ss 343, f 1, a still
// listener and a source approaching at 34.3, the factor is 343 / 308.7, about 1.11. A zero factor
// returns early because k divides by it.
float DopplerPitch(const ALsource* s, const ALCcontext* c, const float* toListener,
                   const float* sourceVelocity, const float* listenerVelocity) {
  const float f = s->dopplerFactor * c->dopplerFactor;
  if (f == 0.0f) return 1.0f;
  const float ss = c->speedOfSound * c->dopplerVelocity;
  const float k = ss / f;
  // For positive f, a speed of k or more would make the divisor zero or negative. Replacing it
  // with k - 1 leaves a divisor of exactly f: at k 343 and f 1, a speed of 400 becomes 342 and the
  // divisor 1.
  auto limit = [k](float v) { return v >= k ? k - 1.0f : (v <= -k ? 1.0f - k : v); };
  const float vls = limit(Dot(toListener, listenerVelocity));
  const float vss = limit(Dot(toListener, sourceVelocity));
  return (ss - vls * f) / (ss - vss * f);
}

}  // namespace

// Builds the table that ALu_CalcSourceParams reads, so it must run before mixing and again if the
// device format changes. A format without an arrangement leaves the table zeroed and the channel
// count as it was.
void ALu_InitPanning(ALCdevice* device) {
  if (device == nullptr) return;
  std::memset(device->panningTable, 0, sizeof device->panningTable);
  Arrangement a;
  if (!ArrangementOf(device->format, &a)) return;
  device->outputChannels = a.outputChannels;
  float angles[kALGainCount];
  int32_t channels[kALGainCount];
  // Angles and channels go into parallel arrays because the arrangement call may move and re-sort
  // them in place. They are copied back before the table is filled, since the fill depends on the
  // final order.
  for (int32_t i = 0; i < a.panned; ++i) {
    angles[i] = a.speakers[i].angle;
    channels[i] = a.speakers[i].channel;
  }
  ALu_SetSpeakerArrangement("layout", angles, channels, a.panned);
  // The "stereodup" and "scalemix" flags are read for completeness; neither changes the mix.
  (void)ConfigText("stereodup", "0");
  (void)ConfigText("scalemix", "0");
  for (int32_t i = 0; i < a.panned; ++i) a.speakers[i] = {angles[i], channels[i]};
  for (int32_t p = 0; p < kALuPanTableSize; ++p) {
    FillPanEntry(device->panningTable[p], PanTableAngle(p), a.speakers, a.panned);
  }
  // Table entries are indexed by channel number, whereas gains follow frame position; this map
  // joins the two. Quad, for example, maps position 2 to kBL.
  for (int32_t i = 0; i < kALGainCount; ++i) {
    device->speakerChannels[i] = i < a.outputChannels ? a.frameOrder[i] : 0;
  }
}

// Turns a direction (re ahead, im to the right) into a table index without trigonometry. Equal
// parts give q = 64.5 and index 64; the same point behind gives 256 - 64 = 192, and on the left
// ahead 512 - 64 = 448. A zero vector gives 0. The final modulo folds 512, reached just left of
// straight ahead, back to 0.
int32_t ALu_PanIndex(float re, float im) {
  const float d = std::fabs(re) + std::fabs(im);
  int32_t p = 0;
  if (d > 0.0f) {
    float q = std::fabs(im) * 128.0f / d + 0.5f;
    if (!(q >= 0.0f)) q = 0.0f;  // NaN from infinite components
    if (q > 128.5f) q = 128.5f;
    p = static_cast<int32_t>(q);
  }
  if (re < 0.0f) p = 256 - p;
  if (im < 0.0f) p = 512 - p;
  return p % kALuPanTableSize;
}

// Computes one gain per output position plus the pitch factor, and leaves the source unchanged, so
// the mixing pass can call it twice for a source that has just started. Source vectors first
// become listener-relative, then distance, cone and limits give one gain, which panning spreads
// over the speakers.
void ALu_CalcSourceParams(const ALsource* s, const ALCcontext* c, const ALCdevice* device,
                          float gain, ALuSourceParams* params) {
  // lv stays zero for a relative source, whose Doppler shift then comes from its own velocity
  // alone.
  float pos[3], sv[3], lv[3] = {}, dir[3];
  if (s->relative == 0) {
    float at[3], up[3], right[3];
    std::memcpy(at, c->listenerAt, sizeof at);
    std::memcpy(up, c->listenerUp, sizeof up);
    Normalise(at);
    Normalise(up);
    // The cross product of at and up: at (0, 0, -1) and up (0, 1, 0) give right (1, 0, 0). It is
    // normalised again because it comes out shorter than 1 when the two are not perpendicular.
    right[0] = at[1] * up[2] - up[1] * at[2];
    right[1] = up[0] * at[2] - at[0] * up[2];
    right[2] = at[0] * up[1] - up[0] * at[1];
    Normalise(right);
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = s->position[i] - c->listenerPosition[i];
    ToListener(d, right, up, at, pos);
    ToListener(s->velocity, right, up, at, sv);
    ToListener(c->listenerVelocity, right, up, at, lv);
    ToListener(s->direction, right, up, at, dir);
  } else {
    std::memcpy(pos, s->position, sizeof pos);
    std::memcpy(sv, s->velocity, sizeof sv);
    std::memcpy(dir, s->direction, sizeof dir);
  }
  const float dist = std::sqrt(Dot(pos, pos));
  float toListener[3] = {-pos[0], -pos[1], -pos[2]};
  Normalise(toListener);
  Normalise(dir);

  const float a = static_cast<float>(Attenuation(s, dist));
  float phi = 90.0f;
  if (Dot(dir, dir) > 0.0f) {
    float cosine = Dot(toListener, dir);
    // Rounding can leave the product of two unit vectors slightly outside -1 .. 1, where acos
    // returns NaN.
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    phi = std::acos(cosine) * 180.0f / kPi;
  }
  // The limits apply before the listener gain, so that gain can still take the result outside
  // them. The minimum is tested last and wins if it exceeds the maximum.
  float g = ConeGain(s, phi) * a * gain;
  if (g > s->maxGain) g = s->maxGain;
  if (g < s->minGain) g = s->minGain;
  g *= c->listenerGain;

  std::memset(params->gains, 0, sizeof params->gains);
  int32_t oc = device->outputChannels;
  oc = oc < 0 ? 0 : (oc > kALGainCount ? kALGainCount : oc);
  // A flat source skips panning and Doppler, but distance, cone and limits have already shaped g.
  if (s->flat != 0) {
    params->pitchFactor = 1.0f;
    for (int32_t i = 0; i < oc; ++i) params->gains[i] = g;
    return;
  }
  params->pitchFactor = DopplerPitch(s, c, toListener, sv, lv);

  // Dividing by at least the reference distance makes the pan vector shorter than 1 for near
  // sources, which spreads them over the speakers. On stereo, a source 1 to the right with
  // reference distance 2 has direct 0.5: right gets 0.5 + 0.707 × 0.5 = 0.854 of g and left 0.354.
  // Height also shortens the vector, so a source overhead spreads too.
  const float dp = dist > s->referenceDistance ? dist : s->referenceDistance;
  float x = pos[0];
  float z = pos[2];
  if (dp > 0.0f) {
    x /= dp;
    z /= dp;
  }
  const float* entry = device->panningTable[ALu_PanIndex(-z, x)];
  float direct = std::sqrt(x * x + z * z);
  if (!(direct <= 1.0f)) direct = direct > 1.0f ? 1.0f : 0.0f;  // rounding, or NaN
  // With this share at each of oc positions the squares add up to 1, matching the energy of a
  // panned source.
  const float ambient = oc > 0 ? 1.0f / std::sqrt(static_cast<float>(oc)) : 0.0f;
  for (int32_t i = 0; i < oc; ++i) {
    const int32_t k = device->speakerChannels[i];
    if (k == kALuChannelLFE) {
      // The LFE has no cell filled in the table, so it takes the whole gain whatever the
      // direction.
      params->gains[i] = g;
    } else if (k >= 0 && k < kALGainCount) {
      params->gains[i] = (direct * entry[k] + ambient * (1.0f - direct)) * g;
    }
  }
}

// ---- Speaker-angle text ----

namespace {

// Matching is exact and case-sensitive. No name maps to the LFE, so text cannot give it an angle.
int32_t SpeakerChannel(const char* name) {
  static constexpr struct {
    const char* longName;
    const char* shortName;
    int32_t channel;
  } kNames[] = {{"front-left", "fl", kFL}, {"front-right", "fr", kFR}, {"front-center", "fc", kFC},
                {"back-left", "bl", kBL},  {"back-right", "br", kBR},  {"back-center", "bc", kBC},
                {"side-left", "sl", kSL},  {"side-right", "sr", kSR}};
  for (const auto& n : kNames) {
    if (std::strcmp(name, n.longName) == 0 || std::strcmp(name, n.shortName) == 0) return n.channel;
  }
  return -1;
}

// Handles one "name=degrees" entry, which is bounded by length and not terminated: "fl = -30"
// yields the name "fl" and -30 degrees, stored as radians. A bad entry leaves the angles
// untouched, as does a known speaker that this layout lacks.
void ApplySpeakerEntry(const char* key, const char* entry, size_t length, float* angles,
                       const int32_t* channels, int32_t count) {
  const char* eq = static_cast<const char*>(std::memchr(entry, '=', length));
  if (eq == nullptr || eq == entry) return;
  // Both 256-byte buffers rely on the caller limiting the whole text to 255 characters, which
  // leaves room for the terminator.
  char name[256];
  size_t nameLength = static_cast<size_t>(eq - entry);
  while (nameLength > 0 && entry[nameLength - 1] == ' ') --nameLength;
  std::memcpy(name, entry, nameLength);
  name[nameLength] = '\0';
  const int32_t channel = SpeakerChannel(name);
  if (channel < 0) {
    g_pDebugConsole->Output("Unknown speaker for %s: \"%s\"\n", key, name);
    return;
  }
  char value[256];
  const size_t valueLength = length - static_cast<size_t>(eq + 1 - entry);
  std::memcpy(value, eq + 1, valueLength);
  value[valueLength] = '\0';
  const char* v = value;
  while (*v == ' ') ++v;
  const long degrees = std::strtol(v, nullptr, 10);
  if (degrees < -180 || degrees > 180) {
    g_pDebugConsole->Output("Invalid angle for speaker \"%s\": %ld\n", name, degrees);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (channels[i] == channel) {
      angles[i] = static_cast<float>(degrees) * kPi / 180.0f;
      return;
    }
  }
}

}  // namespace

// Applies all entries first and sorts afterwards, since a moved speaker may pass its neighbours
// and FillPanEntry needs ascending angles. Later entries for the same speaker replace earlier
// ones.
void ALu_ParseSpeakerArrangement(const char* key, const char* text, float* angles,
                                 int32_t* channels, int32_t count) {
  if (text == nullptr || angles == nullptr || channels == nullptr || text[0] == '\0') return;
  if (key == nullptr) key = "";
  count = count < 0 ? 0 : (count > kALGainCount ? kALGainCount : count);
  const size_t textLength = strnlen(text, 255);
  size_t i = 0;
  while (i < textLength) {
    size_t end = i;
    while (end < textLength && text[end] != ',') ++end;
    // An empty entry has no '=' and is ignored. The scan stops on a comma or at the end, and the
    // separator skip then moves past it, so the loop always progresses.
    ApplySpeakerEntry(key, text + i, end - i, angles, channels, count);
    i = end;
    while (i < textLength && (text[i] == ',' || text[i] == ' ')) ++i;
  }
  for (int32_t a = 0; a + 1 < count; ++a) {  // selection sort by angle, channels alongside
    int32_t least = a;
    for (int32_t b = a + 1; b < count; ++b) {
      if (angles[b] < angles[least]) least = b;
    }
    if (least == a) continue;
    const float angle = angles[a];
    const int32_t channel = channels[a];
    // Angle and channel must swap together, or a speaker would take another one's position.
    angles[a] = angles[least];
    channels[a] = channels[least];
    angles[least] = angle;
    channels[least] = channel;
  }
}

void ALu_SetSpeakerArrangement(const char* key, float* angles, int32_t* channels, int32_t count) {
  ALu_ParseSpeakerArrangement(key, ConfigText(key, ""), angles, channels, count);
}
