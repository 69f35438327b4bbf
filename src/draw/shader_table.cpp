// The SHDR chunk reader, the shader table and the selection. Every count and offset of the chunk
// is checked against the data file before it is used; a source entry may span the bytes from its
// offset to the file's end, within which the renderer parses it.
#include "draw/shader_table.h"

#include <cstring>
#include <memory>
#include <vector>

#include "draw/matrix_builtins.h"
#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "render/render_states.h"
#include "render/script_shaders.h"
#include "render/shader_record.h"
#include "render/vertex_batch.h"
#include "vm/arguments.h"
#include "vm/errors.h"

namespace {

// Loads shader entries from the data file image into a table of records, creates a device shader
// for each, and tracks which record is wanted and which is current. Loading clears the old table,
// then follows the chunk's offset list through ReadEntry, where one flag in FileReader collects
// read failures. Selection takes two steps: ShaderSelect notes the wanted record and whether it
// differs from the current one, and ShaderApplyCurrent makes the switch. Names and sources are
// pointers into the file image, not copies, so the image has to outlive the table.
constexpr uint32_t kExtendedEntry = 0x80000000u;
constexpr int32_t kSourceEntries = 8;

// The two vectors run in parallel: ReadEntry pushes to both, and only once the whole entry has
// parsed. Records are held by unique_ptr so that a CShader keeps its address when the vector
// grows, since 'wanted' and 'current' are plain pointers that own nothing.
struct ShaderTable {
  std::vector<std::unique_ptr<CShader>> records;
  std::vector<std::vector<const char*>> attributes;  // the attribute names, by record
  CShader* wanted = nullptr;
  CShader* current = nullptr;
  // True exactly while 'wanted' and 'current' differ; every change of either keeps this so.
  bool changed = false;
};

ShaderTable g_shaderTable;

// Forgets the selection, and with it the current shader's sampler stage for the batch texture:
// the built-in shaders take it on stage 0.
void ForgetSelection() {
  g_shaderTable.wanted = nullptr;
  g_shaderTable.current = nullptr;
  g_shaderTable.changed = false;
  GR_BaseTextureStage = 0;
}

// Bounded little-endian reads of the data file image.
struct FileReader {
  const uint8_t* file;
  uint64_t size;
  // Goes false on the first failure and stays so; a caller can make several reads and test it
  // once.
  bool ok = true;

  uint32_t U32(uint64_t at) {
    // Testing 'at' first keeps size - at from wrapping. With a size of 10, a read at 6 passes and
    // one at 8 fails, as only 2 bytes are left.
    if (at > size || size - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v;
    // Offsets in the file need not be aligned, so the word is copied out rather than read through
    // a pointer cast.
    std::memcpy(&v, file + at, 4);
    return v;
  }
  // A NUL-terminated text at 'offset' (0: none); a text without a NUL before the end fails.
  const char* Text(uint32_t offset) {
    if (offset == 0) return nullptr;
    if (offset >= size || std::memchr(file + offset, 0, size - offset) == nullptr) {
      ok = false;
      return nullptr;
    }
    return reinterpret_cast<const char*>(file + offset);
  }
};

void ClearTable() {
  for (auto& r : g_shaderTable.records) {
    if (r != nullptr && r->deviceShader >= 0) GR_Shader_Destroy(r->deviceShader);
  }
  g_shaderTable.records.clear();
  g_shaderTable.attributes.clear();
  // Must go with the clearing of the records, or 'wanted' and 'current' would point at destroyed
  // shaders.
  ForgetSelection();
}

// Reads one entry at 'at' into a new record; false when it leaves the file.
bool ReadEntry(FileReader& r, uint64_t at, std::string* error) {
  // Layout as read here: name offset at +0, type word at +4, eight source offsets from +8 to +36,
  // attribute count at +40, attribute name offsets from +44.
  auto shader = std::make_unique<CShader>();
  const char* name = r.Text(r.U32(at));
  const uint32_t typeWord = r.U32(at + 4);
  for (int32_t i = 0; i < kSourceEntries; ++i) {
    const uint32_t offset = r.U32(at + 8 + 4 * static_cast<uint64_t>(i));
    // A failed U32 also gives 0; the loop then goes on, and the test of r.ok after it catches the
    // failure.
    if (offset == 0) continue;
    if (offset >= r.size) r.ok = false;
    if (!r.ok) break;
    shader->sources[i] = r.file + offset;
    shader->sourceSizes[i] = static_cast<uint32_t>(std::min<uint64_t>(r.size - offset, UINT32_MAX));
  }
  const uint32_t attributeCount = r.U32(at + 40);
  // Bounds the count by the words left in the file before a vector of that size is allocated. r.ok
  // is tested first because it proves that 'at' is inside the file, so the subtraction cannot
  // wrap.
  if (!r.ok || attributeCount > (r.size - at) / 4) {
    *error = "SHDR entry outside the file";
    return false;
  }
  std::vector<const char*> attributes(attributeCount);
  for (uint32_t i = 0; i < attributeCount && r.ok; ++i) {
    attributes[i] = r.Text(r.U32(at + 44 + 4 * static_cast<uint64_t>(i)));
  }
  // An extended entry has one more word after the names. Its value is dropped; the read only makes
  // the entry fail when that word lies outside the file.
  if ((typeWord & kExtendedEntry) != 0) r.U32(at + 44 + 4 * static_cast<uint64_t>(attributeCount));
  if (!r.ok) {
    *error = "SHDR entry outside the file";
    return false;
  }
  // The index is the position in the table, not the slot in the chunk: offsets {256, 0, 512} give
  // records 0 and 1.
  shader->index = static_cast<int32_t>(g_shaderTable.records.size());
  shader->name = name;
  shader->type = static_cast<int32_t>(typeWord & ~kExtendedEntry);
  CShader* s = shader.get();
  g_shaderTable.records.push_back(std::move(shader));
  g_shaderTable.attributes.push_back(std::move(attributes));
  // A shader that cannot be created does not fail the load. Its record stays in the table with an
  // error text, and the general text is set only when creation left none.
  if (!GR_Shader_Create(s) && !s->errorText.has_value()) {
    g_pRuntimeConsole->Output(
        "Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
        s->name != nullptr ? s->name : "");
    s->errorText = "Invalid shader";
  }
  return true;
}

void UploadStandardConstants(CShader* s) {
  const DrawLightTable& l = g_DrawLights;
  if (s->matricesHandle >= 0) {
    float m[5][16];
    for (int32_t i = 0; i < 5; ++i) GR_D3D_GetMatrix(i, m[i]);
    GR_Shader_SetUniformMatrix(s->matricesHandle, 5, &m[0][0]);
  }
  if (s->ambientHandle >= 0) {
    float a[4];
    // Byte i of the packed colour, lowest first, scaled to 0..1: 0x00FF8000 gives 0, 0.502, 1, 0.
    for (int32_t i = 0; i < 4; ++i) a[i] = static_cast<float>((l.ambient >> (8 * i)) & 0xFF) / 255.0f;
    GR_Shader_SetUniformFArray(s->ambientHandle, 4, a);
  }
  if (s->lightDirectionsHandle >= 0) {
    GR_Shader_SetUniformFArray(s->lightDirectionsHandle, 32, &l.directions[0][0]);
  }
  if (s->lightColoursHandle >= 0) {
    float c[kDrawLightCount][4];
    for (int32_t i = 0; i < kDrawLightCount; ++i) {
      // 'enabled' is a factor, so a light with 0 there uploads four zeros.
      for (int32_t j = 0; j < 4; ++j) c[i][j] = l.colours[i][j] * l.enabled[i];
    }
    GR_Shader_SetUniformFArray(s->lightColoursHandle, 32, &c[0][0]);
  }
  if (s->lightPositionsHandle >= 0) {
    GR_Shader_SetUniformFArray(s->lightPositionsHandle, 32, &l.positions[0][0]);
  }
  if (s->lightingSwitchHandle >= 0) {
    const double on[4] = {l.lighting ? 1.0 : 0.0, 0, 0, 0};
    GR_Shader_SetUniformB(s->lightingSwitchHandle, 1, on);
  }
}

}  // namespace

bool ShaderLoadChunk(const GameChunk& chunk, std::string* error) {
  ClearTable();
  FileReader r{chunk.image, chunk.imageSize};
  const uint64_t base = chunk.payloadOffset;
  const uint32_t count = chunk.payloadSize >= 4 ? r.U32(base) : 0;
  // A payload of 16 bytes holds the count and (16 - 4) / 4 = 3 offsets, so a count of 4 is
  // refused. Dividing the size avoids an overflow from multiplying the count.
  if (count > (chunk.payloadSize - 4) / 4 && chunk.payloadSize >= 4) {
    *error = "SHDR entry count outside the chunk";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = r.U32(base + 4 + 4 * static_cast<uint64_t>(i));
    if (at == 0) continue;
    if (!ReadEntry(r, at, error)) {
      // Entries already read are dropped too, device shaders included, so a failed load leaves no
      // partial table.
      ClearTable();
      return false;
    }
  }
  return true;
}

void Shader_FreeAll() { ClearTable(); }

int32_t Shader_Count() { return static_cast<int32_t>(g_shaderTable.records.size()); }

bool ShaderExists(int32_t index) { return Shader_Get(index) != nullptr; }

CShader* Shader_Get(int32_t index) {
  if (index < 0 || index >= Shader_Count()) return nullptr;
  return g_shaderTable.records[static_cast<size_t>(index)].get();
}

const char* ShaderName(int32_t index) {
  const CShader* s = Shader_Get(index);
  return s != nullptr && s->name != nullptr ? s->name : (s != nullptr ? "" : "<undefined>");
}

int32_t ShaderFindByName(const char* name) {
  for (const auto& r : g_shaderTable.records) {
    if (r != nullptr && r->name != nullptr && std::strcmp(r->name, name) == 0) return r->index;
  }
  return -1;
}

void ShaderSelect(CShader* shader) {
  if (shader == g_shaderTable.wanted) return;
  g_shaderTable.wanted = shader;
  // With A current, selecting B sets the flag and selecting A again clears it, so a round trip
  // costs no flush.
  g_shaderTable.changed = shader != g_shaderTable.current;
}

// Does not look at 'changed': called with nothing pending, it still flushes and uploads the
// constants again.
void ShaderApplyCurrent() {
  GR_Batch_Flush();
  g_shaderTable.current = g_shaderTable.wanted;
  g_shaderTable.changed = false;
  CShader* s = g_shaderTable.current;
  GR_Shader_ReportError(s);
  if (s == nullptr) {
    GR_BaseTextureStage = 0;
    return;
  }
  GR_BaseTextureStage = s->baseTextureStage;
  UploadStandardConstants(s);
}

void ShaderSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  // -1 stands for no shader. Any other index without a record is reported and leaves the selection
  // as it was.
  if (index != -1 && Shader_Get(index) == nullptr) {
    ReportErrorText("Illegal shader handle");
    return;
  }
  ShaderSelect(index == -1 ? nullptr : Shader_Get(index));
  if (g_shaderTable.changed) ShaderApplyCurrent();
}

void ShaderReset(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  // Flushes even when no shader was set, unlike ShaderSet, which does nothing when the selection
  // stays the same.
  GR_Batch_Flush();
  if (g_shaderTable.wanted != nullptr) {
    g_shaderTable.wanted = nullptr;
    // A shader that was selected but never applied is simply dropped here, with no switch to make.
    g_shaderTable.changed = g_shaderTable.current != nullptr;
  }
  if (g_shaderTable.changed) ShaderApplyCurrent();
}

bool Shader_ApplyPending() {
  if (!g_shaderTable.changed) return false;
  ShaderApplyCurrent();
  return true;
}

CShader* Shader_CurrentRecord() { return g_shaderTable.current; }
CShader* Shader_WantedRecord() { return g_shaderTable.wanted; }

void Shader_ResetSelection() { ForgetSelection(); }
