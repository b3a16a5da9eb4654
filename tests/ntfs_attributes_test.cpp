#include <gtest/gtest.h>

#include <memory>

#include "ntfs/attributes.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/runlist.h"
#include "ntfs_test_support.h"
#include "ui/scripted_ui.h"

using namespace ntfs_test;

namespace {

// A session with no volume open: enough for records and resident attributes.
VolumeSession& NoVolume() {
  static VolumeSession session;
  return session;
}

const Bytes kHello = {'h', 'e', 'l', 'l', 'o'};

// A record like the bad-cluster file's: standard information, a file name,
// an unnamed resident data attribute, a non-resident one named "$Bad", a bitmap.
Bytes BadClusterLikeRecord() {
  return MakeRecord(1024,
                    {ResidentAttr(0x10, Bytes(48, 1)), ResidentAttr(0x30, Bytes(70, 2)), ResidentAttr(0x80, kHello),
                     NonResidentAttr(0x80, {0x11, 0x04, 0x20}, 0, 4 * 512, u"$Bad"), ResidentAttr(0xB0, Bytes(8, 0xFF))},
                    1, 8, false);
}

// Byte i of cluster c of the pattern volume.
uint8_t Pattern(int64_t c, size_t i) { return static_cast<uint8_t>(c * 31 + i * 7 + 1); }

Bytes PatternVolume(int clusters, uint32_t bytesPerCluster) {
  Bytes v(static_cast<size_t>(clusters) * bytesPerCluster);
  for (int c = 0; c < clusters; ++c)
    for (size_t i = 0; i < bytesPerCluster; ++i) v[c * bytesPerCluster + i] = Pattern(c, i);
  return v;
}

Bytes ClusterBytes(int64_t c, uint32_t bytesPerCluster = 512) {
  Bytes b(bytesPerCluster);
  for (size_t i = 0; i < b.size(); ++i) b[i] = Pattern(c, i);
  return b;
}

Bytes Read(VolumeSession& session, ByteSpan attr, int64_t offset, uint32_t length, bool raw) {
  PageBuffer b = Find_Attr_Data(session, attr, offset, length, raw);
  return b ? Bytes(b.get(), b.get() + length) : Bytes();
}

// The volume cluster a read of the range begins at.
int64_t StartLcn(VolumeSession& session, ByteSpan attr, int64_t offset, uint32_t length) {
  int64_t lcn = -1;
  Find_Attr_Data(session, attr, offset, length, false, &lcn);
  return lcn;
}

}  // namespace

TEST(FindAttribute, SelectsByTypePositionAndName) {
  ScriptedInterface ui;
  const Bytes record = BadClusterLikeRecord();
  struct Case {
    uint32_t type;
    const char16_t* name;
    int position;
    bool found;
    std::u16string foundName;
    bool nonResident;
  } cases[] = {
      {0x80, u"$Bad", 1, true, u"$Bad", true},
      {0x80, u"$BAD", 1, true, u"$Bad", true},  // names compare ignoring case
      {0x80, u"$Bad", 0, false, u"", false},    // the first data attribute is unnamed
      {0x80, nullptr, 1, true, u"$Bad", true},
      {0x80, u"", 0, true, u"", false},
      {0x80, u"", 1, false, u"", false},
      {0x80, nullptr, 2, false, u"", false},
      {0x80, u"$Ba", 1, false, u"", false},
      {0x10, nullptr, 0, true, u"", false},
      {0xB0, nullptr, 0, true, u"", false},
      {0x90, nullptr, 0, false, u"", false},  // absent, between present types
      {0xC0, nullptr, 0, false, u"", false},  // above every type present
  };
  for (const Case& c : cases) {
    ByteSpan a = FindAttribute(NoVolume(), record, c.type, c.name, c.position);
    ASSERT_EQ(!a.empty(), c.found) << std::hex << c.type << " position " << c.position;
    if (!c.found) continue;
    EXPECT_EQ(AttrTypeCode(a), c.type);
    EXPECT_EQ(AttrName(a), c.foundName);
    EXPECT_EQ(AttrIsNonResident(a), c.nonResident);
  }
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(FindAttribute(NoVolume(), ByteSpan(), 0x80, nullptr, 0).empty());
}

TEST(FindAttribute, DamagedAttributeHeadersEndTheWalk) {
  ScriptedInterface ui;
  const Bytes good = BadClusterLikeRecord();
  const size_t first = le16(good, ntfs::kRecordFirstAttribute);
  const size_t second = first + le32(good, first + 4);
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    bool dataFound;
  } cases[] = {
      {"second attribute of length 0", second + 4, 0, false},
      {"second attribute past the record's end", second + 4, 0x10000, false},
      {"second attribute shorter than a header", second + 4, 8, false},
      {"first attribute offset past the record", ntfs::kRecordFirstAttribute, 1020, false},
      {"length of 0xFFFFFFFF", second + 4, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    Bytes r = good;
    if (c.offset == ntfs::kRecordFirstAttribute)
      Put16(r, c.offset, c.value);
    else
      Put32(r, c.offset, c.value);
    EXPECT_EQ(!FindAttribute(NoVolume(), r, 0x80, nullptr, 0).empty(), c.dataFound) << c.what;
  }
  // A name outside its attribute matches no wanted name, but any-name finds it.
  Bytes r = good;
  const size_t bad = second + le32(good, second + 4) + le32(good, second + le32(good, second + 4) + 4);
  ASSERT_EQ(le32(r, bad), 0x80u);
  ASSERT_EQ(r[bad + ntfs::kAttrNameLength], 4);
  Put16(r, bad + ntfs::kAttrNameOffset, 0xFFF0);
  EXPECT_TRUE(FindAttribute(NoVolume(), r, 0x80, u"$Bad", 1).empty());
  EXPECT_FALSE(FindAttribute(NoVolume(), r, 0x80, nullptr, 1).empty());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(FindAttribute, ChecksSignatureAndFirstAttributeOffset) {
  Bytes notFile = BadClusterLikeRecord();
  std::memcpy(notFile.data(), "BAAD", 4);
  {
    ScriptedInterface ui;
    EXPECT_FALSE(FindAttribute(NoVolume(), notFile, 0x80, nullptr, 0).empty());  // Ignore goes on
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find(
                  ": strncmp((char *)mftptr->MultiSectorHeader.Signature,\\\"FILE\\\",4)==0\n"),
              std::string::npos)
        << ui.boxes[0].text;
    EXPECT_EQ(ui.boxes[0].caption, "Application Internal Error");
  }
  {
    ScriptedInterface ui;
    ui.boxAnswers = {IDABORT};
    EXPECT_THROW(FindAttribute(NoVolume(), notFile, 0x80, nullptr, 0), std::exception);
  }
  Bytes far = BadClusterLikeRecord();
  Put16(far, ntfs::kRecordFirstAttribute, 1024);
  ScriptedInterface ui;
  EXPECT_TRUE(FindAttribute(NoVolume(), far, 0x80, nullptr, 0).empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find(": mftptr->FirstAttributeOffset < 1024\n"), std::string::npos);
}

TEST(AttributeValues, ResidentValueDataAreaAndSize) {
  const Bytes resident = ResidentAttr(0x80, kHello);
  ByteSpan value = ResidentValue(resident);
  EXPECT_EQ(Bytes(value.begin(), value.end()), kHello);
  ByteSpan tail = ResidentValue(resident, 2);
  EXPECT_EQ(Bytes(tail.begin(), tail.end()), (Bytes{'l', 'l', 'o'}));
  EXPECT_TRUE(ResidentValue(resident, 5).empty());
  EXPECT_EQ(Get_Attr_Datasize(resident), 5);
  EXPECT_EQ(Find_Attr_DataArea(resident).data(), resident.data() + 0x18);

  Bytes lying = resident;  // claims a value longer than the attribute
  Put32(lying, ntfs::kAttrResidentValueLength, 5000);
  EXPECT_EQ(ResidentValue(lying).size(), lying.size() - 0x18);

  const Bytes named = NonResidentAttr(0x80, {0x11, 0x01, 0x05}, 0, 123456789012, u"$Bad");
  EXPECT_EQ(Get_Attr_Datasize(named), 123456789012);
  EXPECT_EQ(Find_Attr_DataArea(named).data(), named.data() + le16(named, ntfs::kAttrRunListOffset));
  Bytes noRunOffset = named;
  Put16(noRunOffset, ntfs::kAttrRunListOffset, 0);
  EXPECT_EQ(Find_Attr_DataArea(noRunOffset).data(), noRunOffset.data() + 0x40 + 8);
  try {
    ResidentValue(named);
    FAIL() << "a non-resident attribute has no resident value";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Attribute is non-resident");
  }
  EXPECT_EQ(Get_Attr_Datasize(ByteSpan()), 0);
  EXPECT_TRUE(Find_Attr_DataArea(ByteSpan()).empty());
}

TEST(FindAttrData, ResidentAndWithoutVolume) {
  const Bytes resident = ResidentAttr(0x80, kHello);
  EXPECT_EQ(Read(NoVolume(), resident, 1, 3, false), (Bytes{'e', 'l', 'l'}));
  EXPECT_EQ(Read(NoVolume(), resident, 3, 4, true), (Bytes{'l', 'o', 0, 0}));
  EXPECT_FALSE(Find_Attr_Data(NoVolume(), ByteSpan(), 0, 10, false));

  VolumeFile volume(PatternVolume(8, 512), 512, 1024, 0);
  const Bytes nonResident = NonResidentAttr(0x80, {0x11, 0x01, 0x02}, 0, 512);
  try {
    PageBuffer b = Find_Attr_Data(NoVolume(), nonResident, 0, 10, false);
    FAIL() << "no volume handle";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Can Find_Attr_Data due to no hFile open on volume");
  }
}

TEST(FindAttrData, PlainSparseAndRawReads) {
  ScriptedInterface ui;
  VolumeFile volume(PatternVolume(64, 512), 512, 1024, 0);
  // 3 clusters at 10, a sparse run of 2, 2 clusters at 20.
  const Bytes sparse =
      NonResidentAttr(0x80, {0x11, 0x03, 0x0A, 0x01, 0x02, 0x11, 0x02, 0x0A}, 0, 7 * 512, u"", ntfs::kAttrFlagSparse);
  VolumeSession& h = volume.session();

  const Bytes zeros(512, 0);
  EXPECT_EQ(Read(h, sparse, 0, 7 * 512, false),
            Concat({ClusterBytes(10), ClusterBytes(11), ClusterBytes(12), zeros, zeros, ClusterBytes(20), ClusterBytes(21)}));
  // Raw: the clusters on disk one after another.
  EXPECT_EQ(Read(h, sparse, 0, 5 * 512, true),
            Concat({ClusterBytes(10), ClusterBytes(11), ClusterBytes(12), ClusterBytes(20), ClusterBytes(21)}));

  // Offset 100, length 10: a fresh buffer from byte 100 of the first cluster.
  const Bytes c10 = ClusterBytes(10), c20 = ClusterBytes(20);
  EXPECT_EQ(Read(h, sparse, 100, 10, false), Bytes(c10.begin() + 100, c10.begin() + 110));
  EXPECT_EQ(StartLcn(h, sparse, 100, 10), 10);
  // Unaligned across a cluster boundary, and starting in a later run.
  const Bytes across = Concat({ClusterBytes(12), zeros});
  EXPECT_EQ(Read(h, sparse, 2 * 512 + 500, 30, false), Bytes(across.begin() + 500, across.begin() + 530));
  EXPECT_EQ(Read(h, sparse, 5 * 512 + 1, 3, false), Bytes(c20.begin() + 1, c20.begin() + 4));
  EXPECT_EQ(StartLcn(h, sparse, 5 * 512 + 1, 3), 20);
  EXPECT_EQ(StartLcn(h, sparse, 3 * 512, 512), 0);  // a sparse stretch reads nothing from the disk
  // Past the runs: zeros.
  EXPECT_EQ(Read(h, sparse, 9 * 512, 512, false), zeros);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(FindAttrData, ClustersOutsideTheVolumeReadAsZeros) {
  ScriptedInterface ui;
  VolumeFile volume(PatternVolume(64, 512), 512, 1024, 0);
  // 2 clusters at 63 (the second is past the end), then 1 at 63 - 100 (negative).
  const Bytes attr = NonResidentAttr(0x80, {0x11, 0x02, 0x3F, 0x11, 0x01, 0x9C}, 0, 3 * 512);
  EXPECT_EQ(Read(volume.session(), attr, 0, 3 * 512, false), Concat({ClusterBytes(63), Bytes(1024, 0)}));
  EXPECT_EQ(Read(volume.session(), attr, 0, 3 * 512, true), Concat({ClusterBytes(63), Bytes(1024, 0)}));
  EXPECT_TRUE(ui.boxes.empty());
}

namespace {

// An LZNT1 stream of 11 clusters of 512 bytes: a stored chunk of 4096 bytes,
// then a chunk of 1200 literal bytes.
Bytes ElevenClusterStream(Bytes& plain) {
  Bytes stored(4096);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 13 + 5);
  Bytes literals;
  Bytes second;
  for (int g = 0; g < 150; ++g) {
    literals.push_back(0x00);
    for (int j = 0; j < 8; ++j) {
      uint8_t b = static_cast<uint8_t>(g * 8 + j + 0x40);
      literals.push_back(b);
      second.push_back(b);
    }
  }
  Bytes stream;
  Put16(stream, 0, 0x3000 | 4095);
  stream.insert(stream.end(), stored.begin(), stored.end());
  Bytes h;
  Put16(h, 0, 0xB000 | (literals.size() - 1));
  stream.insert(stream.end(), h.begin(), h.end());
  stream.insert(stream.end(), literals.begin(), literals.end());
  stream.resize(11 * 512, 0);
  plain = Concat({stored, second});
  plain.resize(16 * 512, 0);
  return stream;
}

}  // namespace

TEST(FindAttrData, CompressedUnitsAreDecompressed) {
  ScriptedInterface ui;
  Bytes image = PatternVolume(128, 512);
  Bytes plain;
  const Bytes stream = ElevenClusterStream(plain);
  std::copy(stream.begin(), stream.end(), image.begin() + 30 * 512);
  VolumeFile volume(image, 512, 1024, 0);
  VolumeSession& h = volume.session();
  // Unit 0: 11 clusters at 30 and 5 sparse. Unit 1: 16 clusters at 60, stored
  // plain. Unit 2: sparse.
  const Bytes attr = NonResidentAttr(0x80, {0x11, 0x0B, 0x1E, 0x01, 0x05, 0x11, 0x10, 0x1E, 0x01, 0x10}, 0,
                                     48 * 512, u"", ntfs::kAttrFlagCompressed, 4);
  size_t cursor = kRunListStart;
  ::Run run;
  ASSERT_TRUE(NextRun(attr, cursor, run, false));
  EXPECT_EQ(run.length, 11);
  EXPECT_EQ(run.compressedTail, 5);

  Bytes unit1;
  for (int c = 60; c < 76; ++c) unit1 = Concat({unit1, ClusterBytes(c)});
  const Bytes whole = Concat({plain, unit1, Bytes(16 * 512, 0)});
  EXPECT_EQ(Read(h, attr, 0, 48 * 512, false), whole);
  // Ranges that start or end inside a unit give that part of the unit.
  struct Range {
    int64_t offset;
    uint32_t length;
  } ranges[] = {{0, 512}, {3 * 512, 512}, {4000, 300}, {15 * 512, 1024}, {16 * 512 + 7, 9}, {20 * 512, 40 * 512 - 20 * 512}};
  for (const Range& r : ranges)
    EXPECT_EQ(Read(h, attr, r.offset, r.length, false), Bytes(whole.begin() + r.offset, whole.begin() + r.offset + r.length))
        << r.offset;
  // One cluster at a time, as the recovery reads, and back again.
  for (int pass = 0; pass < 2; ++pass)
    for (int c = 0; c < 48; ++c)
      EXPECT_EQ(Read(h, attr, c * 512, 512, false), Bytes(whole.begin() + c * 512, whole.begin() + (c + 1) * 512)) << c;
  // Raw: the compressed clusters as they are on disk.
  EXPECT_EQ(Read(h, attr, 0, 512, true), Bytes(stream.begin(), stream.begin() + 512));
  EXPECT_EQ(Read(h, attr, 11 * 512, 512, true), ClusterBytes(60));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(FindAttrData, DamagedCompressedUnitThrows) {
  ScriptedInterface ui;
  Bytes image = PatternVolume(64, 512);
  // A chunk header that promises 4096 bytes in a unit of one cluster.
  Put16(image, 30 * 512, 0xBFFF);
  VolumeFile volume(image, 512, 1024, 0);
  const Bytes attr =
      NonResidentAttr(0x80, {0x11, 0x01, 0x1E, 0x01, 0x0F}, 0, 16 * 512, u"", ntfs::kAttrFlagCompressed, 4);
  try {
    PageBuffer b = Find_Attr_Data(volume.session(), attr, 512, 512, false);
    FAIL() << "a damaged unit must not decompress";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Decompress of file didn't work.  File probably damaged");
  }
  EXPECT_TRUE(ui.boxes.empty());  // a bad compression buffer throws without a box
  // Raw reading does not decompress, so it still works.
  EXPECT_EQ(Read(volume.session(), attr, 0, 2, true), (Bytes{0xFF, 0xBF}));
}
