// What each lab control does when clicked. Media commands act on the studio
// (most through the host) and are followed by its re-render; board commands
// act on the board inside one update of it and are followed by the board
// epilogue (`Studio::button`). Every command that needs the host's state
// reads a fresh snapshot at the click.
#pragma once

#include <cstdint>

#include "lab/studio.h"

namespace lab::commands {

inline constexpr float kZoomIn = 1.15f;
inline constexpr float kZoomOut = 0.86956525f;
inline constexpr float kThin = 3.0f;
inline constexpr float kThick = 7.0f;

// Media commands.
void room(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void join_camera(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void join_synthetic(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void mic(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void camera(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void leave(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void scene_board(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void scene_video(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void scene_web(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void open_video(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void open_web(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void web_demo(Studio& studio, toolkit::Window& window, Studio::Context& cx);
void web_back(Studio& studio, toolkit::Window& window, Studio::Context& cx);

// Board commands (the epilogue is the caller's).
void pen(Board& board, toolkit::Context<Board>& cx);
void select(Board& board, toolkit::Context<Board>& cx);
void pan(Board& board, toolkit::Context<Board>& cx);
void undo(Board& board, toolkit::Context<Board>& cx);
void redo(Board& board, toolkit::Context<Board>& cx);
void clear(Board& board, toolkit::Context<Board>& cx);
void thin(Board& board, toolkit::Context<Board>& cx);
void thick(Board& board, toolkit::Context<Board>& cx);
void stress(Board& board, toolkit::Context<Board>& cx);
void zoom_out(Board& board, toolkit::Context<Board>& cx);
void zoom_in(Board& board, toolkit::Context<Board>& cx);
void fit(Board& board, toolkit::Context<Board>& cx);
void demo_pdf(Board& board, toolkit::Context<Board>& cx);
void previous(Board& board, toolkit::Context<Board>& cx);
void next(Board& board, toolkit::Context<Board>& cx);

// A colour swatch: the board's ink becomes `color`; focus and tool stay.
void swatch(Studio& studio, std::uint32_t color, Studio::Context& cx);
// "open-pdf": the PDF prompt, whose first file the board opens later.
void open_pdf(Studio& studio, toolkit::Window& window, Studio::Context& cx);

}  // namespace lab::commands
