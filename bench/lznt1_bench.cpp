// LZNT1 decompression throughput on the compressed units of a real NTFS
// volume (samples/ntfs_attrdata.img, made by ntfs-3g), and the rate of
// reading every MFT record of a sample through the record reader.
//
//   bench_lznt1_bench [IMAGE]   (default samples/ntfs_attrdata.img)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/attributes.h"
#include "ntfs/lznt1.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/runlist.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "volume/raw_io.h"
#include "volume/drive_table.h"

namespace {

// Measures two rates on one NTFS image: LZNT1 decompression and a walk over the MFT records. main
// loads the volume and works out the record count, then CollectUnits copies the compressed units
// into memory, so disk reads stay out of the decompression timing. Both benchmarks take their
// input from the globals below, which must therefore be filled before the benchmarks run.
// RateReporter then turns the library's per-second counters into plain lines.
std::string imagePath = std::string(QUORVEL_SOURCE_DIR) + "/samples/ntfs_attrdata.img";
std::unique_ptr<VolumeSession> volume;
uint32_t recordCount = 0;
std::vector<std::vector<uint8_t>> packedUnits;  // the on-disk clusters of each compressed unit
size_t unitBytes = 0;

// Collects every compressed unit (a data run with a sparse tail within one
// unit) of the live files' unnamed data attributes.
void CollectUnits() {
  const uint32_t bytesPerCluster = volume->Vcb->BytesPerCluster;
  // The first 16 MFT records are reserved for NTFS's own metadata files, so the search starts
  // after them.
  for (uint32_t n = 16; n < recordCount; ++n) {
    MftRecordPtr record(*volume, n);
    if (!record.mftPtr()) continue;
    ByteSpan data = FindAttribute(*volume, record, ntfs::kAttrData, u"", 0);
    if (data.empty() || !AttrIsNonResident(data) || !(AttrFlags(data) & ntfs::kAttrFlagCompressed)) continue;
    // The attribute stores the unit as a power of two in clusters, and 0 is taken as 4. That gives
    // 1 << 4 = 16 clusters, or 65,536 bytes with 4 KiB clusters.
    const uint32_t unit = 1u << (data[ntfs::kAttrCompressionUnit] ? data[ntfs::kAttrCompressionUnit] : 4);
    unitBytes = size_t{unit} * bytesPerCluster;
    size_t cursor = kRunListStart;
    Run run;
    while (NextRun(data, cursor, run, false)) {
      // With a unit of 16, a run of 5 clusters with a tail of 11 is kept. A full run of 16 has no
      // tail, is not compressed and is passed over. The test for a positive length also keeps the
      // size computed below from wrapping.
      if (run.length <= 0 || run.compressedTail <= 0 || run.length + run.compressedTail != static_cast<int32_t>(unit))
        continue;
      std::vector<uint8_t> packed(size_t(run.length) * bytesPerCluster);
      if (!ReadVolumeBytes(*volume->Vcb, run.lcn * bytesPerCluster, packed.data(), packed.size()).ok()) continue;
      packedUnits.push_back(std::move(packed));
    }
  }
}

void BM_Lznt1Decompress(benchmark::State& state) {
  std::vector<uint8_t> output(unitBytes);
  size_t produced = 0;
  for (auto _ : state) {
    for (const std::vector<uint8_t>& unit : packedUnits) {
      Lznt1Result r = DecompressLznt1(output, unit);
      if (r.status != Lznt1Status::Ok) state.SkipWithError("a unit did not decompress");
      produced += r.outputSize;
      benchmark::DoNotOptimize(output.data());
    }
  }
  // The library expects the total over all iterations. Counting output rather than packed input
  // makes this the rate of decompressed data.
  state.SetBytesProcessed(static_cast<int64_t>(produced));
  state.counters["units"] = static_cast<double>(packedUnits.size());
}
BENCHMARK(BM_Lznt1Decompress)->Unit(benchmark::kMicrosecond);

void BM_ReadEveryMftRecord(benchmark::State& state) {
  size_t records = 0;
  for (auto _ : state) {
    // This runs inside the timed loop, so its cost is part of every pass.
    volume->EmptyRecordCaches();
    for (uint32_t n = 0; n < recordCount; ++n) {
      MftRecordPtr record(*volume, n);
      benchmark::DoNotOptimize(record.mftPtr());
      ++records;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(records));
}
BENCHMARK(BM_ReadEveryMftRecord)->Unit(benchmark::kMillisecond);

// Prints the decompression rate in MB/s of output (the goal is 300 MB/s or more).
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const double seconds = r.real_accumulated_time;
      // Deviation and variation rows are not rates; mean and median rows still print.
      if (seconds <= 0 || r.aggregate_name == "stddev" || r.aggregate_name == "cv") continue;
      auto bytes = r.counters.find("bytes_per_second");
      if (bytes != r.counters.end())
        std::printf("%s: %.0f MB/s of decompressed output\n", r.benchmark_name().c_str(), bytes->second.value / 1e6);
      auto items = r.counters.find("items_per_second");
      if (items != r.counters.end())
        std::printf("%s: %.0f records/s\n", r.benchmark_name().c_str(), items->second.value);
    }
  }
  using Run = benchmark::BenchmarkReporter::Run;
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the benchmark flags it recognises from argv, so it must run before argv[1]
  // is taken as the image.
  benchmark::Initialize(&argc, argv);
  if (argc > 1) imagePath = argv[1];
  DriveTable drives;
  const char letter = drives.Attach(imagePath);
  if (!letter || !LoadVolume(volume, drives.Source(letter)) || volume->Vcb->IsFatVolume) {
    std::fprintf(stderr, "cannot load the NTFS volume %s\n", imagePath.c_str());
    return 1;
  }
  // For example, an MFT of 262,144 bytes with 1,024-byte records gives 256.
  recordCount = volume->mftsize / volume->Vcb->BytesPerFileRecordSegment;
  CollectUnits();
  std::printf("%s: %u MFT records, %zu compressed units of %zu bytes\n", imagePath.c_str(), recordCount,
              packedUnits.size(), unitBytes);
  if (packedUnits.empty()) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  FreeVolume(volume);
  return 0;
}
