// Native message dialogs: built and run on the main thread; a worker that asks waits for them.

#include <chrono>

#include "shell/gtk/gtk_app.h"

namespace ordavo::shell::gtk {
namespace {

GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning: return GTK_MESSAGE_WARNING;
    case DialogKind::Error: return GTK_MESSAGE_ERROR;
    case DialogKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

bool run_dialog(const MessageDialog& d) {
  bool default_button = d.buttons.accept.empty();
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(d.kind),
                                             default_button ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s",
                                             d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  if (!default_button) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.buttons.accept.c_str(), GTK_RESPONSE_ACCEPT);
    if (!d.buttons.decline.empty()) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), d.buttons.decline.c_str(), GTK_RESPONSE_REJECT);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_ACCEPT || (default_button && response == GTK_RESPONSE_OK);
}

}  // namespace

bool GtkApp::show_message_dialog(const MessageDialog& dialog) {
  // The dialog waits for the user, however long that takes.
  auto answer = run_on_main_thread_and_wait(*this, [dialog] { return run_dialog(dialog); },
                                            std::chrono::hours(24 * 365));
  return answer.value_or(false);
}

}  // namespace ordavo::shell::gtk
