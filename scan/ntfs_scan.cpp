#include "scan/ntfs_scan.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/volume_load.h"
#include "resources/strings.h"
#include "scan/condition.h"
#include "scan/name_filter.h"
#include "scan/orvane_doc.h"
#include "scan/picture_names.h"
#include "scan/scan_state.h"
#include "scan/utf16_text.h"
#include "scan/wait_dialog.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/filetime.h"

namespace {

// Standard information value (offsets from the value's start).
constexpr uint32_t kSiLastModification = 0x08;  // 8: FILETIME, UTC
constexpr uint32_t kSiFileAttributes = 0x20;    // 4
// File name value.
constexpr uint32_t kFnParentReference = 0x00;  // 8: low 32 bits are the parent's record number
constexpr uint32_t kFnFileAttributes = 0x38;   // 4
constexpr uint32_t kFnNameLength = 0x40;       // 1: UTF-16 units
constexpr uint32_t kFnName = 0x42;

constexpr uint32_t kFileAttributeReparsePoint = 0x400;
constexpr uint32_t kFirstUserRecord = 16;
constexpr int kProgressLimit = 32767;
// Ancestors a directory path is followed through; deeper chains end as lost.
constexpr int kMaxPathDepth = 16384;

const char16_t kIndexName[] = u"$I30";

// The progress-bar range the control can hold.
int ProgressRange(int64_t n) { return static_cast<int>(std::min<int64_t>(n, kProgressLimit)); }

HANDLE VolumeHandle() { return Vcb ? Vcb->hVolume : currentVolumeHandle; }
bool RawVolume() { return Vcb && Vcb->IsRawVolume; }

std::string RootPathText() {
  if (Vcb && Vcb->RootPath[0] != 0) return std::string(Vcb->RootPath);
  return currentRootPath;
}

struct FileNameValue {
  uint32_t parent = 0;
  uint32_t attributes = 0;
  std::u16string name;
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
  fn.attributes = le32(*value, kFnFileAttributes);
  size_t units = le8(*value, kFnNameLength);
  units = std::min(units, (value->size() - kFnName) / 2);
  fn.name.reserve(units);
  for (size_t i = 0; i < units; ++i) fn.name.push_back(static_cast<char16_t>(le16(*value, kFnName + 2 * i)));
  return fn;
}

bool HasSignature(ByteSpan record) { return Fits(record, 0, 4) && le32(record, ntfs::kRecordSignature) == ntfs::kSignatureFile; }

// The two internal checks every examined record passes; false when the record
// cannot be read further.
bool RecordHeaderUsable(ByteSpan record) {
  bool signature = HasSignature(record);
  QCHECK_TEXT(signature, "strncmp((char *)mftptr->MultiSectorHeader.Signature,\"FILE\",4)==0");
  if (!signature || !Fits(record, ntfs::kRecordFirstAttribute, 2)) return false;
  uint16_t first = le16(record, ntfs::kRecordFirstAttribute);
  QCHECK_TEXT(first < 1024, "mftptr->FirstAttributeOffset < 1024");
  return first < 1024;
}

uint16_t RecordFlags(ByteSpan record) {
  return Fits(record, ntfs::kRecordFlags, 2) ? le16(record, ntfs::kRecordFlags) : 0;
}

// The one-entry cache of BuildDirectoryPath.
int64_t cachedParent = -1;
std::string cachedPath;

std::string BuildPathUncached(int64_t parent) {
  const HANDLE volume = VolumeHandle();
  std::string path;
  int64_t previous = 0;
  std::vector<int64_t> seen;
  bool reachedRoot = false;
  int64_t p = parent;
  for (int depth = 0;; ++depth) {
    if (p <= 0 || p == previous) break;  // chain ends without a root
    if (p == ntfs::kRootDirectoryRecord) {
      reachedRoot = true;
      break;
    }
    if (std::find(seen.begin(), seen.end(), p) != seen.end() || depth >= kMaxPathDepth) break;  // a loop
    seen.push_back(p);

    MftRecordPtr holder;
    try {
      holder = MftRecordPtr(volume, static_cast<uint32_t>(p), true);
    } catch (const std::exception&) {
      holder.reset();
    }
    ByteSpan record = holder.record();
    if (record.empty() || !RecordHeaderUsable(record)) {
      path = "?\\" + path;
      break;
    }
    ByteSpan si = FindAttribute(record, volume, ntfs::kAttrStandardInformation, nullptr, 0);
    ByteSpan fn1 = FindAttribute(record, volume, ntfs::kAttrFileName, nullptr, 0);
    std::optional<ByteSpan> siValue = ValueOf(si, kSiFileAttributes + 4);
    std::optional<FileNameValue> name1 = ReadFileName(fn1);
    bool isDirectory = !FindAttribute(record, volume, ntfs::kAttrIndexRoot, kIndexName, 0).empty() ||
                       (RecordFlags(record) & ntfs::kRecordFlagDirectory) ||
                       (name1 && siValue && (name1->attributes & kFileAttributeDirectory) &&
                        (le32(*siValue, kSiFileAttributes) & kFileAttributeDirectory));
    bool hasData = !FindAttribute(record, volume, ntfs::kAttrData, u"", 0).empty();
    if (!isDirectory || hasData || !siValue || !name1) {
      path = "?\\" + path;
      break;
    }
    std::u16string name = name1->name;
    ByteSpan fn2 = FindAttribute(record, volume, ntfs::kAttrFileName, nullptr, 1);
    if (std::optional<FileNameValue> name2 = ReadFileName(fn2); name2 && name2->name.size() > name.size())
      name = name2->name;
    path = Utf16ToUtf8(name) + "\\" + path;
    previous = p;
    p = static_cast<int32_t>(name1->parent);
  }
  if (reachedRoot || (!path.empty() && path[0] == '?')) return RootPathText() + path;
  return path;
}

}  // namespace

void ResetDirectoryPathCache() {
  cachedParent = -1;
  cachedPath.clear();
}

std::string BuildDirectoryPath(int64_t parentRecord) {
  if (parentRecord == cachedParent) return cachedPath;
  std::string path = BuildPathUncached(parentRecord);
  cachedParent = parentRecord;
  cachedPath = path;
  return path;
}

void ExamineMftRecord(COrvaneDoc& doc, ByteSpan record, int64_t recordNumber, int64_t mftCluster,
                      ListObserver* view) {
  const HANDLE volume = VolumeHandle();
  if (!RecordHeaderUsable(record)) return;
  uint16_t firstAttribute = le16(record, ntfs::kRecordFirstAttribute);
  if (!Fits(record, firstAttribute, 4) || le32(record, firstAttribute) == ntfs::kAttrEnd) return;

  // Standard information: times and file attributes.
  std::optional<ByteSpan> si =
      ValueOf(FindAttribute(record, volume, ntfs::kAttrStandardInformation, nullptr, 0), kSiFileAttributes + 4);
  if (!si) return;
  const uint32_t standardAttributes = le32(*si, kSiFileAttributes);
  if (standardAttributes & kFileAttributeReparsePoint) return;

  // The name: the longer of the first two file names (a DOS name and a long name).
  uint16_t flags = RecordFlags(record);
  ByteSpan fn1 = FindAttribute(record, volume, ntfs::kAttrFileName, nullptr, 0);
  if (fn1.empty()) {
    if (recordNumber >= kFirstUserRecord) {
      if (flags == 0 || flags == 1)
        AppMessageBox("File with no name found.  This seems odd.", MB_OK | MB_SETFOREGROUND);
      else if (flags == 2 || flags == 3)
        AppMessageBox("Directory with no name found. This seems odd.", MB_OK | MB_SETFOREGROUND);
    }
    return;
  }
  std::optional<FileNameValue> name1 = ReadFileName(fn1);
  if (!name1) {
    OwnerlessMessageBox("Filename can't be accessed?", "Problem", MB_OK | MB_SETFOREGROUND);
    return;
  }
  std::u16string name16 = name1->name;
  ByteSpan fn2 = FindAttribute(record, volume, ntfs::kAttrFileName, nullptr, 1);
  if (!fn2.empty()) {
    std::optional<FileNameValue> name2 = ReadFileName(fn2);
    if (!name2)
      OwnerlessMessageBox("Filename can't be accessed?", "Problem", MB_OK | MB_SETFOREGROUND);
    else if (name16.size() < name2->name.size())
      name16 = name2->name;
  }
  std::string name = Utf16ToUtf8(name16);

  // The filters.
  if (doc.scanMethod == 2 && !HasPictureExtension(name)) return;
  if (!PatternMatchesAll(doc.filePattern) && !MatchNamePattern(name, doc.namePattern)) return;
  std::string directory = BuildDirectoryPath(name1->parent);
  if (doc.skipTempFiles && IsTemporaryLocation(directory, name)) return;

  // What kind of record: a directory that lost its flag still has its index root.
  if (flags == 0 && !FindAttribute(record, volume, ntfs::kAttrIndexRoot, kIndexName, 0).empty())
    flags = ntfs::kRecordFlagDirectory;
  if ((flags & ntfs::kRecordFlagInUse) && !RawVolume()) {
    AppMessageBox("MFT bitmap says deleted, but MFT record not yet marked unused", MB_OK | MB_SETFOREGROUND);
    name += " (MFT not marked unused) ";
  }

  ByteSpan data = FindAttribute(record, volume, ntfs::kAttrData, u"", 0);
  FILETIME utc = U64ToFileTime(le64(*si, kSiLastModification));
  FILETIME local;
  if (!FileTimeToLocalFileTime(utc, local)) local = FILETIME{};

  NtfsRating rating = RateNtfsRecord(record, flags, data, standardAttributes, name1->attributes);
  if (!rating.listable) return;

  if (rating.condition != IDS_DIRECTORY) {
    try {
      AddFoundFile(view, name, directory, static_cast<uint32_t>(Get_Attr_Datasize(data)), standardAttributes, local,
                   ConditionText(rating.condition), static_cast<int32_t>(recordNumber),
                   static_cast<int32_t>(mftCluster), rating.firstCluster, doc.listStyle, doc.scanMethod);
    } catch (...) {
      scanCancelled = true;
      return;
    }
  }

  // Closing checks: a record without data should be a directory, one with data a file.
  const bool hasData = !data.empty();
  if ((recordNumber < kFirstUserRecord || (flags != 0 && flags != 1)) && !hasData) {
    if (flags == 0 && !FindAttribute(record, volume, ntfs::kAttrIndexAllocation, kIndexName, 0).empty())
      flags = ntfs::kRecordFlagDirectory;
    if (!RawVolume()) QCHECK_TEXT(flags == 2 || flags == 3, "Flags==2 || Flags ==3");
  }
  if (hasData && flags != 0 && flags != 1) QCHECK_TEXT(flags == 0 || flags == 1, "Flags==0 || Flags==1");
}

void ScanMftRecords(COrvaneDoc& doc, ListObserver* view) {
  WaitDialogScope wait;
  UI().WaitSetText(IDC_WAIT_TEXT, FormatText(LoadString(IDS_SCANNING_NTFS).c_str(), RootPathText()[0]));
  UI().WaitSetRange(0, ProgressRange(mftRecordCount));

  auto isCandidate = [](int64_t n) { return RawVolume() || !mftbitmapptr.Test(static_cast<uint64_t>(n)); };
  int64_t candidates = 0;
  for (int64_t n = kFirstUserRecord; n < mftRecordCount; ++n)
    if (isCandidate(n)) ++candidates;
  UI().WaitSetRange(0, ProgressRange(candidates + 1));
  UI().WaitSetStep(1);

  for (int64_t n = kFirstUserRecord; n < mftRecordCount; ++n) {
    if (!isCandidate(n)) continue;
    UI().WaitStepIt();
    if (UI().PumpMessages()) {
      // The user quit: free the volume so that nothing goes on after this drive.
      if (Vcb) FreeVolume(Vcb->hVolume);
      scanCancelled = true;
      return;
    }
    if (scanCancelled) return;
    MftRecordPtr record(VolumeHandle(), static_cast<uint32_t>(n), true);
    if (!record.empty() && HasSignature(record.record())) {
      try {
        ExamineMftRecord(doc, record.record(), n, -1, view);
      } catch (const DamagedStructure&) {
        // A field of this record points outside it: the record is skipped
        // like any other damaged one, and the scan goes on.
      }
    }
  }
}
