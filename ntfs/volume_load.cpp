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
#include "volume/fat_table.h"
#include "volume/open_volume.h"
#include "volume/raw_io.h"
#include "volume/system_services.h"

bool DefragInProgress = false;
uint32_t mftsize = 0;
BitVector mftbitmapptr;
BitVector VolumeBitmap;
uint32_t VolumeBitmapBytes = 0;
std::vector<Run> VolumeBitmapRun;
int32_t VolumeBitmapRuncount = 0;

namespace {

constexpr unsigned kBox = MB_OK | MB_SETFOREGROUND;
// The largest MFT record a volume can have (the size the system record buffer
// was made for).
constexpr uint32_t kMaxRecordSize = 65536;
// What fresh bitmap buffers are filled with before they are read into.
constexpr uint8_t kBitmapFill = 0xAB;

void SetBit(uint8_t* bitmap, uint32_t i, bool value) {
  uint32_t& word = reinterpret_cast<uint32_t*>(bitmap)[i / 32];
  if (value)
    word |= uint32_t{1} << (i % 32);
  else
    word &= ~(uint32_t{1} << (i % 32));
}

// vcn += length, wrapping instead of overflowing on a damaged first VCN.
void AdvanceVcn(Run& run) {
  run.vcn = static_cast<int64_t>(static_cast<uint64_t>(run.vcn) + static_cast<uint64_t>(static_cast<int64_t>(run.length)));
}

// The bit count of the volume bitmap: TotalClusters' low 32 bits (none when
// the count is not positive).
uint32_t VolumeBitmapBits() { return Vcb->TotalClusters > 0 ? static_cast<uint32_t>(Vcb->TotalClusters) : 0; }

// No cluster lies beyond the end of the device: a damaged boot sector's count
// is lowered to what the device holds before a bitmap is made for it.
void BoundTotalClustersByDevice(HANDLE volume) {
  if (Vcb->BytesPerCluster == 0) {
    Vcb->TotalClusters = 0;  // nothing can be read in clusters of no size
    return;
  }
  const int64_t deviceClusters = VolumeDeviceBytes(volume) / Vcb->BytesPerCluster;
  if (Vcb->TotalClusters > deviceClusters) Vcb->TotalClusters = deviceClusters;
}

// FAT: bit i is set exactly when the entry of cluster i + 2 is non-zero.
void BuildBitmapFromFat(HANDLE volume, uint8_t* bitmap) {
  size_t fatBytes = 0;
  uint8_t* fat = ReadFatCopy(volume, &fatBytes);
  QCHECK_TEXT(Vcb->AllocationSupport.NumberOfClusters > 1, "(Vcb)->AllocationSupport.NumberOfClusters > 1");
  const uint32_t count = std::min(Vcb->AllocationSupport.NumberOfClusters, VolumeBitmapBits());
  const ByteSpan image(fat, fatBytes);
  try {
    for (uint32_t i = 0; i < count; ++i) SetBit(bitmap, i, ReadFatEntry(i + 2, image, Vcb) != 0);
  } catch (...) {
    FreeBuffer(fat);
    throw;
  }
  FreeBuffer(fat);
}

// NTFS: the volume bitmap file's runs, then its clusters.
void ReadBitmapFile(HANDLE volume, uint8_t* bitmap) {
  MftRecordPtr record(volume, ntfs::kVolumeBitmapRecord, false);
  ByteSpan data = FindAttribute(record, volume, ntfs::kAttrData, nullptr, 0);
  const int32_t expected = CountRuns(data, false);
  VolumeBitmapRun.clear();
  VolumeBitmapRuncount = 0;
  Run run;
  size_t cursor = kRunListStart;
  while (!data.empty() && NextRun(data, cursor, run)) {
    if (run.compressedTail != 0) FatalExit("Volume Bitmap not understood, has skipped clusters", "Fatal Error");
    VolumeBitmapRun.push_back(run);
    ++VolumeBitmapRuncount;
    AdvanceVcn(run);
  }
  if (VolumeBitmapRuncount != expected) FatalExit("Volume Bitmap is strange!", "Fatal Error");
  if (static_cast<uint32_t>(Get_Attr_Datasize(data)) != VolumeBitmapBytes)
    OwnerlessMessageBox("I calced the VolumeBitmapBytes wrong", "Info", kBox);
  std::memset(bitmap, kBitmapFill, BufferCapacity(bitmap));
  ReadVolumeBitmapRuns(volume, bitmap);
}

// NTFS: record 0's data size, its runs (no sparse stretch allowed) and the MFT
// bitmap.
void LoadMftBitmap(HANDLE volume) {
  MftRecordPtr record(volume, ntfs::MASTER_FILE_TABLE_NUMBER, false);
  QCHECK_TEXT(mftrecptr[ntfs::MASTER_FILE_TABLE_NUMBER].mftPtr() != 0,
              "mftrecptr[MASTER_FILE_TABLE_NUMBER].mftPtr() != 0");
  ByteSpan data = FindAttribute(record, volume, ntfs::kAttrData, nullptr, 0);
  mftsize = static_cast<uint32_t>(Get_Attr_Datasize(data));

  Run run;
  size_t cursor = kRunListStart;
  while (!data.empty() && NextRun(data, cursor, run)) {
    if (run.compressedTail != 0) FatalExit("MFT not understood, has skipped clusters", "Fatal Error");
    AdvanceVcn(run);
  }

  MftRecordPtr holder;
  ByteSpan bitmap = FindAttribute(record, volume, ntfs::kAttrBitmap, nullptr, 0, &holder);
  const uint32_t recordSize = Vcb->BytesPerFileRecordSegment;
  const uint32_t records = recordSize ? mftsize / recordSize : 0;
  QCHECK_TEXT(static_cast<int64_t>((records + uint64_t{7}) / 8) <= Get_Attr_Datasize(bitmap),
              "((mftsize/Vcb->BytesPerFileRecordSegment+7)/8)<=Get_Attr_Datasize(attrptr)");
  // Only the bytes the records' bits occupy are read: a damaged bitmap
  // attribute may claim any size.
  const size_t bytes = BitVector::BytesFor(records);
  uint8_t* words = bytes ? Find_Attr_Data(volume, bitmap, 0, static_cast<uint32_t>(bytes), true) : nullptr;
  if (bytes && !words) words = AllocBuffer(bytes);  // no bitmap attribute: no record in use
  mftbitmapptr = BitVector(records, reinterpret_cast<uint32_t*>(words));
}

void ReleaseVolumeState() {
  VolumeBitmap.Release();
  mftbitmapptr.Release();
  EmptyRecordCaches();
  FreeFatImage();
  VolumeBitmapRun.clear();
  VolumeBitmapRuncount = 0;
  VolumeBitmapBytes = 0;
  mftsize = 0;
}

// A load that did not get a volume leaves no handle or Vcb behind.
void DiscardFailedOpen() {
  if (!Vcb) return;
  if (Vcb->hVolume != 0 && Vcb->hVolume != INVALID_HANDLE_VALUE) CloseHandle(Vcb->hVolume);
  DeleteVcb();
}

}  // namespace

HANDLE LoadVolume(const std::string& drivePath) {
  if (DefragInProgress) {
    AppMessageBox("Can't start a second operation while one is running: recursion error", kBox);
    return 0;
  }
  ReleaseVolumeState();

  HANDLE volume = OpenVolume(drivePath.empty() ? '\0' : drivePath[0]);
  if (volume == 0 || volume == INVALID_HANDLE_VALUE) {
    ShowLastError();
    DiscardFailedOpen();
    return INVALID_HANDLE_VALUE;
  }

  if (!Vcb->IsFatVolume) {
    // The MFT reader allocates one buffer per record of this size.
    if (Vcb->BytesPerFileRecordSegment > kMaxRecordSize)
      throw std::runtime_error("MFT record size in the boot sector not understood");
    MftRecordPtr record(volume, ntfs::MASTER_FILE_TABLE_NUMBER, false);
    ByteSpan data = FindAttribute(record, volume, ntfs::kAttrData, nullptr, 0);
    const int64_t dataSize = Get_Attr_Datasize(data);
    mftsize = static_cast<uint32_t>(dataSize);
    QCHECK_TEXT(mftsize == Vcb->MftValidDataLength || Vcb->MftValidDataLength == 0,
                "mftsize==Vcb->MftValidDataLength || Vcb->MftValidDataLength ==0");
    Vcb->MftValidDataLength = dataSize;
    QCHECK_TEXT(mftsize == Vcb->MftValidDataLength, "mftsize==Vcb->MftValidDataLength");

    // There is no cache to flush: the volume is read as it is on the device.
    LoadMftBitmap(volume);
    CheckBadClusterFile(volume);
  }

  BoundTotalClustersByDevice(volume);
  uint8_t* bitmap = nullptr;
  try {
    LoadVolumeBitmap(volume, bitmap);
  } catch (...) {
    FreeBuffer(bitmap);  // not yet owned by VolumeBitmap
    throw;
  }
  VolumeBitmap = BitVector(VolumeBitmapBits(), reinterpret_cast<uint32_t*>(bitmap));
  // No system reports free clusters: they are the bitmap's clear bits.
  Vcb->FreeClusters = VolumeBitmap.bitCount - static_cast<int64_t>(VolumeBitmap.CountSet());

  if (!Vcb->IsFatVolume) MftRecordPtr root(volume, ntfs::kRootDirectoryRecord, false);

  DefragInProgress = true;
  return volume;
}

void LoadVolumeBitmap(HANDLE volume, uint8_t*& buffer) {
  QCHECK_TEXT(Vcb->TotalClusters > 0, "Vcb->TotalClusters > 0");
  const uint32_t bits = VolumeBitmapBits();
  VolumeBitmapBytes = static_cast<uint32_t>((uint64_t{bits} + 63) / 64 * 8);
  if (!buffer && VolumeBitmapBytes) {
    buffer = AllocBuffer(VolumeBitmapBytes);
    std::memset(buffer, kBitmapFill, VolumeBitmapBytes);
  }
  if (!buffer) return;
  // No system copy of the bitmap exists here: it comes from the disk.
  if (Vcb->IsFatVolume)
    BuildBitmapFromFat(volume, buffer);
  else
    ReadBitmapFile(volume, buffer);
}

void ReadVolumeBitmapRuns(HANDLE volume, uint8_t* buffer) {
  QCHECK_TEXT(VolumeBitmapRuncount > 0, "VolumeBitmapRuncount > 0");
  QCHECK_TEXT(!VolumeBitmapRun.empty() && VolumeBitmapRun[0].lcn > 0, "VolumeBitmapRun[0].lcn > 0");
  // Runs are whole clusters, the bitmap a multiple of 8 bytes: what would not
  // fit the buffer is not read (only its first VolumeBitmapBytes count).
  const uint64_t capacity = BufferCapacity(buffer);
  const uint64_t clusterBytes = Vcb->BytesPerCluster;
  uint64_t position = 0;
  const size_t runs = std::min(VolumeBitmapRun.size(), static_cast<size_t>(std::max(VolumeBitmapRuncount, 0)));
  for (size_t i = 0; i < runs; ++i) {
    const Run& run = VolumeBitmapRun[i];
    const bool placeable = run.lcn >= 0 && (clusterBytes == 0 ||
                           static_cast<uint64_t>(run.lcn) <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / clusterBytes);
    const int64_t offset = placeable ? static_cast<int64_t>(static_cast<uint64_t>(run.lcn) * clusterBytes) : -1;
    if (!buffer) return;
    const uint64_t wanted = std::min(static_cast<uint64_t>(std::max(run.length, 0)) * clusterBytes, capacity - position);
    int64_t got = ReadVolumeBytes(volume, offset, buffer + position, wanted);
    if (got < 0) {
      ShowLastError();
      got = 0;
    }
    if (i == 0 && got == 0 && wanted != 0) {
      AppMessageBox(LoadString(IDS_BITMAP_REFUSED), kBox);
    } else if (static_cast<uint64_t>(got) != wanted) {
      OwnerlessMessageBox(FormatText("Reading the Volume bitmap run %ld, the bytes read (%ld) was different from what we "
                                     "tried to read (%ld)",
                                     static_cast<long>(i), static_cast<long>(got), static_cast<long>(wanted)),
                          "Error", kBox);
    }
    position += static_cast<uint64_t>(got);
  }
}

void CheckBadClusterFile(HANDLE volume) {
  MftRecordPtr record(volume, ntfs::kBadClusterRecord, false);
  ByteSpan unnamed = FindAttribute(record, volume, ntfs::kAttrData, nullptr, 0);
  if (unnamed.empty() || AttrIsNonResident(unnamed))
    AppMessageBox("unnamed data attribute FormCode in badclus", kBox);
  else if (Get_Attr_Datasize(unnamed) > 0)
    AppMessageBox("unnamed data attribute len > 0 in badclus", kBox);
  MftRecordPtr holder;
  ByteSpan bad = FindAttribute(record, volume, ntfs::kAttrData, u"$Bad", 1, &holder);
  if (bad.empty() || !AttrIsNonResident(bad)) AppMessageBox("named data attribute resident in badclus", kBox);
}

void FreeVolume(HANDLE volume) {
  try {
    ReleaseVolumeState();
    // The argument is closed only through the Vcb: once the Vcb is gone its
    // handle was closed, and the same number may already name another file.
    if (Vcb) {
      QCHECK_TEXT(Vcb->hVolume == volume, "Vcb->hVolume==hFile");
      if (Vcb->hVolume != 0 && Vcb->hVolume != INVALID_HANDLE_VALUE) {
        if (CloseHandle(Vcb->hVolume))
          Vcb->hVolume = 0;
        else
          ShowLastError();
      }
      DeleteVcb();
    }
  } catch (...) {
    AppMessageBox(LoadString(IDS_FREE_ROUTINE_ERROR), kBox);
    DiscardFailedOpen();
  }
  DefragInProgress = false;
}
