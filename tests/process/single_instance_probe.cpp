// A stand-in for the program around the single-instance facility, for tests with real processes:
//   single_instance_probe IDENTIFIER [ARGS...]
// Starts the facility on the tests' fake shell with the socket named after IDENTIFIER. Prints
// "handed-over" and exits 0 when another instance runs; otherwise prints "listening" or
// "unprotected: REASON", then one JSON line {"cwd":..., "args":[...]} per hand-over received, and
// quits like the program (exit hooks) on SIGTERM or SIGINT.

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "shell/single_instance_facility.h"
#include "support/fake_shell.h"

namespace {

std::mutex output_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ordavo;
  if (argc < 2) {
    std::cerr << "usage: single_instance_probe IDENTIFIER [ARGS...]\n";
    return 2;
  }
  // Blocked before any thread starts, so only sigwait below sees them.
  sigset_t quit_signals;
  sigemptyset(&quit_signals);
  sigaddset(&quit_signals, SIGTERM);
  sigaddset(&quit_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);

  testing::FakeApp app;
  testing::FakeBackend backend(app);
  auto facility = std::make_unique<shell::SingleInstanceFacility>(
      argv[1], [](shell::App&, const std::vector<std::string>& arguments, const std::string& working_directory) {
        print_line(nlohmann::json{{"cwd", working_directory}, {"args", arguments}}.dump());
      });
  auto* single_instance = facility.get();
  shell::AppDefinition definition;
  definition.facilities.push_back(std::move(facility));

  auto built = backend.build(std::move(definition));
  if (!built) return 1;
  if (*built == shell::Backend::BuildOutcome::HandedOver) {
    print_line("handed-over");
    return 0;
  }
  print_line(single_instance->listening() ? "listening" : "unprotected: " + single_instance->unprotected_reason());

  int signal_number = 0;
  sigwait(&quit_signals, &signal_number);
  backend.quit();
  print_line("quit");
  return 0;
}
