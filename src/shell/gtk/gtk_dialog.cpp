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

// A delete event (Esc, the close button) leaves the window in place ...
gboolean keep_open(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// ... and is no answer: GtkDialog's own delete-event handler, connected when the dialog was made,
// has already turned it into GTK_RESPONSE_DELETE_EVENT, which must not reach gtk_dialog_run.
void drop_delete_response(GtkDialog* dialog, gint response, gpointer) {
  if (response == GTK_RESPONSE_DELETE_EVENT) g_signal_stop_emission_by_name(dialog, "response");
}

}  // namespace

bool GtkApp::run_dialog(const MessageDialog& d) {
  if (quitting_) return false;  // asked for while the program ends: nobody is left to answer
  bool default_button = d.buttons.accept.empty();
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(d.kind),
                             default_button ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s", d.message.c_str());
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
  if (!d.declinable) {
    // Esc and the close button both come as a delete event. Connected before gtk_dialog_run's
    // handlers, these keep the dialog open and its run going.
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(keep_open), nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(drop_delete_response), nullptr);
  }
  g_object_ref(dialog);  // quit() may destroy it while it runs
  open_dialogs_.push_back(dialog);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  std::erase(open_dialogs_, dialog);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return response == GTK_RESPONSE_ACCEPT || (default_button && response == GTK_RESPONSE_OK);
}

bool GtkApp::show_message_dialog(const MessageDialog& dialog) {
  // The dialog waits for the user, however long that takes.
  auto answer = run_on_main_thread_and_wait(
      *this, [this, dialog] { return run_dialog(dialog); }, std::chrono::hours(24 * 365));
  return answer.value_or(false);
}

}  // namespace ordavo::shell::gtk
