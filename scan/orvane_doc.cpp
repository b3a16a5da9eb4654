// The found-file list: appending, merging a file found twice, emptying.
//
// The duplicate search keeps three indexes (first cluster, MFT cluster, MFT
// record number -> the entries that carry that value, in entry order). They
// give exactly the entries a pass over the whole list would take as candidates,
// so the first candidate in entry order that is the same file is the one a
// linear pass would find, without the pass. A merge may change an entry's name,
// directory, size and time, never its clusters or MFT number, so the indexes
// stay valid until the list is emptied.
#include "scan/orvane_doc.h"

#include <algorithm>
#include <utility>

#include "ntfs/volume_session.h"
#include "picture/picture_analyzer.h"
#include "scan/picture_steps.h"
#include "base/utf8_chars.h"
#include "ui/user_interface.h"

COrvaneDoc::COrvaneDoc() = default;
COrvaneDoc::~COrvaneDoc() = default;

void SetStatusText(COrvaneDoc& doc, const std::string& text) {
  doc.statusText = text;
  UI().StatusTextChanged(doc.statusText);
}

namespace {

// Columns start with room for 1000 entries and double from there, so that an
// append costs the same however long the list is.

char FirstChar(const std::string& s) { return s.empty() ? '\0' : s[0]; }

// Same drive (case-sensitive) and the same last four characters of the name,
// ignoring case.
bool IsSameFile(const std::string& entryName, char entryDrive, const std::string& name, char drive) {
  return entryDrive == drive && EqualsIgnoringAsciiCase(Utf8Tail(entryName, 4), Utf8Tail(name, 4));
}

// The letter of the volume being scanned.
char ScannedDrive(const COrvaneDoc& doc) {
  if (doc.loadedVolume && doc.loadedVolume->Vcb->RootPath[0] != '\0') return doc.loadedVolume->Vcb->RootPath[0];
  return FirstChar(doc.currentRootPath);
}


}  // namespace

// The routines that change the list; the columns let only them in.
struct FoundFileAdder {
  static void Empty(FoundFileList& list) {
    auto clear = [](auto& column) {
      column.items_.clear();
      column.items_.shrink_to_fit();
    };
    clear(list.mftNumArray);
    clear(list.displayOrderArray);
    clear(list.mftClusterArray);
    clear(list.firstClusterArray);
    clear(list.fileNameArray);
    list.fileDirArray.clear();
    list.fileDirArray.shrink_to_fit();
    clear(list.conditionArray);
    clear(list.fileTimeHighArray);
    clear(list.fileTimeLowArray);
    clear(list.fileSizeArray);
    clear(list.fileAttrArray);
    clear(list.thumbIndexArray);
    clear(list.pictureWidthArray);
    clear(list.pictureHeightArray);
    clear(list.driveArray);
    list.byFirstCluster_.Clear();
    list.byMftCluster_.Clear();
    list.byMftNum_.Clear();
  }

  // The first entry under `key` in `index`, which enters the entries it has
  // not seen yet when one of them may carry the key; -1 when none does.
  static int32_t FirstWithKey(FoundIndex& index, const FoundColumn<int32_t>& keys, int32_t key) {
    if (!index.MayHold(key)) return -1;
    index.CatchUp(keys.size(), [&keys](int32_t item) { return keys[static_cast<size_t>(item)]; });
    return index.First(key);
  }

  // The first entry, in entry order, that is a candidate (same first cluster,
  // same MFT cluster above 0, or same MFT record number above 0) and the same
  // file; -1 when there is none. Walks the three ascending index chains together.
  static int32_t FindSameFile(FoundFileList& list, const std::string& name, char drive, int32_t mftNum,
                              int32_t mftCluster, int32_t firstCluster) {
    const FoundIndex* indexes[3] = {&list.byFirstCluster_, &list.byMftCluster_, &list.byMftNum_};
    int32_t at[3] = {
        FirstWithKey(list.byFirstCluster_, list.firstClusterArray, firstCluster),
        FirstWithKey(list.byMftCluster_, list.mftClusterArray, mftCluster),
        FirstWithKey(list.byMftNum_, list.mftNumArray, mftNum),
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
      if (mftCluster > 0 && mftNum >= 0 && list.mftClusterArray[next] == mftCluster && list.mftNumArray[next] >= 0 &&
          list.mftNumArray[next] != mftNum)
        continue;
      if (IsSameFile(list.fileNameArray[next], list.driveArray[next], name, drive)) return next;
    }
  }

  // Merges the new facts into entry `item`; true when something changed.
  static bool Merge(FoundFileList& list, int32_t item, const std::string& name, const std::string& directory,
                    uint64_t size, FILETIME lastWrite) {
    std::string& entryName = list.fileNameArray.items_.at(item);
    bool changed = false;
    if (entryName != name && !entryName.empty() && entryName[0] == '?') {
      entryName = name;
      changed = true;
    }
    // A long name replaces a short 8.3 name.
    if (entryName != name && Utf8Length(entryName) == 12 && Utf8Length(name) > 12) {
      entryName = name;
      changed = true;
    }
    const std::string& entryDir = list.fileDirArray[item];
    if (entryName == name && entryDir != directory && Utf8Length(entryDir) < Utf8Length(directory)) {
      list.fileDirArray.Set(item, directory);
      changed = true;
    }
    uint64_t& entrySize = list.fileSizeArray.items_.at(item);
    if (entrySize == 0 && size > 0) {
      entrySize = size;
      changed = true;
    }
    uint32_t& high = list.fileTimeHighArray.items_.at(item);
    uint32_t& low = list.fileTimeLowArray.items_.at(item);
    if (high == 0 && low == 0 && (lastWrite.dwHighDateTime != 0 || lastWrite.dwLowDateTime != 0)) {
      high = lastWrite.dwHighDateTime;
      low = lastWrite.dwLowDateTime;
      changed = true;
    }
    return changed;
  }

  static bool IsUnchanged(const FoundFileList& list, int32_t item, const std::string& name,
                          const std::string& directory, uint64_t size, FILETIME lastWrite, int32_t mftNum,
                          int32_t mftCluster) {
    return list.fileNameArray[item] == name && list.fileDirArray[item] == directory &&
           list.fileSizeArray[item] == size && list.fileTimeHighArray[item] == lastWrite.dwHighDateTime &&
           list.fileTimeLowArray[item] == lastWrite.dwLowDateTime && list.mftNumArray[item] == mftNum &&
           list.mftClusterArray[item] == mftCluster;
  }

  // Appends the entry and notes its keys in the indexes. When memory runs out
  // on the way, what was appended is taken back, so that the columns stay of
  // equal length. The indexes enter entries only when a search needs them,
  // always before an append: they never hold an entry taken back.
  static int32_t Append(FoundFileList& list, FoundFile&& f, int32_t thumbIndex, uint16_t width, uint16_t height) {
    const auto item = static_cast<int32_t>(list.size());
    try {
      list.mftNumArray.items_.push_back(f.mftNum);
      list.displayOrderArray.items_.push_back(item);
      list.mftClusterArray.items_.push_back(f.mftCluster);
      list.firstClusterArray.items_.push_back(f.firstCluster);
      list.fileNameArray.items_.push_back(std::move(f.name));
      list.fileDirArray.push_back(std::move(f.directory));
      list.conditionArray.items_.push_back(std::move(f.condition));
      list.fileTimeHighArray.items_.push_back(f.lastWrite.dwHighDateTime);
      list.fileTimeLowArray.items_.push_back(f.lastWrite.dwLowDateTime);
      list.fileSizeArray.items_.push_back(f.size);
      list.fileAttrArray.items_.push_back(f.attributes);
      list.thumbIndexArray.items_.push_back(thumbIndex);
      list.pictureWidthArray.items_.push_back(width);
      list.pictureHeightArray.items_.push_back(height);
      list.driveArray.items_.push_back(f.drive);
    } catch (...) {
      TrimTo(list, static_cast<size_t>(item));
      throw;
    }
    list.byFirstCluster_.Note(f.firstCluster);
    list.byMftCluster_.Note(f.mftCluster);
    list.byMftNum_.Note(f.mftNum);
    return item;
  }

  // Takes back every column's entries from `size` on.
  static void TrimTo(FoundFileList& list, size_t size) {
    auto trim = [size](auto& column) {
      while (column.items_.size() > size) column.items_.pop_back();
    };
    trim(list.mftNumArray);
    trim(list.displayOrderArray);
    trim(list.mftClusterArray);
    trim(list.firstClusterArray);
    trim(list.fileNameArray);
    while (list.fileDirArray.size() > size) list.fileDirArray.pop_back();
    trim(list.conditionArray);
    trim(list.fileTimeHighArray);
    trim(list.fileTimeLowArray);
    trim(list.fileSizeArray);
    trim(list.fileAttrArray);
    trim(list.thumbIndexArray);
    trim(list.pictureWidthArray);
    trim(list.pictureHeightArray);
    trim(list.driveArray);
  }
};

std::vector<int32_t> FoundFileList::EntriesWithFirstCluster(int32_t firstCluster) {
  std::vector<int32_t> entries;
  for (int32_t item = FoundFileAdder::FirstWithKey(byFirstCluster_, firstClusterArray, firstCluster); item >= 0;
       item = byFirstCluster_.Next(item))
    entries.push_back(item);
  return entries;
}

void EmptyFoundFileList(FoundFileList& list, ListObserver* listControl) {
  FoundFileAdder::Empty(list);
  if (listControl) listControl->SetItemCount(0, 0);
}

int32_t AddFoundFile(COrvaneDoc& doc, ListObserver* listControl, FoundFile file) {
  FoundFileList& list = doc.foundFileList;
  if (file.drive == '\0') file.drive = ScannedDrive(doc);
  // A record the cluster scan met twice is one file, also when its data is
  // resident (no first cluster).
  if (file.firstCluster > 0 || (file.mftCluster > 0 && file.mftNum > 0)) {
    const int32_t same = FoundFileAdder::FindSameFile(list, file.name, file.drive, file.mftNum, file.mftCluster,
                                                      file.firstCluster);
    if (same >= 0) {
      if (FoundFileAdder::IsUnchanged(list, same, file.name, file.directory, file.size, file.lastWrite, file.mftNum,
                                      file.mftCluster))
        return same;
      if (FoundFileAdder::Merge(list, same, file.name, file.directory, file.size, file.lastWrite) && listControl)
        listControl->SetItemCount(static_cast<int32_t>(list.size()), 0);
      return same;
    }
  }

  PictureStepFacts facts;
  facts.file = std::move(file);
  facts.listStyle = doc.listStyle;
  if (doc.scanMethod == ScanMethod::PictureRescue) {
    if (doc.pictureSteps) doc.pictureSteps(listControl, facts);
    else RunPictureSteps(doc, listControl, facts);
  }

  const int32_t item = FoundFileAdder::Append(list, std::move(facts.file), facts.thumbIndex, facts.width, facts.height);
  if (listControl) {
    listControl->SetItemCount(item + 1, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    listControl->UpdateItem(item);
  }
  return item;
}
