// The board smoke check ("--scene-smoke"): drives a bare board as a teacher
// would, without a class or the service (ink, PDF imports that fail and
// succeed, twin PDFs of one source, page-bound ink, undo and redo, live
// windows that must not start realtime media, a hundred strokes, a picture,
// local PDF reading and fitting the view), printing four result lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "checks/scene/runner.h"

namespace scene::checks {

// What the check keeps across its steps.
struct SmokeState {
  std::vector<Uuid> ids;
  std::filesystem::path pdf;
  std::filesystem::path png;
  // Whether the media session has opened a realtime session.
  std::function<bool(toolkit::App&)> realtime_open;
};

// The first ink in document order that is bound to a PDF page and whose id
// is not in `known`.
std::optional<Uuid> find_annotation(const Board& board, std::span<const Uuid> known);
// The same, stopping the check when there is none.
Uuid annotation(const Board& board, std::span<const Uuid> known);

// Ink objects whose board frame, mapped to the window, overlaps the painted
// bounds strictly on both axes.
std::vector<Uuid> visible_inks(const Board& board);

// The stage action of one poll (stages 10, 11, 1 to 6, 20 and 21).
bool smoke_step(Board& board, toolkit::Context<Board>& cx, std::int32_t& stage, SmokeState& state);

// Writes the two fixtures into the temporary folder, polls the stages every
// 50 ms for at most 25 s, removes the fixtures and quits.
void smoke(toolkit::App& app, Harness harness);

}  // namespace scene::checks
