// Particle types: the templates particles are born from (shape or sprite, size, life, motion,
// colour and alpha over life, step and death spawns), kept in a table of slots addressed by
// index; a destroyed slot is reused by the next creation. Also the fourteen shape images: one
// GPU texture each, made from the program's images, and the game's own EMBI entries that
// replace them. Particles hold only a type index, so a change to a type reaches particles that
// already exist wherever the type is read again. Main thread only.
#pragma once

#include <cstdint>

struct GRTexture;
struct TexturePageEntry;

constexpr int32_t kParticleShapeCount = 14;

// One type. Defaults are those of ParticleType_Clear; 'additive' starts off (the record is
// zero-filled when made) and Clear leaves it, as it leaves colour values 4 to 6.
struct CParticleType {
  int32_t sprite = -1;
  bool animate = true;
  bool stretch = false;
  bool randomFrame = false;
  int32_t shape = 0;
  float sizeMin = 1.0f, sizeMax = 1.0f, sizeIncr = 0.0f, sizeWiggle = 0.0f;
  float xScale = 1.0f, yScale = 1.0f;
  int32_t lifeMin = 100, lifeMax = 100;
  int32_t deathType = 0, deathNumber = 0;
  int32_t stepType = 0, stepNumber = 0;
  float speedMin = 0.0f, speedMax = 0.0f, speedIncr = 0.0f, speedWiggle = 0.0f;
  float dirMin = 0.0f, dirMax = 0.0f, dirIncr = 0.0f, dirWiggle = 0.0f;  // degrees
  float gravAmount = 0.0f, gravDir = 270.0f;
  float angMin = 0.0f, angMax = 0.0f, angIncr = 0.0f, angWiggle = 0.0f;  // image angle, degrees
  bool angRelative = false;
  int32_t colourMode = 0;  // 0..5: one, two, three colours, rgb, hsv, mix
  int32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
  float alphaStart = 1.0f, alphaMiddle = 1.0f, alphaEnd = 1.0f;
  bool additive = false;
};

// ---- The type table ----
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t ind);
bool ParticleType_Exists(int32_t ind);
// The type's record, or null for an index that names none.
CParticleType* ParticleType_Get(int32_t ind);
void ParticleType_Clear(int32_t ind);
// Frees every type; also forgets that the effect types were made.
void ParticleType_FreeAll();
int32_t ParticleType_CountLive();
// Whether the built-in effects' types exist in this table (cleared by ParticleType_FreeAll).
bool ParticleType_EffectTypesMade();
void ParticleType_SetEffectTypesMade();

// ---- Setters (an index naming no type does nothing) ----
void ParticleType_SetShape(int32_t ind, int32_t shape);  // also resets the sprite to -1
void ParticleType_SetSprite(int32_t ind, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t ind, float min, float max, float incr, float wiggle);
void ParticleType_SetScale(int32_t ind, float xscale, float yscale);
void ParticleType_SetLife(int32_t ind, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t ind, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t ind, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t ind, float min, float max, float incr, float wiggle);
void ParticleType_SetDirection(int32_t ind, float min, float max, float incr, float wiggle);
void ParticleType_SetOrientation(int32_t ind, float min, float max, float incr, float wiggle,
                                 bool relative);
void ParticleType_SetGravity(int32_t ind, float amount, float direction);
void ParticleType_SetColour1(int32_t ind, int32_t c1);
void ParticleType_SetColour2(int32_t ind, int32_t c1, int32_t c2);
void ParticleType_SetColour3(int32_t ind, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_SetColourRGB(int32_t ind, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax,
                               int32_t bmin, int32_t bmax);
void ParticleType_SetColourHSV(int32_t ind, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax,
                               int32_t vmin, int32_t vmax);
void ParticleType_SetColourMix(int32_t ind, int32_t c1, int32_t c2);
void ParticleType_SetAlpha1(int32_t ind, float a);
void ParticleType_SetAlpha2(int32_t ind, float a1, float a2);
void ParticleType_SetAlpha3(int32_t ind, float a1, float a2, float a3);
void ParticleType_SetBlend(int32_t ind, bool additive);

// ---- Shape images ----
// Makes the fourteen shape textures from program images 1 to 14 (start-up, with a device).
void Particle_CreateTextures();
// Looks up the game's EMBI entry of each shape by name (after the EMBI chunk is read).
void Particle_InitShapeSprites();
// Forgets the EMBI entries (start-up reset: they pointed into the previous data file).
void Particle_ClearShapeSprites();
// Destroys the shape textures (shut-down).
void Particle_DestroyTextures();
// Shape 'shape''s texture and EMBI entry (either may be null); shape within 0..13.
GRTexture* Particle_ShapeTexture(int32_t shape);
TexturePageEntry* Particle_ShapeEntry(int32_t shape);
