// AddFoundFile over a growing list: the cost per added file must not grow with
// the list. Adds a mixed stream of files (distinct first clusters, first
// clusters shared with an earlier file of another extension, files found a
// second time and merged, resident NTFS files known only by their record
// number) at 20,000 and 200,000 entries, and prints both times and the ratio
// (target: the tenfold list costs at most 15 times as much).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "scan/orvane_doc.h"

namespace {

struct Input {
  std::string name, dir;
  int32_t mftNum, firstCluster;
  uint32_t size;
};

std::vector<Input> MakeStream(int count) {
  std::vector<Input> stream;
  stream.reserve(count);
  const char* extensions[] = {".doc", ".jpg", ".txt", ".xls", ".pdf"};
  for (int i = 0; i < count; ++i) {
    Input in;
    const int kind = i % 10;
    const std::string dir = "D:\\data\\folder" + std::to_string(i / 50) + "\\";
    if (kind < 5) {  // a file of its own
      in = {"file" + std::to_string(i) + extensions[i % 5], dir, 16 + i, 100 + 8 * i, 5000};
    } else if (kind < 7) {  // shares the first cluster of the file before, another extension
      const int j = i - 1;
      in = {"file" + std::to_string(j) + extensions[(j + 1) % 5], dir, 16 + i, 100 + 8 * j, 4000};
    } else if (kind < 9) {  // the file of five adds ago found again (merged)
      const int j = i - 5;
      in = {"file" + std::to_string(j) + extensions[j % 5], dir, 16 + j, 100 + 8 * j, 5000};
    } else {  // resident data: no first cluster, known by its record number
      in = {"small" + std::to_string(i) + ".ini", dir, 16 + i, -1, 300};
    }
    stream.push_back(std::move(in));
  }
  return stream;
}

void BM_AddFoundFile(benchmark::State& state) {
  const std::vector<Input> stream = MakeStream(static_cast<int>(state.range(0)));
  COrvaneDoc doc;
  for (auto _ : state) {
    EmptyFoundFileList(doc.foundFileList, nullptr);
    for (const Input& in : stream) {
      FoundFile file;
      file.name = in.name;
      file.directory = in.dir;
      file.size = in.size;
      file.attributes = 0x20;
      file.condition = Condition::Good;
      file.mftNum = in.mftNum;
      file.firstCluster = in.firstCluster;
      AddFoundFile(doc, nullptr, std::move(file));
    }
    benchmark::DoNotOptimize(doc.foundFileList.size());
  }
  state.counters["entries"] = static_cast<double>(doc.foundFileList.size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The fastest of several repetitions: the machine is shared, and the least
// disturbed run shows the cost best.
BENCHMARK(BM_AddFoundFile)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// Remembers each size's fastest time per iteration, to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        times[run.run_name.args] = run.GetAdjustedRealTime();
        cpuTimes[run.run_name.args] = run.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> cpuTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto* times : {&reporter.times, &reporter.cpuTimes}) {
    const auto small = times->find("20000");
    const auto large = times->find("200000");
    if (small == times->end() || large == times->end() || small->second <= 0) continue;
    std::printf("AddFoundFile (%s time): 20,000 entries %.2f ms, 200,000 entries %.2f ms, ratio %.2f (target <= 15)\n",
                times == &reporter.times ? "real" : "CPU", small->second, large->second,
                large->second / small->second);
  }
  return 0;
}
