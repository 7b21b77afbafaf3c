// Menus held as resources: building, changing and reading them through the bridge's commands.

#include "shell/bridge/menu_commands.h"

#include <gtest/gtest.h>

#include <optional>

#include "config/capability_table.h"
#include "shell/bridge/image_commands.h"

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;

// Menu and image commands registered on one dispatcher, with every told change recorded in
// `changed`.
class MenuCommands : public ::testing::Test {
 protected:
  MenuCommands()
      : table(config::make_capability_table("demo.ordavo.com", "ordavo.com")),
        dispatcher(table, "ordavo-app://localhost") {
    // One resource table shared by both command sets, so image rids can be given to menu commands
    // and a rid from either set can be checked against the other.
    auto resources = std::make_shared<ResourceTable>();
    // Records the id of each node whose change the menu commands report.
    add_menu_commands(dispatcher, resources, [this](const MenuNode& node) { changed.push_back(node.id); });
    add_image_commands(dispatcher, resources, {});
  }

  // Calls from the main window at the embedded origin with page "p" and no page channel. A call
  // that never replies becomes a "no answer" error.
  Result<json> call(const std::string& plugin, const std::string& command, json args) {
    std::optional<Result<json>> answer;
    dispatcher.dispatch(BridgeCall{plugin, command, std::move(args), "p"},
                        Caller{"main", "ordavo-app://localhost", nullptr},
                        [&](Result<json> r) { answer.emplace(std::move(r)); });
    return answer ? *answer : Result<json>(Error("no answer"));
  }
  // For menu commands that must succeed. On failure it records the error and returns null JSON, so
  // the test carries on.
  json ok(const std::string& command, json args) {
    auto r = call("menu", command, std::move(args));
    EXPECT_TRUE(r.ok()) << command << ": " << (r ? "" : r.error().display());
    return r ? *r : json();
  }
  // "items" answers with an array of objects; only their "id" values are kept, in menu order.
  json ids(json rid) {
    json out = json::array();
    for (const auto& item : ok("items", {{"rid", rid}})) out.push_back(item["id"]);
    return out;
  }

  config::CapabilityTable table;
  BridgeDispatcher dispatcher;
  std::vector<std::string> changed;  // ids of the nodes whose change was told
};

TEST_F(MenuCommands, BuildsAndRearrangesAMenu) {
  // "new" answers with an object whose "rid" names the node in the resource table. Later calls
  // refer to nodes by that rid.
  json open = ok("new", {{"kind", "item"}, {"id", "open"}, {"text", "打开"}})["rid"];
  json save = ok("new", {{"kind", "item"}, {"id", "save"}, {"text", "保存"}})["rid"];
  json wrap = ok("new", {{"kind", "check"}, {"id", "wrap"}, {"text", "换行"}, {"checked", true}})["rid"];
  json file = ok("new", {{"kind", "submenu"}, {"id", "file"}, {"text", "文件"}, {"items", {open}}})["rid"];
  json menu = ok("new", {{"kind", "menu"}, {"items", {file}}})["rid"];

  ok("append", {{"rid", file}, {"items", {wrap}}});
  ok("prepend", {{"rid", file}, {"items", {save}}});
  // Trace: [open], then append gives [open, wrap], then prepend gives [save, open, wrap].
  EXPECT_EQ(ids(file), json({"save", "open", "wrap"}));
  ok("remove", {{"rid", file}, {"item", open}});
  ok("insert", {{"rid", file}, {"items", {open}}, {"position", 2}});
  // Removing open gives [save, wrap]; inserting at position 2 puts it last again: [save, wrap,
  // open].
  EXPECT_EQ(ids(file), json({"save", "wrap", "open"}));
  EXPECT_EQ(ok("remove_at", {{"rid", file}, {"position", 0}})["id"], "save");
  // A position past the end (9 with two items) answers null rather than failing, unlike `insert`
  // at position 7 below.
  EXPECT_EQ(ok("remove_at", {{"rid", file}, {"position", 9}}), json());
  EXPECT_EQ(ids(file), json({"wrap", "open"}));
  // Six changes are told by this point, all under the submenu's own id "file", none under the menu
  // or the items.
  EXPECT_EQ(changed, std::vector<std::string>(6, "file"));  // every change of the submenu is told
  // Found by id at any depth.
  EXPECT_EQ(ok("get", {{"rid", menu}, {"id", "open"}})["rid"], open);
  EXPECT_EQ(ok("get", {{"rid", menu}, {"id", "none"}}), json());

  // A menu cannot hold itself, a menu cannot be an item, an item holds nothing.
  EXPECT_FALSE(call("menu", "append", {{"rid", file}, {"items", {file}}}).ok());
  json inner = ok("new", {{"kind", "submenu"}, {"items", {file}}})["rid"];
  // inner already holds file, so putting inner into file would form a cycle.
  EXPECT_FALSE(call("menu", "append", {{"rid", file}, {"items", {inner}}}).ok());
  // A node of kind "menu" cannot become an item of another node.
  EXPECT_FALSE(call("menu", "append", {{"rid", file}, {"items", {menu}}}).ok());
  // A plain item cannot hold items.
  EXPECT_FALSE(call("menu", "append", {{"rid", open}, {"items", {save}}}).ok());
  // file holds two items here, so position 7 is out of range and refused.
  EXPECT_FALSE(call("menu", "insert", {{"rid", file}, {"items", {save}}, {"position", 7}}).ok());
  EXPECT_FALSE(call("menu", "new", {{"kind", "window"}}).ok());
  // Reads and refused changes add nothing to the six told changes.
  EXPECT_EQ(changed.size(), 6u);  // reading and refused changes tell nothing
}

TEST_F(MenuCommands, ItemsKeepTheirProperties) {
  json wrap = ok("new", {{"kind", "check"}, {"text", "换行"}})["rid"];
  EXPECT_EQ(ok("text", {{"rid", wrap}}), "换行");
  EXPECT_EQ(ok("is_checked", {{"rid", wrap}}), false);
  ok("set_checked", {{"rid", wrap}, {"checked", true}});
  ok("set_enabled", {{"rid", wrap}, {"enabled", false}});
  ok("set_text", {{"rid", wrap}, {"text", "自动换行"}});
  ok("set_accelerator", {{"rid", wrap}, {"accelerator", "CmdOrCtrl+W"}});
  EXPECT_EQ(ok("is_checked", {{"rid", wrap}}), true);
  EXPECT_EQ(ok("is_enabled", {{"rid", wrap}}), false);
  EXPECT_EQ(ok("text", {{"rid", wrap}}), "自动换行");
  // A non-boolean value for enabled is refused.
  EXPECT_FALSE(call("menu", "set_enabled", {{"rid", wrap}, {"enabled", "no"}}).ok());
  // Four changes are told by the four setters. An item created without an id is told as "menu-"
  // plus its rid, so rid 5 would be "menu-5".
  EXPECT_EQ(changed, std::vector<std::string>(4, "menu-" + wrap.dump()));

  json plain = ok("new", {{"kind", "item"}})["rid"];
  // A plain item has no checked state to read.
  EXPECT_FALSE(call("menu", "is_checked", {{"rid", plain}}).ok());
  // 999 names no resource here, so it cannot be used as an icon.
  EXPECT_FALSE(call("menu", "set_icon", {{"rid", plain}, {"icon", 999}}).ok());
  // A 1×1 image needs 4 bytes; the answer is the new image's rid.
  auto image = call("image", "from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {0, 0, 0, 255}}});
  ASSERT_TRUE(image.ok());
  EXPECT_TRUE(call("menu", "set_icon", {{"rid", plain}, {"icon", *image}}).ok());
  // An item made with an icon that is no image is not made at all.
  auto next = call("image", "from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {0, 0, 0, 255}}});
  ASSERT_TRUE(next.ok());
  EXPECT_FALSE(call("menu", "new", {{"kind", "icon"}, {"icon", plain}}).ok());
  // No resource is expected at the rid one past `next`, and the text lookup there must fail, so
  // the refused "new" left no menu at that rid.
  EXPECT_FALSE(call("menu", "text", {{"rid", next->get<int>() + 1}}).ok());
  // An image is no menu, and a closed menu is gone.
  EXPECT_FALSE(call("menu", "text", {{"rid", *image}}).ok());
  ASSERT_TRUE(call("resources", "close", {{"rid", plain}}).ok());
  // Once closed, the rid no longer names a menu.
  EXPECT_FALSE(call("menu", "text", {{"rid", plain}}).ok());
}

TEST_F(MenuCommands, DefaultMenuHoldsThePredefinedItems) {
  json menu = ok("create_default", json::object())["rid"];
  auto submenus = ok("items", {{"rid", menu}});
  // The default menu holds two entries. The first is a submenu holding three items.
  ASSERT_EQ(submenus.size(), 2u);
  EXPECT_EQ(submenus[0]["kind"], "submenu");
  EXPECT_EQ(ok("items", {{"rid", submenus[0]["rid"]}}).size(), 3u);
  EXPECT_TRUE(call("menu", "set_as_help_menu", {{"rid", menu}}).ok());
  // Both roles are accepted for the default menu.
  EXPECT_TRUE(call("menu", "set_as_window_list_menu", {{"rid", menu}}).ok());
}

}  // namespace
}  // namespace ordavo::shell::bridge
