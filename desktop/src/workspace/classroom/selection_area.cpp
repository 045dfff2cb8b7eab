// What the board area shows about the board's own content: the hint over
// an empty board and the small bar over a selected text box or stroke.
#include <variant>

#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "workspace/classroom/board_layout.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::classroom {
namespace {

constexpr std::uint32_t kHintTitle = 0x9BAFC2;
constexpr std::uint32_t kHintLine = 0x7F90A1;
constexpr std::uint32_t kBarLabel = 0x718195;
constexpr std::uint32_t kSelectionHover = 0xEAF2F9;
// The resize steps: one is the other's inverse, so a round trip returns.
constexpr float kShrink = 0.8695652f;
// Multiplying 200 by 1.15 gives 230, and 230 × 0.8695652 is 200 again to within float rounding. If
// one constant changes, the other must become its reciprocal, or repeated presses of the two
// buttons drift in size.
constexpr float kGrow = 1.15f;

// A plain control of the light bar.
toolkit::Div bar_control(toolkit::Div control) {
  return std::move(control)
      .height(toolkit::px(26))
      .padding_x(toolkit::rems(0.5f))
      .hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kSelectionHover)); });
}

}  // namespace

// Yields nothing while a screen is shown or as soon as the document holds a single object, so the
// first stroke or text makes the hint disappear at the next drawing.
std::optional<toolkit::Div> ClassroomView::empty_hint(bool screen_shown, bool column_shown, Context& cx) {
  if (screen_shown || !board.read(cx.app()).model.doc.objects.empty()) return std::nullopt;
  // `chrome &&` guards the dereference. Without a chrome both flags come out false, and the first
  // argument is what tells that case from a chrome whose flags really are false.
  const auto text = board_layout::empty_hint_text(chrome.has_value(), chrome && chrome->is_teacher, chrome && chrome->shared);
  return toolkit::div()
      .id("empty-board-hint")
      .absolute()
      .top(toolkit::px(44))
      .left(toolkit::px(column_shown ? 248 : 20))
      .flex_col()
      .gap(toolkit::rems(0.5f))
      // Writing starts where the hint stands: the pointer goes to the board.
      .pass_through()
      .child(ui::text(toolkit::SharedString(std::string(text.title)), kHintTitle, 20).pass_through())
      .child(ui::text(toolkit::SharedString(std::string(text.line)), kHintLine, 12).pass_through());
}

// The bar needs a target that still resolves to an object in the document, counts as a mark and is
// not locked. Its handlers carry no object id: they call the board's own operations, so the board
// decides at press time what they apply to, which need not be the object drawn here.
std::optional<toolkit::Div> ClassroomView::selection_bar(bool screen_shown, const scene::web::Occluders& occluders, Context& cx) {
  if (screen_shown) return std::nullopt;
  const Board& shown = board.read(cx.app());
  const auto& target = shown.model.target();
  if (!target) return std::nullopt;
  const auto* object = shown.model.doc.get(*target);
  // The null test must stay first, because `is_mark` receives the dereferenced object. A locked
  // object gets no bar at all, since each of its buttons would change or remove it.
  if (object == nullptr || !quro_core::scene::model::is_mark(*object) || shown.object_locked(*target)) return std::nullopt;

  std::optional<quro_core::scene::model::Frame> on_screen;
  // Board coordinates become view coordinates: the position is scaled and then shifted by the pan,
  // the size is only scaled. With zoom 2 and pan (10, -20), a frame at (50, 40) of size 30 × 10
  // lands at (110, 60) with size 60 × 20. An object without a frame leaves `on_screen` empty, and
  // the placement below has to cope with that.
  if (auto frame = shown.model.doc.frame(*object)) {
    const float zoom = shown.model.zoom();
    const auto pan = shown.model.pan();
    on_screen = quro_core::scene::model::Frame{{frame->position.x * zoom + pan.x, frame->position.y * zoom + pan.y},
                                               {frame->size.x * zoom, frame->size.y * zoom}};
  }
  const auto [left, top] = board_layout::selection_bar_place(on_screen, shown.bounds.size.width, shown.bounds.size.height);

  // Makes one press handler per factor. The inner lambdas copy `factor` because the handler
  // outlives this call; a reference to the parameter would dangle by the time of the press.
  auto resize = [](float factor) {
    return [factor](ClassroomView& view, toolkit::Window&, Context& inner) {
      view.board.update(inner.app(), [factor](Board& b, toolkit::Context<Board>& in_board) { b.resize(factor, in_board); });
    };
  };
  const auto accent = ui::palette::kAccent;
  return toolkit::div()
      .id("selection-bar")
      .absolute()
      .left(toolkit::px(left))
      .top(toolkit::px(top))
      .flex_row()
      .items_center()
      .min_height(toolkit::px(32))
      .padding(toolkit::rems(0.25f))
      .gap(toolkit::rems(0.25f))
      .rounded(toolkit::rems(0.375f))
      .background(toolkit::rgb(0xF4F7FB))
      .shadow(toolkit::shadow_medium())
      .child(scene::web::occluder(occluders))
      .child(ui::text(toolkit::SharedString(object->name), kBarLabel, 11)
                 .padding_x(toolkit::rems(0.5f))
                 .max_width(toolkit::px(115))
                 .truncate())
      .child(bar_control(ui::control("smaller", toolkit::SharedString(std::string("−")), false, accent, cx, resize(kShrink))))
      .child(bar_control(ui::control("bigger", toolkit::SharedString(std::string("＋")), false, accent, cx, resize(kGrow))))
      .child(bar_control(ui::control("front", toolkit::SharedString(std::string("置顶")), false, accent, cx,
                                     [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                       // Changes go through `update` with the board's own context.
                                       // The `shown` reference above is const and serves this
                                       // drawing only, so no handler captures it.
                                       view.board.update(inner.app(), [](Board& b, toolkit::Context<Board>& in_board) {
                                         b.bring_front(in_board);
                                       });
                                     })))
      .child(ui::tinted_button("remove", ui::Icon::Close, toolkit::SharedString(std::string("移除选中对象")), false, false,
                               std::nullopt, cx,
                               [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                 view.board.update(inner.app(),
                                                    [](Board& b, toolkit::Context<Board>& in_board) { b.remove(in_board); });
                               })
                 .size(toolkit::px(26)));
}

}  // namespace workspace::classroom
