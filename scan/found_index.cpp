#include "scan/found_index.h"

#include <algorithm>

namespace {

constexpr size_t kFirstSlots = 1024;
constexpr size_t kFirstEntries = 1000;

}  // namespace

size_t FoundIndex::Find(int32_t key) const {
  const size_t mask = slots_.size() - 1;
  // Fibonacci hashing spreads neighbouring keys (record numbers, clusters).
  size_t i = (static_cast<uint32_t>(key) * 0x9E3779B1u) & mask;
  while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

void FoundIndex::Rehash(size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  for (const Slot& s : old)
    if (s.key != 0) slots_[Find(s.key)] = s;
}

void FoundIndex::Reserve(size_t entries) {
  if (next_.capacity() < entries) next_.reserve(std::max({entries, kFirstEntries, 2 * next_.capacity()}));
  if (slots_.empty()) {
    slots_.resize(kFirstSlots);
  } else if (2 * (used_ + 1) > slots_.size()) {
    Rehash(2 * slots_.size());
  }
  if (next_.size() < entries) next_.resize(entries, -1);
}

void FoundIndex::Add(int32_t key, int32_t item) {
  Slot& slot = slots_[Find(key)];
  if (slot.key == 0) {
    slot.key = key;
    slot.head = item;
    ++used_;
  } else {
    next_[static_cast<size_t>(slot.tail)] = item;
  }
  slot.tail = item;
}

int32_t FoundIndex::First(int32_t key) const {
  if (slots_.empty() || key <= 0) return -1;
  const Slot& slot = slots_[Find(key)];
  return slot.key == key ? slot.head : -1;
}

void FoundIndex::Clear() {
  slots_ = {};
  next_ = {};
  used_ = 0;
}
