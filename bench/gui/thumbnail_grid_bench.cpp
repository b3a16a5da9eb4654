// The thumbnail grid over 10,000 pictures, in a real window (run it under an
// X server: bench/thumbnail_grid_bench.sh): the time to the first paint of
// the grid (its cells drawn, the thumbnails still to come), to the first
// screen complete (every thumbnail in view decoded and drawn), and per page
// of scrolling down (the next screen's thumbnails decoded and drawn) and back
// up (the screens kept in the cache, drawing only). The pictures are JPEGs
// of the size given (default 1600 x 1200, a 2-megapixel camera's), decoded
// through the program's own analyzer and decoder from memory instead of a
// card. The thumbnails are decoded by the sandboxed thumbnail worker, as in
// the program.
//
//   bench_thumbnail_grid [PICTURES [WIDTH HEIGHT [PAGES]]]
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/thumbnail_grid.h"
#include "picture/picture_analyzer.h"
#include "picture/picture_source.h"
#include "picture/thumbnail_maker.h"
#include "scan/orvane_doc.h"
#include "thumbnail/thumbnail_worker.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// JPEG files of `width` x `height`: a different hue each.
std::vector<std::vector<uint8_t>> MakePictures(int count, int width, int height) {
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < count; ++i) {
    wxImage image(width, height);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x, rgb += 3) {
        rgb[0] = static_cast<unsigned char>((x * 255 / width + i * 37) & 0xFF);
        rgb[1] = static_cast<unsigned char>((y * 255 / height + i * 71) & 0xFF);
        rgb[2] = static_cast<unsigned char>(((x ^ y) + i * 13) & 0xFF);
      }
    image.SetOption(wxIMAGE_OPTION_QUALITY, 85);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_JPEG);
    std::vector<uint8_t> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    pictures.push_back(std::move(bytes));
  }
  return pictures;
}

// The pictures read again from memory instead of from a card.
class MemoryReload : public ThumbnailReload {
 public:
  MemoryReload(const COrvaneDoc& doc, const std::vector<std::vector<uint8_t>>& pictures)
      : ThumbnailReload(doc), pictures_(pictures) {}
  bool Remake(int32_t itemNum, ThumbnailMaker& maker) override {
    const std::vector<uint8_t>& bytes = pictures_[static_cast<size_t>(itemNum) % pictures_.size()];
    analyzer_.analyze(std::make_unique<MemoryPictureSource>(ByteSpan(bytes.data(), bytes.size()), 4096, true));
    maker.MakeThumbnail(analyzer_, itemNum);
    return true;
  }

 private:
  const std::vector<std::vector<uint8_t>>& pictures_;
  PictureAnalyzer analyzer_;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

class BenchApp : public wxApp {
 public:
  bool OnInit() override {
    const int count = argc > 1 ? std::atoi(argv[1].utf8_str()) : 10000;
    const int width = argc > 3 ? std::atoi(argv[2].utf8_str()) : 1600;
    const int height = argc > 3 ? std::atoi(argv[3].utf8_str()) : 1200;
    const int pages = argc > 4 ? std::atoi(argv[4].utf8_str()) : 20;
    // The bench's own pictures are written with wx's JPEG handler; the grid
    // has them decoded by the thumbnail worker, as the program does.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    {
      ThumbnailWorker worker;
      std::string error;
      if (!worker.Start(error)) {
        std::fprintf(stderr, "bench: no thumbnail worker: %s\n", error.c_str());
        return false;
      }
    }
    pictures_ = MakePictures(25, width, height);
    doc_.request.scanMethod = ScanMethod::PictureRescue;
    doc_.request.listStyle = 0;
    for (int i = 0; i < count; ++i) {
      FoundFile file;
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
      file.name = name;
      file.directory = "D:\\?";
      file.drive = 'D';
      file.size = pictures_[static_cast<size_t>(i) % pictures_.size()].size();
      file.firstCluster = 100 + i * 64;
      file.condition = Condition::Good;
      AddFoundFile(doc_, nullptr, file);
    }

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Thumbnail grid bench");
    auto* grid = new ThumbnailGrid(frame, doc_, std::make_unique<MemoryReload>(doc_, pictures_));
    // The thumbnails are made where the bench says, not at idle between its steps.
    grid->busy = [] { return true; };
    frame->SetClientSize(1280, 900);
    frame->Show();
    for (int i = 0; i < 200 && !grid->IsShownOnScreen(); ++i) {
      wxMilliSleep(10);
      Yield(true);
    }
    Yield(true);
    const GridLayout layout(ThumbnailGrid::CellSize(grid->GetCharHeight() + 2), grid->GetClientSize().x, count);
    const int perScreen = layout.Columns() * std::max(1, grid->GetClientSize().y / layout.Cell().height);

    // The first paint: every cell of the screen, thumbnails not yet made.
    auto start = Clock::now();
    grid->SetItemCount(count);
    Paint(grid);
    const double firstPaint = Ms(Clock::now() - start);
    Complete(grid);
    const double firstScreen = Ms(Clock::now() - start);

    std::vector<double> down, up;
    for (int p = 0; p < pages; ++p) {
      start = Clock::now();
      grid->ScrollPages(1);
      Paint(grid);
      Complete(grid);
      down.push_back(Ms(Clock::now() - start));
    }
    for (int p = 0; p < pages; ++p) {
      start = Clock::now();
      grid->ScrollPages(-1);
      Paint(grid);
      Complete(grid);
      up.push_back(Ms(Clock::now() - start));
    }
    std::printf("thumbnail grid: %d pictures of %dx%d (%zu bytes each on average), %d columns, %d a screen\n", count,
                width, height, AverageSize(), layout.Columns(), perScreen);
    std::printf("  first paint (cells drawn, thumbnails to come)  %8.1f ms\n", firstPaint);
    std::printf("  first screen complete                          %8.1f ms\n", firstScreen);
    std::printf("  a page down, its thumbnails decoded: median    %8.1f ms, longest %.1f ms\n", Median(down),
                *std::max_element(down.begin(), down.end()));
    std::printf("  a page up, from the cache: median              %8.1f ms, longest %.1f ms (target < 50 ms)\n",
                Median(up), *std::max_element(up.begin(), up.end()));
    status_ = Median(up) < 50 ? 0 : 1;
    frame->Destroy();
    return true;
  }

  int OnRun() override { return status_; }

 private:
  // Repaints the grid and waits until the window system had it painted.
  void Paint(ThumbnailGrid* grid) {
    const uint64_t before = grid->Paints();
    grid->Refresh();
    while (grid->Paints() == before) Yield(true);
  }
  // Decodes the thumbnails the screen waits for and paints them.
  void Complete(ThumbnailGrid* grid) {
    while (grid->Pending() > 0) {
      grid->MakeWanted(std::chrono::milliseconds(1000));
      Paint(grid);
    }
  }
  size_t AverageSize() const {
    size_t total = 0;
    for (const auto& p : pictures_) total += p.size();
    return pictures_.empty() ? 0 : total / pictures_.size();
  }

  COrvaneDoc doc_;
  std::vector<std::vector<uint8_t>> pictures_;
  int status_ = 1;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) { return wxEntry(argc, argv); }
