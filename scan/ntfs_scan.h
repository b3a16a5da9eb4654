// The NTFS deleted-file scan: every MFT record the MFT bitmap marks free is
// examined, its directory path rebuilt from the parent references of the file
// names, rated, filtered and added to the found-file list.
//
// Examining one record goes decode -> filter -> rate -> add: DecodeMftRecord
// turns the record's bytes into a found-file value (or says why there is
// none), the document's filters choose, the condition rules rate, and
// AddFoundFile lists it. The messages of the scan are shown by the scan, not
// by the decoder.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "scan/found_file.h"
#include "base/le_reader.h"

class COrvaneDoc;
class FoundDirectories;
class ListObserver;
class VolumeSession;

// What one MFT record says of the file it describes.
struct MftRecordFile {
  enum class Verdict {
    File,            // `file` and the facts below hold the file
    NothingToList,   // no attributes, no standard information, or a reparse point
    NoName,          // no file name attribute
    NameUnreadable,  // the first file name cannot be read
    Damaged,         // a field of the record points outside it
  };
  Verdict verdict = Verdict::NothingToList;
  uint16_t flags = 0;                  // the record header's flags
  FoundFile file;                      // name (the longer of the first two names), attributes,
                                       // last write (UTC), mftNum, mftCluster
  uint32_t parent = 0;                 // record number of the first name's directory
  uint16_t parentSequence = 0;         // the sequence number that reference expects (0: any)
  uint16_t sequence = 0;               // the record's own sequence number
  uint32_t nameAttributes = 0;         // the first file name's file attributes
  bool secondNameUnreadable = false;   // a second file name exists but cannot be read
};

// Decodes record `record` (a whole record after its fixups, whose header
// passed CheckRecordHeader) found as `recordNumber` (-1 in the cluster scan)
// in `mftCluster` (-1 in the deleted-file scan). Shows nothing; a field that
// points outside the record gives Damaged.
MftRecordFile DecodeMftRecord(VolumeSession& session, ByteSpan record, int64_t recordNumber, int64_t mftCluster);

// One NTFS scan of the loaded volume `session` for `doc`, telling `view`.
class NtfsScan {
 public:
  NtfsScan(COrvaneDoc& doc, ListObserver* view, VolumeSession& session);
  // Frees the session's read-ahead batch.
  ~NtfsScan();
  NtfsScan(const NtfsScan&) = delete;
  NtfsScan& operator=(const NtfsScan&) = delete;

  // Scans records 24 to mftRecordCount - 1 whose MFT bitmap bit is clear
  // (every one on a raw volume), reading the MFT ahead in batches of
  // neighbouring candidates (ntfs/mft_batch.h). Shows the wait dialog; pumps
  // messages once per candidate; stops when doc.operation.scanCancelled is set. A quit request sets
  // doc.operation.scanCancelled and ends the scan (the driver then frees the volume).
  void ScanMftRecords(int64_t mftRecordCount);

  // Decides whether `record` (a whole MFT record after its fixups) describes a
  // listable file and, if so, adds it. `recordNumber` is -1 and `mftCluster` the
  // cluster it was found in when the cluster scan calls (else the record number
  // and -1). A failure while adding sets doc.operation.scanCancelled.
  void ExamineMftRecord(ByteSpan record, int64_t recordNumber, int64_t mftCluster);
  // The same for a record the caller has decoded already (DecodeMftRecord of
  // this record, number and cluster): the cluster scan decodes each record once.
  void ExamineMftRecord(ByteSpan record, const MftRecordFile& decoded, int64_t recordNumber, int64_t mftCluster);

  // The directory path of parent record `parentRecord`, ending in '\': the root
  // path and the names of the ancestors when the chain reaches the root record;
  // the root path, "?\" and the known directories when an ancestor is lost or
  // the chain ends without reaching the root (on record 0 or less, on a record
  // naming itself, in a loop); the root path and "?\" alone when the path
  // would be longer than kMaxDirectoryPathUnits. The last answer is cached.
  // Takes time linear in the path's length: every directory record is read
  // and checked once (then served from a bounded cache of directories), and
  // the names are joined once.
  std::string BuildDirectoryPath(int64_t parentRecord, uint16_t parentSequence = 0);

  // The cluster scan's directories, asked before the MFT when a path is
  // rebuilt (null: none). Forgets the cached path, which they may improve.
  void UseFoundDirectories(const FoundDirectories* directories);
  // The cluster scan found directory record `record` (now in the found
  // directories): forgets what the caches hold of that record alone, so a
  // walk of alternating directories and files stays linear.
  void DirectoryFound(uint32_t record);

  // An entry whose path was lost when it was listed: it may be rebuilt when
  // the directories found later fill the gap.
  struct LostPath {
    int32_t item = -1;
    uint32_t parent = 0;
    uint16_t parentSequence = 0;
  };
  // The cluster scan collects the entries listed with a lost path here (null: none).
  void CollectLostPaths(std::vector<LostPath>* lostPaths) { lostPaths_ = lostPaths; }
  // After the walk: rebuilds the collected paths from the directories met
  // (and the records read) during it, reading nothing more; an entry takes the
  // path when it has fewer lost parts. Returns how many entries changed.
  size_t FixLostPaths(const std::vector<LostPath>& lostPaths);

  // The longest path, in UTF-16 units, the volume's own system allows.
  static constexpr size_t kMaxDirectoryPathUnits = 32767;

 private:
  // One directory record as the path walk needs it: its name and its parent.
  struct DirectoryNode {
    std::string name;        // UTF-8: the longer of its first two file names
    size_t units = 0;        // the name's length in UTF-16 units
    int64_t parent = 0;      // the first file name's parent record number
    uint16_t parentSequence = 0;  // and the sequence number that reference expects (0: any)
    uint16_t sequence = 0;   // the record's own (0: unknown)
    bool inUse = true;       // the record's in-use flag
  };
  std::string BuildPathUncached(int64_t parent, uint16_t parentSequence);
  // Whether directory `node` is the record a reference expecting `sequence` meant.
  static bool SequenceFits(const DirectoryNode& node, uint16_t sequence);
  // Filter, rate and add a record decoded as `decoded`.
  void ListRecord(ByteSpan record, MftRecordFile decoded, int64_t recordNumber);
  // Before candidate `n` is read: unless the batch holds it, reads it ahead
  // with the candidates that follow it closely (below `end`).
  template <typename IsCandidate>
  void ReadAhead(int64_t n, int64_t end, IsCandidate isCandidate);
  // Record `number` as a directory of a path, from the cache or the volume;
  // null when the record cannot be read, is damaged or is no directory (the
  // ancestry is lost there; such records are not cached, so their checks are
  // reported each time as before).
  const DirectoryNode* Directory(int64_t number);

  COrvaneDoc& doc_;
  ListObserver* view_;
  VolumeSession& session_;
  const FoundDirectories* foundDirectories_ = nullptr;
  std::vector<LostPath>* lostPaths_ = nullptr;
  bool readRecords_ = true;  // false: directories come from the caches and the found directories only
  // The one-entry cache of BuildDirectoryPath.
  int64_t cachedParent_ = -1;
  uint16_t cachedSequence_ = 0;
  std::string cachedPath_;
  // Records below this are read one by one: reading them ahead failed.
  int64_t noReadAheadBefore_ = 0;
  // Directory records met by the path walks; emptied when their names pass
  // kDirectoryCacheBytes.
  std::unordered_map<int64_t, DirectoryNode> directories_;
  size_t directoryBytes_ = 0;
  static constexpr size_t kDirectoryCacheBytes = 16u << 20;
  // The directories of the last path built whose chain ended at the root, at
  // record 0 or at a record naming itself, from the top down, each with the
  // length of that path up to and including its name: a walk that meets one
  // of them takes the path above it from there instead of walking on.
  struct ChainLink {
    int64_t record = 0;
    size_t bytes = 0;
    size_t units = 0;
  };
  std::vector<ChainLink> chain_;
  std::unordered_map<int64_t, size_t> chainIndex_;  // record -> its place in chain_
  std::string chainPath_;
};
