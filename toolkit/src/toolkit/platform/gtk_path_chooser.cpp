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
