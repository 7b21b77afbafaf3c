// Verification and unpacking throughput of the updater, each against the command-line tool that
// does the same job on the same input, measured in one run.
//
//   update_bench [size in MiB, default 256] [files in the unpacking tree, default 4000]
//
// Every figure is the best of five runs taken in turns with its rival; the ratio is our time
// divided by the tool's.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/base64.h"
#include "lib/update/privileged_install.h"
#include "lib/update/unpack.h"
#include "lib/update/verify.h"

namespace {

namespace fs = std::filesystem;
using ordavo::update::run_and_wait;

double timed(const std::function<bool()>& run) {
  auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "a benchmark step failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of five runs of each, taken in turns, so that a busy stretch of a shared machine falls
// on both sides alike rather than on whichever ran during it.
std::vector<double> best_in_turns(const std::vector<std::function<bool()>>& runs) {
  std::vector<double> best(runs.size(), 1e300);
  for (int round = 0; round < 5; ++round) {
    for (std::size_t i = 0; i < runs.size(); ++i) best[i] = std::min(best[i], timed(runs[i]));
  }
  return best;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string data(fs::file_size(p), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// Runs a command with its standard output discarded.
int run_quietly(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" >/dev/null", "sh"});
  return run_and_wait(argv);
}

void write_random(const fs::path& p, std::size_t size, std::mt19937_64& rng, bool compressible) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t v = rng();
    if (compressible) v &= 0x0F0F0F0F0F0F0F0FULL;  // half the entropy, as code and text have
    std::memcpy(data.data() + i, &v, 8);
  }
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void report(const char* what, double ours, double tool, double mib) {
  std::printf("%-44s ours %8.3f s (%8.1f MiB/s)  tool %8.3f s (%8.1f MiB/s)  ratio %.2f\n", what, ours, mib / ours,
              tool, mib / tool, ours / tool);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const std::size_t files = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4000;
  std::string work = (fs::temp_directory_path() / "ordavo-bench-XXXXXX").string();
  if (!::mkdtemp(work.data())) return 1;
  const fs::path dir = work;
  std::mt19937_64 rng(42);

  // Verification: one large file, signed pre-hashed by minisign for a release this build accepts.
  const auto expected = ordavo::update::expected_release("9.9.9", "0.2.15");
  if (!expected || expected->platform_keys.empty()) return 1;
  const std::string signed_comment = "version:9.9.9\tplatform:" + expected->platform_keys.front();
  const fs::path big = dir / "update.bin";
  write_random(big, mib << 20, rng, false);
  if (run_quietly({"/usr/bin/minisign", "-G", "-W", "-f", "-p", dir / "k.pub", "-s", dir / "k.key"}) != 0 ||
      run_quietly({"/usr/bin/minisign", "-S", "-s", dir / "k.key", "-m", big, "-x", dir / "update.sig", "-t",
                   signed_comment}) != 0) {
    std::fprintf(stderr, "minisign failed\n");
    return 1;
  }
  const std::string pubkey = ordavo::base64_encode(read_all(dir / "k.pub"));
  const std::string signature = ordavo::base64_encode(read_all(dir / "update.sig"));
  std::string in_memory = read_all(big);
  if (auto checked = ordavo::update::verify_update(bytes(in_memory), signature, pubkey, *expected); !checked) {
    std::fprintf(stderr, "verify_update refused the benchmark's file: %s\n", checked.error().display().c_str());
    return 1;
  }
  const auto verify = best_in_turns({
      [&] {
        return run_and_wait(
                   {"/usr/bin/minisign", "-V", "-q", "-p", dir / "k.pub", "-m", big, "-x", dir / "update.sig"}) == 0;
      },
      // From the file as minisign reads it, mapped.
      [&] {
        int fd = ::open(big.c_str(), O_RDONLY);
        std::size_t size = fs::file_size(big);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return false;
        bool ok =
            ordavo::update::verify_update({static_cast<const std::uint8_t*>(map), size}, signature, pubkey, *expected)
                .ok();
        ::munmap(map, size);
        return ok;
      },
      // From memory, as the updater verifies a download.
      [&] { return ordavo::update::verify_update(bytes(in_memory), signature, pubkey, *expected).ok(); },
  });
  const double tool_verify = verify[0], ours_verify = verify[1], ours_verify_memory = verify[2];
  in_memory.clear();
  in_memory.shrink_to_fit();
  fs::remove(big);

  // Unpacking: a bundle-like tree of many small files and a few large ones, packed by tar.
  const fs::path tree = dir / "tree/Ordavo";
  std::size_t total = 0;
  for (std::size_t i = 0; i < files; ++i) {
    // Built with append: GCC 12 warns falsely (-Wrestrict, bug 105329) on "d" + std::to_string().
    std::string subdir = "d", name = "f";
    subdir.append(std::to_string(i % 50));
    name.append(std::to_string(i));
    fs::path p = tree / subdir / name;
    fs::create_directories(p.parent_path());
    std::size_t size = 4096 + rng() % 28672;
    write_random(p, size, rng, true);
    total += size;
  }
  for (int i = 0; i < 4; ++i) {
    std::size_t size = (mib << 20) / 8;
    write_random(tree / ("lib" + std::to_string(i) + ".so"), size, rng, true);
    total += size;
  }
  const fs::path archive_path = dir / "bundle.tar.gz";
  if (run_and_wait({"/usr/bin/tar", "czf", archive_path, "-C", dir / "tree", "Ordavo"}) != 0) return 1;
  const std::string archive = read_all(archive_path);
  int round = 0;
  auto fresh = [&](const char* kind) {
    fs::path out = dir / (std::string(kind) + std::to_string(round++));
    fs::create_directories(out);
    return out;
  };
  const auto unpack = best_in_turns({
      [&] {
        fs::path out = fresh("tar");
        bool ok = run_and_wait({"/usr/bin/tar", "xzf", archive_path, "-C", out, "--strip-components=1"}) == 0;
        fs::remove_all(out);
        return ok;
      },
      [&] {
        fs::path out = fresh("ours");
        auto unpacked = ordavo::update::unpack_update_archive(bytes(archive), out);
        if (!unpacked) std::fprintf(stderr, "unpack_update_archive: %s\n", unpacked.error().display().c_str());
        bool ok = unpacked.ok();
        fs::remove_all(out);
        return ok;
      },
  });
  const double tool_unpack = unpack[0], ours_unpack = unpack[1];
  const double total_mib = static_cast<double>(total) / (1 << 20);
  std::printf("verification of %zu MiB (pre-hashed signature)\n", mib);
  report("  verify_update (mapped file) vs minisign -V", ours_verify, tool_verify, static_cast<double>(mib));
  report("  verify_update (in memory)", ours_verify_memory, tool_verify, static_cast<double>(mib));
  std::printf("unpacking %zu files + 4 libraries, %.1f MiB (%.1f MiB compressed)\n", files, total_mib,
              static_cast<double>(archive.size()) / (1 << 20));
  report("  unpack_update_archive vs tar xzf", ours_unpack, tool_unpack, total_mib);
  fs::remove_all(dir);
  return 0;
}
