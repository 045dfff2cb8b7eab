// What the classroom lays over the board to tell the participant something,
// and the bottom bar's tray and PDF controls: the permission notice of a
// student whose rights changed, the room's notice and the teacher's
// packet-loss warning at the board's top-left corner, the drawer with its
// preparation tray, and following or retrying a shared PDF's reading.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <cairo.h>

#include "scene/web/occluder.h"
#include "toolkit/canvas.h"
#include "toolkit/painter.h"
#include "toolkit/pictures.h"
#include "toolkit/window.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/menu_panel.h"
#include "workspace/classroom/notice_motion.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::classroom {

// Maps progress x through the motion to the icon's scale and angle. Both terms are multiplied by
// fade, which falls from 1 to 0, so the icon starts and ends at scale 1 and angle 0. At x = 0.25,
// fade is 0.75, so the scale is 1 + 0.4 × 0.75 × 1 = 1.3 and the angle is 0.45 × 0.75 × -1, about
// -0.34 radians.
IconPose permit_pose(float x) {
  // Progress past the end clamps to 1, the resting pose, so a caller may go on passing a growing
  // x. NaN is caught first because std::clamp would hand it through to the sines.
  const float t = std::isnan(x) ? 1.0f : std::clamp(x, 0.0f, 1.0f);
  const float tau = 2.0f * std::numbers::pi_v<float>;
  const float fade = 1.0f - t;
  // The max with 0 cuts off the sine's negative half, so the icon swells during the first half and
  // never shrinks below its own size. The angle keeps its sign and makes three full swings.
  return {1.0f + 0.4f * fade * std::max(std::sin(tau * t), 0.0f), 0.45f * fade * std::sin(3.0f * tau * t)};
}

namespace {

constexpr std::uint32_t kGranted = 0x9EC694;
constexpr std::uint32_t kWithdrawn = 0xE5B072;
constexpr std::uint32_t kNoticeText = 0xDAE0DF;
constexpr std::uint32_t kNoticeCard = 0x30383E;
constexpr std::uint32_t kNoticeBorder = 0x424D59;
constexpr std::uint32_t kRoomNotice = 0xD8B5A2;
constexpr std::uint32_t kLineBackground = 0x24282D;
constexpr std::uint32_t kWarning = 0xE0ABA6;
constexpr std::uint32_t kDrawerText = 0xC5D4E3;
constexpr std::uint32_t kReadingText = 0x9FB3C6;
constexpr float kIconSize = 18;

// The icon drawn at its pose about its centre, inside a box that leaves
// room for the swell.
toolkit::AnyElement moving_icon(ui::Icon icon, std::uint32_t colour, IconPose pose) {
  // The first callback hands the laid-out bounds on to the second, which paints with them. Colour
  // and pose are captured by value because painting happens after this function has returned.
  auto element = toolkit::canvas([](toolkit::Bounds bounds, toolkit::Window&, toolkit::App&) { return bounds; },
                                 [icon, colour, pose](toolkit::Bounds, toolkit::Bounds& bounds, toolkit::Window& window,
                                                      toolkit::App& app) {
                                   toolkit::Painter& painter = window.painter();
                                   // Rasterised at device pixels so the icon stays sharp: at a
                                   // painter scale of 1.5 the side is 27. The floor of 1 keeps a
                                   // tiny scale from asking for an empty picture.
                                   const int side = std::max(1, static_cast<int>(std::lround(kIconSize * painter.scale())));
                                   auto raster = app.pictures().render_svg(ui::icon_file(icon), side, side, toolkit::rgb(colour));
                                   // Leaves before cairo_save, so a picture that cannot be
                                   // rendered leaves the cairo state untouched.
                                   if (!raster) return;
                                   const float cx = bounds.left() + bounds.size.width / 2;
                                   const float cy = bounds.top() + bounds.size.height / 2;
                                   cairo_t* cr = painter.native();
                                   // The save and the restore below must stay paired, or the turn
                                   // and swell would carry over into whatever is painted next.
                                   cairo_save(cr);
                                   // Cairo applies the last transform to the drawing first: the
                                   // centre moves to the origin, is scaled, turned, then moved
                                   // back. Without the two translations the icon would swing about
                                   // the origin of the coordinates instead of its own centre.
                                   cairo_translate(cr, cx, cy);
                                   cairo_rotate(cr, pose.angle);
                                   cairo_scale(cr, pose.scale, pose.scale);
                                   cairo_translate(cr, -cx, -cy);
                                   painter.paint_raster(**raster,
                                                        {{cx - kIconSize / 2, cy - kIconSize / 2}, {kIconSize, kIconSize}},
                                                        toolkit::ObjectFit::Fill);
                                   cairo_restore(cr);
                                 });
  element.size_full();
  return toolkit::AnyElement(std::move(element));
}

}  // namespace

// Before the first chrome, and for a teacher, the answer is yes. A student gets the tray only
// while there is a cloud scene and it reports sync problems, so for a student without one the
// answer is no.
bool ClassroomView::tray_allowed(const toolkit::App& app) const {
  if (!chrome || chrome->is_teacher) return true;
  return cloud && cloud->read(app).sync_problems();
}

std::optional<toolkit::Div> ClassroomView::permission_notice(const scene::web::Occluders& occluders, Context& cx) {
  if (!notices) return std::nullopt;
  const auto since = cx.app().clock().now() - notices_at;
  // Elapsed time as a fraction of kPermitMotion. It grows past 1 while the notice stays up, and
  // permit_pose then holds the icons at rest.
  const float x = static_cast<float>(std::chrono::duration<double>(since) / std::chrono::duration<double>(kPermitMotion));
  // One pose is worked out for the whole card, so several changed rights move in step.
  const IconPose pose = permit_pose(x);
  auto card = toolkit::div()
                  .flex_col()
                  .gap(toolkit::rems(0.5f))
                  .padding_y(toolkit::rems(0.75f))
                  .padding_x(toolkit::rems(1))
                  .rounded(toolkit::rems(0.5f))
                  .shadow(toolkit::shadow_large())
                  .background(toolkit::rgb(kNoticeCard))
                  .border()
                  .border_color(toolkit::rgb(kNoticeBorder))
                  .child(scene::web::occluder(occluders));
  std::uint64_t row = 0;
  for (const auto& notice : *notices) {
    const std::uint32_t colour = notice.granted ? kGranted : kWithdrawn;
    card.child(toolkit::div()
                   .flex_row()
                   .items_center()
                   .gap(toolkit::rems(0.75f))
                   .child(toolkit::div()
                              .id(toolkit::ElementId("permit-icon", notice_generation * 4 + row++))
                              .size(toolkit::px(32))
                              .flex_shrink_0()
                              .rounded(toolkit::px(16))
                              .background(toolkit::rgba(colour << 8 | 0x30))
                              .child(moving_icon(notice.icon, colour, pose)))
                   .child(ui::text(toolkit::SharedString(notice.message), kNoticeText, 14)
                              .font_weight(toolkit::FontWeight::semibold())));
  }
  // The row spans the full width only to centre the card. The occluder is a child of the card, not
  // of this row.
  return toolkit::div()
      .id("permission-notice")
      .absolute()
      .top(toolkit::px(12))
      .left(toolkit::px(0))
      .right(toolkit::px(0))
      .flex_row()
      .justify_center()
      .pass_through()
      .child(std::move(card));
}

std::optional<toolkit::Div> ClassroomView::board_notices(const CallFrame& call, const scene::web::Occluders& occluders) const {
  const std::string room = chrome ? chrome->notice : std::string();
  // The warning is asked for even before any chrome has come, with a null pointer in its place.
  const auto warning = loss_warning(chrome ? &*chrome : nullptr, call);
  if (room.empty() && !warning) return std::nullopt;
  auto stack = toolkit::div()
                   .id("board-notices")
                   .absolute()
                   .top(toolkit::px(0))
                   .left(toolkit::px(0))
                   .flex_col()
                   .child(scene::web::occluder(occluders));
  // Builds a new strip on each call, because both lines add their own children to it.
  auto line = [] {
    return toolkit::div()
        .padding_y(toolkit::rems(0.25f))
        .padding_x(toolkit::rems(1.25f))
        .background(toolkit::rgb(kLineBackground));
  };
  if (!room.empty()) stack.child(line().child(ui::text(toolkit::SharedString(room), kRoomNotice, 11)));
  if (warning) {
    stack.child(line()
                    .flex_row()
                    .items_center()
                    .gap(toolkit::rems(0.5f))
                    .child(ui::icon(ui::Icon::Network).size(toolkit::px(13)).text_color(toolkit::rgb(kWarning)))
                    .child(ui::text(toolkit::SharedString(*warning), kWarning, 11)));
  }
  return stack;
}

// The student's wording matches tray_allowed, which opens the tray to a student for sync problems
// alone.
std::string ClassroomView::drawer_label() const {
  if (!chrome) return "已发送";
  if (!chrome->is_teacher) return "同步问题";
  return chrome->shared ? "本课备课" : "已发送";
}

void ClassroomView::drawer(toolkit::Div& bar, Context& cx) {
  bar.child(ui::dark_button(toolkit::ElementId("drawer"), toolkit::SharedString(), menu == kDrawerMenu, cx,
                            [](ClassroomView& view, toolkit::Window&, Context& inner) { view.toggle_menu(kDrawerMenu, inner); })
                .height(toolkit::px(29))
                .padding_x(toolkit::rems(0.5f))
                .padding_y(toolkit::px(0))
                .flex_row()
                .items_center()
                .justify_center()
                .gap(toolkit::rems(0.5f))
                .child(ui::icon(ui::Icon::Folder).size(toolkit::px(17)).text_color(toolkit::rgb(kDrawerText)))
                .child(ui::text(toolkit::SharedString(drawer_label()), kDrawerText, 11)
                           .font_weight(toolkit::FontWeight::semibold())));
  // Added here so that a bar without the drawer has no stray divider either.
  bar.child(ui::divider(true));
}

std::optional<toolkit::Div> ClassroomView::prep_tray(const scene::web::Occluders& occluders, Context& cx) {
  // The menu can be open while there is no cloud scene; the button then shows as active with no
  // tray.
  if (menu != kDrawerMenu || !cloud) return std::nullopt;
  return menu_panel("prep-tray", Anchor{0.75f * 16, 16, Side::Left, true}, 580.0f, occluders, cx,
                    MenuPanelOptions{.light = true, .which = kDrawerMenu})
      .max_height(toolkit::px(380))
      .padding(toolkit::rems(1))
      .overflow_y_scroll()
      .child(toolkit::AnyElement(*cloud));
}

// The two controls exclude each other by whether there is a cloud scene: without one, a button to
// drop the board's own PDF reading; with one, the last reading failure and its retry.
void ClassroomView::pdf_controls(toolkit::Div& bar, Context& cx) {
  if (!cloud) {
    if (board.read(cx.app()).pdf_reading()) {
      bar.child(ui::dark_button(toolkit::ElementId("pdf-follow"), toolkit::SharedString(std::string("恢复跟随")), false, cx,
                                [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                  view.board.update(inner.app(), [](Board& shown, toolkit::Context<Board>& in_board) {
                                    shown.reset_pdf_reading(in_board);
                                  });
                                })
                    .height(toolkit::px(26))
                    .text_size(toolkit::px(11)));
    }
    return;
  }
  const std::string& failure = cloud->read(cx.app()).reading.failure;
  if (failure.empty()) return;
  bar.child(ui::text(toolkit::SharedString("阅读同步：" + failure), kReadingText, 11).flex_shrink_0());
  bar.child(ui::dark_button(toolkit::ElementId("pdf-retry"), toolkit::SharedString(std::string("重试同步")), false, cx,
                            [](ClassroomView& view, toolkit::Window&, Context& inner) { view.retry_reading(inner); })
                .flex_shrink_0());
}

void ClassroomView::retry_reading(Context& cx) {
  // A click is handled after the drawing that offered the button, so the scene is checked again.
  if (!cloud) return;
  cloud->update(cx.app(), [](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& inner) {
    // Cleared before the pump runs, so that a failure the new attempt records is not wiped.
    scene.reading.failure.clear();
    scene.pdf_pump(inner);
  });
  // The failure text is drawn by this view, not by the cloud scene, so this view has to be redrawn
  // for it to go.
  cx.notify();
}

}  // namespace workspace::classroom
