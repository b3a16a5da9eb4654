// The path and the chain of folders of a directory walk while one subfolder
// is scanned: the subfolder's name and first cluster added on entry, the
// parent's again when the scope ends (also when the scan of it throws).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FolderPathScope {
 public:
  FolderPathScope(std::string& path, std::vector<uint32_t>& ancestors, const std::string& name, uint32_t cluster)
      : path_(path), ancestors_(ancestors), parentLength_(path.size()) {
    ancestors_.push_back(cluster);
    if (path_.empty() || path_.back() != '\\') path_ += '\\';
    path_ += name;
  }
  ~FolderPathScope() {
    path_.resize(parentLength_);
    ancestors_.pop_back();
  }
  FolderPathScope(const FolderPathScope&) = delete;
  FolderPathScope& operator=(const FolderPathScope&) = delete;

 private:
  std::string& path_;
  std::vector<uint32_t>& ancestors_;
  const size_t parentLength_;
};
