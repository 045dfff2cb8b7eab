// Putting ids that come from outside into the paths of service requests.
//
// An id given by a caller or read from an answer becomes exactly one path
// segment: every byte other than the unreserved characters of RFC 3986
// (ASCII letters and digits, "-", ".", "_", "~") is percent-encoded with
// upper-case hex digits, so "/", "?", "#" and "%" in an id can never open
// another segment, a query, a fragment or an escape. The segments "", "."
// and ".." have no safe spelling (URL parsers resolve "%2e" like "."), so
// they are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quro_core::control {

// The id as one encoded path segment, or none for "", "." and "..".
std::optional<std::string> path_segment(std::string_view id);

}  // namespace quro_core::control
