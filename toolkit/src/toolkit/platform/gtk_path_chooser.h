// The system's prompt for paths on GTK: a GtkFileChooserNative (the desktop
// portal's panel where one runs, GTK's own file chooser dialog elsewhere),
// shown without a nested loop and answered through its response signal.
// Only the GTK platform's sources include this header.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "toolkit/glib_handles.h"
#include "toolkit/path_prompt.h"

namespace toolkit {

class GtkPathChooser {
 public:
  GtkPathChooser() = default;
  GtkPathChooser(const GtkPathChooser&) = delete;
  GtkPathChooser& operator=(const GtkPathChooser&) = delete;
  ~GtkPathChooser() { close(); }

  // Shows `prompt` transient for `parent`, closing any chooser on show
  // first; `on_answer` runs once when the person answers (not after `close`).
  void show(GtkWindow* parent, const PathPrompt& prompt, std::function<void(PathAnswer)> on_answer);
  // The options on show, if a chooser is.
  const std::optional<PathPrompt>& prompt() const { return prompt_; }
  // Hides and destroys the chooser without an answer.
  void close();

 private:
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer data);

  ObjectPtr<GtkFileChooserNative> native_;
  std::optional<PathPrompt> prompt_;
  std::function<void(PathAnswer)> on_answer_;
};

}  // namespace toolkit
