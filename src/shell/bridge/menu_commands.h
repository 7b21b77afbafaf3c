#pragma once
// The menu commands that build and change menus held as resources: menus, submenus, items,
// check items, separators and the platform's predefined items, with their text, enabled and
// checked state, accelerator and icon. (Showing a menu is the backend's.)

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/bridge/bridge_dispatcher.h"
#include "shell/bridge/resource_table.h"

namespace ordavo::shell::bridge {

struct Image;

struct MenuNode {
  enum class Kind { Menu, Submenu, Item, Check, Icon, Separator, Predefined };
  ResourceTable::Rid rid = 0;
  Kind kind = Kind::Item;
  std::string id;  // reported when the item is activated
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;                       // "CmdOrCtrl+Q" and the like; empty: none
  std::shared_ptr<const Image> icon;             // drawn beside the text; kept when the page closes the image
  std::string predefined;                        // Predefined: "quit", "copy", "separator", ...
  std::vector<std::shared_ptr<MenuNode>> items;  // Menu and Submenu
};

// Told (main thread) after a command changed a node: an item's text, state, accelerator or icon,
// or the items of a menu. Menus on screen follow their nodes through it.
using MenuChanged = std::function<void(const MenuNode& node)>;

void add_menu_commands(BridgeDispatcher& dispatcher, std::shared_ptr<ResourceTable> resources,
                       MenuChanged changed = {});

}  // namespace ordavo::shell::bridge
