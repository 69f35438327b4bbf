// The particle type table and the shape images. Slots hold owned records (null when free); a
// creation takes the lowest free slot, else grows the table by one.
#include "draw/particle_types.h"

#include <memory>
#include <vector>

#include "render/textures.h"
#include "sprite/embedded_images.h"
#include "sprite/program_images.h"

namespace {

// The game's names for the shape images, index = shape.
constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel",  "pt_shape_disk",  "pt_shape_square",    "pt_shape_line",
    "pt_shape_star",   "pt_shape_circle", "pt_shape_ring",     "pt_shape_sphere",
    "pt_shape_flare",  "pt_shape_spark", "pt_shape_explosion", "pt_shape_cloud",
    "pt_shape_smoke",  "pt_shape_snow"};

// Each record sits behind its own pointer, so growing 'slots' moves only the pointers: a
// CParticleType* from ParticleType_Get stays good across creations, until that type is destroyed
// or the table is freed.
struct TypeTable {
  std::vector<std::unique_ptr<CParticleType>> slots;
  bool effectTypesMade = false;
  // Owned here and released by Particle_DestroyTextures, whereas 'entries' are borrowed pointers
  // that are only ever set to null, never freed.
  GRTexture* textures[kParticleShapeCount] = {};
  TexturePageEntry* entries[kParticleShapeCount] = {};
};
TypeTable g_Types;

// Writes the defaults; leaves 'additive' and colour values 4 to 6 as they are.
void ResetType(CParticleType& t) {
  // The assignment below overwrites the whole record, so the four values that outlive a reset have
  // to be read first.
  const bool additive = t.additive;
  const int32_t c4 = t.colour[3], c5 = t.colour[4], c6 = t.colour[5];
  // Assigned in place rather than replaced by a new record, so pointers to the type remain good
  // after a clear.
  t = CParticleType{};
  t.additive = additive;
  t.colour[3] = c4;
  t.colour[4] = c5;
  t.colour[5] = c6;
}

}  // namespace

// ---- The type table ----

int32_t ParticleType_Create() {
  // With slots 0 and 2 taken and 1 free the scan stops at 1; with all three taken it ends at 3,
  // the size, and the table grows. Since a freed index is handed out again, anything still holding
  // it then refers to the new type.
  size_t slot = 0;
  while (slot < g_Types.slots.size() && g_Types.slots[slot] != nullptr) ++slot;
  if (slot == g_Types.slots.size()) g_Types.slots.emplace_back();
  auto record = std::make_unique<CParticleType>();
  record->colour[0] = record->colour[1] = record->colour[2] = 0;  // zero-filled, then cleared
  ResetType(*record);
  g_Types.slots[slot] = std::move(record);
  return static_cast<int32_t>(slot);
}

// The one bounds check of the table: the setters, the clear and the destroy all go through it,
// which is why a bad index does nothing in them. The table keeps ownership of the record returned.
CParticleType* ParticleType_Get(int32_t ind) {
  if (ind < 0 || static_cast<size_t>(ind) >= g_Types.slots.size()) return nullptr;
  return g_Types.slots[static_cast<size_t>(ind)].get();
}

void ParticleType_Destroy(int32_t ind) {
  if (ParticleType_Get(ind) == nullptr) return;
  // The slot is emptied, not erased, so the indices of the types behind it do not shift.
  g_Types.slots[static_cast<size_t>(ind)].reset();
}

bool ParticleType_Exists(int32_t ind) { return ParticleType_Get(ind) != nullptr; }

void ParticleType_Clear(int32_t ind) {
  if (CParticleType* t = ParticleType_Get(ind)) ResetType(*t);
}

void ParticleType_FreeAll() {
  g_Types.slots.clear();
  g_Types.slots.shrink_to_fit();
  // The flag describes records that have just gone; left set, it would claim effect types in an
  // empty table. Destroying single types does not touch it.
  g_Types.effectTypesMade = false;
}

int32_t ParticleType_CountLive() {
  int32_t n = 0;
  // Free slots hold null and are skipped, so the result can be smaller than the table.
  for (const auto& t : g_Types.slots) n += t != nullptr ? 1 : 0;
  return n;
}

bool ParticleType_EffectTypesMade() { return g_Types.effectTypesMade; }
void ParticleType_SetEffectTypesMade() { g_Types.effectTypesMade = true; }

// ---- Setters ----

void ParticleType_SetShape(int32_t ind, int32_t shape) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->shape = shape;
    t->sprite = -1;
  }
}

// The stored shape is left as it was, unlike ParticleType_SetShape, which overwrites the sprite.
void ParticleType_SetSprite(int32_t ind, int32_t sprite, bool animate, bool stretch, bool random) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomFrame = random;
  }
}

// The limits are stored as given: a minimum above the maximum is neither swapped nor refused, here
// or in the other range setters.
void ParticleType_SetSize(int32_t ind, float min, float max, float incr, float wiggle) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->sizeMin = min;
    t->sizeMax = max;
    t->sizeIncr = incr;
    t->sizeWiggle = wiggle;
  }
}

void ParticleType_SetScale(int32_t ind, float xscale, float yscale) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->xScale = xscale;
    t->yScale = yscale;
  }
}

void ParticleType_SetLife(int32_t ind, int32_t min, int32_t max) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->lifeMin = min;
    t->lifeMax = max;
  }
}

// The spawned type is kept as a bare index and not looked up here, so it may name a type that is
// created later. ParticleType_SetDeath works the same way.
void ParticleType_SetStep(int32_t ind, int32_t number, int32_t type) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->stepNumber = number;
    t->stepType = type;
  }
}

void ParticleType_SetDeath(int32_t ind, int32_t number, int32_t type) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->deathNumber = number;
    t->deathType = type;
  }
}

void ParticleType_SetSpeed(int32_t ind, float min, float max, float incr, float wiggle) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->speedMin = min;
    t->speedMax = max;
    t->speedIncr = incr;
    t->speedWiggle = wiggle;
  }
}

void ParticleType_SetDirection(int32_t ind, float min, float max, float incr, float wiggle) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->dirMin = min;
    t->dirMax = max;
    t->dirIncr = incr;
    t->dirWiggle = wiggle;
  }
}

void ParticleType_SetOrientation(int32_t ind, float min, float max, float incr, float wiggle,
                                 bool relative) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->angMin = min;
    t->angMax = max;
    t->angIncr = incr;
    t->angWiggle = wiggle;
    t->angRelative = relative;
  }
}

void ParticleType_SetGravity(int32_t ind, float amount, float direction) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->gravAmount = amount;
    t->gravDir = direction;
  }
}

// 'colourMode' decides how the six colour values are to be read. Only the values a mode needs are
// written; the others keep what an earlier setter left.
void ParticleType_SetColour1(int32_t ind, int32_t c1) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->colourMode = 0;
    t->colour[0] = c1;
  }
}

void ParticleType_SetColour2(int32_t ind, int32_t c1, int32_t c2) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->colourMode = 1;
    t->colour[0] = c1;
    t->colour[1] = c2;
  }
}

void ParticleType_SetColour3(int32_t ind, int32_t c1, int32_t c2, int32_t c3) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->colourMode = 2;
    t->colour[0] = c1;
    t->colour[1] = c2;
    t->colour[2] = c3;
  }
}

namespace {
// Fills all six values as three minimum and maximum pairs. The last three survive
// ParticleType_Clear: after an RGB call, gmax, bmin and bmax stay in colour[3] to colour[5] while
// the mode returns to 0.
void SetSix(int32_t ind, int32_t mode, const int32_t (&v)[6]) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->colourMode = mode;
    for (int k = 0; k < 6; ++k) t->colour[k] = v[k];
  }
}
}  // namespace

void ParticleType_SetColourRGB(int32_t ind, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax,
                               int32_t bmin, int32_t bmax) {
  SetSix(ind, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void ParticleType_SetColourHSV(int32_t ind, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax,
                               int32_t vmin, int32_t vmax) {
  SetSix(ind, 4, {hmin, hmax, smin, smax, vmin, vmax});
}

// Uses the same two values as ParticleType_SetColour2; only the mode, 5 instead of 1, tells them
// apart.
void ParticleType_SetColourMix(int32_t ind, int32_t c1, int32_t c2) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->colourMode = 5;
    t->colour[0] = c1;
    t->colour[1] = c2;
  }
}

void ParticleType_SetAlpha1(int32_t ind, float a) { ParticleType_SetAlpha3(ind, a, a, a); }

void ParticleType_SetAlpha2(int32_t ind, float a1, float a2) {
  // The middle value is the mean of the ends, so the two-value form fits the three-value record:
  // 1.0 and 0.0 give 1.0, 0.5, 0.0.
  ParticleType_SetAlpha3(ind, a1, (a1 + a2) * 0.5f, a2);
}

void ParticleType_SetAlpha3(int32_t ind, float a1, float a2, float a3) {
  if (CParticleType* t = ParticleType_Get(ind)) {
    t->alphaStart = a1;
    t->alphaMiddle = a2;
    t->alphaEnd = a3;
  }
}

void ParticleType_SetBlend(int32_t ind, bool additive) {
  if (CParticleType* t = ParticleType_Get(ind)) t->additive = additive;
}

// ---- Shape images ----

void Particle_CreateTextures() {
  // Releases textures from an earlier call before their pointers are overwritten; on the first
  // call they are all null and nothing happens.
  Particle_DestroyTextures();
  for (int32_t i = 0; i < kParticleShapeCount; ++i) {
    // Program images count from 1 and shapes from 0: shape 0 takes image 1, shape 13 takes image
    // 14.
    g_Types.textures[i] = EmbeddedImage_CreateTexture(i + 1);
  }
}

void Particle_InitShapeSprites() {
  for (int32_t i = 0; i < kParticleShapeCount; ++i) {
    const EmbeddedImage* e = EmbeddedImage_FindByName(kShapeNames[i], true);
    // A shape the game has no image for gets null, which also replaces whatever pointer was there
    // before.
    g_Types.entries[i] = e != nullptr ? e->page : nullptr;
  }
}

void Particle_ClearShapeSprites() {
  for (TexturePageEntry*& e : g_Types.entries) e = nullptr;
}

void Particle_DestroyTextures() {
  for (GRTexture*& t : g_Types.textures) {
    if (t != nullptr) GR_Texture_Destroy(t);
    // Nulling the pointer makes a second call harmless and keeps Particle_ShapeTexture from
    // returning a destroyed texture.
    t = nullptr;
  }
}

// Indexes the array directly, so the caller must make sure of the range first;
// ParticleType_SetShape stores any number.
GRTexture* Particle_ShapeTexture(int32_t shape) { return g_Types.textures[shape]; }
TexturePageEntry* Particle_ShapeEntry(int32_t shape) { return g_Types.entries[shape]; }
