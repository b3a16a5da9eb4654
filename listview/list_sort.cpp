#include "listview/list_sort.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "scan/orvane_doc.h"

namespace {

// A row's sort key and the entry it shows.
struct NumberKey {
  uint64_t key;
  int32_t entry;
};

// A text's first eight folded bytes (big-endian, so that comparing the numbers
// compares the bytes), the entry, and where its whole folded text is kept.
struct TextKey {
  uint64_t prefix;
  int32_t entry;
  uint32_t slot;
};

template <class T>
uint64_t AsUnsigned(T value) {
  return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
}

// The next code point of UTF-8 `text` at `pos`; a malformed byte stands for itself.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length <= 1 || pos + length > text.size()) {
    ++pos;
    return lead;
  }
  char32_t c = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return lead;
    }
    c = (c << 6) | (next & 0x3F);
  }
  pos += length;
  return c;
}

void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `text` with every letter in lower case (the user's locale decides for
// letters beyond ASCII). Comparing folded UTF-8 bytes compares code points.
void FoldCase(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
      ++pos;
      continue;
    }
    const size_t start = pos;
    const char32_t c = NextCodePoint(text, pos);
    if (pos == start + 1 && c == byte) {  // a malformed byte: kept as it is
      out += static_cast<char>(byte);
      continue;
    }
    AppendCodePoint(out, static_cast<char32_t>(std::towlower(static_cast<wint_t>(c))));
  }
}

uint64_t Prefix(const std::string& folded) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i)
    prefix = (prefix << 8) | (i < folded.size() ? static_cast<unsigned char>(folded[i]) : 0u);
  return prefix;
}

// The rows in their present order (the identity order when the list has no
// order of its own yet).
std::vector<int32_t> CurrentOrder(const FoundFileList& list) {
  std::vector<int32_t> rows(list.size());
  if (list.displayOrderArray.size() == list.size()) {
    std::copy(list.displayOrderArray.begin(), list.displayOrderArray.end(), rows.begin());
  } else {
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int32_t>(i);
  }
  return rows;
}

void StoreOrder(FoundFileList& list, const std::vector<int32_t>& rows) {
  // The add routine grows displayOrderArray with every entry, so it always has
  // one element per entry.
  if (list.displayOrderArray.size() != rows.size()) return;
  std::copy(rows.begin(), rows.end(), list.displayOrderArray.begin());
}

template <class KeyOf>
void SortByNumber(FoundFileList& list, bool ascending, KeyOf keyOf) {
  std::vector<int32_t> rows = CurrentOrder(list);
  std::vector<NumberKey> keys(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) keys[r] = {keyOf(static_cast<size_t>(rows[r])), rows[r]};
  if (ascending)
    std::stable_sort(keys.begin(), keys.end(), [](const NumberKey& a, const NumberKey& b) { return a.key < b.key; });
  else
    std::stable_sort(keys.begin(), keys.end(), [](const NumberKey& a, const NumberKey& b) { return b.key < a.key; });
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = keys[r].entry;
  StoreOrder(list, rows);
}

template <class Column>
void SortByFoldedText(FoundFileList& list, bool ascending, const Column& column) {
  std::vector<int32_t> rows = CurrentOrder(list);
  std::vector<std::string> folded(rows.size());
  std::vector<TextKey> keys(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    FoldCase(column[static_cast<size_t>(rows[r])], folded[r]);
    keys[r] = {Prefix(folded[r]), rows[r], static_cast<uint32_t>(r)};
  }
  auto less = [&folded](const TextKey& a, const TextKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return folded[a.slot] < folded[b.slot];
  };
  if (ascending)
    std::stable_sort(keys.begin(), keys.end(), less);
  else
    std::stable_sort(keys.begin(), keys.end(), [&less](const TextKey& a, const TextKey& b) { return less(b, a); });
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = keys[r].entry;
  StoreOrder(list, rows);
}

// Conditions are few distinct texts: each entry's key is its text's rank
// among them, by character code.
void SortByCondition(FoundFileList& list, bool ascending) {
  std::unordered_map<std::string_view, uint64_t> rank;
  for (const std::string& text : list.conditionArray) rank.emplace(text, 0);
  std::vector<std::string_view> distinct;
  distinct.reserve(rank.size());
  for (const auto& [text, unused] : rank) distinct.push_back(text);
  std::sort(distinct.begin(), distinct.end());
  for (size_t i = 0; i < distinct.size(); ++i) rank[distinct[i]] = i;
  SortByNumber(list, ascending, [&](size_t e) { return rank.at(list.conditionArray[e]); });
}

}  // namespace

void SortRows(FoundFileList& list, int column, bool ascending) {
  if (list.size() == 0) return;
  switch (column) {
    case kColumnName: SortByFoldedText(list, ascending, list.fileNameArray); break;
    case kColumnDirectory: SortByFoldedText(list, ascending, list.fileDirArray); break;
    case kColumnSize:
      SortByNumber(list, ascending, [&list](size_t e) { return AsUnsigned(list.fileSizeArray[e]); });
      break;
    case kColumnModified:
      SortByNumber(list, ascending, [&list](size_t e) {
        return (static_cast<uint64_t>(list.fileTimeHighArray[e]) << 32) | list.fileTimeLowArray[e];
      });
      break;
    case kColumnCondition: SortByCondition(list, ascending); break;
    case kColumnMft:
      SortByNumber(list, ascending, [&list](size_t e) { return AsUnsigned(list.mftNumArray[e]); });
      break;
    case kColumnFirstCluster:
      SortByNumber(list, ascending, [&list](size_t e) { return AsUnsigned(list.firstClusterArray[e]); });
      break;
    default: break;  // every entry compares equal
  }
}

bool ListSort::Ascending() const {
  // The first click lists modification times newest first, every other
  // column from its smallest value.
  return sortColumn_ == kColumnModified ? !sortFlag_ : sortFlag_;
}

bool ListSort::HeaderClick(FoundFileList& list, int column) {
  if (column == sortColumn_) {
    sortFlag_ = !sortFlag_;
  } else {
    sortFlag_ = true;
    sortColumn_ = column;
  }
  if (list.size() == 0) return false;
  SortRows(list, column, Ascending());
  return true;
}
