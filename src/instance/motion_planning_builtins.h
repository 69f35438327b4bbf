// The script face of motion planning: the mp_grid_* grid built-ins and the linear and potential
// planners (mp_linear_*, mp_potential_*). Coordinates and cell numbers of the grid built-ins are
// read as integers. A path argument that names no path reports "Trying to assign to a
// non-existing path." and the built-in gives no result.
#pragma once

// Registers the names under their fixed argument counts.
void MotionPlanning_RegisterBuiltins();
