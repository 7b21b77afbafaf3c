/*
 * Holds both sides of the administrator installation. The user side, run_privileged_install,
 * writes the archive and signature into a fresh temporary directory, runs the bundle's executable
 * in install mode through pkexec and waits for it. The root side, run_install_mode, re-reads both
 * files within size bounds, verifies the bytes with the configured key and expected release, and
 * installs them for /proc/self/exe.
 */
#include "lib/update/privileged_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "config/client_config.h"
#include "core/error_stream.h"
#include "core/files.h"
#include "lib/update/install.h"
#include "lib/update/update_limits.h"
#include "lib/update/updater_settings.h"
#include "lib/update/verify.h"
#include "shell/platform.h"

extern char** environ;

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxSignatureFileSize = 64 * 1024;

// Reads at most `limit` bytes of a regular file; larger files are refused.
Result<std::vector<std::uint8_t>> read_bounded(const fs::path& path, std::uint64_t limit) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat below then refuses anything that
  // is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error("cannot read " + path.string());
  std::vector<std::uint8_t> bytes;
  struct stat st;
  // Checked on the open descriptor, so the file checked is the file read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[65536];
  while (ok) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
    // The loop ends once more than `limit` bytes have arrived: with a 65536-byte limit, a
    // 65536-byte file passes and a 65537-byte one fails on its second read.
    if (bytes.size() > limit) ok = false;
  }
  ::close(fd);
  if (!ok) return Error("cannot read " + path.string());
  return bytes;
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700; on failure
    // path_ stays empty, which callers check and the destructor skips.
    std::string name = (shell::platform::temp_dir() / "ordavo-update-XXXXXX").string();
    if (::mkdtemp(name.data())) path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Result<void> install_as_administrator(const std::vector<std::string>& args) {
  if (args.size() != 3) return Error("usage: " + std::string(INSTALL_MODE_ARGUMENT) + " ARCHIVE SIGNATURE VERSION");
  // Read once: the bytes verified are the bytes unpacked, whatever happens to the file meanwhile.
  auto archive = read_bounded(args[0], MAX_ARCHIVE_SIZE);
  if (!archive) return archive.error();
  auto signature = read_bounded(args[1], kMaxSignatureFileSize);
  if (!signature) return signature.error();
  // The key and the running version come from this executable's own configuration, never from the
  // arguments.
  const auto& settings = config::client_config().facility_settings.updater;
  auto expected = expected_release(args[2], config::client_config().version);
  if (!expected) return expected.error();
  const std::string signature_text(signature->begin(), signature->end());
  if (auto verified = verify_update(*archive, signature_text, settings.pubkey, *expected); !verified) {
    return verified;
  }
  // /proc/self/exe names the running executable, whose bundle install_update replaces.
  return install_update(*archive, "/proc/self/exe", system_install_options());
}

}  // namespace

std::vector<std::string> privileged_install_command(const Bundle& bundle, const std::string& archive_file,
                                                    const std::string& signature_file, const std::string& version) {
  return {PKEXEC_PATH, (bundle.dir / bundle.executable).string(), INSTALL_MODE_ARGUMENT, archive_file, signature_file,
          version};
}

int run_and_wait(const std::vector<std::string>& argv) {
  // posix_spawn does not search PATH, so a relative argv[0], which would resolve against the
  // working directory, is refused.
  if (argv.empty() || !fs::path(argv[0]).is_absolute()) return -1;
  std::vector<char*> c_argv;
  for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, c_argv[0], nullptr, nullptr, c_argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<void> run_privileged_install(const Bundle& bundle, std::span<const std::uint8_t> archive,
                                    const std::string& signature, const std::string& version) {
  // The directory and both files are removed on every return, after the install mode has finished.
  TempDir dir;  // mode 0700: only root and this user can read it
  if (dir.path().empty()) return Error("failed to create temporary directory");
  const fs::path archive_file = dir.path() / "update.tar.gz";
  const fs::path signature_file = dir.path() / "update.sig";
  const std::string_view archive_text(reinterpret_cast<const char*>(archive.data()), archive.size());
  if (auto written = write_file(archive_file, archive_text); !written) return written;
  if (auto written = write_file(signature_file, signature); !written) return written;
  const auto command = privileged_install_command(bundle, archive_file.string(), signature_file.string(), version);
  // Refusal, cancellation and failure all give the same error; the install mode writes its own
  // details to its error stream.
  if (run_and_wait(command) != 0) return Error(PRIVILEGED_INSTALL_ERROR);
  return success();
}

int run_install_mode(const std::vector<std::string>& args) {
  auto installed = install_as_administrator(args);
  if (!installed) {
    write_error_line("[updater] " + installed.error().display());
    return 1;
  }
  return 0;
}

}  // namespace ordavo::update
