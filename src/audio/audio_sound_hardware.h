// Sound hardware start-up: opens the mixer's output device once and makes one mixer context
// current, so that every later mixer call of the audio engine has a context.
#pragma once

// Starts the mixer unless audio is off, then reports a pending mixer error
// ("AL Error : %08x(%d)\n"). Returns 0.
int SoundHardware_Init();
// Opens the default output device and makes a new context on it current; false (and nothing
// left open) when any step fails or the mixer is started already.
bool SoundHardware_StartMixer();
// True once the mixer has started.
bool SoundHardware_Started();
// Clears the current context and closes the device (shut-down, tests).
void SoundHardware_Stop();
// Releases the engine in order: the groups (their workers joined), the sounds and their
// buffers, the sources, then the mixer's context and device, so that no mixing pass reads sample
// data after the image that holds it is freed. A later Audio_Init starts everything again.
void Audio_Shutdown();
