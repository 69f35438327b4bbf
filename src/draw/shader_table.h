// The script shader table read from the data file's SHDR chunk, and the selection: the shader the
// scripts want and the one the renderer draws with. A change of the current shader flushes the
// vertex batch first, so queued vertices draw with the shader that was current when queued, and
// uploads the standard constants (matrices, lights, ambient colour, lighting switch) to the new
// one. Other drawing code (layer effects, filters) selects through ShaderSelect and
// ShaderApplyCurrent and reads the current shader with Shader_CurrentRecord.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CInstance;
struct CShader;
struct GameChunk;
struct RValue;

// ---- The table ----
// Reads the SHDR chunk into a new table, making each entry's device shader. False, with the
// table empty and 'error' saying why, when a count or offset lies outside the file.
bool ShaderLoadChunk(const GameChunk& chunk, std::string* error);
// Frees every record and releases their device shaders; the selection is forgotten.
void Shader_FreeAll();
int32_t Shader_Count();
bool ShaderExists(int32_t index);
// The shader's name, "<undefined>" for a bad index.
const char* ShaderName(int32_t index);
// The lowest index whose name is 'name' exactly; -1 when none.
int32_t ShaderFindByName(const char* name);
CShader* Shader_Get(int32_t index);

// ---- Selection ----
// Records 'shader' (null for none) as wanted without applying it.
void ShaderSelect(CShader* shader);
// Makes the wanted shader current and uploads the standard constants to it.
void ShaderApplyCurrent();
// The handlers of shader_set and shader_reset, also called by the room drawing.
void ShaderSet(RValue& result, CInstance* self, CInstance* other, int32_t argc,
               RValue* args);
void ShaderReset(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Applies a pending change of the wanted shader; true when there was one.
bool Shader_ApplyPending();
// The shader the renderer draws with (null: the built-in shaders), and the wanted one.
CShader* Shader_CurrentRecord();
CShader* Shader_WantedRecord();
// Forgets the selection (tests and shut-down); the batch texture goes back to stage 0.
void Shader_ResetSelection();

// Registers the shader built-ins and the renderer's current-shader hook.
void Shader_RegisterBuiltins();
