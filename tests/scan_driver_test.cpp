// The scan driver: the wait dialog, the tones, the all-drives loop over the
// drive table, a quit request, and the failure handlers (an internal check
// answered Abort, the FAT32 "Bad Root", a processor fault inside a scan).
#include <gtest/gtest.h>

#include <algorithm>

#include "scan/scan_driver.h"
#include "scan/scan_methods.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"

namespace {

bool Logged(const ScriptedInterface& ui, const std::string& line) {
  return std::find(ui.log.begin(), ui.log.end(), line) != ui.log.end();
}

TEST(ScanDriver, WaitDialogTextsAndTones) {
  struct Case {
    const char* sample;
    const char* text;
  };
  const Case cases[] = {{"fat12", "Scanning FAT12 drive C, Please wait..."},
                        {"fat16", "Scanning FAT16 drive C, Please wait..."},
                        {"fat32", "Scanning FAT32 drive C, Please wait..."},
                        {"ntfs", "Scanning NTFS drive C, Please wait..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    ScriptedInterface ui;
    ScanResult r = ScanImage(SamplePath(std::string(c.sample) + ".img"), ui);
    EXPECT_FALSE(r.files.empty());
    EXPECT_TRUE(r.volumeFreed);
    ASSERT_EQ(ui.waitTexts.size(), 1u);
    EXPECT_EQ(ui.waitTexts[0], c.text);
    EXPECT_FALSE(ui.waitOpen);  // closed again
    EXPECT_TRUE(Logged(ui, "step 1"));
    EXPECT_GT(ui.pumps, 0);
    ASSERT_EQ(ui.beeps.size(), 2u);
    EXPECT_EQ(ui.beeps[0], std::make_pair(1000u, 200u));
    EXPECT_EQ(ui.beeps[1], std::make_pair(2000u, 200u));
  }
}

TEST(ScanDriver, NtfsProgressRangeCountsTheCandidates) {
  ScriptedInterface ui;
  ScanImage(SamplePath("ntfs.img"), ui);
  // First the record count, then the candidates + 1; one step per candidate.
  std::vector<std::string> ranges;
  for (const std::string& line : ui.log)
    if (line.rfind("range ", 0) == 0) ranges.push_back(line);
  ASSERT_EQ(ranges.size(), 2u);
  long candidates = std::stol(ranges[1].substr(ranges[1].rfind(' ') + 1)) - 1;
  EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "stepit"), candidates);
  EXPECT_EQ(ui.pumps, candidates + 1);  // once before the scan, once per candidate
}

TEST(ScanDriver, AllDrivesScansEveryFatAndNtfsDriveOfTheTable) {
  ScratchDir dir;
  WriteWholeFile(dir / "blank.img", std::string(1 << 20, '\0'));  // no file system: skipped
  DriveTable drives;
  ASSERT_EQ(drives.Attach(SamplePath("fat12.img")), 'C');
  ASSERT_EQ(drives.Attach(dir / "blank.img"), 'D');
  ASSERT_EQ(drives.Attach(SamplePath("ntfs.img")), 'E');
  ScriptedInterface ui;
  COrvaneDoc doc;  // no drive: every fixed or removable drive
  doc.operation.drives = &drives;
  ScanDrives(doc, nullptr);
  size_t onC = 0, onE = 0, other = 0;
  for (size_t i = 0; i < doc.foundFileList.size(); ++i) {
    char letter = doc.foundFileList.fileDirArray[i][0];
    (letter == 'C' ? onC : letter == 'E' ? onE : other)++;
  }
  EXPECT_EQ(onC, 12u);
  EXPECT_EQ(onE, 15u);
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(doc.operation.statusText, "Ready");
  EXPECT_EQ(doc.operation.lastScanOutcome, ScanOutcome::Completed);
  EXPECT_FALSE(doc.operation.DefragInProgress());
  EXPECT_EQ(ui.beeps.size(), 2u);
}

TEST(ScanDriver, SecondScanHoldsOnlyItsOwnEntries) {
  DriveTable drives;
  char letter = drives.Attach(SamplePath("fat16.img"));
  ScriptedInterface ui;
  COrvaneDoc doc;
  doc.operation.drives = &drives;
  doc.request.driveRoot = std::string(1, letter) + ":\\";
  ScanDrives(doc, nullptr);
  size_t first = doc.foundFileList.size();
  ScanDrives(doc, nullptr);
  EXPECT_EQ(doc.foundFileList.size(), first);
  EXPECT_EQ(doc.foundFileList.displayOrderArray[0], 0);
}

TEST(ScanDriver, QuitRequestEndsTheScanAndFreesTheVolume) {
  for (const char* sample : {"fat16", "ntfs"}) {
    SCOPED_TRACE(sample);
    ScriptedInterface ui;
    int pumps = 0;
    ui.onPump = [&] { return ++pumps == 3; };
    ScanResult r = ScanImage(SamplePath(std::string(sample) + ".img"), ui);
    EXPECT_EQ(r.outcome, ScanOutcome::Cancelled);
    EXPECT_TRUE(r.volumeFreed);
    EXPECT_EQ(pumps, 3);  // nothing pumps after the quit
    EXPECT_TRUE(ui.boxes.empty() || ui.boxes.back().text.find("Hit ") == std::string::npos);
    EXPECT_EQ(ui.beeps.size(), 2u);
  }
}

// An address the first page never maps.
volatile uintptr_t unmapped = 64;

TEST(ScanDriver, FaultInsideAScanStopsItWithMessage172) {
  {
    ScriptedInterface ui;
    ui.boxAnswers = {IDOK, IDNO};  // the message, then "save a dump file?"
    int pumps = 0;
    // The second pump runs inside the NTFS scan's record loop.
    ui.onPump = [&] {
      if (++pumps == 2) return *reinterpret_cast<volatile int*>(unmapped) == 0;
      return false;
    };
    ScanResult r = ScanImage(SamplePath("ntfs.img"), ui);
    EXPECT_EQ(r.outcome, ScanOutcome::Failed);
    EXPECT_TRUE(r.volumeFreed);
    ASSERT_GE(ui.boxes.size(), 2u);
    const RecordedBox& message = ui.boxes[ui.boxes.size() - 2];
    EXPECT_EQ(message.text.rfind("Hit a problem scanning that drive.. Scan stopped\r\n"
                                 "EXCEPTION_ACCESS_VIOLATION thrown from ",
                                 0),
              0u)
        << message.text;
    EXPECT_NE(message.text.find(" trying to read address 0x40"), std::string::npos);
    EXPECT_EQ(message.caption, "Quorvel Zevu");
    EXPECT_NE(message.style & MB_SETFOREGROUND, 0u);
    EXPECT_EQ(ui.boxes.back().style & MB_TYPEMASK, MB_YESNO);
    EXPECT_FALSE(ui.waitOpen);
    EXPECT_EQ(ui.beeps.size(), 2u);
  }
  // The program goes on: the next scan of the same volume is whole.
  ScanResult again = ScanImage(SamplePath("ntfs.img"));
  EXPECT_EQ(again.outcome, ScanOutcome::Completed);
  EXPECT_EQ(again.files.size(), 15u);
}

TEST(ScanDriver, FaultInTheFatScansPumpIsReportedAndTheScanGoesOn) {
  ScriptedInterface ui;
  int pumps = 0;
  ui.onPump = [&] {
    if (++pumps == 2) return *reinterpret_cast<volatile int*>(unmapped) == 0;
    return false;
  };
  ScanResult r = ScanImage(SamplePath("fat12.img"), ui);
  EXPECT_EQ(r.outcome, ScanOutcome::Completed);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Caught exception in idle loop");
  EXPECT_EQ(r.files.size(), 12u);
}

// Record `number` of the MFT of an NTFS image whose MFT starts contiguously.
uint64_t MftRecordOffset(const std::string& image, uint32_t number) {
  std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
  uint64_t bytesPerSector = boot[0x0B] | boot[0x0C] << 8;
  uint64_t clusterBytes = bytesPerSector * boot[0x0D];
  uint64_t mftLcn = 0;
  for (int i = 0; i < 8; ++i) mftLcn |= uint64_t{boot[0x30 + i]} << (8 * i);
  return mftLcn * clusterBytes + uint64_t{number} * 1024;
}

TEST(ScanDriver, InternalCheckAbortStopsWithMessage170) {
  // A deleted file's record (single.bin, record 71) flagged as a directory
  // while it has data: the closing check "Flags==0 || Flags==1" fails.
  ScratchDir dir;
  std::string image = dir / "ntfs.img";
  ASSERT_TRUE(RunQuietly("cp '" + SamplePath("ntfs.img") + "' '" + image + "'"));
  WriteBytes(image, MftRecordOffset(image, 71) + 0x16, {0x02, 0x00});

  // Answered Ignore, the scan goes on to the end without the record.
  ScriptedInterface ignoring;
  ScanResult whole = ScanImage(image, ignoring);
  EXPECT_EQ(whole.outcome, ScanOutcome::Completed);
  EXPECT_EQ(whole.files.size(), 14u) << whole.savedList;
  size_t check = 0;
  while (check < ignoring.boxes.size() && ignoring.boxes[check].caption != "Application Internal Error") ++check;
  ASSERT_LT(check, ignoring.boxes.size());
  const RecordedBox& box = ignoring.boxes[check];
  EXPECT_NE(box.text.find("scan/ntfs_scan.cpp"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("Flags==0 || Flags==1"), std::string::npos) << box.text;
  size_t before = std::count_if(whole.files.begin(), whole.files.end(), [](const ListedFile& f) { return f.mft < 71; });

  // Answered Abort, the scan stops with message 170; what was found stays.
  ScriptedInterface ui;
  ui.boxAnswers.assign(check, IDOK);
  ui.boxAnswers.push_back(IDABORT);
  ScanResult r = ScanImage(image, ui);
  EXPECT_EQ(r.outcome, ScanOutcome::Failed);
  EXPECT_TRUE(r.volumeFreed);
  ASSERT_EQ(ui.boxes.size(), check + 2);
  EXPECT_EQ(ui.boxes.back().text,
            "Hit an exception scanning that drive.. Scan stopped\r\nAssertExit:  Assertion failed, so throwing exception");
  EXPECT_EQ(r.files.size(), before) << r.savedList;
  EXPECT_FALSE(ui.waitOpen);
}

TEST(ScanDriver, BadFat32RootStopsWithMessage170) {
  ScratchDir dir;
  std::string image = dir / "fat32.img";
  ASSERT_TRUE(RunQuietly("cp '" + SamplePath("fat32.img") + "' '" + image + "'"));
  std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
  uint32_t reserved = boot[0x0E] | boot[0x0F] << 8;
  uint32_t rootCluster = boot[0x2C] | boot[0x2D] << 8 | boot[0x2E] << 16 | boot[0x2F] << 24;
  WriteBytes(image, uint64_t{reserved} * 512 + uint64_t{rootCluster} * 4, {0, 0, 0, 0});  // free: a bad root

  ScriptedInterface ui;
  ScanResult r = ScanImage(image, ui);
  EXPECT_EQ(r.outcome, ScanOutcome::Failed);
  EXPECT_TRUE(r.volumeFreed);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, "Hit an exception scanning that drive.. Scan stopped\r\nBad Root");
  EXPECT_FALSE(ui.waitOpen);
}

TEST(ScanDriver, SourceWithoutAVolumeFailsWithOneMessage) {
  // An all-zero source holds no volume: the scan says so in one message and
  // fails, without the volume layer's boxes and internal checks, whatever
  // they would be answered.
  ScratchDir dir;
  WriteWholeFile(dir / "blank.img", std::string(1 << 20, '\0'));
  for (int answer : {IDIGNORE, IDABORT}) {
    ScriptedInterface ui;
    ui.boxAnswers.assign(10, answer);
    ScanResult r = ScanImage(dir / "blank.img", ui);
    EXPECT_EQ(r.outcome, ScanOutcome::Failed);
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.volumeFreed);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].id, MSG_NO_VOLUME_FOUND);
    EXPECT_EQ(ui.boxes[0].text.rfind("No NTFS or FAT file system was found on C: (it holds no partition table", 0), 0u)
        << ui.boxes[0].text;
    EXPECT_EQ(ui.beeps.size(), 2u);
  }
}

// The methods the scan-method dialog offers and a rescan keeps: all three are built in.
TEST(ScanDriver, MethodsTheBuildCanRun) {
  EXPECT_TRUE(ScanMethodAvailable(ScanMethod::DeletedFiles));
  EXPECT_TRUE(ScanMethodAvailable(ScanMethod::ClusterScan));
  EXPECT_TRUE(ScanMethodAvailable(ScanMethod::PictureRescue));
}

}  // namespace
