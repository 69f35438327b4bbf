// The video player: one video at a time, opened with FFmpeg's libraries and decoded on the
// session thread, which paces the frames by their presentation times. Each frame is converted to
// packed YUY2 and from there to RGBA in the frame buffer that video_draw copies out. The start and
// the end of a video reach the game as asynchronous events of kind 70 whose map holds
// "type" = "video_start" or "video_end".
#pragma once

#include <cstdint>

constexpr int32_t kVideoEventKind = 70;

// What the player needs of the layers above it; the game layer fills it at start-up. A null entry
// does nothing.
struct VideoHooks {
  // Queues an asynchronous event of 'kind' whose map holds one pair, "type" = 'type'. Called on
  // the session thread as well as the main thread.
  void (*queueTypeEvent)(const char* type, int32_t kind) = nullptr;
};
extern VideoHooks g_VideoHooks;

// ---- The built-ins' operations (main thread) ----
// Opens and starts a video; a player that is not closed and released refuses with a message.
void Video_Open(const char* path);
void Video_Close();
void Video_Pause();
void Video_Resume();
void Video_SeekTo(double milliseconds);
void Video_EnableLoop(bool on);
void Video_SetVolume(double volume);
double Video_GetVolume();
double Video_GetDuration();  // milliseconds; 0 without a player
double Video_GetPosition();  // milliseconds; 0 without a player or a clock
int32_t Video_GetStatus();   // 1 opened, 2 playing, 3 paused, else 0
bool Video_IsLooping();

// Once per frame after the room draw: carries out close requests and releases a closed session,
// posting "video_end".
void Video_Update();
// -1 when no player exists or its video is closed and released, else 0.
double Video_IsClosed();
// Copies min(width x height x 4, frame size) bytes of the current frame into 'dest'; false when
// there is no player or no frame callback.
bool Video_CopyFrame(uint8_t* dest, int32_t width, int32_t height);
// The player's frame size (1280 x 720 until a video's is known); false without a player.
bool Video_GetFrameSize(int32_t* width, int32_t* height);
// Game end: stops the session thread, frees the session and the player; posts nothing.
void Video_Shutdown();
