// The bottom bar's page arrows, page counter and zoom group. A board that
// follows the teacher's view shows only the counter: the model would ignore
// the others.
#include "scene/viewport.h"
#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/classroom/board_layout.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::classroom {
namespace {

constexpr float kZoomStep = 1.15f;
constexpr float kZoomBack = 0.86956525f;  // 1 / 1.15 as a float

// Moves to the page `step` after (or before) the first one in view, where
// the model clamps it; one page back from the first stays there.
void turn_page(toolkit::Entity<Board>& board, int step, toolkit::App& app) {
  board.update(app, [step](Board& shown, toolkit::Context<Board>& inner) {
    const unsigned first = quro_core::scene::viewport::visible_pages(shown.model).first;
    const unsigned target = step < 0 ? (first == 0 ? 0 : first - 1) : first + 1;
    quro_core::scene::viewport::go_to_page(shown.model, target);
    shown.changed(inner);
  });
}

// Zooms about the middle of the board area.
void zoom_by(toolkit::Entity<Board>& board, float factor, toolkit::App& app) {
  board.update(app, [factor](Board& shown, toolkit::Context<Board>& inner) {
    const auto size = shown.bounds.size;
    quro_core::scene::viewport::zoom_at(shown.model, size.width * 0.5f, size.height * 0.5f, factor);
    shown.changed(inner);
  });
}

toolkit::Div nav_square(toolkit::Div button) { return std::move(button).size(toolkit::px(28)).padding(toolkit::px(0)); }

}  // namespace

void ClassroomView::page_controls(toolkit::Div& bar, Context& cx) {
  const auto& model = board.read(cx.app()).model;
  const bool following = model.shared_view().has_value();
  const auto [first, last] = quro_core::scene::viewport::visible_pages(model);
  if (!following) {
    bar.child(nav_square(ui::dark_button("board-prev", toolkit::SharedString(std::string("↑")), false, cx,
                                         [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                           turn_page(view.board, -1, inner.app());
                                         })));
  }
  bar.child(ui::text(toolkit::SharedString(board_layout::page_counter(first, last)), 0xC5D4E3, 11).id("page-counter"));
  if (!following) {
    bar.child(nav_square(ui::dark_button("board-next", toolkit::SharedString(std::string("↓")), false, cx,
                                         [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                           turn_page(view.board, 1, inner.app());
                                         })));
  }
}

void ClassroomView::zoom_controls(toolkit::Div& bar, Context& cx) {
  const auto& model = board.read(cx.app()).model;
  if (model.shared_view()) return;
  bar.child(ui::dark_button("zoom-out", toolkit::SharedString(std::string("−")), false, cx,
                            [](ClassroomView& view, toolkit::Window&, Context& inner) {
                              zoom_by(view.board, kZoomBack, inner.app());
                            })
                .padding_x(toolkit::rems(0.5f)))
      .child(ui::text(toolkit::SharedString(board_layout::zoom_text(model.zoom())), 0x9FB3C6, 11).id("zoom-text"))
      .child(ui::dark_button("zoom-in", toolkit::SharedString(std::string("＋")), false, cx,
                             [](ClassroomView& view, toolkit::Window&, Context& inner) {
                               zoom_by(view.board, kZoomStep, inner.app());
                             })
                 .padding_x(toolkit::rems(0.5f)));
}

}  // namespace workspace::classroom
