// The class window's side panels: the members panel (everyone in the class
// with role, presence, hand and stars; for the teacher the stars to give,
// each present student's rights and the invite link) and the chat panel.
//
// Row controls carry two-part ids of their name and the row's position in
// the room's "participants", so a row keeps its ids while its position
// holds. Rights and stars go out only while the room is live; right after
// one is sent the room is not live, so the teacher's controls vanish until
// the room's answer arrives and the switches show what the room reports.
//
// The chat list builds only the rows near its view (the toolkit's long
// list): a class may hold thousands of long messages.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "kit/json_access.h"
#include "toolkit/canvas.h"
#include "toolkit/div.h"
#include "toolkit/long_list.h"
#include "toolkit/window.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/room/panel_rows.h"
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

constexpr std::uint32_t kPanelText = 0x26374B;
constexpr std::uint32_t kPanelMuted = 0x718195;
constexpr std::uint32_t kChatNoticeText = 0xC2410C;
constexpr std::uint32_t kPanelLine = 0xDDE5EE;
constexpr std::uint32_t kPanelSoft = 0xEAF2F9;
// A row control that waits for the answer to the last command.
constexpr float kWaitingControl = 0.45f;

const toolkit::ElementId kMessageList("room-messages");
// The column of rows inside the scrolling list, whose padding it leaves out.
const toolkit::ElementId kMessageRows("room-message-rows");
constexpr float kRem = 16;
constexpr float kRowGap = 0.75f;  // rem
// A chat row's width in the 272 px panel (its left line and the list's
// padding off), until a frame lays one out.
constexpr float kRowWidth = 272 - 1 - 32;
// The px built beyond the list's view on either side.
constexpr float kChatMargin = 240;
// A scroll offset past any list's end, which the layout brings back to it.
constexpr float kChatEnd = 1e9f;

toolkit::Div panel_header() {
  return toolkit::div()
      .flex_row()
      .items_center()
      .flex_shrink_0()
      .height(toolkit::px(48))
      .padding_x(toolkit::rems(1))
      .gap(toolkit::rems(0.5f))
      .border_bottom(toolkit::px(1))
      .border_color(toolkit::rgb(kPanelLine));
}

// A side panel's rows: a column that takes the height left under the
// header and scrolls.
toolkit::Div panel_list(toolkit::ElementId id) {
  return toolkit::div()
      .id(std::move(id))
      .flex_col()
      .flex_1()
      .min_height(toolkit::px(0))
      .overflow_y_scroll()
      .padding(toolkit::rems(1))
      .gap(toolkit::rems(kRowGap));
}

toolkit::Div avatar(bool teacher) {
  return toolkit::div()
      .flex()
      .items_center()
      .justify_center()
      .flex_shrink_0()
      .size(toolkit::px(30))
      .rounded(toolkit::px(15))
      .background(toolkit::rgb(kPanelSoft))
      .child(ui::text(teacher ? "师" : "学", 0x4D7396, 12));
}

toolkit::Div star_badge(std::uint64_t count) {
  return toolkit::div()
      .flex_row()
      .items_center()
      .gap(toolkit::px(2))
      .child(ui::icon(ui::Icon::Star).size(toolkit::px(11)).text_color(toolkit::rgb(0xD9A93C)))
      .child(ui::text(std::to_string(count), 0xB8882A, 11));
}

}  // namespace

void RoomView::members_panel(toolkit::Div& panel_box, const StarTable& table, Context& cx) {
  const bool teacher = state.role() == "teacher";
  panel_box.child(panel_header()
                      .child(ui::text("课堂成员", kPanelText, 14))
                      .child(ui::text(fmt::format("{} 人", present_count(state.room)), kPanelMuted, 11))
                      .child(toolkit::div().flex_1())
                      .child(ui::icon_button("close-members", ui::Icon::Close, "关闭成员面板", false, false, cx,
                                             [](RoomView& view, toolkit::Window&, Context&) {
                                               view.panel = view.panel == Panel::Members ? Panel::None : Panel::Members;
                                             })));
  if (class_link && teacher && state.in_class()) {
    panel_box.child(toolkit::div()
                        .flex_col()
                        .flex_shrink_0()
                        .padding(toolkit::rems(1))
                        .gap(toolkit::rems(0.5f))
                        .border_bottom(toolkit::px(1))
                        .border_color(toolkit::rgb(kPanelLine))
                        .child(ui::text("邀请学生", kPanelText, 13))
                        .child(toolkit::div()
                                   .padding(toolkit::rems(0.5f))
                                   .rounded(toolkit::rems(0.375f))
                                   .background(toolkit::rgb(kPanelSoft))
                                   .child(ui::text(*class_link, kPanelMuted, 11)))
                        .child(toolkit::div().flex_row().child(
                            ui::control("copy-invite", toolkit::SharedString::copy(link_copied ? "已复制" : "复制链接"),
                                        true, 0x4D7396, cx,
                                        [](RoomView& view, toolkit::Window&, Context& inner) {
                                          if (!view.class_link) return;
                                          inner.app().write_to_clipboard(
                                              toolkit::ClipboardItem::plain_text(*view.class_link));
                                          view.link_copied = true;
                                        })
                                .height(toolkit::px(28))
                                .padding_x(toolkit::rems(0.75f))
                                .text_size(toolkit::px(12))))
                        .child(ui::text("发给学生：点开链接、填名字就能进来，不用注册。", kPanelMuted, 11)));
  }

  auto list = panel_list("room-participants");
  std::uint64_t i = 0;
  for (auto& member : member_rows(state, table, selected)) {
    auto status = toolkit::div().flex_row().items_center().gap(toolkit::rems(0.5f));
    status.child(ui::text(std::move(member.status), kPanelMuted, 11));
    if (member.stars > 0) status.child(star_badge(member.stars));
    auto line = toolkit::div()
                    .flex_row()
                    .items_center()
                    .gap(toolkit::rems(0.5f))
                    .child(avatar(member.teacher))
                    .child(toolkit::div()
                               .flex_col()
                               .flex_1()
                               .min_width(toolkit::px(0))
                               .gap(toolkit::rems(0.25f))
                               .child(ui::text(std::move(member.name), kPanelText, 13))
                               .child(std::move(status)));
    auto row = toolkit::div()
                   .flex_col()
                   .flex_shrink_0()
                   .padding_y(toolkit::rems(0.75f))
                   .gap(toolkit::rems(0.5f))
                   .border_bottom(toolkit::px(1))
                   .border_color(toolkit::rgb(kPanelLine));
    const std::uint64_t position = i++;
    if (!member.manageable && !member.waiting) {
      row.child(std::move(line));
      list.child(std::move(row));
      continue;
    }
    line.child(ui::tinted_button(toolkit::ElementId("reward", position), ui::Icon::Star, "奖励一颗小星星", false, false,
                                 std::nullopt, cx,
                                 [id = member.id_text](RoomView& view, toolkit::Window&, Context& inner) {
                                   view.reward(id, inner);
                                 })
                   .size(toolkit::px(26))
                   .opacity(member.waiting ? kWaitingControl : 1.0f));
    line.child(ui::control(toolkit::ElementId("permissions", position),
                           toolkit::SharedString::copy(member.expanded ? "音视频 ▴" : "音视频 ▾"), false, 0x4D7396, cx,
                           [id = member.id_text](RoomView& view, toolkit::Window&, Context&) {
                             if (view.selected == id) {
                               view.selected.reset();
                             } else {
                               view.selected = id;
                             }
                           })
                   .height(toolkit::px(24))
                   .padding_x(toolkit::rems(0.5f))
                   .text_size(toolkit::px(11))
                   .hover([](toolkit::StyleOverlay& style) {
                     style.background(toolkit::rgb(ui::text_button_hover(false)));
                   }));
    row.child(std::move(line));
    auto right_switch = [&](const char* name_part, const char* label, bool on, const char* kind) {
      return ui::permission_switch(
          toolkit::ElementId(toolkit::SharedString::copy(name_part), position), toolkit::SharedString::copy(label), on,
          cx, [id = member.id, on, kind = std::string(kind)](RoomView& view, toolkit::Window&, Context& inner) {
            view.set_permission(id, kind, !on, inner);
          }).opacity(member.waiting ? kWaitingControl : 1.0f);
    };
    row.child(right_switch("student-operation", "授权操作", member.operate, "operation"));
    row.child(ui::text("写字、点 PPT 和网页课件、播放视频", kPanelMuted, 10));
    if (member.expanded) {
      row.child(right_switch("audio", "麦克风", member.audio, "audio"));
      row.child(right_switch("video", "摄像头", member.video, "video"));
      row.child(right_switch("screen", "共享屏幕", member.screen, "screen"));
    }
    list.child(std::move(row));
  }
  panel_box.child(std::move(list));
  panel_box.child(ui::text("授权后学生可以写字、点 PPT "
                           "和网页课件、播放视频，随时可以收回。课件的位置和大"
                           "小、PDF 的翻页始终由老师决定。",
                           kPanelMuted, 11)
                      .flex_shrink_0()
                      .padding(toolkit::rems(1)));
}

void RoomView::chat_panel(toolkit::Div& panel_box, Context& cx) {
  const bool live = room_live(state);
  panel_box.child(panel_header()
                      .child(ui::text("课堂消息", kPanelText, 14))
                      .child(toolkit::div().flex_1())
                      .child(ui::icon_button("close-chat", ui::Icon::Close, "关闭消息面板", false, false, cx,
                                             [](RoomView& view, toolkit::Window&, Context&) {
                                               view.panel = view.panel == Panel::Chat ? Panel::None : Panel::Chat;
                                             })));
  auto list = panel_list(kMessageList);
  if (state.messages.empty()) {
    list.child(ui::text("课堂消息会显示在这里。", kPanelMuted, 12));
  } else {
    const ordered_json& own = member_or_null(state.participant, "id");
    if (!chat_list) chat_list = std::make_shared<toolkit::LongList>(chat_row_estimate(0, kRowWidth), kChatMargin, kRowGap * kRem);
    // A panel opens on the newest line, where the class is, and a line the
    // person sent brings them back there; they scroll up for older ones,
    // and the others' lines leave them where they read. The list scrolls
    // there once it has been drawn (a list not yet on screen has no scroll
    // offset to move), in the frame after the one that opened it.
    toolkit::Window* drawn = window ? cx.app().window(window->id()) : nullptr;
    bool last_reveal = false;
    if (chat_to_newest > 0 && drawn != nullptr) {
      if (drawn->key_of(kMessageList)) {
        chat_list->reveal(state.messages.size() - 1);
        --chat_to_newest;
        last_reveal = chat_to_newest == 0;
      }
      if (chat_to_newest > 0) drawn->on_next_frame([](toolkit::Window& next, toolkit::App&) { next.refresh(); });
    }
    if (!chat_rows) chat_rows = std::make_shared<ChatRows>();
    chat_rows->update(state.messages, chat_list->width().value_or(kRowWidth));
    const std::vector<std::uint64_t>& ids = chat_rows->ids();
    const std::vector<float>& estimates = chat_rows->estimates();
    toolkit::Window* shown = window ? cx.app().window(window->id()) : nullptr;
    const toolkit::ListSlice slice = shown ? toolkit::plan_long_list(*shown, *chat_list, ids, kMessageRows, kMessageList, estimates)
                                           : chat_list->place(ids, {}, estimates);
    // The newest row in view, and the list's padding under it too: the
    // list's end, where the layout holds the offset.
    if (const auto key = last_reveal ? drawn->key_of(kMessageList) : std::nullopt) {
      drawn->set_scroll_offset(*key, {drawn->scroll_offset(*key).x, kChatEnd});
    }
    auto rows = toolkit::div().id(kMessageRows).flex_col().flex_shrink_0().gap(toolkit::rems(kRowGap));
    toolkit::fill_long_list(rows, chat_list, slice, ids, [&](std::size_t i) {
      const ChatLine said = chat_line(state.messages[i], own);
      auto row = toolkit::div().id(toolkit::ElementId("chat-message", i)).flex_col().gap(toolkit::rems(0.25f));
      if (said.mine) row.items_end();
      row.child(ui::text(toolkit::SharedString::copy(said.label), kPanelMuted, 10));
      row.child(toolkit::div()
                    .padding(toolkit::rems(0.75f))
                    .rounded(toolkit::rems(0.375f))
                    .background(toolkit::rgb(said.mine ? kPanelSoft : 0xFFFFFF))
                    .child(ui::text(std::string(said.text), kPanelText, 13)));
      return row;
    });
    list.child(std::move(rows));
  }
  panel_box.child(std::move(list));
  panel_box.child(
      toolkit::div()
          .flex_row()
          .items_center()
          .flex_shrink_0()
          .padding(toolkit::rems(0.75f))
          .gap(toolkit::rems(0.5f))
          .border_top(toolkit::px(1))
          .border_color(toolkit::rgb(kPanelLine))
          .child(toolkit::div().flex_1().min_width(toolkit::px(0)).child(toolkit::AnyElement(chat)))
          .child(ui::icon_button("send", ui::Icon::Send, "发送消息", true, false, cx,
                                 [](RoomView& view, toolkit::Window&, Context& inner) { view.send_message(inner); })
                     .opacity(live ? 1.0f : 0.4f)));
  if (!chat_notice.empty()) {
    panel_box.child(toolkit::div()
                        .id("chat-notice")
                        .flex_shrink_0()
                        .padding_x(toolkit::rems(0.75f))
                        .padding_bottom(toolkit::rems(0.5f))
                        .child(ui::text(chat_notice, kChatNoticeText, 11)));
  }
}

}  // namespace workspace::room
