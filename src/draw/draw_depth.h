// The drawing depth: the z coordinate every 2-D drawing routine writes into its vertices, read
// at the moment of drawing. 0 at start; lives for the whole run.
#pragma once

// Stores z limited to -16000..16000.
void Draw_SetDepth(float z);
float Draw_GetDepth();
