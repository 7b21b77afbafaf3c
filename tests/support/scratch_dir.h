#pragma once
// A fresh directory under the system temporary directory, removed with everything in it when the
// object goes away.

#include <filesystem>
#include <string>

namespace ordavo::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for fixtures.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

// Every entry below `root` with its kind, mode bits and content (or link target), one per line in
// path order: a snapshot that two trees can be compared by.
std::string describe_tree(const std::filesystem::path& root);

}  // namespace ordavo::test
