#pragma once
// The application menu as plain data. The backend turns it into the platform's menubar and
// reports activations of custom items to the application's menu handler.

#include <string>
#include <vector>

namespace ordavo::shell {

enum class StandardItem {
  About,
  Services,
  Hide,
  HideOthers,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
};

struct MenuItem {
  enum class Kind { Standard, Custom, Separator };
  Kind kind = Kind::Separator;
  StandardItem standard = StandardItem::About;
  std::string id;           // custom items: reported to the menu handler
  std::string text;         // custom items
  bool enabled = true;      // custom items
  std::string accelerator;  // custom items; empty: no keyboard shortcut

  static MenuItem separator() { return {}; }
  static MenuItem of(StandardItem item) { return {Kind::Standard, item, {}, {}, true, {}}; }
  static MenuItem custom(std::string id, std::string text, bool enabled, std::string accelerator) {
    return {Kind::Custom, StandardItem::About, std::move(id), std::move(text), enabled, std::move(accelerator)};
  }
};

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuItem> items;
};

struct Menu {
  std::vector<Submenu> submenus;
};

// The standard application menu: the product's submenu, File, Edit, View, Window and Help, with
// the platform's standard items in the usual order. A backend leaves out items its platform does
// not have (Linux has no Services or Hide).
Menu standard_application_menu(const std::string& product_name);

}  // namespace ordavo::shell
