// CDS_List, the script's ds_list: a growable array of script values. Slots past the count keep
// what they last held (real 0 when never used). Elements may carry nesting marks; clearing the
// list destroys the maps and lists they name.
#pragma once

#include <cstdint>
#include <string>

#include "data/ds_handles.h"
#include "value/rvalue.h"

class CDS_List {
 public:
  CDS_List() = default;
  // List clear, then frees the slots and detaches the proxy.
  virtual ~CDS_List();
  CDS_List(const CDS_List&) = delete;
  CDS_List& operator=(const CDS_List&) = delete;

  // Appends a copy.
  void Add(const RValue* value) {
    // With room left, a value that needs no proxy is stored at once.
    if (count_ < capacity_ && !Ds_NeedsProxy(value->kind)) [[likely]] {
      RValue* slot = &items_[count_++];
      RValue_SetUndefined(slot);  // a vacated slot holds a plain number, never a reference
      Ds_StoreValue(slot, value, proxy);
      return;
    }
    AddGrowing(value);
  }
  // Inserts a copy before 'position' (0..count; anything else is ignored).
  void Insert(int32_t position, const RValue* value);
  // Overwrites element 'position' (0..count-1; anything else is ignored).
  void Replace(int32_t position, const RValue* value);
  // Stores at any position 0 or above, extending the list; '*out' (when given) receives the
  // previous content. A negative position reports "DS_LIST index is negative (%d)\n".
  void Set(int32_t position, const RValue* value, RValue* out = nullptr) {
    // An element inside a list with room left (no growth), of a value that needs no proxy.
    if (out == nullptr && position >= 0 && position < count_ && count_ < capacity_ &&
        !Ds_NeedsProxy(value->kind)) [[likely]] {
      Ds_StoreValue(&items_[position], value, proxy);
      return;
    }
    SetGrowing(position, value, out);
  }
  // Removes element 'position' and closes the gap (0..count-1; anything else is ignored).
  void Delete(int32_t position);
  // First position whose element equals 'value' (RValue_Compare, container precision), or -1.
  int32_t FindIndex(const RValue* value) const;
  // The element's slot for 0 <= position < count, else null.
  RValue* GetItem(int32_t position) const {
    return (position >= 0 && position < count_) ? &items_[position] : nullptr;
  }
  int32_t Size() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  int32_t Capacity() const { return capacity_; }
  // Removes every element, destroying the maps and lists marked elements name.
  void Clear();
  // Copies the source's slots (every slot up to its capacity); null clears.
  void Copy(const CDS_List* source);
  // Sorts the elements, ascending or descending (not stable).
  void Sort(bool ascending);
  // Permutes the elements with the script random generator.
  void Shuffle();
  // Calls 'visit' on elements 0..count-1.
  void VisitValues(DsValueVisitor visit) const;
  std::string WriteToString() const;  // the hexadecimal text form (data/ds_text.h)
  bool ReadFromString(const char* text, bool legacy);  // false: refused, contents kept

  uint32_t destroyStamp = 0;     // nonzero while a clear or destroy of this list runs
  DS_GCProxy* proxy = nullptr;   // made when a collectable value is first stored

 private:
  // Makes room for 'newCapacity' slots, the new ones real 0; false when memory runs out.
  bool Reserve(int64_t newCapacity);
  // Add and Set in full: growth, reports and the proxy.
  void AddGrowing(const RValue* value);
  void SetGrowing(int32_t position, const RValue* value, RValue* out);
  void EnsureProxy(const RValue* value);
  // Releases what 'slot' holds and stores a copy of 'value' (the proxy on the context stack).
  void Store(RValue* slot, const RValue* value);

  int32_t count_ = 0;
  int32_t capacity_ = 0;
  RValue* items_ = nullptr;
};
