// The script built-ins of sprite drawing (the draw_sprite family and draw_self) and the switches
// of vector anti-aliasing and skeleton blend modes, registered as three runs of the graphics
// group's order.
#pragma once

// draw_self .. draw_sprite_tiled_ext (11 names).
void Sprite_RegisterDrawBuiltins();
// draw_enable_skeleton_blendmodes, draw_get_enable_skeleton_blendmodes.
void Sprite_RegisterSkeletonBlendBuiltins();
// draw_enable_swf_aa, draw_set_swf_aa_level, draw_get_swf_aa_level.
void Sprite_RegisterSwfBuiltins();

// The switches the vector and skeleton drawing read (off, 1.0 and off at start).
bool Sprite_SwfAAEnabled();
float Sprite_SwfAALevel();
bool Sprite_SkeletonBlendModesEnabled();
