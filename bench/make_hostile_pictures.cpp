// Writes the hostile pictures and volumes that bench/picture_hostile_bench.sh
// runs quorvel-cli on (picture rescue with thumbnails, info, recovery), with
// the builders of the tests (tests/hostile_images.h). Every picture is placed
// at the start of a cluster of a FAT32 volume made by mkfs.fat, where the
// picture rescue finds it by its first bytes; the large volumes are sparse.
//
//   bench_make_hostile_pictures DIR
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tests/hostile_images.h"

namespace {

using namespace hostile;

void PutBe(Bytes& b, size_t at, uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}
void PutLe(Bytes& b, size_t at, uint64_t v, unsigned width) { Put(b, at, v, width); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The PNG CRC-32 of `bytes`.
uint32_t Crc32(const Bytes& bytes, size_t from, size_t to) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = from; i < to; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes c(8 + data.size() + 4, 0);
  PutBe(c, 0, data.size(), 4);
  for (int i = 0; i < 4; ++i) c[4 + i] = static_cast<uint8_t>(type[i]);
  std::copy(data.begin(), data.end(), c.begin() + 8);
  PutBe(c, 8 + data.size(), Crc32(c, 4, 8 + data.size()), 4);
  return c;
}

// A sound PNG in every checked part (signature, IHDR, CRCs) claiming
// `width` x `height` pixels of `colourType`, with a scrap of image data.
Bytes PngBomb(uint32_t width, uint32_t height, uint8_t colourType) {
  Bytes ihdr(13, 0);
  PutBe(ihdr, 0, width, 4);
  PutBe(ihdr, 4, height, 4);
  ihdr[8] = 8;
  ihdr[9] = colourType;
  const Bytes idat = {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
  return Cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, PngChunk("IHDR", ihdr), PngChunk("IDAT", idat),
              PngChunk("IEND", {})});
}

// A JFIF JPEG whose frame header claims `width` x `height`, with a little
// entropy-coded data and its end.
Bytes JpegBomb(uint8_t sof, uint16_t width, uint16_t height, size_t dataBytes = 2000) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
             0xFF, 0xDB, 0, 67, 0};
  for (int i = 0; i < 64; ++i) b.push_back(1);
  const Bytes frame = {0xFF, sof, 0, 11, 8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                       static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0};
  const Bytes huffman = {0xFF, 0xC4, 0, 20, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes scan = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
  Bytes data(dataBytes, 0x00);
  return Cat({b, frame, huffman, scan, data, {0xFF, 0xD9}});
}

// A GIF89a of `frames` images of `w` x `h`, each a few bytes of LZW data.
Bytes ManyFrameGif(uint16_t w, uint16_t h, uint32_t frames) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0};
  PutLe(b, 6, w, 2);
  PutLe(b, 8, h, 2);
  b.insert(b.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});  // 2-colour table
  for (uint32_t f = 0; f < frames; ++f) {
    const Bytes control = {0x21, 0xF9, 4, 0x04, 1, 0, 0, 0};
    Bytes descriptor = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutLe(descriptor, 5, w, 2);
    PutLe(descriptor, 7, h, 2);
    b.insert(b.end(), control.begin(), control.end());
    b.insert(b.end(), descriptor.begin(), descriptor.end());
    b.insert(b.end(), {2, 2, 0x4C, 0x01, 0});  // code size 2, one sub-block: clear, 0, end
  }
  b.push_back(0x3B);
  return b;
}

// A GIF whose image lies far outside its screen, with a code size beyond
// what LZW allows and data that runs on.
Bytes OddGif() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0xF7, 0, 0};
  b.resize(13 + 768, 0x11);
  const Bytes descriptor = {0x2C, 0xF0, 0xFF, 0xF0, 0xFF, 0x40, 0x00, 0x40, 0x00, 0x87};
  b.insert(b.end(), descriptor.begin(), descriptor.end());
  b.resize(b.size() + 768, 0x22);
  b.push_back(12);
  for (int k = 0; k < 3; ++k) {
    b.push_back(0xFF);
    for (int i = 0; i < 255; ++i) b.push_back(static_cast<uint8_t>(i * 37 + k));
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

// A BMP header (24 bits, no compression) claiming `fileSize` bytes.
Bytes BmpHeader(uint32_t fileSize, int32_t width, int32_t height) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe(b, 2, fileSize, 4);
  PutLe(b, 10, 54, 4);
  PutLe(b, 14, 40, 4);
  PutLe(b, 18, static_cast<uint32_t>(width), 4);
  PutLe(b, 22, static_cast<uint32_t>(height), 4);
  PutLe(b, 26, 1, 2);
  PutLe(b, 28, 24, 2);
  return b;
}

// A little-endian TIFF whose one strip lies at `offset`, `count` bytes long.
Bytes TiffStrip(uint32_t offset, uint32_t count) {
  Bytes b(8 + 2 + 4 * 12 + 4, 0);
  b[0] = b[1] = 'I';
  PutLe(b, 2, 42, 2);
  PutLe(b, 4, 8, 4);
  PutLe(b, 8, 4, 2);
  const uint32_t entries[4][3] = {{256, 3, 100}, {257, 3, 100}, {273, 4, offset}, {279, 4, count}};
  for (int i = 0; i < 4; ++i) {
    const size_t e = 10 + 12 * i;
    PutLe(b, e, entries[i][0], 2);
    PutLe(b, e + 2, entries[i][1], 2);
    PutLe(b, e + 4, 1, 4);
    PutLe(b, e + 8, entries[i][2], 4);
  }
  return b;
}

// A card of `kib` KiB whose clusters from 10 on hold `pictures`, one a cluster
// run each.
void Card(const std::string& path, uint64_t kib, const std::vector<Bytes>& pictures, uint32_t sectorsPerCluster = 8) {
  FatImage image(path, 32, 512, sectorsPerCluster, kib);
  uint32_t cluster = 10;
  for (const Bytes& p : pictures) {
    WriteAt(path, image.ClusterOffset(cluster), p);
    cluster += static_cast<uint32_t>((p.size() + image.bytesPerCluster - 1) / image.bytesPerCluster);
  }
}

// Pictures that crashed or overran the decoders when any handler could take
// them: TGA bytes where a JPEG starts, odd GIFs, damaged JPEGs.
void Crashers(const std::string& dir) {
  Bytes tgaJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0x40, 0, 24};
  tgaJpeg.insert(tgaJpeg.end(), tga.begin(), tga.end());
  tgaJpeg.insert(tgaJpeg.end(), {0xFF, 0xD9});
  Bytes cut = JpegBomb(0xC0, 640, 480);
  cut.resize(300);
  cut.insert(cut.end(), {0xFF, 0xD9});
  Card(dir + "/crashers.img", 40 * 1024, {tgaJpeg, OddGif(), cut, OddGif(), tgaJpeg});
}

// 29-byte-class pictures claiming gigapixels.
void Bombs(const std::string& dir) {
  Card(dir + "/bombs.img", 40 * 1024,
       {PngBomb(65535, 65535, 4), PngBomb(65535, 65535, 6), PngBomb(40000, 40000, 2), JpegBomb(0xC0, 65500, 65500),
        JpegBomb(0xC2, 30000, 30000), BmpHeader(54 + 3 * 30000 * 30000u / 100, 30000, 30000),
        ManyFrameGif(65535, 65535, 2)});
}

// One GIF of 20,000 frames of 200 x 200.
void ManyFrames(const std::string& dir) { Card(dir + "/frames.img", 40 * 1024, {ManyFrameGif(200, 200, 20000)}); }

// 20 BMP headers claiming 0xFFFFFFF0 bytes on a volume of 2 GiB (sparse: its
// FATs and the headers), and a TIFF whose strip claims 0xFFFFFFF0 bytes at
// 0xFFFFFFF0 beyond its end.
void Claims(const std::string& dir) {
  const std::string path = dir + "/claims.img";
  FatImage image(path, 32, 512, 8, 2ull << 20);
  for (uint32_t i = 0; i < 20; ++i) WriteAt(path, image.ClusterOffset(10 + i * 4096), BmpHeader(0xFFFFFFF0, 640, 480));
  WriteAt(path, image.ClusterOffset(10 + 20 * 4096), TiffStrip(0xFFFFFFF0, 0xFFFFFFF0));
}

// A TIFF of 256 directories of 5,458 DateTime entries whose texts alternate
// between two places 200 MB apart, on a sparse volume of 512 MiB.
void Texts(const std::string& dir) {
  const std::string path = dir + "/texts.img";
  FatImage image(path, 32, 512, 8, 512 * 1024);
  constexpr uint32_t kIfds = 256, kEntries = 5458, kDirectoryBytes = 2 + (kEntries + 2) * 12 + 4;
  constexpr uint32_t kNear = 32u << 20, kFar = 200u << 20;  // both after the 16.7 MB of directories
  Bytes tiff(8 + kIfds * kDirectoryBytes, 0);
  tiff[0] = tiff[1] = 'I';
  PutLe(tiff, 2, 42, 2);
  PutLe(tiff, 4, 8, 4);
  for (uint32_t d = 0; d < kIfds; ++d) {
    const size_t at = 8 + size_t{d} * kDirectoryBytes;
    PutLe(tiff, at, kEntries + 2, 2);
    auto entry = [&](uint32_t i, uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
      const size_t e = at + 2 + 12 * i;
      PutLe(tiff, e, tag, 2);
      PutLe(tiff, e + 2, type, 2);
      PutLe(tiff, e + 4, count, 4);
      PutLe(tiff, e + 8, value, 4);
    };
    entry(0, 273, 4, 1, kFar + 4096);
    entry(1, 279, 4, 1, 4096);
    for (uint32_t i = 0; i < kEntries; ++i) entry(i + 2, 306, 2, 20, i % 2 ? kFar : kNear);
    PutLe(tiff, at + 2 + (kEntries + 2) * 12, d + 1 < kIfds ? at + kDirectoryBytes : 0, 4);
  }
  const uint64_t start = image.ClusterOffset(10);
  WriteAt(path, start, tiff);
  const std::string date = "2004:01:02 03:04:05";
  for (uint32_t at : {kNear, kFar}) WriteAt(path, start + at, Bytes(date.begin(), date.end()));
}

// A FAT32 boot sector claiming 4 Gi sectors of one cluster each on a sparse
// image of 160 GiB: more clusters than FAT32 can number.
void ManyClusters(const std::string& dir) {
  const std::string path = dir + "/clusters.img";
  FatImage image(path, 32, 512, 1, 40 * 1024);
  Bytes field(4);
  Put(field, 0, 0xFFFFFFFF, 4);
  WriteAt(path, 0x20, field);
  SetLength(path, 160ull << 30);
}

// 20,000 small JPEGs, one a cluster of 512 bytes, whose names are lost: all
// recover as ~.jpg.
void SameName(const std::string& dir) {
  const std::vector<Bytes> pictures(20000, JpegBomb(0xC0, 16, 16, 100));
  Card(dir + "/samename.img", 40 * 1024, pictures, 1);
}

// A Photoshop document of 2 x 2 pixels, one channel, whose slices resource
// names it `name` (ASCII, as UTF-16).
Bytes PsdNamed(const std::string& name) {
  Bytes head(26, 0);
  const char* signature = "8BPS";
  for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(signature[i]);
  PutBe(head, 4, 1, 2);    // version
  PutBe(head, 12, 1, 2);   // channels
  PutBe(head, 14, 2, 4);   // height
  PutBe(head, 18, 2, 4);   // width
  PutBe(head, 22, 8, 2);   // depth
  PutBe(head, 24, 1, 2);   // grey
  Bytes slices(24 + 2 * name.size(), 0);
  PutBe(slices, 0, 6, 4);  // version
  PutBe(slices, 20, name.size(), 4);
  for (size_t i = 0; i < name.size(); ++i) PutBe(slices, 24 + 2 * i, static_cast<uint8_t>(name[i]), 2);
  if (slices.size() % 2) slices.push_back(0);
  Bytes block = {'8', 'B', 'I', 'M', 0x04, 0x1A, 0, 0, 0, 0, 0, 0};
  PutBe(block, 8, slices.size(), 4);
  block.insert(block.end(), slices.begin(), slices.end());
  Bytes resources(4, 0);
  PutBe(resources, 0, block.size(), 4);
  resources.insert(resources.end(), block.begin(), block.end());
  return Cat({head, {0, 0, 0, 0}, resources, {0, 0, 0, 0}, {0, 0}, {1, 2, 3, 4}});
}

// Photoshop documents whose names hold ESC, BEL, TAB and CR LF: what the
// picture rescue names them is outside input that becomes a file name.
void ControlNames(const std::string& dir) {
  Card(dir + "/names.img", 40 * 1024,
       {PsdNamed("\x1b[2Jcleared"), PsdNamed("bell\x07"), PsdNamed("tab\there"), PsdNamed("two\r\nlines")});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  try {
    Crashers(dir);
    Bombs(dir);
    ManyFrames(dir);
    Claims(dir);
    Texts(dir);
    ManyClusters(dir);
    SameName(dir);
    ControlNames(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
