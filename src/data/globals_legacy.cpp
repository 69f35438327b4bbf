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
                        static_cast<uint32_t>(i) < global->slotCount;
    RValueSerialise(inside ? &global->slots[i] : &undefined, buffer);
  }
  const int32_t flagCount = GlobalFlags_Count();
  writeInt(flagCount);
  for (int32_t i = 0; i < flagCount; ++i) {
    writeInt(GlobalFlag_Get(kFirstInstanceVariableId + i) != 0 ? 1 : 0);
  }
}

bool Globals_LoadLegacy(IBuffer* buffer) {
  auto readInt = [buffer](int32_t* n) {
    RValue v{};
    if (!BufferReadRecordValue(buffer, kBufferS32, &v)) return false;
    *n = static_cast<int32_t>(v.val);
    return true;
  };
  // Everything is read into temporaries first, so a bad block changes nothing.
  const int32_t count = VariableGlobalCount();
  int32_t stored = 0;
  if (!readInt(&stored) || stored != count) {
    ReportError("Save game format has changed");
    return false;
  }
  std::vector<RValue> values(static_cast<size_t>(count));
  auto freeValues = [&values](size_t n) {
    for (size_t i = 0; i < n; ++i) RValue_Free(&values[i]);
  };
  for (int32_t i = 0; i < count; ++i) {
    RValue_SetUndefined(&values[static_cast<size_t>(i)]);
    if (!RValueDeserialise(&values[static_cast<size_t>(i)], buffer)) {
      freeValues(static_cast<size_t>(i) + 1);
      ReportError("Save game format has changed");
      return false;
    }
  }
  int32_t flagCount = 0;
  // Each flag takes four bytes: a count the rest of the block cannot hold is refused.
  const int32_t remaining = buffer->Size() - buffer->Position();
  if (!readInt(&flagCount) || flagCount < 0 || flagCount > remaining / 4) {
    freeValues(values.size());
    ReportError("Save game format has changed");
    return false;
  }
  std::vector<uint8_t> flags(static_cast<size_t>(flagCount));
  for (int32_t i = 0; i < flagCount; ++i) {
    int32_t f = 0;
    if (!readInt(&f)) {
      freeValues(values.size());
      ReportError("Save game format has changed");
      return false;
    }
    flags[static_cast<size_t>(i)] = f != 0 ? 1 : 0;
  }
  QBObjectBase* global = g_pGlobalObject;
  for (int32_t i = 0; i < count; ++i) {
    RValue* v = &values[static_cast<size_t>(i)];
    if (global != nullptr && global->slots != nullptr &&
        static_cast<uint32_t>(i) < global->slotCount) {
      // Held on the context stack, so that the store names its holder.
      PushContextStack(global);
      RValue_Assign(&global->slots[i], v);
      PopContextStack(1);
    }
    RValue_Free(v);
  }
  GlobalFlags_Replace(std::move(flags));
  return true;
}
