// Moving "@"-flattened files into folders: a file named "levels@one@map" becomes "levels/one/map",
// with the folders created. Run only over the game's own directory, never over whatever folder
// the user started from, where such names belong to the user.
#pragma once

// Moves every "@"-named regular file directly in 'directory'. Skipped: hidden names (leading
// "."), read-only files, anything that isn't a regular file, names of 2,048 bytes or more, names
// with a "." or ".." part (they would leave the directory), and files whose target already
// exists (nothing is overwritten). Failures are ignored.
void UnflattenAtFiles(const char* directory);
