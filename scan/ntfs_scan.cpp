#include "scan/ntfs_scan.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "ntfs/attribute_pieces.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/record_header.h"
#include "ntfs/volume_session.h"
#include "resources/strings.h"
#include "scan/condition.h"
#include "scan/found_directories.h"
#include "scan/name_filter.h"
#include "scan/orvane_doc.h"
#include "scan/picture_names.h"
#include "base/utf16_text.h"
#include "scan/wait_dialog.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/read_state.h"
#include "base/filetime.h"

using namespace ntfs;

namespace {

// Records 0 to 15 are the system files; their closing checks differ.
constexpr uint32_t kFirstUserRecord = 16;
// Records 16 to 23 are reserved by the system: free in the MFT bitmap, often
// holding a standard information without a name, never a user's file. The
// scan begins after them.
constexpr uint32_t kFirstCandidateRecord = 24;
constexpr int kProgressLimit = 32767;
// A batch read ahead ends at a candidate followed by more records than this
// that are not candidates: reading them costs more than a read of its own.
constexpr int64_t kMaxReadAheadGap = 32;

const char16_t kIndexName[] = u"$I30";

// The progress-bar range the control can hold.
int ProgressRange(int64_t n) { return static_cast<int>(std::min<int64_t>(n, kProgressLimit)); }

std::string RootPathText(const VolumeSession& session) { return std::string(session.Vcb->RootPath); }

struct FileNameValue {
  uint32_t parent = 0;
  uint16_t parentSequence = 0;
  uint32_t attributes = 0;
  ByteSpan name;  // the name's UTF-16LE units, as many as fit in the value
  size_t units = 0;
  uint64_t created = 0, modified = 0, changed = 0, accessed = 0;  // UTC FILETIMEs
};

// The resident value of `attribute`, or nothing when it is missing,
// non-resident, or shorter than `minimum` bytes.
std::optional<ByteSpan> ValueOf(ByteSpan attribute, size_t minimum) {
  if (attribute.empty() || AttrIsNonResident(attribute)) return std::nullopt;
  ByteSpan value = ResidentValue(attribute);
  if (value.size() < minimum) return std::nullopt;
  return value;
}

std::optional<FileNameValue> ReadFileName(ByteSpan attribute) {
  std::optional<ByteSpan> value = ValueOf(attribute, kFnName);
  if (!value) return std::nullopt;
  FileNameValue fn;
  fn.parent = RecordNumberOf(le64(*value, kFnParentReference));
  fn.parentSequence = static_cast<uint16_t>(le64(*value, kFnParentReference) >> 48);
  fn.attributes = le32(*value, kFnFileAttributes);
  fn.created = le64(*value, kFnCreationTime);
  fn.modified = le64(*value, kFnModificationTime);
  fn.changed = le64(*value, kFnMftChange);
  fn.accessed = le64(*value, kFnLastAccess);
  fn.units = std::min<size_t>(le8(*value, kFnNameLength), (value->size() - kFnName) / 2);
  fn.name = value->subspan(kFnName, 2 * fn.units);
  return fn;
}

// The name as UTF-8 (a name has at most 255 units).
std::string NameText(const FileNameValue& fn) {
  char16_t units[256];
  for (size_t i = 0; i < fn.units; ++i) units[i] = static_cast<char16_t>(le16(fn.name, 2 * i));
  return Utf16ToUtf8(std::u16string_view(units, fn.units));
}

// Of a first and a second file name (a long name and a DOS name), the longer;
// the first when they are as long.
const FileNameValue& LongerName(const FileNameValue& first, const std::optional<FileNameValue>& second) {
  return second && second->units > first.units ? *second : first;
}

// The two internal checks every examined record passes, shown with the
// scan's texts; false when the record cannot be read further.
bool RecordHeaderUsable(ByteSpan record) {
  const RecordHeaderCheck header = CheckRecordHeader(record);
  QCHECK_TEXT(header.signature, "strncmp((char *)mftptr->MultiSectorHeader.Signature,\"FILE\",4)==0");
  if (!header.signature || !Fits(record, kRecordFirstAttribute, 2)) return false;
  QCHECK_TEXT(header.firstAttribute, "mftptr->FirstAttributeOffset < 1024");
  return header.firstAttribute;
}

void Box(MessageId id, const std::string& text) { AppMessageBox(id, text, MB_OK | MB_SETFOREGROUND); }

}  // namespace

namespace {

MftRecordFile DecodeRecordFields(VolumeSession& session, ByteSpan record, int64_t recordNumber, int64_t mftCluster) {
  MftRecordFile decoded;
  const uint16_t firstAttribute = le16(record, kRecordFirstAttribute);
  if (!Fits(record, firstAttribute, 4) || le32(record, firstAttribute) == kAttrEnd) return decoded;

  // Standard information: times and file attributes.
  std::optional<ByteSpan> si = ValueOf(FindAttribute(session, record, kAttrStandardInformation, nullptr, 0), kSiMinimum);
  if (!si) return decoded;
  const uint32_t standardAttributes = le32(*si, kSiFileAttributes);
  if (standardAttributes & kFileAttributeReparsePoint) return decoded;
  decoded.flags = RecordFlags(record);

  // The name: the longer of the first two file names (a DOS name and a long name).
  ByteSpan fn1 = FindAttribute(session, record, kAttrFileName, nullptr, 0);
  if (fn1.empty()) {
    decoded.verdict = MftRecordFile::Verdict::NoName;
    return decoded;
  }
  std::optional<FileNameValue> name1 = ReadFileName(fn1);
  if (!name1) {
    decoded.verdict = MftRecordFile::Verdict::NameUnreadable;
    return decoded;
  }
  ByteSpan fn2 = FindAttribute(session, record, kAttrFileName, nullptr, 1);
  std::optional<FileNameValue> name2;
  if (!fn2.empty()) {
    name2 = ReadFileName(fn2);
    if (!name2) decoded.secondNameUnreadable = true;
  }

  decoded.verdict = MftRecordFile::Verdict::File;
  decoded.parent = name1->parent;
  decoded.parentSequence = name1->parentSequence;
  decoded.sequence = le16(record, kRecordSequenceNumber);
  decoded.nameAttributes = name1->attributes;
  decoded.file.name = NameText(LongerName(*name1, name2));  // its times too, below
  decoded.file.attributes = standardAttributes;
  decoded.file.lastWrite = U64ToFileTime(le64(*si, kSiLastModification));
  FileTimes& times = decoded.file.times;
  times.modified = le64(*si, kSiLastModification);
  times.created = le64(*si, kSiCreationTime);
  times.changed = le64(*si, kSiMftChange);
  times.accessed = le64(*si, kSiLastAccess);
  const FileNameValue& chosen = LongerName(*name1, name2);
  times.nameCreated = chosen.created;
  times.nameModified = chosen.modified;
  times.nameChanged = chosen.changed;
  times.nameAccessed = chosen.accessed;
  decoded.file.mftNum = static_cast<int32_t>(recordNumber);
  decoded.file.mftCluster = static_cast<int32_t>(mftCluster);
  return decoded;
}

}  // namespace

MftRecordFile DecodeMftRecord(VolumeSession& session, ByteSpan record, int64_t recordNumber, int64_t mftCluster) {
  try {
    return DecodeRecordFields(session, record, recordNumber, mftCluster);
  } catch (const DamagedStructure&) {
    MftRecordFile damaged;
    damaged.verdict = MftRecordFile::Verdict::Damaged;
    return damaged;
  }
}

NtfsScan::NtfsScan(COrvaneDoc& doc, ListObserver* view, VolumeSession& session)
    : doc_(doc), view_(view), session_(session) {}

NtfsScan::~NtfsScan() { session_.mftBatch.Release(); }

template <typename IsCandidate>
void NtfsScan::ReadAhead(int64_t n, int64_t end, IsCandidate isCandidate) {
  if (n < noReadAheadBefore_ || session_.mftBatch.Holds(static_cast<uint32_t>(n))) return;
  const int64_t most = MftBatch::MaxRecords(session_.Vcb->BytesPerFileRecordSegment);
  int64_t last = n;
  for (int64_t m = n + 1; m < end && m - n < most && m - last <= kMaxReadAheadGap; ++m)
    if (isCandidate(m)) last = m;
  if (last == n) return;  // a candidate alone: its own read costs no more
  if (ReadMftAhead(session_, static_cast<uint32_t>(n), static_cast<uint32_t>(last - n + 1)) == 0)
    noReadAheadBefore_ = last + 1;
}

const NtfsScan::DirectoryNode* NtfsScan::Directory(int64_t number) {
  if (auto found = directories_.find(number); found != directories_.end()) return &found->second;

  // The cluster scan's directories come first: the MFT may no longer hold them.
  if (foundDirectories_) {
    if (const FoundDirectories::Directory* found = foundDirectories_->Find(static_cast<uint32_t>(number))) {
      DirectoryNode node;
      node.name = found->name;
      node.units = Utf16Units(found->name);
      node.parent = found->parent;
      node.parentSequence = found->parentSequence;
      node.sequence = found->sequence;
      node.inUse = found->inUse;
      directoryBytes_ += sizeof(DirectoryNode) + node.name.size();
      return &directories_.emplace(number, std::move(node)).first->second;
    }
  }

  if (!readRecords_) return nullptr;
  MftRecordPtr holder;
  try {
    holder = MftRecordPtr(session_, static_cast<uint32_t>(number));
  } catch (const std::exception&) {
    holder.reset();
  }
  ByteSpan record = holder.record();
  if (record.empty() || !RecordHeaderUsable(record)) return nullptr;
  ByteSpan si = FindAttribute(session_, record, kAttrStandardInformation, nullptr, 0);
  ByteSpan fn1 = FindAttribute(session_, record, kAttrFileName, nullptr, 0);
  std::optional<ByteSpan> siValue = ValueOf(si, kSiMinimum);
  std::optional<FileNameValue> name1 = ReadFileName(fn1);
  bool isDirectory = !FindAttribute(session_, record, kAttrIndexRoot, kIndexName, 0).empty() ||
                     (RecordFlags(record) & kRecordFlagDirectory) ||
                     (name1 && siValue && (name1->attributes & kFileAttributeDirectory) &&
                      (le32(*siValue, kSiFileAttributes) & kFileAttributeDirectory));
  bool hasData = !FindAttribute(session_, record, kAttrData, u"", 0).empty();
  if (!isDirectory || hasData || !siValue || !name1) return nullptr;
  ByteSpan fn2 = FindAttribute(session_, record, kAttrFileName, nullptr, 1);
  const std::optional<FileNameValue> name2 = ReadFileName(fn2);
  const FileNameValue& name = LongerName(*name1, name2);

  DirectoryNode node;
  node.name = NameText(name);
  node.units = name.units;
  node.parent = static_cast<int32_t>(name1->parent);
  node.parentSequence = name1->parentSequence;
  node.sequence = le16(record, kRecordSequenceNumber);
  node.inUse = (RecordFlags(record) & kRecordFlagInUse) != 0;
  directoryBytes_ += sizeof(DirectoryNode) + node.name.size();
  return &directories_.emplace(number, std::move(node)).first->second;
}

bool NtfsScan::SequenceFits(const DirectoryNode& node, uint16_t sequence) {
  if (sequence == 0 || node.sequence == 0 || node.sequence == sequence) return true;
  // Deleting a record counts its sequence number up (skipping 0).
  const uint16_t next = static_cast<uint16_t>(sequence + 1 == 0 ? 1 : sequence + 1);
  return !node.inUse && node.sequence == next;
}

std::string NtfsScan::BuildPathUncached(int64_t parent, uint16_t parentSequence) {
  // The cache is only emptied between walks, so the names gathered below stay valid.
  if (directoryBytes_ > kDirectoryCacheBytes) {
    directories_.clear();
    directoryBytes_ = 0;
  }
  const std::string root = RootPathText(session_);

  // Walk up from the parent, gathering the directories, until the chain ends
  // or meets a directory of the last chain.
  enum class End { Root, NoRoot, Loop, Lost, TooLong, Known };
  End end = End::NoRoot;
  size_t known = 0;  // the place in chain_ of the directory met
  std::vector<std::pair<int64_t, const DirectoryNode*>> walked;  // from the parent up
  size_t units = 0;  // UTF-16 units of the names walked, each with its '\'
  std::unordered_set<int64_t> seen;
  int64_t previous = 0;
  uint16_t sequence = parentSequence;
  for (int64_t p = parent;;) {
    if (p <= 0 || p == previous) break;  // the chain ends without a root
    if (p == kRootDirectoryRecord) {
      end = End::Root;
      break;
    }
    if (!seen.insert(p).second) {
      end = End::Loop;
      break;
    }
    const DirectoryNode* node = Directory(p);
    // A record that is gone, or holds another directory than the one meant.
    if (!node || !SequenceFits(*node, sequence)) {
      end = End::Lost;
      break;
    }
    if (auto link = chainIndex_.find(p); link != chainIndex_.end()) {
      end = End::Known;
      known = link->second;
      break;
    }
    units += node->units + 1;
    if (units > kMaxDirectoryPathUnits) {
      end = End::TooLong;
      break;
    }
    walked.emplace_back(p, node);
    previous = p;
    sequence = node->parentSequence;
    p = node->parent;
  }

  // The path above the directories walked: the root when the chain reached it;
  // the last chain's path down to the directory met; else a lost path, the
  // root and "?\" (the ancestry ended without a root, in a loop or at a record
  // that is lost).
  std::string path;
  size_t headUnits = 0;
  if (end == End::Known) {
    path = chainPath_.substr(0, chain_[known].bytes);
    headUnits = chain_[known].units;
  } else {
    path = end == End::Root ? root : root + "?\\";
    headUnits = path.size();  // the root and "?\" are ASCII
  }
  if (end == End::TooLong || headUnits + units > kMaxDirectoryPathUnits) return root + "?\\";

  // Join the names once, top down, noting where each directory's path ends.
  const bool remember = end == End::Root || end == End::NoRoot || end == End::Known;
  size_t bytes = path.size();
  for (const auto& step : walked) bytes += step.second->name.size() + 1;
  path.reserve(bytes);
  std::vector<ChainLink> links;
  if (remember) links.reserve(walked.size());
  size_t pathUnits = headUnits;
  for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
    path += it->second->name;
    path += '\\';
    pathUnits += it->second->units + 1;
    if (remember) links.push_back(ChainLink{it->first, path.size(), pathUnits});
  }

  // Chains that ended in a loop or at a lost record are walked again next
  // time, so that what they report is reported again.
  if (remember) {
    const size_t keep = end == End::Known ? known + 1 : 0;
    for (size_t i = keep; i < chain_.size(); ++i) chainIndex_.erase(chain_[i].record);
    chain_.resize(keep);
    for (const ChainLink& link : links) {
      chainIndex_[link.record] = chain_.size();
      chain_.push_back(link);
    }
    chainPath_ = path;
  }
  return path;
}

void NtfsScan::UseFoundDirectories(const FoundDirectories* directories) {
  foundDirectories_ = directories;
  cachedParent_ = -1;
  cachedPath_.clear();
  directories_.clear();
  directoryBytes_ = 0;
  chain_.clear();
  chainIndex_.clear();
  chainPath_.clear();
}

void NtfsScan::DirectoryFound(uint32_t record) {
  cachedParent_ = -1;
  cachedPath_.clear();
  if (auto it = directories_.find(record); it != directories_.end()) {
    directoryBytes_ -= std::min(directoryBytes_, sizeof(DirectoryNode) + it->second.name.size());
    directories_.erase(it);
  }
  if (chainIndex_.count(record)) {
    chain_.clear();
    chainIndex_.clear();
    chainPath_.clear();
  }
}

size_t NtfsScan::FixLostPaths(const std::vector<LostPath>& lostPaths) {
  const std::string lost = RootPathText(session_) + "?\\";
  auto lostParts = [](const std::string& path) {
    size_t n = 0;
    for (size_t at = path.find("?\\"); at != std::string::npos; at = path.find("?\\", at + 2)) ++n;
    return n;
  };
  readRecords_ = false;
  cachedParent_ = -1;
  size_t changed = 0;
  FoundFileList& list = doc_.foundFileList;
  for (const LostPath& entry : lostPaths) {
    if (entry.item < 0 || static_cast<size_t>(entry.item) >= list.size()) continue;
    const std::string path = BuildDirectoryPath(entry.parent, entry.parentSequence);
    const std::string& now = list.fileDirArray[static_cast<size_t>(entry.item)];
    if (now.compare(0, lost.size(), lost) != 0) continue;  // a merge gave it a path already
    if (lostParts(path) < lostParts(now) && list.SetDirectory(entry.item, path)) ++changed;
  }
  readRecords_ = true;
  cachedParent_ = -1;
  return changed;
}

std::string NtfsScan::BuildDirectoryPath(int64_t parentRecord, uint16_t parentSequence) {
  if (parentRecord == cachedParent_ && parentSequence == cachedSequence_) return cachedPath_;
  std::string path = BuildPathUncached(parentRecord, parentSequence);
  cachedParent_ = parentRecord;
  cachedSequence_ = parentSequence;
  cachedPath_ = path;
  return path;
}

void NtfsScan::ExamineMftRecord(ByteSpan record, int64_t recordNumber, int64_t mftCluster) {
  // Decode.
  if (!RecordHeaderUsable(record)) return;
  ListRecord(record, DecodeMftRecord(session_, record, recordNumber, mftCluster), recordNumber);
}

void NtfsScan::ExamineMftRecord(ByteSpan record, const MftRecordFile& decoded, int64_t recordNumber,
                                int64_t mftCluster) {
  if (!RecordHeaderUsable(record)) return;
  ListRecord(record, decoded, recordNumber);
}

void NtfsScan::ListRecord(ByteSpan record, MftRecordFile decoded, int64_t recordNumber) {
  uint16_t flags = decoded.flags;
  switch (decoded.verdict) {
    case MftRecordFile::Verdict::NothingToList:
    case MftRecordFile::Verdict::Damaged:
      return;
    case MftRecordFile::Verdict::NoName:
      if (recordNumber >= kFirstCandidateRecord) {
        if (flags == 0 || flags == 1)
          Box(MSG_FILE_WITHOUT_NAME, "File with no name found.  This seems odd.");
        else if (flags == 2 || flags == 3)
          Box(MSG_DIRECTORY_WITHOUT_NAME, "Directory with no name found. This seems odd.");
      }
      return;
    case MftRecordFile::Verdict::NameUnreadable:
      OwnerlessMessageBox(MSG_FILENAME_INACCESSIBLE, "Filename can't be accessed?", "Problem", MB_OK | MB_SETFOREGROUND);
      return;
    case MftRecordFile::Verdict::File:
      if (decoded.secondNameUnreadable)
        OwnerlessMessageBox(MSG_FILENAME_INACCESSIBLE, "Filename can't be accessed?", "Problem", MB_OK | MB_SETFOREGROUND);
      break;
  }
  FoundFile& file = decoded.file;

  // Filter.
  if (doc_.request.scanMethod == ScanMethod::PictureRescue && !HasPictureExtension(file.name)) return;
  if (!PatternMatchesAll(doc_.request.filePattern) && !MatchNamePattern(file.name, doc_.request.namePattern)) return;
  file.directory = BuildDirectoryPath(decoded.parent, decoded.parentSequence);
  file.drive = session_.Vcb->RootPath[0];
  if (doc_.request.skipTempFiles && IsTemporaryLocation(file.directory, file.name)) {
    ++doc_.operation.hiddenTemporaryFiles;
    return;
  }

  // What kind of record: a directory that lost its flag still has its index root.
  const bool rawVolume = session_.Vcb->IsRawVolume;
  if (flags == 0 && !FindAttribute(session_, record, kAttrIndexRoot, kIndexName, 0).empty())
    flags = kRecordFlagDirectory;
  if ((flags & kRecordFlagInUse) && !rawVolume) {
    Box(MSG_RECORD_NOT_YET_UNUSED, "MFT bitmap says deleted, but MFT record not yet marked unused");
    file.name += " (MFT not marked unused) ";
  }

  // Rate, by every piece of the data when it is split over extension records.
  const AttributePieces data = FindAttributePieces(session_, record, kAttrData, u"", recordNumber);
  FILETIME local;
  if (!FileTimeToLocalFileTime(file.lastWrite, local)) local = FILETIME{};
  file.lastWrite = local;
  const NtfsRating rating = RateNtfsRecord(session_, record, flags, data, file.attributes, decoded.nameAttributes);
  if (rating.runListMissing) {
    Box(MSG_DATA_AREA_FAILED, "Find_Attr_DataArea failed?");
    return;
  }

  // Add.
  if (rating.condition != Condition::Directory) {
    file.size = static_cast<uint64_t>(Get_Attr_Datasize(data.first()));
    file.condition = rating.condition;
    file.firstCluster = rating.firstCluster;
    try {
      const std::string lost = RootPathText(session_) + "?\\";
      const bool lostPath = lostPaths_ && file.directory.compare(0, lost.size(), lost) == 0;
      const int32_t item = AddFoundFile(doc_, view_, std::move(file));
      if (lostPath) lostPaths_->push_back(LostPath{item, decoded.parent, decoded.parentSequence});
    } catch (const SourceShrankError&) {
      throw;  // ends the scan with what it found
    } catch (...) {
      doc_.operation.scanCancelled = true;
      return;
    }
  }

  // Closing checks: a record without data should be a directory, one with data a file.
  const bool hasData = !data.empty();
  if ((recordNumber < kFirstUserRecord || (flags != 0 && flags != 1)) && !hasData) {
    if (flags == 0 && !FindAttribute(session_, record, kAttrIndexAllocation, kIndexName, 0).empty())
      flags = kRecordFlagDirectory;
    if (!rawVolume) QCHECK_TEXT(flags == 2 || flags == 3, "Flags==2 || Flags ==3");
  }
  if (hasData && flags != 0 && flags != 1) QCHECK_TEXT(flags == 0 || flags == 1, "Flags==0 || Flags==1");
}

void NtfsScan::ScanMftRecords(int64_t mftRecordCount) {
  WaitDialogScope wait;
  UI().WaitSetText(IDC_WAIT_TEXT, FormatText(LoadString(IDS_SCANNING_NTFS).c_str(), RootPathText(session_)[0]));
  UI().WaitSetRange(0, ProgressRange(mftRecordCount));

  const bool rawVolume = session_.Vcb->IsRawVolume;
  auto isCandidate = [&](int64_t n) { return rawVolume || !session_.mftbitmapptr.Test(static_cast<uint64_t>(n)); };
  int64_t candidates = 0;
  for (int64_t n = kFirstCandidateRecord; n < mftRecordCount; ++n)
    if (isCandidate(n)) ++candidates;
  UI().WaitSetRange(0, ProgressRange(candidates + 1));
  UI().WaitSetStep(1);

  for (int64_t n = kFirstCandidateRecord; n < mftRecordCount; ++n) {
    if (!isCandidate(n)) continue;
    UI().WaitStepIt();
    if (UI().PumpMessages()) {
      // The user quit: nothing goes on after this drive (the driver frees the volume).
      doc_.operation.scanCancelled = true;
      return;
    }
    if (doc_.operation.scanCancelled) return;
    ReadAhead(n, mftRecordCount, isCandidate);
    MftRecordPtr record(session_, static_cast<uint32_t>(n));
    if (!record.empty() && HasFileSignature(record.record())) {
      try {
        ExamineMftRecord(record.record(), n, -1);
      } catch (const DamagedStructure&) {
        // A field of this record points outside it: the record is skipped
        // like any other damaged one, and the scan goes on.
      }
    }
  }
}
