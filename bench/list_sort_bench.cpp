// The list view over 1,000,000 found files: a header click on each column
// (sorting the rows from a shuffled order), and scrolling to the end (the
// cells of the last screenful of rows, which is all a virtual list builds).
// Each must take well under a second; the fastest of several repetitions is
// printed with the target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "listview/list_cells.h"
#include "listview/list_sort.h"
#include "scan/orvane_doc.h"

namespace {

constexpr int kEntries = 1000000;
constexpr int kRowsOnScreen = 40;
const char* const kColumnNames[] = {"File name", "Directory", "Size", "Last Modified", "Condition", "MFT",
                                    "FirstCluster"};

// The document whose list every benchmark works on.
COrvaneDoc& Doc() {
  static COrvaneDoc doc;
  return doc;
}

// A million entries the way scans find them: camera pictures, documents with
// long mixed-case names, short 8.3 names with a lost first letter, a folder's
// files one after the other in 3,000 folders; sizes, times and conditions
// spread out.
void FillList() {
  COrvaneDoc& doc = Doc();
  EmptyFoundFileList(doc.foundFileList, nullptr);
  std::mt19937 random(20240307);
  const char* words[] = {"Report", "budget", "Holiday", "scan", "Invoice", "notes", "draft", "FINAL", "photo", "copy"};
  const char* extensions[] = {".jpg", ".JPG", ".docx", ".txt", ".pdf", ".xls", ".mp3", ".png"};
  const Condition conditions[] = {Condition::Excellent, Condition::Good, Condition::Poor, Condition::Hopeless,
                                  Condition::Damaged};
  std::vector<std::string> folders;
  for (int i = 0; i < 3000; ++i)
    folders.push_back("D:\\" + std::string(words[i % 10]) + "s\\" + std::to_string(2000 + i % 25) + "\\" +
                      std::string(words[(i / 10) % 10]) + std::to_string(i) + "\\");
  for (int i = 0; i < kEntries; ++i) {
    std::string name;
    switch (i % 3) {
      case 0: name = "DSC" + std::to_string(10000 + random() % 90000) + extensions[random() % 2]; break;
      case 1:
        name = std::string(words[random() % 10]) + " " + words[random() % 10] + " " + std::to_string(random() % 1000) +
               extensions[random() % 8];
        break;
      default: name = "?" + std::to_string(random() % 10000000) + ".TXT"; break;
    }
    const FILETIME time = U64ToFileTime(126000000000000000ULL + (random() % 4000000000ULL) * 100000ULL);
    FoundFile file;
    file.name = std::move(name);
    file.directory = folders[static_cast<size_t>(i) * folders.size() / kEntries];
    file.size = static_cast<uint32_t>(random() % 50000000);
    file.attributes = 0x20;
    file.lastWrite = time;
    file.condition = conditions[random() % 5];
    file.mftNum = i % 7 == 0 ? -1 : 16 + i;
    file.firstCluster = 100 + 8 * i;
    AddFoundFile(doc, nullptr, std::move(file));
  }
}

std::vector<int32_t>& ShuffledOrder() {
  static std::vector<int32_t> order = [] {
    std::vector<int32_t> rows(Doc().foundFileList.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int32_t>(i);
    std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
    return rows;
  }();
  return order;
}

void BM_HeaderClick(benchmark::State& state) {
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(ShuffledOrder().begin(), ShuffledOrder().end(), Doc().foundFileList.displayOrderArray.begin());
    ListSort sort;  // a first click on this column
    state.ResumeTiming();
    sort.HeaderClick(Doc().foundFileList, column);
    benchmark::DoNotOptimize(Doc().foundFileList.displayOrderArray[0]);
  }
  state.SetLabel(kColumnNames[column]);
}

void BM_ScrollToEnd(benchmark::State& state) {
  // After a sort by name, the rows of the last screenful and all their cells.
  std::copy(ShuffledOrder().begin(), ShuffledOrder().end(), Doc().foundFileList.displayOrderArray.begin());
  SortRows(Doc().foundFileList, kColumnName, true);
  size_t characters = 0;
  for (auto _ : state) {
    for (long row = kEntries - kRowsOnScreen; row < kEntries; ++row)
      for (int c = 0; c < kListColumnCount; ++c)
        characters += CellText(Doc().foundFileList, EntryOfRow(Doc().foundFileList, row), c).size();
  }
  benchmark::DoNotOptimize(characters);
}

void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Repetitions(3)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

class TargetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
        times[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
            run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FillList();
  for (int column = 0; column < kListColumnCount; ++column)
    Configure(benchmark::RegisterBenchmark("BM_HeaderClick", BM_HeaderClick)->Arg(column)->Iterations(3));
  Configure(benchmark::RegisterBenchmark("BM_ScrollToEnd", BM_ScrollToEnd)->MinTime(0.2));
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%zu entries (target: each well under 1000 ms)\n", Doc().foundFileList.size());
  bool met = true;
  for (int column = 0; column < kListColumnCount; ++column) {
    const auto it = reporter.times.find("BM_HeaderClick/" + std::to_string(column));
    if (it == reporter.times.end()) continue;
    std::printf("  sort by %-14s %8.1f ms\n", kColumnNames[column], it->second);
    met = met && it->second < 500;
  }
  const auto scroll = reporter.times.find("BM_ScrollToEnd");
  if (scroll != reporter.times.end()) {
    std::printf("  scroll to the end      %8.3f ms\n", scroll->second);
    met = met && scroll->second < 500;
  }
  std::printf("%s\n", met ? "met: every step below 500 ms" : "NOT MET: a step took 500 ms or more");
  EmptyFoundFileList(Doc().foundFileList, nullptr);
  return met ? 0 : 1;
}
