// The effect kinds as type settings and particle creations. Types are grouped by kind: kind 0
// has a first and a second type per size, kinds 1 to 9 one per size, kinds 10 and 11 one each;
// three more are made after them and stay unused, so the table holds 38 effect types.
#include "game/particle_effects.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "draw/particle_builtins.h"
#include "draw/particle_system.h"
#include "draw/particle_types.h"
#include "game/data_file.h"
#include "game/main_loop.h"
#include "platform/random.h"
#include "platform/timing.h"
#include "room/particle_layers.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// Turns an effect number, position, size and colour into particles. Effect_Create first lets
// Effect_Init provide the two particle systems and the shared types, then picks the system below
// or above, narrows the size to 0, 1 or 2, takes the frame scale and calls the function for that
// kind. That function rewrites the settings of its type on each call and then creates the
// particles. Speeds and growth are multiplied by the scale while lifetimes are divided by it in L,
// so an effect covers about the same distance in the same time at higher frame rates.
constexpr int32_t kEffectTypeCount = 38;

struct EffectState {
  // Indices of the two systems, -1 for none. A stored index may have gone stale, so it is checked
  // through OwnSystem before it is relied on.
  int32_t below = -1, above = -1;
  // Laid out by position: 0 to 5 hold kind 0 as pairs per size, 6 to 32 hold kinds 1 to 9 in
  // threes, 33 is rain and 34 is snow. KindType(9, 2) is 6 + 8 * 3 + 2 = 32, the last entry before
  // rain.
  int32_t types[kEffectTypeCount] = {};
};
EffectState g_Effects;

bool Newer() { return g_GameFile.header.newBehaviour; }

// A system the effects made and still own, or -1.
int32_t OwnSystem(int32_t ind) {
  // The index alone proves nothing: the system may be gone, or the index may belong to one that
  // the effects didn't make. The ownership mark decides.
  const CParticleSystem* s = ParticleSystem_Get(ind);
  return s != nullptr && s->ownedByEffects ? ind : -1;
}

int32_t MakeSystem(float depth) {
  const int32_t ind = ParticleSystem_Create(-1, true);
  if (CParticleSystem* s = ParticleSystem_Get(ind)) {
    // Without this mark OwnSystem would reject the new system, and Effect_Init would make another
    // on every call.
    s->ownedByEffects = true;
    ParticleSystem_SetDepth(ind, depth);
  }
  return ind;
}

// Life n at frame scale s, rounded to the nearest whole step (ties to even), kept within
// the 32-bit range a huge room height over a small scale could pass.
int32_t L(double n, float s) {
  const double life = std::nearbyint(n / s);
  // The clamp has to come before the cast, since converting a double outside the range of int32_t
  // is undefined.
  return static_cast<int32_t>(std::clamp(life, -2147483648.0, 2147483647.0));
}

// The type of kinds 1..9 for a size.
int32_t KindType(int32_t kind, int32_t size) { return g_Effects.types[6 + (kind - 1) * 3 + size]; }

void Explosion(int32_t ps, float x, float y, int32_t sz, uint32_t colour, float s) {
  // Each size owns two neighbouring types, so size 2 uses entries 4 and 5. The first makes 20
  // moving puffs in the given colour, the second a single one in colour 0 that grows twice as
  // fast.
  const int32_t first = g_Effects.types[2 * sz], second = g_Effects.types[2 * sz + 1];
  const float size[3] = {0.1f, 0.3f, 0.4f};
  const float grow1[3] = {0.05f, 0.1f, 0.2f}, grow2[3] = {0.1f, 0.2f, 0.4f};
  const float speed[3] = {2, 4, 7}, slow[3] = {-0.1f, -0.18f, -0.2f};
  const int32_t lifeLo[3] = {10, 12, 15}, lifeHi[3] = {15, 17, 20};
  ParticleType_SetShape(first, 10);
  // Growth is per step, so it shrinks with the scale as the life lengthens. For the medium size,
  // 0.1 over 12 steps at scale 1 and 0.05 over 24 steps at scale 0.5 both add 1.2.
  ParticleType_SetSize(first, size[sz], size[sz], grow1[sz] * s, 0);
  ParticleType_SetOrientation(first, 0, 360, 0, 0, false);
  ParticleType_SetDirection(first, 0, 360, 0, 0);
  ParticleType_SetSpeed(first, speed[sz] * s, speed[sz] * s, slow[sz] * s, 0);
  ParticleType_SetAlpha2(first, 0.6f, 0);
  ParticleType_SetLife(first, L(lifeLo[sz], s), L(lifeHi[sz], s));
  ParticleType_SetShape(second, 10);
  ParticleType_SetSize(second, size[sz], size[sz], grow2[sz] * s, 0);
  ParticleType_SetOrientation(second, 0, 360, 0, 0, false);
  ParticleType_SetAlpha2(second, 0.8f, 0);
  // Both bounds use the upper life of the first type, so the central puff lasts as long as the
  // longest-lived moving one.
  ParticleType_SetLife(second, L(lifeHi[sz], s), L(lifeHi[sz], s));
  Particle_CreateAt(ps, x, y, first, colour, 20);
  Particle_CreateAt(ps, x, y, second, 0, 1);
}

void Ring(int32_t ps, int32_t kind, float x, float y, int32_t sz, uint32_t colour, float s) {
  const int32_t t = KindType(kind, sz);
  const float grow[2][3] = {{0.15f, 0.25f, 0.4f}, {0.2f, 0.35f, 0.6f}};
  const int32_t lifeLo[3] = {10, 13, 18}, lifeHi[3] = {12, 15, 20};
  ParticleType_SetShape(t, 6);
  ParticleType_SetAlpha2(t, 1, 0);
  // Starts at size 0 and gets its extent from growth alone. The row is kind - 1, so this function
  // must be called with kind 1 or 2 only.
  ParticleType_SetSize(t, 0, 0, grow[kind - 1][sz] * s, 0);
  // Halves the height, which turns the ring into a flat ellipse. Kind 2 has its own types, so kind
  // 1 isn't affected.
  if (kind == 2) ParticleType_SetScale(t, 1, 0.5f);
  ParticleType_SetLife(t, L(lifeLo[sz], s), L(lifeHi[sz], s));
  Particle_CreateAt(ps, x, y, t, colour, 1);
}

void Firework(int32_t ps, float x, float y, int32_t sz, uint32_t colour, float s) {
  // The three sizes share entry 13, the middle one of this kind, so each firework overwrites the
  // settings of the one before it. Size acts through top speed, gravity, life and the number of
  // particles.
  const int32_t t = KindType(3, 1);
  const float top[3] = {3, 6, 8}, gravity[3] = {0.1f, 0.15f, 0.17f};
  const int32_t lifeLo[3] = {15, 20, 30}, lifeHi[3] = {25, 30, 40}, count[3] = {75, 150, 250};
  ParticleType_SetShape(t, 8);
  ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
  ParticleType_SetSpeed(t, 0.5f * s, top[sz] * s, 0, 0);
  ParticleType_SetDirection(t, 0, 360, 0, 0);
  ParticleType_SetAlpha2(t, 1, 0.4f);
  ParticleType_SetLife(t, L(lifeLo[sz], s), L(lifeHi[sz], s));
  // Directions are in degrees with 90 pointing up, as the rising smoke uses it, so 270 pulls the
  // sparks down.
  ParticleType_SetGravity(t, gravity[sz] * s, 270);
  Particle_CreateAt(ps, x, y, t, colour, count[sz]);
}

// Kinds 4 (smoke) and 5 (smoke that rises).
void Smoke(int32_t ps, int32_t kind, float x, float y, int32_t sz, uint32_t colour, float s) {
  const int32_t t = KindType(kind, sz);
  const float lo[3] = {0.2f, 0.4f, 0.4f}, hi[3] = {0.4f, 0.7f, 1.0f};
  const int32_t life[3] = {25, 30, 50}, count[3] = {6, 11, 16}, half[3] = {5, 15, 30};
  ParticleType_SetShape(t, 10);
  ParticleType_SetSize(t, lo[sz], hi[sz], -0.01f * s, 0);
  ParticleType_SetAlpha2(t, 0.4f, 0);
  ParticleType_SetLife(t, L(life[sz], s), L(life[sz], s));
  // Only kind 5 moves. Kind 4 uses entries 15 to 17 and kind 5 entries 18 to 20, so this speed
  // never reaches plain smoke.
  if (kind == 5) {
    const float slow[3] = {3, 5, 6}, fast[3] = {4, 6, 7};
    ParticleType_SetSpeed(t, slow[sz] * s, fast[sz] * s, 0, 0);
    ParticleType_SetDirection(t, 90, 90, 0, 0);
  }
  const int32_t h = half[sz];
  for (int32_t n = 0; n < count[sz]; ++n) {
    // Drawn in separate statements, the vertical offset first, because C++ leaves the order of
    // evaluating call arguments open. Swapping the two would change the pattern for a given random
    // seed. With h at 15, a draw of 0 lands 15 before the centre and a draw of 15 on it.
    const int32_t dy = Random_Int(2 * h);
    const int32_t dx = Random_Int(2 * h);
    Particle_CreateAt(ps, x - static_cast<float>(h) + static_cast<float>(dx),
                      y - static_cast<float>(h) + static_cast<float>(dy), t, colour, 1);
  }
}

// Kinds 6 (star), 7 (spark) and 8 (flare).
void Star(int32_t ps, int32_t kind, float x, float y, int32_t sz, uint32_t colour, float s) {
  const int32_t t = KindType(kind, sz);
  const int32_t shape[3] = {4, 9, 8};
  const float size[3] = {0.4f, 0.75f, 1.2f}, shrink[3] = {-0.02f, -0.03f, -0.04f};
  const int32_t life[3] = {20, 25, 30};
  // The index is kind - 6, so only kinds 6, 7 and 8 may come here.
  ParticleType_SetShape(t, shape[kind - 6]);
  // The star's small size has its maximum below its minimum, which picks the minimum.
  const float max = kind == 6 && sz == 0 ? 0.3f : size[sz];
  ParticleType_SetSize(t, size[sz], max, shrink[sz] * s, 0);
  ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
  ParticleType_SetLife(t, L(life[sz], s), L(life[sz], s));
  Particle_CreateAt(ps, x, y, t, colour, 1);
}

void Cloud(int32_t ps, float x, float y, int32_t sz, uint32_t colour, float s) {
  const int32_t t = KindType(9, sz);
  const float size[3] = {2, 4, 8};
  ParticleType_SetShape(t, 10);
  ParticleType_SetSize(t, size[sz], size[sz], 0, 0);
  ParticleType_SetScale(t, 1, 0.5f);
  // Opacity goes from 0 to 0.3 and back to 0, so the cloud fades in and out. It has no speed, and
  // its three sizes differ only in extent.
  ParticleType_SetAlpha3(t, 0, 0.3f, 0);
  ParticleType_SetLife(t, L(100, s), L(100, s));
  Particle_CreateAt(ps, x, y, t, colour, 1);
}

// Kind 10: rain over the whole room; x and y are not used.
void Rain(int32_t ps, int32_t sz, uint32_t colour, float s) {
  const CRoom* room = Room_Current();
  // The room supplies both the width to spread over and the life, so without one nothing is
  // created.
  if (room == nullptr) return;
  const int32_t t = g_Effects.types[33];
  const int32_t count[3] = {2, 5, 9};
  ParticleType_SetShape(t, 3);
  ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
  ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
  ParticleType_SetSpeed(t, 7 * s, 7 * s, 0, 0);
  ParticleType_SetDirection(t, 260, 260, 0, 0);
  ParticleType_SetAlpha1(t, 0.4f);
  // At speed 7 * s for height * 0.2 / s steps, a drop travels 1.4 room heights whatever the scale.
  // In a room 1000 high that is 200 steps of 7, or 400 steps of 3.5 at scale 0.5.
  ParticleType_SetLife(t, L(room->height * 0.2, s), L(room->height * 0.2, s));
  for (int32_t n = 0; n < count[sz]; ++n) {
    // Drops start above the top edge, at -30 plus up to 20. They lean left, since 260 lies to the
    // left of straight down, so the starting points run up to 1.2 room widths and also feed the
    // right-hand side.
    const double u = Random_Real(1.0);
    const double v = Random_Real(20.0);
    Particle_CreateAt(ps, static_cast<float>(room->width * u * 1.2), static_cast<float>(v - 30.0),
                      t, colour, 1);
  }
}

// Kind 11: snow over the whole room; x and y are not used.
void Snow(int32_t ps, int32_t sz, uint32_t colour, float s) {
  const CRoom* room = Room_Current();
  if (room == nullptr) return;
  const int32_t t = g_Effects.types[34];
  const int32_t count[3] = {1, 3, 7};
  ParticleType_SetShape(t, 13);
  ParticleType_SetSize(t, 0.1f, 0.25f, 0, 0);
  ParticleType_SetAlpha1(t, 0.6f);
  ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
  ParticleType_SetSpeed(t, 2.5f * s, 3 * s, 0, 0);
  ParticleType_SetDirection(t, 240, 300, 0, 20);
  // At 2.5 to 3 times the scale, a flake's path is 1.25 to 1.5 room heights long.
  ParticleType_SetLife(t, L(room->height * 0.5, s), L(room->height * 0.5, s));
  for (int32_t n = 0; n < count[sz]; ++n) {
    // Flakes drift up to 30 degrees to either side of straight down, so the band of starting
    // points begins 60 left of the room and, in rooms wider than 300, also passes its right edge.
    const double u = Random_Real(1.0);
    const double v = Random_Real(20.0);
    Particle_CreateAt(ps, static_cast<float>(room->width * u * 1.2 - 60.0),
                      static_cast<float>(v - 30.0), t, colour, 1);
  }
}

void F_EffectCreateBelow(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Effect_Create(true, ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1),
                ArgGetFloat(argc, args, 2), ArgGetInt32(argc, args, 3),
                static_cast<uint32_t>(ArgGetInt32(argc, args, 4)));
}

void F_EffectCreateAbove(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Effect_Create(false, ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1),
                ArgGetFloat(argc, args, 2), ArgGetInt32(argc, args, 3),
                static_cast<uint32_t>(ArgGetInt32(argc, args, 4)));
}

void F_EffectClear(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Effect_Clear(); }

constexpr BuiltinDef kEffectDefs[] = {
    {"effect_create_below", F_EffectCreateBelow, 5},
    {"effect_create_above", F_EffectCreateAbove, 5},
    {"effect_clear", F_EffectClear, 0},
};

}  // namespace

float Effect_GetFrameScale() {
  double speed = 0.0;
  // The flag in the game's header decides where the intended speed comes from: the game-wide timer
  // or the current room.
  if (Newer()) {
    speed = std::trunc(FrameTimer_GetFPS(&g_GameTimer));
  } else {
    const CRoom* room = Room_Current();
    if (room == nullptr) return 1.0f;
    speed = room->speed;
  }
  const double fps = g_Fps;
  // Only games meant to run faster than 30, and really doing so, are scaled. The test also keeps a
  // zero frame rate out of the divisions below.
  if (speed > 30.0 && fps > 30.0) {
    // While the real rate is close to the intended one, the intended one is used, so small swings
    // don't alter the effects. At speed 60 with 58 measured the ratio is 1.03 and the scale 0.5;
    // with 40 measured the ratio is 1.5 and the scale 30 / 40 = 0.75.
    return static_cast<float>(speed / fps < 1.2 ? 30.0 / speed : 30.0 / fps);
  }
  return 1.0f;
}

void Effect_Init() {
  // May run any number of times: a system is made only when the stored one is missing or no longer
  // owned. The lower system gets the positive depth and the upper one the negative.
  if (OwnSystem(g_Effects.below) < 0) g_Effects.below = MakeSystem(Newer() ? 50.0f : 100000.0f);
  if (OwnSystem(g_Effects.above) < 0) {
    g_Effects.above = MakeSystem(Newer() ? -15000.0f : -100000.0f);
  }
  // The types are made once, under a mark kept by the particle type code. The order of creation
  // fills the table from 0 upwards, which the fixed positions used above depend on.
  if (!ParticleType_EffectTypesMade()) {
    ParticleType_SetEffectTypesMade();
    for (int32_t& t : g_Effects.types) t = ParticleType_Create();
  }
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour) {
  // Has to run before the index is read below, which could otherwise still be -1.
  Effect_Init();
  const int32_t ps = below ? g_Effects.below : g_Effects.above;
  // Any size other than 0 and 2 counts as medium, so 7 and -1 both become 1. This keeps the
  // three-entry tables of the effect functions within bounds.
  const int32_t sz = size == 0 ? 0 : (size == 2 ? 2 : 1);
  const float s = Effect_GetFrameScale();
  switch (kind) {
    case 0: Explosion(ps, x, y, sz, colour, s); break;
    case 1:
    case 2: Ring(ps, kind, x, y, sz, colour, s); break;
    case 3: Firework(ps, x, y, sz, colour, s); break;
    case 4:
    case 5: Smoke(ps, kind, x, y, sz, colour, s); break;
    case 6:
    case 7:
    case 8: Star(ps, kind, x, y, sz, colour, s); break;
    case 9: Cloud(ps, x, y, sz, colour, s); break;
    case 10: Rain(ps, sz, colour, s); break;
    case 11: Snow(ps, sz, colour, s); break;
    // An unknown kind creates no particles, though the systems and types have been made by then.
    default: break;
  }
}

// Empties the systems but keeps them for the next effect, and makes none if there are none yet.
void Effect_Clear() {
  if (OwnSystem(g_Effects.below) >= 0) ParticleSystem_ClearParticles(g_Effects.below);
  if (OwnSystem(g_Effects.above) >= 0) ParticleSystem_ClearParticles(g_Effects.above);
}

// Only forgets the indices and destroys nothing, so the next Effect_Create makes new systems. The
// type table is left as it is.
void Effect_Reset() { g_Effects.below = g_Effects.above = -1; }

void RegisterParticleBuiltins() {
  Particle_RegisterBuiltins();
  ParticleLayer_RegisterBuiltins();
  CodeRegisterBuiltins(kEffectDefs, std::size(kEffectDefs));
}
