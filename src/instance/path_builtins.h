// The path_* built-ins: creating, copying and deleting paths, editing their points and settings,
// and reading points, settings and positions; and path_start/path_end, which set the calling
// instance following a path. A missing path makes the editing built-ins do nothing and the
// getters answer -1 (path_get_name "<undefined>", path_get_closed 0).
#pragma once

// Registers the path built-ins under their fixed argument counts.
void Path_RegisterBuiltins();
