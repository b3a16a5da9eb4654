// The sample volumes under samples/ and their manifests, the third-party
// volumes of the shared corpus, SHA-256, and running a command: what the
// whole-volume tests share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// samples/<name> in the source tree.
std::string SamplePath(const std::string& name);

// One file or directory of a sample, as its manifest records it.
struct SampleFile {
  std::string path;        // from the root, Windows form: "\dir\name.ext"
  int64_t size = 0;
  std::string mtime;       // ISO 8601 UTC: "2009-03-04T05:06:08Z"
  bool deleted = false;
  int64_t firstCluster = -1;  // FAT: the entry's first cluster (0 for an empty file); -1 none
  int64_t mft = -1;           // NTFS: the MFT record number; -1 none
  std::string sha256;      // of the data written (lower-case hex); "" for directories
  bool intact = true;      // the data can be read back unchanged
  bool dir = false;
  std::string notes;
  // Quick-formatted samples: the entry was deleted before the format, and
  // what a cluster scan needs of it (record or folder cluster, and data) is
  // still there after the format.
  bool deletedBeforeFormat = false;
  bool survived = false;
};

struct SampleManifest {
  std::string image;
  std::string filesystem;  // "FAT12", "FAT16", "FAT32", "NTFS" or "exFAT"
  int64_t bytesPerSector = 0;
  int64_t bytesPerCluster = 0;
  bool reformatted = false;  // formatted again after the files were written
  std::string previousFormat;  // reformatted with another file system: the one it had
                               // ("FAT32" ...), for --previous-format; "" the same
  std::vector<SampleFile> files;
};

// Parses a manifest's text; throws std::runtime_error when it is not one.
SampleManifest ParseSampleManifest(const std::string& text);
// Reads samples/<sample>.manifest.json ("fat12", "ntfs", ...).
SampleManifest LoadSampleManifest(const std::string& sample);

// SHA-256 of bytes, as lower-case hex.
std::string Sha256Hex(const void* data, size_t length);
std::string Sha256Hex(const std::string& bytes);

// Runs a shell command and returns what it wrote to stdout; *status (when
// given) gets its exit status, or -1 when it could not be run.
std::string RunCommand(const std::string& command, int* status = nullptr);

// A file's whole content ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);

// The shared corpus folder ($QUORVEL_CORPUS_DIR, else shared/corpus beside
// the source tree); "" when there is none.
std::string CorpusDir();

// A corpus volume (a .zip holding one .dd image, or a .raw.gz) unpacked into
// a temporary folder, which is removed again with this object. image() is ""
// when the corpus or the file is missing or cannot be unpacked; dir() also
// holds the zip's answer keys (index.html, results.txt).
class UnpackedCorpus {
 public:
  explicit UnpackedCorpus(const std::string& file);
  ~UnpackedCorpus();
  UnpackedCorpus(const UnpackedCorpus&) = delete;
  UnpackedCorpus& operator=(const UnpackedCorpus&) = delete;
  const std::string& image() const { return image_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string image_;
};
