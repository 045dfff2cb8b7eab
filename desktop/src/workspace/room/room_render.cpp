// The class window around the classroom, in its least form until the
// window chrome work arrives (debt): the media and error lines, the members
// panel with raised hands and the invite block, the messages panel with the
// chat input, the three dialogs and the device check.
//
// The dialogs lie over the class, board included; they and the panels each
// hold one occluder, so that the board's native web pages beneath them do
// not take the mouse there.
#include "kit/json_access.h"
#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "toolkit/window.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

std::string chrome_text(const ordered_json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

bool hand_raised(const ordered_json& room, const ordered_json& id) {
  const auto& hands = member_or_null(room, "hands");
  if (!hands.is_array()) return false;
  for (const auto& hand : hands) {
    if (member_or_null(hand, "participantId") == id && member_or_null(hand, "raised") == true) return true;
  }
  return false;
}

toolkit::Div dialog_control(std::string id, std::string label, bool primary, RoomView::Context& cx) {
  return ui::button(toolkit::ElementId(id), toolkit::SharedString(std::move(label)), primary, cx,
                    [id](RoomView& view, toolkit::Window&, RoomView::Context& inner) { (void)view.dialog_button(id, inner); });
}

toolkit::Div dialog_box(std::string id, std::string text, const scene::web::Occluders& occluders) {
  return toolkit::div()
      .id(toolkit::ElementId(std::move(id)))
      .flex_col()
      .gap(toolkit::rems(0.75f))
      .padding(toolkit::rems(1))
      .rounded(toolkit::rems(0.5f))
      .background(toolkit::rgb(0xFFFFFF))
      .child(scene::web::occluder(occluders))
      .child(ui::text(std::move(text), 0x26374B, 14));
}

// The dialog centred over the whole room.
toolkit::Div dialog_layer(toolkit::Div box) {
  return toolkit::div()
      .absolute()
      .inset(toolkit::px(0))
      .flex()
      .items_center()
      .justify_center()
      .child(std::move(box));
}

}  // namespace

toolkit::AnyElement RoomView::render(toolkit::Window& shown, Context& cx) {
  window = toolkit::AnyWindowHandle(shown.id());
  // A chrome equal to the one held costs the classroom one comparison.
  classroom.update(cx.app(), [chrome = session_chrome()](classroom::ClassroomView& screen, auto& inner) mutable {
    screen.set_session(std::move(chrome), inner);
  });
  auto root = toolkit::div()
                  .id("room")
                  .size_full()
                  .flex_col()
                  .gap(toolkit::rems(0.75f))
                  .padding(toolkit::rems(1))
                  .background(toolkit::rgb(0x24282D))
                  .on_key_down(cx.listener<toolkit::KeyDownEvent>(
                      [](RoomView& view, const toolkit::KeyDownEvent& event, toolkit::Window&, Context& inner) {
                        if (event.keystroke.key == "escape") view.escape(inner);
                      }));
  if (device_check) {
    root.child(toolkit::div()
                   .id("device-check")
                   .flex_col()
                   .gap(toolkit::rems(0.5f))
                   .child(ui::text(title, 0xFFFFFF, 20))
                   .child(ui::text("进入课堂前请检查摄像头、麦克风和扬声器", 0xDDE5EE, 14))
                   .child(ui::button("enter-classroom", "进入课堂", true, cx,
                                     [](RoomView& view, toolkit::Window&, Context& inner) {
                                       view.device_check = false;
                                       inner.notify();
                                     })));
    return root;
  }
  root.child(toolkit::AnyElement(classroom));
  const scene::web::Occluders occluders = classroom.read(cx.app()).board.read(cx.app()).occluders;
  if (!media_notice.empty()) root.child(ui::text(media_notice, 0xF5C26B, 13).id("media-notice"));
  // The last command's own refusal, else the connection's: a command the
  // engine refused later (a permission for a student the room does not know
  // yet: "学生不存在") shows there.
  const std::string& refusal = !error.empty() ? error : state.error;
  if (!refusal.empty()) root.child(ui::text(refusal, 0xFF8A80, 13).id("room-error"));

  if (panel == Panel::Members) {
    auto members = toolkit::div().id("room-participants").flex_col().gap(toolkit::rems(0.4f));
    members.child(scene::web::occluder(occluders));
    members.child(ui::text("课堂成员", 0xFFFFFF, 14));
    const auto& all = member_or_null(state.room, "participants");
    if (all.is_array()) {
      for (const auto& entry : all) {
        const auto& id = member_or_null(entry, "id");
        std::string line = chrome_text(member_or_null(entry, "role")) == "teacher" ? "老师" : "学生";
        // Appended piece by piece: GCC 12 at -O3 takes a literal + a
        // temporary string for an overlapping copy (GCC bug 105329).
        line += ' ';
        line += chrome_text(id);
        if (hand_raised(state.room, id)) line += " ✋ 举手";
        members.child(ui::text(std::move(line), 0xDDE5EE, 12));
      }
    }
    if (class_link) {
      members.child(toolkit::div()
                        .id("invite")
                        .flex_col()
                        .gap(toolkit::rems(0.5f))
                        .child(ui::text(*class_link, 0xDDE5EE, 12))
                        .child(ui::button("copy-invite", toolkit::SharedString(link_copied ? "已复制" : "复制链接"), false,
                                          cx, [](RoomView& view, toolkit::Window&, Context& inner) {
                                            if (!view.class_link) return;
                                            inner.app().write_to_clipboard(toolkit::ClipboardItem::plain_text(*view.class_link));
                                            view.link_copied = true;
                                            inner.notify();
                                          })));
    }
    root.child(std::move(members));
  } else if (panel == Panel::Chat) {
    auto messages = toolkit::div().id("room-messages").flex_col().gap(toolkit::rems(0.4f));
    messages.child(scene::web::occluder(occluders));
    for (const auto& message : state.messages) {
      messages.child(ui::text(chrome_text(member_or_null(message, "text")), 0xDDE5EE, 12));
    }
    messages.child(toolkit::AnyElement(chat));
    messages.child(ui::button("send", "发送", true, cx,
                              [](RoomView& view, toolkit::Window&, Context& inner) { view.send_message(inner); }));
    root.child(std::move(messages));
  }

  if (confirm_end) {
    root.child(dialog_layer(dialog_box("end-dialog", "确定结束这节课吗？", occluders)
                                .child(dialog_control("cancel-end", "取消", false, cx))
                                .child(dialog_control("confirm-end", "结束课堂", true, cx))));
  }
  if (confirm_leave) {
    root.child(dialog_layer(dialog_box("board-dialog", "离开自由白板", occluders)
                                .child(dialog_control("stay-board", "留下", false, cx))
                                .child(dialog_control("keep-board", "保留白板并离开", false, cx))
                                .child(dialog_control("clear-board", "清空白板", true, cx))));
  }
  if (unsaved_leave) {
    root.child(dialog_layer(dialog_box("unsaved-dialog", "还有未同步的修改：" + unsaved_leave->kinds, occluders)
                                .child(dialog_control("stay-unsaved", "留下", true, cx))
                                .child(dialog_control("leave-unsaved", "仍然离开", false, cx))));
  }
  return root;
}

}  // namespace workspace::room
