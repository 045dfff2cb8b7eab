// Files and folders dragged in from another program. An element takes them
// as it takes an in-app payload: `Div::on_drop<ExternalPaths>`, styled while
// they hover with `Div::drag_over<ExternalPaths>`. The innermost element
// under the pointer that takes them gets them; a drop that no element takes
// is refused, and the program they came from is told.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace toolkit {

struct ExternalPaths {
  // Local paths in the order the other program listed them; a name that is
  // not UTF-8 is kept as its bytes.
  std::vector<std::filesystem::path> paths;
  friend bool operator==(const ExternalPaths&, const ExternalPaths&) = default;
};

// The local file of one URI: a "file" URI with no host, "localhost" or this
// machine's name, its escapes decoded; nothing for any other URI (another
// scheme, another host, a malformed escape, an escaped "/" or NUL).
std::optional<std::filesystem::path> local_path_from_uri(std::string_view uri);

// The local files of a text/uri-list (RFC 2483): one URI a line, CRLF or LF
// endings, lines starting with "#" skipped; URIs that name no local file
// are left out, the order of the rest kept.
ExternalPaths paths_from_uri_list(std::string_view uri_list);

}  // namespace toolkit
