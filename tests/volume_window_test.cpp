// A volume read through a window of its source (a partition of a disk image)
// or through a byte device behind its handle: every read, the device's size
// and the boot sector's copy at the volume's end stay inside the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "tests/platform_support.h"
#include "tests/sample_support.h"
#include "ui/scripted_ui.h"
#include "volume/byte_device.h"
#include "volume/device_bytes.h"
#include "volume/raw_io.h"
#include "volume/system_services.h"
#include "volume/volume_source.h"

namespace {

// Byte i of the pattern the tests read: its position mixed down to a byte.
uint8_t PatternByte(uint64_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = PatternByte(i);
  return bytes;
}

// A byte device of the pattern, `size` bytes long.
class PatternDevice : public ByteDevice {
 public:
  explicit PatternDevice(int64_t size) : size_(size) {}
  long Read(void* buffer, size_t length, int64_t offset) override {
    if (offset >= size_) return 0;
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), size_ - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < n; ++i) out[i] = PatternByte(static_cast<uint64_t>(offset) + i);
    return static_cast<long>(n);
  }
  int64_t Size() override { return size_; }

 private:
  int64_t size_;
};

struct WindowCase {
  const char* what;
  int64_t start, length;     // the window (0, 0: the whole source)
  int64_t readAt;            // where in the volume a read of 4096 bytes begins
  uint64_t expectRead;       // the bytes it brings before it ends
  int64_t expectDeviceBytes; // VolumeDeviceBytes of the handle
};

constexpr int64_t kSourceBytes = 1 << 20;

const WindowCase kWindowCases[] = {
    {"whole source", 0, 0, 8192, 4096, kSourceBytes},
    {"window inside", 65536, 131072, 0, 4096, 131072},
    {"read inside the window", 65536, 131072, 131072 - 4096, 4096, 131072},
    {"read crossing the window's end", 65536, 131072, 131072 - 1000, 1000, 131072},
    {"read past the window's end", 65536, 131072, 131072, 0, 131072},
    {"window to the source's end", 65536, 0, kSourceBytes - 65536 - 512, 512, kSourceBytes - 65536},
    {"window longer than the source", kSourceBytes - 8192, 65536, 4096, 4096, 8192},
    {"window past the source", kSourceBytes + 512, 65536, 0, 0, 0},
};

// Checks one case against a handle opened for it.
void CheckWindow(const WindowCase& c, HANDLE handle) {
  VCB vcb;
  vcb.hVolume = handle;
  EXPECT_EQ(VolumeDeviceBytes(handle), c.expectDeviceBytes);
  std::vector<uint8_t> buffer(4096, 0xEE);
  const ReadOutcome outcome = ReadVolumeBytes(vcb, c.readAt, buffer.data(), buffer.size());
  EXPECT_EQ(outcome.BytesRead(), c.expectRead);
  EXPECT_EQ(outcome.ok(), c.expectRead == buffer.size());
  if (!outcome.ok()) {
    EXPECT_TRUE(outcome.Has(ReadFault::ShortRead));
  }
  for (uint64_t i = 0; i < c.expectRead; ++i)
    ASSERT_EQ(buffer[i], PatternByte(static_cast<uint64_t>(c.start + c.readAt) + i)) << "byte " << i;
}

}  // namespace

// The window of an image file: reads begin at its start and end at its end
// (or at the file's), and the device is as long as the part of it the file holds.
TEST(VolumeWindow, ReadsAndSizeOfAnImageFileStayInTheWindow) {
  ScratchDir dir;
  const std::vector<uint8_t> bytes = Pattern(kSourceBytes);
  WriteWholeFile(dir / "disk.img", std::string(bytes.begin(), bytes.end()));
  for (const WindowCase& c : kWindowCases) {
    SCOPED_TRACE(c.what);
    VolumeSource source;
    source.kind = VolumeSource::Kind::ImageFile;
    source.path = dir / "disk.img";
    source.letter = 'D';
    source.offset = c.start;
    source.length = c.length;
    const HANDLE handle = OpenVolumeSource(source);
    ASSERT_GE(handle, 3);
    CheckWindow(c, handle);
    EXPECT_TRUE(CloseHandle(handle));
  }
}

// The same windows over a byte device attached to a handle: the reads go to
// the device, never to the descriptor (/dev/null, which has no bytes), and
// the window is a window of the device.
TEST(VolumeWindow, AByteDeviceBehindTheHandleIsWhatItReads) {
  for (const WindowCase& c : kWindowCases) {
    SCOPED_TRACE(c.what);
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 3);
    auto device = std::make_shared<PatternDevice>(kSourceBytes);
    AttachHandleTarget(fd, HandleTarget{device, c.start, c.length});
    CheckWindow(c, fd);
    EXPECT_TRUE(CloseHandle(fd));
  }
}

// A handle closed takes its window with it: the same descriptor number, used
// again for another file, reads that file whole.
TEST(VolumeWindow, ClosingAHandleForgetsItsWindow) {
  ScratchDir dir;
  const std::vector<uint8_t> bytes = Pattern(65536);
  WriteWholeFile(dir / "a.img", std::string(bytes.begin(), bytes.end()));
  VolumeSource source;
  source.kind = VolumeSource::Kind::ImageFile;
  source.path = dir / "a.img";
  source.offset = 4096;
  source.length = 8192;
  const HANDLE windowed = OpenVolumeSource(source);
  ASSERT_GE(windowed, 3);
  EXPECT_EQ(VolumeDeviceBytes(windowed), 8192);
  ASSERT_TRUE(CloseHandle(windowed));
  const int again = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(again, windowed);  // the lowest free number comes back
  EXPECT_EQ(VolumeDeviceBytes(again), 65536);
  EXPECT_TRUE(CloseHandle(again));

  int error = 0;
  source.offset = -512;
  EXPECT_EQ(OpenVolumeSource(source, &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, EINVAL);
}

// An NTFS volume in the middle of a larger source, its sector 0 zeroed: the
// volume opens from the copy in the window's last sector (the source's last
// sector is somewhere else and holds no copy) with the geometry of the
// intact volume, and its clusters are read from the window.
TEST(VolumeWindow, NtfsOpensWithTheCopyAtTheWindowsEnd) {
  const std::string text = ReadWholeFile(SamplePath("ntfs.img"));
  ASSERT_FALSE(text.empty());
  const std::vector<uint8_t> volume(text.begin(), text.end());
  constexpr size_t kBefore = 1 << 20, kAfter = 65536;
  std::vector<uint8_t> disk(kBefore + volume.size() + kAfter);
  std::mt19937 random(7);
  for (uint8_t& b : disk) b = static_cast<uint8_t>(random());
  std::copy(volume.begin(), volume.end(), disk.begin() + kBefore);

  ScriptedInterface ui;
  std::unique_ptr<VolumeSession> intactSlot;
  VolumeSession* intact = LoadVolume(intactSlot, MemorySource(volume, 'C', "NTFS"));
  ASSERT_NE(intact, nullptr);

  std::fill(disk.begin() + kBefore, disk.begin() + kBefore + 512, 0);
  VolumeSource window = MemorySource(disk, 'D', "");
  window.offset = kBefore;
  window.length = static_cast<int64_t>(volume.size());
  std::unique_ptr<VolumeSession> slot;
  VolumeSession* session = LoadVolume(slot, window);
  ASSERT_NE(session, nullptr);
  const VCB& a = *intact->Vcb;
  const VCB& b = *session->Vcb;
  EXPECT_FALSE(b.IsFatVolume);
  EXPECT_FALSE(b.IsRawVolume);
  EXPECT_EQ(b.TotalClusters, a.TotalClusters);
  EXPECT_EQ(b.BytesPerCluster, a.BytesPerCluster);
  EXPECT_EQ(b.MftStartLcn, a.MftStartLcn);
  EXPECT_EQ(VolumeDeviceBytes(b.hVolume), static_cast<int64_t>(volume.size()));
  const std::string copy = "NTFS backup boot sector (sector " + std::to_string(volume.size() / 512 - 1) + ")";
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_NE(ui.Texts()[0].find(copy), std::string::npos) << ui.Texts()[0];

  std::vector<uint8_t> cluster(b.BytesPerCluster);
  ASSERT_TRUE(ReadClusters(b, b.MftStartLcn, cluster.data(), 1).ok());
  EXPECT_TRUE(std::equal(cluster.begin(), cluster.end(),
                         volume.begin() + static_cast<std::ptrdiff_t>(b.MftStartLcn * b.BytesPerCluster)));
  FreeVolume(slot);
  FreeVolume(intactSlot);
}
