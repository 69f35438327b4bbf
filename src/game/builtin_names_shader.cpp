// The Shaders built-ins in registration order: {name, argument count (-1 any), when}.
#include "game/builtin_names.h"

namespace {

using enum BuiltinWhen;

// Only shader_set_uniform_i and shader_set_uniform_f accept any number of arguments; their _array
// forms take exactly 2. The -1 is compared like any other count, so a module has to offer -1 as
// well or the name is reported as a mismatch.
constexpr BuiltinLayoutRow kShader[] = {
    {"shader_set", 1, kAlways},
    {"shader_get_name", 1, kAlways},
    {"shader_reset", 1, kAlways},
    {"shader_current", 0, kAlways},
    {"shader_get_uniform", 2, kAlways},
    {"shader_get_sampler_index", 2, kAlways},
    {"shader_set_uniform_i", -1, kAlways},
    {"shader_set_uniform_i_array", 2, kAlways},
    {"shader_set_uniform_f", -1, kAlways},
    {"shader_set_uniform_f_array", 2, kAlways},
    {"shader_set_uniform_matrix", 1, kAlways},
    {"shader_set_uniform_matrix_array", 2, kAlways},
    {"shader_is_compiled", 1, kAlways},
    {"shaders_are_supported", 0, kAlways},
    {"texture_set_stage", 2, kAlways},
    {"texture_get_texel_width", 1, kAlways},
    {"texture_get_texel_height", 1, kAlways},
};

// Two names come in two spellings, colour/color and textcoord/texcoord, and each spelling is its
// own row with its own place. Removing one that looks redundant would take the name from games
// that use it and shift the ids after it.
constexpr BuiltinLayoutRow kVertexFormat[] = {
    {"vertex_format_begin", 0, kAlways},
    {"vertex_format_add_position", 0, kAlways},
    {"vertex_format_add_position_3d", 0, kAlways},
    {"vertex_format_add_colour", 0, kAlways},
    {"vertex_format_add_color", 0, kAlways},
    {"vertex_format_add_normal", 0, kAlways},
    {"vertex_format_add_textcoord", 0, kAlways},
    {"vertex_format_add_texcoord", 0, kAlways},
    {"vertex_format_add_custom", 2, kAlways},
    {"vertex_format_end", 0, kAlways},
    {"vertex_format_delete", 1, kAlways},
};

}  // namespace

std::span<const BuiltinLayoutRow> BuiltinNames_Shader() { return kShader; }
std::span<const BuiltinLayoutRow> BuiltinNames_VertexFormat() { return kVertexFormat; }
