// The single-instance socket between real processes: the probe program runs the facility the way
// the client does, each test on a socket of its own identifier.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/handover_message.h"
#include "shell/local_socket.h"
#include "shell/single_instance.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
constexpr auto PATIENCE = 20s;  // only a bound for failures; passing runs take milliseconds

struct LaunchOptions {
  std::string cwd = "/";
  std::optional<uid_t> user;  // run as this user (and group of the same number)

  static LaunchOptions in_directory(std::string cwd) { return {std::move(cwd), std::nullopt}; }
  static LaunchOptions as_user(uid_t user) { return {"/", user}; }
};

// A probe process with its standard output on a pipe.
class Probe {
 public:
  Probe(const std::string& identifier, const std::vector<std::string>& arguments, const LaunchOptions& options = {}) {
    std::vector<std::string> argv_text = {SINGLE_INSTANCE_PROBE, identifier};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      if (chdir(options.cwd.c_str()) != 0) _exit(126);
      if (options.user) {
        if (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0) _exit(126);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~Probe() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of output, or nothing when none comes within timeout.
  std::optional<std::string> line(std::chrono::milliseconds timeout = PATIENCE) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t got = read(out_, chunk, sizeof(chunk));
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // The exit status (128 + signal when killed), or nothing when it is still running.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = PATIENCE) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(5ms);  // polling a child's state; no event to wait on here
    }
    return status_;
  }

  bool running() { return !wait_exit(0ms).has_value(); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

nlohmann::json parse_handover_line(const std::optional<std::string>& line) {
  if (!line) return nullptr;
  return nlohmann::json::parse(*line, nullptr, false);
}

// A connection made by hand, as a misbehaving peer would.
int raw_connect(const fs::path& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct stat stat_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

class SingleInstanceProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    identifier = "test.ordavo-si." + std::to_string(getpid()) + "." + std::to_string(++counter);
    socket_path = ordavo::shell::single_instance_socket_path(identifier);
    fs::remove(socket_path);
  }
  void TearDown() override { fs::remove(socket_path); }

  // Starts the first instance and waits until it listens.
  std::unique_ptr<Probe> start_first(const LaunchOptions& options = {}) {
    auto probe = std::make_unique<Probe>(identifier, std::vector<std::string>{}, options);
    EXPECT_EQ(probe->line(), "listening");
    return probe;
  }

  std::string identifier;
  fs::path socket_path;
};

TEST_F(SingleInstanceProcess, SecondLaunchHandsOverItsArgumentsAndDirectoryAndExitsZero) {
  auto first = start_first();
  char directory_template[] = "/tmp/si-工作目录-XXXXXX";
  ASSERT_NE(mkdtemp(directory_template), nullptr);
  const std::string directory = directory_template;

  Probe second(identifier, {"ordavo://open/x", "--flag", "", "bad\xff"}, LaunchOptions::in_directory(directory));
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.line(), "handed-over");

  auto received = parse_handover_line(first->line());
  ASSERT_TRUE(received.is_object());
  EXPECT_EQ(received["cwd"], directory);
  // A byte that is not UTF-8 is replaced, so the hand-over is not dropped for it.
  EXPECT_EQ(received["args"],
            nlohmann::json({SINGLE_INSTANCE_PROBE, identifier, "ordavo://open/x", "--flag", "", "bad\xEF\xBF\xBD"}));
  EXPECT_TRUE(first->running());
  fs::remove(directory);
}

TEST_F(SingleInstanceProcess, SocketIsPrivateAndGoneAfterANormalQuit) {
  auto first = start_first();
  auto status = stat_of(socket_path);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_uid, geteuid());

  kill(first->pid(), SIGTERM);
  EXPECT_EQ(first->line(), "quit");
  EXPECT_EQ(first->wait_exit(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path)));
  // No private staging directory is left behind either.
  const std::string staging_prefix = "." + socket_path.filename().string() + ".";
  for (const auto& entry : fs::directory_iterator("/tmp")) {
    EXPECT_NE(entry.path().filename().string().rfind(staging_prefix, 0), 0u) << entry.path();
  }
}

TEST_F(SingleInstanceProcess, StaleSocketOfAKilledInstanceIsReplaced) {
  auto killed = start_first();
  kill(killed->pid(), SIGKILL);
  EXPECT_EQ(killed->wait_exit(), 128 + SIGKILL);
  // Inode numbers are reused at once on tmpfs; a marked time tells the stale file apart.
  const timespec marked[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, socket_path.c_str(), marked, AT_SYMLINK_NOFOLLOW), 0);

  auto next = start_first();
  EXPECT_NE(stat_of(socket_path).st_mtim.tv_sec, 1000);

  Probe later(identifier, {"again"});
  EXPECT_EQ(later.wait_exit(), 0);
  EXPECT_EQ(parse_handover_line(next->line())["args"].back(), "again");
}

TEST_F(SingleInstanceProcess, AStaleFileThatIsNoSocketIsReplacedToo) {
  { std::ofstream(socket_path) << "left over"; }
  auto first = start_first();
  EXPECT_TRUE(S_ISSOCK(stat_of(socket_path).st_mode));
}

TEST_F(SingleInstanceProcess, TwoHundredLaunchesAtOnceAllHandOver) {
  auto first = start_first();
  constexpr int LAUNCHES = 200;
  std::vector<std::unique_ptr<Probe>> launches;
  for (int i = 0; i < LAUNCHES; ++i) {
    launches.push_back(std::make_unique<Probe>(identifier, std::vector<std::string>{"n" + std::to_string(i)}));
  }
  int handed_over = 0;
  for (auto& launch : launches) {
    if (launch->wait_exit() == 0 && launch->line() == "handed-over") ++handed_over;
  }
  EXPECT_EQ(handed_over, LAUNCHES);

  std::set<std::string> seen;
  for (int i = 0; i < LAUNCHES; ++i) {
    auto received = parse_handover_line(first->line());
    if (!received.is_object()) break;
    seen.insert(received["args"].back().get<std::string>());
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(LAUNCHES));
  EXPECT_TRUE(first->running());

  Probe next(identifier, {"after"});
  EXPECT_EQ(next.wait_exit(), 0);
  EXPECT_EQ(parse_handover_line(first->line())["args"].back(), "after");
}

TEST_F(SingleInstanceProcess, SilentAndEndlessPeersDoNotBlockTheNextLaunch) {
  auto first = start_first();

  int silent = raw_connect(socket_path);
  ASSERT_GE(silent, 0);
  std::atomic<bool> flood_cut_off{false};
  std::thread flood([&] {
    int fd = raw_connect(socket_path);
    if (fd < 0) return;
    std::string chunk(1 << 20, 'x');
    for (int sent_mib = 0; sent_mib < 64; ++sent_mib) {
      if (!ordavo::shell::send_all(fd, chunk)) {
        flood_cut_off = true;
        break;
      }
    }
    close(fd);
  });

  Probe next(identifier, {"behind the stuck ones"});
  EXPECT_EQ(next.wait_exit(), 0);
  auto received = parse_handover_line(first->line());
  ASSERT_TRUE(received.is_object());
  EXPECT_EQ(received["args"].back(), "behind the stuck ones");
  flood.join();
  EXPECT_TRUE(flood_cut_off) << "64 MiB were accepted from one connection";

  // The silent peer was dropped: its end reads end-of-stream.
  pollfd fd{silent, POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(PATIENCE).count())), 1);
  char byte;
  EXPECT_EQ(read(silent, &byte, 1), 0);
  close(silent);
}

TEST_F(SingleInstanceProcess, AListenerThatHangsUpDoesNotKillTheLaunchWithSigpipe) {
  // A listener that accepts and closes without reading: the launch's long message cannot be
  // written, and the failed write must be an error, not a signal.
  int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listening, 4), 0);
  std::thread hang_up([&] {
    int connection = accept(listening, nullptr, nullptr);
    if (connection >= 0) close(connection);
  });

  std::vector<std::string> long_arguments(16, std::string(100 * 1024, 'a'));  // beyond any socket buffer
  Probe launch(identifier, long_arguments);
  auto line = launch.line();
  hang_up.join();
  close(listening);
  ASSERT_TRUE(line.has_value()) << "the launch died: status " << launch.wait_exit().value_or(-1);
  EXPECT_EQ(line->rfind("unprotected: write: ", 0), 0u) << *line;
  kill(launch.pid(), SIGTERM);
  EXPECT_EQ(launch.wait_exit(), 0);
}

class SingleInstanceOtherUser : public SingleInstanceProcess {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user (nobody)";
    SingleInstanceProcess::SetUp();
  }
};

TEST_F(SingleInstanceOtherUser, ASocketOfAnotherUserIsNeitherWrittenToNorRemoved) {
  auto theirs = start_first(LaunchOptions::as_user(NOBODY));
  ASSERT_EQ(stat_of(socket_path).st_uid, NOBODY);

  Probe ours(identifier, {"from root"});
  EXPECT_EQ(ours.line(), "unprotected: the socket file belongs to another user");
  kill(ours.pid(), SIGTERM);
  EXPECT_EQ(ours.wait_exit(), 0);
  EXPECT_EQ(stat_of(socket_path).st_uid, NOBODY);

  // Their own later launch is the first thing their instance hears.
  Probe their_next(identifier, {"from nobody"}, LaunchOptions::as_user(NOBODY));
  EXPECT_EQ(their_next.wait_exit(), 0);
  EXPECT_EQ(parse_handover_line(theirs->line())["args"].back(), "from nobody");
}

TEST_F(SingleInstanceOtherUser, PeerCredentialsAreCheckedOnBothEnds) {
  auto theirs = start_first(LaunchOptions::as_user(NOBODY));

  // The file looks like ours, but the process behind it is not: nothing is written.
  ASSERT_EQ(chown(socket_path.c_str(), 0, 0), 0);
  Probe ours(identifier, {"from root"});
  EXPECT_EQ(ours.line(), "unprotected: the running instance belongs to another user");
  ASSERT_EQ(chown(socket_path.c_str(), NOBODY, NOBODY), 0);

  // A well-formed message from another user is dropped by the listener.
  int fd = raw_connect(socket_path);
  ASSERT_GE(fd, 0);
  // The listener may close before the write; either way the message must not arrive.
  (void)ordavo::shell::send_all(fd, ordavo::shell::encode_handover_message({"/", {"prog", "from root raw"}}));
  close(fd);

  Probe their_next(identifier, {"from nobody"}, LaunchOptions::as_user(NOBODY));
  EXPECT_EQ(their_next.wait_exit(), 0);
  EXPECT_EQ(parse_handover_line(theirs->line())["args"].back(), "from nobody");
}

TEST_F(SingleInstanceOtherUser, AnotherUserCannotReachOurSocket) {
  auto ours = start_first();
  Probe theirs(identifier, {"from nobody"}, LaunchOptions::as_user(NOBODY));
  auto line = theirs.line();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->rfind("unprotected: ", 0), 0u) << *line;

  Probe our_next(identifier, {"from root"});
  EXPECT_EQ(our_next.wait_exit(), 0);
  EXPECT_EQ(parse_handover_line(ours->line())["args"].back(), "from root");
}

}  // namespace
