// What a load of a volume learnt of its unreadable sectors is known to the
// next load of the same volume from the same drive (a recovery after its
// scan), and to no other volume: not to a card swapped in its place (another
// serial number), not to another drive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "tests/sample_support.h"
#include "ui/scripted_ui.h"
#include "volume/drive_table.h"
#include "volume/source_read_memory.h"
#include "volume/unreadable_sectors.h"
#include "volume/volume_identity.h"

namespace {

std::vector<SectorRun> Runs(const UnreadableSectors& sectors) { return sectors.In(0, INT64_MAX); }

TEST(UnreadableSectorsAddUnknown, AddsOnlyWhatIsNotKnownYet) {
  UnreadableSectors known;
  known.Add(11, 4, false);  // 11..14
  known.Add(40, 2, true);
  UnreadableSectors other;
  other.Add(10, 3, false);  // 10..12: 10 is new
  other.Add(20, 10, true);  // new
  other.Add(39, 4, false);  // 39..42: 39 and 42 new, 40..41 already known as skipped
  other.deadRun = {20, 29, 40};
  known.AddUnknown(other);
  const std::vector<SectorRun> expected = {
      {10, 5, false}, {20, 10, true}, {39, 1, false}, {40, 2, true}, {42, 1, false}};
  EXPECT_EQ(Runs(known), expected);
  EXPECT_EQ(known.UnreadableCount(), 7);
  EXPECT_EQ(known.SkippedCount(), 12);
  EXPECT_LT(known.deadRun.start, 0) << "the dead run under way belongs to the reads of its own load";
}

TEST(SourceReadMemory, RecallsOnlyTheSameVolume) {
  const VolumeIdentity card{"FAT32", 0x1234ABCD, 512, 1 << 20, 4096};
  VolumeIdentity swapped = card;
  swapped.serial = 0x9999;
  SourceReadMemory memory;
  VolumeReadState scan;
  scan.unreadable.Add(100, 1, false);
  scan.unreadable.Add(200, 50, true);
  scan.toldOfUnreadable = true;
  memory.Remember(card, scan);

  struct Case {
    const char* what;
    VolumeIdentity identity;
    size_t runs;
  };
  const Case cases[] = {{"the same volume", card, 2}, {"another serial", swapped, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeReadState load;
    load.unreadable.Add(5, 1, false);  // what the new load met itself stays
    memory.Recall(c.identity, load);
    EXPECT_EQ(Runs(load.unreadable).size(), 1 + c.runs);
    EXPECT_TRUE(load.unreadable.Contains(5));
    EXPECT_EQ(load.unreadable.Contains(100), c.runs > 0);
    EXPECT_EQ(load.toldOfUnreadable, c.runs > 0);
  }

  // Two loads of the same volume add up; a swapped card's load replaces them.
  VolumeReadState recovery;
  recovery.unreadable.Add(300, 1, false);
  memory.Remember(card, recovery);
  VolumeReadState again;
  memory.Recall(card, again);
  EXPECT_TRUE(again.unreadable.Contains(100) && again.unreadable.Contains(300));
  memory.Remember(swapped, VolumeReadState{});
  VolumeReadState back;
  memory.Recall(card, back);
  EXPECT_TRUE(back.unreadable.empty()) << "what was kept of the first card went with it";
}

// Through LoadVolume and FreeVolume on drives of the table, as a scan and
// the recovery after it load the volume.
TEST(SourceReadMemory, KeptFromOneLoadToTheNextOfTheSameDriveOnly) {
  ScriptedInterface ui;
  std::string bytes = ReadWholeFile(SamplePath("fat16.img"));
  const ByteSpan span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  DriveTable drives;
  const char card = drives.AttachBytes(span, "FAT");
  const char other = drives.AttachBytes(span, "FAT");  // the same bytes on another drive
  ASSERT_TRUE(card && other);

  std::unique_ptr<VolumeSession> slot;
  auto load = [&](char letter) {
    FreeVolume(slot);
    VolumeSession* session = LoadVolume(slot, drives.Source(letter));
    EXPECT_NE(session, nullptr);
    return session ? session->Vcb->pReadState.get() : nullptr;
  };
  VolumeReadState* state = load(card);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->unreadable.empty());
  state->unreadable.Add(700, 2, false);  // as the scan's reads would
  state->unreadable.Add(800, 16, true);

  state = load(card);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(Runs(state->unreadable), (std::vector<SectorRun>{{700, 2, false}, {800, 16, true}}));
  state = load(other);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->unreadable.empty()) << "another drive knows nothing of this one's sectors";

  // Another card in the reader: the same geometry, another serial number.
  constexpr size_t kFat16Serial = 0x27;
  bytes[kFat16Serial] = static_cast<char>(bytes[kFat16Serial] ^ 0x5A);
  state = load(card);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->unreadable.empty()) << "the first card's sectors are not the second's";
  FreeVolume(slot);
}

}  // namespace
