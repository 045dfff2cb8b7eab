// The classroom screen's frame: the call read once per drawing, the three
// rows (top bar, board area, bottom bar), the root's keys and the star
// overlay laid over everything.
#include "scene/web/occluder.h"
#include "toolkit/deferred.h"
#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/paste/paste.h"

namespace workspace::classroom {
namespace {

constexpr std::uint32_t kFrameText = 0xDAE0DF;
constexpr std::uint32_t kBarBackground = 0x24282D;
constexpr std::uint32_t kBarLine = 0x393C3C;

// The star a student just received, with the class's count.
toolkit::Div star_card(std::uint64_t stars, const scene::web::Occluders& occluders) {
  return toolkit::div()
      .id("star-overlay")
      .absolute()
      .inset(toolkit::px(0))
      .flex()
      .items_center()
      .justify_center()
      .child(scene::web::occluder(occluders))
      .child(toolkit::div()
                 .flex_col()
                 .items_center()
                 .gap(toolkit::rems(0.75f))
                 .padding_x(toolkit::px(40))
                 .padding_y(toolkit::px(28))
                 .rounded(toolkit::rems(0.5f))
                 .background(toolkit::rgba(0x1B2633EA))
                 .shadow(toolkit::shadow_large())
                 .child(ui::icon(ui::Icon::Star).size(toolkit::px(128)).text_color(toolkit::rgb(0xF0C75A)))
                 .child(ui::text("老师给你一颗小星星！", 0xFAF3DC, 22))
                 .child(ui::text(toolkit::SharedString("本节课已获得 " + std::to_string(stars) + " 颗"), 0xD9CFB3, 13)));
}

}  // namespace

bool ClassroomView::star_shown(Instant now) const { return star_flash && now - *star_flash < kStarFlash; }

toolkit::AnyElement ClassroomView::render(toolkit::Window&, Context& cx) {
  const CallFrame call = adjust_for_frame(cx);
  // Every floating or bordering part marks its area for the board's native
  // web pages (see scene/web/occluder.h).
  const scene::web::Occluders occluders = board.read(cx.app()).occluders;

  // The board area: the board and everything floating over it. It takes
  // camera tiles and preparation items dropped on it. A window dragged
  // partly off the board is cut at the area's edge, never drawn over the
  // bars around it.
  auto target = toolkit::div()
                    .id("object-drop-target")
                    .relative_position()
                    .flex_1()
                    .min_height(toolkit::px(0))
                    .width_full()
                    .overflow_hidden()
                    .child(board)
                    .on_drop<LiveDrag>(cx.template listener<LiveDrag>(
                        [](ClassroomView& view, const LiveDrag& drag, toolkit::Window& window, Context& inner) {
                          view.drop_live(drag, window, inner);
                        }))
                    .on_drop<cloud_scene::MaterialDrag>(cx.template listener<cloud_scene::MaterialDrag>(
                        [](ClassroomView& view, const cloud_scene::MaterialDrag& drag, toolkit::Window& window, Context& inner) {
                          view.drop_material(drag, window, inner);
                        }));
  const float stage_height = board.read(cx.app()).bounds.size.height;
  const bool teacher_live = chrome && chrome->is_teacher && chrome->live;
  const SessionChrome* held = chrome ? &*chrome : nullptr;
  auto describe = [&call, held](const std::string& user) {
    const SourceInfo info = source_info(user, call, held);
    windows::Description desc;
    if (info.tile != nullptr) desc.tile = *info.tile;
    desc.name = info.name;
    desc.muted = info.muted;
    desc.lit = info.speaking;
    return desc;
  };
  // Bottom to top: the board's windows and their minimized bars, then what
  // covers the board (a shared screen, the camera column), then the board's
  // own controls, then (drawn after the whole window, see kMenuLayer) the
  // open menu and the notices. The windows wait under a shared screen.
  auto over = [&target](toolkit::Div layer, int priority) {
    target.child(toolkit::deferred(toolkit::AnyElement(std::move(layer))).priority(priority));
  };
  const bool share_active = call.share_active();
  if (!share_active) {
    for (auto& window : material_windows(cx)) target.child(std::move(window));
    for (auto& window : stage_windows(describe, teacher_live, stage_height, occluders, cx)) target.child(std::move(window));
    for (auto& strip : outside_shared(cx)) target.child(std::move(strip));
    if (auto bars = minimized_row(occluders, cx)) target.child(std::move(*bars));
  }
  auto screen = screen_view(call, occluders, cx);
  const bool screen_shown = screen.has_value();
  if (screen) target.child(std::move(*screen));
  auto column = camera_column(call, occluders, cx);
  const bool column_shown = column.has_value();
  if (column) target.child(std::move(*column));
  if (auto hint = empty_hint(screen_shown, column_shown, cx)) target.child(std::move(*hint));
  if (auto cards = sending_list(occluders, cx)) target.child(std::move(*cards));
  if (auto bar = selection_bar(screen_shown, occluders, cx)) target.child(std::move(*bar));
  if (auto tools = board_tools(share_active, occluders, cx)) {
    target.child(std::move(*tools));
    if (auto pen = pen_options(occluders, cx)) over(std::move(*pen), kMenuLayer);
    if (auto eraser = eraser_options(occluders, cx)) over(std::move(*eraser), kMenuLayer);
  }
  if (auto files = import_panel(occluders, cx)) over(std::move(*files), kMenuLayer);
  if (auto address = web_address_panel(occluders, cx)) over(std::move(*address), kMenuLayer);
  if (auto tray = prep_tray(occluders, cx)) over(std::move(*tray), kMenuLayer);
  if (menu == kRecordingSizeMenu) {
    if (auto sizes = recording_menu(occluders, cx)) over(std::move(*sizes), kMenuLayer);
  } else if (menu == kCameraMenu || menu == kMicrophoneMenu) {
    // Outside this class's room the menu waits undrawn, still open.
    if (auto devices = device_menu(*menu, call, occluders, cx)) over(std::move(*devices), kMenuLayer);
  } else if (menu == kScreenPickerMenu) {
    const auto area = board.read(cx.app()).bounds.size;
    if (auto picker = picker_panel(area.width, area.height, occluders, cx)) over(std::move(*picker), kMenuLayer);
  }
  if (auto notice = permission_notice(occluders, cx)) over(std::move(*notice), kNoticeLayer);
  if (auto lines = board_notices(call, occluders)) over(std::move(*lines), kNoticeLayer);

  // The bottom bar: the drawer, pages, the status line, the PDF controls, zoom.
  auto bottom = toolkit::div()
                    .id(kBottomBarId)
                    .flex_row()
                    .flex_shrink_0()
                    .items_center()
                    .gap(toolkit::rems(0.5f))
                    .padding_x(toolkit::rems(1))
                    .width_full()
                    .height(toolkit::px(48))
                    .background(toolkit::rgb(kBarBackground))
                    .border_top(toolkit::px(1))
                    .border_color(toolkit::rgb(kBarLine))
                    .on_click(cx.listener<toolkit::ClickEvent>(board_takes_keys));
  if (tray_allowed(cx.app())) drawer(bottom, cx);
  page_controls(bottom, cx);
  bottom.child(ui::divider(true)).child(status_line(call, cx));
  pdf_controls(bottom, cx);
  zoom_controls(bottom, cx);

  auto root = toolkit::div()
                  .id("classroom")
                  .relative_position()
                  .size_full()
                  .flex_1()
                  .min_height(toolkit::px(0))
                  .flex_col()
                  .text_color(toolkit::rgb(kFrameText))
                  .on_key_down(cx.template listener<toolkit::KeyDownEvent>(
                      [](ClassroomView& view, const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& inner) {
                        view.key_down(event, window, inner);
                      }))
                  .on_key_down(cx.template listener<toolkit::KeyDownEvent>(
                      [](ClassroomView& view, const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& inner) {
                        paste::key_down(view, event, window, inner);
                      }))
                  .child(top_bar(call, cx))
                  .child(std::move(target))
                  .child(std::move(bottom));
  // Not drawn in any frame 2.6 s or more after the star, whether or not
  // the clearing task has run yet.
  if (star_shown(cx.app().clock().now())) {
    root.child(toolkit::deferred(toolkit::AnyElement(star_card(chrome ? chrome->stars : 0, occluders))).priority(kNoticeLayer));
  }
  return root;
}

}  // namespace workspace::classroom
