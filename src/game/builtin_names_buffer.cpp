// The Buffers built-ins in registration order: {name, argument count (-1 any), when}.
#include "game/builtin_names.h"

namespace {

using enum BuiltinWhen;

// These 41 rows are registered before the vertex buffer rows of the same group. All are kAlways,
// so the group fills the same 64 places (41 + 23) in every run, whether or not the handlers exist.
// The count written here is the one registered: if a module offered buffer_get_surface with 4
// arguments, the table would still say 3 and the mismatch list would gain "buffer_get_surface:
// module argc 4, layout argc 3".
constexpr BuiltinLayoutRow kBuffer[] = {
    {"buffer_create", 3, kAlways},
    {"buffer_delete", 1, kAlways},
    {"buffer_write", 3, kAlways},
    {"buffer_read", 2, kAlways},
    {"buffer_poke", 4, kAlways},
    {"buffer_peek", 3, kAlways},
    {"buffer_seek", 3, kAlways},
    {"buffer_save", 2, kAlways},
    {"buffer_save_ext", 4, kAlways},
    {"buffer_load", 1, kAlways},
    {"buffer_load_ext", 3, kAlways},
    {"buffer_load_partial", 5, kAlways},
    {"buffer_save_async", 4, kAlways},
    {"buffer_load_async", 4, kAlways},
    {"buffer_async_group_begin", 1, kAlways},
    {"buffer_async_group_end", 0, kAlways},
    {"buffer_async_group_option", 2, kAlways},
    {"buffer_copy", 5, kAlways},
    {"buffer_exists", 1, kAlways},
    {"buffer_get_type", 1, kAlways},
    {"buffer_get_alignment", 1, kAlways},
    {"buffer_fill", 5, kAlways},
    {"buffer_get_size", 1, kAlways},
    {"buffer_tell", 1, kAlways},
    {"buffer_resize", 2, kAlways},
    {"buffer_md5", 3, kAlways},
    {"buffer_sha1", 3, kAlways},
    {"buffer_crc32", 3, kAlways},
    {"buffer_base64_encode", 3, kAlways},
    {"buffer_base64_decode", 1, kAlways},
    {"buffer_base64_decode_ext", 3, kAlways},
    {"buffer_sizeof", 1, kAlways},
    {"buffer_get_address", 1, kAlways},
    {"buffer_get_surface", 3, kAlways},
    {"buffer_set_surface", 3, kAlways},
    {"buffer_set_used_size", 2, kAlways},
    {"buffer_create_from_vertex_buffer", 3, kAlways},
    {"buffer_create_from_vertex_buffer_ext", 5, kAlways},
    {"buffer_copy_from_vertex_buffer", 5, kAlways},
    {"buffer_compress", 3, kAlways},
    {"buffer_decompress", 1, kAlways},
};

// Both spellings, vertex_colour and vertex_color, need a row and an offered handler, since the
// lookup is by exact name and knows no aliases. For the float rows the count is the number of
// components plus one, from 2 for vertex_float1 to 5 for vertex_float4.
constexpr BuiltinLayoutRow kVertexBuffer[] = {
    {"vertex_create_buffer", 0, kAlways},
    {"vertex_create_buffer_ext", 1, kAlways},
    {"vertex_create_buffer_from_buffer", 2, kAlways},
    {"vertex_create_buffer_from_buffer_ext", 4, kAlways},
    {"vertex_delete_buffer", 1, kAlways},
    {"vertex_begin", 2, kAlways},
    {"vertex_end", 1, kAlways},
    {"vertex_position", 3, kAlways},
    {"vertex_position_3d", 4, kAlways},
    {"vertex_colour", 3, kAlways},
    {"vertex_color", 3, kAlways},
    {"vertex_argb", 2, kAlways},
    {"vertex_texcoord", 3, kAlways},
    {"vertex_normal", 4, kAlways},
    {"vertex_float1", 2, kAlways},
    {"vertex_float2", 3, kAlways},
    {"vertex_float3", 4, kAlways},
    {"vertex_float4", 5, kAlways},
    {"vertex_ubyte4", 5, kAlways},
    {"vertex_submit", 3, kAlways},
    {"vertex_freeze", 1, kAlways},
    {"vertex_get_number", 1, kAlways},
    {"vertex_get_buffer_size", 1, kAlways},
};

}  // namespace

// The array has static storage, so the view stays valid for the layout's static tables.
std::span<const BuiltinLayoutRow> BuiltinNames_Buffer() { return kBuffer; }
std::span<const BuiltinLayoutRow> BuiltinNames_VertexBuffer() { return kVertexBuffer; }
