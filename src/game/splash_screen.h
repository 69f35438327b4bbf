// The start-up splash: an image shown over the whole window, letterboxed to keep its shape, for a
// few frames while the game loads. The image is "splash.png" beside the game (read through the
// file sandbox) or, when the game's header asks for it, the splash image stored in the program.
// Main thread only.
#pragma once

#include <cstdint>

// True when the game has a splash: the header asks for the stored image, or "splash.png" exists.
bool SplashAvailable();
// Draws splash frame 'frame' (>= 0) into the open frame; from the second frame on, then waits
// 500 ms. Returns the number of splash frames drawn so far, 0 when there is no image. Frame -1
// lets go of the file's bytes and of a texture made from them.
int32_t DrawSplashScreen(int32_t frame);
// The start-up's splash: five presented frames of the splash over opaque black, with linear
// filtering for their time. Nothing with "-headless" or when no splash is available.
void ShowSplashScreen();
