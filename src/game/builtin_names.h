// The name lists of the built-in table, one per registration routine (builtin_names_*.cpp).
#pragma once

#include <span>

#include "game/builtin_registry.h"

// These functions hand the row lists to BuiltinLayout_Groups, which stores the returned spans in
// static tables. A span owns nothing, so each list has to live in static storage; returning a view
// of a local array would leave the layout pointing at dead memory. The order of the declarations
// has no effect on the built-in table, whose order comes from the groups in builtin_layout.cpp and
// the rows inside each list.
std::span<const BuiltinLayoutRow> BuiltinNames_Camera();
std::span<const BuiltinLayoutRow> BuiltinNames_Game();
std::span<const BuiltinLayoutRow> BuiltinNames_Math();
std::span<const BuiltinLayoutRow> BuiltinNames_Graphics();
std::span<const BuiltinLayoutRow> BuiltinNames_File();
std::span<const BuiltinLayoutRow> BuiltinNames_Resource();
std::span<const BuiltinLayoutRow> BuiltinNames_Interaction();
std::span<const BuiltinLayoutRow> BuiltinNames_Gesture();
std::span<const BuiltinLayoutRow> BuiltinNames_Matrix();
std::span<const BuiltinLayoutRow> BuiltinNames_Particle();
std::span<const BuiltinLayoutRow> BuiltinNames_Misc();
std::span<const BuiltinLayoutRow> BuiltinNames_TimeSource();
std::span<const BuiltinLayoutRow> BuiltinNames_Ds();
std::span<const BuiltinLayoutRow> BuiltinNames_Audio();
std::span<const BuiltinLayoutRow> BuiltinNames_Physics();
std::span<const BuiltinLayoutRow> BuiltinNames_Gamepad();
std::span<const BuiltinLayoutRow> BuiltinNames_Buffer();
std::span<const BuiltinLayoutRow> BuiltinNames_VertexBuffer();
std::span<const BuiltinLayoutRow> BuiltinNames_Network();
std::span<const BuiltinLayoutRow> BuiltinNames_Shader();
std::span<const BuiltinLayoutRow> BuiltinNames_VertexFormat();
std::span<const BuiltinLayoutRow> BuiltinNames_Platform();
std::span<const BuiltinLayoutRow> BuiltinNames_VmInternal();
std::span<const BuiltinLayoutRow> BuiltinNames_Win8();
std::span<const BuiltinLayoutRow> BuiltinNames_Layer();
std::span<const BuiltinLayoutRow> BuiltinNames_Rollback();
