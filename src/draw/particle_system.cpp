// The system table, particle creation, emitters and the per-step update. Random numbers are
// drawn in a fixed order (speed, direction, angle, life, colour, size, frame offset, seed at
// each birth), so a seeded run gives the same particles. Particles born while a system ages are
// aged in the same pass; those born of such newborns wait for the next step, which bounds a
// pass however types spawn each other at death.
#include "draw/particle_system.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "draw/particle_types.h"
#include "platform/colour.h"
#include "platform/console.h"
#include "platform/random.h"
#include "vm/errors.h"

// Keeps particle systems in a table of slots, where a system's index is its handle. A step ages
// the particles and lets them spawn others, drops the dead, moves and recolours the survivors,
// then lets streaming emitters add new ones. Births from scripts, spawns and emitters go through
// one checked creation path, which appends to the system's array up to its limit. The array is
// sized ahead of the particle count, so creation can move the records and references into it don't
// outlive a birth. Layer work is handed to the hooks declared here, and each is tested for null
// before its call.
ParticleLayerHooks g_ParticleLayerHooks;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr int32_t kParticleGrowth = 100;  // array slots added when full

// A null slot is a free index. The systems are held by pointer, so their addresses stay put when
// the table grows.
struct SystemTable {
  std::vector<std::unique_ptr<CParticleSystem>> slots;
  // Emitters in use over all systems. Creating and destroying emitters must keep it in step, as
  // ParticleEmitter_CountLive returns it without a walk.
  int32_t liveEmitters = 0;
};
SystemTable g_Systems;

// Uniform in [a, b]: a without a draw when b - a <= 0.
double RandomIn(double a, double b) { return b - a <= 0.0 ? a : a + Random_Real(1.0) * (b - a); }

// Distributions 1 and 2 sample a bell curve by rejection: x is drawn from -3 to 3 and kept with
// chance exp(-x*x/2). Distribution 1 maps x = 0 to the middle of [a, b]. Distribution 2 moves the
// negative half up by 6, so values gather at both ends: x = 0.3 lands at 0.05 of the range and x =
// -0.3 at 0.95. The number of draws varies with the rejections, and an empty range takes none.
double RandomDistributed(double a, double b, int32_t distribution) {
  if (b - a <= 0.0) return a;
  if (distribution != 1 && distribution != 2) return a + Random_Real(1.0) * (b - a);
  double x = 0.0;
  for (;;) {
    x = (Random_Real(1.0) - 0.5) * 6.0;
    const double p = std::exp(-x * x * 0.5);
    if (p > Random_Real(1.0)) break;
  }
  if (distribution == 1) return a + (x + 3.0) * (1.0 / 6.0) * (b - a);
  if (x < 0.0) x += 6.0;
  return a + x * (1.0 / 6.0) * (b - a);
}

// Goes through int32_t because converting a double beyond 255 straight to a byte is undefined. The
// fraction is cut and the rest wraps modulo 256, so 300.7 gives 44.
uint8_t Channel(double v) { return static_cast<uint8_t>(static_cast<int32_t>(v)); }

// Modes 3 and 4 read the six colour slots as min and max pairs, one pair per channel, while mode 5
// takes a single random weight between two whole colours. Modes 1 and 2 fall to the default and
// start at the first colour; UpdateLooks blends them from there.
uint32_t BirthColour(const CParticleType& t) {
  const int32_t* c = t.colour;
  switch (t.colourMode) {
    case 3: {
      const double r = RandomDistributed(c[0], c[1], 0);
      const double g = RandomDistributed(c[2], c[3], 0);
      const double b = RandomDistributed(c[4], c[5], 0);
      ColourBytes bytes;
      ColourBytes_Set(bytes, Channel(r), Channel(g), Channel(b));
      return ColourBytes_ToColour(bytes);
    }
    case 4: {
      // Hue, saturation and value are cut to whole numbers before the conversion.
      const double h = std::trunc(RandomDistributed(c[0], c[1], 0));
      const double s = std::trunc(RandomDistributed(c[2], c[3], 0));
      const double v = std::trunc(RandomDistributed(c[4], c[5], 0));
      HSVColour hsv;
      HSVColour_Set(hsv, static_cast<float>(h), static_cast<float>(s), static_cast<float>(v));
      return HSVToColour(hsv);
    }
    case 5:
      return MergeColour(static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]),
                         static_cast<float>(Random_Real(1.0)));
    default:
      return static_cast<uint32_t>(c[0]);
  }
}

// The order of the statements is the order of the random draws, so moving one changes what a
// seeded run produces.
void InitRecord(CParticle& p, float x, float y, int32_t type, const CParticleType& t) {
  // The slot may hold a dead particle's record, since Compact leaves old data beyond the count.
  p = CParticle{};
  p.alive = true;
  p.type = type;
  p.x = p.xprevious = x;
  p.y = p.yprevious = y;
  p.speed = static_cast<float>(RandomIn(t.speedMin, t.speedMax));
  p.direction = static_cast<float>(RandomIn(t.dirMin, t.dirMax));
  p.angle = static_cast<float>(RandomIn(t.angMin, t.angMax));
  // The fraction is cut, so a drawn life of 0.9 becomes 0 and the particle dies the first time it
  // is aged.
  p.life = static_cast<int32_t>(RandomIn(t.lifeMin, t.lifeMax));
  p.age = 0;
  p.colour = BirthColour(t);
  p.alpha = t.alphaStart;
  p.size = static_cast<float>(RandomIn(t.sizeMin, t.sizeMax));
  p.frameOffset = t.randomFrame ? Random_Int(10000) : 0;
  p.seed = Random_Int(100000);
}

// Makes room for 'more' particles beyond the count. The array grows by at least 100 slots and
// at least doubles, so a system that keeps growing copies each record a bounded number of times.
void Reserve(CParticleSystem& s, int32_t more) {
  const size_t need = static_cast<size_t>(s.count) + static_cast<size_t>(more);
  if (need > s.particles.size()) {
    // From an empty array one particle gives 101 slots; the 102nd gives 202 and the 203rd gives
    // 404. The resize may move the records, so references into the array are invalid afterwards.
    s.particles.resize(std::max(need + kParticleGrowth, s.particles.size() * 2));
  }
}

// Creates 'number' particles; the system and type are known to exist. Creation stops at the
// system's limit.
void CreateChecked(CParticleSystem& s, float x, float y, int32_t type, int32_t number) {
  const CParticleType* t = ParticleType_Get(type);
  for (int32_t n = 0; n < number && s.count < kMaxParticlesPerSystem; ++n) {
    Reserve(s, 1);
    InitRecord(s.particles[static_cast<size_t>(s.count)], x, y, type, *t);
    ++s.count;
  }
}

// Creation with the console lines of a missing system or type; the new particles' first index.
int32_t CreateReported(int32_t ind, float x, float y, int32_t type, int32_t number) {
  CParticleSystem* s = ParticleSystem_Get(ind);
  if (s == nullptr) {
    g_pOutputConsole->Output("part_particles_create :: particle system does not exist!\n");
    return -1;
  }
  if (!ParticleType_Exists(type)) {
    g_pOutputConsole->Output("part_particles_create :: particle type does not exist!\n");
    return -1;
  }
  // New particles are appended, so they run from this index to the count. When none is made,
  // because the number is not positive or the system is full, the index equals the count and a
  // caller's loop over them is empty.
  const int32_t first = s->count;
  if (number > 0) CreateChecked(*s, x, y, type, number);
  return first;
}

// A triangle wave of period 4 over t in [0, 4): -1 at 0, 1 at 2.
float Tri(float t) { return (t > 2.0f ? 4.0f - t : t) - 1.0f; }

// Moves the live particles to the front in order; the count becomes theirs.
void Compact(CParticleSystem& s) {
  int32_t live = 0;
  for (int32_t i = 0; i < s.count; ++i) {
    if (!s.particles[static_cast<size_t>(i)].alive) continue;
    if (i != live) s.particles[static_cast<size_t>(live)] = s.particles[static_cast<size_t>(i)];
    ++live;
  }
  s.count = live;
}

// Compacts when the ageing pass ends, also when a spawn error leaves it early.
struct CompactOnExit {
  CParticleSystem& s;
  ~CompactOnExit() { Compact(s); }
};

// Dead particles are only marked here and removed at the end, so indices hold still during the
// pass. A particle whose type is gone still ages and dies, but spawns nothing.
void AgeParticles(int32_t ind, CParticleSystem& s) {
  CompactOnExit compact{s};
  // Particles born during the pass are aged in it too, but only those born of particles that
  // were there when it began: a newborn's own spawns wait for the next step.
  const int32_t startCount = s.count;
  int32_t limit = -1;
  for (int32_t i = 0;; ++i) {
    // The end is fixed once the original particles are done. With 3 at the start and 2 born of
    // them, limit becomes 5 at i = 3; particles 3 and 4 are aged, and one born of particle 3 at
    // index 5 is left for the next step.
    if (i >= startCount && limit < 0) limit = s.count;
    if (i >= (limit < 0 ? s.count : limit)) break;
    CParticle& p = s.particles[static_cast<size_t>(i)];
    const CParticleType* t = ParticleType_Get(p.type);
    ++p.age;
    // Copied because a spawn can grow the array and leave p dangling. For the same reason p.alive
    // is cleared before the death spawn, and the code after it indexes the array again.
    const float px = p.x, py = p.y;
    if (p.age >= p.life) {
      p.alive = false;
      if (t != nullptr && t->deathNumber > 0) {
        CreateReported(ind, px, py, t->deathType, t->deathNumber);
      }
    }
    if (!s.particles[static_cast<size_t>(i)].alive || t == nullptr) continue;
    int32_t n = t->stepNumber;
    // A negative number means one spawn with a chance of 1 in |n|: for -4, a draw below 0.25 gives
    // 0 after the cut and so one particle. Negating as a double avoids overflow at INT32_MIN.
    if (n < 0) n = static_cast<int32_t>(Random_Real(1.0) * -static_cast<double>(n)) == 0 ? 1 : 0;
    if (n <= 0) continue;
    if (t->stepType == s.particles[static_cast<size_t>(i)].type) {
      ReportError("Error: a particle cannot spawn another of the same type");
      continue;
    }
    CreateReported(ind, px, py, t->stepType, n);
  }
}

// Directions are in degrees counter-clockwise while y grows downwards, hence the negated sines.
// The increments change the stored speed and direction for good; the wiggles bend only this step's
// move.
void MoveParticle(CParticle& p, const CParticleType& t) {
  p.xprevious = p.x;
  p.yprevious = p.y;
  p.speed += t.speedIncr;
  if (p.speed < 0.0f) p.speed = 0.0f;
  p.direction += t.dirIncr;
  p.angle += t.angIncr;
  // Gravity is added as a vector and the sum turned back into speed and direction. Speed 3 at
  // direction 0 with gravity 3 towards 270 gives vx = 3 and vy = 3; atan2 yields 45, so the
  // direction becomes 315 and the speed about 4.24.
  if (t.gravAmount != 0.0f) {
    const float d = p.direction * kDegToRad, e = t.gravDir * kDegToRad;
    const float vy = -p.speed * std::sin(d) - t.gravAmount * std::sin(e);
    const float vx = p.speed * std::cos(d) + t.gravAmount * std::cos(e);
    if (vx != 0.0f) {
      const float a = std::atan2(vy, vx) * (180.0f / kPi);
      p.direction = a <= 0.0f ? -a : 360.0f - a;
    } else if (vy > 0.0f) {
      p.direction = 270.0f;
    } else if (vy < 0.0f) {
      p.direction = 90.0f;
    }  // no motion at all: the direction stays
    // Brings the direction into one turn. A particle without motion kept its old one, which
    // dirIncr may have carried further: 725 becomes 5.
    p.direction -= 360.0f * std::floor(p.direction / 360.0f);
    p.speed = std::sqrt(vx * vx + vy * vy);
  }
  // The direction wiggle repeats every 24 steps and the speed wiggle every 20. The seed shifts the
  // phase, so particles born together don't sway in unison. A remainder of 12 gives Tri(2) = 1,
  // the full wiggle; 0 gives -1.
  const float wd = Tri(static_cast<float>((p.age + 3 * p.seed) % 24) / 6.0f);
  const float ws = Tri(static_cast<float>((p.age + 4 * p.seed) % 20) / 5.0f);
  const float dir = (p.direction + wd * t.dirWiggle) * kDegToRad;
  // Only the stored speed is held at 0 or above; a large wiggle can make this sum negative and
  // move the particle backwards for a step.
  const float speed = p.speed + ws * t.speedWiggle;
  p.x += std::cos(dir) * speed;
  p.y -= std::sin(dir) * speed;
}

void UpdateLooks(CParticle& p, const CParticleType& t) {
  p.size += t.sizeIncr;
  if (p.size < 0.0f) p.size = 0.0f;
  // A newborn left for the next step can still be here with life 0, and the share below would
  // divide by it.
  if (p.life <= 0) return;  // no share of a life to blend by
  const float share = static_cast<float>(p.age) / static_cast<float>(p.life);
  // At age 0 the birth colour stays. From then on modes 1 and 2 replace the colour each step,
  // including one set by Particle_CreateAt, while the other modes leave it alone.
  if (p.age > 0) {
    const uint32_t* c = reinterpret_cast<const uint32_t*>(t.colour);
    if (t.colourMode == 1) {
      p.colour = MergeColour(c[0], c[1], std::min(1.0f, share));
    } else if (t.colourMode == 2) {
      // Mode 2 runs from the first colour to the second over the first half of the life, then on
      // to the third. At age 15 of 20 the share is 0.75, k is 1.5, and the second and third are
      // mixed evenly.
      const float k = std::min(2.0f, 2.0f * share);
      p.colour = k < 1.0f ? MergeColour(c[0], c[1], k) : MergeColour(c[1], c[2], k - 1.0f);
    }
  }
  // Alpha uses the same two halves, with alphaMiddle reached at half the life. For alphas 0, 1, 0
  // and age 15 of 60, k is 0.5 and alpha 0.5.
  const float k = 2.0f * share;
  p.alpha = k < 1.0f ? (1.0f - k) * t.alphaStart + k * t.alphaMiddle
                     : (k - 1.0f) * t.alphaEnd + (2.0f - k) * t.alphaMiddle;
}

// Null covers a missing system, an index out of range and a freed slot alike. The pointer holds
// only until the emitter array grows or is cleared.
CParticleEmitter* EmitterInUse(int32_t ps, int32_t ind) {
  CParticleSystem* s = ParticleSystem_Get(ps);
  if (s == nullptr || ind < 0 || static_cast<size_t>(ind) >= s->emitters.size()) return nullptr;
  CParticleEmitter& e = s->emitters[static_cast<size_t>(ind)];
  return e.inUse ? &e : nullptr;
}

// A positive number is a count of particles; a negative one makes a single particle with a chance
// of 1 in |number|. Each gets its own position, drawn before its birth values.
void BurstFrom(int32_t ps, const CParticleEmitter& e, int32_t type, int32_t number) {
  if (number < 0) {
    if (Random_Int(number) != 0) return;  // modulo |number|, without negating INT32_MIN
    number = 1;
  }
  if (number <= 0) return;
  const CParticleEmitter region = e;  // creation may not move it, but keep the values at hand
  if (CParticleSystem* s = ParticleSystem_Get(ps)) {
    // Grows the array once instead of during the loop. The cap keeps a huge number from allocating
    // far past what the system may hold.
    Reserve(*s, std::min(number, kMaxParticlesPerSystem));
  }
  for (int32_t n = 0; n < number; ++n) {
    double u = 0.0, v = 0.0;
    // Points are drawn in the unit square until one fits the shape: the ellipse keeps those within
    // 0.5 of the centre, the diamond those whose two offsets add up to at most 0.5. The point
    // (0.8, 0.8) passes the ellipse with 0.18 against 0.25 but fails the diamond with 0.6.
    for (;;) {
      u = RandomDistributed(0.0, 1.0, region.distribution);
      v = RandomDistributed(0.0, 1.0, region.distribution);
      // With both coordinates drawn towards the ends, points would pile up in the corners. Making
      // one of them uniform spreads them along the edges; a line has only one coordinate that
      // counts.
      if (region.distribution == 2 && region.shape != 3) {
        if (Random_Real(1.0) < 0.5) {
          u = Random_Real(1.0);
        } else {
          v = Random_Real(1.0);
        }
      }
      if (region.shape == 1 && (u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) > 0.25) continue;
      if (region.shape == 2 && std::fabs(u - 0.5) + std::fabs(v - 0.5) > 0.5) continue;
      break;
    }
    const double x = region.xmin + (region.xmax - region.xmin) * u;
    // Shape 3 uses u for both axes, which puts the point on the line from (xmin, ymin) to (xmax,
    // ymax).
    const double y = region.ymin + (region.ymax - region.ymin) * (region.shape == 3 ? u : v);
    CreateReported(ps, static_cast<float>(x), static_cast<float>(y), type, 1);
    const CParticleSystem* s = ParticleSystem_Get(ps);
    // A full system can take no more, so the remaining positions are not drawn.
    if (s != nullptr && s->count >= kMaxParticlesPerSystem) return;
  }
}

bool UsesLayers() {
  return g_ParticleLayerHooks.usesLayers != nullptr && g_ParticleLayerHooks.usesLayers();
}

void ResetFields(CParticleSystem& s) {
  s.oldToNew = true;
  s.depth = 0.0f;
  s.x = s.y = 0.0f;
  s.autoUpdate = s.autoDraw = true;
}

}  // namespace

// ---- Systems ----

CParticleSystem* ParticleSystem_Get(int32_t ind) {
  if (ind < 0 || static_cast<size_t>(ind) >= g_Systems.slots.size()) return nullptr;
  return g_Systems.slots[static_cast<size_t>(ind)].get();
}

bool ParticleSystem_Exists(int32_t ind) { return ParticleSystem_Get(ind) != nullptr; }
// Counts slots, empty ones included, so it serves as a loop bound; ParticleSystem_CountLive gives
// the number of systems.
int32_t ParticleSystem_Count() { return static_cast<int32_t>(g_Systems.slots.size()); }

// Takes the lowest free slot, so the index of a destroyed system can come back for a new one.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
  size_t slot = 0;
  while (slot < g_Systems.slots.size() && g_Systems.slots[slot] != nullptr) ++slot;
  const int32_t index = static_cast<int32_t>(slot);
  int32_t element = -1;
  float layerDepth = 0.0f;
  if (UsesLayers() && g_ParticleLayerHooks.attachNew != nullptr) {
    // The layer is asked before the table changes, so a refusal leaves nothing to undo. During
    // this call the index does not yet lead to a system.
    element = g_ParticleLayerHooks.attachNew(index, layerId, &layerDepth);
    if (element < 0) return -1;
  }
  if (slot == g_Systems.slots.size()) g_Systems.slots.emplace_back();
  auto s = std::make_unique<CParticleSystem>();
  s->layerElement = element;
  // Only a system with a layer element can be marked to end with the room.
  s->destroyAtRoomEnd = element >= 0 && !persistent;
  if (element >= 0 && layerId != -1) s->depth = layerDepth;
  g_Systems.slots[slot] = std::move(s);
  return index;
}

void ParticleSystem_Clear(int32_t ind, bool resetLayer) {
  CParticleSystem* s = ParticleSystem_Get(ind);
  if (s == nullptr) return;
  ParticleSystem_ClearParticles(ind);
  ParticleEmitter_DestroyAll(ind);
  ResetFields(*s);
  if (resetLayer && UsesLayers() && g_ParticleLayerHooks.resetLayer != nullptr) {
    g_ParticleLayerHooks.resetLayer(ind);
  }
}

// Clearing first takes the system's emitters off the live count. The layer element is released
// while the record that holds its id still exists, and the slot is then left null so that other
// systems keep their indices.
void ParticleSystem_Destroy(int32_t ind) {
  CParticleSystem* s = ParticleSystem_Get(ind);
  if (s == nullptr) return;
  ParticleSystem_Clear(ind, false);
  if (UsesLayers() && s->layerElement >= 0 && g_ParticleLayerHooks.destroyElement != nullptr) {
    g_ParticleLayerHooks.destroyElement(s->layerElement);
  }
  g_Systems.slots[static_cast<size_t>(ind)].reset();
}

void ParticleSystem_SetPosition(int32_t ind, float x, float y) {
  if (CParticleSystem* s = ParticleSystem_Get(ind)) {
    s->x = x;
    s->y = y;
  }
}

void ParticleSystem_SetDrawOrder(int32_t ind, bool oldToNew) {
  if (CParticleSystem* s = ParticleSystem_Get(ind)) s->oldToNew = oldToNew;
}

void ParticleSystem_SetAutoUpdate(int32_t ind, bool on) {
  if (CParticleSystem* s = ParticleSystem_Get(ind)) s->autoUpdate = on;
}

void ParticleSystem_SetAutoDraw(int32_t ind, bool on) {
  if (CParticleSystem* s = ParticleSystem_Get(ind)) s->autoDraw = on;
}

void ParticleSystem_SetDepth(int32_t ind, float depth) {
  CParticleSystem* s = ParticleSystem_Get(ind);
  if (s == nullptr) return;
  // Stored before the hook runs, because the hook is given only the index.
  s->depth = depth;
  if (UsesLayers() && g_ParticleLayerHooks.depthChanged != nullptr) {
    g_ParticleLayerHooks.depthChanged(ind);
  }
}

void ParticleSystem_ClearParticles(int32_t ind) {
  if (CParticleSystem* s = ParticleSystem_Get(ind)) {
    s->particles.clear();
    s->particles.shrink_to_fit();
    // The count is kept apart from the array's size and has to be zeroed with it, or later loops
    // would read past the end.
    s->count = 0;
  }
}

int32_t ParticleSystem_CountParticles(int32_t ind) {
  const CParticleSystem* s = ParticleSystem_Get(ind);
  return s != nullptr ? s->count : 0;
}

void ParticleSystem_DestroyAll() {
  for (size_t i = 0; i < g_Systems.slots.size(); ++i) {
    ParticleSystem_Destroy(static_cast<int32_t>(i));
  }
  // Destroying leaves null slots behind; dropping them makes indices start at 0 again.
  g_Systems.slots.clear();
  g_Systems.slots.shrink_to_fit();
}

int32_t ParticleSystem_CountLive() {
  int32_t n = 0;
  for (const auto& s : g_Systems.slots) n += s != nullptr ? 1 : 0;
  return n;
}

int32_t ParticleEmitter_CountLive() { return g_Systems.liveEmitters; }

// ---- Particles ----

void ParticleSystem_CreateParticles(int32_t ind, float x, float y, int32_t type, int32_t number) {
  CreateReported(ind, x, y, type, number);
}

void Particle_CreateAt(int32_t ind, float x, float y, int32_t type, uint32_t colour,
                       int32_t number) {
  const int32_t first = CreateReported(ind, x, y, type, number);
  if (first < 0) return;
  CParticleSystem* s = ParticleSystem_Get(ind);
  // Creation appends, so everything from first onwards is new, and older particles keep their
  // colour.
  for (int32_t i = first; i < s->count; ++i) s->particles[static_cast<size_t>(i)].colour = colour;
}

// ---- Update ----

void ParticleSystem_Update(int32_t ind) {
  CParticleSystem* s = ParticleSystem_Get(ind);
  if (s == nullptr) return;
  AgeParticles(ind, *s);
  for (int32_t i = 0; i < s->count; ++i) {
    CParticle& p = s->particles[static_cast<size_t>(i)];
    if (const CParticleType* t = ParticleType_Get(p.type)) MoveParticle(p, *t);
  }
  for (int32_t i = 0; i < s->count; ++i) {
    CParticle& p = s->particles[static_cast<size_t>(i)];
    if (const CParticleType* t = ParticleType_Get(p.type)) UpdateLooks(p, *t);
  }
  for (size_t e = 0; e < s->emitters.size(); ++e) {
    const CParticleEmitter em = s->emitters[e];
    if (em.inUse && em.streamNumber != 0) BurstFrom(ind, em, em.streamType, em.streamNumber);
  }
}

void ParticleSystem_UpdateAll() {
  for (size_t i = 0; i < g_Systems.slots.size(); ++i) {
    const CParticleSystem* s = g_Systems.slots[i].get();
    if (s != nullptr && s->autoUpdate) ParticleSystem_Update(static_cast<int32_t>(i));
  }
}

// ---- Emitters ----

int32_t ParticleEmitter_Create(int32_t ps) {
  CParticleSystem* s = ParticleSystem_Get(ps);
  if (s == nullptr) return -1;
  size_t slot = 0;
  while (slot < s->emitters.size() && s->emitters[slot].inUse) ++slot;
  if (slot == s->emitters.size()) s->emitters.emplace_back();
  // Destroying an emitter only clears its flag, so a reused slot still holds the old region and
  // stream.
  s->emitters[slot] = CParticleEmitter{};
  s->emitters[slot].inUse = true;
  ++g_Systems.liveEmitters;
  return static_cast<int32_t>(slot);
}

void ParticleEmitter_Destroy(int32_t ps, int32_t ind) {
  // A second destroy finds no emitter in use, so the live count drops only once.
  if (CParticleEmitter* e = EmitterInUse(ps, ind)) {
    e->inUse = false;
    --g_Systems.liveEmitters;
  }
}

void ParticleEmitter_DestroyAll(int32_t ps) {
  CParticleSystem* s = ParticleSystem_Get(ps);
  if (s == nullptr) return;
  for (const CParticleEmitter& e : s->emitters) g_Systems.liveEmitters -= e.inUse ? 1 : 0;
  s->emitters.clear();
  s->emitters.shrink_to_fit();
}

bool ParticleEmitter_Exists(int32_t ps, int32_t ind) { return EmitterInUse(ps, ind) != nullptr; }

void ParticleEmitter_Clear(int32_t ps, int32_t ind) {
  if (CParticleEmitter* e = EmitterInUse(ps, ind)) {
    *e = CParticleEmitter{};
    // The reset wipes the flag along with the rest, yet the emitter stays in use and in the live
    // count.
    e->inUse = true;
  }
}

void ParticleEmitter_SetRegion(int32_t ps, int32_t ind, float xmin, float xmax, float ymin,
                               float ymax, int32_t shape, int32_t distribution) {
  if (CParticleEmitter* e = EmitterInUse(ps, ind)) {
    e->xmin = xmin;
    e->xmax = xmax;
    e->ymin = ymin;
    e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
  }
}

// Only stores the values; ParticleSystem_Update passes them to BurstFrom each step, where the sign
// of the number has its meaning, and 0 turns the stream off. Values stored in a freed slot have no
// effect, as the update skips it and reuse resets it.
void ParticleEmitter_SetStream(int32_t ps, int32_t ind, int32_t type, int32_t number) {
  CParticleSystem* s = ParticleSystem_Get(ps);
  if (s == nullptr) {
    g_pOutputConsole->Output("part_emitter_stream :: particle system does not exist!\n");
    return;
  }
  if (ind < 0 || static_cast<size_t>(ind) >= s->emitters.size()) {
    g_pOutputConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
    return;
  }
  s->emitters[static_cast<size_t>(ind)].streamType = type;
  s->emitters[static_cast<size_t>(ind)].streamNumber = number;
}

void ParticleEmitter_Burst(int32_t ps, int32_t ind, int32_t type, int32_t number) {
  if (const CParticleEmitter* e = EmitterInUse(ps, ind)) BurstFrom(ps, *e, type, number);
}

// ---- Module life ----

void Particle_Init() {
  ParticleType_FreeAll();
  ParticleSystem_DestroyAll();
  Particle_ClearShapeSprites();
}

// Systems are dropped without being aged, so no death spawns run here.
void Particle_FreeAll() {
  ParticleSystem_DestroyAll();
  ParticleType_FreeAll();
  Particle_DestroyTextures();
}
