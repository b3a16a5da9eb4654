// E01 images made at test time by ewfacquire from the samples: libewf's
// media read as the raw image's bytes, scanned and recovered by quorvel-cli as
// the raw image is; missing segment files and damaged chunks refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <regex>

#include "platform_support.h"
#include "tests/cli_run_support.h"
#include "tests/sample_support.h"
#include "volume/drive_details.h"
#include "volume/drive_table.h"
#include "volume/ewf_image.h"
#include "volume/raw_io.h"
#include "volume/system_services.h"
#include "volume/vcb.h"
#include "volume/volume_source.h"

namespace {

bool HaveEwfacquire() { return RunQuietly("command -v ewfacquire"); }

// Makes `target`.E01 (and .E02 ... when `segmentBytes` is small) from `raw`.
bool Acquire(const std::string& raw, const std::string& target, const std::string& compression,
             const std::string& segmentBytes) {
  return RunQuietly("ewfacquire -u -q -c " + compression + " -S " + segmentBytes + " -t '" + target + "' '" + raw +
                    "' </dev/null") &&
         RunQuietly("test -s '" + target + ".E01'");
}

// A JSON listing with the source's path taken out: the raw image's and the
// E01's differ only there.
std::string WithoutSource(const std::string& listing) {
  return std::regex_replace(listing, std::regex("\"source\":\"[^\"]*\""), "\"source\":\"\"");
}

int SegmentCount(const std::string& target) {
  return std::stoi(RunCommand("ls '" + target + "'.E?? | wc -l"));
}

// Every file under `dir` with its SHA-256, sorted: what a recovery wrote
// (but its manifest, which names the source).
std::string TreeDigest(const std::string& dir) {
  return RunCommand("cd '" + dir + "' && find . -type f ! -name recovery.json -exec sha256sum {} + | LC_ALL=C sort -k2");
}

class EwfImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveEwfacquire()) GTEST_SKIP() << "ewfacquire (ewf-tools) missing";
  }
  ScratchDir dir;
};

struct AcquiredCase {
  const char* sample;
  const char* compression;
  const char* segmentBytes;
  bool manySegments;
  const char* method;  // --method
};

// Scanned and recovered through the E01, a sample gives what its raw image gives.
TEST_F(EwfImageTest, ScansAndRecoversAsTheRawImage) {
  const AcquiredCase cases[] = {
      {"ntfs.img", "deflate:best", "1.4GiB", false, "deleted"},
      {"ntfs.img", "none", "1MiB", true, "deleted"},
      {"fat32.img", "deflate:fast", "1MiB", true, "deleted"},
      {"fat12.img", "empty-block", "1.4GiB", false, "deleted"},
      {"fat32-card.img", "none", "1MiB", true, "pictures"},
      {"ntfs-formatted.img", "deflate:fast", "1MiB", true, "cluster --previous-format NTFS"},
      {"fat32-formatted.img", "none", "1MiB", true, "cluster --previous-format FAT32"},
  };
  int n = 0;
  for (const AcquiredCase& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " " + c.compression + " " + c.segmentBytes);
    const std::string raw = SamplePath(c.sample);
    const std::string target = dir / ("image" + std::to_string(n++));
    ASSERT_TRUE(Acquire(raw, target, c.compression, c.segmentBytes));
    EXPECT_EQ(SegmentCount(target) > 1, c.manySegments);

    const std::string method = std::string("--method ") + c.method;
    CliRun fromRaw = Cli(dir.path(), "scan " + method + " --format json '" + raw + "'");
    CliRun fromEwf = Cli(dir.path(), "scan " + method + " --format json '" + target + ".E01'");
    ASSERT_EQ(fromRaw.status, 0) << fromRaw.err;
    EXPECT_EQ(fromEwf.status, 0) << fromEwf.err;
    EXPECT_NE(fromRaw.out, "");
    EXPECT_EQ(WithoutSource(fromEwf.out), WithoutSource(fromRaw.out));

    const std::string toRaw = target + "-raw", toEwf = target + "-ewf";
    CliRun recoveredRaw = Cli(dir.path(), "recover " + method + " --to '" + toRaw + "' '" + raw + "'");
    CliRun recoveredEwf = Cli(dir.path(), "recover " + method + " --to '" + toEwf + "' '" + target + ".E01'");
    EXPECT_EQ(recoveredEwf.status, recoveredRaw.status) << recoveredEwf.err;
    EXPECT_NE(TreeDigest(toRaw), "");
    EXPECT_EQ(TreeDigest(toEwf), TreeDigest(toRaw));
  }
}

// The drive table names the file system of the media, not of the E01 file.
TEST_F(EwfImageTest, DrivesNamesTheMediasFileSystem) {
  ASSERT_TRUE(Acquire(SamplePath("ntfs.img"), dir / "n", "deflate:fast", "1.4GiB"));
  ASSERT_TRUE(Acquire(SamplePath("fat12.img"), dir / "f", "none", "1MiB"));
  DriveTable drives;
  int error = 0;
  const char ntfs = drives.Attach(dir / "n.E01", &error);
  const char fat = drives.Attach(dir / "f.E01", &error);
  ASSERT_NE(ntfs, 0);
  ASSERT_NE(fat, 0);
  EXPECT_EQ(drives.Find(ntfs)->fileSystem, "NTFS");
  EXPECT_EQ(drives.Find(fat)->fileSystem, "FAT");
  EXPECT_EQ(drives.Source(ntfs).kind, VolumeSource::Kind::EwfImage);
  EXPECT_EQ(drives.Attach(dir / "n.E01", &error), ntfs);  // attached once
}

// An attached E01 is held open as a raw image is: libewf opens its segment
// files once, when it is attached, and every volume loaded from it reads
// them; so the loads read the image that was attached even when its segment
// files are gone from their folder afterwards (as a recovery after its scan
// loads the volume again). The drives of its partitions share it.
TEST_F(EwfImageTest, HeldOpenAcrossLoads) {
  const std::string disk = dir / "disk.img";
  ASSERT_TRUE(RunQuietly("truncate -s 8M '" + disk + "' && printf 'label: dos\n2048,6144,c\n8192,,6\n' | sfdisk -q '" +
                         disk + "' && dd if='" + SamplePath("fat12.img") +
                         "' of='" + disk + "' bs=512 seek=2048 conv=notrunc status=none && dd if='" + SamplePath("fat16.img") +
                         "' of='" + disk + "' bs=512 seek=8192 conv=notrunc status=none"))
      << "sfdisk (fdisk) missing?";
  const std::string raw = ReadWholeFile(disk);
  ASSERT_TRUE(Acquire(disk, dir / "held", "none", "1MiB"));
  ASSERT_GT(SegmentCount(dir / "held"), 1);
  DriveTable drives;
  const char first = drives.Attach(dir / "held.E01");
  ASSERT_NE(first, 0);
  const std::vector<char> letters = drives.LettersOfSource(dir / "held.E01");
  ASSERT_EQ(letters.size(), 3u);  // the partitions and the space outside them
  ASSERT_TRUE(RunQuietly("rm '" + (dir / "held") + "'.E??"));
  for (int load = 0; load < 2; ++load) {
    for (char letter : letters) {
      SCOPED_TRACE(std::string("load ") + std::to_string(load) + " of drive " + letter);
      const VolumeSource source = drives.Source(letter);
      HANDLE handle = OpenVolumeSource(source);
      ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "the image was opened anew";
      VCB vcb;
      vcb.hVolume = handle;
      const DriveEntry& drive = *drives.Find(letter);
      std::string bytes(drive.length > 0 ? static_cast<size_t>(drive.length) : raw.size(), '\0');
      EXPECT_TRUE(ReadVolumeBytes(vcb, 0, bytes.data(), bytes.size()).ok());
      EXPECT_TRUE(bytes == raw.substr(static_cast<size_t>(drive.offset), bytes.size()));
      EXPECT_TRUE(CloseHandle(handle));
    }
  }
  for (char letter : letters)
    EXPECT_EQ(drives.Source(letter).device, drives.Source(letters[0]).device) << "one libewf handle for the image";
  // The drive lists describe it from the image held open too.
  EXPECT_EQ(DescribeDrive(*drives.Find(letters[0])).sizeBytes, static_cast<uint64_t>(drives.Find(letters[0])->length));
}

// Reads of the media at any place and length give the raw image's bytes, and
// stop at the media's end.
TEST_F(EwfImageTest, ReadsAreTheRawBytes) {
  const std::string raw = ReadWholeFile(SamplePath("ntfs.img"));
  ASSERT_TRUE(Acquire(SamplePath("ntfs.img"), dir / "r", "none", "1MiB"));
  std::string why;
  int error = 0;
  std::unique_ptr<EwfImage> image = EwfImage::Open(dir / "r.E01", &why, &error);
  ASSERT_TRUE(image) << why;
  EXPECT_GT(image->segments(), 1);
  ASSERT_EQ(image->Size(), static_cast<int64_t>(raw.size()));
  const int64_t chunk = 32 * 1024;  // ewfacquire's chunk: 64 sectors
  const struct {
    int64_t offset;
    size_t length;
    long expected;
  } cases[] = {
      {0, 512, 512},
      {chunk - 7, 100, 100},                                          // across a chunk's end
      {3 * chunk + 1, static_cast<size_t>(5 * chunk), 5 * chunk},     // several chunks
      {1000 * 1000, 1 << 20, 1 << 20},                                // across a segment file's end
      {static_cast<int64_t>(raw.size()) - 10, 4096, 10},              // short at the end
      {static_cast<int64_t>(raw.size()), 512, 0},                     // at the end
      {static_cast<int64_t>(raw.size()) + 512, 512, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    std::string buffer(c.length, '\xAA');
    ASSERT_EQ(image->Read(buffer.data(), c.length, c.offset), c.expected);
    if (c.expected > 0) {
      EXPECT_EQ(buffer.substr(0, c.expected), raw.substr(c.offset, c.expected));
    }
  }
  EXPECT_EQ(image->Read(nullptr, 0, -1), -1);
}

// A whole disk in an E01 gives the partitions, listings and recovered bytes
// its raw image gives: an MBR disk with a logical partition (its table's chain
// lies deep in the media), and a GPT disk.
TEST_F(EwfImageTest, PartitionsInsideAreThoseOfTheRawDisk) {
  const struct {
    const char* layout;  // sfdisk's input
    int64_t sectors;
    std::vector<std::pair<const char*, int64_t>> volumes;  // sample, first sector
  } disks[] = {
      {"label: dos\nstart=2048, size=16384, type=c\nstart=20480, size=16384, type=7\n"
       "start=38912, size=20480, type=5\nstart=40960, size=16384, type=6\n",
       60000,
       {{"fat32.img", 2048}, {"ntfs.img", 20480}, {"fat16.img", 40960}}},
      {"label: gpt\nstart=2048, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
       "start=20480, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
       41000,
       {{"ntfs.img", 2048}, {"fat32.img", 20480}}},
  };
  int n = 0;
  for (const auto& disk : disks) {
    SCOPED_TRACE(disk.layout);
    const std::string raw = dir / ("disk" + std::to_string(n) + ".img");
    const std::string target = dir / ("disk" + std::to_string(n++));
    std::string make = "truncate -s " + std::to_string(disk.sectors * 512) + " '" + raw + "' && printf '" +
                       disk.layout + "' | sfdisk -q '" + raw + "'";
    for (const auto& [sample, start] : disk.volumes)
      make += " && dd if='" + SamplePath(sample) + "' of='" + raw + "' bs=512 seek=" + std::to_string(start) +
              " conv=notrunc status=none";
    ASSERT_TRUE(RunQuietly(make));
    ASSERT_TRUE(Acquire(raw, target, "deflate:fast", "1MiB"));

    // The same partitions with the same file systems, sizes and numbers.
    CliRun drivesRaw = Cli(dir.path(), "drives '" + raw + "'");
    CliRun drivesEwf = Cli(dir.path(), "drives '" + target + ".E01'");
    std::string expected;
    for (size_t at = 0; (at = drivesRaw.out.find(raw, at)) != std::string::npos;) {
      const size_t lineStart = drivesRaw.out.rfind('\n', at) + 1;
      const size_t lineEnd = drivesRaw.out.find('\n', at);
      std::string line = drivesRaw.out.substr(lineStart, lineEnd - lineStart);
      expected += line.replace(line.find(raw), raw.size(), target + ".E01") + "\n";
      at = lineEnd;
    }
    // (Each partition, and the space outside them.)
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), static_cast<long>(disk.volumes.size() + 1)) << drivesRaw.out;
    EXPECT_NE(drivesEwf.out.find(expected), std::string::npos) << drivesEwf.out << "\nexpected:\n" << expected;

    CliRun scanRaw = Cli(dir.path(), "scan --format json '" + raw + "'");
    CliRun scanEwf = Cli(dir.path(), "scan --format json '" + target + ".E01'");
    EXPECT_EQ(scanEwf.status, 0) << scanEwf.err;
    EXPECT_NE(scanRaw.out, "");
    EXPECT_EQ(WithoutSource(scanEwf.out), WithoutSource(scanRaw.out));
    Cli(dir.path(), "recover --to '" + target + "-raw' '" + raw + "'");
    CliRun recovered = Cli(dir.path(), "recover --to '" + target + "-ewf' '" + target + ".E01'");
    EXPECT_NE(TreeDigest(target + "-raw"), "");
    EXPECT_EQ(TreeDigest(target + "-ewf"), TreeDigest(target + "-raw")) << recovered.err;
  }
}

// An image with a segment file missing is refused when it is named, saying
// so, instead of being read in part.
TEST_F(EwfImageTest, MissingSegmentFilesAreRefused) {
  ASSERT_TRUE(Acquire(SamplePath("ntfs.img"), dir / "m", "none", "1MiB"));
  const int segments = SegmentCount(dir / "m");
  ASSERT_GE(segments, 4);
  const std::string missing[] = {"m.E02", "m.E0" + std::to_string(segments)};  // one between, the last
  for (const std::string& name : missing) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(RunQuietly("mv '" + (dir / name) + "' '" + (dir / "aside") + "'"));
    DriveTable drives;
    int error = 0;
    std::string detail;
    EXPECT_EQ(drives.Attach(dir / "m.E01", &error, &detail), 0);
    EXPECT_NE(detail.find("segment files are incomplete or damaged"), std::string::npos) << detail;
    EXPECT_TRUE(drives.Entries().empty());
    CliRun run = Cli(dir.path(), "scan '" + (dir / "m.E01") + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Error: Could not open the specified file\n" + (dir / "m.E01") +
                                ": the E01 image's segment files are incomplete or damaged (",
                            0),
              0u)
        << run.err;
    ASSERT_TRUE(RunQuietly("mv '" + (dir / "aside") + "' '" + (dir / name) + "'"));
  }
  // Taken away after the image was attached: the table holds the image open
  // (as it holds a raw image), so its volumes still read all of it; a table
  // that attaches it anew refuses it.
  const std::string raw = ReadWholeFile(SamplePath("ntfs.img"));
  DriveTable drives;
  const char letter = drives.Attach(dir / "m.E01");
  ASSERT_NE(letter, 0);
  ASSERT_TRUE(RunQuietly("rm '" + (dir / "m.E03") + "'"));
  int error = 0;
  HANDLE handle = OpenVolumeSource(drives.Source(letter), &error);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << error;
  VCB vcb;
  vcb.hVolume = handle;
  std::string bytes(raw.size(), '\0');
  EXPECT_TRUE(ReadVolumeBytes(vcb, 0, bytes.data(), bytes.size()).ok());
  EXPECT_TRUE(bytes == raw) << "the media read whole, the segment taken away too";
  CloseHandle(handle);
  DriveTable later;
  EXPECT_EQ(later.Attach(dir / "m.E01", &error), 0);
}

// A chunk whose data no longer matches its checksum is not read: the reader
// reports the stretch as unreadable every time it is asked, and reads the
// rest.
TEST_F(EwfImageTest, DamagedChunkIsUnreadable) {
  const std::string raw = ReadWholeFile(SamplePath("ntfs.img"));
  ASSERT_TRUE(Acquire(SamplePath("ntfs.img"), dir / "d", "none", "1.4GiB"));
  // The MFT's first record, stored as it is (no compression), damaged in the
  // segment file. Its chunk is 32 KiB, the first: the boot sector is in it too.
  const int64_t mftOffset = 4 * 4096;
  const int64_t chunk = 32 * 1024;
  ASSERT_EQ(raw.compare(mftOffset, 5, "FILE0"), 0);
  std::string segment = ReadWholeFile(dir / "d.E01");
  const size_t at = segment.find(raw.substr(mftOffset, 1024));
  ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(RunQuietly("printf 'XXXX' | dd of='" + (dir / "d.E01") + "' bs=1 seek=" + std::to_string(at + 100) +
                         " conv=notrunc"));

  DriveTable drives;
  const char letter = drives.Attach(dir / "d.E01");
  ASSERT_NE(letter, 0);
  HANDLE handle = OpenVolumeSource(drives.Source(letter));
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  VCB vcb;
  vcb.hVolume = handle;
  vcb.BytesPerSector = 512;
  std::vector<char> buffer(4096);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ReadOutcome damaged = ReadVolumeBytes(vcb, mftOffset, buffer.data(), buffer.size());
    EXPECT_FALSE(damaged.ok());
    EXPECT_FALSE(ReadVolumeBytes(vcb, 0, buffer.data(), 512).ok());
    ReadOutcome elsewhere = ReadVolumeBytes(vcb, chunk, buffer.data(), buffer.size());
    EXPECT_TRUE(elsewhere.ok());
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), raw.substr(chunk, buffer.size()));
  }
  CloseHandle(handle);
}

}  // namespace
