// Loading and freeing a volume: the NTFS sample (MFT record 0, the MFT bitmap,
// the bad-cluster file and the volume bitmap) and a FAT32 volume of 80,000
// clusters whose volume bitmap is built from its FAT entry by entry.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ntfs/volume_load.h"
#include "ui/scripted_ui.h"
#include "volume/drive_table.h"

namespace {

void LoadAndFree(benchmark::State& state, const std::string& image) {
  DriveTable drives;
  const char letter = drives.Attach(image);
  if (!letter) {
    state.SkipWithError("image not available");
    return;
  }
  ScriptedInterface ui;
  for (auto _ : state) {
    std::unique_ptr<VolumeSession> slot;
    VolumeSession* session = LoadVolume(slot, drives.Source(letter));
    if (!session) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(session->VolumeBitmap.bytes().data());
    FreeVolume(slot);
  }
}

void BM_LoadNtfsSample(benchmark::State& state) { LoadAndFree(state, QUORVEL_SOURCE_DIR "/samples/ntfs.img"); }
BENCHMARK(BM_LoadNtfsSample)->Unit(benchmark::kMicrosecond);

void BM_LoadFat32(benchmark::State& state) {
  const std::string image = "/tmp/quorvel-bench-fat32.img";
  if (std::system(("rm -f " + image + " && mkfs.fat -C -F 32 -s 1 " + image + " 40000 >/dev/null 2>&1").c_str()) != 0) {
    state.SkipWithError("mkfs.fat failed");
    return;
  }
  LoadAndFree(state, image);
  std::remove(image.c_str());
}
BENCHMARK(BM_LoadFat32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
