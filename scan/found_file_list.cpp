// The found-file list: appending, merging a file found twice, emptying.
//
// The duplicate search keeps indexes from a key (a first cluster, an MFT
// cluster or an MFT record number, hashed with the name's last four
// characters) to the entries that carry it, in entry order. A match needs
// the same value and the same four characters, so a chain holds (hash
// collisions aside) only entries that can be the file; a file that knows
// which entry of the file system it is (its MFT record, its FAT directory
// slot) is looked for among the entries of that identity and those without
// one, never among other entries that share its clusters. A merge may change
// an entry's name (to one with the same last four characters), directory,
// size and time, never its clusters, numbers or identity, so the indexes stay
// valid until the list is emptied.
#include "scan/found_file_list.h"

#include <utility>

#include "base/utf8_chars.h"

namespace {

// Same drive (case-sensitive) and the same last four characters of the name,
// ignoring case.
bool IsSameFile(const std::string& entryName, char entryDrive, const std::string& name, char drive) {
  return entryDrive == drive && EqualsIgnoringAsciiCase(Utf8Tail(entryName, 4), Utf8Tail(name, 4));
}

// The identity of a file in its file system: its MFT record number (above 0),
// else its FAT directory slot; -1 when neither is known.
constexpr int64_t kSlotIdentity = int64_t{1} << 56;
int64_t IdentityOf(int32_t mftNum, int64_t entrySlot) {
  if (mftNum > 0) return mftNum;
  if (entrySlot >= 0) return kSlotIdentity | entrySlot;
  return -1;
}

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

// The name's last four characters, ASCII letters folded, hashed.
uint64_t TailHash(const std::string& name) {
  uint64_t h = 0x51ED;
  for (char c : Utf8Tail(name, 4)) {
    const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    h = Mix(h, static_cast<uint8_t>(folded));
  }
  return h;
}

// An index key above 0 for `kind` (0 first cluster, 1 MFT cluster, 2 MFT
// number, 3 identity), its value and the name's tail hash.
int32_t KeyOf(int kind, int64_t value, uint64_t tail) {
  const uint64_t h = Mix(Mix(tail, static_cast<uint64_t>(kind)), static_cast<uint64_t>(value));
  const auto key = static_cast<int32_t>(h & 0x7FFFFFFF);
  return key == 0 ? 1 : key;
}

uint64_t TimeOf(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }

}  // namespace

FoundFileList::FoundFileList(std::pmr::memory_resource* memory) : memory_(memory) {}

FoundEntry FoundFileList::Entry(size_t itemNum) const {
  FoundEntry entry;
#define QUORVEL_READ_FIELD(ColumnType, column, field) entry.field = column[itemNum];
  QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_READ_FIELD)
#undef QUORVEL_READ_FIELD
  return entry;
}

std::vector<int32_t> FoundFileList::EntriesWithFirstCluster(int32_t firstCluster) {
  std::vector<int32_t> entries;
  if (firstCluster <= 0) return entries;
  for (int32_t item = byFirstCluster_.First(firstCluster); item >= 0; item = byFirstCluster_.Next(item))
    entries.push_back(item);
  return entries;
}

int32_t FoundFileList::FindSameFile(const FoundFile& file) {
  const uint64_t tail = TailHash(file.name);
  const int64_t identity = IdentityOf(file.mftNum, file.entrySlot);
  const int32_t values[3] = {file.firstCluster, file.mftCluster, file.mftNum};
  auto isCandidate = [&](size_t item) {
    return (file.firstCluster > 0 && firstClusterArray[item] == file.firstCluster) ||
           (file.mftCluster > 0 && mftClusterArray[item] == file.mftCluster) ||
           (file.mftNum > 0 && mftNumArray[item] == file.mftNum);
  };
  int32_t best = -1;
  // The first entry of one chain that is the file, when it comes before `best`.
  auto walk = [&](const FoundIndex& index, int32_t key) {
    for (int32_t item = index.First(key); item >= 0 && (best < 0 || item < best); item = index.Next(item)) {
      const auto at = static_cast<size_t>(item);
      if (identity >= 0 && identities_[at] >= 0 && identities_[at] != identity) continue;
      if (!isCandidate(at) || !IsSameFile(fileNameArray[at], driveArray[at], file.name, file.drive)) continue;
      best = item;
      return;
    }
  };
  for (int kind = 0; kind < 3; ++kind) {
    if (values[kind] <= 0) continue;
    walk(identity >= 0 ? anonymous_[kind] : all_[kind], KeyOf(kind, values[kind], tail));
  }
  if (identity >= 0) walk(byIdentity_, KeyOf(3, identity, tail));
  return best;
}

bool FoundFileList::Merge(int32_t item, const FoundFile& file) {
  const auto at = static_cast<size_t>(item);
  std::string& entryName = fileNameArray.at(at);
  bool changed = false;
  if (entryName != file.name && !entryName.empty() && entryName[0] == '?') {
    entryName = file.name;
    changed = true;
  }
  // A long name replaces a short 8.3 name.
  if (entryName != file.name && Utf8Length(entryName) == 12 && Utf8Length(file.name) > 12) {
    entryName = file.name;
    changed = true;
  }
  const std::string& entryDir = fileDirArray[at];
  if (entryName == file.name && entryDir != file.directory && Utf8Length(entryDir) < Utf8Length(file.directory)) {
    fileDirArray.Set(at, file.directory);
    changed = true;
  }
  uint64_t& entrySize = fileSizeArray.at(at);
  if (entrySize == 0 && file.size > 0) {
    entrySize = file.size;
    changed = true;
  }
  uint32_t& high = fileTimeHighArray.at(at);
  uint32_t& low = fileTimeLowArray.at(at);
  if (high == 0 && low == 0 && (file.lastWrite.dwHighDateTime != 0 || file.lastWrite.dwLowDateTime != 0)) {
    high = file.lastWrite.dwHighDateTime;
    low = file.lastWrite.dwLowDateTime;
    changed = true;
  }
  return changed;
}

bool FoundFileList::SetDirectory(int32_t item, const std::string& directory) {
  const auto at = static_cast<size_t>(item);
  if (fileDirArray[at] == directory) return false;
  fileDirArray.Set(at, directory);
  return true;
}

bool FoundFileList::SetName(int32_t item, const std::string& name) {
  std::string& entryName = fileNameArray.at(static_cast<size_t>(item));
  if (entryName == name) return false;
  entryName = name;
  return true;
}

int32_t FoundFileList::Append(FoundFile&& file, int32_t thumbIndex, uint16_t width, uint16_t height, uint64_t taken,
                              std::string camera) {
  const auto item = static_cast<int32_t>(size());
  const int64_t identity = IdentityOf(file.mftNum, file.entrySlot);
  VolumeExtents extents = std::move(file.extents);
  // Room in every index first: once the columns grew, entering it cannot fail.
  ReserveIndexes(static_cast<size_t>(item) + 1);
  FoundEntry entry{
      .mftNum = file.mftNum,
      .displayOrder = item,
      .mftCluster = file.mftCluster,
      .firstCluster = file.firstCluster,
      .name = std::move(file.name),
      .directory = std::move(file.directory),
      .condition = file.condition,
      .timeHigh = file.lastWrite.dwHighDateTime,
      .timeLow = file.lastWrite.dwLowDateTime,
      .size = file.size,
      .attributes = file.attributes,
      .thumbIndex = thumbIndex,
      .width = width,
      .height = height,
      .taken = taken,
      .camera = std::move(camera),
      .drive = file.drive,
      .fatChain = file.fatChain,
      .times = file.times,
      .damagedAt = file.damagedAt,
  };
  try {
#define QUORVEL_PUSH_FIELD(ColumnType, column, field) column.push_back(std::move(entry.field));
    QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_PUSH_FIELD)
#undef QUORVEL_PUSH_FIELD
    identities_.push_back(identity);
    tieNext_.push_back(-1);
    if (!extents.empty()) extents_.emplace(item, std::move(extents));
  } catch (...) {
    TrimTo(static_cast<size_t>(item));
    throw;
  }
  IndexEntry(item);
  return item;
}

void FoundFileList::ReserveIndexes(size_t entries) {
  for (FoundIndex& index : all_) index.Reserve(entries);
  for (FoundIndex& index : anonymous_) index.Reserve(entries);
  byIdentity_.Reserve(entries);
  byFirstCluster_.Reserve(entries);
}

void FoundFileList::IndexEntry(int32_t item) {
  const auto at = static_cast<size_t>(item);
  const uint64_t tail = TailHash(fileNameArray[at]);
  const int64_t identity = identities_[at];
  const int32_t values[3] = {firstClusterArray[at], mftClusterArray[at], mftNumArray[at]};
  for (int kind = 0; kind < 3; ++kind) {
    if (values[kind] <= 0) continue;
    const int32_t key = KeyOf(kind, values[kind], tail);
    all_[kind].Add(key, item);
    if (identity < 0) anonymous_[kind].Add(key, item);
  }
  if (identity >= 0) byIdentity_.Add(KeyOf(3, identity, tail), item);
  if (values[0] > 0) byFirstCluster_.Add(values[0], item);
}

void FoundFileList::RateOverwritten(size_t older, size_t newer, std::vector<int32_t>& changed) {
  if (identities_[older] == identities_[newer]) return;
  const Condition overwritten = fileSizeArray[older] <= fileSizeArray[newer] ? Condition::Hopeless : Condition::Poor;
  Condition& condition = conditionArray.at(older);
  const bool worse = condition == Condition::Excellent || condition == Condition::Good ||
                     (condition == Condition::Poor && overwritten == Condition::Hopeless);
  if (!worse) return;
  condition = overwritten;
  changed.push_back(static_cast<int32_t>(older));
}

std::vector<int32_t> FoundFileList::RateSharedClusters(int32_t item) {
  std::vector<int32_t> changed;
  const auto at = static_cast<size_t>(item);
  const int32_t first = firstClusterArray.at(at);
  if (first <= 0 || identities_.at(at) < 0) return changed;
  const uint64_t time = TimeOf(fileTimeHighArray[at], fileTimeLowArray[at]);
  if (time == 0) return changed;  // no time: no telling which came first
  auto [newest, inserted] = newestAt_.try_emplace(first, Newest{time, item, item});
  if (inserted) return changed;
  Newest& group = newest->second;
  if (time < group.time) {
    RateOverwritten(at, static_cast<size_t>(group.first), changed);
  } else if (time > group.time) {
    // Every entry of the newest time so far is older than this one.
    for (int32_t older = group.first; older >= 0; older = tieNext_[static_cast<size_t>(older)])
      RateOverwritten(static_cast<size_t>(older), at, changed);
    group = Newest{time, item, item};
  } else {
    // As new as the newest: no telling which came first.
    tieNext_[static_cast<size_t>(group.last)] = item;
    group.last = item;
  }
  return changed;
}

void FoundFileList::TrimTo(size_t size) {
#define QUORVEL_TRIM_COLUMN(ColumnType, column, field) \
  while (column.size() > size) column.pop_back();
  QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_TRIM_COLUMN)
#undef QUORVEL_TRIM_COLUMN
  while (identities_.size() > size) identities_.pop_back();
  while (tieNext_.size() > size) tieNext_.pop_back();
  std::erase_if(extents_, [size](const auto& entry) { return static_cast<size_t>(entry.first) >= size; });
}

void FoundFileList::FoundInPieces(size_t itemNum, uint64_t size, VolumeExtents extents) {
  const auto item = static_cast<int32_t>(itemNum);
  conditionArray.at(itemNum);  // inside the list, or out_of_range before anything changes
  extents_[item] = std::move(extents);
  fileSizeArray.at(itemNum) = size;
  conditionArray.at(itemNum) = Condition::Good;
  pictureDamagedAtArray.at(itemNum) = 0;
}

const VolumeExtents* FoundFileList::ExtentsOf(size_t itemNum) const {
  if (extents_.empty()) return nullptr;
  const auto found = extents_.find(static_cast<int32_t>(itemNum));
  return found == extents_.end() ? nullptr : &found->second;
}

void FoundFileList::Empty() {
#define QUORVEL_CLEAR_COLUMN(ColumnType, column, field) column.clear();
  QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_CLEAR_COLUMN)
#undef QUORVEL_CLEAR_COLUMN
  identities_.clear();
  identities_.shrink_to_fit();
  tieNext_.clear();
  tieNext_.shrink_to_fit();
  for (FoundIndex& index : all_) index.Clear();
  for (FoundIndex& index : anonymous_) index.Clear();
  byIdentity_.Clear();
  byFirstCluster_.Clear();
  newestAt_ = {};
  extents_ = {};
}

void EmptyFoundFileList(FoundFileList& list, ListObserver* listControl) {
  list.Empty();
  if (listControl) listControl->SetItemCount(0, 0);
}
