// Input replay: the one recorder that scripts drive (vnx_record_input_playback,
// vnx_save_input_playback, vnx_input_playback). Recording appends one frame per step of the
// parts of the input its flags choose to a byte buffer that starts with the script random
// generator's state; saving compresses the buffer into a file; loading restores the generator
// and playback writes each frame over the live input, then ends with the asynchronous event
// {"type":"ReplayPlaybackStopped"} (kind 75).
//
// Buffer layout (little-endian 32-bit words, no padding): version 20817, seed, state index, 16
// state words, a reserved 0, the frame count, the flags, the note (zero-terminated; "\x04" when
// there is none), then the frames. Flag bit 0 replays device 0, bit 1 all ten devices (84 bytes
// each), bit 2 the keyboard (3,092 bytes). Recording and playback exclude each other.
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

// The buffer format's version word.
constexpr int32_t kInputReplayVersion = 20817;
// What a frame holds.
constexpr int32_t kReplayFlagDevice0 = 1;
constexpr int32_t kReplayFlagAllDevices = 2;
constexpr int32_t kReplayFlagKeyboard = 4;
// Bytes of one device's part of a frame and of the keyboard part.
constexpr int32_t kReplayDeviceBytes = 84;
constexpr int32_t kReplayKeyboardBytes = 3092;
// The asynchronous event kind of the end of playback (the System event).
constexpr int32_t kReplayStoppedEventKind = 75;

// ---- Script entry points ----
// Starts recording frames of 'flags' into a new buffer headed by the generator's state.
void InputReplay_StartRecording(int32_t flags);
// Ends recording, patches the frame count and writes the compressed buffer to 'fileName' in the
// save area; the buffer is freed once written.
void InputReplay_Save(const char* fileName);
// Loads a saved replay (the game's files first, then the save area): decompresses it, checks
// its header and sets the generator's state from it. A refused file leaves no play buffer.
void InputReplay_Load(const char* fileName);
// Loads 'bytes' (a saved, compressed replay) as InputReplay_Load does a file named 'name'.
void InputReplay_LoadBytes(std::span<const uint8_t> bytes, const char* name);
// Starts playing the loaded replay back.
void InputReplay_StartPlayback();

// ---- Per step (IO_Update) ----
// Appends one frame of the current input to the recording.
void InputReplay_RecordFrame();
// Writes the next frame over the current input; past the last frame, ends playback.
void InputReplay_PlayFrame();
// The step's replay work: records a frame while recording, else plays one while playing.
void InputReplay_Update();

// ---- State ----
bool InputReplay_IsRecording();
bool InputReplay_IsPlaying();
// Frames in the loaded replay, or recorded so far.
int32_t InputReplay_FrameCount();
// Frees both buffers and returns the recorder to idle (shut-down and tests).
void InputReplay_Reset();
