#pragma once
// Native message dialogs.

#include <string>

namespace ordavo::shell {

enum class DialogKind { Info, Warning, Error };

struct DialogButtons {
  // No labels: the shell's single acknowledge button ("OK"). Only accept: one button with that
  // label. Both: accept first, then decline.
  std::string accept;
  std::string decline;

  static DialogButtons ok() { return {}; }
  static DialogButtons single(std::string label) { return {std::move(label), {}}; }
  static DialogButtons pair(std::string a, std::string d) { return {std::move(a), std::move(d)}; }
};

struct MessageDialog {
  DialogKind kind = DialogKind::Info;
  std::string title;
  std::string message;
  DialogButtons buttons;
  // False: Esc and the window's close button do nothing; only a button ends the dialog (a quit
  // of the program still closes it, answering false).
  bool declinable = true;
};

}  // namespace ordavo::shell
