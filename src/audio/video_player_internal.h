// What the video player's files and tests share: the player's states, the session events that
// move them, and the frame conversion.
#pragma once

#include <cstdint>
#include <vector>

// Player states.
constexpr int32_t kVideoStateOpened = 1;
constexpr int32_t kVideoStatePlaying = 2;
constexpr int32_t kVideoStateStopped = 4;
constexpr int32_t kVideoStatePaused = 5;
constexpr int32_t kVideoStateCloseRequested = 6;
constexpr int32_t kVideoStateClosing = 7;
constexpr int32_t kVideoStateSessionClosed = 8;
constexpr int32_t kVideoStateReleased = 9;

// Session events the session thread reports.
constexpr int32_t kVideoEventError = 1;
constexpr int32_t kVideoEventStarted = 103;
constexpr int32_t kVideoEventPaused = 104;
constexpr int32_t kVideoEventStopped = 105;
constexpr int32_t kVideoEventClosed = 106;
constexpr int32_t kVideoEventEndOfPresentation = 211;
constexpr int32_t kVideoEventSinkInvalidated = 312;

// A failing event status (negative, as a failed HRESULT).
constexpr int32_t kVideoStatusFailed = static_cast<int32_t>(0x80004005u);

// The state of the player; -1 without one.
int32_t VideoPlayer_State();
// Applies one session event with its status to the player's state (posting "video_start" for a
// start, restarting at 0 for the end of a looping video). Nothing without a player.
void VideoPlayer_Invoke(int32_t eventType, int32_t status);
// A player without a session in 'state', as after a failed or finished video; for tests of the
// state table.
void VideoPlayer_CreateIdleForTest(int32_t state);
// The position of the last start handed to the session in 100-ns units; -1 for a start that
// continues from the current position, -2 when none was made since the player was created.
int64_t VideoPlayer_LastStartPosition();

// Converts 'height' rows of packed YUY2 (Y0 U Y1 V; the source advances 'stride' bytes a row)
// into RGBA, width x 4 bytes a row with no gap. Stops at once when fewer than 4 source bytes of
// the 'sourceBytes' remain for a pixel pair.
void Video_ConvertYUY2(const uint8_t* source, int64_t sourceBytes, int32_t stride, int32_t width,
                       int32_t height, uint8_t* dest);

// The samples of the sound's buffers now queued on the mixer source, in queue order (16-bit
// stereo at 48 kHz); empty without a sound.
std::vector<int16_t> VideoPlayer_QueuedAudioForTest();
// The mixer source of the open video's sound; 0 without one.
uint32_t VideoPlayer_AudioSourceForTest();
