#include "ntfs/volume_load.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/runlist.h"
#include "resources/strings.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "exfat/exfat_allocation_bitmap.h"
#include "fat/fat_table.h"
#include "ntfs/open_volume.h"
#include "volume/device_bytes.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/source_read_memory.h"
#include "volume/system_services.h"
#include "volume/volume_identity.h"
#include "volume/volume_source.h"

namespace {

constexpr unsigned kBox = MB_OK | MB_SETFOREGROUND;
// The largest MFT record a volume can have (the size the system record buffer
// was made for).
constexpr uint32_t kMaxRecordSize = 65536;
// What fresh bitmap buffers are filled with before they are read into.
constexpr uint8_t kBitmapFill = 0xAB;
// The clusters a FAT32 volume can have: numbers 2 to 0x0FFFFFF6 (the entries
// above are the bad-cluster and end-of-chain marks).
constexpr int64_t kFat32MaxClusters = 0x0FFFFFF5;

// Bit i of a bitmap in the on-disk order (BitVector): bit i mod 8 of byte i / 8.
void SetBit(uint8_t* bitmap, uint32_t i, bool value) {
  uint8_t& byte = bitmap[i / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (i % 8));
  byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// vcn += length, wrapping instead of overflowing on a damaged first VCN.
void AdvanceVcn(Run& run) {
  run.vcn = static_cast<int64_t>(static_cast<uint64_t>(run.vcn) + static_cast<uint64_t>(static_cast<int64_t>(run.length)));
}

// The bit count of the volume bitmap: TotalClusters' low 32 bits (none when
// the count is not positive).
uint32_t VolumeBitmapBits(const VCB& vcb) { return vcb.TotalClusters > 0 ? static_cast<uint32_t>(vcb.TotalClusters) : 0; }

// No cluster lies beyond the end of the device: a damaged boot sector's count,
// or the count of a volume whose image was cut short, is lowered to the
// clusters the device holds whole before a bitmap is made for it. On FAT the
// clusters begin at the file area (cluster 2 at FileAreaLbo). FAT32 numbers
// its clusters in 28 bits: a count beyond the clusters 2 to 0x0FFFFFF6 names
// clusters no entry can point to, and is lowered to them first.
void BoundTotalClustersByDevice(VCB& vcb) {
  if (vcb.BytesPerCluster == 0) {
    vcb.TotalClusters = 0;  // nothing can be read in clusters of no size
    return;
  }
  if (vcb.IsFatVolume && !vcb.IsExfatVolume && vcb.AllocationSupport.FatEntryBits == 32 &&
      vcb.TotalClusters > kFat32MaxClusters)
    vcb.TotalClusters = kFat32MaxClusters;
  const int64_t deviceBytes = VolumeDeviceBytes(vcb.hVolume);
  const int64_t areaStart = vcb.IsFatVolume ? static_cast<int64_t>(vcb.AllocationSupport.FileAreaLbo) : 0;
  const int64_t deviceClusters = deviceBytes > areaStart ? (deviceBytes - areaStart) / vcb.BytesPerCluster : 0;
  if (vcb.TotalClusters > deviceClusters) vcb.TotalClusters = deviceClusters;
}

// FAT: bit i is set exactly when the entry of cluster i + 2 is not free. The
// FAT is read a block at a time, never whole. Returns the number of bits set
// from the FAT.
uint32_t BuildBitmapFromFat(const VCB& vcb, uint8_t* bitmap) {
  const FatTable fat(vcb);
  QCHECK_TEXT(vcb.AllocationSupport.NumberOfClusters > 1, "(Vcb)->AllocationSupport.NumberOfClusters > 1");
  const uint32_t count = std::min(vcb.AllocationSupport.NumberOfClusters, VolumeBitmapBits(vcb));
  for (uint32_t i = 0; i < count; ++i) SetBit(bitmap, i, !fat.EntryIsFree(i + 2));
  return count;
}

// NTFS: the volume bitmap file's runs, then its clusters.
void ReadBitmapFile(VolumeSession& session, uint8_t* bitmap) {
  const bool raw = session.Vcb->IsRawVolume;
  MftRecordPtr record(session, ntfs::kVolumeBitmapRecord);
  ByteSpan data = FindAttribute(session, record, ntfs::kAttrData, nullptr, 0);
  const int32_t expected = CountRuns(data, false, raw);
  session.VolumeBitmapRun.clear();
  session.VolumeBitmapRuncount = 0;
  Run run;
  size_t cursor = kRunListStart;
  while (!data.empty() && NextRun(data, cursor, run, raw)) {
    if (run.compressedTail != 0) FatalExit("Volume Bitmap not understood, has skipped clusters", "Fatal Error");
    session.VolumeBitmapRun.push_back(run);
    ++session.VolumeBitmapRuncount;
    AdvanceVcn(run);
  }
  if (session.VolumeBitmapRuncount != expected) FatalExit("Volume Bitmap is strange!", "Fatal Error");
  if (static_cast<uint32_t>(Get_Attr_Datasize(data)) != session.VolumeBitmapBytes)
    OwnerlessMessageBox(MSG_BITMAP_SIZE_WRONG, "I calced the VolumeBitmapBytes wrong", "Info", kBox);
  std::memset(bitmap, kBitmapFill, BufferCapacity(bitmap));
  ReadVolumeBitmapRuns(session, bitmap);
}

// NTFS: record 0's data size, its runs (no sparse stretch allowed) and the MFT
// bitmap.
void LoadMftBitmap(VolumeSession& session) {
  const bool raw = session.Vcb->IsRawVolume;
  MftRecordPtr record(session, ntfs::MASTER_FILE_TABLE_NUMBER);
  QCHECK_TEXT(session.mftrecptr[ntfs::MASTER_FILE_TABLE_NUMBER].mftPtr() != 0,
              "mftrecptr[MASTER_FILE_TABLE_NUMBER].mftPtr() != 0");
  ByteSpan data = FindAttribute(session, record, ntfs::kAttrData, nullptr, 0);
  session.mftsize = static_cast<uint32_t>(Get_Attr_Datasize(data));

  Run run;
  size_t cursor = kRunListStart;
  while (!data.empty() && NextRun(data, cursor, run, raw)) {
    if (run.compressedTail != 0) FatalExit("MFT not understood, has skipped clusters", "Fatal Error");
    AdvanceVcn(run);
  }

  MftRecordPtr holder;
  ByteSpan bitmap = FindAttribute(session, record, ntfs::kAttrBitmap, nullptr, 0, &holder);
  const uint32_t recordSize = session.Vcb->BytesPerFileRecordSegment;
  const uint32_t records = recordSize ? session.mftsize / recordSize : 0;
  QCHECK_TEXT(static_cast<int64_t>((records + uint64_t{7}) / 8) <= Get_Attr_Datasize(bitmap),
              "((mftsize/Vcb->BytesPerFileRecordSegment+7)/8)<=Get_Attr_Datasize(attrptr)");
  // Only the bytes the records' bits occupy are read: a damaged bitmap
  // attribute may claim any size.
  const size_t bytes = BitVector::BytesFor(records);
  PageBuffer words;
  if (bytes) words = Find_Attr_Data(session, bitmap, 0, static_cast<uint32_t>(bytes), true);
  if (bytes && !words) words = PageBuffer(bytes);  // no bitmap attribute: no record in use
  session.mftbitmapptr = BitVector(records, std::move(words));
}

}  // namespace

VolumeSession* LoadVolume(std::unique_ptr<VolumeSession>& slot, const VolumeSource& source, int* error) {
  SetErrorCode(error, 0);
  if (slot) {
    AppMessageBox(MSG_SECOND_OPERATION, "Can't start a second operation while one is running: recursion error", kBox);
    return nullptr;
  }
  std::unique_ptr<VolumeSession> created;
  try {
    created = std::make_unique<VolumeSession>();
  } catch (const std::bad_alloc&) {
    FatalExit("Cannot allocate memory to open volume and read boot sector", "Fatal error");
  }
  VolumeSession& session = *created;
  VCB& vcb = *session.Vcb;

  int openError = 0;
  HANDLE volume = OpenVolume(vcb, source, &openError);
  if (volume == 0 || volume == INVALID_HANDLE_VALUE) {
    SetErrorCode(error, openError);
    ShowLastError(openError);
    return nullptr;  // the session closes a handle the open left behind
  }
  // The volume is known: what earlier loads of it learnt of its unreadable
  // sectors holds from here on, and what this load learns is kept with it.
  if (source.readMemory) {
    source.readMemory->Recall(IdentityOf(vcb), *vcb.pReadState);
    vcb.readMemory = source.readMemory;
  }

  if (!vcb.IsFatVolume) {
    // The MFT reader allocates one buffer per record of this size.
    if (vcb.BytesPerFileRecordSegment > kMaxRecordSize)
      throw std::runtime_error("MFT record size in the boot sector not understood");
    MftRecordPtr record(session, ntfs::MASTER_FILE_TABLE_NUMBER);
    ByteSpan data = FindAttribute(session, record, ntfs::kAttrData, nullptr, 0);
    const int64_t dataSize = Get_Attr_Datasize(data);
    session.mftsize = static_cast<uint32_t>(dataSize);
    QCHECK_TEXT(session.mftsize == vcb.MftValidDataLength || vcb.MftValidDataLength == 0,
                "mftsize==Vcb->MftValidDataLength || Vcb->MftValidDataLength ==0");
    vcb.MftValidDataLength = dataSize;
    QCHECK_TEXT(session.mftsize == vcb.MftValidDataLength, "mftsize==Vcb->MftValidDataLength");

    // There is no cache to flush: the volume is read as it is on the device.
    LoadMftBitmap(session);
    CheckBadClusterFile(session);
  }

  BoundTotalClustersByDevice(vcb);
  PageBuffer bitmap;
  LoadVolumeBitmap(session, bitmap);
  session.VolumeBitmap = BitVector(VolumeBitmapBits(vcb), std::move(bitmap));
  // No system reports free clusters: they are the bitmap's clear bits.
  vcb.FreeClusters = session.VolumeBitmap.bitCount - static_cast<int64_t>(session.VolumeBitmap.CountSet());

  if (!vcb.IsFatVolume) MftRecordPtr root(session, ntfs::kRootDirectoryRecord);

  slot = std::move(created);
  return slot.get();
}

VolumeSession* LoadWholeSource(std::unique_ptr<VolumeSession>& slot, const VolumeSource& source, int* error) {
  SetErrorCode(error, 0);
  if (slot) {
    AppMessageBox(MSG_SECOND_OPERATION, "Can't start a second operation while one is running: recursion error", kBox);
    return nullptr;
  }
  std::unique_ptr<VolumeSession> created = std::make_unique<VolumeSession>();
  VCB& vcb = *created->Vcb;
  const char letter = source.letter >= 'a' && source.letter <= 'z' ? static_cast<char>(source.letter - 'a' + 'A') : source.letter;
  vcb.RootPath[0] = letter;
  vcb.RootPath[1] = ':';
  vcb.RootPath[2] = '\\';
  vcb.RootPath[3] = 0;
  int openError = 0;
  const HANDLE volume = OpenVolumeSource(source, &openError);
  if (volume == INVALID_HANDLE_VALUE) {
    SetErrorCode(error, openError);
    ShowLastError(openError);
    return nullptr;
  }
  vcb.hVolume = volume;
  constexpr uint32_t kSector = 512;
  const int64_t bytes = VolumeDeviceBytes(volume);
  vcb.BytesPerSector = kSector;
  vcb.BytesPerCluster = kSector;
  vcb.pBpb->BytesPerSector = kSector;
  vcb.pBpb->SectorsPerCluster = 1;
  vcb.NumberSectors = bytes / kSector;
  vcb.TotalClusters = bytes / kSector;
  vcb.IsFatVolume = false;
  vcb.IsRawVolume = true;
  vcb.IsWholeSource = true;
  for (const ByteStretch& stretch : source.unpartitioned) {
    // Whole sectors of the stretch, inside the source.
    const int64_t first = (stretch.offset + kSector - 1) / kSector;
    const int64_t end = std::min(vcb.TotalClusters, (stretch.offset + stretch.length) / kSector);
    if (first < end) vcb.CarvedStretches.push_back({first, end - first});
  }
  // Stretches too small for a sector: nothing is read.
  if (!source.unpartitioned.empty() && vcb.CarvedStretches.empty()) vcb.CarvedStretches.push_back({0, 0});
  slot = std::move(created);
  return slot.get();
}

void LoadVolumeBitmap(VolumeSession& session, PageBuffer& buffer) {
  const VCB& vcb = *session.Vcb;
  QCHECK_TEXT(vcb.TotalClusters > 0, "Vcb->TotalClusters > 0");
  const uint32_t bits = VolumeBitmapBits(vcb);
  session.VolumeBitmapBytes = static_cast<uint32_t>((uint64_t{bits} + 63) / 64 * 8);
  if (!buffer && session.VolumeBitmapBytes) {
    buffer = PageBuffer(session.VolumeBitmapBytes);
    std::memset(buffer.get(), kBitmapFill, session.VolumeBitmapBytes);
  }
  if (!buffer) return;
  // No system copy of the bitmap exists here: it comes from the disk.
  session.VolumeBitmapBitsFromFat = 0;
  if (vcb.IsExfatVolume) {
    // exFAT keeps its own allocation bitmap: files marked NoFatChain have no
    // FAT entries to build one from.
    const FatTable fat(*session.Vcb);
    ReadExfatAllocationBitmap(*session.Vcb, fat, buffer.get(), session.VolumeBitmapBytes);
  } else if (vcb.IsFatVolume)
    session.VolumeBitmapBitsFromFat = BuildBitmapFromFat(vcb, buffer.get());
  else
    ReadBitmapFile(session, buffer.get());
}

void ReadVolumeBitmapRuns(VolumeSession& session, uint8_t* buffer) {
  const std::vector<Run>& VolumeBitmapRun = session.VolumeBitmapRun;
  const int32_t VolumeBitmapRuncount = session.VolumeBitmapRuncount;
  QCHECK_TEXT(VolumeBitmapRuncount > 0, "VolumeBitmapRuncount > 0");
  QCHECK_TEXT(!VolumeBitmapRun.empty() && VolumeBitmapRun[0].lcn > 0, "VolumeBitmapRun[0].lcn > 0");
  // Runs are whole clusters, the bitmap a multiple of 8 bytes: what would not
  // fit the buffer is not read (only its first VolumeBitmapBytes count).
  const uint64_t capacity = BufferCapacity(buffer);
  const uint64_t clusterBytes = session.Vcb->BytesPerCluster;
  uint64_t position = 0;
  const size_t runs = std::min(VolumeBitmapRun.size(), static_cast<size_t>(std::max(VolumeBitmapRuncount, 0)));
  for (size_t i = 0; i < runs; ++i) {
    const Run& run = VolumeBitmapRun[i];
    const bool placeable = run.lcn >= 0 && (clusterBytes == 0 ||
                           static_cast<uint64_t>(run.lcn) <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / clusterBytes);
    const int64_t offset = placeable ? static_cast<int64_t>(static_cast<uint64_t>(run.lcn) * clusterBytes) : -1;
    if (!buffer) return;
    const uint64_t wanted = std::min(static_cast<uint64_t>(std::max(run.length, 0)) * clusterBytes, capacity - position);
    const ReadOutcome outcome = ReadVolumeBytes(*session.Vcb, offset, buffer + position, wanted);
    Report(outcome, ReadSite::Bytes(*session.Vcb));
    // A refused read counts as nothing read; a short one as what came in.
    const uint64_t got = outcome.Has(ReadFault::ShortRead) || outcome.ok() ? outcome.BytesRead() : 0;
    if (i == 0 && got == 0 && wanted != 0) {
      AppMessageBox(IDS_BITMAP_REFUSED, kBox);
    } else if (static_cast<uint64_t>(got) != wanted) {
      OwnerlessMessageBox(MSG_BITMAP_RUN_SHORT, FormatText("Reading the Volume bitmap run %ld, the bytes read (%ld) was different from what we "
                                     "tried to read (%ld)",
                                     static_cast<long>(i), static_cast<long>(got), static_cast<long>(wanted)),
                          "Error", kBox);
    }
    position += static_cast<uint64_t>(got);
  }
}

void CheckBadClusterFile(VolumeSession& session) {
  MftRecordPtr record(session, ntfs::kBadClusterRecord);
  ByteSpan unnamed = FindAttribute(session, record, ntfs::kAttrData, nullptr, 0);
  if (unnamed.empty() || AttrIsNonResident(unnamed))
    AppMessageBox(MSG_BADCLUS_FORM_CODE, "unnamed data attribute FormCode in badclus", kBox);
  else if (Get_Attr_Datasize(unnamed) > 0)
    AppMessageBox(MSG_BADCLUS_LENGTH, "unnamed data attribute len > 0 in badclus", kBox);
  MftRecordPtr holder;
  ByteSpan bad = FindAttribute(session, record, ntfs::kAttrData, u"$Bad", 1, &holder);
  if (bad.empty() || !AttrIsNonResident(bad)) AppMessageBox(MSG_BADCLUS_RESIDENT, "named data attribute resident in badclus", kBox);
}

void FreeVolume(std::unique_ptr<VolumeSession>& slot) {
  if (!slot) return;
  try {
    VolumeSession& session = *slot;
    session.VolumeBitmap.Release();
    session.mftbitmapptr.Release();
    session.EmptyRecordCaches();
    session.fatImage.Free();
    VCB& vcb = *session.Vcb;
    if (vcb.hVolume != 0 && vcb.hVolume != INVALID_HANDLE_VALUE) {
      int closeError = 0;
      if (CloseHandle(vcb.hVolume, &closeError))
        vcb.hVolume = 0;
      else
        ShowLastError(closeError);
    }
  } catch (...) {
    AppMessageBox(IDS_FREE_ROUTINE_ERROR, kBox);
  }
  slot.reset();
}
