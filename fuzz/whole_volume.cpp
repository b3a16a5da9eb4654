// Fuzzes a whole scan of a small volume held in memory: the open and the
// boot sector's checks, the volume load (MFT, bitmaps, FAT), and the
// deleted-file scan, the cluster scan or the picture rescue over it, with
// every entry they add. The volume is given sparsely, so that a seed of a
// few kilobytes stands for a volume of megabytes:
//
//   byte 0      bits 0-1: scan method (0 and 3 deleted files, 1 cluster scan,
//               2 picture rescue); bits 2-3: the file-system name the drive
//               table gives (NTFS, FAT, FAT32, none); bits 4-5: the cluster
//               scan's former file system (FAT12, FAT16, FAT32, NTFS); bit 6:
//               the volume was formatted anew
//   bytes 1-2   the volume's size in 4 KiB units, less one (at most 8 MiB)
//   then        pieces until the input ends: the first sector (16 bits, of
//               512 bytes, wrapping at the volume's end), the sector count less
//               one (8 bits), and a kind byte: 0 the sectors' bytes follow
//               (fewer when the input ends), 1 one byte that fills them
//
// Every other byte of the volume is zero. scripts/make-fuzz-corpus.py writes
// the samples this way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "ui/scripted_ui.h"
#include "volume/drive_table.h"

namespace {

constexpr size_t kSector = 512;
constexpr size_t kSizeUnit = 4096;
constexpr size_t kMaxUnits = 2048;  // 8 MiB

std::vector<uint8_t> Volume(const uint8_t* data, size_t size) {
  const size_t units = (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8) % kMaxUnits + 1;
  std::vector<uint8_t> volume(units * kSizeUnit, 0);
  const size_t sectors = volume.size() / kSector;
  size_t at = 3;
  while (size - at >= 4) {
    const size_t first = (static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8) % sectors;
    const size_t count = static_cast<size_t>(data[at + 2]) + 1;
    const uint8_t kind = data[at + 3];
    at += 4;
    const size_t bytes = std::min(count, sectors - first) * kSector;
    uint8_t* out = volume.data() + first * kSector;
    if (kind == 1) {
      if (at == size) break;
      std::memset(out, data[at++], bytes);
    } else {
      const size_t n = std::min(bytes, size - at);
      std::memcpy(out, data + at, n);
      at += n;
    }
  }
  return volume;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const char* const kNames[] = {"NTFS", "FAT", "FAT32", ""};
  static const ScanMethod kMethods[] = {ScanMethod::DeletedFiles, ScanMethod::ClusterScan, ScanMethod::PictureRescue,
                                        ScanMethod::DeletedFiles};
  const uint8_t choice = data[0];
  const std::vector<uint8_t> volume = Volume(data, size);

  DriveTable drives;
  const char letter = drives.AttachBytes(ByteSpan(volume.data(), volume.size()), kNames[(choice >> 2) & 3]);
  ScriptedInterface ui;
  ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{(choice >> 4) & 3, (choice >> 6) & 1});
  ui.listStyleAnswers.push_back(1);

  COrvaneDoc doc;
  doc.operation.drives = &drives;
  doc.request.scanMethod = kMethods[choice & 3];
  doc.request.namePattern.Compile(doc.request.filePattern);
  try {
    ScanVolume(doc, nullptr, std::string(1, letter) + ":\\");
  } catch (...) {
    // The scan driver stops the scan with a message here; what was found stays.
  }
  if (doc.operation.DefragInProgress()) FreeVolume(doc.operation.loadedVolume);
  // The list is whole: every column holds one element per entry.
  const FoundFileList& list = doc.foundFileList;
#define TRAP_UNLESS_WHOLE(ColumnType, column, field) \
  if (list.column.size() != list.size()) __builtin_trap();
  QUORVEL_FOUND_FILE_COLUMNS(TRAP_UNLESS_WHOLE)
#undef TRAP_UNLESS_WHOLE
  return 0;
}
