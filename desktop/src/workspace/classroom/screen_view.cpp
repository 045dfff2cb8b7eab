// The status line of the bottom bar and everything the classroom draws
// for screen sharing: the banner while this participant shares, the other
// participant's shared screen with its caption, and the picker of screens
// and windows. Starting and stopping a share is the media session's; this
// file keeps no state of its own beyond the redraw that ends a board
// message's time on top of the status line.
#include "scene/media/media_session.h"
#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/media_texts.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::classroom {
namespace {

constexpr std::uint32_t kScreenGround = 0x1B1F22;
constexpr std::uint32_t kShareGreen = 0x9EC694;
constexpr std::uint32_t kBrightText = 0xE6EEF6;
constexpr std::uint32_t kQuietText = 0x98A9B9;
constexpr std::uint32_t kPickerText = 0xA7BAC8;
// The gap is what remains of the sum: 244 - 232 = 12 px.
constexpr float kColumnClearance = 244;  // the camera column's 12 + 220 px and a gap
constexpr float kCardWidth = 200;
// With the card's 200 px this makes a box close to 16:9 (200 × 9 / 16 = 112.5), so a wide screen's
// thumbnail nearly fills it.
constexpr float kThumbnailHeight = 113;
constexpr std::uint32_t kThumbnailHover = 0x4D7396;
// Must stay equal to kFreshBoardNotice in media_texts.cpp, which decides when the message loses
// its place. A shorter time here would redraw while the message still wins and then ask for no
// further drawing; a longer one would leave the old text standing until the late redraw.
constexpr std::chrono::seconds kBoardNoticeTop{5};

toolkit::Div share_icon(float size, std::uint32_t colour) {
  return toolkit::div().child(ui::icon(ui::Icon::Screen).size(toolkit::px(size)).text_color(toolkit::rgb(colour)));
}

// Tests the pointer before it reads the size. A picture with no width or no height counts as none,
// and the card then shows the icon.
bool picture_drawable(const scene::media::Image& image) { return image && image->width > 0 && image->height > 0; }

}  // namespace

// Collects what status_text needs from the board, the media session, the cloud scene and the call,
// without changing any of them. The texts are copied, but `media_state` is a borrowed pointer into
// the session, so the result is meant for use within the same drawing and should not be stored.
StatusInputs ClassroomView::status_inputs(const CallFrame& call, const toolkit::App& app) const {
  const auto& session = media.read(app);
  const auto& shown_board = board.read(app);
  StatusInputs in;
  if (cloud) {
    // A free board is nobody's class: beside "只有你自己，不与他人同步" the
    // synced line would claim one. Its saves still speak while they run or
    // when they fail.
    std::string saves = cloud->read(app).status();
    // Only one combination leaves the cloud status out: the chrome is known, the board is not
    // shared and the status is the synced one. The line then starts from the board's notice
    // instead. Without a chrome the status is kept.
    if (!chrome || chrome->shared || saves != cloud_scene::kSyncedStatus) in.cloud_status = std::move(saves);
  }
  in.board_notice = shown_board.notice;
  // A board that never set a notice leaves the age empty, which keeps the notice from being put on
  // top of the media texts.
  if (shown_board.notice_at) in.board_notice_age = app.clock().now() - *shown_board.notice_at;
  in.media_ours = call.ours;
  in.media_state = &session.state;
  in.camera = call.camera_state;
  in.camera_notice = session.camera_notice;
  in.device_notice = session.device_notice.text;
  in.share_notice = session.share_notice;
  return in;
}

// Gives the same text as status_line, but asks for no later redraw.
std::string ClassroomView::status(const toolkit::App& app) const { return status_text(status_inputs(call_frame(app), app)); }

// Draws the text and also looks after its expiry: nothing else here would cause a drawing at the
// moment a board message has had its time, so a timer is started for it.
toolkit::Div ClassroomView::status_line(const CallFrame& call, Context& cx) {
  const StatusInputs in = status_inputs(call, cx.app());
  const auto& shown_board = board.read(cx.app());
  // A board message on top asks for one drawing when its time there ends,
  // once per message.
  if (shown_board.notice_at && in.board_notice_age && *in.board_notice_age < kBoardNoticeTop &&
      status_redraw_for != shown_board.notice_at) {
    status_redraw_for = shown_board.notice_at;
    // Waits for the rest of the time, not the full five seconds: a notice first drawn at 1.2 s
    // waits 3.8 s. The age test above keeps the result positive.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kBoardNoticeTop) - *in.board_notice_age;
    // The task captures only the wait by value and reaches the view through the weak handle, so it
    // holds no raw pointer to the view across the timer. The notify leads to a new drawing in
    // which the age is no longer below five seconds and the text underneath comes back.
    cx.spawn([wait](toolkit::WeakEntity<ClassroomView> self, toolkit::App& app) -> toolkit::Task<void> {
        co_await app.timer(wait);
        (void)self.update(app, [](ClassroomView&, Context& inner) { inner.notify(); });
      }).detach();
  }
  // The zero minimum width lets the line shrink below the length of its text, which is what gives
  // the truncation something to do beside the bar's other items.
  return ui::text(toolkit::SharedString(status_text(in)), 0x95A4B0, 11)
      .id("classroom-status-line")
      .flex_1()
      .min_width(toolkit::px(0))
      .truncate();
}

// Chooses between the two views of a share, with our own taking precedence. The last branch
// dereferences `call.remote_screen`, so it relies on share_active() implying a remote screen
// whenever `sharing` is false.
std::optional<toolkit::Div> ClassroomView::screen_view(const CallFrame& call, const scene::web::Occluders& occluders, Context& cx) {
  if (!call.share_active()) return std::nullopt;
  if (call.sharing) return own_share(occluders, cx);
  return remote_screen_view(call, occluders, cx);
}

// Covers the board area with a banner instead of a preview of the shared picture. The occluder
// child marks that area for the native web views, as in the other full views here.
toolkit::Div ClassroomView::own_share(const scene::web::Occluders& occluders, Context& cx) {
  const auto& session = media.read(cx.app());
  auto banner = toolkit::div()
                    .id("share-banner")
                    .absolute()
                    .inset(toolkit::px(0))
                    .flex_col()
                    .items_center()
                    .justify_center()
                    .gap(toolkit::rems(0.75f))
                    .background(toolkit::rgb(kScreenGround))
                    .child(scene::web::occluder(occluders))
                    .child(share_icon(36, kShareGreen))
                    .child(ui::text("你正在共享屏幕", kBrightText, 18).font_weight(toolkit::FontWeight::semibold()));
  if (auto name = share_name_line(session.state)) {
    banner.child(ui::text(toolkit::SharedString(*name), 0xC5D4E3, 13).id("share-name").max_width(toolkit::px(480)).truncate());
  }
  // X11 cannot keep our own windows out of a capture, so the banner
  // promises only what the other side sees.
  banner.child(ui::text("对方看到的是你共享的内容。", kQuietText, 12))
      .child(ui::button("stop-share", toolkit::SharedString(std::string("结束共享")), true, cx,
                        [](ClassroomView& view, toolkit::Window&, Context& inner) {
                          // The click comes after this drawing is over, so the handler goes
                          // through `view.media` and does not capture the `session` reference used
                          // above.
                          view.media.update(inner.app(), [](scene::media::MediaSession& shared,
                                                            scene::media::MediaSession::Context& media_cx) {
                            shared.stop_screen(media_cx);
                          });
                          inner.notify();
                        })
                 .self_center());
  return banner;
}

// Expects `call.remote_screen` to be set, since the caption reads it without a test. The left
// padding keeps the picture clear of the camera column; the caption is added last and lies over
// either the picture or the waiting message.
toolkit::Div ClassroomView::remote_screen_view(const CallFrame& call, const scene::web::Occluders& occluders, Context& cx) {
  const auto& session = media.read(cx.app());
  auto view = toolkit::div()
                  .id("remote-screen")
                  .absolute()
                  .inset(toolkit::px(0))
                  .padding_left(toolkit::px(kColumnClearance))
                  .flex()
                  .background(toolkit::rgb(kScreenGround))
                  .child(scene::web::occluder(occluders));
  // This test has to hold before `session.remote_screen` is dereferenced in the branch. The
  // picture's sequence number goes with the scaled copy, so that a new picture is not served from
  // the old one.
  if (shows_screen_picture(session)) {
    // A shared screen is larger than the view and arrives far less often
    // than frames are drawn: it is resampled once per picture, and a new
    // one repaints the view alone.
    view.child(toolkit::div().id("remote-screen-picture").size_full().child(
        toolkit::img(session.remote_screen->image)
            .size_full()
            .object_fit(toolkit::ObjectFit::Contain)
            .keep_scaled(toolkit::ElementId("remote-screen-picture"), session.remote_screen->sequence)
            .follow(newest_screen_picture(media))));
  } else {
    // Stands in while there is no picture to show. The caption below is added in this case too, so
    // the sharer is named before the first picture arrives.
    view.child(toolkit::div()
                   .id("remote-screen-waiting")
                   .size_full()
                   .flex_col()
                   .items_center()
                   .justify_center()
                   .gap(toolkit::rems(0.5f))
                   .child(share_icon(28, 0x7F90A1))
                   .child(ui::text("正在接收共享画面…", kQuietText, 12)));
  }
  // A null pointer here is a normal case: sharer_name then falls back to "对方".
  const SessionChrome* held = chrome ? &*chrome : nullptr;
  view.child(toolkit::div()
                 .absolute()
                 .top(toolkit::px(12))
                 .left(toolkit::px(0))
                 .right(toolkit::px(0))
                 .flex_row()
                 .justify_center()
                 .child(toolkit::div()
                            .id("remote-screen-caption")
                            .flex_row()
                            .items_center()
                            .gap(toolkit::rems(0.5f))
                            .padding_y(toolkit::px(5))
                            .padding_x(toolkit::rems(0.75f))
                            .rounded(toolkit::px(9999))
                            .background(toolkit::rgba(0x14202DCC))
                            .child(share_icon(14, kShareGreen))
                            .child(ui::text(toolkit::SharedString(sharer_name(*call.remote_screen, held) + "正在共享屏幕"), kBrightText,
                                            12))));
  return view;
}

// Builds two layers: the panel with its title row and contents, and around it a dimmed cover over
// the whole board area that centres it. The press handler sits on the inner panel, so a press on
// the dimmed cover counts as outside and dismisses the picker.
std::optional<toolkit::Div> ClassroomView::picker_panel(float board_width, float board_height, const scene::web::Occluders& occluders,
                                                         Context& cx) {
  const auto& session = media.read(cx.app());
  // Both halves are needed. `menu` belongs to this view and the listing to the media session, so a
  // listing without the open menu draws nothing, and neither does an open menu without a listing.
  if (menu != kScreenPickerMenu || !session.picker) return std::nullopt;
  const auto& picker = *session.picker;

  auto panel = toolkit::div()
                   .id("screen-picker-panel")
                   .flex_col()
                   .width(toolkit::px(picker_width(board_width)))
                   .max_height(toolkit::px(picker_max_height(board_height)))
                   .padding(toolkit::rems(1))
                   .gap(toolkit::rems(0.75f))
                   .rounded(toolkit::rems(0.5f))
                   .shadow(toolkit::shadow_large())
                   .background(toolkit::rgb(0x30383E))
                   .border()
                   .border_color(toolkit::rgb(0x424D59))
                   .on_mouse_down_out(cx.template listener<toolkit::MouseDownEvent>(
                       [](ClassroomView& view, const toolkit::MouseDownEvent& event, toolkit::Window& window, Context& inner) {
                         view.dismiss_menu(event, window, inner);
                       }))
                   .child(toolkit::div()
                              .flex_row()
                              .flex_shrink_0()
                              .items_center()
                              .justify_between()
                              .child(ui::text("选择要共享的内容", 0xDAE0DF, 14).font_weight(toolkit::FontWeight::semibold()))
                              .child(ui::tinted_button("close-screen-picker", ui::Icon::Close, toolkit::SharedString(std::string("取消")),
                                                       false, true, std::nullopt, cx,
                                                       [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                                         // Only the view's `menu` is cleared. The session's
                                                         // listing is not touched here; the test at the top
                                                         // of this method is what hides the panel.
                                                         view.menu.reset();
                                                         inner.notify();
                                                       })));
  // The order of the cases matters to the reader: an unpermitted listing with entries shows the
  // explanation in place of the list, an empty listing shows the "nothing found" text whether
  // permitted or not, and only a permitted listing with entries reaches the cards.
  if (picker_needs_permission(picker)) {
    panel.child(toolkit::div()
                    .flex_col()
                    .gap(toolkit::rems(0.5f))
                    .child(ui::text("需要允许库罗中文录制屏幕", kBrightText, 13))
                    .child(ui::text("在「系统设置 › 隐私与安全性」的屏幕录制里打开 QuroClass，然后退出并重新打开库罗中文。", kPickerText, 12))
                    // The desktops this runs on have no such settings page:
                    // the button stays for the text that names it and opens nothing.
                    .child(ui::button("open-screen-settings", toolkit::SharedString(std::string("打开系统设置")), true, cx,
                                      [](ClassroomView&, toolkit::Window&, Context&) {})
                               .self_start()));
  } else if (picker.choices.empty()) {
    panel.child(ui::text("没有找到可以共享的屏幕或窗口", kPickerText, 12).id("screen-sources-empty"));
  } else {
    // The list takes the height left under the title row, and its zero minimum height lets it
    // become smaller than its contents. Without that, a long listing would push against the
    // panel's greatest height instead of scrolling.
    auto list = toolkit::div()
                    .id("screen-sources")
                    .flex_col()
                    .gap(toolkit::rems(1))
                    .flex_1()
                    .min_height(toolkit::px(0))
                    .overflow_y_scroll();
    // Two passes over the same listing put screens before windows, whatever order they arrive in.
    // A kind with no entries returns nothing and so leaves no heading behind.
    for (const bool windows : {false, true}) {
      if (auto group = screen_picker(picker.choices, windows ? "窗口" : "屏幕", windows, cx)) list.child(std::move(*group));
    }
    panel.child(std::move(list));
  }

  return toolkit::div()
      .id("screen-picker")
      .absolute()
      .inset(toolkit::px(0))
      .flex()
      .items_center()
      .justify_center()
      .background(toolkit::rgba(0x0B0F1299))
      .child(scene::web::occluder(occluders))
      .child(std::move(panel));
}

// Draws the cards of one kind, either windows or screens, by filtering the full listing instead of
// receiving a shortened one. That keeps each card's position in the full listing at hand for the
// click.
std::optional<toolkit::Div> ClassroomView::screen_picker(const std::vector<scene::media::ScreenChoice>& choices, std::string title,
                                                         bool windows, Context& cx) {
  auto row = toolkit::div().flex_row().flex_wrap().gap(toolkit::rems(0.75f));
  bool any = false;
  for (std::size_t n = 0; n < choices.size(); ++n) {
    const auto& choice = choices[n];
    // Skipping leaves `n` counting. For a listing of screen, window, screen, window, the window
    // group holds the cards 1 and 3, and a click on its second card shares index 3. The same
    // number keeps element ids distinct between the two groups.
    if (choice.window != windows) continue;
    any = true;
    // The border is there from the start, two pixels wide and transparent, so hovering changes
    // only its colour and the picture does not move.
    auto thumbnail = toolkit::div()
                         .id(toolkit::ElementId(toolkit::SharedString(std::string("screen-thumbnail")), n))
                         .flex()
                         .flex_shrink_0()
                         .items_center()
                         .justify_center()
                         .width_full()
                         .height(toolkit::px(kThumbnailHeight))
                         .rounded(toolkit::rems(0.375f))
                         .overflow_hidden()
                         .background(toolkit::rgb(kScreenGround))
                         .border(toolkit::px(2))
                         .border_color(toolkit::transparent_black())
                         .hover([](toolkit::StyleOverlay& style) { style.border_color(toolkit::rgb(kThumbnailHover)); });
    // Two things can be missing: the choice may carry no thumbnail, or it may carry one that has
    // no drawable picture. Either way the card keeps its size and stays clickable, with the icon
    // in the middle.
    if (choice.thumbnail && picture_drawable(*choice.thumbnail)) {
      thumbnail.child(toolkit::img(*choice.thumbnail).size_full().object_fit(toolkit::ObjectFit::Contain));
    } else {
      thumbnail.child(share_icon(24, 0x7F90A1));
    }
    // The index counts the whole listing, which is what the transport shares by.
    row.child(toolkit::div()
                  .id(toolkit::ElementId(toolkit::SharedString(std::string("screen-source")), n))
                  .flex_col()
                  .flex_shrink_0()
                  .gap(toolkit::rems(0.25f))
                  .width(toolkit::px(kCardWidth))
                  .cursor_pointer()
                  .on_click(cx.template listener<toolkit::ClickEvent>(
                      [index = static_cast<std::uint32_t>(n)](ClassroomView& view, const toolkit::ClickEvent&, toolkit::Window&,
                                                              Context& inner) {
                        // Closes the picker at once, before the request and without waiting for
                        // its outcome.
                        view.menu.reset();
                        view.media.update(inner.app(), [index](scene::media::MediaSession& session,
                                                               scene::media::MediaSession::Context& media_cx) {
                          // The index was copied when the card was drawn and has meaning only
                          // against that listing's order. Capturing `choice` instead would hold a
                          // reference into a listing that may have been replaced by the time of
                          // the click.
                          session.share_screen(index, media_cx);
                        });
                        inner.notify();
                      }))
                  .child(std::move(thumbnail))
                  .child(ui::text(toolkit::SharedString(choice_name(choice)), 0xC5D4E3, 11)
                             .width_full()
                             .min_width(toolkit::px(0))
                             .truncate()));
  }
  // An empty result tells picker_panel to skip the whole group, title included.
  if (!any) return std::nullopt;
  // The number in the id, 1 for windows and 0 for screens, keeps the two groups apart within one
  // list. The groups do not shrink, so surplus height goes to the list's scrolling.
  return toolkit::div()
      .id(toolkit::ElementId(toolkit::SharedString(std::string("screen-group")), windows ? 1 : 0))
      .flex_col()
      .flex_shrink_0()
      .gap(toolkit::rems(0.5f))
      .child(ui::text(toolkit::SharedString(std::move(title)), kQuietText, 11))
      .child(std::move(row));
}

}  // namespace workspace::classroom
