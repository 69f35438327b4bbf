// The colour, draw-state, shape, primitive-list and corner-id built-ins. Each registration
// function registers one consecutive run of the graphics group, in the group's order.
#pragma once

// draw_enable_drawevent.
void Draw_RegisterDrawEventBuiltin();
// The colour values, the draw state, the clear and the shapes (59 names).
void Draw_RegisterColourBuiltins();
// draw_primitive_begin .. draw_vertex_texture_colour (9 names).
void Draw_RegisterPrimitiveBuiltins();
// shader_enable_corner_id.
void Draw_RegisterCornerIdBuiltin();
