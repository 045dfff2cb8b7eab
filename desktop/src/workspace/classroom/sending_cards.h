// The texts and the bar of one card of the sending list: the files and
// addresses the cloud scene is sending into the class, as the board shows
// them while they upload and after they fail.
#pragma once

#include <cstdint>
#include <string>

namespace workspace::classroom::sending {

// The card's width and its least distance from the board's left edge.
inline constexpr float kCardWidth = 300;
inline constexpr float kEdge = 8;

// How full the bar is: sent ÷ total; once sent reaches total, 1 when
// anything was to be sent and 0 when nothing was.
float fraction(std::uint64_t sent, std::uint64_t total);
// A byte count: whole KB rounded up below 1 MiB ("0 KB" for none), else MB
// to one decimal.
std::string size_text(std::uint64_t bytes);
// The line under the bar: the percentage and both sizes while bytes are
// still to go, else the transfer's own step text.
std::string detail(std::uint64_t sent, std::uint64_t total, const std::string& stage);
// The stack's left edge on a board `width` px wide: centred, never closer
// than 8 px to the edge.
float stack_left(float width);

}  // namespace workspace::classroom::sending
