// The answers of the "quro-courseware" scheme: an unpacked courseware
// package served from its folder, as a pure function of the folder and the
// request, so every rule can be checked without a web view.
//
// Only the host "pkg" is served; a path that names a hidden file or folder,
// holds a backslash or NUL, an empty, "." or ".." component, or resolves
// (through symbolic links) outside the folder is answered 404 with no body.
// A "Range: bytes=" header selects part of the file (206); a range that
// cannot be served answers 200 with the whole file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelu::web {

inline constexpr std::string_view kPackageScheme = "quro-courseware";
inline constexpr std::string_view kCoursewarePolicy =
    "default-src quro-courseware: data: blob: 'unsafe-inline' 'unsafe-eval'; connect-src quro-courseware: data: blob:; "
    "form-action 'none'";

struct PackageAnswer {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of header `name`, or empty.
  std::string header(std::string_view name) const;
};

// The content type for a file name, by its lower-cased extension.
std::string_view content_type_for(std::string_view file_name);

// The answer to `address` (the whole request address) with the request's
// "Range" header (empty when absent), served from `root`.
PackageAnswer answer_package_request(const std::filesystem::path& root, std::string_view address,
                                     std::string_view range);

}  // namespace kelu::web
