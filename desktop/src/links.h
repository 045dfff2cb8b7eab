// Deep links: "quroclass:" addresses from the command line or handed over
// by a later start of the program, kept in one process-wide waiting list
// until the product window takes them. Nothing here reads a link's parts;
// the text stays exactly as it came.
//
// Limits: a link longer than 4 KiB or not valid UTF-8 is dropped, and at
// most 64 links wait (later ones are dropped until the list is taken).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch_mode.h"

namespace links {

inline constexpr std::size_t kLinkLimit = 4096;
inline constexpr std::size_t kWaitingLimit = 64;

// The scheme test: the first 10 bytes are "quroclass:", ASCII letters in
// any case.
bool is_deep_link(std::string_view text);
// The first argument after the program path that passes the scheme test
// (and the limits), whole.
std::optional<std::string> from_arguments(Arguments arguments);
// Appends the links that pass, in their order.
void arrived(std::optional<std::string> link);
void arrived(std::vector<std::string> links);
// Everything waiting, in arrival order; the list is left empty.
std::vector<std::string> take();

}  // namespace links
