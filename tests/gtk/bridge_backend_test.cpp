// The script bridge of the WebKitGTK backend as the program assembles it: the application's
// windows carry the bridge scripts, calls reach the backend's commands through the capability
// table, and a notification of window "main" reaches the desktop's notification daemon. The
// pages report what they got by loading a report address of the embedded-pages scheme.

#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "config/capability_table.h"
#include "core/percent_decode.h"
#include "run_on_gtk.h"
#include "support/command_output.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace ordavo::shell {
namespace {

using nlohmann::json;

// Tries the bridge and reports. The window's label is in the query of the page's address.
const char* PROBE_PAGE = R"html(<!DOCTYPE html><meta charset="utf-8"><title>probe window</title><script>
(async () => {
  const b = window.__ORDAVO_BRIDGE__;
  const r = { label: location.search.slice(1) };
  const t = async (k, p) => { try { r[k] = "ok " + JSON.stringify(await p); } catch (e) { r[k] = String(e); } };
  await t("title", b.invoke("window", "title"));
  await t("visible", b.invoke("window", "is_visible"));
  await t("list", b.invoke("window", "list"));
  await t("name", b.invoke("app", "name"));
  await t("join", b.invoke("path", "join", { paths: ["/a", "b", "../c"] }));
  await t("move", b.invoke("window", "set_position", { x: 1, y: 1 }));
  // A PNG made by the engine, decoded by the shell.
  const canvas = document.createElement("canvas");
  canvas.width = 3; canvas.height = 2;
  const g = canvas.getContext("2d");
  g.fillStyle = "rgb(255, 0, 0)"; g.fillRect(0, 0, 3, 2);
  const png = new Uint8Array(await (await new Promise(r => canvas.toBlob(r, "image/png"))).arrayBuffer());
  await t("png", b.invoke("image", "from_bytes", { bytes: Array.from(png) }).then(async rid => {
    const size = await b.invoke("image", "size", { rid });
    const pixels = await b.invoke("image", "rgba", { rid });
    await b.invoke("resources", "close", { rid });
    return [size, pixels.length, pixels.slice(0, 4)];
  }));
  await t("open", b.invoke("opener", "open_url", { url: "https://www.example.org/" }));
  r.permission = await Notification.requestPermission();
  r.note = await new Promise(res => {
    const n = new Notification("后端通知", { body: "来自 " + r.label });
    n.onshow = () => res("show");
    n.onerror = () => res("error");
  });
  location.href = "ordavo-app://localhost/report?" + encodeURIComponent(JSON.stringify(r));
})();
</script>)html";

// Summaries and bodies in the daemon's history.
std::multimap<std::string, std::string> notification_history() {
  // Closing every notification first moves any still on screen into the daemon's history, so the
  // read below sees them too.
  testing::command_output("dunstctl close-all");
  std::multimap<std::string, std::string> out;
  // Parsing without exceptions yields a discarded value on bad or empty output, so a missing
  // daemon gives an empty history instead of a thrown error.
  auto history = json::parse(testing::command_output("dunstctl history"), nullptr, false);
  if (!history.is_object()) return out;
  // The history is an array of groups of notifications, and each field keeps its text under
  // "data".
  for (const auto& group : history.value("data", json::array())) {
    // A multimap keeps repeated summaries, so the count difference at the end sees each copy.
    for (const auto& note : group) out.emplace(note["summary"].value("data", ""), note["body"].value("data", ""));
  }
  return out;
}

TEST(GtkBridge, WindowsOfTheApplicationCallThroughTheCapabilityTable) {
  ASSERT_EQ(testing::fake_shell_settings().embedded_scheme, "ordavo-app");
  testing::TempDir home;
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", home.path().c_str());
  // Taken before the run, so the final check counts only notifications this run adds.
  auto before = notification_history();
  // The assertions below expect this table to grant window "main" most commands and refuse every
  // command to "splash".
  auto table = config::make_capability_table("demo.ordavo.com", "ordavo.com");

  std::mutex mutex;
  // Reports are keyed by window label and guarded by the mutex, which setup and the final reads
  // share.
  std::map<std::string, json> reports;
  App* running = nullptr;

  AppDefinition definition;
  definition.settings = testing::fake_shell_settings();
  definition.capabilities = &table;
  definition.serve_embedded = [&](const std::string& url) -> std::optional<EmbeddedResponse> {
    std::string page = PROBE_PAGE;
    if (auto q = url.find("/report?"); q != std::string::npos) {
      // q + 8 skips the eight characters of "/report?", leaving the JSON the page percent-encoded
      // with encodeURIComponent.
      auto report = json::parse(percent_decode(url.substr(q + 8)), nullptr, false);
      std::lock_guard lock(mutex);
      // A report that does not parse to an object is dropped, and a second report with the same
      // label replaces the first.
      if (report.is_object()) reports[report.value("label", "")] = report;
      // The app exits only when both labels have reported; running stays null until setup stores
      // the app under the same lock.
      if (reports.size() == 2 && running) running->exit(0);
      page = "<p>reported</p>";
    }
    return EmbeddedResponse{{page.begin(), page.end()}, "text/html"};
  };
  definition.setup = [&](App& app) -> Result<void> {
    {
      std::lock_guard lock(mutex);
      running = &app;
    }
    for (const char* label : {"main", "splash"}) {
      WindowProperties p;
      p.label = label;
      p.title = std::string("probe ") + label;
      // The text after "?" becomes the page's label through location.search, so
      // "probe.html?splash" reports as "splash".
      p.content = WindowContent::embedded(std::string("probe.html?") + label);
      p.inner_size = {400, 300};
      if (auto made = app.create_window(p); !made) return made.error();
    }
    // This is a backstop for pages that never report; the status check below treats a non-zero
    // exit as that timeout.
    gtk_test::exit_after(app, 60);
    return success();
  };

  auto status = gtk_test::run_on_gtk(std::move(definition), "gtk_bridge_tests");
  // An error here means the run itself failed; otherwise the value is the application's exit code.
  ASSERT_TRUE(status.ok()) << status.error().display();
  EXPECT_EQ(*status, 0) << "the pages did not report in time";

  std::lock_guard lock(mutex);
  ASSERT_EQ(reports.count("main"), 1u);
  ASSERT_EQ(reports.count("splash"), 1u);
  const json& main = reports["main"];
  EXPECT_EQ(main["title"], "ok \"probe main\"");
  EXPECT_EQ(main["visible"], "ok true");
  EXPECT_EQ(main["list"], "ok [\"main\",\"splash\"]");
  // The name is dumped compactly and without ASCII escaping, as JSON.stringify writes it, so
  // non-ASCII names still compare equal.
  EXPECT_EQ(main["name"], "ok " + json(testing::fake_shell_settings().product_name).dump(-1, ' ', false));
  EXPECT_EQ(main["join"], "ok \"/a/c\"");
  // The window plugin is only partly granted: title, visibility and list pass, but set_position is
  // refused.
  EXPECT_EQ(main["move"], "Command window.set_position not allowed by ACL");
  // A 3×2 image gives 3 × 2 × 4 = 24 RGBA bytes, and its first pixel is the canvas's opaque red.
  EXPECT_EQ(main["png"], "ok [{\"height\":2,\"width\":3},24,[255,0,0,255]]");
  EXPECT_EQ(main["open"], "Command opener.open_url not allowed by ACL");
  EXPECT_EQ(main["permission"], "granted");
  EXPECT_EQ(main["note"], "show");

  const json& splash = reports["splash"];
  // Every error message names its own command, so only the shared suffix is compared.
  for (const char* key : {"title", "visible", "list", "name", "join", "move", "png", "open"}) {
    EXPECT_TRUE(splash[key].get<std::string>().ends_with(" not allowed by ACL")) << key << ": " << splash[key];
  }
  // Without notification permission, splash's Notification fires onerror instead of onshow.
  EXPECT_EQ(splash["permission"], "denied");
  EXPECT_EQ(splash["note"], "error");

  auto after = notification_history();
  // Exactly one new entry has this summary, because only main's notification reaches the daemon.
  EXPECT_EQ(after.count("后端通知") - before.count("后端通知"), 1u);
  auto shown = after.find("后端通知");
  ASSERT_NE(shown, after.end());
  // A body of "来自 main" shows the notification came from the main window's page.
  EXPECT_EQ(shown->second, "来自 main");
}

}  // namespace
}  // namespace ordavo::shell
