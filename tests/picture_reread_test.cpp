// After a picture rescue: the progress line's facts taken from the document,
// and the pictures read again from their drive for thumbnails the view let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/picture_analyzer.h"
#include "picture/thumbnail_maker.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "scan/scan_progress.h"
#include "scan/thumbnail_reload.h"
#include "tests/sample_support.h"
#include "ui/scripted_ui.h"
#include "volume/drive_table.h"

namespace {

// Checks two things that follow a picture rescue: the counts by kind that the progress line takes
// from the document's list, and the reading of listed pictures again for new thumbnails. The first
// test fills the list by hand with a picture step that does nothing. The second runs a real rescue
// on a sample card, then has each entry remade into a maker that only notes what it is handed, and
// compares that with what the scan stored.
FoundFile Named(const std::string& name, int32_t firstCluster) {
  FoundFile file;
  file.name = name;
  file.directory = "D:\\?";
  file.drive = 'D';
  file.condition = Condition::Good;
  file.firstCluster = firstCluster;
  return file;
}

TEST(ScanProgress, CountsThePicturesByKind) {
  ScriptedInterface ui;
  COrvaneDoc doc;
  doc.request.scanMethod = ScanMethod::PictureRescue;
  doc.operation.pictureSteps = [](ListObserver*, PictureStepFacts&) {};  // the names as given, nothing read
  // Each entry gets its own first cluster, since entries that share one can be merged into a
  // single picture.
  int32_t cluster = 10;
  for (const char* name : {"?.jpg", "IMG_0001.JPG", "a.jpeg", "?.tif", "scan.TIFF", "?.nef", "?.png", "?.gif",
                           "anim.gif89a", "?.psd", "?.bmp", "notes.txt"})
    AddFoundFile(doc, nullptr, Named(name, cluster++));
  const ProgressFacts facts = GatherScanProgress(doc, 0.5, 10);
  // The text file counts among the files found but belongs to no kind, so the kinds add up to 11.
  EXPECT_EQ(facts.filesFound, 12u);
  const std::vector<std::pair<std::string, uint64_t>> kinds = {{"JPEG", 3}, {"TIFF", 2}, {"NEF", 1}, {"PNG", 1},
                                                                {"GIF", 2},  {"PSD", 1},  {"BMP", 1}};
  EXPECT_EQ(facts.kinds, kinds);
  // No volume loaded: no bytes to tell.
  EXPECT_EQ(facts.bytesTotal, 0u);

  doc.request.scanMethod = ScanMethod::DeletedFiles;
  EXPECT_TRUE(GatherScanProgress(doc, 0.5, 10).kinds.empty());
  // A fraction above 1 is held at 1.
  EXPECT_DOUBLE_EQ(GatherScanProgress(doc, 7, 10).fraction, 1.0);
}

// What a thumbnail maker was handed.
class RecordingMaker : public ThumbnailMaker {
 public:
  ThumbnailResult MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) override {
    // Copies the numbers, so they can be compared after the call has ended.
    made.push_back({itemNum, analyzer.info().width, analyzer.info().height});
    return ThumbnailResult{1, analyzer.info().width, analyzer.info().height};
  }
  struct Made {
    int32_t itemNum, width, height;
  };
  std::vector<Made> made;
};

TEST(ThumbnailReload, ReadsEveryRescuedPictureAgainWithoutABox) {
  DriveTable drives;
  const char letter = drives.Attach(SamplePath("fat32-card-formatted.img"));
  ASSERT_NE(letter, 0);
  COrvaneDoc doc;
  doc.operation.drives = &drives;
  {
    ScriptedInterface ui;
    ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{2, 1});  // FAT32 before the format
    ui.listStyleAnswers.push_back(1);
    doc.request.driveRoot = std::string(1, letter) + ":\\";
    doc.request.scanMethod = ScanMethod::PictureRescue;
    ScanDrives(doc, nullptr);
    ASSERT_EQ(doc.operation.lastScanOutcome, ScanOutcome::Completed);
    ASSERT_GE(doc.foundFileList.size(), 5u);
  }
  ASSERT_FALSE(doc.operation.DefragInProgress());

  // A new interface without scripted answers, so the boxes checked at the end come from the reload
  // alone.
  ScriptedInterface ui;
  ThumbnailReload reload(doc);
  RecordingMaker maker;
  const FoundFileList& list = doc.foundFileList;
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list.fileNameArray[i]);
    EXPECT_TRUE(reload.Remake(static_cast<int32_t>(i), maker));
    // Each call must hand over exactly one picture; the lines below read the last one.
    ASSERT_EQ(maker.made.size(), i + 1);
    // The picture measured again is the one the scan measured.
    EXPECT_EQ(maker.made.back().itemNum, static_cast<int32_t>(i));
    EXPECT_EQ(maker.made.back().width, list.pictureWidthArray[i]);
    EXPECT_EQ(maker.made.back().height, list.pictureHeightArray[i]);
  }
  // The indexes just outside the list, on either side, are refused.
  EXPECT_FALSE(reload.Remake(-1, maker));
  EXPECT_FALSE(reload.Remake(static_cast<int32_t>(list.size()), maker));
  EXPECT_TRUE(ui.boxes.empty());
  reload.Release();
  EXPECT_TRUE(reload.Remake(0, maker));  // loads the drive again
}

}  // namespace
