// The NTFS deleted-file scan: ExamineMftRecord on real records of the NTFS
// sample, edited in memory where a case needs what ntfs-3g does not write
// (a DOS name before the long name, a record still flagged in use, ...), and
// BuildDirectoryPath over parent chains patched into a copy of the sample.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ntfs/mft_record.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "scan/ntfs_scan.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"
#include "base/le_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLongNameRecord = 73;  // "A long file name with more than thirty characters.txt", deleted
const char kLongName[] = "A long file name with more than thirty characters.txt";

// The bytes are the whole attribute as it lies in the record, header and padding included. Rebuild
// writes only them, so changing the type field alone would not change the record.
struct Attribute {
  uint32_t type;
  Bytes bytes;
};

// Walks the attribute list from the offset stored at 0x14, each length leading to the next header.
// It ends at the 0xFFFFFFFF marker, or at a length that is zero or runs past the record, and
// returns what it has collected by then.
std::vector<Attribute> Attributes(const Bytes& record) {
  std::vector<Attribute> out;
  ByteSpan r(record.data(), record.size());
  uint32_t at = le16(r, 0x14);
  while (Fits(r, at, 8) && le32(r, at) != 0xFFFFFFFF) {
    uint32_t length = le32(r, at + 4);
    // A zero length would keep the walk on the same attribute forever.
    if (length == 0 || !Fits(r, at, length)) break;
    out.push_back({le32(r, at), Bytes(record.begin() + at, record.begin() + at + length)});
    at += length;
  }
  return out;
}

// The record with its header and these attributes.
Bytes Rebuild(const Bytes& record, const std::vector<Attribute>& attributes) {
  ByteSpan r(record.data(), record.size());
  // Everything before the first attribute is copied, so edits to header bytes such as the flags at
  // 0x16 survive. Edits made to the attribute area of the record itself are lost, because that
  // part comes from the list.
  Bytes out(record.begin(), record.begin() + le16(r, 0x14));
  for (const Attribute& a : attributes) out.insert(out.end(), a.bytes.begin(), a.bytes.end());
  // The end marker, followed by four bytes of zero to keep the end on an 8-byte boundary. Both
  // count towards the used size.
  for (int i = 0; i < 4; ++i) out.push_back(0xFF);
  for (int i = 0; i < 4; ++i) out.push_back(0);
  // Taken before the resize below, which pads to the full record size and would hide where the
  // attributes end.
  uint32_t used = static_cast<uint32_t>(out.size());
  // The attributes must fit in the original record size; a longer result would be cut here while
  // the used size still counted the lost bytes.
  out.resize(record.size(), 0);
  put_le32(MutableByteSpan(out.data(), out.size()), 0x18, used);
  return out;
}

// A resident file-name attribute holding `name` (ASCII) in `nameSpace`, with
// the parent reference and file attributes of `model` (another file name).
Attribute FileName(const Attribute& model, const std::string& name, uint8_t nameSpace) {
  ByteSpan m(model.bytes.data(), model.bytes.size());
  const uint32_t valueOffset = le16(m, 0x14);
  // The fixed part of a file-name value is 0x42 bytes long: parent reference, times, sizes,
  // attributes, then the name length at 0x40 and the name space at 0x41. The characters follow
  // directly.
  Bytes value(model.bytes.begin() + valueOffset, model.bytes.begin() + valueOffset + 0x42);
  // The length counts characters, not bytes, and has one byte, so a name can have at most 255.
  value[0x40] = static_cast<uint8_t>(name.size());
  value[0x41] = nameSpace;
  // NTFS stores names as UTF-16LE; for ASCII that is the character followed by a zero byte.
  for (char c : name) {
    value.push_back(static_cast<uint8_t>(c));
    value.push_back(0);
  }
  Bytes bytes(model.bytes.begin(), model.bytes.begin() + 0x18);
  // Attributes are padded to a multiple of 8. For "ALONGF~1.TXT" the value is 66 + 24 = 90 bytes,
  // with the header 114, padded to 120. The attribute length below becomes 120, while the value
  // length stays 90.
  bytes.insert(bytes.end(), value.begin(), value.end());
  while (bytes.size() % 8) bytes.push_back(0);
  MutableByteSpan b(bytes.data(), bytes.size());
  put_le32(b, 0x04, static_cast<uint32_t>(bytes.size()));
  put_le32(b, 0x10, static_cast<uint32_t>(value.size()));
  // The value was placed right behind the 0x18-byte header, whatever offset the model used.
  put_le16(b, 0x14, 0x18);
  return {0x30, bytes};
}

// The pointer goes into the vector, so an insert or erase makes it invalid. It is null when no
// attribute has this type; the edits below count on the sample record having the one they ask for.
Attribute* First(std::vector<Attribute>& attributes, uint32_t type) {
  for (Attribute& a : attributes)
    if (a.type == type) return &a;
  return nullptr;
}

void Remove(std::vector<Attribute>& attributes, uint32_t type) {
  std::erase_if(attributes, [type](const Attribute& a) { return a.type == type; });
}

// Loads the NTFS sample for the test's lifetime.
class NtfsExamine : public ::testing::Test {
 protected:
  void SetUp() override {
    char letter = drives.Attach(SamplePath("ntfs.img"));
    ASSERT_NE(letter, 0);
    ASSERT_NE(LoadVolume(volume_, drives.Source(letter)), nullptr);
  }
  void TearDown() override { FreeVolume(volume_); }
  // Returns a copy, so a test can edit the bytes without touching the loaded volume.
  Bytes Record(uint32_t number) {
    MftRecordPtr record(*volume_, number);
    EXPECT_FALSE(record.empty());
    return Bytes(record.record().begin(), record.record().end());
  }
  // Examines `record` as record `number`; the names listed.
  std::vector<std::string> Examine(const Bytes& record, uint32_t number, COrvaneDoc& doc) {
    // The pattern is compiled here from the request's text, so a test only sets filePattern before
    // the call. The list is emptied first, which makes the names returned those of this record
    // alone.
    EmptyFoundFileList(doc.foundFileList, nullptr);
    doc.request.namePattern.Compile(doc.request.filePattern);
    NtfsScan(doc, nullptr, *volume_).ExamineMftRecord(ByteSpan(record.data(), record.size()), number, -1);
    std::vector<std::string> names(doc.foundFileList.fileNameArray.begin(), doc.foundFileList.fileNameArray.end());
    return names;
  }
  std::string Root() const { return std::string(1, volume_->Vcb->RootPath[0]) + ":\\"; }
  // Declared before volume_, so it is destroyed after the volume that reads from its source.
  DriveTable drives;
  std::unique_ptr<VolumeSession> volume_;
};

TEST_F(NtfsExamine, Cases) {
  // A null edit passes the record on untouched, without a rebuild; a null prepare keeps the
  // default request.
  struct Case {
    const char* what;
    std::function<void(Bytes&, std::vector<Attribute>&)> edit;
    std::function<void(COrvaneDoc&)> prepare;
    std::vector<std::string> listed;
    std::vector<std::string> boxes;
    uint64_t hiddenTemporary = 0;  // left out by the temporary-location filter
  };
  // A file whose record is still flagged in use is listed with this suffix, trailing space
  // included.
  const std::string inUse = std::string(kLongName) + " (MFT not marked unused) ";
  const Case cases[] = {
      {"as it is", nullptr, nullptr, {kLongName}, {}},
      {"DOS name before the long name",
       [](Bytes&, std::vector<Attribute>& a) {
         // Name space 2 is DOS and 1 is Win32. The new attribute is a finished copy before the
         // insert moves the elements its model lives in.
         Attribute dos = FileName(*First(a, 0x30), "ALONGF~1.TXT", 2);
         a.insert(std::find_if(a.begin(), a.end(), [](const Attribute& x) { return x.type == 0x30; }), dos);
       },
       nullptr, {kLongName}, {}},
      {"DOS name after the long name",
       [](Bytes&, std::vector<Attribute>& a) {
         Attribute dos = FileName(*First(a, 0x30), "ALONGF~1.TXT", 2);
         a.insert(std::find_if(a.begin(), a.end(), [](const Attribute& x) { return x.type == 0x30; }) + 1, dos);
       },
       nullptr, {kLongName}, {}},
      {"still flagged in use",
       [](Bytes& r, std::vector<Attribute>&) { r[0x16] |= 0x01; },
       nullptr, {inUse}, {"MFT bitmap says deleted, but MFT record not yet marked unused"}},
      {"no file name",
       [](Bytes&, std::vector<Attribute>& a) { Remove(a, 0x30); },
       nullptr, {}, {"File with no name found.  This seems odd."}},
      {"no standard information", [](Bytes&, std::vector<Attribute>& a) { Remove(a, 0x10); }, nullptr, {}, {}},
      {"reparse point",
       [](Bytes&, std::vector<Attribute>& a) {
         Attribute* si = First(a, 0x10);
         // The file attributes are four little-endian bytes at 0x20 of the standard information
         // value. Bit 0x04 of the byte at 0x21 is therefore 0x0400, the reparse point flag.
         si->bytes[le16(ByteSpan(si->bytes.data(), si->bytes.size()), 0x14) + 0x21] |= 0x04;
       },
       nullptr, {}, {}},
      {"a directory", [](Bytes& r, std::vector<Attribute>& a) { r[0x16] = 0x02; Remove(a, 0x80); }, nullptr, {}, {}},
      {"pattern that matches", nullptr, [](COrvaneDoc& d) { d.request.filePattern = "*.txt"; }, {kLongName}, {}},
      {"pattern that does not match", nullptr, [](COrvaneDoc& d) { d.request.filePattern = "*.doc"; }, {}, {}},
      {"picture rescue, not a picture", nullptr,
       [](COrvaneDoc& d) { d.request.scanMethod = ScanMethod::PictureRescue; }, {}, {}},
      {"picture rescue, .JPG",
       [](Bytes&, std::vector<Attribute>& a) {
         *First(a, 0x30) = FileName(*First(a, 0x30), "holiday.JPG", 1);
       },
       [](COrvaneDoc& d) { d.request.scanMethod = ScanMethod::PictureRescue; }, {"holiday.JPG"}, {}},
      {"picture rescue, .jpg.txt",
       [](Bytes&, std::vector<Attribute>& a) {
         *First(a, 0x30) = FileName(*First(a, 0x30), "holiday.jpg.txt", 1);
       },
       [](COrvaneDoc& d) { d.request.scanMethod = ScanMethod::PictureRescue; }, {}, {}},
      {"temporary name skipped",
       [](Bytes&, std::vector<Attribute>& a) { *First(a, 0x30) = FileName(*First(a, 0x30), "~WRL0003.tmp", 1); },
       [](COrvaneDoc& d) { d.request.skipTempFiles = true; }, {}, {}, 1},
      {"temporary name kept without the filter",
       [](Bytes&, std::vector<Attribute>& a) { *First(a, 0x30) = FileName(*First(a, 0x30), "~WRL0003.tmp", 1); },
       nullptr, {"~WRL0003.tmp"}, {}},
  };
  const Bytes original = Record(kLongNameRecord);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes record = original;
    std::vector<Attribute> attributes = Attributes(record);
    if (c.edit) {
      c.edit(record, attributes);
      record = Rebuild(record, attributes);
    }
    COrvaneDoc doc;
    if (c.prepare) c.prepare(doc);
    // Not passed to Examine, yet it collects the boxes, so it has to exist before the call.
    ScriptedInterface ui;
    EXPECT_EQ(Examine(record, kLongNameRecord, doc), c.listed);
    EXPECT_EQ(ui.Texts(), c.boxes);
    EXPECT_EQ(doc.operation.hiddenTemporaryFiles, c.hiddenTemporary);
    // These hold for renamed files too: FileName keeps the model's parent reference, and no edit
    // that leads to a listed file touches the data attribute.
    if (!c.listed.empty()) {
      EXPECT_EQ(doc.foundFileList.fileDirArray[0], Root());
      EXPECT_EQ(doc.foundFileList.mftNumArray[0], static_cast<int32_t>(kLongNameRecord));
      EXPECT_EQ(doc.foundFileList.fileSizeArray[0], 9000u);
    }
  }
}

TEST_F(NtfsExamine, RecordWithoutSignatureIsReportedAndSkipped) {
  Bytes record = Record(kLongNameRecord);
  std::memcpy(record.data(), "BAAD", 4);
  COrvaneDoc doc;
  ScriptedInterface ui;
  EXPECT_TRUE(Examine(record, kLongNameRecord, doc).empty());
  // Fatal, because the lines below index the first box.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Application Internal Error");
  EXPECT_NE(ui.boxes[0].text.find("strncmp((char *)mftptr->MultiSectorHeader.Signature,\"FILE\",4)==0"),
            std::string::npos);
}

TEST_F(NtfsExamine, PathsOfDeletedDirectoriesAndTheirCache) {
  ScriptedInterface ui;
  COrvaneDoc doc;
  NtfsScan scan(doc, nullptr, *volume_);
  const std::string root = Root();
  EXPECT_EQ(scan.BuildDirectoryPath(5), root);
  // Record 81 is Sub, whose parent, record 80, is Trash in the root (record 5). The walk goes
  // upwards, but the path reads from the root down.
  EXPECT_EQ(scan.BuildDirectoryPath(81), root + "Trash\\Sub\\");  // two deleted directories
  EXPECT_EQ(scan.BuildDirectoryPath(81), root + "Trash\\Sub\\");  // from the cache
  EXPECT_EQ(scan.BuildDirectoryPath(71), root + "?\\");           // a plain file is no directory
  EXPECT_EQ(scan.BuildDirectoryPath(0), root + "?\\");          // a chain ending at record 0 is lost
  EXPECT_TRUE(ui.boxes.empty());
}

// The decoder alone: what the record says, with no box, whatever it finds.
TEST_F(NtfsExamine, DecodeSaysWhatTheRecordHolds) {
  ScriptedInterface ui;
  const Bytes original = Record(kLongNameRecord);
  MftRecordFile decoded = DecodeMftRecord(*volume_, ByteSpan(original.data(), original.size()), kLongNameRecord, -1);
  EXPECT_EQ(decoded.verdict, MftRecordFile::Verdict::File);
  EXPECT_EQ(decoded.file.name, kLongName);
  EXPECT_EQ(decoded.parent, 5u);
  EXPECT_EQ(decoded.file.mftNum, static_cast<int32_t>(kLongNameRecord));
  EXPECT_EQ(decoded.file.mftCluster, -1);
  EXPECT_FALSE(decoded.secondNameUnreadable);
  EXPECT_NE(decoded.file.lastWrite.dwHighDateTime, 0u);

  std::vector<Attribute> attributes = Attributes(original);
  Remove(attributes, 0x30);
  const Bytes nameless = Rebuild(original, attributes);
  decoded = DecodeMftRecord(*volume_, ByteSpan(nameless.data(), nameless.size()), kLongNameRecord, -1);
  EXPECT_EQ(decoded.verdict, MftRecordFile::Verdict::NoName);

  // Read afresh from the original, so the name is back and only the standard information is
  // missing. That alone gives NothingToList, not NoName, in line with the case above that shows no
  // box.
  attributes = Attributes(original);
  Remove(attributes, 0x10);
  const Bytes noStandard = Rebuild(original, attributes);
  decoded = DecodeMftRecord(*volume_, ByteSpan(noStandard.data(), noStandard.size()), kLongNameRecord, -1);
  EXPECT_EQ(decoded.verdict, MftRecordFile::Verdict::NothingToList);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
}

// MFT record `number` of a copy of the sample (its MFT starts contiguously).
uint64_t RecordOffset(const std::string& image, uint32_t number) {
  Bytes boot = ReadBytes(image, 0, 512);
  ByteSpan b(boot.data(), boot.size());
  // Bytes per sector times sectors per cluster; the MFT's first cluster is at 0x30. With 512-byte
  // sectors, 8 per cluster and an MFT at cluster 4, record 80 would lie at 16384 + 80 * 1024 =
  // 98304. Records are taken to be 1024 bytes.
  uint64_t clusterBytes = uint64_t{le16(b, 0x0B)} * le8(b, 0x0D);
  return le64(b, 0x30) * clusterBytes + uint64_t{number} * 1024;
}

// Points the file names of record `number` at parent `parent`.
// Points record `number`'s file names at `parent`, with the parent record's
// own sequence number, as a reference to it carries.
void SetParent(const std::string& image, uint32_t number, uint32_t parent) {
  const uint64_t at = RecordOffset(image, number);
  Bytes record = ReadBytes(image, at, 1024);
  // 0x12 bytes reach just past the sequence number at 0x10.
  const Bytes parentHeader = ReadBytes(image, RecordOffset(image, parent), 0x12);
  for (const Attribute& a : Attributes(record)) {
    if (a.type != 0x30) continue;
    // Attributes returns no offsets, so the place is found again by searching for the attribute's
    // bytes.
    size_t offset = static_cast<size_t>(std::search(record.begin(), record.end(), a.bytes.begin(), a.bytes.end()) -
                                        record.begin());
    size_t value = offset + le16(ByteSpan(a.bytes.data(), a.bytes.size()), 0x14);
    // The last two bytes of each 512-byte sector are replaced by the fixup on disk. Below 510 the
    // raw bytes can be patched directly.
    ASSERT_TRUE(value + 8 <= 510) << "the parent reference must not touch a fixup";
    // A reference is a six-byte record number and a two-byte sequence number. Only the low 16 bits
    // of the number are written, so parent must be below 65536; 81 gives 51 00 00 00 00 00 in hex,
    // then the sequence.
    WriteBytes(image, at + value, {static_cast<uint8_t>(parent), static_cast<uint8_t>(parent >> 8), 0, 0, 0, 0,
                                   parentHeader[0x10], parentHeader[0x11]});
  }
}

TEST(NtfsScan, ParentLoopsEndTheWalk) {
  // Trash (80) holds a.txt and Sub (81), Sub holds b.bin. Trash's parent is
  // pointed at Sub (a loop of two) or at Trash itself. The ancestry never
  // reaches the root: the paths are lost ones, on the scanned drive.
  struct Case {
    uint32_t trashParent;
    const char* aDirectory;
    const char* bDirectory;
  };
  // With Trash under Sub, a.txt climbs Trash, Sub, then meets Trash again and stops:
  // "?\Sub\Trash\". From b.bin the climb is Sub, Trash: "?\Trash\Sub\". With Trash as its own
  // parent, a.txt gets Trash once.
  const Case cases[] = {{81, "C:\\?\\Sub\\Trash\\", "C:\\?\\Trash\\Sub\\"},
                        {80, "C:\\?\\Trash\\", "C:\\?\\Trash\\Sub\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trashParent);
    // A new copy for each case keeps the sample unchanged and the first patch out of the second
    // run.
    ScratchDir dir;
    std::string image = dir / "ntfs.img";
    ASSERT_TRUE(RunQuietly("cp '" + SamplePath("ntfs.img") + "' '" + image + "'"));
    SetParent(image, 80, c.trashParent);
    ScanResult r = ScanImage(image);
    EXPECT_EQ(r.outcome, ScanOutcome::Completed);
    EXPECT_EQ(Find(r, c.aDirectory, "a.txt").size(), 1u) << r.savedList;
    EXPECT_EQ(Find(r, c.bDirectory, "b.bin").size(), 1u) << r.savedList;
    // The loop costs the files their paths, not their place in the list.
    EXPECT_EQ(r.files.size(), 15u);
  }
}

}  // namespace
