/*
 * Creates a uniquely named temporary directory that is removed on destruction, and provides
 * whole-file helpers and a text snapshot of a tree. describe_tree reads regular files through
 * read_file, so an unreadable file throws out of the snapshot.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace ordavo::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string name = (fs::path(tmpdir && *tmpdir ? tmpdir : "/tmp") / "ordavo-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside name's own buffer, so name holds the created path
  // afterwards.
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

ScratchDir::~ScratchDir() {
  // Removal errors are swallowed so the destructor never throws.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, const std::string& content) {
  // Missing parent directories are created first, so a fixture can write a deep path in one call.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string describe_tree(const fs::path& root) {
  std::set<std::string> lines;
  std::error_code ec;
  // symlink_status, so a dangling link at root still counts as present.
  if (!fs::exists(fs::symlink_status(root, ec))) return "(missing)";
  // An iteration error ends the walk quietly and keeps the lines gathered so far.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st;
    // lstat rather than stat, so a link reports its own kind and mode.
    if (::lstat(p.c_str(), &st) != 0) continue;
    std::ostringstream line;
    // Lines begin with the relative path, so the sorted set orders them by path; mode bits are
    // printed in octal, for example 644.
    line << fs::relative(p, root).string() << ' ' << std::oct << (st.st_mode & 07777) << ' ';
    if (S_ISLNK(st.st_mode)) {
      line << "-> " << fs::read_symlink(p).string();
    } else if (S_ISREG(st.st_mode)) {
      line << "file " << read_file(p);
    } else if (S_ISDIR(st.st_mode)) {
      line << "dir";
    }
    lines.insert(line.str());
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace ordavo::test
