/*
 * Builds the standard application menu as data: the product's submenu, then File, Edit, View,
 * Window and an empty Help, each enabled, with separators grouping the standard items.
 */
#include "shell/menu.h"

namespace ordavo::shell {

Menu standard_application_menu(const std::string& product_name) {
  using S = StandardItem;
  // sep names the static factory, so each sep() call makes a fresh separator item.
  auto sep = MenuItem::separator;
  return Menu{{
      {product_name,
       true,
       {MenuItem::of(S::About), sep(), MenuItem::of(S::Services), sep(), MenuItem::of(S::Hide),
        MenuItem::of(S::HideOthers), sep(), MenuItem::of(S::Quit)}},
      {"File", true, {MenuItem::of(S::CloseWindow)}},
      {"Edit",
       true,
       {MenuItem::of(S::Undo), MenuItem::of(S::Redo), sep(), MenuItem::of(S::Cut), MenuItem::of(S::Copy),
        MenuItem::of(S::Paste), MenuItem::of(S::SelectAll)}},
      {"View", true, {MenuItem::of(S::Fullscreen)}},
      {"Window", true, {MenuItem::of(S::Minimize), MenuItem::of(S::Maximize), sep(), MenuItem::of(S::CloseWindow)}},
      {"Help", true, {}},
  }};
}

}  // namespace ordavo::shell
