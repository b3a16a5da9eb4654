// The found-file list: appending, merging a file found twice, emptying.
//
// The duplicate search keeps three indexes (first cluster, MFT cluster, MFT
// record number -> the entries that carry that value, in entry order). They
// give exactly the entries a pass over the whole list would take as candidates,
// so the first candidate in entry order that is the same file is the one a
// linear pass would find, without the pass. A merge may change an entry's name,
// directory, size and time, never its clusters or MFT number, so the indexes
// stay valid until the list is emptied.
#include "scan/found_file_list.h"

#include <utility>

#include "base/utf8_chars.h"

namespace {

// Same drive (case-sensitive) and the same last four characters of the name,
// ignoring case.
bool IsSameFile(const std::string& entryName, char entryDrive, const std::string& name, char drive) {
  return entryDrive == drive && EqualsIgnoringAsciiCase(Utf8Tail(entryName, 4), Utf8Tail(name, 4));
}

}  // namespace

FoundFileList::FoundFileList(std::pmr::memory_resource* memory) : memory_(memory) {}

FoundEntry FoundFileList::Entry(size_t itemNum) const {
  FoundEntry entry;
#define QUORVEL_READ_FIELD(ColumnType, column, field) entry.field = column[itemNum];
  QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_READ_FIELD)
#undef QUORVEL_READ_FIELD
  return entry;
}

int32_t FoundFileList::FirstWithKey(FoundIndex& index, const FoundColumn<int32_t>& keys, int32_t key) {
  if (!index.MayHold(key)) return -1;
  index.CatchUp(keys.size(), [&keys](int32_t item) { return keys[static_cast<size_t>(item)]; });
  return index.First(key);
}

std::vector<int32_t> FoundFileList::EntriesWithFirstCluster(int32_t firstCluster) {
  std::vector<int32_t> entries;
  for (int32_t item = FirstWithKey(byFirstCluster_, firstClusterArray, firstCluster); item >= 0;
       item = byFirstCluster_.Next(item))
    entries.push_back(item);
  return entries;
}

// Walks the three ascending index chains together.
int32_t FoundFileList::FindSameFile(const FoundFile& file) {
  const FoundIndex* indexes[3] = {&byFirstCluster_, &byMftCluster_, &byMftNum_};
  int32_t at[3] = {
      FirstWithKey(byFirstCluster_, firstClusterArray, file.firstCluster),
      FirstWithKey(byMftCluster_, mftClusterArray, file.mftCluster),
      FirstWithKey(byMftNum_, mftNumArray, file.mftNum),
  };
  for (;;) {
    int32_t next = -1;
    for (int i = 0; i < 3; ++i)
      if (at[i] >= 0 && (next < 0 || at[i] < next)) next = at[i];
    if (next < 0) return -1;
    for (int i = 0; i < 3; ++i)
      if (at[i] == next) at[i] = indexes[i]->Next(next);
    // Records the cluster scan found in one cluster carry their own
    // numbers: records of different numbers are different files.
    if (file.mftCluster > 0 && file.mftNum >= 0 && mftClusterArray[next] == file.mftCluster &&
        mftNumArray[next] >= 0 && mftNumArray[next] != file.mftNum)
      continue;
    if (IsSameFile(fileNameArray[next], driveArray[next], file.name, file.drive)) return next;
  }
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

// The indexes enter entries only when a search needs them, always before an
// append: they never hold an entry taken back.
int32_t FoundFileList::Append(FoundFile&& file, int32_t thumbIndex, uint16_t width, uint16_t height) {
  const auto item = static_cast<int32_t>(size());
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
      .drive = file.drive,
  };
  try {
#define QUORVEL_PUSH_FIELD(ColumnType, column, field) column.push_back(std::move(entry.field));
    QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_PUSH_FIELD)
#undef QUORVEL_PUSH_FIELD
  } catch (...) {
    TrimTo(static_cast<size_t>(item));
    throw;
  }
  byFirstCluster_.Note(entry.firstCluster);
  byMftCluster_.Note(entry.mftCluster);
  byMftNum_.Note(entry.mftNum);
  return item;
}

void FoundFileList::TrimTo(size_t size) {
#define QUORVEL_TRIM_COLUMN(ColumnType, column, field) \
  while (column.size() > size) column.pop_back();
  QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_TRIM_COLUMN)
#undef QUORVEL_TRIM_COLUMN
}

void FoundFileList::Empty() {
#define QUORVEL_CLEAR_COLUMN(ColumnType, column, field) column.clear();
  QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_CLEAR_COLUMN)
#undef QUORVEL_CLEAR_COLUMN
  byFirstCluster_.Clear();
  byMftCluster_.Clear();
  byMftNum_.Clear();
}

void EmptyFoundFileList(FoundFileList& list, ListObserver* listControl) {
  list.Empty();
  if (listControl) listControl->SetItemCount(0, 0);
}
