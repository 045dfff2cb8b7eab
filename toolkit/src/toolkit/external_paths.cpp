/*
 * Turns URIs dropped by another program into local paths. The list is cut into lines, and each
 * candidate goes through the single-URI conversion; one that yields nothing is skipped without
 * failing the rest.
 */
#include "toolkit/external_paths.h"

#include <glib.h>

#include <string>

#include "toolkit/glib_handles.h"

namespace toolkit {

namespace {

bool names_this_machine(const char* host) {
  if (host == nullptr || *host == 0) return true;
  if (g_ascii_strcasecmp(host, "localhost") == 0) return true;
  return g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

}  // namespace

std::optional<std::filesystem::path> local_path_from_uri(std::string_view uri) {
  const std::string text(uri);
  // `c_str()` would end at an embedded NUL, so GLib would convert only the part before it.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  gchar* host = nullptr;
  const GlibMemory<gchar> path(g_filename_from_uri(text.c_str(), &host, nullptr));
  // Frees the host on every return path, yet keeps it alive for the check below.
  const GlibMemory<gchar> owned_host(host);
  if (!path || *path == 0 || !names_this_machine(host)) return std::nullopt;
  return std::filesystem::path(path.get());
}

ExternalPaths paths_from_uri_list(std::string_view uri_list) {
  ExternalPaths out;
  std::size_t start = 0;
  while (start < uri_list.size()) {
    std::size_t end = uri_list.find('\n', start);
    // The last line needs no newline: for "a\nb", `end` becomes 3 and `start` 4, which ends the
    // loop.
    if (end == std::string_view::npos) end = uri_list.size();
    std::string_view line = uri_list.substr(start, end - start);
    start = end + 1;
    // Lines end in CRLF by the standard and in LF from many programs;
    // blanks around a URI are not part of it.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = local_path_from_uri(line)) out.paths.push_back(std::move(*path));
  }
  return out;
}

}  // namespace toolkit
