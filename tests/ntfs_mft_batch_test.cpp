// Reading the MFT ahead: a record the batch holds must come out of the MFT
// reader exactly as a read of its own gives it (bytes, verdict, messages with
// their cluster numbers), and without a read; a volume that cannot be read
// ahead is read record by record as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "ntfs/attributes.h"
#include "ntfs/mft_batch.h"
#include "ntfs/mft_record.h"
#include "ntfs/volume_session.h"
#include "ntfs_test_support.h"
#include "ui/scripted_ui.h"

using namespace ntfs_test;

namespace {

// ---- Counting the system reads ----

int readCount = 0;
bool failReads = false;

long CountingRead(int fd, void* buffer, size_t length, int64_t offset) {
  ++readCount;
  if (failReads) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, buffer, length, static_cast<off_t>(offset));
}

struct CountReads {
  CountReads() {
    readCount = 0;
    failReads = false;
    previous = SetReadPrimitive(&CountingRead);
  }
  ~CountReads() {
    SetReadPrimitive(previous);
    failReads = false;
  }
  ReadPrimitive previous;
};

// ---- A fragmented MFT ----

struct Geometry {
  uint32_t cluster;
  uint32_t record;
};

struct Extent {
  int64_t lcn;
  int64_t clusters;
};

// Mapping pairs with four-byte fields for `extents` (LCN deltas from 0).
Bytes RunList(const std::vector<Extent>& extents) {
  Bytes runs;
  int64_t previous = 0;
  for (const Extent& e : extents) {
    const size_t at = runs.size();
    runs.push_back(0x44);
    Put32(runs, at + 1, static_cast<uint64_t>(e.clusters));
    Put32(runs, at + 5, static_cast<uint64_t>(e.lcn - previous));
    previous = e.lcn;
  }
  return runs;
}

Bytes Value(size_t n, uint32_t seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 7 + i * 3);
  return v;
}

constexpr uint32_t kRecords = 160;    // records of the MFT's data
constexpr uint32_t kExtension = 12;   // the extension record of the split MFT

// A volume whose MFT of kRecords records lies in three extents, cut inside
// records where the clusters are smaller than a record. Split: record 0 maps
// the first extent, and extension record kExtension (listed in record 0's
// attribute list) maps the other two. Between the ordinary records are damaged
// ones of every kind the reader reports.
class FragmentedMft {
 public:
  FragmentedMft(Geometry g, bool split) : g_(g) {
    const int64_t clusters = int64_t{kRecords} * g.record / g.cluster;
    const int64_t first = clusters * 3 / 10 + 1, second = clusters * 4 / 10;
    extents_ = {{16, first}, {16 + first + 37, second}, {16 + first + 37 + second + 11, clusters - first - second}};
    image_.assign(static_cast<size_t>((extents_[2].lcn + extents_[2].clusters + 16) * g.cluster), 0xEE);

    for (uint32_t n = 1; n < kRecords; ++n) Put(n, RecordFor(n));
    const int64_t size = int64_t{kRecords} * g.record;
    if (!split) {
      Put(0, MakeRecord(g.record, {ResidentAttr(0x10, Bytes(48, 0)), NonResidentAttr(0x80, RunList(extents_), 0, size)},
                        1, 0));
      return;
    }
    const Bytes list = Concat({ListEntry(0x10, 0, 0), ListEntry(0x80, 0, 0), ListEntry(0x80, kExtension, first)});
    Put(0, MakeRecord(g.record,
                      {ResidentAttr(0x10, Bytes(48, 0)), ResidentAttr(0x20, list),
                       NonResidentAttr(0x80, RunList({extents_[0]}), 0, size)},
                      1, 0));
    Put(kExtension,
        MakeRecord(g.record, {NonResidentAttr(0x80, RunList({extents_[1], extents_[2]}), first, size)}, 1, kExtension));
  }

  // The first record mapped by the extension in the split MFT.
  uint32_t FirstExtensionRecord() const {
    return static_cast<uint32_t>((extents_[0].clusters * g_.cluster + g_.record - 1) / g_.record);
  }
  const Bytes& bytes() const { return image_; }

 private:
  Bytes RecordFor(uint32_t n) const {
    Bytes r = MakeRecord(g_.record,
                         {ResidentAttr(0x10, Bytes(48, 0)), ResidentAttr(0x80, Value(600, n))}, n % 4 == 1 ? 0 : 1, n);
    switch (n % 17) {
      case 3: r[510] ^= 0xFF; break;                        // a stride tail that does not match
      case 5: std::memcpy(r.data(), "XYZW", 4); break;      // not a record
      case 7: Put16(r, ntfs::kRecordFixupCount, 5); break;  // a count the size does not need
      case 9: Put16(r, ntfs::kRecordFixupOffset, 50); break;  // an offset repaired to 42
      case 11: std::fill(r.begin(), r.end(), 0); break;     // never written
    }
    return r;
  }
  // Writes record `n` at its place in the extents, cluster by cluster.
  void Put(uint32_t n, const Bytes& record) {
    for (uint32_t i = 0; i < g_.record; ++i) {
      int64_t vcnByte = int64_t{n} * g_.record + i;
      int64_t vcn = vcnByte / g_.cluster;
      for (const Extent& e : extents_) {
        if (vcn < e.clusters) {
          image_[static_cast<size_t>((e.lcn + vcn) * g_.cluster + vcnByte % g_.cluster)] = record[i];
          break;
        }
        vcn -= e.clusters;
      }
    }
  }

  Geometry g_;
  std::vector<Extent> extents_;
  Bytes image_;
};

// What the MFT reader gives for one record.
struct Outcome {
  Bytes bytes;  // empty: no record
  std::vector<std::string> boxes;
  bool operator==(const Outcome&) const = default;
};

// Reads records 1 to kRecords + 8 (past the MFT's data too) in order, each
// after reading the rest ahead when `ahead` is set and the batch does not
// hold it. `readsOfHeldRecords` counts the reads made for records the batch held.
std::vector<Outcome> ReadAll(const FragmentedMft& mft, Geometry g, bool ahead, int* readsOfHeldRecords = nullptr,
                             int* batches = nullptr) {
  ScriptedInterface ui;
  VolumeFile volume(mft.bytes(), g.cluster, g.record, 16);
  VolumeSession& session = volume.session();
  MftRecordPtr record0(session, 0);
  EXPECT_FALSE(record0.empty());
  CountReads counting;
  std::vector<Outcome> outcomes;
  for (uint32_t n = 1; n < kRecords + 8; ++n) {
    if (ahead && !session.mftBatch.Holds(n) && ReadMftAhead(session, n, kRecords + 8 - n) > 0 && batches) ++*batches;
    const bool held = session.mftBatch.Holds(n);
    const int readsBefore = readCount;
    const size_t boxesBefore = ui.boxes.size();
    MftRecordPtr p(session, n);
    if (held && readsOfHeldRecords) *readsOfHeldRecords += readCount - readsBefore;
    Outcome o;
    ByteSpan bytes = p.record();
    o.bytes.assign(bytes.begin(), bytes.end());
    for (size_t i = boxesBefore; i < ui.boxes.size(); ++i)
      o.boxes.push_back(ui.boxes[i].caption + ": " + ui.boxes[i].text);
    outcomes.push_back(o);
  }
  return outcomes;
}

}  // namespace

TEST(MftBatch, RecordsReadAheadAreTheRecordsReadOneByOne) {
  const Geometry geometries[] = {{512, 1024}, {1024, 1024}, {4096, 1024}, {512, 4096}, {4096, 4096}};
  for (bool split : {false, true}) {
    for (Geometry g : geometries) {
      SCOPED_TRACE(testing::Message() << (split ? "split" : "one-piece") << " MFT, clusters of " << g.cluster
                                      << ", records of " << g.record);
      FragmentedMft mft(g, split);
      const std::vector<Outcome> oneByOne = ReadAll(mft, g, false);
      int readsOfHeld = 0, batches = 0;
      const std::vector<Outcome> readAhead = ReadAll(mft, g, true, &readsOfHeld, &batches);
      ASSERT_EQ(oneByOne.size(), readAhead.size());
      for (size_t i = 0; i < oneByOne.size(); ++i) {
        EXPECT_EQ(oneByOne[i].bytes, readAhead[i].bytes) << "record " << i + 1;
        EXPECT_EQ(oneByOne[i].boxes, readAhead[i].boxes) << "record " << i + 1;
      }
      // The damaged records were reported (with the clusters they lie at).
      size_t boxes = 0;
      for (const Outcome& o : readAhead) boxes += o.boxes.size();
      EXPECT_GE(boxes, 4u * kRecords / 17);
      EXPECT_EQ(readsOfHeld, 0);
      // A batch never spans records mapped by two attributes: each
      // attribute's records take as many whole batches as they need.
      const uint32_t most = MftBatch::MaxRecords(g.record);
      auto batchesFor = [most](uint32_t records) { return static_cast<int>((records + most - 1) / most); };
      const uint32_t boundary = split ? mft.FirstExtensionRecord() : kRecords;
      EXPECT_EQ(batches, batchesFor(boundary - 1) + (split ? batchesFor(kRecords - boundary) : 0));
    }
  }
}

TEST(MftBatch, StopsWhereTheExtensionRecordTakesOver) {
  const Geometry g{512, 1024};
  FragmentedMft mft(g, true);
  ScriptedInterface ui;
  VolumeFile volume(mft.bytes(), g.cluster, g.record, 16);
  VolumeSession& session = volume.session();
  MftRecordPtr record0(session, 0);
  const uint32_t boundary = mft.FirstExtensionRecord();
  ASSERT_GT(boundary, 20u);
  EXPECT_EQ(ReadMftAhead(session, 20, 100), boundary - 20);
  EXPECT_TRUE(session.mftBatch.Holds(boundary - 1));
  EXPECT_FALSE(session.mftBatch.Holds(boundary));
  EXPECT_EQ(ReadMftAhead(session, boundary, 100), 100u);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
  // At most a batch's bytes.
  EXPECT_EQ(ReadMftAhead(session, 1, 5000), std::min<uint32_t>(boundary - 1, kMftBatchBytes / g.record));
}

TEST(MftBatch, VolumesThatCannotBeReadAheadAreReadRecordByRecord) {
  const Geometry g{512, 1024};
  struct Case {
    const char* what;
    void (*prepare)(FragmentedMft&, VolumeSession&);
  };
  const Case cases[] = {
      {"failing reads", [](FragmentedMft&, VolumeSession&) { failReads = true; }},
      {"clusters too large", [](FragmentedMft&, VolumeSession& s) { s.Vcb->BytesPerCluster = 4u << 20; }},
      {"no record 0", [](FragmentedMft&, VolumeSession& s) { s.mftrecptr[0].reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FragmentedMft mft(g, false);
    ScriptedInterface ui;
    VolumeFile volume(mft.bytes(), g.cluster, g.record, 16);
    VolumeSession& session = volume.session();
    MftRecordPtr record0(session, 0);
    record0.reset();
    CountReads counting;
    c.prepare(mft, session);
    EXPECT_EQ(ReadMftAhead(session, 1, 100), 0u);
    EXPECT_FALSE(session.mftBatch.Holds(1));
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
  }

  // A run of the MFT that a read of its own reports (a second run with a
  // cluster delta of 0): the report comes with each record's read as before,
  // never from the batch.
  FragmentedMft mft(g, false);
  ScriptedInterface ui;
  VolumeFile volume(mft.bytes(), g.cluster, g.record, 16);
  VolumeSession& session = volume.session();
  MftRecordPtr record0(session, 0);
  ByteSpan data = FindAttribute(session, record0, 0x80, u"", 0);
  uint8_t* runs = record0.mftPtr() + (data.data() - record0.record().data()) + DataAreaOffset(data);
  std::memset(runs + 9 + 5, 0, 4);
  EXPECT_EQ(ReadMftAhead(session, 1, 100), 0u);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
  MftRecordPtr record100(session, 100);  // in the second run
  EXPECT_FALSE(ui.boxes.empty());
}

TEST(MftBatch, BatchBufferIsReusedAndFreedWithTheCaches) {
  const Geometry g{4096, 1024};
  FragmentedMft mft(g, false);
  ScriptedInterface ui;
  VolumeFile volume(mft.bytes(), g.cluster, g.record, 16);
  VolumeSession& session = volume.session();
  MftRecordPtr record0(session, 0);
  ASSERT_EQ(ReadMftAhead(session, 1, 50), 50u);
  // Record 1 lies 1024 bytes into the first cluster.
  const uint8_t* buffer = session.mftBatch.RawRecord(1).data() - 1024;
  // The next batch reaches past the MFT's data: those records read as zeros,
  // not as what the buffer held before.
  ASSERT_EQ(ReadMftAhead(session, 150, 18), 18u);
  EXPECT_FALSE(session.mftBatch.Holds(1));
  EXPECT_EQ(session.mftBatch.RawRecord(150).data(), buffer + 2048);  // cluster 37, 2048 bytes in
  ByteSpan pastTheEnd = session.mftBatch.RawRecord(163);
  EXPECT_EQ(std::count(pastTheEnd.begin(), pastTheEnd.end(), 0), 1024);
  session.EmptyRecordCaches();
  EXPECT_FALSE(session.mftBatch.Holds(150));
  EXPECT_TRUE(session.mftBatch.RawRecord(150).empty());
}
