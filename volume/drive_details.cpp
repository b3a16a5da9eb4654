/*
 * Gathers the size and label shown for an entry of the drive table, and the text that names its
 * source. The kind of entry decides where they come from: summed stretches for unpartitioned
 * space, libewf for an E01 image, a window for a partition inside a disk, sysfs and udev for a
 * block device, stat for a plain file. Labels are read by libblkid and pass through
 * DisplayableLabel, because they are bytes from a disk that may hold anything. What cannot be
 * found out leaves its field at the default instead of raising an error.
 */
#include "volume/drive_details.h"

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "volume/drive_table.h"
#include "volume/ewf_image.h"
#include "volume/probe_copy.h"
#include "volume/system_services.h"

namespace {

// Counts characters, not bytes: a label of 64 four-byte characters takes 256 bytes.
constexpr size_t kMaxLabelCharacters = 64;
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

uint64_t BlockDeviceBytes(uint64_t deviceNumber) {
  std::ifstream in("/sys/dev/block/" + std::to_string(major(deviceNumber)) + ":" +
                   std::to_string(minor(deviceNumber)) + "/size");
  uint64_t sectors = 0;
  if (!(in >> sectors)) return 0;
  // A count whose product would overflow 64 bits gives 0, the same as a size that cannot be read.
  return sectors > UINT64_MAX / 512 ? 0 : sectors * 512;  // sysfs counts 512-byte sectors
}

// The label libblkid finds in `path`, or in its window of `length` bytes from
// `offset` when `length` is not 0.
std::string ProbedLabel(const std::string& path, int64_t offset = 0, int64_t length = 0) {
  blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
  if (!probe) return std::string();
  // The probe opened the file itself and owns that descriptor; here it is only narrowed to the
  // partition, so that offsets count from the partition's start.
  if (length > 0 && blkid_probe_set_device(probe, blkid_probe_get_fd(probe), offset, length) != 0) {
    blkid_free_probe(probe);
    return std::string();
  }
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
  std::string label;
  // Only 0 means one clear result. Nothing found, an error, or signatures of several file systems
  // at once all leave the label empty.
  if (blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    // The value points into the probe's memory, so it is copied before the probe is freed.
    if (blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value) label = value;
  }
  blkid_free_probe(probe);
  return label;
}

// The label libblkid finds in the window of what `fd` reads (0 and 0: all of it).
std::string ProbedDescriptorLabel(int fd, int64_t offset, int64_t length) {
  blkid_probe probe = blkid_new_probe();
  if (!probe) return std::string();
  std::string label;
  // A descriptor set this way still belongs to the caller; freeing the probe does not close it.
  if (blkid_probe_set_device(probe, fd, offset, length) == 0) {
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    const char* value = nullptr;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value)
      label = value;
  }
  blkid_free_probe(probe);
  return label;
}

std::string UdevLabel(uint64_t deviceNumber) {
  std::ifstream in("/run/udev/data/b" + std::to_string(major(deviceNumber)) + ":" +
                   std::to_string(minor(deviceNumber)));
  std::string line;
  // The record holds one property to a line, and 14 is the length of the prefix cut off.
  while (std::getline(in, line))
    if (line.rfind("E:ID_FS_LABEL=", 0) == 0) return line.substr(14);
  return std::string();
}

// The length of the well-formed UTF-8 sequence at `pos`, 0 when malformed.
size_t SequenceLength(const std::string& s, size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  // The lead byte's high bits give the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. A
  // continuation byte such as 0xA9 cannot lead and gives 0.
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || pos + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return 0;
  const auto second = length > 1 ? static_cast<unsigned char>(s[pos + 1]) : 0;
  if (length == 2 && lead < 0xC2) return 0;                                       // overlong
  if (length == 3 && ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))) return 0;  // overlong, surrogate
  // Rejects four-byte forms of characters below U+10000 and values above U+10FFFF, the end of
  // Unicode.
  if (length == 4 && ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90) || lead > 0xF4)) return 0;
  return length;
}

}  // namespace

DriveDetails DescribeDrive(const DriveEntry& drive) {
  DriveDetails details;
  // Tested first, so that free space inside an E01 image is not probed for a label either.
  if (!drive.unpartitioned.empty()) {
    // What lies outside the partitions: no volume, no label.
    for (const ByteStretch& stretch : drive.unpartitioned) details.sizeBytes += static_cast<uint64_t>(stretch.length);
    return details;
  }
  if (drive.isEwfImage) {
    // The media's size and label, not the E01 file's, read through libewf:
    // the image the table holds open when it has it.
    std::unique_ptr<EwfImage> opened;
    // The cast gives null for an empty pointer as well as for another kind of device. The image is
    // then opened here, and `opened` keeps it alive until the function returns.
    EwfImage* image = dynamic_cast<EwfImage*>(drive.ewf.get());
    if (!image) {
      opened = EwfImage::Open(drive.source, nullptr, nullptr);
      image = opened.get();
    }
    if (!image) return details;
    details.sizeBytes = static_cast<uint64_t>(drive.length > 0 ? drive.length : image->Size());
    const int copy = ProbeCopyOf(*image);
    // Without a descriptor to probe, the size still stands and only the label stays empty.
    if (copy >= 0) {
      details.label = DisplayableLabel(ProbedDescriptorLabel(copy, drive.offset, drive.length));
      ::close(copy);
    }
  } else if (drive.length > 0) {
    details.sizeBytes = static_cast<uint64_t>(drive.length);  // a partition read as a window of its disk
    details.label = DisplayableLabel(ProbedLabel(drive.source, drive.offset, drive.length));
  } else if (drive.isBlockDevice) {
    details.sizeBytes = BlockDeviceBytes(drive.deviceNumber);
    std::string label = ProbedLabel(drive.source);
    // udev's record can still name the volume when the probe yields nothing, for instance because
    // the node may not be opened.
    if (label.empty()) label = UdevLabel(drive.deviceNumber);
    details.label = DisplayableLabel(label);
  } else {
    struct stat st;
    if (::stat(drive.source.c_str(), &st) == 0 && st.st_size > 0) details.sizeBytes = static_cast<uint64_t>(st.st_size);
    details.label = DisplayableLabel(ProbedLabel(drive.source));
  }
  return details;
}

std::string DriveSourceText(const DriveEntry& drive) {
  // A partition with its own device node has length 0 and goes by its path alone; one read as a
  // window needs the number, as in "disk.img partition 2".
  if (drive.length > 0 && drive.partition > 0) return drive.source + " partition " + std::to_string(drive.partition);
  if (!drive.unpartitioned.empty()) return drive.source + " unpartitioned space";
  return drive.source;
}

std::string DisplayableLabel(const std::string& raw) {
  std::string out;
  size_t characters = 0;
  // Each replacement counts as a character too, so the limit also holds for a label of nothing but
  // bad bytes.
  for (size_t pos = 0; pos < raw.size() && characters < kMaxLabelCharacters; ++characters) {
    const size_t length = SequenceLength(raw, pos);
    const auto lead = static_cast<unsigned char>(raw[pos]);
    if (length == 0 || (length == 1 && (lead < 0x20 || lead == 0x7F))) {
      // Only one byte is skipped, so that reading picks up again at the next valid character: "A",
      // 0xFF, "B" keeps both letters around one replacement.
      out += kReplacement;
      ++pos;
    } else {
      out.append(raw, pos, length);
      pos += length;
    }
  }
  return out;
}
