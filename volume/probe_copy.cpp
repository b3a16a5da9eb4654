#include "volume/probe_copy.h"

#include <blkid/blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

namespace {

constexpr int64_t kBlock = 1 << 20;  // copied in whole MiB
constexpr int kMaxRounds = 64;       // of partitions found in what was copied

class Copy {
 public:
  Copy(ByteDevice& device, int fd, int64_t size) : device_(device), fd_(fd), size_(size) {}

  // Copies the MiB blocks that [offset, offset + length) touches; false when
  // the device refused one. Blocks copied before are not read again.
  bool Span(int64_t offset, int64_t length) {
    offset = std::max<int64_t>(offset, 0);
    const int64_t end = std::min(size_, length > size_ - offset ? size_ : offset + length);
    bool ok = true;
    for (int64_t block = offset / kBlock; block * kBlock < end; ++block)
      if (copied_.insert(block).second) ok = Block(block) && ok;
    return ok;
  }
  size_t blocks() const { return copied_.size(); }

 private:
  // Copies one MiB block; a piece the device cannot read is copied sector by
  // sector, and what stays unreadable stays a hole. False when any did.
  bool Block(int64_t block) {
    constexpr int64_t kPiece = 64 * 1024, kSector = 512;
    std::vector<char> buffer(kPiece);
    const int64_t end = std::min(size_, (block + 1) * kBlock);
    bool whole = true;
    for (int64_t at = block * kBlock; at < end; at += kPiece) {
      const int64_t want = std::min(end - at, kPiece);
      if (Piece(buffer.data(), at, want)) continue;
      whole = false;
      for (int64_t sector = at; sector < at + want; sector += kSector)
        Piece(buffer.data(), sector, std::min(kSector, at + want - sector));
    }
    return whole;
  }

  bool Piece(char* buffer, int64_t at, int64_t length) {
    const long got = device_.Read(buffer, static_cast<size_t>(length), at);
    if (got != length) return false;
    for (long written = 0; written < got;) {
      const ssize_t n = ::pwrite(fd_, buffer + written, static_cast<size_t>(got - written), at + written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      written += n;
    }
    return true;
  }

  ByteDevice& device_;
  int fd_;
  int64_t size_;
  std::set<int64_t> copied_;
};

// The partitions libblkid finds in `fd`, extended ones too: first byte and length.
std::vector<std::pair<int64_t, int64_t>> PartitionsOf(int fd) {
  std::vector<std::pair<int64_t, int64_t>> found;
  blkid_probe probe = blkid_new_probe();
  if (!probe) return found;
  if (blkid_probe_set_device(probe, fd, 0, 0) == 0) {
    blkid_probe_enable_superblocks(probe, 0);
    blkid_probe_enable_partitions(probe, 1);
    blkid_partlist list = blkid_probe_get_partitions(probe);
    const int count = list ? blkid_partlist_numof_partitions(list) : 0;
    for (int i = 0; i < count; ++i) {
      blkid_partition partition = blkid_partlist_get_partition(list, i);
      const blkid_loff_t start = blkid_partition_get_start(partition);  // 512-byte sectors
      const blkid_loff_t sectors = blkid_partition_get_size(partition);
      if (start < 0 || sectors <= 0 || start > INT64_MAX / 512 || sectors > INT64_MAX / 512) continue;
      found.emplace_back(start * 512, sectors * 512);
    }
  }
  blkid_free_probe(probe);
  return found;
}

}  // namespace

int ProbeCopyOf(ByteDevice& device) {
  const int64_t size = device.Size();
  const int fd = ::memfd_create("quorvel-probe", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (size <= 0 || ::ftruncate(fd, size) != 0) {
    const int saved = size <= 0 ? EIO : errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  Copy copy(device, fd, size);
  // What cannot be read stays a hole, as an unreadable sector of a disk reads
  // as nothing to libblkid.
  copy.Span(0, kBlock);
  copy.Span(size - kBlock, kBlock);
  for (int round = 0; round < kMaxRounds; ++round) {
    const size_t before = copy.blocks();
    for (const auto& [start, length] : PartitionsOf(fd)) {
      // A volume's first sectors, and an extended partition's next link,
      // which tools put at most a MiB or two before or after a partition's ends.
      copy.Span(start - kBlock, 2 * kBlock);
      if (length <= INT64_MAX - start) copy.Span(start + length - kBlock, 3 * kBlock);
    }
    if (copy.blocks() == before) break;
  }
  return fd;
}
