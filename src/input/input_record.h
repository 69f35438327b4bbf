// Raw input frames: "-record FILE" appends every step's complete keyboard and pointer state to
// FILE, one frame of kRawInputFrameBytes per step, and "-playback FILE" reads each step's state
// from FILE in place of the window's. A frame is the little-endian image of InputState's frame
// fields in a fixed order, with no header and no padding: frame n starts at byte
// kRawInputFrameBytes * n. Playback wins when both switches are given. Main thread only.
#pragma once

#include <cstdint>

struct InputState;

// Bytes of one raw frame.
constexpr int32_t kRawInputFrameBytes = 5146;

// ---- Frame image ----
// Writes the frame fields of 's' into 'out' (kRawInputFrameBytes).
void RawInputFrame_Write(const InputState& s, uint8_t* out);
// Reads a frame over the frame fields of '*s'. The frame may come from anywhere, so every value
// is brought into its range: flags become 0 or 1, a held key of 256 or more and a button number
// outside 0 to 5 become 0, and the text is cut at its last word. The text length follows the
// text read.
void RawInputFrame_Read(const uint8_t* in, InputState* s);

// ---- The file of a run ----
// Opens the file of "-record" or "-playback" (IO_Init): playback opens it for reading and clears
// recording; recording creates it. A file left open is closed first. Without a name nothing
// opens; a file that fails to open leaves playback on (the window is then not read) and
// recording with nothing to write.
void InputRecord_Open(bool record, bool playback, const char* fileName);
// Whether raw playback replaces the window's input this run.
bool InputRecord_IsPlaying();
// The playback step: reads the next whole frame over the current state. At the end of the file,
// or before a partial last frame, nothing is read from then on and the state stays as it was.
void InputRecord_PlayFrame();
// The record step: writes the current state as one frame and flushes it to the file.
void InputRecord_WriteFrame();
// Closes the file (IO_Shutdown) and switches both modes off.
void InputRecord_Close();
