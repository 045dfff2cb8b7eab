// The lab window's root while the lab has only its board: the board filling
// the window. A stand-in until the lab window with its sidebar, native
// media and commands replaces it.
#pragma once

#include "lab/board.h"
#include "toolkit/toolkit.h"

namespace lab {

struct BoardRoot {
  toolkit::Entity<Board> board;

  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<BoardRoot>&);
};

// Makes the board, focuses it and opens the demonstration PDF on it; then
// starts the board check when `check`, or else fits the view once on the
// window's next frame.
toolkit::Entity<BoardRoot> make_board_root(bool check, toolkit::Window& window, toolkit::App& app);

}  // namespace lab
