// The board over realtime media check ("--scene-rtc-smoke"): joins the live
// room "scene-test" with the development credentials, where a second
// participant publishes pictures and sound, and checks that live windows on
// the board show the remote pictures (two of one source side by side), that
// a board video plays meanwhile, that closing one window and then every
// window and object keeps the call and its sound running, and that leaving
// clears every picture. Prints two result lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "checks/scene/runner.h"
#include "kit/clock.h"

namespace scene::checks {

// The live room the check joins.
inline constexpr std::string_view kMediaCheckRoom = "scene-test";

// What the check keeps across its steps.
struct MediaSmokeState {
  toolkit::Entity<media::MediaSession> media;
  std::filesystem::path video;
  // The second window of the remote source (stage 1 opens it).
  std::optional<Uuid> second;
  // When the current stage began (at the start, then stages 2, 3 and 4).
  quro_core::kit::MonotonicTime stage_start{};
  std::uint64_t frames_mark = 0;
  std::uint64_t audio_mark = 0;
};

// A member of the transport's status that is a JSON integer above 0, else
// none: the only form in which a count or phase counts.
std::optional<std::uint64_t> positive_member(const nlohmann::json& status, std::string_view key);

// The stage action of one poll (stages 0 to 5).
bool media_smoke_step(Board& board, toolkit::Window& window, toolkit::Context<Board>& cx, std::int32_t& stage,
                      MediaSmokeState& state);

// Polls the stages every 60 ms for at most 70 s, then quits.
void media_smoke(toolkit::App& app, Harness harness);

}  // namespace scene::checks
