// Fuzzes reading MFT records from a volume and everything reached from them:
// fixups, the reader's checks, attribute lists into extension records, the
// pieces of a split attribute, run lists and attribute data (raw, sparse,
// compressed). The volume is record 0
// (made here: its data runs cover the whole volume as the MFT) followed by
// the input as records 1 and up, 1024 bytes each, clusters of 512 bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "ntfs/attribute_pieces.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/volume_session.h"
#include "volume/checks.h"
#include "volume/raw_io.h"
#include "volume/vcb.h"

namespace {

constexpr uint32_t kRecord = 1024;
constexpr uint32_t kCluster = 512;
constexpr size_t kMaxRecords = 32;

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Record 0: "FILE", no fixups needed (array count matches, tails equal the
// sequence number 0), one non-resident unnamed data attribute of 64 clusters at 0.
std::vector<uint8_t> RecordZero() {
  std::vector<uint8_t> r(kRecord, 0);
  std::memcpy(r.data(), "FILE", 4);
  Put(r, 4, 48, 2);
  Put(r, 6, 3, 2);
  Put(r, 0x14, 56, 2);
  Put(r, 0x16, 1, 2);
  const size_t a = 56;
  Put(r, a + 0, 0x80, 4);
  Put(r, a + 4, 0x48, 4);
  r[a + 8] = 1;
  Put(r, a + 0x20, 0x40, 2);
  Put(r, a + 0x30, kMaxRecords * kRecord, 8);
  r[a + 0x40] = 0x11;
  r[a + 0x41] = 2 * kMaxRecords;
  r[a + 0x42] = 0;
  Put(r, a + 0x48, 0xFFFFFFFF, 4);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (kMaxRecords - 1) * kRecord) size = (kMaxRecords - 1) * kRecord;
  std::vector<uint8_t> image = RecordZero();
  image.insert(image.end(), data, data + size);
  image.resize(kMaxRecords * kRecord, 0);

  int fd = memfd_create("volume", 0);
  if (fd < 0) return 0;
  if (write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
    close(fd);
    return 0;
  }
  VolumeSession session;
  VCB* Vcb = session.Vcb.get();
  Vcb->BytesPerSector = 512;
  Vcb->BytesPerCluster = kCluster;
  Vcb->BytesPerFileRecordSegment = kRecord;
  Vcb->MftStartLcn = 0;
  Vcb->TotalClusters = static_cast<int64_t>(image.size() / kCluster);
  Vcb->hVolume = fd;

  const uint32_t records = static_cast<uint32_t>((size + kRecord - 1) / kRecord);
  for (uint32_t n = 1; n <= records && n < 8; ++n) {
    try {
      MftRecordPtr record(session, n);
      if (!record.mftPtr()) continue;
      for (uint32_t type : {0x10u, 0x30u, 0x80u, 0xA0u, 0xB0u}) {
        for (int position = 0; position < 2; ++position) {
          MftRecordPtr holder;
          ByteSpan a = FindAttribute(session, record, type, nullptr, position, &holder);
          if (a.empty()) continue;
          int64_t length = Get_Attr_Datasize(a);
          if (length < 0 || length > 65536) length = 65536;
          for (bool raw : {false, true}) {
            PageBuffer whole = Find_Attr_Data(session, a, 0, static_cast<uint32_t>(length), raw);
            PageBuffer part = Find_Attr_Data(session, a, 777, 1000, raw);
          }
        }
        // Every piece of the attribute, through the attribute list, read as one.
        const AttributePieces pieces = FindAttributePieces(session, record.record(), type, nullptr, n);
        if (pieces.empty()) continue;
        for (size_t i = 1; i < pieces.all().size(); ++i)
          if (AttrTypeCode(pieces.all()[i]) != type || !AttrIsNonResident(pieces.all()[i])) __builtin_trap();
        int64_t length = Get_Attr_Datasize(pieces.first());
        if (length < 0 || length > 65536) length = 65536;
        PageBuffer whole = Find_Attr_Data(session, pieces.all(), 0, static_cast<uint32_t>(length), false);
        PageBuffer part = Find_Attr_Data(session, pieces.all(), 5000, 3000, false);
      }
    } catch (const std::exception&) {
    } catch (const FatalVolumeError&) {
      // The MFT's own extension cannot be read: the volume is given up.
    }
  }
  session.EmptyRecordCaches();
  Vcb->hVolume = 0;  // closed here, not by the session
  close(fd);
  return 0;
}
