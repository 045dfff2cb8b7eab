// The classroom screen's frame: the call read once per drawing, the three
// rows (top bar, board area, bottom bar), the root's keys and the star
// overlay laid over everything.
#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"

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

  // The board area: the board, the camera column at its top-left corner,
  // the stage windows, and the open menu. It takes camera tiles and
  // preparation items dropped on it.
  auto target = toolkit::div()
                    .id("object-drop-target")
                    .relative_position()
                    .flex_1()
                    .min_height(toolkit::px(0))
                    .width_full()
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
  if (auto column = camera_column(call, occluders, cx)) target.child(std::move(*column));

  // Until the board area's own drawing: the tools down its right edge and
  // a student's notices at its top.
  if (!chrome || chrome->can_operate) {
    auto tools = toolkit::div()
                     .id("board-tools")
                     .absolute()
                     .top(toolkit::px(12))
                     .right(toolkit::px(12))
                     .flex_col()
                     .gap(toolkit::rems(0.25f))
                     .padding(toolkit::px(4))
                     .rounded(toolkit::rems(0.5f))
                     .background(toolkit::rgb(0x30383E))
                     .child(scene::web::occluder(occluders))
                     .child(tool("select", ui::Icon::Pointer, "选择 / 移动 · V", scene::Tool::Select, cx))
                     .child(tool("box-select", ui::Icon::SelectBox, "框选 · M", scene::Tool::BoxSelect, cx))
                     .child(tool("pen", ui::Icon::Pen, "画笔 · P", scene::Tool::Pen, cx))
                     .child(box_pen(cx))
                     .child(tool("eraser", ui::Icon::Eraser, "橡皮擦 · E", scene::Tool::Eraser, cx))
                     .child(tool("text", ui::Icon::Text, "文字 · T", scene::Tool::Text, cx));
    if (!board.read(cx.app()).model.shared_view()) tools.child(tool("pan", ui::Icon::Hand, "漫游 · H", scene::Tool::Pan, cx));
    tools.child(ui::tinted_button("add-material", ui::Icon::Plus, toolkit::SharedString(std::string("添加素材")),
                                  menu == kImportMenu, true, std::nullopt, cx,
                                  [](ClassroomView& view, toolkit::Window&, Context& inner) { view.toggle_menu(kImportMenu, inner); }));
    target.child(std::move(tools));
  }
  if (notices) {
    auto lines = toolkit::div()
                     .id("permission-notices")
                     .absolute()
                     .top(toolkit::px(12))
                     .left(toolkit::px(strip_width(call) + 12))
                     .flex_col()
                     .gap(toolkit::rems(0.25f))
                     .padding(toolkit::rems(0.5f))
                     .rounded(toolkit::rems(0.5f))
                     .background(toolkit::rgb(0x30383E))
                     .child(scene::web::occluder(occluders));
    for (const auto& notice : *notices) {
      lines.child(toolkit::div()
                      .flex_row()
                      .items_center()
                      .gap(toolkit::rems(0.25f))
                      .child(ui::icon(notice.icon).size(toolkit::px(14)).text_color(toolkit::rgb(0xE6EEF6)))
                      .child(ui::text(notice.message, 0xE6EEF6, 13)));
    }
    target.child(std::move(lines));
  }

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
  for (auto& window : stage_windows(describe, teacher_live, stage_height, occluders, cx)) target.child(std::move(window));
  if (menu == kRecordingSizeMenu) {
    if (auto sizes = recording_menu(occluders, cx)) target.child(std::move(*sizes));
  } else if (menu) {
    target.child(menu_panel(*menu, occluders, cx));
  }

  // The bottom bar's own controls come with the board area's drawing.
  auto bottom = toolkit::div()
                    .id("classroom-bottom-bar")
                    .flex_row()
                    .flex_shrink_0()
                    .items_center()
                    .gap(toolkit::rems(0.5f))
                    .padding_x(toolkit::rems(1))
                    .width_full()
                    .height(toolkit::px(48))
                    .background(toolkit::rgb(kBarBackground))
                    .border_top(toolkit::px(1))
                    .border_color(toolkit::rgb(kBarLine));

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
                  .child(top_bar(call, cx))
                  .child(std::move(target))
                  .child(std::move(bottom));
  // Not drawn in any frame 2.6 s or more after the star, whether or not
  // the clearing task has run yet.
  if (star_shown(cx.app().clock().now())) root.child(star_card(chrome ? chrome->stars : 0, occluders));
  return root;
}

}  // namespace workspace::classroom
