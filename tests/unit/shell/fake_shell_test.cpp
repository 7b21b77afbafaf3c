// The fake shell keeps the thread contracts of shell/app.h and shell/window.h: what the real
// shell does on the main thread happens on the thread that built the FakeApp, and a
// main-thread-only call from another thread fails the test that made it.

#include "support/fake_shell.h"

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace ordavo::shell {
namespace {

using testing::FakeApp;

WindowProperties window_labelled(std::string label) {
  WindowProperties p;
  p.label = std::move(label);
  return p;
}

void on_worker(const std::function<void()>& body) { std::thread(body).join(); }

TEST(FakeShell, MainThreadOnlyCallsFromAWorkerFailTheTest) {
  // Each call gives whether the shell carried it out; off the main thread the real one refuses
  // those that can say so.
  struct Case {
    const char* operation;
    std::function<bool(App&)> call;
    bool refused_off_main;
  } cases[] = {
      {"create_window(\"main\")", [](App& app) { return app.create_window(window_labelled("main")).ok(); }, true},
      {"set_menu", [](App& app) { return app.set_menu(Menu{}).ok(); }, true},
      {"set_menu_handler",
       [](App& app) {
         app.set_menu_handler([](App&, const std::string&) {});
         return true;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    FakeApp app;
    bool done_off_main = false;
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(on_worker([&] { done_off_main = c.call(app); }),
                                           std::string(c.operation) + " ran on thread");
    EXPECT_EQ(done_off_main, !c.refused_off_main);
    EXPECT_TRUE(c.call(app)) << "the same call on the main thread is fine";
  }
}

TEST(FakeShell, WorkQueuedFromAWorkerRunsOnTheMainThreadWhenTheTestRunsTheQueue) {
  FakeApp app;
  EXPECT_TRUE(app.is_main_thread());
  bool worker_saw_main = true;
  std::thread::id ran_on;
  on_worker([&] {
    worker_saw_main = app.is_main_thread();
    app.run_on_main_thread([&] { ran_on = std::this_thread::get_id(); });
  });
  EXPECT_FALSE(worker_saw_main);
  EXPECT_EQ(app.pending_tasks(), 1u);
  EXPECT_EQ(ran_on, std::thread::id()) << "nothing runs before the main thread takes the queue";
  EXPECT_EQ(app.run_pending(), 1u);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(FakeShell, AWorkerWaitingForTheMainThreadIsAnsweredWhileTheTestRunsTheQueue) {
  FakeApp app;
  std::optional<std::optional<bool>> answer;
  std::thread worker([&] { answer = run_on_main_thread_and_wait(app, [&app] { return app.is_main_thread(); }); });
  EXPECT_TRUE(app.run_until([&] { return app.pending_tasks() == 0 && answer.has_value(); }));
  worker.join();
  ASSERT_TRUE(answer && *answer);
  EXPECT_TRUE(**answer);
}

TEST(FakeShell, ANavigationFromAWorkerIsDecidedOnTheMainThread) {
  FakeApp app;
  std::thread::id decided_on;
  WindowProperties p = window_labelled("main");
  p.content = WindowContent::external("https://first.example/");
  p.on_navigation = [&](const NavigationRequest&) {
    decided_on = std::this_thread::get_id();
    return true;
  };
  auto window = app.create_window(p);
  ASSERT_TRUE(window);
  on_worker([&] { (*window)->navigate("https://second.example/"); });
  EXPECT_EQ(app.calls().back(), "navigate main https://second.example/");
  EXPECT_EQ((*window)->current_url().value(), "https://first.example/");
  app.run_pending();
  EXPECT_EQ(decided_on, std::this_thread::get_id());
  EXPECT_EQ((*window)->current_url().value(), "https://second.example/");
}

}  // namespace
}  // namespace ordavo::shell
