#include "listview/list_sort.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "scan/found_file.h"
#include "scan/found_file_list.h"
#include "base/utf16_text.h"

namespace {

// A row's sort key and the entry it shows.
struct NumberKey {
  uint64_t key;
  int32_t entry;
};

// 24 bytes of a text from some offset on (big-endian, so that
// comparing the numbers compares the bytes; zeros past the text's end).
struct TextKey {
  uint64_t bytes[3];
  uint32_t text;  // which distinct text
};
constexpr size_t kKeyBytes = sizeof(TextKey::bytes);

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

// Appends `text` with every letter in lower case (the user's locale decides
// for letters beyond ASCII). Comparing folded UTF-8 bytes compares code points.
void AppendFolded(std::string_view text, std::string& out) {
  // Most names are ASCII: those are folded in place, a byte at a time.
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    const size_t at = out.size();
    out.append(text);
    for (auto it = out.begin() + static_cast<long>(at); it != out.end(); ++it)
      if (*it >= 'A' && *it <= 'Z') *it = static_cast<char>(*it - 'A' + 'a');
    return;
  }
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
    AppendUtf8(out, static_cast<char32_t>(std::towlower(static_cast<wint_t>(c))));
  }
}

void SetKeyBytes(std::string_view text, size_t offset, TextKey& key) {
  unsigned char bytes[kKeyBytes] = {};
  if (offset < text.size()) std::memcpy(bytes, text.data() + offset, std::min(kKeyBytes, text.size() - offset));
  for (size_t word = 0; word < 3; ++word) {
    uint64_t value = 0;
    for (size_t i = 8 * word; i < 8 * word + 8; ++i) value = (value << 8) | bytes[i];
    key.bytes[word] = value;
  }
}

bool SameKeyBytes(const TextKey& a, const TextKey& b) {
  return a.bytes[0] == b.bytes[0] && a.bytes[1] == b.bytes[1] && a.bytes[2] == b.bytes[2];
}

bool KeyBytesLess(const TextKey& a, const TextKey& b) {
  for (int word = 0; word < 3; ++word)
    if (a.bytes[word] != b.bytes[word]) return a.bytes[word] < b.bytes[word];
  return false;
}

// The rank of each condition's text among the texts of all conditions, in
// byte order (a handful of texts, ranked once per sort).
class ConditionRanks {
 public:
  ConditionRanks() {
    for (size_t i = 0; i < std::size(kAll); ++i) texts_[i] = {ConditionText(kAll[i]), kAll[i]};
    std::sort(std::begin(texts_), std::end(texts_));
  }
  uint64_t Of(Condition condition) const {
    for (size_t rank = 0; rank < std::size(texts_); ++rank)
      if (texts_[rank].second == condition) return rank;
    return std::size(texts_);
  }

 private:
  static constexpr Condition kAll[] = {Condition::Damaged, Condition::Hopeless,  Condition::Poor,
                                       Condition::Good,    Condition::Excellent, Condition::Directory};
  std::pair<std::string, Condition> texts_[std::size(kAll)];
};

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

// The rank of each entry's text among the distinct texts, in byte order of
// the texts (folded first when `fold`). The column is read once, in entry
// order (where its texts lie in memory), into one buffer. The entries are
// sorted by their first 24 bytes; entries that tie there are sorted among
// themselves by the next 24, and so on, so that a comparison never has to
// reach into the buffer: lists of a million files stay well under a second.
template <class TextOf>
std::vector<uint32_t> TextRanks(size_t entries, TextOf textOf, bool fold) {
  // Scans list a folder's files one after the other, so neighbours often
  // share their text: each run of equal neighbours is kept and ranked once.
  size_t bytes = 0;
  for (size_t e = 0; e < entries; ++e) bytes += textOf(e).size();
  std::string arena;
  arena.reserve(bytes + bytes / 8);  // folding letters beyond ASCII may lengthen a text a little
  std::vector<size_t> start;
  start.reserve(entries + 1);
  std::vector<uint32_t> textOfEntry(entries);
  for (size_t e = 0; e < entries; ++e) {
    const std::string_view text = textOf(e);
    if (e > 0 && text == textOf(e - 1)) {
      textOfEntry[e] = textOfEntry[e - 1];
      continue;
    }
    textOfEntry[e] = static_cast<uint32_t>(start.size());
    start.push_back(arena.size());
    if (fold)
      AppendFolded(text, arena);
    else
      arena.append(text);
  }
  const size_t texts = start.size();
  start.push_back(arena.size());
  auto textAt = [&](size_t t) { return std::string_view(arena).substr(start[t], start[t + 1] - start[t]); };

  std::vector<TextKey> keys(texts);
  for (size_t t = 0; t < texts; ++t) {
    SetKeyBytes(textAt(t), 0, keys[t]);
    keys[t].text = static_cast<uint32_t>(t);
  }
  std::sort(keys.begin(), keys.end(), KeyBytesLess);
  const size_t n = texts;  // the rest works on the distinct runs

  // Ties to settle: a run of keys [first, last) whose texts agree up to `offset`.
  struct Run {
    size_t first, last, offset;
  };
  std::vector<Run> runs;
  // A rank boundary falls before position p when boundary[p] is set.
  std::vector<uint8_t> boundary(n, 1);
  auto queueTies = [&](size_t first, size_t last, size_t offset) {
    for (size_t p = first + 1; p <= last; ++p) {
      if (p < last && SameKeyBytes(keys[p], keys[p - 1])) {
        boundary[p] = 0;
        continue;
      }
      size_t tieStart = p - 1;
      while (tieStart > first && boundary[tieStart] == 0) --tieStart;
      if (p - tieStart > 1) runs.push_back({tieStart, p, offset});
    }
  };
  queueTies(0, n, 0);
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    const size_t offset = run.offset + kKeyBytes;
    bool longer = false;
    for (size_t p = run.first; p < run.last; ++p) longer = longer || textAt(keys[p].text).size() > offset;
    if (!longer) {
      // The texts are equal up to their ends; only their lengths may differ
      // (a text that ends in zero bytes).
      std::sort(keys.begin() + static_cast<long>(run.first), keys.begin() + static_cast<long>(run.last),
                [&](const TextKey& a, const TextKey& b) { return textAt(a.text).size() < textAt(b.text).size(); });
      for (size_t p = run.first + 1; p < run.last; ++p)
        boundary[p] = textAt(keys[p].text).size() != textAt(keys[p - 1].text).size();
      continue;
    }
    for (size_t p = run.first; p < run.last; ++p) SetKeyBytes(textAt(keys[p].text), offset, keys[p]);
    std::sort(keys.begin() + static_cast<long>(run.first), keys.begin() + static_cast<long>(run.last), KeyBytesLess);
    for (size_t p = run.first + 1; p < run.last; ++p) boundary[p] = 1;
    queueTies(run.first, run.last, offset);
  }

  std::vector<uint32_t> rankOfText(n);
  uint32_t rank = 0;
  for (size_t p = 0; p < n; ++p) {
    if (p > 0 && boundary[p]) ++rank;
    rankOfText[keys[p].text] = rank;
  }
  std::vector<uint32_t> ranks(entries);
  for (size_t e = 0; e < entries; ++e) ranks[e] = rankOfText[textOfEntry[e]];
  return ranks;
}

// Orders the rows by their texts' ranks with a counting sort, which keeps
// rows of equal texts in the order they had.
template <class TextOf>
void SortByText(FoundFileList& list, bool ascending, bool fold, TextOf textOf) {
  const std::vector<int32_t> rows = CurrentOrder(list);
  const std::vector<uint32_t> ranks = TextRanks(list.size(), textOf, fold);
  const uint32_t distinct = ranks.empty() ? 0 : *std::max_element(ranks.begin(), ranks.end()) + 1;
  auto bucket = [&](size_t r) {
    const uint32_t rank = ranks[static_cast<size_t>(rows[r])];
    return ascending ? rank : distinct - 1 - rank;
  };
  std::vector<size_t> next(distinct + 1, 0);
  for (size_t r = 0; r < rows.size(); ++r) ++next[bucket(r) + 1];
  for (size_t b = 1; b <= distinct; ++b) next[b] += next[b - 1];
  std::vector<int32_t> sorted(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) sorted[next[bucket(r)]++] = rows[r];
  StoreOrder(list, sorted);
}

}  // namespace

void SortRows(FoundFileList& list, int column, bool ascending) {
  if (list.size() == 0) return;
  switch (column) {
    case kColumnName:
      SortByText(list, ascending, true, [&list](size_t e) -> std::string_view { return list.fileNameArray[e]; });
      break;
    case kColumnDirectory:
      SortByText(list, ascending, true, [&list](size_t e) -> std::string_view { return list.fileDirArray[e]; });
      break;
    case kColumnSize:
      SortByNumber(list, ascending, [&list](size_t e) { return AsUnsigned(list.fileSizeArray[e]); });
      break;
    case kColumnModified:
      SortByNumber(list, ascending, [&list](size_t e) {
        return (static_cast<uint64_t>(list.fileTimeHighArray[e]) << 32) | list.fileTimeLowArray[e];
      });
      break;
    case kColumnCondition: {
      // Conditions compare by the character codes of their texts, case and all.
      const ConditionRanks ranks;
      SortByNumber(list, ascending, [&](size_t e) { return ranks.Of(list.conditionArray[e]); });
      break;
    }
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
