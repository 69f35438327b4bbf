// The calls the frame, the update stages and the room flow make into subsystems that plug in
// later (input, sprites, sequences, physics, particles, drawing, audio, network, extensions).
// Each entry is null until its subsystem installs it; a null entry does the least: nothing, or
// the answer written beside it. Keeping them in one table keeps the stage order in
// one place (run_frame.cpp, run_state_requests.cpp) while the subsystems arrive one by one.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// What the animation step and the boundary events need of a sprite.
struct RunSpriteInfo {
  int32_t frameCount = 0;
  float playbackSpeed = 1.0f;  // frames per game frame (speed type 1) or per second (type 0)
  int32_t speedType = 1;
  bool sequenceDriven = false;  // the sprite's frames are played by a sequence
};

struct RunHooks {
  // ---- Sprites and instances ----
  // Fills 'out' for an existing sprite and answers true; null: no sprite exists.
  bool (*spriteInfo)(int32_t sprite, RunSpriteInfo* out) = nullptr;
  // Advances an instance whose sprite is played by a sequence (moves its sequence head).
  void (*advanceSequenceSprite)(CInstance* instance, const RunSpriteInfo& sprite) = nullptr;
  // Recomputes the instance's bounding box and clears its out-of-date flag; null: the box is
  // kept as it is.
  void (*computeBBox)(CInstance* instance) = nullptr;
  // The area a camera shows: the images of the clip-space corners (-1, 1), (1, 1), (1, -1),
  // (-1, -1) under the inverse of its view-projection matrix (brought up to date first). False
  // (and null) when no such camera exists.
  bool (*cameraViewCorners)(int32_t camera, float xs[4], float ys[4]) = nullptr;

  // ---- Frame ----
  void (*resendGpuStates)() = nullptr;
  void (*applyQueuedLoad)() = nullptr;
  void (*inputUpdate)() = nullptr;
  void (*pauseEventUpdate)() = nullptr;
  // Whether the game's main window is the active window; null: it is.
  bool (*mainWindowActive)() = nullptr;
  void (*roomDraw)(CRoom* room) = nullptr;
  void (*videoUpdate)() = nullptr;
  void (*flushDrawing)() = nullptr;
  // Frames per second of the game-speed timer; null: the data file's game speed.
  double (*gameSpeedFps)() = nullptr;

  // ---- Main loop ----
  // Linear texture filtering on or off (the game's interpolation setting at game start).
  void (*setTextureInterpolation)(bool on) = nullptr;

  // ---- Update stages ----
  void (*sequenceInstancesEvent)(CRoom* room, const char* event) = nullptr;
  void (*sequenceLayerElementsUpdate)(CRoom* room) = nullptr;
  void (*sequenceMessagesBroadcast)() = nullptr;
  void (*layerEffectsStep)(CRoom* room) = nullptr;
  void (*networkPoll)() = nullptr;
  void (*keyboardEvents)() = nullptr;
  void (*joystickEvents)() = nullptr;
  void (*mouseEvents)() = nullptr;
  // Steps the room's physics world and answers true; false (and null) when the room has none.
  bool (*physicsWorldStep)(CRoom* room, float fps, bool anyPathAssigned) = nullptr;
  void (*asyncQueues)() = nullptr;
  void (*collisionEvents)() = nullptr;
  void (*particlesUpdate)() = nullptr;
  // Flush: particle systems whose layer element must be re-created; Ogg channel polling.
  void (*particleListFlush)() = nullptr;
  void (*oggPoll)() = nullptr;

  // ---- Room and game flow ----
  void (*prepareLayerEffects)() = nullptr;
  void (*resetGpuStateStack)() = nullptr;
  // Extension initialisation and finalisation functions; null: they succeed.
  bool (*extensionsInit)() = nullptr;
  bool (*extensionsFinal)() = nullptr;
  void (*layerEffectsRoomStart)(CRoom* room) = nullptr;
  void (*layerEffectsRoomEnd)(CRoom* room) = nullptr;
  void (*roomEndCameras)(CRoom* room) = nullptr;
  void (*roomStartCameras)(CRoom* room) = nullptr;
  void (*particlesLeaveLayers)(CRoom* room) = nullptr;
  void (*particlesReturnToLayers)(CRoom* room) = nullptr;
  void (*clearEffectParticles)() = nullptr;
  void (*removeVirtualKeys)() = nullptr;
  void (*clearInputState)() = nullptr;
  void (*rebuildPhysicsBody)(CInstance* instance, CRoom* room) = nullptr;
  void (*destroyPhysicsBody)(CInstance* instance) = nullptr;
  void (*windowExtentFromViews)(CRoom* room) = nullptr;
  void (*gamepadDiscoveredEvents)() = nullptr;
  void (*gameEndCleanUp)() = nullptr;  // cursor, sounds, drawing defaults, GPU state, effects
  void (*reportMemoryTotals)() = nullptr;
  // Whether the game still waits for a debugger to connect (the first room is then entered
  // later); null: it does not.
  bool (*debuggerAwaited)() = nullptr;
  // Ends a breakpoint suspension of the debugger before a restart.
  void (*debuggerResume)() = nullptr;
  // Sends a debugger event of the game-flow category.
  void (*debuggerGameFlowEvent)(const char* text) = nullptr;
};

extern RunHooks g_RunHooks;
