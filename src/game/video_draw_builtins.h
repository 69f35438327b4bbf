// video_draw: the video's current frame copied into a surface of the video's size, through a
// buffer of its pixels. It lives here because it joins the player, buffers and surfaces.
#pragma once

void VideoDraw_RegisterBuiltins();
// Game end: forgets the surface and buffer (freed with all the others).
void VideoDraw_Reset();
