// Records 16 to 23 of every NTFS volume are reserved by the system: free in
// the MFT bitmap, with a standard information and no name. The deleted-file
// scan does not take them for deleted files, so it shows no "File with no
// name found" for them; a real nameless record after them still gets the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform_support.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"

namespace {

const char kNoName[] = "File with no name found.  This seems odd.";

size_t NoNameBoxes(const std::string& image) {
  ScriptedInterface ui;
  ScanResult r = ScanImage(image, ui);
  EXPECT_EQ(r.outcome, ScanOutcome::Completed);
  const std::vector<std::string> texts = ui.Texts();
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), kNoName));
}

TEST(NtfsReservedRecords, NoFalseAlarmOnAFreshVolume) {
  ScratchDir scratch;
  const std::string image = scratch / "fresh.img";
  if (!MakeNtfsImage(image, 8)) GTEST_SKIP() << "mkntfs missing";
  // mkntfs leaves records 16 to 23 as the system does: free, unnamed.
  const std::string orphans = RunCommand("fls -r -d '" + image + "' 2>/dev/null | grep -c OrphanFile-");
  if (!orphans.empty()) {
    EXPECT_EQ(std::stoi(orphans), 8) << "records 16 to 23 are not as the system leaves them";
  }
  EXPECT_EQ(NoNameBoxes(image), 0u);
}

TEST(NtfsReservedRecords, NoFalseAlarmOnTheSamples) {
  for (const char* sample : {"ntfs.img", "ntfs_attrdata.img"}) {
    SCOPED_TRACE(sample);
    EXPECT_EQ(NoNameBoxes(SamplePath(sample)), 0u);
  }
}

// gone\ntfs3g.bin was deleted by ntfs-3g, which removed its only name (it lay
// in an extension record): a real nameless record, reported once.
TEST(NtfsReservedRecords, ARealNamelessRecordIsStillReported) {
  EXPECT_EQ(NoNameBoxes(SamplePath("ntfs_split.img")), 1u);
}

}  // namespace
