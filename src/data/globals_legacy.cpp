// The legacy global block of saved games: the global count, every global value in its binary
// form, the flag count and the flags. A load reads everything into temporaries first, so a bad
// block changes nothing.
#include "data/globals_legacy.h"

#include <utility>
#include <vector>

#include "data/ibuffer.h"
#include "data/value_serialise.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variable_names.h"
#include "vm/errors.h"

void Globals_SaveLegacy(IBuffer* buffer) {
  auto writeInt = [buffer](int32_t n) {
    RValue v{};
    v.val = n;
    v.kind = kKindReal;
    buffer->Write(kBufferS32, &v);
  };
  const int32_t count = VariableGlobalCount();
  writeInt(count);
  RValue undefined;
  RValue_SetUndefined(&undefined);
  QBObjectBase* global = g_pGlobalObject;
  for (int32_t i = 0; i < count; ++i) {
    const bool inside = global != nullptr && global->slots != nullptr &&
                        static_cast<uint32_t>(i) < global->SlotCount();
    RValueSerialise(inside ? &global->slots[i] : &undefined, buffer);
  }
  const int32_t flagCount = GlobalFlags_Count();
  writeInt(flagCount);
  for (int32_t i = 0; i < flagCount; ++i) {
    writeInt(GlobalFlag_Get(kFirstInstanceVariableId + i) != 0 ? 1 : 0);
  }
}

GlobalsLegacyBlock::~GlobalsLegacyBlock() {
  for (RValue& v : values) RValue_Free(&v);
}

bool Globals_ReadLegacy(IBuffer* buffer, GlobalsLegacyBlock* block) {
  auto readInt = [buffer](int32_t* n) {
    RValue v{};
    if (!BufferReadRecordValue(buffer, kBufferS32, &v)) return false;
    *n = static_cast<int32_t>(v.val);
    return true;
  };
  std::vector<RValue>& values = block->values;
  auto refuse = [block]() {
    for (RValue& v : block->values) RValue_Free(&v);
    block->values.clear();
    block->flags.clear();
    return false;
  };
  const int32_t count = VariableGlobalCount();
  int32_t stored = 0;
  if (!readInt(&stored) || stored != count) return refuse();
  values.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    RValue v;
    RValue_SetUndefined(&v);
    if (!RValueDeserialise(&v, buffer)) return refuse();  // the reader released what it made
    values.push_back(v);
  }
  int32_t flagCount = 0;
  // Each flag takes four bytes: a count the rest of the block cannot hold is refused.
  const int32_t remaining = buffer->Size() - buffer->Position();
  if (!readInt(&flagCount) || flagCount < 0 || flagCount > remaining / 4) return refuse();
  block->flags.resize(static_cast<size_t>(flagCount));
  for (int32_t i = 0; i < flagCount; ++i) {
    int32_t f = 0;
    if (!readInt(&f)) return refuse();
    block->flags[static_cast<size_t>(i)] = f != 0 ? 1 : 0;
  }
  return true;
}

void Globals_ApplyLegacy(GlobalsLegacyBlock* block) {
  QBObjectBase* global = g_pGlobalObject;
  for (size_t i = 0; i < block->values.size(); ++i) {
    RValue* v = &block->values[i];
    if (global != nullptr && global->slots != nullptr && i < global->SlotCount()) {
      // Held on the context stack, so that the store names its holder.
      PushContextStack(global);
      RValue_Assign(&global->slots[i], v);
      PopContextStack(1);
    }
    RValue_Free(v);
  }
  block->values.clear();
  GlobalFlags_Replace(std::move(block->flags));
  block->flags.clear();
}

bool Globals_LoadLegacy(IBuffer* buffer) {
  // Everything is read into temporaries first, so a bad block changes nothing.
  GlobalsLegacyBlock block;
  if (!Globals_ReadLegacy(buffer, &block)) {
    ReportError("Save game format has changed");
    return false;
  }
  Globals_ApplyLegacy(&block);
  return true;
}
