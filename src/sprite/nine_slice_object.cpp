// The nine-slice object's life as a collectable object: its table slot, its class and the shared
// prototype whose property objects route "left" .. "tilemode" to the accessors of nine_slice.cpp,
// and its frees. The object is never pooled: every free deletes it.
#include "sprite/nine_slice.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "value/gc.h"
#include "value/instance.h"
#include "value/property.h"
#include "value/rvalue.h"

namespace {

// The shared prototype "NineSlicePrototype", made by the first nine-slice object.
QBObjectBase* g_NineSlicePrototype = nullptr;

// The element index a property accessor was called with: the getter's argument 0, the setter's
// argument 1 (its argument 0 is the new value). Absent or not a number: no index.
int64_t IndexOf(const RValue* arg) {
  if (arg == nullptr) return kNineSliceNoIndex;
  switch (arg->Kind()) {
    case kKindInt64: return arg->v64;
    case kKindInt32: return arg->v32;
    case kKindReal:
      return std::isfinite(arg->val) && std::fabs(arg->val) < 9.2e18 ? static_cast<int64_t>(arg->val)
                                                                    : kNineSliceNoIndex;
    default: return kNineSliceNoIndex;
  }
}

// The nine-slice object a property accessor was called on, or null for any other object.
CNineSliceData* DataOf(CInstance* self) {
  auto* object = reinterpret_cast<QBObjectBase*>(self);
  if (object == nullptr || object->objectKind != kObjectKindNineSlice) return nullptr;
  return static_cast<CNineSliceData*>(object);
}

template <NineSliceProperty P>
void GetProperty(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CNineSliceData* data = DataOf(self);
  if (data == nullptr) return;
  NineSlice_GetProperty(*data, P, IndexOf(argc >= 1 ? &args[0] : nullptr), &result);
}

// A setter is called with the new value in argument 0 and the index in argument 1.
template <NineSliceProperty P>
void SetProperty(RValue&, CInstance* self, CInstance*, int32_t, RValue* args) {
  CNineSliceData* data = DataOf(self);
  if (data == nullptr || args == nullptr) return;
  NineSlice_SetProperty(*data, P, IndexOf(&args[1]), &args[0]);
}

template <NineSliceProperty P>
constexpr BuiltinClassMember Member(const char* name) {
  return {name, &GetProperty<P>, &SetProperty<P>};
}

constexpr BuiltinClassMember kMembers[] = {
    Member<NineSliceProperty::kLeft>("left"),
    Member<NineSliceProperty::kTop>("top"),
    Member<NineSliceProperty::kRight>("right"),
    Member<NineSliceProperty::kBottom>("bottom"),
    Member<NineSliceProperty::kEnabled>("enabled"),
    Member<NineSliceProperty::kTilemode>("tilemode"),
};

}  // namespace

CNineSliceData::CNineSliceData() : QBObjectBase(0, kKindUnset) {
  ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindNineSlice;
  SetupBuiltinClass(this, &g_NineSlicePrototype, "NineSlice", "NineSlicePrototype", kMembers,
                    static_cast<int32_t>(std::size(kMembers)));
}

CNineSliceData::~CNineSliceData() {
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);  // deleted without the collector
}

void CNineSliceData::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void CNineSliceData::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

CNineSliceData* NineSlice_Create() { return new CNineSliceData(); }

void NineSlice_ForgetPrototype() { g_NineSlicePrototype = nullptr; }
