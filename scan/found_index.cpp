/*
 * Keeps, for each key, a ring of entry numbers reached through a linearly probed hash table.
 * Reserve does the allocating, so the Add that follows only writes into room already made. A slot
 * stores just the last entry, whose link leads back to the first, so both ends are at hand.
 */
#include "scan/found_index.h"

#include <algorithm>
#include <bit>

namespace {

constexpr size_t kFirstSlots = 256;
constexpr size_t kFirstEntries = 256;

}  // namespace

size_t FoundIndex::Find(int32_t key) const {
  const size_t mask = slots_.size() - 1;
  // Fibonacci hashing: the high bits of the product spread neighbouring keys
  // (record numbers) and keys that share their low bits (aligned clusters).
  size_t i = (static_cast<uint32_t>(key) * 0x9E3779B1u) >> shift_;
  while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

void FoundIndex::Rehash(size_t capacity) {
  // Allocated before the swap, so a failure here leaves the table untouched.
  decltype(slots_) old(capacity);
  old.swap(slots_);
  // 256 slots give a shift of 24, keeping the product's top 8 bits as the slot number.
  shift_ = static_cast<unsigned>(32 - std::countr_zero(capacity));
  for (const Slot& s : old)
    if (s.key != 0) slots_[Find(s.key)] = s;
}

void FoundIndex::Reserve(size_t entries) {
  if (next_.capacity() < entries) next_.reserve(std::max({entries, kFirstEntries, 2 * next_.capacity()}));
  if (slots_.empty()) {
    Rehash(kFirstSlots);
  } else if (4 * (used_ + 1) > 3 * slots_.size()) {
    // With 256 slots this doubles at 192 used keys, so Find's probe always meets a free slot.
    Rehash(2 * slots_.size());
  }
  if (next_.size() < entries) next_.resize(entries, -1);
}

void FoundIndex::Add(int32_t key, int32_t item) {
  Slot& slot = slots_[Find(key)];
  int32_t& next = next_[static_cast<size_t>(item)];
  if (slot.key == 0) {
    slot.key = key;
    ++used_;
    next = item;  // a ring of one
  } else {
    int32_t& lastNext = next_[static_cast<size_t>(slot.last)];
    next = lastNext;  // the first entry
    lastNext = item;
  }
  slot.last = item;
}

int32_t FoundIndex::First(int32_t key) const {
  if (slots_.empty() || key <= 0) return -1;
  const Slot& slot = slots_[Find(key)];
  return slot.key == key ? next_[static_cast<size_t>(slot.last)] : -1;
}

void FoundIndex::Clear() {
  slots_ = {};
  next_ = {};
  used_ = 0;
  shift_ = 32;
  entered_ = 0;
  maxKey_ = 0;
}
