// The found-file list: parallel columns, one element per found file.
// The element's index is the entry number `itemNum`; element `itemNum` of
// every column describes the same file. The scans add to it through
// AddFoundFile (scan/orvane_doc.h); the list view, save/copy/print and
// recovery read the columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>
#include <unordered_map>
#include <string>
#include <vector>

#include "base/filetime.h"
#include "scan/found_file.h"
#include "scan/found_index.h"
#include "scan/list_observer.h"
#include "scan/shared_text_column.h"

// One column of the found-file list. Every access checks its index and throws
// std::out_of_range outside the column. A column grows a block at a time and
// never moves what it holds: a list of millions of entries is never copied
// to grow. Only the list's own routines change the columns; the row order
// alone (Permutable) may be permuted by the view's sort.
template <class T, bool Permutable = false>
class FoundColumn {
 public:
  using value_type = T;

  explicit FoundColumn(std::pmr::memory_resource* memory) : items_(memory) {}

  const T& operator[](size_t itemNum) const { return items_.at(itemNum); }
  T& operator[](size_t itemNum)
    requires Permutable
  {
    return items_.at(itemNum);
  }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.cbegin(); }
  auto end() const { return items_.cend(); }
  auto begin()
    requires Permutable
  {
    return items_.begin();
  }
  auto end()
    requires Permutable
  {
    return items_.end();
  }

 private:
  friend struct FoundFileList;
  void push_back(T&& value) { items_.push_back(std::move(value)); }
  void pop_back() { items_.pop_back(); }
  void clear() {
    items_.clear();
    items_.shrink_to_fit();
  }
  T& at(size_t itemNum) { return items_.at(itemNum); }

  std::pmr::deque<T> items_;
};

// The list row -> itemNum column, which the view's sort permutes.
using RowOrderColumn = FoundColumn<int32_t, true>;

// The columns, in the order AddFoundFile appends them: the column's type, its
// name in the list, and its field in FoundEntry. This table is the one place
// that lists them; the list's members, FoundEntry and every routine that
// goes over all the columns (append, take back, empty) are made from it.
#define QUORVEL_FOUND_FILE_COLUMNS(COLUMN)                                                                           \
  COLUMN(FoundColumn<int32_t>, mftNumArray, mftNum)             /* MFT record number, -1 none */                    \
  COLUMN(RowOrderColumn, displayOrderArray, displayOrder)       /* list row -> itemNum; a new entry its own */      \
  COLUMN(FoundColumn<int32_t>, mftClusterArray, mftCluster)     /* cluster holding the MFT record (cluster scan), -1 */ \
  COLUMN(FoundColumn<int32_t>, firstClusterArray, firstCluster) /* first data cluster (FAT 0 none, NTFS -1 none) */ \
  COLUMN(FoundColumn<std::string>, fileNameArray, name)         /* UTF-8; '?' first = lost first letter */         \
  COLUMN(SharedTextColumn, fileDirArray, directory)             /* "D:\dir\..." on the scanned volume */          \
  COLUMN(FoundColumn<Condition>, conditionArray, condition)     /* shown as ConditionText */                        \
  COLUMN(FoundColumn<uint32_t>, fileTimeHighArray, timeHigh)    /* last-write local FILETIME, high half */          \
  COLUMN(FoundColumn<uint32_t>, fileTimeLowArray, timeLow)      /*   and low half; both 0 = no time */              \
  COLUMN(FoundColumn<uint64_t>, fileSizeArray, size)            /* bytes, 0 = unknown */                            \
  COLUMN(FoundColumn<uint32_t>, fileAttrArray, attributes)      /* Windows file attributes for the recovered file */ \
  COLUMN(FoundColumn<int32_t>, thumbIndexArray, thumbIndex)     /* image-list index, 0 = placeholder */             \
  COLUMN(FoundColumn<uint16_t>, pictureWidthArray, width)       /* pixels, picture rescue only, else 0 */           \
  COLUMN(FoundColumn<uint16_t>, pictureHeightArray, height)     /* pixels, picture rescue only, else 0 */           \
  COLUMN(FoundColumn<uint64_t>, pictureTakenArray, taken)       /* when taken (EXIF DateTimeOriginal), local        \
                                                                   FILETIME; picture rescue only, 0 = unknown */    \
  COLUMN(SharedTextColumn, cameraArray, camera)                 /* the camera's name (make and model), UTF-8 as the \
                                                                   picture holds it; picture rescue only */        \
  COLUMN(FoundColumn<char>, driveArray, drive) /* the drive letter of the volume the file was found on, as the   \
                                                  scan's RootPath gave it: recovery loads that volume, never one   \
                                                  read back from the directory text */ \
  COLUMN(FoundColumn<uint8_t>, fatChainArray, fatChain) /* exFAT: 1 when the file's clusters are kept through the    \
                                                          FAT (its stream is not marked NoFatChain), else 0 */ \
  COLUMN(FoundColumn<FileTimes>, fileTimesArray, times) /* the other times, in UTC (FileTimes) */                \
  COLUMN(FoundColumn<uint64_t>, pictureDamagedAtArray, damagedAt) /* a damaged picture: the byte where its data   \
                                                                     breaks; picture rescue only, 0 = nowhere */

// One entry of the list: its element of every column.
struct FoundEntry {
#define QUORVEL_ENTRY_FIELD(ColumnType, column, field) typename ColumnType::value_type field{};
  QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_ENTRY_FIELD)
#undef QUORVEL_ENTRY_FIELD
  bool operator==(const FoundEntry&) const = default;
};

// The columns and the indexes of the duplicate search. The document holds
// the one list of a scan. Between calls of its routines every column has
// the same length.
struct FoundFileList {
 private:
  std::pmr::memory_resource* memory_;  // first: the columns are made from it

 public:
  // The columns' blocks come from `memory`.
  explicit FoundFileList(std::pmr::memory_resource* memory = std::pmr::get_default_resource());
  FoundFileList(const FoundFileList&) = delete;
  FoundFileList& operator=(const FoundFileList&) = delete;

#define QUORVEL_COLUMN_MEMBER(ColumnType, column, field) ColumnType column{memory_};
  QUORVEL_FOUND_FILE_COLUMNS(QUORVEL_COLUMN_MEMBER)
#undef QUORVEL_COLUMN_MEMBER

  // The number of entries.
  size_t size() const { return mftNumArray.size(); }

  // Entry `itemNum`, one element from each column; std::out_of_range outside the list.
  FoundEntry Entry(size_t itemNum) const;

  // Entries whose first cluster (above 0) is `firstCluster`, lowest itemNum
  // first; empty when none. May enter entries in the first-cluster index.
  std::vector<int32_t> EntriesWithFirstCluster(int32_t firstCluster);

  // The first entry, in entry order, that is the same file as `file`: a
  // candidate (same first cluster above 0, same MFT cluster above 0, or same
  // MFT record number above 0) on the same drive whose name ends in the same
  // four characters (ignoring case), and the same entry of the file system:
  // when both know it, the same MFT record (number above 0) or the same FAT
  // directory slot. Two deleted entries whose clusters passed from one to the
  // other are two files. -1 when there is none. Takes time independent of
  // how many other entries share the file's clusters.
  int32_t FindSameFile(const FoundFile& file);

  // Merges what `file`, found again, knows into entry `item`: a name whose
  // first letter was lost, or a short 8.3 name, takes the new name; an equal
  // name takes a longer directory; a size or time of 0 takes the new one.
  // True when something changed. Condition, attributes and clusters stay.
  bool Merge(int32_t item, const FoundFile& file);

  // Gives entry `item` the directory `directory` (a path found after the
  // entry was added). True when it changed.
  bool SetDirectory(int32_t item, const std::string& directory);
  // Gives entry `item` the name `name` (the whole of a name learnt after the
  // entry was added). True when it changed.
  bool SetName(int32_t item, const std::string& name);

  // Appends `file` as a new entry with the picture facts given (0 = none) and
  // returns its itemNum. All or nothing: when memory runs out on the way
  // (std::bad_alloc), what was appended is taken back and the list is as it
  // was before the call.
  int32_t Append(FoundFile&& file, int32_t thumbIndex, uint16_t width, uint16_t height, uint64_t taken = 0,
                 std::string camera = {});

  // Entry `item` was just appended. Two entries of the file system (different
  // MFT records or FAT directory slots) that start at the same cluster shared
  // it: the older by its last-write time lost its clusters to the newer and
  // is rated "Poor", or "Hopeless" when it is no longer than the newer (every
  // cluster it had, counted from the shared first one, is the newer file's).
  // The new entry is compared with the newest earlier ones at its cluster:
  // older than they, it is rated; newer, they are. Equal times, and entries
  // without a time, tell nothing.
  // Returns the entries whose condition changed. Each entry is rated against
  // the newest ones only, so N entries at one cluster cost N steps.
  std::vector<int32_t> RateSharedClusters(int32_t item);

  // Empties every column and index and frees their memory.
  void Empty();

  // Entry `itemNum`, a picture found damaged, was found whole in pieces
  // after all: its size becomes `size`, its clusters `extents` (the first at
  // its first cluster), its condition "Good", and it no longer breaks anywhere.
  void FoundInPieces(size_t itemNum, uint64_t size, VolumeExtents extents);

  // The clusters of entry `itemNum` when they are not consecutive from its
  // first cluster (FoundFile::extents), else null. Only such entries hold
  // any: the list keeps them apart from the columns.
  const VolumeExtents* ExtentsOf(size_t itemNum) const;

  // Entry `itemNum` was recovered with bytes that could not be read: its
  // condition becomes "Damaged".
  void MarkDamaged(size_t itemNum) { conditionArray.items_.at(itemNum) = Condition::Damaged; }

 private:
  // Takes back every column's entries from `size` on.
  void TrimTo(size_t size);
  // Enters entry `item` (appended last) in the indexes; cannot fail once
  // ReserveIndexes(item + 1) succeeded.
  void ReserveIndexes(size_t entries);
  void IndexEntry(int32_t item);

  // The extents of the entries that have them, by itemNum.
  std::unordered_map<int32_t, VolumeExtents> extents_;
  // Identities of the entries (MFT record number, FAT slot, or -1), by itemNum.
  std::pmr::deque<int64_t> identities_{memory_};
  // Key kinds of the candidate indexes: the value, the name's last four
  // characters and (for the identity index) the identity, hashed together.
  // all_ holds every entry under its first cluster, MFT cluster and MFT
  // number; anonymous_ only the entries without identity; byIdentity_ the
  // entries with one. A file with an identity is looked for among the
  // entries of its identity and those without any; one without among all:
  // so entries that share clusters but cannot be the file are never walked.
  FoundIndex all_[3];
  FoundIndex anonymous_[3];
  FoundIndex byIdentity_;
  FoundIndex byFirstCluster_;  // every entry by its first cluster, for EntriesWithFirstCluster
  // Of the entries with an identity at each first cluster, the newest
  // last-write time and the entries that carry it (a chain through tieNext_).
  struct Newest {
    uint64_t time = 0;
    int32_t first = -1;  // in entry order
    int32_t last = -1;
  };
  std::unordered_map<int32_t, Newest> newestAt_;
  std::pmr::deque<int32_t> tieNext_{memory_};  // by itemNum: the next entry of the same newest time, -1
  void RateOverwritten(size_t older, size_t newer, std::vector<int32_t>& changed);
};

// Empties the list (the start of every scan) and sets the control's item count to 0.
void EmptyFoundFileList(FoundFileList& list, ListObserver* listControl);
