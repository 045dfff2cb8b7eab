// The confirmations of the class window and its end-of-class banner: full
// width rows at the top of the window, stacked end of class, leaving the
// free board, a refused sign-in, unsaved changes, then the banner. Their buttons act through
// `RoomView::dialog_button`, so the checks and the keyboard press the same
// paths a click does.
#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

// A full-width row at the top of the window, the bars' and the banner's.
toolkit::Div top_row(std::uint32_t background, float gap) {
  return toolkit::div()
      .flex_row()
      .items_center()
      .flex_shrink_0()
      .padding_y(toolkit::rems(0.5f))
      .padding_x(toolkit::rems(1))
      .gap(toolkit::rems(gap))
      .background(toolkit::rgb(background));
}

toolkit::Div bar_row(std::string message) {
  return top_row(0x3E3333, 0.75f).child(ui::text(std::move(message), 0xF0DFDF, 12));
}

toolkit::Div bar_buttons() { return toolkit::div().flex_row().items_center().flex_1().gap(toolkit::rems(0.5f)); }

toolkit::Div bar_button(std::string id, std::string label, RoomView::Context& cx) {
  return ui::dark_button(
      toolkit::ElementId(id), toolkit::SharedString(std::move(label)), false, cx,
      [id](RoomView& view, toolkit::Window&, RoomView::Context& inner) { (void)view.dialog_button(id, inner); });
}

}  // namespace

std::vector<toolkit::Div> RoomView::confirm_bars(Context& cx) {
  std::vector<toolkit::Div> bars;
  if (confirm_end) {
    bars.push_back(bar_row("结束本节课堂？所有人将退出通话。")
                       .child(bar_buttons()
                                  .child(bar_button("cancel-end", "继续上课", cx))
                                  .child(bar_button("confirm-end", "确认下课", cx))));
  }
  if (confirm_leave) {
    bars.push_back(bar_row("离开自由白板，要清空白板上的内容吗？")
                       .child(bar_buttons()
                                  .child(bar_button("stay-board", "继续使用", cx))
                                  .child(bar_button("keep-board", "保留并离开", cx))
                                  .child(bar_button("clear-board", "清空并离开", cx))));
  }
  if (sign_in_lost && sign_in_shared) {
    bars.push_back(bar_row(std::string(kSignInLost))
                       .child(bar_buttons().child(bar_button("sign-in-again", "重新登录", cx))));
  } else if (sign_in_lost) {
    bars.push_back(bar_row(std::string(kGuestSignInLost)));
  }
  if (unsaved_leave) {
    const auto words = unsaved_words(unsaved_leave->kinds, unsaved_leave->end, state.solo());
    bars.push_back(bar_row(words.message)
                       .child(bar_buttons()
                                  .child(bar_button("stay-unsaved", "留下重试", cx))
                                  .child(bar_button("leave-unsaved", words.leave, cx))));
  }
  return bars;
}

toolkit::Div RoomView::ended_banner(const std::vector<std::string>& summary) {
  return top_row(0x2F3A33, 0.5f)
      .child(ui::icon(ui::Icon::Star).size(toolkit::px(14)).text_color(toolkit::rgb(0xF0C75A)))
      .child(ui::text(ended_text(summary), 0xE6EFE6, 12));
}

}  // namespace workspace::room
