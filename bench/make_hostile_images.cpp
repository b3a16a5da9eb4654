// Writes the hostile volumes that bench/hostile_bench.sh runs quorvel-cli on,
// with the builders of the tests (tests/hostile_images.h). The images are
// sparse: several claim gigabytes, a few MiB are written.
//
//   bench_make_hostile_images DIR
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tests/hostile_images.h"

namespace {

using namespace hostile;

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// 40 folders nested in a deleted folder, each entry claiming 200 clusters of
// 512 KiB whose FAT chains really run that long (through one shared run of
// empty clusters): 4 GB if every level's clusters were held at once.
void Nested(const std::string& dir) { MakeNestedFolderImage(dir + "/nested.img", 4096, 128, 40, 200); }

// A FAT32 boot sector claiming FATs of 2 GiB and 4 Gi sectors, on 3 GiB.
void HugeFat(const std::string& dir) {
  const std::string path = dir + "/hugefat.img";
  FatImage image(path, 32, 512, 1, 40 * 1024);
  Bytes field(4);
  Put(field, 0, 0x400000, 4);
  WriteAt(path, 0x24, field);
  Put(field, 0, 0xFFFFFFFF, 4);
  WriteAt(path, 0x20, field);
  SetLength(path, 3ull << 30);
}

// A FAT32 volume of 6 GiB (4 KiB clusters) whose root holds 65,000 deleted
// entries of 0xFFFFFFFF bytes each: none is larger than the volume, so each is
// rated over its clusters, up to a million of them.
void Claims(const std::string& dir) {
  const std::string path = dir + "/claims.img";
  FatImage image(path, 32, 512, 8, 6ull << 20);
  constexpr uint32_t kEntries = 65000;
  const uint32_t rootClusters = (kEntries * 32 + image.bytesPerCluster - 1) / image.bytesPerCluster;
  std::vector<uint32_t> fat(image.rootCluster + rootClusters, 0);
  fat[0] = 0x0FFFFFF8;
  fat[1] = 0x0FFFFFFF;
  for (uint32_t c = image.rootCluster; c + 1 < image.rootCluster + rootClusters; ++c) fat[c] = c + 1;
  fat[image.rootCluster + rootClusters - 1] = 0x0FFFFFFF;
  image.WriteFat(fat);
  std::vector<FatDirEntry> entries;
  entries.reserve(kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%07u.BIN", i);
    entries.push_back({Deleted(std::string("?") + (name + 1)), 0x20, 100000 + i * 16, 0xFFFFFFFF});
  }
  image.WriteEntries(image.RootOffset(), entries);
}

// A FAT32 volume whose root holds 60,000 deleted entries all starting at one
// cluster, on days one after the other: half of them named to end in their
// own four characters (F00001.X01 ...), half in .JPG. Each is a file of its
// own; comparing each with every earlier one would take 1.8 billion steps.
void Shared(const std::string& dir) {
  const std::string path = dir + "/shared.img";
  FatImage image(path, 32, 512, 8, 64u << 10);
  constexpr uint32_t kEntries = 60000;
  const uint32_t rootClusters = (kEntries * 32 + image.bytesPerCluster - 1) / image.bytesPerCluster;
  std::vector<uint32_t> fat(image.rootCluster + rootClusters, 0);
  fat[0] = 0x0FFFFFF8;
  fat[1] = 0x0FFFFFFF;
  for (uint32_t c = image.rootCluster; c + 1 < image.rootCluster + rootClusters; ++c) fat[c] = c + 1;
  fat[image.rootCluster + rootClusters - 1] = 0x0FFFFFFF;
  image.WriteFat(fat);
  const uint32_t shared = image.rootCluster + rootClusters + 10;
  std::vector<FatDirEntry> entries;
  entries.reserve(kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) {
    char name[16];
    if (i % 2) std::snprintf(name, sizeof name, "?%05u.X%02u", i % 100000, (i / 2) % 100);
    else std::snprintf(name, sizeof name, "?%06u.JPG", i % 1000000);
    FatDirEntry e{Deleted(name), 0x20, shared, 4096 + i % 5000};
    const uint32_t day = i / 4;
    e.date = static_cast<uint16_t>(((39 + day / 336) % 120) << 9 | ((day / 28) % 12 + 1) << 5 | (day % 28 + 1));
    entries.push_back(e);
  }
  image.WriteEntries(image.RootOffset(), entries);
}

// 2,000 FAT directory clusters one after the other, each naming the next 13
// as subdirectories: the cluster scan walks each once.
void FolderChain(const std::string& dir) { MakeFolderChainImage(dir + "/folderchain.img", 2000); }

// A FAT32 volume of 1 GiB with every cluster in use but ten, and a deleted
// file claiming 512 MiB: recovery takes its first cluster and the ten.
void Full(const std::string& dir) {
  const std::string path = dir + "/full.img";
  FatImage image(path, 32, 512, 8, 1ull << 20);
  const uint32_t last = image.clusters + 1;
  std::vector<uint32_t> fat(last + 1, 0x0FFFFFFF);
  fat[0] = 0x0FFFFFF8;
  const uint32_t first = last / 2;
  fat[first] = 0;
  for (uint32_t k = 0; k < 10; ++k) fat[3 + k * (last / 10)] = 0;
  image.WriteFat(fat);
  image.WriteEntries(image.RootOffset(), {{Deleted("?ULL.BIN"), 0x20, first, 512u << 20}});
}

// 2,000 nested NTFS folders with a deleted file in each. (The files have
// names of their own: recovered into one folder, 2,000 files of one name would
// measure the search for a free name[n] instead.)
void NtfsDeep(const std::string& dir) {
  NtfsBuilder b;
  uint32_t parent = 5;
  for (int k = 1; k <= 2000; ++k) {
    parent = b.AddDirectory(Utf16("d" + std::to_string(k)), parent, k % 2 == 0);
    const std::string content = "level " + std::to_string(k);
    b.AddFile(Utf16("f" + std::to_string(k) + ".txt"), parent, Bytes(content.begin(), content.end()));
  }
  b.Write(dir + "/ntfs-deep.img");
}

// 16,000 nested NTFS folders, a deleted file every 500 levels: past about
// 4,700 levels the path is longer than the system allows.
void NtfsDeeper(const std::string& dir) {
  NtfsBuilder b;
  uint32_t parent = 5;
  for (int k = 1; k <= 16000; ++k) {
    parent = b.AddDirectory(Utf16("d" + std::to_string(k)), parent);
    if (k % 500 == 0) b.AddFile(u"f.txt", parent, Bytes{'x'});
  }
  b.Write(dir + "/ntfs-deeper.img");
}

// Parent chains that end at record 0, on themselves and in a loop; a resident
// value whose length says 4 GiB; non-resident data claiming 4 GiB.
void NtfsLost(const std::string& dir) {
  NtfsBuilder b;
  const uint32_t orphan = b.AddDirectory(u"Cfoo", 0);
  b.AddFile(u"orphan.txt", orphan, Bytes{'o'});
  const uint32_t self = b.AddDirectory(u"Self", 0);
  b.At(self).parent = self;
  b.AddFile(u"self.txt", self, Bytes{'s'});
  const uint32_t a = b.AddDirectory(u"A", 0);
  const uint32_t other = b.AddDirectory(u"B", a);
  b.At(a).parent = other;
  b.AddFile(u"loop.txt", a, Bytes{'l'});
  NtfsBuilder::Record resident;
  resident.name = u"resident.txt";
  resident.resident = Bytes{'t', 'h', 'i', 'r', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e'};
  resident.residentLengthField = 0xFFFFFFFF;
  b.Add(resident);
  NtfsBuilder::Record huge;
  huge.name = u"huge.bin";
  huge.dataClusters = 2;
  huge.dataByte = 'h';
  huge.dataSizeField = 0xFFFFFFFF;
  b.Add(huge);
  b.Write(dir + "/ntfs-lost.img");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  try {
    Nested(dir);
    HugeFat(dir);
    Claims(dir);
    Full(dir);
    Shared(dir);
    FolderChain(dir);
    NtfsDeep(dir);
    NtfsDeeper(dir);
    NtfsLost(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
