// Fuzzes reading the MFT ahead against reading it record by record: every
// record must come out of the MFT reader the same way (bytes, messages, or
// the exception) whether a batch held it or not. The input chooses the
// geometry, the data runs of record 0 after a first run that maps records 0
// to 7, whether an attribute list hands the MFT from a chosen cluster-in-file
// on to extension record 3 (with runs of its own), and the volume's bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ntfs/mft_batch.h"
#include "ntfs/mft_record.h"
#include "ntfs/volume_session.h"
#include "ui/scripted_ui.h"

namespace {

constexpr size_t kImageBytes = 128 * 1024;
constexpr uint32_t kExtension = 3;
constexpr uint32_t kRecordsRead = 72;
constexpr size_t kRunBytes = 32;
constexpr size_t kHeader = 3 + 2 * kRunBytes;

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t at, uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A non-resident unnamed data attribute at `at` of `r` with `runs` (an end byte follows).
size_t PutData(Bytes& r, size_t at, int64_t firstVcn, const Bytes& runs) {
  const size_t length = (0x40 + runs.size() + 1 + 7) & ~size_t{7};
  Put(r, at + 0, 0x80, 4);
  Put(r, at + 4, length, 4);
  r[at + 8] = 1;
  Put(r, at + 0x10, static_cast<uint64_t>(firstVcn), 8);
  Put(r, at + 0x20, 0x40, 2);
  Put(r, at + 0x30, 1 << 20, 8);
  std::memcpy(r.data() + at + 0x40, runs.data(), runs.size());
  return at + length;
}

// A sound record of `size` bytes: "FILE", a fixup array that matches, the attributes.
Bytes Record(uint32_t size, uint32_t number, const std::vector<Bytes>& attributes) {
  Bytes r(size, 0);
  std::memcpy(r.data(), "FILE", 4);
  const uint16_t count = static_cast<uint16_t>(size / 512 + 1);
  Put(r, 4, 48, 2);
  Put(r, 6, count, 2);
  const size_t first = (48 + 2 * count + 7) & ~size_t{7};
  Put(r, 0x14, first, 2);
  Put(r, 0x16, 1, 2);
  Put(r, 0x2C, number, 4);
  size_t at = first;
  for (const Bytes& a : attributes) {
    std::memcpy(r.data() + at, a.data(), a.size());
    at += a.size();
  }
  Put(r, at, 0xFFFFFFFF, 4);
  return r;  // every stride tail is 0, the sequence number 0
}

Bytes Attribute(const Bytes& record, size_t from, size_t to) {
  return Bytes(record.begin() + from, record.begin() + to);
}

struct Outcome {
  Bytes bytes;
  std::vector<std::string> boxes;
  std::string exception;
  bool operator==(const Outcome&) const = default;
};

struct Volume {
  int fd;
  uint32_t cluster, record;
  bool raw;
};

std::vector<Outcome> ReadAll(const Volume& v, bool ahead) {
  ScriptedInterface ui;
  VolumeSession session;
  VCB& vcb = *session.Vcb;
  vcb.BytesPerSector = 512;
  vcb.BytesPerCluster = v.cluster;
  vcb.BytesPerFileRecordSegment = v.record;
  vcb.MftStartLcn = 1;
  vcb.TotalClusters = kImageBytes / v.cluster;
  vcb.IsRawVolume = v.raw;
  vcb.hVolume = v.fd;
  std::vector<Outcome> outcomes;
  try {
    MftRecordPtr record0(session, 0);
    for (uint32_t n = 1; n < kRecordsRead; ++n) {
      Outcome o;
      const size_t before = ui.boxes.size();
      try {
        if (ahead && !session.mftBatch.Holds(n)) ReadMftAhead(session, n, kRecordsRead - n);
        MftRecordPtr p(session, n);
        o.bytes.assign(p.record().begin(), p.record().end());
      } catch (const std::exception& e) {
        o.exception = e.what();
      } catch (...) {
        o.exception = "?";
      }
      for (size_t i = before; i < ui.boxes.size(); ++i) o.boxes.push_back(ui.boxes[i].caption + ui.boxes[i].text);
      outcomes.push_back(o);
    }
  } catch (...) {
  }
  session.EmptyRecordCaches();
  session.Vcb->hVolume = 0;  // closed by the caller
  return outcomes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  static const uint32_t clusters[] = {512, 1024, 2048, 4096};
  Volume v{-1, clusters[data[0] & 3], (data[0] & 4) ? 4096u : 1024u, (data[0] & 16) != 0};
  const bool split = (data[0] & 8) != 0;
  const int64_t fixedClusters = (int64_t{8} * v.record + v.cluster - 1) / v.cluster;  // records 0 to 7
  const int64_t handOver = fixedClusters + (data[1] | data[2] << 8) % 512;

  Bytes image(data + kHeader, data + std::min(size, kHeader + kImageBytes));
  image.resize(kImageBytes, 0);

  // Record 0's runs: records 0 to 7 from cluster 1, then the input's runs.
  Bytes runs0 = {0x11, static_cast<uint8_t>(fixedClusters), 0x01};
  runs0.insert(runs0.end(), data + 3, data + 3 + kRunBytes);
  const Bytes runsE(data + 3 + kRunBytes, data + 3 + 2 * kRunBytes);

  Bytes scratch(v.record, 0);
  const size_t dataEnd = PutData(scratch, 0, 0, runs0);
  std::vector<Bytes> attributes;
  if (split) {
    // The attribute list: the data from cluster-in-file 0 in record 0, from `handOver` in record 3.
    Bytes list(0x18 + 0x40, 0);
    Put(list, 0, 0x20, 4);
    Put(list, 4, list.size(), 4);
    Put(list, 0x10, 0x40, 4);
    Put(list, 0x14, 0x18, 2);
    for (int e = 0; e < 2; ++e) {
      const size_t at = 0x18 + 0x20 * e;
      Put(list, at, 0x80, 4);
      Put(list, at + 4, 0x20, 2);
      list[at + 7] = 0x1A;
      Put(list, at + 8, e == 0 ? 0 : static_cast<uint64_t>(handOver), 8);
      Put(list, at + 0x10, e == 0 ? 0 : kExtension, 8);
    }
    attributes.push_back(list);
  }
  attributes.push_back(Attribute(scratch, 0, dataEnd));
  const Bytes record0 = Record(v.record, 0, attributes);
  std::memcpy(image.data() + v.cluster, record0.data(), record0.size());
  if (split) {
    Bytes extension(v.record, 0);
    const size_t end = PutData(extension, 0, handOver, runsE);
    const Bytes record3 = Record(v.record, kExtension, {Attribute(extension, 0, end)});
    std::memcpy(image.data() + v.cluster + kExtension * v.record, record3.data(), record3.size());
  }

  v.fd = memfd_create("volume", 0);
  if (v.fd < 0) return 0;
  if (write(v.fd, image.data(), image.size()) == static_cast<ssize_t>(image.size())) {
    const std::vector<Outcome> oneByOne = ReadAll(v, false);
    const std::vector<Outcome> readAhead = ReadAll(v, true);
    if (!(oneByOne == readAhead)) __builtin_trap();
  }
  close(v.fd);
  return 0;
}
