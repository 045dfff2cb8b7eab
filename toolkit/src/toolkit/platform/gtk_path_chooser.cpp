#include "toolkit/platform/gtk_path_chooser.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace toolkit {

namespace {

struct FileListRelease {
  void operator()(GSList* list) const { g_slist_free_full(list, g_object_unref); }
};
// A list of GFile references, each released with the list.
using FileListPtr = std::unique_ptr<GSList, FileListRelease>;

// GTK's own file chooser shows its location bar on Ctrl+L and gives it the
// focus in the same key press, before the bar is realized; the releases of
// Ctrl and L then reach a widget that is not, and GTK prints
// "gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT (widget, event)'
// failed" for each (a plain GTK program does the same). The focus is
// realized here, ahead of GTK's own handling of the key, so the key reaches
// it as it would a frame later.
gboolean realize_focus(GtkWidget* window, GdkEventKey*, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (focus != nullptr && !gtk_widget_get_realized(focus) && gtk_widget_is_visible(focus) &&
      gtk_widget_get_realized(window)) {
    gtk_widget_realize(focus);
  }
  return FALSE;
}

// The dialog GtkFileChooserNative shows for `parent` where no desktop portal
// takes the prompt; none where one does.
GtkWidget* own_dialog(GtkWindow* parent) {
  const ListPtr toplevels(gtk_window_list_toplevels());  // the list is ours, the windows are not
  for (GList* node = toplevels.get(); node != nullptr; node = node->next) {
    auto* window = GTK_WINDOW(node->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_window_get_transient_for(window) == parent &&
        gtk_widget_get_visible(GTK_WIDGET(window))) {
      return GTK_WIDGET(window);
    }
  }
  return nullptr;
}

}  // namespace

void GtkPathChooser::show(GtkWindow* parent, const PathPrompt& prompt, std::function<void(PathAnswer)> on_answer) {
  close();
  // The chooser picks folders only when files are not asked for: both at
  // once is no action GTK has, and the callers never need it.
  const GtkFileChooserAction action =
      prompt.folders && !prompt.files ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  native_.reset(gtk_file_chooser_native_new(prompt.title.c_str(), parent, action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native_.get());
  gtk_file_chooser_set_select_multiple(chooser, prompt.several ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const PathPromptFilter& entry : prompt.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, entry.label.c_str());
    for (const std::string& pattern : entry.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native_.get()), TRUE);
  g_signal_connect(native_.get(), "response", G_CALLBACK(&GtkPathChooser::on_response), this);
  prompt_ = prompt;
  on_answer_ = std::move(on_answer);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native_.get()));
  // The handlers go with the dialog, which goes with `native_`.
  if (GtkWidget* dialog = own_dialog(parent)) {
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(&realize_focus), nullptr);
    g_signal_connect(dialog, "key-release-event", G_CALLBACK(&realize_focus), nullptr);
  }
}

void GtkPathChooser::close() {
  prompt_.reset();
  on_answer_ = nullptr;
  if (!native_) return;
  g_signal_handlers_disconnect_by_data(native_.get(), this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native_.get()));
  native_.reset();
}

void GtkPathChooser::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<GtkPathChooser*>(data);
  auto on_answer = std::exchange(self->on_answer_, nullptr);
  self->prompt_.reset();
  // The chooser stays, hidden, until the next prompt or the window closes:
  // releasing it inside its own response would pull its dialog away in the
  // middle of that dialog's signal.
  if (!on_answer) return;
  if (response != GTK_RESPONSE_ACCEPT) return on_answer(PathAnswer(std::nullopt));
  std::vector<std::filesystem::path> paths;
  const FileListPtr files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
  for (GSList* node = files.get(); node != nullptr; node = node->next) {
    // A location without a local path (a network share seen through GIO)
    // is left out: callers read files from disk.
    if (const GlibMemory<char> path{g_file_get_path(G_FILE(node->data))}) paths.emplace_back(path.get());
  }
  if (paths.empty()) return on_answer(PathAnswer(std::nullopt));
  on_answer(PathAnswer(std::move(paths)));
}

}  // namespace toolkit
