// Hostile NTFS volumes, built record by record: parent chains that end at
// record 0, on a record naming itself or in a loop, a chain of 2,000 folders,
// paths longer than the system allows, sizes no record or volume can hold,
// and recovery that must read the drive the entry was found on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "volume/raw_io.h"
#include "hostile_images.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "platform_support.h"
#include "recover/recover_commands.h"
#include "scan/ntfs_scan.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "ui/scripted_ui.h"
#include "volume/system_services.h"

namespace {

namespace fs = std::filesystem;
using hostile::Bytes;
using hostile::NtfsBuilder;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A scan of drive `letter` (already attached to `drives`) in a document of its own.
std::unique_ptr<COrvaneDoc> Scan(const DriveTable& drives, char letter) {
  auto doc = std::make_unique<COrvaneDoc>();
  doc->operation.drives = &drives;
  doc->request.driveRoot = std::string(1, letter) + ":\\";
  doc->request.namePattern.Compile(doc->request.filePattern);
  ScanDrives(*doc, nullptr);
  return doc;
}

// The entries named `name`, as "directory|drive".
std::vector<std::string> Where(const COrvaneDoc& doc, const std::string& name) {
  std::vector<std::string> out;
  const FoundFileList& list = doc.foundFileList;
  for (size_t i = 0; i < list.size(); ++i)
    if (list.fileNameArray[i] == name) out.push_back(list.fileDirArray[i] + "|" + list.driveArray[i]);
  return out;
}

int32_t ItemNamed(const COrvaneDoc& doc, const std::string& name) {
  for (size_t i = 0; i < doc.foundFileList.size(); ++i)
    if (doc.foundFileList.fileNameArray[i] == name) return static_cast<int32_t>(i);
  return -1;
}

class HostileNtfs : public ::testing::Test {
 protected:
  DriveTable drives;
  ScratchDir dir_;
  ScriptedInterface ui_;
};

TEST_F(HostileNtfs, ChainsThatNeverReachTheRootAreLostPathsOnTheirOwnDrive) {
  NtfsBuilder b;
  const uint32_t kept = b.AddDirectory(u"Kept", 5);
  b.AddFile(u"kept.txt", kept, Text("k"));
  const uint32_t orphan = b.AddDirectory(u"Cfoo", 0);  // parent record 0
  b.AddFile(u"orphan.txt", orphan, Text("o"));
  const uint32_t self = b.AddDirectory(u"Self", 0);
  b.At(self).parent = self;  // its own parent
  b.AddFile(u"self.txt", self, Text("s"));
  const uint32_t a = b.AddDirectory(u"A", 0);
  const uint32_t loopB = b.AddDirectory(u"B", a);
  b.At(a).parent = loopB;  // A and B are each other's parent
  b.AddFile(u"in-a.txt", a, Text("a"));
  b.AddFile(u"in-b.txt", loopB, Text("b"));
  b.AddFile(u"rootless.txt", 0, Text("r"));  // its own parent reference is 0
  const std::string image = dir_ / "lost.img";
  b.Write(image);
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  const std::string root = std::string(1, letter) + ":\\";
  const std::string drive(1, letter);

  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  EXPECT_EQ(doc->operation.lastScanOutcome, ScanOutcome::Completed);
  const struct {
    const char* name;
    std::string where;
  } cases[] = {
      {"kept.txt", root + "Kept\\|" + drive},
      {"orphan.txt", root + "?\\Cfoo\\|" + drive},
      {"self.txt", root + "?\\Self\\|" + drive},
      {"in-a.txt", root + "?\\B\\A\\|" + drive},
      {"in-b.txt", root + "?\\A\\B\\|" + drive},
      {"rootless.txt", root + "?\\|" + drive},
  };
  for (const auto& c : cases) EXPECT_EQ(Where(*doc, c.name), std::vector<std::string>{c.where}) << c.name;
  EXPECT_TRUE(ui_.boxes.empty()) << ui_.boxes[0].text;
}

TEST_F(HostileNtfs, AChainOfTwoThousandFoldersGivesEveryFileItsWholePath) {
  constexpr int kDepth = 2000;
  NtfsBuilder b;
  uint32_t parent = 5;
  for (int k = 1; k <= kDepth; ++k) {
    std::u16string name = u"d";
    for (char c : std::to_string(k)) name += static_cast<char16_t>(c);
    parent = b.AddDirectory(name, parent, k % 2 == 0);  // live and deleted folders alternate
    b.AddFile(u"f.txt", parent, Text(std::to_string(k)));
  }
  const std::string image = dir_ / "deep.img";
  b.Write(image);
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);

  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  const FoundFileList& list = doc->foundFileList;
  ASSERT_EQ(list.size(), static_cast<size_t>(kDepth));
  // Files are listed in record order, one level deeper each time.
  std::string expected = std::string(1, letter) + ":\\";
  for (int k = 1; k <= kDepth; ++k) {
    expected += "d" + std::to_string(k) + "\\";
    ASSERT_EQ(list.fileDirArray[static_cast<size_t>(k - 1)], expected) << k;
  }
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(HostileNtfs, APathLongerThanTheSystemAllowsIsLost) {
  // Folders of 200-character names: 201 UTF-16 units a level after the root's 3.
  constexpr int kDepth = 200;
  const std::u16string name(200, u'n');
  NtfsBuilder b;
  uint32_t parent = 5;
  for (int k = 1; k <= kDepth; ++k) {
    parent = b.AddDirectory(name, parent);
    b.AddFile(u"f" + std::u16string(1, static_cast<char16_t>(u'0' + k % 10)) + u".txt", parent, Text("x"));
  }
  const std::string image = dir_ / "long.img";
  b.Write(image);
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  const std::string root = std::string(1, letter) + ":\\";

  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  const FoundFileList& list = doc->foundFileList;
  ASSERT_EQ(list.size(), static_cast<size_t>(kDepth));
  std::string whole = root;
  const std::string level = std::string(200, 'n') + "\\";
  for (int k = 1; k <= kDepth; ++k) {
    whole += level;
    const std::string& directory = list.fileDirArray[static_cast<size_t>(k - 1)];
    if (whole.size() <= NtfsScan::kMaxDirectoryPathUnits) {
      EXPECT_EQ(directory, whole) << k;
    } else {
      EXPECT_EQ(directory, root + "?\\") << k;
    }
  }
  // 3 + 163 x 201 = 32766 units still fit; 164 levels do not.
  EXPECT_EQ(list.fileDirArray[162].size(), 32766u);
  EXPECT_EQ(list.fileDirArray[163], root + "?\\");
}

// The caches of the path walk (the directories met, the last chain) change
// nothing: paths asked for in any order equal those built from nothing.
TEST_F(HostileNtfs, CachedPathsEqualPathsBuiltFromNothing) {
  std::mt19937 random(20240601);
  NtfsBuilder b;
  constexpr uint32_t kDirectories = 300;
  std::vector<uint32_t> numbers;
  for (uint32_t i = 0; i < kDirectories; ++i) {
    std::u16string name = u"n";
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    numbers.push_back(b.AddDirectory(name, 5, i % 3 != 0));
  }
  const uint32_t plainFile = b.AddFile(u"plain.txt", 5, Text("p"));
  const uint32_t first = numbers.front();
  for (uint32_t i = 0; i < kDirectories; ++i) {
    const uint32_t pick = random() % 100;
    uint32_t parent;
    if (pick < 55) parent = numbers[random() % (i + 1)];        // an earlier folder (or itself)
    else if (pick < 68) parent = numbers[random() % kDirectories];  // anywhere: loops
    else if (pick < 88) parent = 5;
    else if (pick < 91) parent = 0;
    else if (pick < 95) parent = plainFile;                     // a file is no folder: lost
    else if (pick < 98) parent = 20;                            // an empty record: lost
    else parent = first + kDirectories + 500;                   // past the MFT: lost
    b.At(numbers[i]).parent = parent;
  }
  const std::string image = dir_ / "paths.img";
  b.Write(image);
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);

  COrvaneDoc doc;
  doc.operation.currentRootPath = std::string(1, letter) + ":\\";
  std::unique_ptr<VolumeSession> volume;
  ASSERT_NE(LoadVolume(volume, drives.Source(letter)), nullptr);
  {
    // The scans end before the volume they read is freed.
    NtfsScan cached(doc, nullptr, *volume);
    for (int query = 0; query < 3000; ++query) {
      const int64_t parent = random() % 8 == 0 ? random() % 80 : numbers[random() % kDirectories];
      NtfsScan fresh(doc, nullptr, *volume);
      ASSERT_EQ(cached.BuildDirectoryPath(parent), fresh.BuildDirectoryPath(parent))
          << "query " << query << " parent " << parent;
    }
  }
  FreeVolume(volume);
}

TEST_F(HostileNtfs, SizesNoRecordOrVolumeCanHold) {
  NtfsBuilder b;
  NtfsBuilder::Record resident;
  resident.name = u"resident.txt";
  resident.resident = Text("thirteen byte");
  resident.residentLengthField = 0xFFFFFFFF;
  b.Add(resident);
  NtfsBuilder::Record huge;
  huge.name = u"huge.bin";
  huge.dataClusters = 2;
  huge.dataByte = 'h';
  huge.dataSizeField = 0xFFFFFFFF;  // 4 GiB on a volume of well under 1 MiB
  b.Add(huge);
  NtfsBuilder::Record fine;
  fine.name = u"fine.bin";
  fine.dataClusters = 2;
  fine.dataByte = 'f';
  b.Add(fine);
  const std::string image = dir_ / "sizes.img";
  b.Write(image);
  const uint64_t volumeBytes = fs::file_size(image);
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);

  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  const FoundFileList& list = doc->foundFileList;
  const int32_t r = ItemNamed(*doc, "resident.txt");
  const int32_t h = ItemNamed(*doc, "huge.bin");
  const int32_t f = ItemNamed(*doc, "fine.bin");
  ASSERT_GE(r, 0);
  ASSERT_GE(h, 0);
  ASSERT_GE(f, 0);
  // The resident value is as long as its attribute holds (13 bytes and the padding to 8).
  EXPECT_EQ(list.fileSizeArray[static_cast<size_t>(r)], 16u);
  EXPECT_EQ(list.conditionArray[static_cast<size_t>(r)], Condition::Excellent);
  EXPECT_EQ(list.conditionArray[static_cast<size_t>(h)], Condition::Hopeless);
  EXPECT_EQ(list.conditionArray[static_cast<size_t>(f)], Condition::Good);

  // Recovered one at a time (the single-file flow tries even a Hopeless file):
  // nothing longer than its record or its volume is written.
  const std::string out = dir_ / "out";
  for (int32_t item : {r, h}) {
    ui_.saveFileAnswers = {out + "/" + doc->foundFileList.fileNameArray[static_cast<size_t>(item)]};
    RecoveryCounts counts;
    RecoverSelectedFiles(*doc, {item}, &counts);
    EXPECT_EQ(counts.recovered, 1) << item;
  }
  EXPECT_EQ(ReadWholeFile(out + "/resident.txt"), std::string("thirteen byte\0\0\0", 16));
  EXPECT_LE(fs::file_size(out + "/huge.bin"), volumeBytes);
  EXPECT_EQ(ReadWholeFile(out + "/huge.bin").substr(0, 2 * NtfsBuilder::kClusterBytes),
            std::string(2 * NtfsBuilder::kClusterBytes, 'h'));
}

TEST_F(HostileNtfs, RecoveryReadsTheDriveTheEntryWasFoundOn) {
  // Two volumes whose deleted files sit in records of the same numbers, under
  // a folder "Cfoo" whose chain ends at record 0: its directory once read
  // "Cfoo\", and recovery took drive C: from it.
  auto make = [&](const std::string& path, const std::string& content) {
    NtfsBuilder b;
    const uint32_t orphan = b.AddDirectory(u"Cfoo", 0);
    b.AddFile(u"one.txt", orphan, Text(content + " one"));
    b.AddFile(u"two.txt", orphan, Text(content + " two"));
    b.Write(path);
  };
  make(dir_ / "c.img", "from C");
  make(dir_ / "d.img", "from D");
  const char c = drives.Attach(dir_ / "c.img");
  const char d = drives.Attach(dir_ / "d.img");
  ASSERT_EQ(c, 'C');
  ASSERT_EQ(d, 'D');

  std::unique_ptr<COrvaneDoc> doc = Scan(drives, d);
  ASSERT_EQ(doc->foundFileList.size(), 2u);
  EXPECT_EQ(doc->foundFileList.fileDirArray[0], "D:\\?\\Cfoo\\");
  const std::string out = dir_ / "out";
  ui_.saveToAnswers = {out};
  RecoveryCounts counts;
  RecoverSelectedFiles(*doc, {0, 1}, &counts);
  EXPECT_EQ(counts.recovered, 2);
  EXPECT_TRUE(counts.notRecovered.empty());
  EXPECT_EQ(ReadWholeFile(out + "/one.txt"), "from D one");
  EXPECT_EQ(ReadWholeFile(out + "/two.txt"), "from D two");

  // The entry's drive is gone: nothing is read from any other, and it is said.
  drives = DriveTable();
  drives.Attach(dir_ / "c.img");
  ui_.boxes.clear();
  ui_.saveToAnswers = {dir_ / "out2"};
  RecoverSelectedFiles(*doc, {0, 1}, &counts);
  EXPECT_EQ(counts.recovered, 0);
  ASSERT_EQ(counts.notRecovered.size(), 2u);
  EXPECT_EQ(counts.notRecovered[0].reason, NotRecoveredReason::DriveNotLoaded);
  EXPECT_FALSE(fs::exists(dir_ / "out2/one.txt"));
  ASSERT_FALSE(ui_.boxes.empty());
  EXPECT_EQ(ui_.boxes.back().text, "Could not open drive, so could not recover files");
}

TEST_F(HostileNtfs, EntriesOfDifferentDrivesAreNeverMerged) {
  COrvaneDoc doc;
  auto add = [&](char drive) {
    FoundFile f;
    f.name = "same.jpg";
    f.directory = std::string(1, drive) + ":\\";
    f.drive = drive;
    f.firstCluster = 100;
    f.size = 10;
    f.condition = Condition::Good;
    return AddFoundFile(doc, nullptr, f);
  };
  EXPECT_EQ(add('D'), 0);
  EXPECT_EQ(add('E'), 1);
  EXPECT_EQ(add('D'), 0);
  ASSERT_EQ(doc.foundFileList.size(), 2u);
  EXPECT_EQ(doc.foundFileList.driveArray[1], 'E');
  // A scan that names no drive gets the drive being scanned.
  doc.operation.currentRootPath = "F:\\";
  FoundFile nameless;
  nameless.name = "x.txt";
  nameless.directory = "F:\\";
  EXPECT_EQ(doc.foundFileList.driveArray[static_cast<size_t>(AddFoundFile(doc, nullptr, nameless))], 'F');
}

// quorvel-cli recover: a file asked for and not recovered is named and fails the command.
TEST_F(HostileNtfs, CliNamesEveryEntryNotRecoveredAndFails) {
  NtfsBuilder b;
  b.AddFile(u"good.txt", 5, Text("good"));
  NtfsBuilder::Record huge;
  huge.name = u"huge.bin";
  huge.dataClusters = 1;
  huge.dataSizeField = 0xFFFFFFFF;
  b.Add(huge);
  const std::string image = dir_ / "cli.img";
  b.Write(image);
  const std::string cli = QUORVEL_CLI;
  const std::string listing = RunCommand("'" + cli + "' scan '" + image + "' 2>/dev/null");
  ASSERT_NE(listing.find("good.txt"), std::string::npos) << listing;
  ASSERT_NE(listing.find("huge.bin\t"), std::string::npos);
  const std::string hugeEntry = listing.find("good.txt") < listing.find("huge.bin") ? "1" : "0";
  const std::string goodEntry = hugeEntry == "1" ? "0" : "1";

  int status = -1;
  std::string err = RunCommand("'" + cli + "' recover --to '" + (dir_ / "all") + "' --entry " + goodEntry +
                                   " --entry " + hugeEntry + " '" + image + "' 2>&1 >/dev/null",
                               &status);
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("entry " + hugeEntry + " ("), std::string::npos) << err;
  EXPECT_NE(err.find(":\\huge.bin): not recovered: rated Hopeless"), std::string::npos) << err;
  EXPECT_NE(err.find("1 of 2 files recovered"), std::string::npos) << err;
  EXPECT_EQ(ReadWholeFile(dir_ / "all/good.txt"), "good");

  // Every file by default (the Hopeless one is not chosen): all recovered, status 0.
  RunCommand("'" + cli + "' recover --to '" + (dir_ / "default") + "' '" + image + "' >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
}

// Reads of the image at [from, to) fail with EACCES.
int64_t refusedFrom = 0, refusedTo = 0;
long RefusingRead(int fd, void* buffer, size_t length, int64_t offset) {
  if (offset < refusedTo && offset + static_cast<int64_t>(length) > refusedFrom) {
    errno = EACCES;
    return -1;
  }
  return ::pread(fd, buffer, length, offset);
}

// A refused read of a file's runs while several files are recovered: no box
// of the system's text (it is kept for the file), but the internal check of
// the byte count is asked as it is for one file; the file is written.
TEST_F(HostileNtfs, ARefusedReadAmongSeveralFilesKeepsItsTextAndAsksTheCheck) {
  NtfsBuilder b;
  for (const char* name : {"one.bin", "two.bin"}) {
    NtfsBuilder::Record r;
    r.name = std::u16string(name, name + std::strlen(name));
    r.dataClusters = 2;
    r.dataByte = static_cast<uint8_t>(name[0]);
    b.Add(r);
  }
  const std::string image = dir_ / "refused.img";
  b.Write(image);
  const char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  const int32_t one = ItemNamed(*doc, "one.bin");
  const int32_t two = ItemNamed(*doc, "two.bin");
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  const int64_t first = doc->foundFileList.firstClusterArray[static_cast<size_t>(two)];
  ASSERT_GT(first, 0);

  ScriptedInterface ui;
  ui.saveToAnswers = {dir_ / "out"};
  refusedFrom = first * NtfsBuilder::kClusterBytes;
  refusedTo = refusedFrom + NtfsBuilder::kClusterBytes;
  ReadPrimitive previous = SetReadPrimitive(&RefusingRead);
  RecoveryCounts counts;
  RecoverSelectedFiles(*doc, {one, two}, &counts);
  SetReadPrimitive(previous);
  EXPECT_EQ(ui.Ids(), (std::vector<MessageId>{MSG_INTERNAL_ERROR, IDS_RECOVERED_SUMMARY}));
  EXPECT_NE(ui.boxes[0].text.find("bytesRead==Vcb->BytesPerCluster*numberToRead"), std::string::npos)
      << ui.boxes[0].text;
  EXPECT_EQ(counts.recovered, 2);
  EXPECT_EQ(ReadWholeFile(dir_ / "out/one.bin"), std::string(2 * NtfsBuilder::kClusterBytes, 'o'));
}

}  // namespace
