/*
 * Builds the lab window's root: the board takes the window's focus and starts opening the
 * demonstration PDF before the root entity that draws it is made. The PDF loads in the background,
 * and `make_board_root` returns without waiting for it.
 */
#include "lab/board_root.h"

#include "lab/board_check.h"

namespace lab {

toolkit::AnyElement BoardRoot::render(toolkit::Window&, toolkit::Context<BoardRoot>&) {
  return toolkit::div().size_full().child(board);
}

toolkit::Entity<BoardRoot> make_board_root(bool check, toolkit::Window& window, toolkit::App& app) {
  auto board = app.new_entity<Board>([](toolkit::Context<Board>& cx) { return Board::create(cx); });
  window.focus(board.read(app).focus);
  board.update(app, [](Board& b, toolkit::Context<Board>& cx) { b.open_pdf(std::nullopt, cx); });
  if (check) {
    app.spawn([weak = board.downgrade(), handle = toolkit::AnyWindowHandle(window.id())](toolkit::App& cx) {
         return run_board_check(weak, handle, cx);
       })
        .detach();
  } else {
    // Held weakly, so that waiting for the frame does not keep the board alive.
    window.on_next_frame([weak = board.downgrade()](toolkit::Window&, toolkit::App& cx) {
      (void)weak.update(cx, [](Board& b, toolkit::Context<Board>& inner) { b.reset_view(inner); });
    });
  }
  return app.new_entity<BoardRoot>([&](toolkit::Context<BoardRoot>&) { return BoardRoot{board}; });
}

}  // namespace lab
