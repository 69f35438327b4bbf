// DenseList: an ordered list of pointers kept in one array, so that a walk over every item reads
// consecutive memory instead of chasing one node per item. Appending puts the item last; removing
// leaves a hole (a null slot) that walks skip, and the holes are closed up, keeping the order,
// once they outnumber the items. Invariants: no slot before 'first_' holds an item, and the
// array never holds more than twice the items plus kSlack slots. The list never owns its items.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

template <typename T>
class DenseList {
 public:
  // Appends 'item' after the last item (a null item is not listed).
  void Append(T* item) {
    if (item == nullptr) return;
    slots_.push_back(item);
    ++count_;
  }

  // Removes the first slot holding 'item'. False when no slot holds it.
  bool Remove(const T* item) {
    if (item == nullptr) return false;
    const auto at = std::find(slots_.begin() + static_cast<std::ptrdiff_t>(first_), slots_.end(),
                              item);
    if (at == slots_.end()) return false;
    *at = nullptr;
    --count_;
    if (count_ == 0) {
      Clear();
    } else if (slots_.size() > 2 * size_t{count_} + kSlack) {
      CloseHoles();
    } else {
      while (slots_[first_] == nullptr) ++first_;  // an item remains, so this stops
    }
    return true;
  }

  // Unlists every item.
  void Clear() {
    slots_.clear();
    first_ = 0;
    count_ = 0;
  }

  uint32_t Count() const { return count_; }
  // The first item, or null when the list is empty.
  T* First() const { return count_ == 0 ? nullptr : slots_[first_]; }

  // Slots in order for walks by position: items and holes (null). A position stays valid while
  // nothing is removed.
  size_t FirstSlot() const { return first_; }
  size_t SlotCount() const { return slots_.size(); }
  T* Slot(size_t k) const { return slots_[k]; }

  // Appends the items from slot 'from' on to 'out', in order.
  void CopyTo(std::vector<T*>* out, size_t from = 0) const {
    from = std::max(from, first_);
    if (from >= slots_.size()) return;
    const auto begin = slots_.begin() + static_cast<std::ptrdiff_t>(from);
    if (slots_.size() - first_ == count_) {  // no holes: one block copy
      out->insert(out->end(), begin, slots_.end());
      return;
    }
    std::copy_if(begin, slots_.end(), std::back_inserter(*out),
                 [](const T* item) { return item != nullptr; });
  }

  // The items in order, for range-for loops.
  class Iterator {
   public:
    Iterator(const DenseList* list, size_t k) : list_(list), k_(k) { Skip(); }
    T* operator*() const { return list_->slots_[k_]; }
    Iterator& operator++() {
      ++k_;
      Skip();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return k_ != other.k_; }

   private:
    void Skip() {
      while (k_ < list_->slots_.size() && list_->slots_[k_] == nullptr) ++k_;
    }
    const DenseList* list_;
    size_t k_;
  };
  Iterator begin() const { return Iterator(this, first_); }
  Iterator end() const { return Iterator(this, slots_.size()); }

 private:
  // Holes allowed beyond the items before they are closed up: a small list is not compacted on
  // every removal.
  static constexpr size_t kSlack = 16;

  void CloseHoles() {
    slots_.erase(std::remove(slots_.begin(), slots_.end(), nullptr), slots_.end());
    first_ = 0;
  }

  std::vector<T*> slots_;
  size_t first_ = 0;
  uint32_t count_ = 0;
};
