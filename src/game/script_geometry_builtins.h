// Registration of the script geometry built-ins: vertex formats, vertex buffers (with the
// buffers made from byte buffers, which need both tables) and shaders.
#pragma once

void ScriptGeometry_RegisterBuiltins();
