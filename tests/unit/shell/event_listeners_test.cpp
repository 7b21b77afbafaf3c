/*
 * EventListeners keeps handlers per event name and passes each emitted payload to that name's
 * handlers in the order they were registered. Handlers always run on the main thread. An emit from
 * a worker thread becomes one task that the FakeApp runs in run_pending, while an emit on the main
 * thread runs the handlers at once. Handlers may register listeners and emit while an event is
 * being handed out.
 */
#include "shell/event_listeners.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/fake_shell.h"

namespace ordavo::shell {
namespace {

using Lines = std::vector<std::string>;

// Three listeners are registered across two names, so the test also checks that an emit reaches
// only the matching name.
TEST(EventListeners, AnEventFromAWorkerReachesItsListenersOnTheMainThreadInOrder) {
  testing::FakeApp app;
  EventListeners events;
  Lines got;
  bool on_main = true;
  events.listen("a", [&](const std::string& p) {
    on_main = on_main && app.is_main_thread();
    got.push_back("first " + p);
  });
  events.listen("b", [&](const std::string& p) { got.push_back("other " + p); });
  events.listen("a", [&](const std::string& p) { got.push_back("second " + p); });

  // join() makes sure the worker's emit has queued its task before any check runs.
  std::thread([&] { events.emit(app, "a", "1"); }).join();
  EXPECT_TRUE(got.empty()) << "a handler ran on the worker";
  // Both "a" handlers run from one queued task, and the "b" handler never runs.
  EXPECT_EQ(app.run_pending(), 1u);
  EXPECT_EQ(got, (Lines{"first 1", "second 1"}));
  EXPECT_TRUE(on_main);
}

TEST(EventListeners, AHandlerMayListenAndEmitInTurn) {
  testing::FakeApp app;
  EventListeners events;
  Lines got;
  events.listen("a", [&](const std::string& p) {
    got.push_back("a " + p);
    if (p != "1") return;
    // Not called for the event being handed out, only for the next.
    events.listen("a", [&](const std::string& q) { got.push_back("late " + q); });
    events.emit(app, "a", "2");
  });
  // The nested emit of "2" runs inside the first handler, so "a 2" and "late 2" are recorded
  // before the outer emit returns, and no task is left queued.
  events.emit(app, "a", "1");  // on the main thread: at once
  EXPECT_EQ(got, (Lines{"a 1", "a 2", "late 2"}));
  EXPECT_EQ(app.pending_tasks(), 0u);
}

}  // namespace
}  // namespace ordavo::shell
