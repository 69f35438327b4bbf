// Effect definitions: what a layer effect is made from (its name, whether it is a shader filter
// or a script effect, what implements it, and the parameters a script or room may set), parsed
// from JSON text, and the registry that holds them by effect name. Definitions come from the
// FEDS chunk, from a global variable named after the effect with "_info" appended, or, failing
// both, from the effect's name alone. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/chunk_reader.h"

constexpr int32_t kEffectTypeNone = 0;
constexpr int32_t kEffectTypeFilter = 1;  // shader-based
constexpr int32_t kEffectTypeEffect = 2;  // script-based

constexpr int32_t kEffectParamOther = 0;
constexpr int32_t kEffectParamFloat = 1;
constexpr int32_t kEffectParamInt = 2;
constexpr int32_t kEffectParamBool = 3;
constexpr int32_t kEffectParamSampler = 4;

struct EffectParameter {
  char* name = nullptr;         // owned; names the host member and the uniform or sampler it feeds
  char* displayName = nullptr;  // owned
  int32_t type = kEffectParamOther;
  int32_t elements = 0;         // components per value
  int32_t arraySize = 0;        // 0: a single value
  // Blocks of Total() values of EffectParamElementSize(type) bytes each (a sampler's values are
  // owned texts); null when the text gives none.
  void* defaults = nullptr;
  void* min = nullptr;
  void* max = nullptr;
  bool repeat = false;  // sampler addresses with repeat, not clamp
  bool filter = false;  // sampler filters linearly

  // Values in a block: (array size, or 1 when 0) x elements.
  int64_t Total() const { return static_cast<int64_t>(arraySize == 0 ? 1 : arraySize) * elements; }
};

struct EffectDefinition {
  char* name = nullptr;                // owned; null when the text has no "name"
  char* displayName = nullptr;         // owned
  char* implementationName = nullptr;  // owned: filters name + "_shader", effects the name
  int32_t type = kEffectTypeNone;
  int32_t parameterCount = 0;
  EffectParameter* parameters = nullptr;  // owned, 'parameterCount' packed records
};

// Bytes a value of parameter type 'type' takes in a block: float 4, int 4, bool 1, sampler 8
// (a text pointer), others 0.
int32_t EffectParamElementSize(int32_t type);

// Fills the empty 'definition' from JSON text. Text that does not parse reports "JSON parse
// error" as a run-time error; text that is not an object leaves the definition empty.
void EffectDefinitionParse(EffectDefinition* definition, const char* text);
// Frees everything the definition owns and the record itself (null does nothing).
void EffectDefinition_Free(EffectDefinition* definition);
// A new empty definition.
EffectDefinition* EffectDefinition_New();

// Enters 'definition' under 'key' (both owned by the registry from now on); a definition already
// entered under an equal key is freed with its key and replaced.
void EffectsAddDefinition(char* key, EffectDefinition* definition);
// The registry's definition for 'name', else one parsed from the global "<name>_info", else a
// default one made from the name; the last two are entered under a copy of the name. Null only
// for a null name.
EffectDefinition* EffectsFindDefinition(const char* name);
// The registry's definition for 'name' or null, without making one.
EffectDefinition* EffectsLookupDefinition(const char* name);
// Reads the FEDS chunk into the registry. False with 'error' set when a table, entry or text
// lies outside the data file.
bool EffectsLoadInfo(const GameChunk& chunk, std::string* error);
// Frees every definition and key and starts an empty registry of 128 slots.
void EffectsResetDefinitions();
// Registry figures, for tests: slot count and entries held.
uint32_t EffectsRegistryCapacity();
uint32_t EffectsRegistryCount();
