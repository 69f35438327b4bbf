// Particle systems: containers of live particles and their emitters, addressed by index (a
// destroyed slot is reused). A system's live particles sit at the front of its array in birth
// order, oldest first; an update ages them (dying ones give their death spawns, living ones
// their step spawns), moves them, changes their looks and runs the emitters' streams; drawing
// visits them oldest or newest first. Every random number comes from the script generator in a
// fixed order, so a seed gives the same particles. How systems sit on room layers is the room's
// business, reached through g_ParticleLayerHooks. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct CParticle {
  bool alive = false;
  int32_t type = 0;
  int32_t age = 0;
  int32_t life = 0;
  float x = 0.0f, y = 0.0f;  // relative to the system's offset
  float xprevious = 0.0f, yprevious = 0.0f;
  float speed = 0.0f;
  float direction = 0.0f;  // degrees
  float angle = 0.0f;      // degrees
  uint32_t colour = 0;     // red in the low byte
  float alpha = 0.0f;
  float size = 0.0f;
  int32_t frameOffset = 0;
  int32_t seed = 0;  // 0..99,999: the wiggles' phase
};

struct CParticleEmitter {
  bool inUse = false;
  int32_t streamNumber = 0;  // per step; -n: one with chance 1 in n
  float xmin = 0.0f, xmax = 0.0f, ymin = 0.0f, ymax = 0.0f;
  int32_t distribution = 0;  // 0 linear, 1 gaussian, 2 inverse gaussian
  int32_t shape = 0;         // 0 rectangle, 1 ellipse, 2 diamond, 3 line; others: rectangle
  int32_t streamType = 0;
};

struct CParticleSystem {
  std::vector<CParticle> particles;  // the first 'count' are alive, oldest first
  int32_t count = 0;
  std::vector<CParticleEmitter> emitters;  // every slot holds a record, in use or not
  bool oldToNew = true;
  float depth = 0.0f;
  float x = 0.0f, y = 0.0f;
  bool autoUpdate = true;
  bool autoDraw = true;
  int32_t layerElement = -1;  // id of the system's layer element; -1 none
  bool destroyAtRoomEnd = false;
  bool ownedByEffects = false;  // made by the built-in effects, which write only into their own
};

// What systems ask of the room layers. Nothing of it is asked unless 'usesLayers' says the game
// keeps its systems on layers (games of the newer format); older games draw them by depth only.
struct ParticleLayerHooks {
  bool (*usesLayers)() = nullptr;
  // Takes a layer element for new system 'index' (layer id -1: a dynamic layer at depth 0);
  // its id, or -1 when none could be had (the system is then not made). '*layerDepth' gets the
  // element's layer depth when a layer id was given.
  int32_t (*attachNew)(int32_t index, int32_t layerId, float* layerDepth) = nullptr;
  // Destroys the element of that id in the current room.
  void (*destroyElement)(int32_t elementId) = nullptr;
  // After a clear: keeps the element when it sits on a layer of depth 0, else moves it there.
  void (*resetLayer)(int32_t index) = nullptr;
  // A depth change: the element moves at the next flush.
  void (*depthChanged)(int32_t index) = nullptr;
};
extern ParticleLayerHooks g_ParticleLayerHooks;

// Particles one system may hold. Death spawns of particles that die at birth would otherwise
// grow a system without end; creation past this count makes nothing.
constexpr int32_t kMaxParticlesPerSystem = 1 << 21;

// ---- Systems (a bad index does nothing and gives -1, 0 or false) ----
// Index of a new system, or -1 when its layer element could not be had.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Destroy(int32_t ind);
// Frees particles and emitters and resets position, depth, draw order and automatic flags;
// with 'resetLayer' the layer element is moved to depth 0.
void ParticleSystem_Clear(int32_t ind, bool resetLayer);
bool ParticleSystem_Exists(int32_t ind);
CParticleSystem* ParticleSystem_Get(int32_t ind);
int32_t ParticleSystem_Count();  // slots, free or not
void ParticleSystem_SetPosition(int32_t ind, float x, float y);
void ParticleSystem_SetDrawOrder(int32_t ind, bool oldToNew);
void ParticleSystem_SetAutoUpdate(int32_t ind, bool on);
void ParticleSystem_SetAutoDraw(int32_t ind, bool on);
// Stores the depth and tells the layers, which move the element at the next flush.
void ParticleSystem_SetDepth(int32_t ind, float depth);
void ParticleSystem_ClearParticles(int32_t ind);
int32_t ParticleSystem_CountParticles(int32_t ind);
void ParticleSystem_DestroyAll();
int32_t ParticleSystem_CountLive();
int32_t ParticleEmitter_CountLive();

// ---- Particles ----
// 'number' particles of 'type' at (x, y); missing system or type: a console line, nothing made.
void ParticleSystem_CreateParticles(int32_t ind, float x, float y, int32_t type, int32_t number);
// The same, then each new particle takes 'colour'.
void Particle_CreateAt(int32_t ind, float x, float y, int32_t type, uint32_t colour,
                       int32_t number);

// ---- Update ----
// One step of the system, whatever its automatic-update flag. A step type equal to the
// particle's own raises "Error: a particle cannot spawn another of the same type".
void ParticleSystem_Update(int32_t ind);
// Steps every system with automatic update, in index order (once a frame).
void ParticleSystem_UpdateAll();

// ---- Drawing ----
// Draws the system's particles when it exists and its automatic draw is on.
void ParticleSystem_DrawOne(int32_t ind);
// The same without looking at automatic draw.
void ParticleSystem_DrawIt(int32_t ind);
// Depth queries for rooms without layers: over systems with automatic draw. -1e9 when none.
float ParticleSystem_MaxDepth();
float ParticleSystem_NextDepthBelow(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// ---- Emitters (bad system or emitter index: nothing) ----
int32_t ParticleEmitter_Create(int32_t ps);
void ParticleEmitter_Destroy(int32_t ps, int32_t ind);
void ParticleEmitter_DestroyAll(int32_t ps);
bool ParticleEmitter_Exists(int32_t ps, int32_t ind);
void ParticleEmitter_Clear(int32_t ps, int32_t ind);
void ParticleEmitter_SetRegion(int32_t ps, int32_t ind, float xmin, float xmax, float ymin,
                               float ymax, int32_t shape, int32_t distribution);
// Stores type and number on any emitter slot, in use or not; console lines for bad indices.
void ParticleEmitter_SetStream(int32_t ps, int32_t ind, int32_t type, int32_t number);
void ParticleEmitter_Burst(int32_t ps, int32_t ind, int32_t type, int32_t number);

// ---- Module life ----
// Start-up reset: types and systems freed, shape entries forgotten.
void Particle_Init();
// Shut-down: systems, types and shape textures.
void Particle_FreeAll();
