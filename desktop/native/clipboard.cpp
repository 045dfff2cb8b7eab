// The clipboard functions of services.h over GtkClipboard.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "native/rtf_text.h"
#include "native/services.h"
#include "toolkit/platform/platform.h"

namespace {

// The bytes last handed out.
std::vector<std::uint8_t>* clipboard_held = nullptr;

// Deleter for memory that GLib allocated, which must go back through g_free. A unique_ptr does not
// call its deleter on null, so failed GLib calls can be wrapped directly.
struct ClipboardFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct ClipboardStrv {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
struct ClipboardSelection {
  void operator()(GtkSelectionData* data) const { gtk_selection_data_free(data); }
};
struct ClipboardUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// GDK interns atoms, so equal names give equal atoms and comparing them needs no string work.
bool clipboard_offers(GdkAtom* targets, gint count, const char* name) {
  const GdkAtom atom = gdk_atom_intern(name, FALSE);
  return std::find(targets, targets + count, atom) != targets + count;
}

// Copies the bytes, so the caller may free its own afterwards. The vector must already exist:
// kelu_clipboard_read creates it before anything gets here.
void clipboard_hold(std::string_view bytes) {
  clipboard_held->assign(bytes.begin(), bytes.end());
}

// Local paths of file URIs, one a line.
std::string clipboard_paths(const std::vector<std::string>& uris) {
  std::string joined;
  for (const auto& uri : uris) {
    std::unique_ptr<gchar, ClipboardFree> path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    if (!path) continue;
    if (!joined.empty()) joined += '\n';
    joined += path.get();
  }
  return joined;
}

// Splits at line feeds, strips one carriage return from each line, and drops empty lines and those
// starting with #, which are comments in a URI list.
std::vector<std::string> clipboard_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // For "a\r\nb" start goes 0, 3, 5 and the loop ends, as 5 is past the size of 4. A start equal
  // to the size is a last empty line, which is dropped.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && !line.starts_with('#')) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Waits for the owning program's answer, with GTK running the main loop meanwhile. A refused,
// failed or empty transfer all come back as an empty string.
std::string clipboard_contents(GtkClipboard* clipboard, const char* target) {
  std::unique_ptr<GtkSelectionData, ClipboardSelection> data(
      gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE)));
  if (!data) return {};
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data.get(), &length);
  if (bytes == nullptr || length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Fills the held bytes and returns what they are: 1 for paths, 2 for an encoded picture, 3 for
// text, 0 for nothing usable. The order of the attempts is the order of preference.
std::int32_t clipboard_read_into(GtkClipboard* clipboard) {
  GdkAtom* listed = nullptr;
  gint count = 0;
  if (!gtk_clipboard_wait_for_targets(clipboard, &listed, &count)) return 0;
  // This owns the array; listed points into it and stays usable until the function returns.
  std::unique_ptr<GdkAtom, ClipboardFree> targets(listed);
  // Files.
  std::string paths;
  if (clipboard_offers(listed, count, "text/uri-list")) {
    paths = clipboard_paths(clipboard_lines(clipboard_contents(clipboard, "text/uri-list")));
  }
  // Tried only when the standard list gave no local path.
  if (paths.empty() && clipboard_offers(listed, count, "x-special/gnome-copied-files")) {
    auto lines = clipboard_lines(clipboard_contents(clipboard, "x-special/gnome-copied-files"));
    if (!lines.empty()) lines.erase(lines.begin());  // "copy" or "cut"
    paths = clipboard_paths(lines);
  }
  if (!paths.empty()) {
    clipboard_hold(paths);
    return 1;
  }
  // Plain text is fetched now but not yet chosen: without rich text beside it, a picture goes
  // first.
  std::string text;
  if (gtk_targets_include_text(listed, count)) {
    std::unique_ptr<gchar, ClipboardFree> raw(gtk_clipboard_wait_for_text(clipboard));
    if (raw) text = raw.get();
  }
  // Rich text gives its text, even beside a picture; a program that offers
  // only the rich text gets its plain text read out of it.
  const char* rich = nullptr;
  for (const char* type : {"text/rtf", "application/rtf", "text/richtext"}) {
    // The first type offered, in the order of this list, is kept.
    if (rich == nullptr && clipboard_offers(listed, count, type)) rich = type;
  }
  if (text.empty() && rich != nullptr) text = native::rtf_plain_text(clipboard_contents(clipboard, rich));
  if (!text.empty() && rich != nullptr) {
    clipboard_hold(text);
    return 3;
  }
  // Stored PNG or JPEG bytes are passed on as they are, with no decoding. An empty transfer moves
  // on to the next type.
  for (const char* stored : {"image/png", "image/jpeg"}) {
    if (!clipboard_offers(listed, count, stored)) continue;
    const std::string bytes = clipboard_contents(clipboard, stored);
    if (bytes.empty()) continue;
    clipboard_hold(bytes);
    return 2;
  }
  // Other picture formats are decoded by GTK and encoded again as PNG, so code 2 stands for PNG or
  // JPEG data only.
  if (gtk_targets_include_image(listed, count, FALSE)) {
    std::unique_ptr<GdkPixbuf, ClipboardUnref> picture(gtk_clipboard_wait_for_image(clipboard));
    gchar* buffer = nullptr;
    gsize size = 0;
    if (picture && gdk_pixbuf_save_to_buffer(picture.get(), &buffer, &size, "png", nullptr, nullptr)) {
      std::unique_ptr<gchar, ClipboardFree> owned(buffer);
      clipboard_hold(std::string_view(buffer, size));
      return 2;
    }
  }
  if (!text.empty()) {
    clipboard_hold(text);
    return 3;
  }
  return 0;
}

// What kelu_clipboard_write_files offers.
struct OfferedFiles {
  std::vector<std::string> uris;
};

// GTK hands these numbers back as info, which tells offer_files the format to write.
enum : guint { kOfferUris = 1, kOfferGnome = 2 };

// GTK calls this each time a program asks for the files. For URIs A and B the list format gives
// "A\r\nB\r\n" and the GNOME format "copy\nA\nB".
void offer_files(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  const auto* files = static_cast<const OfferedFiles*>(owner);
  std::string text = info == kOfferGnome ? "copy" : "";
  for (const auto& uri : files->uris) {
    // The GNOME text already holds "copy", so its first URI gets a separator too; the URI list
    // starts empty and gets none.
    if (!text.empty()) text += info == kOfferGnome ? "\n" : "\r\n";
    text += uri;
  }
  if (info == kOfferUris && !text.empty()) text += "\r\n";
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(text.data()),
                         static_cast<gint>(text.size()));
}

// GTK calls this once the clipboard is replaced or cleared, which ends the life of the list.
void forget_files(GtkClipboard*, gpointer owner) { delete static_cast<OfferedFiles*>(owner); }

}  // namespace

extern "C" {

// The bytes belong to this file and last until the next call, which clears them; the caller must
// copy what it wants to keep and must not free them. Either out pointer may be null.
std::int32_t kelu_clipboard_read(const std::uint8_t** bytes, std::uint32_t* length) {
  if (clipboard_held == nullptr) clipboard_held = new std::vector<std::uint8_t>();
  clipboard_held->clear();
  std::int32_t code = 0;
  if (gdk_display_get_default() != nullptr) {
    // The GTK waits inside the read run the main loop, so the guard spans all of it.
    const toolkit::NestedWaitGuard waiting;
    code = clipboard_read_into(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  }
  if (bytes != nullptr) *bytes = clipboard_held->empty() ? nullptr : clipboard_held->data();
  if (length != nullptr) *length = static_cast<std::uint32_t>(clipboard_held->size());
  // A code is returned only together with bytes; empty content always reads as 0.
  return clipboard_held->empty() ? 0 : code;
}

// Takes absolute paths, one a line. Empty lines and paths that GLib cannot turn into a URI, such
// as relative ones, are skipped.
void kelu_clipboard_write_files(const char* paths) {
  if (gdk_display_get_default() == nullptr) return;
  auto* files = new OfferedFiles();
  const std::string_view text = paths == nullptr ? "" : paths;
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    std::unique_ptr<gchar, ClipboardFree> uri(g_filename_to_uri(line.c_str(), nullptr, nullptr));
    if (uri) files->uris.emplace_back(uri.get());
  }
  static const GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, kOfferUris},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kOfferGnome},
  };
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // On success GTK keeps the list and frees it through forget_files. On failure it ignores both
  // callbacks, so the list has to be deleted here.
  if (!gtk_clipboard_set_with_data(clipboard, targets, 2, &offer_files, &forget_files, files)) delete files;
}

}
