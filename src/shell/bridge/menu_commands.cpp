/*
 * Registers the "menu." bridge commands over a tree of MenuNode objects that live in the shared
 * ResourceTable and are named by rid. Menus wraps the table: it creates nodes and turns
 * "rid"-style arguments into nodes, checking their kind and nesting, while the free helpers read
 * the other arguments. Every command goes through one wrapper. It runs the handler and, if a
 * command listed in CHANGING succeeds, looks up the "rid" node again and passes it to the
 * MenuChanged callback before replying. Nodes hold their children by shared pointer, so one node
 * may appear in several menus and stays alive while any menu holds it, even after its rid is
 * closed.
 */
#include "shell/bridge/menu_commands.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "shell/bridge/image_commands.h"

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;
using Kind = MenuNode::Kind;

// Maps the "kind" argument of "new" to MenuNode kinds, and back again for replies; lookups are a
// linear search over the seven entries.
constexpr std::array<std::pair<std::string_view, Kind>, 7> KINDS{{{"menu", Kind::Menu},
                                                                  {"submenu", Kind::Submenu},
                                                                  {"item", Kind::Item},
                                                                  {"check", Kind::Check},
                                                                  {"icon", Kind::Icon},
                                                                  {"separator", Kind::Separator},
                                                                  {"predefined", Kind::Predefined}}};

// Reverse lookup used in every reply; a value not found in KINDS is reported as "item".
std::string_view kind_name(Kind kind) {
  for (const auto& [name, k] : KINDS) {
    if (k == kind) return name;
  }
  return "item";
}

// Only Menu and Submenu nodes may hold items; container() and "new" rely on this check.
bool holds_items(const MenuNode& node) { return node.kind == Kind::Menu || node.kind == Kind::Submenu; }

// The reply shape for a node: its rid, id and kind name, never its text or children.
json describe(const MenuNode& node) { return {{"rid", node.rid}, {"id", node.id}, {"kind", kind_name(node.kind)}}; }

class Menus {
 public:
  explicit Menus(std::shared_ptr<ResourceTable> resources) : resources_(std::move(resources)) {}

  // The node goes into the resource table at once, so it has a rid before the caller fills it in.
  // Its id starts empty, so it becomes "menu-" plus the rid (rid 7 gives "menu-7") until an "id"
  // option replaces it.
  std::shared_ptr<MenuNode> make(Kind kind) {
    auto node = std::make_shared<MenuNode>();
    node->kind = kind;
    node->rid = resources_->add(node);
    if (node->id.empty()) node->id = "menu-" + std::to_string(node->rid);
    return node;
  }

  // Reads an integer rid from args[key] and fetches it from the table. The rid of an image or
  // another type fails the same way as an unknown rid, because get<MenuNode> checks the stored
  // type.
  Result<std::shared_ptr<MenuNode>> node(const json& args, const char* key = "rid") const {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_integer()) return Error(std::string(key) + " must be an integer");
    auto found = resources_->get<MenuNode>(it->get<ResourceTable::Rid>());
    if (!found) return Error("no menu or menu item with rid " + std::to_string(it->get<ResourceTable::Rid>()));
    return found;
  }

  // A node that can take items, for the commands that add, remove, list or search children.
  Result<std::shared_ptr<MenuNode>> container(const json& args) const {
    auto found = node(args);
    if (!found) return found;
    if (!holds_items(**found)) return Error("the menu item cannot hold items");
    return found;
  }

  // The items named by "items" (rids). A menu cannot hold itself, at any depth.
  Result<std::vector<std::shared_ptr<MenuNode>>> items(const json& args, const MenuNode& into) const {
    // Each entry is checked by wrapping it as {"rid": entry} and reusing node(), so a non-integer
    // entry reports "rid must be an integer". The whole list fails on the first bad entry.
    // Duplicates and nodes already held by other menus are accepted.
    auto list = args.find("items");
    if (list == args.end() || !list->is_array()) return Error("items must be an array of rids");
    std::vector<std::shared_ptr<MenuNode>> out;
    for (const auto& rid : *list) {
      auto item = node(json{{"rid", rid}});
      if (!item) return item.error();
      // A top-level Menu may never be nested, whatever the target.
      if ((*item)->kind == Kind::Menu) return Error("a menu cannot be an item of another");
      // Fails if the target is the item itself or lies anywhere below it. Example: if B already
      // sits inside submenu A, putting A into B would form a cycle, so contains(A, B) is true and
      // the call fails.
      if (contains(**item, into)) return Error("a menu cannot hold itself");
      out.push_back(*item);
    }
    return out;
  }

  const std::shared_ptr<ResourceTable>& resources() const { return resources_; }

 private:
  // A depth-first walk that compares addresses, so it finds that very node, not one with equal
  // fields; it relies on the tree having no cycles, which items() guards on each insertion.
  static bool contains(const MenuNode& outer, const MenuNode& inner) {
    if (&outer == &inner) return true;
    return std::any_of(outer.items.begin(), outer.items.end(), [&](const auto& c) { return contains(*c, inner); });
  }

  std::shared_ptr<ResourceTable> resources_;
};

// A depth-first, pre-order search of the descendants of `in`, not `in` itself; the first match
// wins, so with duplicate ids the earliest one in that order is returned.
std::shared_ptr<MenuNode> find_by_id(const MenuNode& in, const std::string& id) {
  for (const auto& item : in.items) {
    if (item->id == id) return item;
    if (auto deeper = find_by_id(*item, id)) return deeper;
  }
  return nullptr;
}

// Accepts 0 through limit inclusive. Callers pass the item count when the end is a valid slot
// (insert) and the count minus one when a real item must be there (remove_at). With three items,
// insert allows 0..3 and remove_at allows 0..2.
Result<std::size_t> position_arg(const json& args, std::size_t limit) {
  auto it = args.find("position");
  if (it == args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 ||
      static_cast<std::size_t>(it->get<std::int64_t>()) > limit) {
    return Error("position must be an index into the menu");
  }
  return static_cast<std::size_t>(it->get<std::int64_t>());
}

// The image an "icon" argument names: null clears the icon.
Result<std::shared_ptr<const Image>> icon_arg(const ResourceTable& resources, const json& icon) {
  // An empty pointer: the node then has no icon.
  if (icon.is_null()) return std::shared_ptr<const Image>();
  // A non-integer value, an unknown rid and the rid of a non-image all give the same error.
  auto image = icon.is_number_integer() ? resources.get<Image>(icon.get<ResourceTable::Rid>()) : nullptr;
  if (!image) return Error("icon must be the rid of an image");
  // The node keeps its own reference, so a later resources.close of the image does not take the
  // icon off the menu.
  return std::shared_ptr<const Image>(image);
}

// Applies the optional fields of "new". A field of the wrong type is ignored rather than reported,
// and an empty "id" is ignored so the generated id stays. Only "icon" can fail, and by then the
// fields before it have already been set.
Result<void> apply_options(const Menus& menus, MenuNode& node, const json& args) {
  if (auto v = args.find("id"); v != args.end() && v->is_string() && !v->get_ref<const std::string&>().empty())
    node.id = *v;
  if (auto v = args.find("text"); v != args.end() && v->is_string()) node.text = *v;
  if (auto v = args.find("enabled"); v != args.end() && v->is_boolean()) node.enabled = *v;
  if (auto v = args.find("checked"); v != args.end() && v->is_boolean()) node.checked = *v;
  if (auto v = args.find("accelerator"); v != args.end() && v->is_string()) node.accelerator = *v;
  // The "item" argument names the predefined item.
  if (auto v = args.find("item"); v != args.end() && v->is_string()) node.predefined = *v;
  if (auto v = args.find("icon"); v != args.end()) {
    auto icon = icon_arg(*menus.resources(), *v);
    if (!icon) return icon.error();
    node.icon = *icon;
  }
  return success();
}

}  // namespace

void add_menu_commands(BridgeDispatcher& dispatcher, std::shared_ptr<ResourceTable> resources, MenuChanged changed) {
  // The Menus object is shared by every handler and keeps the resource table alive as long as they
  // live.
  auto menus = std::make_shared<Menus>(std::move(resources));
  // The commands that change the node their "rid" names.
  static const std::set<std::string, std::less<>> CHANGING{"append",          "prepend",  "insert",      "remove",
                                                           "remove_at",       "set_text", "set_enabled", "set_checked",
                                                           "set_accelerator", "set_icon"};
  // `add` captures the dispatcher by reference and is only called during this function; the
  // handlers it registers hold their own copies of menus, fn and changed.
  auto add = [&dispatcher, menus, changed](const std::string& command,
                                           std::function<Result<json>(Menus&, const json&)> fn) {
    // Decided once per command at registration; when no callback is given, nothing is reported.
    bool changes = changed && CHANGING.count(command) > 0;
    dispatcher.add("menu." + command,
                   [menus, fn, changed, changes](const BridgeCall& call, const Caller&, Reply reply) {
                     auto result = fn(*menus, call.args);
                     if (result && changes) {
                       // The node reported is the one named by "rid": the container for append,
                       // prepend, insert, remove and remove_at, and the item itself for the
                       // setters. A failed command reports nothing.
                       if (auto node = menus->node(call.args)) changed(**node);
                     }
                     reply(std::move(result));
                   });
  };

  add("new", [](Menus& m, const json& args) -> Result<json> {
    // A missing "kind" makes a plain item.
    std::string kind = args.value("kind", std::string("item"));
    auto known = std::find_if(KINDS.begin(), KINDS.end(), [&](const auto& k) { return k.first == kind; });
    if (known == KINDS.end()) return Error("unknown menu item kind: " + kind);
    auto node = m.make(known->second);
    auto fail = [&](const Error& error) -> Result<json> {
      // The node is already in the table from make(), so on failure its rid is closed again and
      // the reply carries only the error.
      m.resources()->close(node->rid);  // nothing half-made stays behind
      return error;
    };
    if (auto applied = apply_options(m, *node, args); !applied) return fail(applied.error());
    // Items are accepted only for Menu and Submenu. The new node is in no menu yet, so no item can
    // contain it, and here the checks in items() can only trip on a nested Menu or a bad rid.
    if (args.contains("items")) {
      auto items = holds_items(*node)
                       ? m.items(args, *node)
                       : Result<std::vector<std::shared_ptr<MenuNode>>>(Error("only menus and submenus hold items"));
      if (!items) return fail(items.error());
      node->items = std::move(*items);
    }
    return describe(*node);
  });
  // The desktop's usual application menu: the product's submenu with Quit, and Edit.
  add("create_default", [](Menus& m, const json&) -> Result<json> {
    // Builds a fresh tree on each call. Every node, predefined items included, gets its own rid
    // and stays in the table until closed. Nothing goes through MenuChanged, because this command
    // is not in CHANGING.
    auto menu = m.make(Kind::Menu);
    auto predefined = [&m](const char* what) {
      auto item = m.make(Kind::Predefined);
      item->predefined = what;
      return item;
    };
    auto app = m.make(Kind::Submenu);
    app->text = "应用";
    app->items = {predefined("about"), predefined("separator"), predefined("quit")};
    auto edit = m.make(Kind::Submenu);
    edit->text = "编辑";
    edit->items = {predefined("undo"), predefined("redo"),  predefined("separator"), predefined("cut"),
                   predefined("copy"), predefined("paste"), predefined("select_all")};
    menu->items = {app, edit};
    return describe(*menu);
  });
  // Shared body of append, prepend and insert. The items are validated against the target before
  // `where` picks the slot, so a failing list leaves the menu untouched; the slot must lie within
  // 0..size.
  auto insert_at = [](Menus& m, const json& args, std::function<std::size_t(const MenuNode&)> where) -> Result<json> {
    auto into = m.container(args);
    if (!into) return into.error();
    auto items = m.items(args, **into);
    if (!items) return items.error();
    auto& list = (*into)->items;
    // The items keep the order they had in the argument, starting at that slot.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(where(**into)), items->begin(), items->end());
    return json();
  };
  add("append", [insert_at](Menus& m, const json& args) {
    return insert_at(m, args, [](const MenuNode& n) { return n.items.size(); });
  });
  add("prepend", [insert_at](Menus& m, const json& args) {
    return insert_at(m, args, [](const MenuNode&) { return std::size_t(0); });
  });
  add("insert", [insert_at](Menus& m, const json& args) -> Result<json> {
    auto into = m.container(args);
    if (!into) return into.error();
    // The position is checked against the current size before insert_at looks up the container
    // again; a position equal to the size appends.
    auto at = position_arg(args, (*into)->items.size());
    if (!at) return at.error();
    return insert_at(m, args, [at = *at](const MenuNode&) { return at; });
  });
  add("remove", [](Menus& m, const json& args) -> Result<json> {
    auto from = m.container(args);
    if (!from) return from.error();
    auto item = m.node(args, "item");
    if (!item) return item.error();
    auto& list = (*from)->items;
    // Compares pointers, so the exact node must be in this menu's own list. Grandchildren are not
    // searched, and only the first occurrence of a duplicated item is removed. The item stays in
    // the resource table.
    auto it = std::find(list.begin(), list.end(), *item);
    if (it == list.end()) return Error("the item is not in the menu");
    list.erase(it);
    return json();
  });
  add("remove_at", [](Menus& m, const json& args) -> Result<json> {
    auto from = m.container(args);
    if (!from) return from.error();
    auto& list = (*from)->items;
    // Removing from an empty menu is not an error; it replies null.
    if (list.empty()) return json();
    // size() - 1 cannot wrap here, because the empty case returned above.
    auto at = position_arg(args, list.size() - 1);
    // A missing or out-of-range position also replies null rather than an error.
    if (!at) return json();  // nothing at that position
    auto removed = list[*at];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
    // `removed` holds its own pointer, so the node outlives the erase even if the list held the
    // last reference; the reply describes the removed item.
    return describe(*removed);
  });
  add("items", [](Menus& m, const json& args) -> Result<json> {
    auto from = m.container(args);
    if (!from) return from.error();
    json out = json::array();
    // Lists only direct children, in menu order.
    for (const auto& item : (*from)->items) out.push_back(describe(*item));
    return out;
  });
  add("get", [](Menus& m, const json& args) -> Result<json> {
    auto from = m.container(args);
    if (!from) return from.error();
    auto id = args.find("id");
    if (id == args.end() || !id->is_string()) return Error("id must be a string");
    // Searches the container's descendants at any depth; no match replies null, not an error.
    auto found = find_by_id(**from, *id);
    return found ? describe(*found) : json();
  });

  // Properties of one item.
  auto property = [add](const std::string& command, std::function<Result<json>(Menus&, MenuNode&, const json&)> fn) {
    // Registers a command that needs one existing node of any kind, named by "rid", and passes
    // that node to fn.
    add(command, [fn](Menus& m, const json& args) -> Result<json> {
      auto item = m.node(args);
      if (!item) return item.error();
      return fn(m, **item, args);
    });
  };
  // Builds setters that require one argument of a given JSON type; `boolean` chooses between
  // true/false and a string.
  auto setter = [property](const std::string& command, const char* key, bool boolean,
                           std::function<void(MenuNode&, const json&)> set) {
    property(command, [key, boolean, set](Menus&, MenuNode& node, const json& args) -> Result<json> {
      auto v = args.find(key);
      if (v == args.end() || (boolean ? !v->is_boolean() : !v->is_string())) {
        return Error(std::string(key) + (boolean ? " must be true or false" : " must be a string"));
      }
      set(node, *v);
      return json();
    });
  };
  property("text", [](Menus&, MenuNode& n, const json&) -> Result<json> { return json(n.text); });
  property("is_enabled", [](Menus&, MenuNode& n, const json&) -> Result<json> { return json(n.enabled); });
  // Only Check items answer; other kinds fail.
  property("is_checked", [](Menus&, MenuNode& n, const json&) -> Result<json> {
    if (n.kind != Kind::Check) return Error("not a check item");
    return json(n.checked);
  });
  setter("set_text", "text", false, [](MenuNode& n, const json& v) { n.text = v; });
  setter("set_enabled", "enabled", true, [](MenuNode& n, const json& v) { n.enabled = v; });
  setter("set_checked", "checked", true, [](MenuNode& n, const json& v) { n.checked = v; });
  setter("set_accelerator", "accelerator", false, [](MenuNode& n, const json& v) { n.accelerator = v; });
  property("set_icon", [](Menus& m, MenuNode& n, const json& args) -> Result<json> {
    // A missing "icon" reads as null and clears the icon, whereas the setters above fail on a
    // missing key.
    auto icon = icon_arg(*m.resources(), args.value("icon", json()));
    if (!icon) return icon.error();
    n.icon = *icon;
    return json();
  });
  // The macOS application's window-list and Help menus: this desktop has neither.
  add("set_as_window_list_menu", [](Menus& m, const json& args) -> Result<json> {
    if (auto menu = m.container(args); !menu) return menu.error();
    return json();
  });
  add("set_as_help_menu", [](Menus& m, const json& args) -> Result<json> {
    if (auto menu = m.container(args); !menu) return menu.error();
    return json();
  });
}

}  // namespace ordavo::shell::bridge
