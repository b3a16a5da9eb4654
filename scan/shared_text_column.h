// The directory column of the found-file list. A scan finds the files of a
// directory one after another, so an entry whose text equals the entry's
// before it shares that text instead of holding a copy: a million files in a
// few thousand folders keep a few thousand paths.
#pragma once

#include <cstdint>
#include <deque>
#include <memory_resource>
#include <string>

class SharedTextColumn {
 public:
  using value_type = std::string;

  explicit SharedTextColumn(std::pmr::memory_resource* memory) : ids_(memory), texts_(memory) {}

  // Checks its index like the other columns: std::out_of_range outside.
  const std::string& operator[](size_t itemNum) const { return texts_[ids_.at(itemNum)]; }
  size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }

 private:
  friend struct FoundFileList;

  void push_back(std::string&& text) {
    if (!ids_.empty() && texts_[ids_.back()] == text) {
      ids_.push_back(ids_.back());
      return;
    }
    texts_.push_back(std::move(text));
    try {
      ids_.push_back(static_cast<uint32_t>(texts_.size() - 1));
    } catch (...) {
      texts_.pop_back();
      throw;
    }
  }
  // Takes back the last entry (its text stays until the column is emptied).
  void pop_back() { ids_.pop_back(); }
  // Gives entry `itemNum` a text of its own.
  void Set(size_t itemNum, const std::string& text) {
    uint32_t& id = ids_.at(itemNum);
    texts_.push_back(text);
    id = static_cast<uint32_t>(texts_.size() - 1);
  }
  // Empties the column and frees its memory.
  void clear() {
    ids_.clear();
    texts_.clear();
    ids_.shrink_to_fit();
    texts_.shrink_to_fit();
  }

  std::pmr::deque<uint32_t> ids_;       // by entry: its text
  std::pmr::deque<std::string> texts_;  // each text once per run of entries
};
