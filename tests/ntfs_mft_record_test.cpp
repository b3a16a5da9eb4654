/*
 * Builds small NTFS images and checks how MFT records are read, validated, cached and released,
 * and how attributes are found through attribute lists. A test puts records into an MftImage,
 * builds a VolumeFile from its bytes, and then reads by constructing a MftRecordPtr on the
 * volume's session. That session is the shared state: it holds the record caches and the MFT
 * bitmap, so what a read returns or reports can depend on what was done before it. A
 * ScriptedInterface created ahead of the reads collects the message boxes, which lets a test
 * assert both the exact reports and silence. CheckMftRecord is also tested on bare bytes, without
 * a volume.
 */
#include <gtest/gtest.h>

#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/mft_record_check.h"
#include "volume/checks.h"
#include "ntfs/volume_load.h"
#include "ntfs_test_support.h"
#include "ui/scripted_ui.h"

using namespace ntfs_test;

namespace {

// A record takes two clusters, so in the one-piece MFT record n starts at cluster 8 + 2n. Record
// 21 is therefore at cluster 50, the LCN in the expected messages.
constexpr uint32_t kCluster = 512;
constexpr uint32_t kRecord = 1024;
constexpr int64_t kMftLcn = 8;
// The first half ends at cluster 135, so the second is not contiguous with it. Record 70 lies at
// cluster 412 when split, not at 148 where the first run alone would put it.
constexpr int64_t kSecondHalfLcn = 400;  // where records 64 and up live when the MFT is split
// Has to stay below 64: the extension must lie in the part record 0 maps by itself, otherwise it
// would be needed to find itself.
constexpr uint32_t kExtensionRecord = 30;

// The seed shifts the whole pattern and the step of 3 makes neighbouring bytes differ, so a wrong
// record or an unrestored tail shows up in a comparison. Values wrap at 256.
Bytes Value(size_t n, uint8_t seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 3);
  return v;
}

// Writes the update-sequence array at `usaOffset` and the protected tails.
void Protect(Bytes& r, uint16_t usaOffset, uint16_t usn = 0x0021) {
  // One sequence number plus one saved tail for each 512-byte stride: 3 for a 1024-byte record.
  const uint16_t count = static_cast<uint16_t>(r.size() / 512 + 1);
  Put16(r, ntfs::kRecordFixupOffset, usaOffset);
  Put16(r, ntfs::kRecordFixupCount, count);
  Put16(r, usaOffset, usn);
  // Each tail is saved before the sequence number overwrites it. For 1024 bytes, the words at 510
  // and 1022 go to usaOffset + 2 and + 4. The record must be complete by now, since a later write
  // over a tail would look like a torn stride.
  for (uint16_t i = 1; i < count; ++i) {
    Put16(r, usaOffset + 2 * i, Get16(r, 512 * i - 2));
    Put16(r, 512 * i - 2, usn);
  }
}

// A file record whose resident data value (600 bytes) crosses the first stride's tail.
Bytes FileRecord(uint32_t n, uint16_t flags = 1) {
  // The record number seeds the data, so reading the wrong record is noticed. Flags are 1 for a
  // file in use, 3 for a directory in use and 0 for a deleted file.
  return MakeRecord(kRecord, {ResidentAttr(0x10, Bytes(48, 0)), ResidentAttr(0x80, Value(600, static_cast<uint8_t>(n)))},
                    flags, n);
}

// A volume of 512-byte clusters whose MFT (1024-byte records, 128 of them)
// starts at cluster 8. Split: record 0 maps records 0 to 63 and, through its
// attribute list, extension record 30 maps records 64 to 127 at cluster 400.
class MftImage {
 public:
  // 600 clusters cover both layouts: the one-piece MFT ends before cluster 264 and the split one
  // before 528. Records that are not put stay all zeros, which the reader does not accept as file
  // records.
  explicit MftImage(bool split) : split_(split), image_(600 * kCluster, 0) {
    Bytes record0;
    if (!split) {
      // The run's header 0x12 means two length bytes and one offset byte: 0x0100 = 256 clusters
      // from cluster 8, which is 128 records of two clusters.
      record0 = MakeRecord(kRecord,
                           {ResidentAttr(0x10, Bytes(48, 0)),
                            NonResidentAttr(0x80, {0x12, 0x00, 0x01, 0x08}, 0, 128 * kRecord)},
                           1, 0);
    } else {
      // Each entry gives an attribute type, the record that holds it and its first cluster within
      // the attribute. The last one sends clusters from 128 on, that is records from 64 on, to the
      // extension record.
      const Bytes list = Concat({ListEntry(0x10, 0, 0), ListEntry(0x80, 0, 0), ListEntry(0x80, kExtensionRecord, 128)});
      // This run covers only 0x80 = 128 clusters from cluster 8, records 0 to 63, while the stated
      // size is still that of all 128 records.
      record0 = MakeRecord(kRecord,
                           {ResidentAttr(0x10, Bytes(48, 0)), ResidentAttr(0x20, list),
                            NonResidentAttr(0x80, {0x12, 0x80, 0x00, 0x08}, 0, 128 * kRecord)},
                           1, 0);
      // Header 0x22 has two offset bytes: 128 clusters at 0x0190 = 400. The starting cluster 128
      // must continue exactly where record 0's run stops and agree with the list entry.
      Bytes extension = MakeRecord(
          kRecord, {NonResidentAttr(0x80, {0x22, 0x80, 0x00, 0x90, 0x01}, 128, 128 * kRecord)}, 1, kExtensionRecord);
      Put(kExtensionRecord, extension);
    }
    Put(0, record0);
  }
  // There is no bounds check, so `n` has to stay below the 128 records the runs map. A second put
  // of the same number replaces the first, which is how tests damage record 0 or the extension.
  void Put(uint32_t n, const Bytes& record) {
    std::copy(record.begin(), record.end(), image_.begin() + static_cast<long>(Offset(n)));
  }
  // Must agree with the runs written by the constructor. Split, record 70 is at 400 * 512 + 6 *
  // 1024 = 210944, cluster 412; in one piece it is at 8 * 512 + 70 * 1024 = 75776, cluster 148.
  size_t Offset(uint32_t n) const {
    if (split_ && n >= 64) return kSecondHalfLcn * kCluster + (n - 64) * kRecord;
    return kMftLcn * kCluster + n * kRecord;
  }
  int64_t Lcn(uint32_t n) const { return static_cast<int64_t>(Offset(n) / kCluster); }
  const Bytes& bytes() const { return image_; }

 private:
  bool split_;
  Bytes image_;
};

// The value is copied out because the spans point into the record's buffer, and the copy may
// outlive the handle.
Bytes DataValue(const MftRecordPtr& p) {
  ByteSpan d = FindAttribute(p->m_session, p, 0x80, u"", 0);
  ByteSpan v = ResidentValue(d);
  return Bytes(v.begin(), v.end());
}

// Installs an MFT bitmap of 128 records with the given records in use; released at the end.
struct MftBitmap {
  // 16 bytes hold exactly 128 bits, lowest bit first: record 21 is bit 5 of byte 2. The session is
  // kept by reference, so this object must be declared after the volume and be destroyed before
  // it.
  MftBitmap(VolumeSession& session, std::initializer_list<uint32_t> inUse) : session(session) {
    PageBuffer bytes(16);
    for (uint32_t n : inUse) bytes.get()[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
    session.mftbitmapptr = BitVector(128, std::move(bytes));
  }
  ~MftBitmap() { session.mftbitmapptr.Release(); }
  VolumeSession& session;
};

}  // namespace

// Record 20 lies in the first half, 70 in the second and 127 is the last one, so the split pass
// needs both record 0's run and the extension's.
TEST(MftRecord, ReadsRecordsThroughTheMftRuns) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split MFT" : "one-piece MFT");
    ScriptedInterface ui;
    MftImage mft(split);
    for (uint32_t n : {20u, 70u, 127u}) mft.Put(n, FileRecord(n));
    VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn);
    for (uint32_t n : {20u, 70u, 127u}) {
      MftRecordPtr p(volume.session(), n);
      ASSERT_NE(p.mftPtr(), nullptr) << n;
      EXPECT_EQ(p->m_recordNumber, n);
      EXPECT_EQ(DataValue(p), Value(600, static_cast<uint8_t>(n))) << n;  // the stride tail is restored
    }
    if (split) {
      // Reading record 70 loaded the extension. The session's extension handle and the cache slot
      // for record 30 must share one buffer, not hold two copies.
      ASSERT_NE(volume.session().mftextptr.mftPtr(), nullptr);
      EXPECT_EQ(volume.session().mftextptr.mftPtr(), volume.session().mftrecptr[kExtensionRecord].mftPtr());
    }
    // Beyond the MFT's data: no record, and no box before the bitmap says it is in use.
    MftBitmap bitmap(volume.session(), {0, 20});
    EXPECT_EQ(MftRecordPtr(volume.session(), 500).mftPtr(), nullptr);
    // The streamed text is evaluated only when the expectation fails, so boxes[0] is not touched
    // while the list is empty. The same idiom is used throughout these tests.
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
  }
}

// Each case damages a sound record 21 and states whether it is still usable and which single box,
// if any, appears. Some header oddities are repaired: an offset or count of 0 silently, an
// unexpected offset with a message. A wrong count, a torn stride or a wrong signature rejects the
// record.
TEST(MftRecord, DamagedRecordsGiveTheReaderMessages) {
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    bool valid;
    const char* text;  // "" for no box
    const char* caption;
  } cases[] = {
      {"torn stride", [](Bytes& r) { Put16(r, 1022, 0x9999); }, false,
       "Read MFT with bad fixups, mft num = 21 at LCN 50, eyecatcher=BAAD", "Tried to read an MFT record"},
      {"not a file record", [](Bytes& r) { std::memcpy(r.data(), "ABCD", 4); }, false,
       "Read MFT: not an MFT, mft num = 21 at LCN 50, eyecatcher=ABCD", "Tried to read an MFT record"},
      {"all zeros", [](Bytes& r) { std::fill(r.begin(), r.end(), 0); }, false,
       "Read MFT: not an MFT, mft num = 21 at LCN 50, eyecatcher=", "Tried to read an MFT record"},
      {"fixup offset 0 is 42",
       [](Bytes& r) {
         // The record is rebuilt so that its array really sits at bytes 42 to 47. Zeroing the
         // header field afterwards leaves the reader to fall back on 42 by itself.
         r = MakeRecord(kRecord, {ResidentAttr(0x10, Bytes(48, 0)), ResidentAttr(0x80, Value(600, 21))}, 1, 21, false);
         Protect(r, 42);
         Put16(r, ntfs::kRecordFixupOffset, 0);
       },
       true, "", ""},
      {"unexpected fixup offset, 42 used",
       [](Bytes& r) {
         r = MakeRecord(kRecord, {ResidentAttr(0x10, Bytes(48, 0)), ResidentAttr(0x80, Value(600, 21))}, 1, 21, false);
         Protect(r, 42);
         // The array is still at 42 and only the header says 56. The message reports the offset
         // found, 56, but the data comes back intact only if the tails are taken from 42.
         Put16(r, ntfs::kRecordFixupOffset, 56);
       },
       true, "Read MFT: Fixup offset different from expected, mft num = 21 at LCN 50, fixup=56 len 3",
       "Unexpected fixup offset in MFT"},
      {"fixup count 0 is size / 512 + 1", [](Bytes& r) { Put16(r, ntfs::kRecordFixupCount, 0); }, true, "", ""},
      {"wrong fixup count", [](Bytes& r) { Put16(r, ntfs::kRecordFixupCount, 5); }, false,
       "Read MFT: Fixup length wrong, mft num = 21 at LCN 50, fixup=48 len 5", "Unexpected fixup length in MFT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedInterface ui;
    MftImage mft(false);
    Bytes r = FileRecord(21);
    c.damage(r);
    mft.Put(21, r);
    VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn);
    MftRecordPtr p(volume.session(), 21);
    EXPECT_EQ(p.mftPtr() != nullptr, c.valid);
    if (c.valid) {
      // The 600-byte value spans the tail at 510, so equality proves that the saved tail was
      // restored from the right array, not merely that the record was accepted.
      EXPECT_EQ(DataValue(p), Value(600, 21));
    }
    if (*c.text) {
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, c.text);
      EXPECT_EQ(ui.boxes[0].caption, c.caption);
      EXPECT_TRUE(ui.boxes[0].style & MB_SETFOREGROUND);
    } else {
      EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
    }
  }
}

// The record check alone, without a volume or a user interface: its verdict
// and what the reader's messages need.
TEST(CheckMftRecord, VerdictsOfDamagedRecords) {
  // `raw` matters for an all-zero record: the verdict is Empty on a raw volume and NotARecord
  // otherwise. `offsetRepaired` is separate from the verdict because a repaired record is still
  // Ok.
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    bool raw;
    RecordVerdict verdict;
    const char* eyecatcher;
    bool offsetRepaired;
  } cases[] = {
      {"sound", [](Bytes&) {}, false, RecordVerdict::Ok, "", false},
      {"torn stride", [](Bytes& r) { Put16(r, 1022, 0x9999); }, false, RecordVerdict::BadFixups, "BAAD", false},
      {"not a file record", [](Bytes& r) { std::memcpy(r.data(), "ABCD", 4); }, false, RecordVerdict::NotARecord, "ABCD",
       false},
      {"all zeros", [](Bytes& r) { std::fill(r.begin(), r.end(), 0); }, false, RecordVerdict::NotARecord, "", false},
      {"all zeros on a raw volume", [](Bytes& r) { std::fill(r.begin(), r.end(), 0); }, true, RecordVerdict::Empty, "",
       false},
      {"unexpected fixup offset",
       [](Bytes& r) {
         r = MakeRecord(kRecord, {ResidentAttr(0x10, Bytes(48, 0))}, 1, 21, false);
         Protect(r, 42);
         Put16(r, ntfs::kRecordFixupOffset, 56);
       },
       false, RecordVerdict::Ok, "", true},
      {"wrong fixup count", [](Bytes& r) { Put16(r, ntfs::kRecordFixupCount, 5); }, false, RecordVerdict::FixupLength, "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes r = FileRecord(21);
    c.damage(r);
    // The check works in place on a mutable span, restoring the tails in `r` itself, so each case
    // needs a fresh record.
    const RecordCheck check = CheckMftRecord(MutableByteSpan(r.data(), r.size()), c.raw);
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.eyecatcher, c.eyecatcher);
    EXPECT_EQ(check.fixupOffsetRepaired, c.offsetRepaired);
    if (c.offsetRepaired) {
      // Both offsets are kept: the one in the header for the message, and the one actually used
      // for the fixups.
      EXPECT_EQ(check.fixupOffsetFound, 56);
      EXPECT_EQ(check.fixupOffset, 42);
    }
    if (check.verdict == RecordVerdict::Ok) {
      EXPECT_EQ(std::memcmp(r.data(), "FILE", 4), 0);
    }
  }
}

// The same torn record 21 is read under four conditions. It is rejected in all of them; only the
// reporting changes. A box appears when there is no bitmap to consult or the bitmap marks the
// record in use, and none when it is marked free or the volume is raw.
TEST(MftRecord, BadRecordMessagesOnlyForRecordsInUse) {
  MftImage mft(false);
  Bytes torn = FileRecord(21);
  Put16(torn, 1022, 0x9999);
  mft.Put(21, torn);
  struct Case {
    const char* what;
    bool raw;
    std::initializer_list<uint32_t> inUse;
    // Says whether to install a bitmap at all. An empty `inUse` could not express that, as a
    // bitmap with no bits set is different from having none.
    bool bitmap;
    size_t boxes;
  } cases[] = {
      {"no bitmap yet", false, {}, false, 1},
      {"bitmap marks it in use", false, {0, 21}, true, 1},
      {"bitmap marks it free", false, {0}, true, 0},
      {"raw volume", true, {}, false, 0},
  };
  for (const Case& c : cases) {
    ScriptedInterface ui;
    VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn, c.raw);
    // Created after the volume and destroyed before it, because the destructor releases the bitmap
    // through the volume's session.
    std::unique_ptr<MftBitmap> bitmap(c.bitmap ? new MftBitmap(volume.session(), c.inUse) : nullptr);
    EXPECT_EQ(MftRecordPtr(volume.session(), 21).mftPtr(), nullptr) << c.what;
    EXPECT_EQ(ui.boxes.size(), c.boxes) << c.what;
  }
  // A raw volume: an all-zero record is absent, silently.
  ScriptedInterface ui;
  VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn, true);
  // Record 22 was not put into the image, so its bytes are all zeros.
  EXPECT_EQ(MftRecordPtr(volume.session(), 22).mftPtr(), nullptr);
  EXPECT_TRUE(ui.boxes.empty());
}

// Three caches are exercised: mftrecptr, indexed by record number, and two lists of recent
// records, one for files and one for directories, with the newest in slot 0.
TEST(MftRecord, CachesKeepSystemRecordsAndTheLastTenFilesAndDirectories) {
  ScriptedInterface ui;
  MftImage mft(false);
  for (uint32_t n = 100; n <= 110; ++n) mft.Put(n, FileRecord(n));
  mft.Put(111, FileRecord(111, 3));  // a directory
  mft.Put(20, FileRecord(20));
  VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn);
  VolumeSession& h = volume.session();

  {
    MftRecordPtr p(h, 20);
    EXPECT_EQ(h.mftrecptr[20].mftPtr(), p.mftPtr());
  }
  EXPECT_NE(h.mftrecptr[20].mftPtr(), nullptr);  // the cache keeps it alive
  EXPECT_EQ(MftRecordPtr(h, 20).mftPtr(), h.mftrecptr[20].mftPtr());

  for (uint32_t n = 100; n <= 110; ++n) ASSERT_NE(MftRecordPtr(h, n).mftPtr(), nullptr);
  // Eleven records went through ten slots, so slots 0 to 9 hold 110 down to 101.
  for (int i = 0; i < kLast10Slots; ++i) EXPECT_EQ(h.last10mftnum[i], 110 - i);  // 100 was dropped
  // Record 105 is in slot 5 and stays there: a hit does not move an entry to the front, as the
  // next check shows.
  EXPECT_EQ(MftRecordPtr(h, 105).mftPtr(), h.last10mftptr[5].mftPtr());  // a hit, not a new read
  EXPECT_EQ(h.last10mftnum[0], 110);

  ASSERT_NE(MftRecordPtr(h, 111).mftPtr(), nullptr);
  EXPECT_EQ(h.last10dirnum[0], 111);
  // -1 marks an unused slot. The directory went into its own list and left the file list's newest
  // entry at 110.
  EXPECT_EQ(h.last10dirnum[1], -1);
  EXPECT_EQ(h.last10mftnum[0], 110);

  // A cached record that no longer looks like one trips the cache's checks.
  h.last10dirptr[0].mftPtr()[0] = 'X';
  // The failed check is reported in a box, yet the cached record is still returned. The expected
  // text has backslashes before its quotes, and its start is left out of the comparison.
  EXPECT_NE(MftRecordPtr(h, 111).mftPtr(), nullptr);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find(
                ": strncmp((char *)last10dirptr[i].mftPtr()->MultiSectorHeader.Signature,\\\"FILE\\\",4)==0\n"),
            std::string::npos)
      << ui.boxes[0].text;

  h.EmptyRecordCaches();
  EXPECT_EQ(h.mftrecptr[20].mftPtr(), nullptr);
  EXPECT_EQ(h.last10mftnum[0], -1);
  EXPECT_EQ(h.last10dirptr[0].mftPtr(), nullptr);
}

TEST(MftRecord, RecordZeroIsAlwaysReadAgain) {
  ScriptedInterface ui;
  MftImage mft(false);
  VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn);
  MftRecordPtr first(volume.session(), 0);
  MftRecordPtr second(volume.session(), 0);
  ASSERT_NE(first.mftPtr(), nullptr);
  ASSERT_NE(second.mftPtr(), nullptr);
  // Both handles are alive here, so different addresses prove two separate buffers. Had `first`
  // been released, its memory could have been used again for the second read.
  EXPECT_NE(first.mftPtr(), second.mftPtr());
  // The newer read takes over the cache slot, while the older handle keeps its own buffer.
  EXPECT_EQ(volume.session().mftrecptr[0].mftPtr(), second.mftPtr());
  EXPECT_EQ(std::memcmp(first.mftPtr(), second.mftPtr(), kRecord), 0);
}

// Releasing the last reference to a record parks its buffer in one of four slots instead of
// freeing it at once. Five releases fill slots 0 to 3 and then replace slot 0.
TEST(MftRecord, DeadRecordBuffersAreParkedAndTheFifthReplacesSlotZero) {
  ScriptedInterface ui;
  MftImage mft(false);
  for (uint32_t n = 20; n < 25; ++n) mft.Put(n, FileRecord(n));
  VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn);
  ASSERT_NE(MftRecordPtr(volume.session(), 0).mftPtr(), nullptr);
  std::vector<uint8_t*> buffers;
  for (uint32_t n = 20; n < 25; ++n) {
    // The temporary handle dies at the end of this statement, leaving the cache slot as the only
    // owner. The raw pointer stays readable afterwards only while the buffer is parked.
    buffers.push_back(MftRecordPtr(volume.session(), n).mftPtr());
    volume.session().mftrecptr[n].reset();  // the last reference: the buffer is parked
  }
  // buffers[0] is neither compared nor read, because the fifth buffer has taken its slot.
  EXPECT_EQ(volume.vcb().pLastUsedMftBuffer[0].get(), buffers[4]);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(volume.vcb().pLastUsedMftBuffer[i].get(), buffers[i]);
  // Five bytes are compared, so the terminating zero after FREE counts too.
  EXPECT_EQ(std::memcmp(buffers[4], "FREE", 5), 0);
  EXPECT_EQ(std::memcmp(buffers[1], "FREE", 5), 0);
}

TEST(MftRecord, CountedHandleMisuseThrows) {
  MftRecordPtr empty;
  EXPECT_EQ(empty.mftPtr(), nullptr);
  try {
    (void)empty->m_recordNumber;
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Dereference of null smartptr2");
  }

  ScriptedInterface ui;
  MftImage mft(false);
  mft.Put(20, FileRecord(20));
  VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn);
  MftRecordPtr p(volume.session(), 20);
  MftRecordPtr copy = p;
  ASSERT_EQ(p->m_refCount, 3);  // p, copy and the cache slot
  copy = MftRecordPtr();
  EXPECT_EQ(p->m_refCount, 2);
  // The count is forced to invalid values below and must be put back, since `p` and the cache slot
  // still each own a reference that they release later.
  const int32_t saved = p->m_refCount;
  p->m_refCount = 0;
  try {
    p->Release();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "reference count below zero");
  }
  // Set afresh, so this check does not depend on what the failed Release left in the count.
  p->m_refCount = -1;
  EXPECT_THROW(p->AddRef(), std::runtime_error);
  p->m_refCount = saved;
}

namespace {

// An extension record of base record `base` (its base reference names it).
Bytes Extension(Bytes record, uint32_t base) {
  // A file reference holds the record number in its low 48 bits and a sequence number, here 1, in
  // the top 16.
  Put64(record, ntfs::kRecordBaseReference, base | (uint64_t{1} << 48));
  return record;
}

// Record 40 lists its data in two pieces in extension records 41 (clusters-in-file
// 0 to 15) and 42 (from 16), its name in itself.
void PutListedFile(MftImage& mft, bool nonResidentList, Bytes list) {
  // A list on disk is one cluster at 0x7F = 127, the largest cluster a one-byte run offset can
  // name, because offsets are signed. The caller has to write the list's bytes there.
  Bytes listAttr = nonResidentList ? NonResidentAttr(0x20, {0x11, 0x01, 0x7F}, 0, static_cast<int64_t>(list.size()))
                                   : ResidentAttr(0x20, list);
  mft.Put(40, MakeRecord(kRecord, {ResidentAttr(0x10, Bytes(48, 0)), listAttr, ResidentAttr(0x30, Bytes(66, 0x30))}, 1, 40));
  // 0x10 = 16 clusters at 0x50, followed in record 42 by 4 clusters from 16 on, 20 in total. These
  // clusters overlap the MFT, which does not matter because the tests look up the attributes
  // without reading their data.
  mft.Put(41, Extension(MakeRecord(kRecord, {NonResidentAttr(0x80, {0x11, 0x10, 0x50}, 0, 20 * kCluster)}, 1, 41), 40));
  mft.Put(42, Extension(MakeRecord(kRecord, {NonResidentAttr(0x80, {0x11, 0x04, 0x60}, 16, 20 * kCluster)}, 1, 42), 40));
}

Bytes FileList() {
  return Concat({ListEntry(0x10, 40, 0), ListEntry(0x20, 40, 0), ListEntry(0x30, 40, 0), ListEntry(0x80, 41, 0),
                 ListEntry(0x80, 42, 16)});
}

int64_t FirstVcn(ByteSpan a) { return static_cast<int64_t>(le64(a, ntfs::kAttrFirstVcn)); }

}  // namespace

TEST(FindAttribute, FollowsTheAttributeListIntoExtensionRecords) {
  for (bool nonResidentList : {false, true}) {
    SCOPED_TRACE(nonResidentList ? "list on disk" : "resident list");
    ScriptedInterface ui;
    MftImage mft(false);
    PutListedFile(mft, nonResidentList, FileList());
    Bytes image = mft.bytes();
    const Bytes list = FileList();
    // Fills the cluster that the non-resident list points to. The resident pass does not use it.
    // Cluster 127 belongs to record 59, which this test leaves unused.
    std::copy(list.begin(), list.end(), image.begin() + 0x7F * kCluster);
    VolumeFile volume(image, kCluster, kRecord, kMftLcn);
    VolumeSession& h = volume.session();
    MftRecordPtr record(h, 40);
    ASSERT_NE(record.mftPtr(), nullptr);

    MftRecordPtr holder;
    ByteSpan first = FindAttribute(h, record, 0x80, u"", 0, &holder);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(FirstVcn(first), 0);
    // Reading 41 again gives the cached buffer, so equal addresses identify the holder as that
    // record.
    EXPECT_EQ(holder.mftPtr(), MftRecordPtr(h, 41).mftPtr());
    ByteSpan second = FindAttribute(h, record, 0x80, nullptr, 1, &holder);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(FirstVcn(second), 16);
    EXPECT_EQ(holder.mftPtr(), MftRecordPtr(h, 42).mftPtr());
    EXPECT_TRUE(FindAttribute(h, record, 0x80, nullptr, 2).empty());
    EXPECT_TRUE(FindAttribute(h, record, 0x80, u"$Bad", 0).empty());
    // The file name is looked up through the list too; this one lies in the record itself.
    ByteSpan name = FindAttribute(h, record, 0x30, nullptr, 0, &holder);
    ASSERT_FALSE(name.empty());
    // The holder still referred to record 42 from the lookup before; a match in the base record
    // itself must clear it.
    EXPECT_EQ(holder.mftPtr(), nullptr);
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
  }
}

// A file whose base record was full keeps its name in an extension record;
// an extension record that names another base record (reused by another file
// after this one was deleted) holds nothing of this file.
TEST(FindAttribute, FileNamesInExtensionRecordsAndReusedExtensionRecords) {
  ScriptedInterface ui;
  MftImage mft(false);
  // The file name is listed in record 43 rather than in the base record, and the second data piece
  // in record 42, which now belongs to another file.
  const Bytes list = Concat({ListEntry(0x10, 40, 0), ListEntry(0x30, 43, 0), ListEntry(0x80, 41, 0), ListEntry(0x80, 42, 16)});
  mft.Put(40, MakeRecord(kRecord, {ResidentAttr(0x10, Bytes(48, 0)), ResidentAttr(0x20, list)}, 0, 40));
  mft.Put(41, Extension(MakeRecord(kRecord, {NonResidentAttr(0x80, {0x11, 0x10, 0x50}, 0, 20 * kCluster)}, 0, 41), 40));
  // Record 42 now belongs to file 77.
  mft.Put(42, Extension(MakeRecord(kRecord, {NonResidentAttr(0x80, {0x11, 0x04, 0x60}, 16, 20 * kCluster)}, 1, 42), 77));
  mft.Put(43, Extension(MakeRecord(kRecord, {ResidentAttr(0x30, Bytes(66, 0x30))}, 0, 43), 40));
  VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn);
  VolumeSession& h = volume.session();
  MftRecordPtr record(h, 40);
  ASSERT_NE(record.mftPtr(), nullptr);
  MftRecordPtr holder;
  EXPECT_FALSE(FindAttribute(h, record, 0x30, nullptr, 0, &holder).empty());
  EXPECT_EQ(holder.mftPtr(), MftRecordPtr(h, 43).mftPtr());
  EXPECT_FALSE(FindAttribute(h, record, 0x80, u"", 0).empty());
  // The list still names record 42, but its base reference is 77, not 40, so the second piece
  // counts as absent while the first is still found.
  EXPECT_TRUE(FindAttribute(h, record, 0x80, nullptr, 1).empty());
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
}

TEST(FindAttribute, DamagedAttributeListsEndTheSearch) {
  // Entries are 0x20 bytes long, so 0x20 * 3 is the fourth, the first data entry; + 4 is its
  // length and + 6 its name length in characters. A length of 0 must not make the search loop, and
  // 200 characters would take 400 bytes of a 32-byte entry.
  struct Case {
    const char* what;
    Bytes list;
  } cases[] = {
      {"entry length 0", [] { Bytes l = FileList(); Put16(l, 0x20 * 3 + 4, 0); return l; }()},
      {"entry longer than the list", [] { Bytes l = FileList(); Put16(l, 0x20 * 3 + 4, 0xFFF0); return l; }()},
      {"entry names a record that is not there", Concat({ListEntry(0x10, 40, 0), ListEntry(0x80, 99, 0)})},
      {"entry names a record past the MFT", Concat({ListEntry(0x10, 40, 0), ListEntry(0x80, 0x7FFFFFFF, 0)})},
      {"entry name past the entry", [] { Bytes l = FileList(); l[0x20 * 3 + 6] = 200; return l; }()},
  };
  for (const Case& c : cases) {
    ScriptedInterface ui;
    MftImage mft(false);
    PutListedFile(mft, false, c.list);
    VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn);
    // Record 99 is all zeros and is marked free here, so failing to read it stays silent. Without
    // a bitmap the reader would show a box.
    MftBitmap bitmap(volume.session(), {0, 40, 41, 42});
    MftRecordPtr record(volume.session(), 40);
    ASSERT_NE(record.mftPtr(), nullptr) << c.what;
    EXPECT_TRUE(FindAttribute(volume.session(), record, 0x80, u"", 0).empty()) << c.what;
    EXPECT_TRUE(ui.boxes.empty()) << c.what << ": " << ui.boxes[0].text;
  }
}

// The MFT extension that maps a record cannot be read: the volume cannot be
// gone on with, and the reader throws the fatal-volume exception.
TEST(MftRecord, UnreadableMftExtensionIsFatal) {
  MftImage mft(true);
  Bytes broken(kRecord, 0);
  mft.Put(kExtensionRecord, broken);
  // Record 70 itself is sound, so the failure can only come from the zeroed extension needed to
  // locate it.
  mft.Put(70, FileRecord(70));
  {
    ScriptedInterface ui;
    VolumeFile volume(mft.bytes(), kCluster, kRecord, kMftLcn);
    try {
      MftRecordPtr p(volume.session(), 70);
      ADD_FAILURE() << "the record was read";
    } catch (const FatalVolumeError& e) {
      EXPECT_EQ(e.text(), "Couldn't read MFT extension");
      EXPECT_EQ(e.caption(), "Fatal Error");
    }
  }

  // An extension that would need itself to be read: the reading stops
  // instead of recursing without end.
  MftImage loop(true);
  // Record 70 starts at cluster 140 of the MFT's data, inside the part from 128 on that this list
  // says record 70 maps. Locating it therefore requires having read it already.
  const Bytes list = Concat({ListEntry(0x10, 0, 0), ListEntry(0x80, 0, 0), ListEntry(0x80, 70, 0)});
  loop.Put(0, MakeRecord(kRecord,
                         {ResidentAttr(0x10, Bytes(48, 0)), ResidentAttr(0x20, list),
                          NonResidentAttr(0x80, {0x12, 0x80, 0x00, 0x08}, 0, 128 * kRecord)},
                         1, 0));
  loop.Put(70, FileRecord(70));
  ScriptedInterface ui;
  VolumeFile volume(loop.bytes(), kCluster, kRecord, kMftLcn);
  EXPECT_THROW(MftRecordPtr(volume.session(), 70), FatalVolumeError);
}
