// Picture measuring: 1,000 pictures of mixed kinds (JPEG with EXIF, progressive
// JPEG, PNG, GIF, TIFF with strips and with tiles, PSD, BMP, made with
// ImageMagick and exiftool) placed at cluster starts, measured from memory and
// from a FAT32 image file through the volume layer, each way with whole TIFF,
// PSD and BMP pictures loaded (as for thumbnails) and only measured. Beside
// them, the baseline: reading the same pictures' bytes once (memcpy from
// memory; pread from the image file). The image file's pages are dropped from
// the page cache before every pass (posix_fadvise), so that both the measuring
// and the baseline read from the disk. Prints pictures per second, MB/s (of
// pictures measured), the bytes read per byte of picture, and the cost of
// measuring relative to reading the pictures once.
//
//   bench_picture_measure_bench [--keep DIR] [benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "picture/picture_analyzer.h"
#include "picture/picture_source.h"
#include "ui/scripted_ui.h"
#include "volume/raw_io.h"
#include "volume/drive_table.h"
#include "volume/vcb.h"

namespace {

constexpr int kPictures = 1000;
constexpr uint32_t kClusterBytes = 4096;

struct Made {
  const char* file;
  const char* command;  // run in the work folder; p.ppm is a 1600 x 1200 plasma picture
};

const Made kMade[] = {
    {"camera.jpg",
     "convert p.ppm -resize 1024x768! camera.jpg && exiftool -q -overwrite_original -Make=QUORVEL -Model=QZ-7 "
     "'-ModifyDate=2003:07:15 09:05:30' '-DateTimeOriginal=2003:07:15 09:05:30' camera.jpg"},
    {"large.jpg", "convert p.ppm -quality 95 large.jpg"},
    {"progressive.jpg", "convert p.ppm -resize 800x600! -interlace Plane progressive.jpg"},
    {"small.jpg", "convert p.ppm -resize 320x240! small.jpg"},
    {"chart.png", "convert p.ppm -resize 400x300! chart.png"},
    {"anim.gif", "convert p.ppm -resize 300x200! anim.gif"},
    {"scan.tif", "convert p.ppm -resize 300x200! -depth 8 -compress none -define tiff:rows-per-strip=8 scan.tif"},
    {"tiles.tif", "convert p.ppm -resize 400x300! -depth 8 -define tiff:tile-geometry=64x64 tiles.tif"},
    {"layout.psd", "convert p.ppm -resize 300x200! -depth 8 -compress RLE layout.psd"},
    {"icon.bmp", "convert p.ppm -resize 200x150! bmp3:icon.bmp"},
};

struct Placed {
  size_t picture;     // index into pictures
  uint64_t offset;    // in the card
  int64_t cluster;    // FAT cluster on the image
};

std::string workDir;
std::vector<std::vector<uint8_t>> pictures;
std::vector<Placed> placed;
std::vector<uint8_t> card;  // every picture at a cluster start, as on a card
uint64_t pictureBytes = 0;  // the pictures' bytes in all
std::string imagePath;
DriveTable drives;  // the image's
std::unique_ptr<VolumeSession> volumeSlot;  // the image, loaded
VolumeSession* volume = nullptr;

bool Run(const std::string& command) { return std::system(("cd '" + workDir + "' && " + command + " >/dev/null 2>&1").c_str()) == 0; }

bool MakePictures() {
  if (!Run("convert -seed 11 -size 1600x1200 plasma:fractal p.ppm")) return false;
  for (const Made& m : kMade) {
    if (!Run(m.command)) {
      std::fprintf(stderr, "could not make %s (ImageMagick and exiftool are needed)\n", m.file);
      return false;
    }
    std::ifstream in(workDir + "/" + m.file, std::ios::binary);
    pictures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // 1,000 pictures, the kinds taking turns, each at a cluster start.
  for (int i = 0; i < kPictures; ++i) {
    const size_t p = static_cast<size_t>(i) % pictures.size();
    placed.push_back({p, card.size(), 0});
    card.insert(card.end(), pictures[p].begin(), pictures[p].end());
    card.resize((card.size() + kClusterBytes - 1) / kClusterBytes * kClusterBytes, 0);
    pictureBytes += pictures[p].size();
  }
  return true;
}

// A FAT32 image holding the card's bytes from its first data cluster on.
bool MakeImage() {
  imagePath = workDir + "/card.img";
  const uint64_t kib = card.size() / 1024 + 64 * 1024;
  if (!Run("rm -f card.img && mkfs.fat -C -F 32 -s 8 card.img " + std::to_string(kib))) return false;
  drives = DriveTable();
  const char letter = drives.Attach(imagePath);
  if (!letter || !LoadVolume(volumeSlot, drives.Source(letter))) return false;
  const int64_t fileArea = volumeSlot->Vcb->AllocationSupport.FileAreaLbo;
  FreeVolume(volumeSlot);
  const int fd = ::open(imagePath.c_str(), O_WRONLY);
  if (fd < 0 || ::pwrite(fd, card.data(), card.size(), fileArea) != static_cast<ssize_t>(card.size())) return false;
  ::close(fd);
  for (Placed& p : placed) p.cluster = 2 + static_cast<int64_t>(p.offset / kClusterBytes);
  volume = LoadVolume(volumeSlot, drives.Source(letter));
  return volume != nullptr;
}

// Drops the image file's pages from the page cache (this file only).
void DropImageFromCache() {
  const int fd = ::open(imagePath.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void Check(benchmark::State& state, const PictureAnalyzer& analyzer, const Placed& p) {
  if (analyzer.info().pictureLength != pictures[p.picture].size())
    state.SkipWithError(("wrong length for " + std::string(kMade[p.picture].file)).c_str());
}

void BM_MeasureFromMemory(benchmark::State& state) {
  PictureAnalyzer analyzer;
  analyzer.setLoadWholePictures(state.range(0));
  uint64_t bytesRead = 0;
  for (auto _ : state) {
    for (const Placed& p : placed) {
      auto source = std::make_unique<MemoryPictureSource>(ByteSpan(card).subspan(p.offset), kClusterBytes);
      const MemoryPictureSource* counted = source.get();
      analyzer.analyze(std::move(source));
      bytesRead += counted->bytesRead();
      Check(state, analyzer, p);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pictureBytes));
  state.counters["read/picture"] = static_cast<double>(bytesRead) / static_cast<double>(state.iterations() * pictureBytes);
}
BENCHMARK(BM_MeasureFromMemory)->ArgName("whole")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One picture of each kind on its own, from memory, only measured.
void BM_MeasureEachKind(benchmark::State& state) {
  const size_t kind = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t>& picture = pictures[kind];
  state.SetLabel(kMade[kind].file);
  PictureAnalyzer analyzer;
  analyzer.setLoadWholePictures(false);
  for (auto _ : state) {
    analyzer.analyze(std::make_unique<MemoryPictureSource>(ByteSpan(picture), kClusterBytes));
    if (analyzer.info().pictureLength != picture.size()) state.SkipWithError("wrong length");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.size()));
}
BENCHMARK(BM_MeasureEachKind)->DenseRange(0, std::size(kMade) - 1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MeasureFromImageFile(benchmark::State& state) {
  PictureAnalyzer analyzer;
  analyzer.setLoadWholePictures(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    DropImageFromCache();
    state.ResumeTiming();
    for (const Placed& p : placed) {
      if (!analyzer.analyze(*volume, p.cluster, -1, -1)) state.SkipWithError("analysis did not start");
      Check(state, analyzer, p);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pictureBytes));
}
BENCHMARK(BM_MeasureFromImageFile)->ArgName("whole")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading every picture once: the cost measuring is compared with.
void BM_ReadOnceFromMemory(benchmark::State& state) {
  std::vector<uint8_t> buffer(kPictureWindowBytes);
  for (auto _ : state) {
    for (const Placed& p : placed) {
      std::memcpy(buffer.data(), card.data() + p.offset, pictures[p.picture].size());
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pictureBytes));
}
BENCHMARK(BM_ReadOnceFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadOnceFromImageFile(benchmark::State& state) {
  std::vector<uint8_t> buffer(kPictureWindowBytes);
  for (auto _ : state) {
    state.PauseTiming();
    DropImageFromCache();
    state.ResumeTiming();
    for (const Placed& p : placed) {
      const size_t size = pictures[p.picture].size();
      const int64_t offset = volume->Vcb->AllocationSupport.FileAreaLbo + static_cast<int64_t>(p.offset);
      if (!ReadVolumeBytes(*volume->Vcb, offset, buffer.data(), size).ok())
        state.SkipWithError("read failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pictureBytes));
}
BENCHMARK(BM_ReadOnceFromImageFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each run's pictures per second and MB/s, and measuring's time
// relative to reading the same pictures once.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  using Run = benchmark::BenchmarkReporter::Run;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.aggregate_name == "stddev" || r.aggregate_name == "cv" || r.iterations == 0) continue;
      const auto items = r.counters.find("items_per_second");
      const auto bytes = r.counters.find("bytes_per_second");
      if (items == r.counters.end() || bytes == r.counters.end()) continue;
      const std::string name = r.benchmark_name();
      const auto read = r.counters.find("read/picture");
      std::printf("%s: %.0f pictures/s, %.0f MB/s", name.c_str(), items->second.value, bytes->second.value / 1e6);
      if (read != r.counters.end()) std::printf(", %.3f bytes read per byte of picture", read->second.value);
      std::printf("\n");
      seconds_[name] = 1.0 / items->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    Ratio("BM_MeasureFromMemory/whole:1/real_time", "BM_ReadOnceFromMemory/real_time");
    Ratio("BM_MeasureFromMemory/whole:0/real_time", "BM_ReadOnceFromMemory/real_time");
    Ratio("BM_MeasureFromImageFile/whole:1/real_time", "BM_ReadOnceFromImageFile/real_time");
    Ratio("BM_MeasureFromImageFile/whole:0/real_time", "BM_ReadOnceFromImageFile/real_time");
  }

 private:
  void Ratio(const std::string& measure, const std::string& read) {
    const auto m = seconds_.find(measure);
    const auto r = seconds_.find(read);
    if (m == seconds_.end() || r == seconds_.end()) return;
    std::printf("%s costs %.2f x reading the pictures once (%s)\n", measure.c_str(), m->second / r->second,
                read.c_str());
  }
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string keep;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--keep") keep = argv[i + 1];
  char pattern[] = "/tmp/quorvel-picture-bench-XXXXXX";
  workDir = keep.empty() ? (::mkdtemp(pattern) ? pattern : "") : keep;
  if (workDir.empty()) return 1;
  ScriptedInterface ui;
  if (!MakePictures() || !MakeImage()) {
    std::fprintf(stderr, "cannot make the pictures or the FAT32 image in %s\n", workDir.c_str());
    return 1;
  }
  std::printf("%d pictures of %zu kinds, %.1f MB of pictures, placed in %.1f MB; clusters of %u bytes\n", kPictures,
              pictures.size(), pictureBytes / 1e6, card.size() / 1e6, kClusterBytes);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  FreeVolume(volumeSlot);
  if (keep.empty()) std::system(("rm -rf '" + workDir + "'").c_str());
  return 0;
}
