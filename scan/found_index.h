// An index of the found-file list: for a key (a first cluster, an MFT cluster
// or an MFT record number, always above 0), the entries that carry it, in
// entry order. AddFoundFile's duplicate search walks it instead of the list.
//
// Entries are entered late: appending an entry only notes its key (Note), and
// a search enters the entries it has not seen yet (CatchUp) only when the key
// it looks for is not above every key noted. A scan whose keys come in rising
// order (records by number, FAT files by cluster) never builds the table.
//
// The keys live in one open-addressed table and the entries of a key in a
// ring through one array indexed by entry number (each entry names the next
// one of its key, the last names the first), so that indexing an entry
// allocates nothing once room is made (Reserve), and a list of any length
// costs a few compact blocks rather than a block per key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "volume/populated_memory.h"

class FoundIndex {
 public:
  // Notes the key of the entry being appended (none when not above 0).
  void Note(int32_t key) {
    if (key > maxKey_) maxKey_ = key;
  }
  // False when no entry noted can carry `key`: it is not above 0, or above every key noted.
  bool MayHold(int32_t key) const { return key > 0 && key <= maxKey_; }
  // Enters the entries not entered yet, up to end - 1, `keyOf(item)` giving
  // each one's key (not above 0: none). Throws std::bad_alloc, the entries
  // entered so far staying entered.
  template <class KeyOf>
  void CatchUp(size_t end, KeyOf keyOf) {
    for (; entered_ < end; ++entered_) {
      const auto item = static_cast<int32_t>(entered_);
      const int32_t key = keyOf(item);
      if (key <= 0) continue;
      Reserve(entered_ + 1);
      Add(key, item);
    }
  }

  // Makes room for entries 0 .. entries - 1 and one more key, so that the next
  // Add cannot fail. Throws std::bad_alloc, changing nothing then.
  void Reserve(size_t entries);
  // Enters entry `item` (above every entry entered before) under `key` (above 0).
  // Needs Reserve(item + 1) first.
  void Add(int32_t key, int32_t item);
  // The first entry under `key`, or -1.
  int32_t First(int32_t key) const;
  // The entry after `item` under the same key, or -1.
  int32_t Next(int32_t item) const {
    const int32_t next = next_[static_cast<size_t>(item)];
    return next > item ? next : -1;  // the last entry names the first
  }
  // Forgets every key and entry, noted or entered, and frees the memory.
  void Clear();

 private:
  struct Slot {
    int32_t key = 0;    // 0: free
    int32_t last = -1;  // the key's last entry
  };
  size_t Find(int32_t key) const;  // the slot holding `key`, or the free slot where it would go
  void Rehash(size_t capacity);

  std::vector<Slot, PopulatedAllocator<Slot>> slots_;    // a power of two, at most three quarters of them used
  unsigned shift_ = 32;        // 32 - log2(slots)
  size_t used_ = 0;
  std::vector<int32_t, PopulatedAllocator<int32_t>> next_;  // by entry number
  size_t entered_ = 0;  // entries looked at by CatchUp
  int32_t maxKey_ = 0;  // the highest key noted
};
