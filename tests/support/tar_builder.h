#pragma once
// gzip-compressed tar archives built in memory, entry by entry, so tests can make archives no
// well-behaved packer would (absolute names, "..", links out of the tree).

#include <cstdint>
#include <string>
#include <vector>

namespace ordavo::test {

struct TarEntry {
  enum Kind { kFile, kDirectory, kSymlink, kHardlink, kFifo, kCharDevice } kind;
  std::string path;
  std::string data;  // file content, or the link target
  unsigned mode = 0644;
};

std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries);

}  // namespace ordavo::test
