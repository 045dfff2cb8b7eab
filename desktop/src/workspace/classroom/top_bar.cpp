// The classroom's top bar: the way back, the title, the class status with
// the recording controls, the camera strip toggle, the call notice, the
// media group (media_controls.cpp) and the session controls; and the recording size menu its size control opens.
//
// A control that acts on something the chrome shows (the hand, the
// recording, a size row) carries the value it was drawn with: two presses
// before the next drawing both ask for the same thing, and the room's next
// chrome alone changes what the control shows.
#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/menu_panel.h"
#include "workspace/classroom/top_bar.h"

namespace workspace::classroom {
namespace {

constexpr std::uint32_t kTopBarBackground = 0x24282D;
constexpr std::uint32_t kTopBarLine = 0x393C3C;
constexpr std::uint32_t kDimmed = 0x98A9B9;
constexpr float kUnavailable = 0.45f;

using Handler = ui::Handler<ClassroomView>;

// The handler owns the event and emits it without moving it out, so the same button can be pressed
// again before the next drawing and sends the same event each time.
Handler emitting(ClassroomEvent event) {
  return [event = std::move(event)](ClassroomView&, toolkit::Window&, ClassroomView::Context& cx) { cx.emit(event); };
}

toolkit::Div bar_button(toolkit::ElementId id, std::string label, bool selected, ClassroomView::Context& cx, Handler handler) {
  return ui::dark_button(std::move(id), toolkit::SharedString(std::move(label)), selected, cx, std::move(handler));
}

}  // namespace

// Takes the first row whose lines equal the selected ones: with 720 selected and a row labelled
// "720p" the result is "720p ⌄". If no row matches, only the arrow remains, so the control can
// still be pressed.
std::string recording_size_label(const RecordingSizes& sizes) {
  std::string label;
  for (const auto& row : sizes.rows) {
    if (row.lines == sizes.selected) {
      label = row.label;
      break;
    }
  }
  label += " ⌄";
  return label;
}

// Two spaces take the place of the tick, so rows in use and not in use begin alike: "✓ 720p"
// against three spaces and "1080p". An unavailable row gets its reason appended whether or not it
// is in use.
std::string recording_row_text(const RecordingSize& row, bool in_use) {
  std::string text = in_use ? "✓" : "  ";
  text += ' ';
  text += row.label;
  if (!row.available) text += "（窗口不够大）";
  return text;
}

// Children are added in the order they appear from left to right, so moving a block moves its
// control. Without a chrome the back button, the title and the status dot still appear, while the
// controls that depend on the session are left out. Most presses only emit an event; the size menu
// and the strip toggle change the view directly.
toolkit::Div ClassroomView::top_bar(const CallFrame& call, Context& cx) {
  auto bar = toolkit::div()
                 .id("classroom-top-bar")
                 .flex_row()
                 .flex_shrink_0()
                 .items_center()
                 .gap(toolkit::rems(0.5f))
                 .padding_x(toolkit::rems(0.75f))
                 .width_full()
                 .height(toolkit::px(40))
                 .background(toolkit::rgb(kTopBarBackground))
                 .border_bottom(toolkit::px(1))
                 .border_color(toolkit::rgb(kTopBarLine));

  // The zero minimum widths here and on the status let long texts be cut off instead of pushing
  // the controls on the right out of the bar.
  bar.child(toolkit::div()
                .flex_row()
                .items_center()
                .gap(toolkit::rems(0.25f))
                .min_width(toolkit::px(0))
                .child(ui::icon_button("back", ui::Icon::Arrow, toolkit::SharedString(std::string("返回工作台")), false, true, cx,
                                       emitting(event::Leave{})))
                .child(ui::text(toolkit::SharedString(title), 0xDAE0DF, 13).id("classroom-title").truncate().min_width(toolkit::px(0))));

  // No chrome counts as connected, so a classroom without session data doesn't show the dot in its
  // disconnected colour.
  const bool connected = !chrome || chrome->connected;
  auto status = toolkit::div()
                    .flex_row()
                    .items_center()
                    .gap(toolkit::rems(0.5f))
                    .padding_left(toolkit::px(12))
                    .min_width(toolkit::px(0))
                    .child(toolkit::div()
                               .flex_shrink_0()
                               .size(toolkit::px(6))
                               .rounded(toolkit::px(3))
                               .background(toolkit::rgb(connected ? 0x8EB2CE : 0xD5AD7C)))
                    .child(ui::text(toolkit::SharedString(chrome ? chrome->phase_text : std::string()), 0xA7BAC8, 11)
                               .id("classroom-status")
                               .truncate()
                               .min_width(toolkit::px(0)));
  // The control is drawn as selected while its own menu is the open one, and a press goes through
  // `toggle_menu`.
  if (chrome && chrome->recording_sizes) {
    status.child(bar_button("recording-size", recording_size_label(*chrome->recording_sizes), menu == kRecordingSizeMenu, cx,
                            [](ClassroomView& view, toolkit::Window&, Context& inner) {
                              view.toggle_menu(kRecordingSizeMenu, inner);
                            })
                     .flex_shrink_0()
                     .height(toolkit::px(20))
                     .padding_x(toolkit::rems(0.25f))
                     .text_size(toolkit::px(11)));
  }
  // The optional has two layers: its presence decides whether the button exists, its value what
  // the button says. Drawn with true, it reads "停止录制" and asks for `Recording{false}`.
  if (chrome && chrome->recording_on) {
    const bool recording = *chrome->recording_on;
    status.child(bar_button("record", recording ? "停止录制" : "开始录制", false, cx, emitting(event::Recording{!recording}))
                     .flex_shrink_0()
                     .height(toolkit::px(20))
                     .padding_x(toolkit::rems(0.25f))
                     .text_size(toolkit::px(11)));
  }
  bar.child(std::move(status));
  // The empty stretching element takes up the free width, which keeps everything added after it at
  // the right end.
  bar.child(toolkit::div().flex_1());

  // Shown only when fewer pictures are unplaced than live. With 3 live and 3 unplaced there is
  // nothing to fold away; with 3 live and 2 unplaced the toggle appears.
  if (call.unplaced.size() < call.live.size()) {
    bar.child(bar_button("toggle-video-strip", strip_expanded ? "收起已放入的画面 ▴" : "展开视频区 ▾", false, cx,
                         [](ClassroomView& view, toolkit::Window&, Context&) { view.strip_expanded = !view.strip_expanded; })
                  .flex_shrink_0()
                  .text_size(toolkit::px(11)));
  }
  // Once the call shows media neither notice is drawn, whatever `call_state` says. State 1 is
  // plain text, state 2 a button that asks for another try, and 0 adds nothing.
  if (!call.media_shown() && chrome) {
    if (chrome->call_state == 1) {
      bar.child(ui::text("正在连接音视频…", 0x9FB3C6, 11).id("classroom-call-notice").flex_shrink_0());
    } else if (chrome->call_state == 2) {
      bar.child(bar_button("classroom-call", "重试连接", false, cx, emitting(event::RetryCall{})).flex_shrink_0());
    }
  }

  // Adds its controls straight to `bar`, so this call has to stay between the call notice and the
  // session group to keep the order on screen.
  media_group(bar, call, cx);

  auto session = toolkit::div().flex_row().flex_shrink_0().items_center().gap(toolkit::rems(0.25f));
  // Works like the recording button: an empty optional hides it, and a press asks for the opposite
  // of the value it was drawn with.
  if (chrome && chrome->hand_raised) {
    const bool raised = *chrome->hand_raised;
    session.child(bar_button("hand", raised ? "放下手" : "举手", raised, cx, emitting(event::Hand{!raised})));
  }
  // Members and messages appear only in a shared class. The end button below has its own condition
  // and doesn't depend on this one.
  if (chrome && chrome->shared) {
    session.child(ui::tinted_button(
        "members", ui::Icon::People,
        toolkit::SharedString(std::string(chrome->is_teacher ? "课堂成员与学生操作授权" : "课堂成员")), chrome->members_open, true,
        std::nullopt, cx, emitting(event::Members{})));
    session.child(ui::tinted_button("messages", ui::Icon::Chat, toolkit::SharedString(std::string("课堂消息")), chrome->messages_open,
                                    true, std::nullopt, cx, emitting(event::Messages{})));
  }
  if (chrome && chrome->can_end) {
    session.child(bar_button("end-session", "下课", false, cx, emitting(event::EndClass{})).text_color(toolkit::rgb(0xCDA3A3)));
  }
  bar.child(std::move(session));
  return bar;
}

// Gives a panel whenever the chrome offers sizes; whether the menu is the open one is not tested
// here.
std::optional<toolkit::Div> ClassroomView::recording_menu(const scene::web::Occluders& occluders, Context& cx) {
  if (!chrome || !chrome->recording_sizes) return std::nullopt;
  // A reference into the current chrome, good for this drawing only. The row handlers therefore
  // copy `lines` and `available`, as the chrome may have been replaced by the time of a press.
  const auto& sizes = *chrome->recording_sizes;
  // Held by the keyboard as the device menus are: it opens on the size in
  // use, Down and Up walk it, and the focus goes back to its opener.
  auto panel = menu_panel("recording-size-menu", Anchor{64, 16, Side::Left}, 240.0f, occluders, cx)
                   .modal()
                   .walk_by_arrows()
                   .gap(toolkit::rems(0.25f))
                   .padding(toolkit::rems(0.5f))
                   .child(ui::text("录像清晰度", 0xDAE0DF, 13).padding_bottom(toolkit::rems(0.25f)));
  for (const auto& row : sizes.rows) {
    const bool chosen = row.lines == sizes.selected;
    // All rows share one name, so the line count is what makes each row's id distinct; two rows
    // with equal lines would share an id.
    auto button = bar_button(toolkit::ElementId(toolkit::SharedString(std::string("recording-size")), row.lines),
                             recording_row_text(row, chosen),
                             chosen, cx,
                             [lines = row.lines, available = row.available](ClassroomView& view, toolkit::Window&, Context& inner) {
                               // A size the window cannot hold stays offered but does nothing.
                               if (!available) return;
                               // Reached only for an available row, so pressing an unavailable one
                               // leaves the menu open. The row already in use isn't singled out:
                               // pressing it closes the menu and emits its lines too.
                               view.menu.reset();
                               inner.emit(ClassroomEvent{event::RecordLines{lines}});
                             })
                      .width_full()
                      .height(toolkit::px(30))
                      .justify_start()
                      .padding_x(toolkit::rems(0.5f))
                      .text_size(toolkit::px(12))
                      .truncate();
    // Dimming is purely visual; the early return in the handler is what stops the press.
    if (!row.available) button.opacity(kUnavailable);
    // Marks the row in use as the one the menu opens on. If no row matches the selected size, none
    // is marked.
    if (chosen) button.default_control();
    panel.child(std::move(button));
  }
  panel.child(ui::text("换了以后，接着录成新的一段", kDimmed, 10).padding_top(toolkit::rems(0.25f)));
  return panel;
}

}  // namespace workspace::classroom
