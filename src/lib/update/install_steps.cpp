/*
 * Supplies the real InstallSteps. rename and remove_all use the non-throwing std::filesystem
 * overloads and hand back the error code, touch calls utimensat, and run_privileged builds the
 * platform's elevation command with privileged_command and counts only exit status 0 as success.
 */
#include "lib/update/install_steps.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace ordavo::update {

namespace fs = std::filesystem;

std::vector<std::string> privileged_command(const std::string& script,
                                            const std::vector<std::string>& args) {
#ifdef __APPLE__
  // The script host quotes each argument itself ("quoted form of"), so no path reaches it as text.
  std::vector<std::string> argv = {
      "osascript", "-e",
      "on run argv\n"
      "  set commandLine to \"/bin/sh -c \" & quoted form of (item 1 of argv) & \" sh\"\n"
      "  repeat with i from 2 to count of argv\n"
      "    set commandLine to commandLine & \" \" & quoted form of (item i of argv)\n"
      "  end repeat\n"
      "  do shell script commandLine with administrator privileges\n"
      "end run",
      script};
#else
  // The "sh" fills $0, so the first of `args` becomes $1: args {"/a"} give pkexec /bin/sh -c
  // script sh /a.
  std::vector<std::string> argv = {"pkexec", "/bin/sh", "-c", script, "sh"};
#endif
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

int run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> c_argv;
  for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  pid_t pid;
  // posix_spawnp looks argv[0] up in PATH; the child inherits this process's environment.
  if (posix_spawnp(&pid, c_argv[0], nullptr, nullptr, c_argv.data(), environ) != 0) return -1;
  int status = 0;
  // A wait interrupted by a signal is retried; any other failure gives -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

InstallSteps system_install_steps() {
  InstallSteps steps;
  steps.rename = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  };
  steps.remove_all = [](const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return ec;
  };
  steps.run_privileged = [](const std::string& script, const std::vector<std::string>& args) {
    return run_and_wait(privileged_command(script, args)) == 0;
  };
  // Null times set both the access and the modification time to now; the result is ignored.
  steps.touch = [](const fs::path& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); };
  return steps;
}

}  // namespace ordavo::update
