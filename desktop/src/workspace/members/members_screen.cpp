// The panel's frame, rebuilt from its state at every repaint: heading,
// toolbar with the counts, the filter and the invitation box, the status
// line, the confirmation box and the member list; and the panel's buttons.
#include <fmt/format.h>

#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/bind_keys.h"
#include "workspace/members/members_view.h"

namespace workspace::members {

namespace {

using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kPanelInk = 0x26374B;
constexpr std::uint32_t kPanelSecondary = 0x718195;
constexpr std::uint32_t kPanelGround = 0xF4F7FB;
constexpr std::uint32_t kPanelBorder = 0xDDE5EE;
constexpr std::uint32_t kNoticeInk = 0x4D7396;
constexpr std::uint32_t kNoticeGround = 0xEAF2F9;
// The panel's own red, apart from the palette's error text.
constexpr std::uint32_t kFailureInk = 0xB13D37;
constexpr std::uint32_t kFailureGround = 0xFBECEA;
// This is a look and nothing more: a faded button still receives the press, so the busy test lives
// in the handlers.
constexpr float kBusyOpacity = 0.45f;

toolkit::Div panel_spacer() { return toolkit::div().flex_1(); }

// A white box with the panel's border.
toolkit::Div white_box() {
  return toolkit::div()
      .padding(rems(1))
      .background(toolkit::white())
      .border(px(1))
      .border_color(toolkit::rgb(kPanelBorder))
      .rounded(rems(0.375f));
}

}  // namespace

// Presses are guarded in one of two ways. Handlers that start a service operation go through
// `effect`, which drops new work while busy. Handlers that change local state or emit an event
// test `busy` themselves, and a new handler of that sort needs the same test.
toolkit::Div MembersView::action(toolkit::ElementId id, toolkit::SharedString label, bool primary, Context& cx,
                                 ui::Handler<MembersView> handler) const {
  auto element = ui::button(std::move(id), std::move(label), primary, cx, std::move(handler));
  if (busy) element.opacity(kBusyOpacity);
  return element;
}

// The title column has a minimum width of zero so that a long course title can shrink inside the
// row. The spacer takes up the remaining width and pushes the two buttons to the right edge.
toolkit::Div MembersView::heading(Context& cx) const {
  return toolkit::div()
      .flex_row()
      .items_center()
      .gap(rems(1))
      .child(toolkit::div()
                 .flex_col()
                 .gap(rems(0.5f))
                 .min_width(px(0))
                 .child(ui::text("课程成员", kPanelInk, 24).font_weight(toolkit::FontWeight::semibold()))
                 .child(ui::text(course_title_, kPanelSecondary, 14)))
      .child(panel_spacer())
      .child(action("members-refresh", "刷新", false, cx,
                    [](MembersView& view, toolkit::Window&, Context& inner) { view.refresh(inner); }))
      .child(action("members-back", "返回课程", false, cx, [](MembersView& view, toolkit::Window&, Context& inner) {
        // Leaving is refused while an operation runs, so its result still finds the panel and can
        // be shown.
        if (!view.busy) inner.emit(Closed{});
      }));
}

// The counts are worked out again from the whole record at every drawing, so the filter never
// changes them. With one teacher, three active students and one removed student, the badge says 3
// and the text beside it says 1, whether or not the removed row is shown.
toolkit::Div MembersView::toolbar(Context& cx) const {
  const Counts counts = count(members);
  return toolkit::div()
      .flex_row()
      .items_center()
      .gap(rems(0.75f))
      .child(ui::badge(fmt::format("{} 位学生", counts.active)))
      .child(ui::text(fmt::format("已移除 {} 位", counts.removed), kPanelSecondary, 13))
      .child(panel_spacer())
      .child(action("members-filter", toolkit::SharedString(show_removed ? "隐藏已移除" : "显示已移除"), false, cx,
                    [](MembersView& view, toolkit::Window&, Context&) {
                      // The flip filters the list already held; no service call is made.
                      if (!view.busy) view.show_removed = !view.show_removed;
                    }))
      .child(toolkit::div().width(px(280)).flex_shrink_0().child(toolkit::AnyElement(invite_input)))
      .child(action("members-invite", "发送邀请", true, cx,
                    [](MembersView& view, toolkit::Window&, Context& inner) { view.make_invite(inner); }));
}

// Drawn while `pending` holds a member. The wording follows the same status test as `change`, and
// the confirm handler captures the same copy, so the question and the operation agree. Confirming
// does not close the box: it stays with faded buttons until `apply` clears `pending`, after a
// failure as well as a success.
toolkit::Div MembersView::confirmation(const CourseMember& member, Context& cx) const {
  const bool restore = member.enrollment.status == "removed";
  return white_box()
      .flex_col()
      .gap(rems(0.75f))
      .child(ui::text(fmt::format("{} {}？", restore ? "恢复报名：" : "移除学生：", member.display_name), kPanelInk, 16))
      .child(ui::text(toolkit::SharedString(restore ? "恢复后可参加后续课堂，已被移除的旧课堂不会恢复。"
                                                    : "学生将失去本课程访问权限；如正在上课，会退出当前课堂。"),
                      kPanelSecondary, 13))
      .child(toolkit::div()
                 .flex_row()
                 .items_center()
                 .gap(rems(0.75f))
                 // The member as drawn: a list reloaded meanwhile does not
                 // change whom the press acts on.
                 .child(action("members-confirm", toolkit::SharedString(restore ? "确认恢复" : "确认移除"), true, cx,
                               [member](MembersView& view, toolkit::Window&, Context& inner) { view.change(member, inner); }))
                 .child(action("members-cancel", "取消", false, cx, [](MembersView& view, toolkit::Window&, Context&) {
                   // Once the operation has started it can't be called back, so the box stays up
                   // until the result arrives.
                   if (!view.busy) view.pending.reset();
                 })));
}

// All decisions about the row come from `row_look`; this turns them into elements. A removed
// student whose account is gone gets the removed badge and the account note but no button, while a
// teacher with a working account gets the badge alone.
toolkit::Div MembersView::member_row(const CourseMember& member, Context& cx) const {
  const RowLook look = row_look(member);
  auto row = white_box()
                 .flex_row()
                 .items_center()
                 .gap(rems(1))
                 .child(ui::text(member.display_name, kPanelInk, 16)
                            .flex_1()
                            .min_width(px(0))
                            .whitespace_nowrap()
                            .overflow_hidden()
                            .text_ellipsis())
                 .child(ui::badge(look.badge));
  if (look.unavailable) row.child(ui::text("账号不可用", kPanelSecondary, 12));
  if (look.button) {
    // The id is built from the user id and not from the row's position, so a button keeps its
    // identity when the filter or a reload moves the row. User id 42 would give "member-42".
    row.child(action(toolkit::SharedString(fmt::format("member-{}", member.enrollment.user_id)), *look.button, false, cx,
                     [member](MembersView& view, toolkit::Window&, Context&) {
                       // A press opens the confirmation box and writes nothing to the service. The
                       // handler owns a copy of the member, because a reload replaces `members`
                       // and a reference into the old list would dangle.
                       if (!view.busy) view.pending = member;
                     }));
  }
  return row;
}

// Works in three steps: filter the members, let the long list choose a slice from the row ids,
// then build the rows of that slice.
toolkit::Div MembersView::member_list(toolkit::Window& window, Context& cx) const {
  auto list = toolkit::div().id("member-list").flex_col().flex_1().min_height(px(0)).overflow_y_scroll().gap(rems(0.5f));
  // Waiting for `loaded` keeps this hint from showing during the first load, when the list is
  // empty because nothing has arrived yet. Active students are what counts here, so the hint can
  // stand above a teacher's row or above removed students.
  if (loaded && count(members).active == 0) {
    list.child(ui::text("还没有在读学生。填写对方邮箱发送邀请，对方同意后加入课程。", kPanelSecondary, 14).padding_y(rems(1)));
  }
  // Entry i of `shown` and entry i of `ids` must describe the same member, so both are filled in
  // the same pass. The pointers lead into `members` and are good for this drawing alone.
  std::vector<const CourseMember*> shown;
  std::vector<std::uint64_t> ids;
  for (const auto& member : members) {
    if (!listed(member, show_removed)) continue;
    shown.push_back(&member);
    ids.push_back(toolkit::row_id(member.enrollment.user_id));
  }
  // The two names must match the ids of the column and of the scrolling box built in this method.
  const toolkit::ListSlice slice = toolkit::plan_long_list(window, *rows, ids, "member-rows", "member-list");
  auto column = toolkit::div().id("member-rows").flex_col().flex_shrink_0().gap(rems(0.5f));
  // The index counts filtered rows, so it is looked up in `shown`; used on `members` it would pick
  // the wrong person as soon as a row is hidden.
  toolkit::fill_long_list(column, rows, slice, ids, [&](std::size_t index) { return member_row(*shown[index], cx); });
  list.child(std::move(column));
  return list;
}

// Builds the frame from the record without changing the record, which is why the operations change
// fields and then ask for a repaint.
toolkit::AnyElement MembersView::render(toolkit::Window& window, Context& cx) {
  auto root = toolkit::div()
                  .id("members")
                  .flex_col()
                  .size_full()
                  .padding(rems(1.75f))
                  .gap(rems(1.25f))
                  .font_family(".AppleSystemUIFont")
                  .text_color(toolkit::rgb(kPanelInk))
                  .background(toolkit::rgb(kPanelGround))
                  .child(heading(cx))
                  .child(toolbar(cx));
  walk_by_tab(root);
  // An empty status leaves the line out altogether, as after a plain load. `failed` chooses ink
  // and ground together, so both must be set along with the text.
  if (!status.empty()) {
    root.child(ui::text(status, failed ? kFailureInk : kNoticeInk, 13)
                   .padding(rems(0.75f))
                   .rounded(rems(0.375f))
                   .background(toolkit::rgb(failed ? kFailureGround : kNoticeGround)));
  }
  if (pending) root.child(confirmation(*pending, cx));
  root.child(member_list(window, cx));
  return root;
}

}  // namespace workspace::members
