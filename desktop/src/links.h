// Deep links: "quroclass:" addresses from the command line or handed over
// by a later start of the program, kept in one process-wide waiting list
// until the product window takes them. Nothing here reads a link's parts;
// the text stays exactly as it came.
//
// Limits: a link longer than 4 KiB or not valid UTF-8 is dropped, and at
// most 64 links wait (later ones are dropped until the list is taken).
//
// A link a later start handed over is also kept on disk (`pending_file`,
// 0600, replaced atomically) before the later start is told it was taken,
// and stays there until the window has shown it: a first copy that dies in
// between leaves it to whichever copy holds the instance next, which shows
// it at its start. Only for `kKeptFor`: a crashed copy is started again by
// the user within a few minutes of their click, while a link found later
// (after a week, at the next start) names a class long over, and opening
// its join dialog then would ask about a click the user has forgotten.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch_mode.h"

namespace links {

inline constexpr std::size_t kLinkLimit = 4096;
inline constexpr std::size_t kWaitingLimit = 64;
inline constexpr std::chrono::minutes kKeptFor{5};

using WallTime = std::chrono::system_clock::time_point;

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

// The file of links handed over and not yet shown:
// state/pending-links.json (the temporary folder's own without a state base),
// a JSON array of {"link": text, "at": seconds since 1970 when it was kept}.
// The times are the wall clock's, as the file outlives the process (and a
// restart of the machine); a time more than `kKeptFor` ahead of the clock
// (the clock was turned back) counts as old too.
std::filesystem::path pending_file();
// Keeps a link a later start handed over in `file` (once, however often it
// comes; old links are dropped from it on the way); only once this returned
// may the later start be answered. A link that cannot be kept (the file
// cannot be written, or already keeps `kWaitingLimit` links) is logged, and
// still shown by this copy.
void keep(const std::string& link, const std::filesystem::path& file, WallTime now = std::chrono::system_clock::now());
// At the start of the copy that holds the instance: the links kept in
// `file` by an earlier copy that never showed them, no older than
// `kKeptFor`, join the waiting list (each once, also when the command line
// brought it too).
void restore(const std::filesystem::path& file, WallTime now = std::chrono::system_clock::now());
// The window has shown `link`: `file` keeps it no longer.
void shown(std::string_view link, const std::filesystem::path& file);
// The links kept in `file` no older than `kKeptFor`, in the order they
// came; none when it is missing or unreadable.
std::vector<std::string> kept(const std::filesystem::path& file, WallTime now = std::chrono::system_clock::now());

}  // namespace links
