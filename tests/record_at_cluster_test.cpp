// The record at a cluster: the one check the cluster scan, the picture
// analysis and the recovery make of it (hand-made records, each showing one
// rule), and a cluster scan and a recovery of the same quick-formatted volume
// agreeing on a record's bytes, also when the record was edited between them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ntfs/record_at_cluster.h"
#include "ntfs/volume_load.h"
#include "recover/low_level_recover.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "tests/platform_support.h"
#include "tests/sample_support.h"
#include "ui/scripted_ui.h"
#include "volume/drive_table.h"

namespace {

namespace fs = std::filesystem;

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A record of `size` bytes whose update-sequence array lies at `arrayAt`
// (42 or 48), protected: each 512-byte stride's last two bytes hold the
// sequence number 0x0007 and the array keeps what they held, the bytes
// 0xA0 + i, 0xB0 + i of stride i. The header's offset field says `offsetField`.
std::vector<uint8_t> Record(size_t size, uint16_t arrayAt, uint16_t offsetField) {
  std::vector<uint8_t> r(size, 0);
  std::memcpy(r.data(), "FILE", 4);
  const uint16_t count = static_cast<uint16_t>(size / 512 + 1);
  Put16(r, 4, offsetField);
  Put16(r, 6, count);
  Put16(r, 0x14, 0x38);  // first attribute
  Put16(r, arrayAt, 0x0007);
  for (uint16_t i = 1; i < count; ++i) {
    Put16(r, arrayAt + 2u * i, static_cast<uint16_t>((0xB0 + i) << 8 | (0xA0 + i)));
    Put16(r, 512u * i - 2, 0x0007);
  }
  return r;
}

// The stride tails as the fixups leave them: the array's bytes back in place.
bool TailsRestored(const std::vector<uint8_t>& r, size_t size) {
  for (size_t i = 1; i <= size / 512; ++i)
    if (Get16(r, 512 * i - 2) != static_cast<uint16_t>((0xB0 + i) << 8 | (0xA0 + i))) return false;
  return true;
}

}  // namespace

TEST(RecordAtCluster, TheOneCheckOfARecord) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t recordSize;  // the volume's; 0 when it has none
    RecordVerdict verdict;
    size_t size;
    bool tailsRestored;
  };
  std::vector<uint8_t> badTail = Record(1024, 48, 48);
  Put16(badTail, 1022, 0x0008);
  std::vector<uint8_t> wrongCount = Record(1024, 48, 48);
  Put16(wrongCount, 6, 2);
  std::vector<uint8_t> zeroCount = Record(1024, 48, 48);
  Put16(zeroCount, 6, 0);
  std::vector<uint8_t> notFile = Record(1024, 48, 48);
  std::memcpy(notFile.data(), "BAAD", 4);
  std::vector<uint8_t> inCluster = Record(1024, 48, 48);
  inCluster.resize(4096, 0);  // one record at the start of a 4096-byte cluster
  std::vector<uint8_t> tooLong = Record(1024, 48, 48);
  Put16(tooLong, 6, 9);       // says 4096 bytes, 1024 are there
  const Case cases[] = {
      {"array at 48", Record(1024, 48, 48), 1024, RecordVerdict::Ok, 1024, true},
      {"array at 42", Record(1024, 42, 42), 1024, RecordVerdict::Ok, 1024, true},
      {"offset 0 is taken as 42", Record(1024, 42, 0), 1024, RecordVerdict::Ok, 1024, true},
      {"offset 0 of an array at 48 fails the fixups", Record(1024, 48, 0), 1024, RecordVerdict::BadFixups, 1024,
       false},
      {"offset 7 is taken as 42", Record(1024, 42, 7), 1024, RecordVerdict::Ok, 1024, true},
      {"a stride tail that lost the sequence number", badTail, 1024, RecordVerdict::BadFixups, 1024, false},
      {"a count the size does not need", wrongCount, 1024, RecordVerdict::FixupLength, 1024, false},
      {"a count of 0 is the one the size needs", zeroCount, 1024, RecordVerdict::Ok, 1024, true},
      {"no FILE signature", notFile, 1024, RecordVerdict::NotARecord, 0, false},
      {"no record size: the count says 1024", inCluster, 0, RecordVerdict::Ok, 1024, true},
      {"no record size, a count past the bytes: as read", tooLong, 0, RecordVerdict::Ok, 1024, false},
      {"a record larger than the bytes", Record(1024, 48, 48), 2048, RecordVerdict::NotARecord, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    const ClusterRecordCheck check = CheckClusterRecord(MutableByteSpan(bytes.data(), bytes.size()), c.recordSize);
    EXPECT_EQ(check.verdict, c.verdict) << c.what;
    EXPECT_EQ(check.size, c.size) << c.what;
    if (check.verdict == RecordVerdict::Ok) {
      EXPECT_EQ(TailsRestored(bytes, check.size), c.tailsRestored) << c.what;
    }
  }
}

TEST(RecordAtCluster, TheSlotOfTheNumberedRecord) {
  // Four 1024-byte slots of a 4096-byte cluster: records 60, 61, a slot that
  // is no record but states 62, and 62.
  std::vector<uint8_t> cluster(4096, 0);
  const uint32_t numbers[] = {60, 61, 62, 62};
  for (size_t slot = 0; slot < 4; ++slot) {
    std::vector<uint8_t> r = Record(1024, 48, 48);
    if (slot == 2) std::memcpy(r.data(), "BAAD", 4);
    std::memcpy(r.data() + 0x2C, &numbers[slot], 4);
    std::copy(r.begin(), r.end(), cluster.begin() + static_cast<long>(1024 * slot));
  }
  const ByteSpan bytes(cluster.data(), cluster.size());
  EXPECT_EQ(RecordSlot(bytes, 1024, 60), 0u);
  EXPECT_EQ(RecordSlot(bytes, 1024, 61), 1024u);
  EXPECT_EQ(RecordSlot(bytes, 1024, 62), 3072u) << "only a FILE record counts";
  EXPECT_EQ(RecordSlot(bytes, 1024, 99), 0u) << "no slot states it: the first";
  EXPECT_EQ(RecordSlot(bytes, 1024, -1), 0u);
  EXPECT_EQ(RecordSlot(bytes, 4096, 61), 0u) << "records as large as the cluster";
  EXPECT_EQ(RecordSlot(bytes, 0, 61), 0u) << "no record size";
}

namespace {

constexpr int kNtfsFormat = 3;

// ntfs-formatted.img's record `number` (1024-byte records, 4096-byte
// clusters): its byte offset in the image.
uint64_t RecordOffset(const std::string& bytes, uint32_t number) {
  for (uint64_t at = 0; at + 1024 <= bytes.size(); at += 1024) {
    uint32_t n;
    std::memcpy(&n, bytes.data() + at + 0x2C, 4);
    if (bytes.compare(at, 4, "FILE") == 0 && n == number) return at;
  }
  return 0;
}

}  // namespace

// notes.txt (record 72) holds 600 bytes of resident data: its first stride
// tail is file data the fixups put back. The cluster scan lists it from its
// record's cluster; the recovery of that entry then reads the record again
// at that cluster. Both go through the one check, so they agree: an intact
// record is recovered byte for byte, and a record that the check refuses (a
// fixup offset of 0 over an array at 48, taken as 42; a damaged stride tail)
// is neither listed by a scan nor copied by the recovery.
TEST(RecordAtCluster, ScanAndRecoveryAgree) {
  const SampleManifest manifest = LoadSampleManifest("ntfs-formatted");
  std::string sha;
  for (const SampleFile& f : manifest.files)
    if (f.path == "\\Documents\\notes.txt") sha = f.sha256;
  ASSERT_FALSE(sha.empty());

  struct Case {
    const char* what;
    size_t at;  // offset in the record; 0: unchanged
    uint8_t value;
    bool agreed;  // listed by the scan of the edited volume, and recovered
  };
  const Case cases[] = {
      {"intact", 0, 0, true},
      {"fixup offset 0", 4, 0, false},
      {"stride tail damaged", 510, 0x5A, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string image = dir / "volume.img";
    fs::copy_file(SamplePath("ntfs-formatted.img"), image);
    DriveTable drives;
    const char letter = drives.Attach(image);
    ASSERT_NE(letter, 0);
    const std::string root = std::string(1, letter) + ":\\";
    auto scan = [&](COrvaneDoc& doc, ScriptedInterface& ui) {
      ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{kNtfsFormat, 1});
      doc.operation.drives = &drives;
      doc.request.driveRoot = root;
      doc.request.scanMethod = ScanMethod::ClusterScan;
      doc.request.namePattern.Compile(doc.request.filePattern);
      ScanDrives(doc, nullptr);
      for (size_t i = 0; i < doc.foundFileList.size(); ++i)
        if (doc.foundFileList.fileNameArray[i] == "notes.txt") return static_cast<int32_t>(i);
      return int32_t{-1};
    };
    ScriptedInterface ui;
    COrvaneDoc doc;
    const int32_t item = scan(doc, ui);
    ASSERT_GE(item, 0);
    const int32_t mftNum = doc.foundFileList.mftNumArray[item];
    const int32_t mftCluster = doc.foundFileList.mftClusterArray[item];
    ASSERT_EQ(mftNum, 72);
    ASSERT_GT(mftCluster, 0);

    // The record is edited after the scan listed it.
    if (c.at != 0) {
      std::string bytes = ReadWholeFile(image);
      const uint64_t record = RecordOffset(bytes, 72);
      ASSERT_GT(record, 0u);
      ASSERT_EQ(record / 4096, static_cast<uint64_t>(mftCluster));
      bytes[record + c.at] = static_cast<char>(c.value);
      WriteWholeFile(image, bytes);
    }
    ScriptedInterface rescanUi;
    COrvaneDoc rescan;
    EXPECT_EQ(scan(rescan, rescanUi) >= 0, c.agreed) << "what a scan of the volume as it is now lists";

    ASSERT_NE(LoadVolume(doc.operation.loadedVolume, drives.Source(letter)), nullptr);
    bool recovered = false;
    try {
      recovered = LowLevelRecover(doc, {item, mftNum, mftCluster, doc.foundFileList.firstClusterArray[item],
                                        dir / "out", "notes.txt", false})
                      .written;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Could not read MFT in LowLevelRecover");
    }
    FreeVolume(doc.operation.loadedVolume);
    EXPECT_EQ(recovered, c.agreed);
    const std::string written = dir / "out/notes.txt";
    EXPECT_EQ(fs::exists(written), c.agreed);
    if (c.agreed) {
      EXPECT_EQ(Sha256Hex(ReadWholeFile(written)), sha);
    }
  }
}
