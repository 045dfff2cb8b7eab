// The courseware page check ("--courseware-check FOLDER"): loads one
// unpacked package's entry page into a courseware object on a bare board,
// takes the two roles a class gives a page in turn, and reports whether the
// page connects, hands over valid states, keeps still while it follows, can
// be put back into every state it showed and does not say it reaches the
// network. It ends the process itself: 0 after its OK line, 1 after a
// failure report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/scene/courseware_channel.h"

namespace scene::courseware_check {

inline constexpr std::uint32_t kDefaultClicks = 60;
inline constexpr std::size_t kRestoredStates = 48;
inline constexpr std::size_t kReportedFailures = 20;
inline constexpr std::size_t kPatchCharacters = 300;

// A decimal number with one optional leading "+", within the type.
std::optional<std::uint32_t> read_u32(std::optional<std::string_view> text);
std::optional<std::uint64_t> read_u64(std::optional<std::string_view> text);
// `KELU_COURSEWARE_CLICKS`'s value: 60 when absent or not such a number.
std::uint32_t clicks_setting(std::optional<std::string_view> text);

// The page's click test number of click `i`: (i × 2654435761 + 17) mod 2^32.
std::uint32_t click_number(std::uint32_t i);
// The fixed xorshift shuffle every run replays in.
void shuffle(std::vector<Json>& states);
// Consecutive equal failures once.
void drop_repeats(std::vector<std::string>& failures);
// The report lines of a run that found something: the count line, then at
// most 20 failures.
std::vector<std::string> failure_report(const Check& check, std::uint64_t restores);
// The first `count` characters (code points) of `text`.
std::string cut(std::string_view text, std::size_t count);
// The canonical text of the merge patch from `before` to `after`.
std::string patch_text(const Json& before, const Json& after);

// The package folder as the courseware object holds it: absolute, or as
// given when it has no absolute form (the empty text).
std::filesystem::path package_root(const std::filesystem::path& folder);

// Puts the package's entry page on the board and starts the check.
void courseware_check(toolkit::Entity<Board> board, toolkit::AnyWindowHandle window, std::filesystem::path folder,
                      toolkit::App& app);

}  // namespace scene::courseware_check
