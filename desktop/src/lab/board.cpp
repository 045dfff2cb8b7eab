/*
 * Holds the parts of the board that the input, paint and PDF code share: ending a gesture,
 * reporting state, fitting the camera and turning board points into window pixels. Events enter
 * through the element built in `render`, go to a handler that changes `model`, and usually end in
 * `settle`, which sends a `Summary` and asks for a redraw. The redraw comes back through the
 * canvas closure into `paint`, which records `bounds`. Pointer positions, the camera fit and
 * screen paths all read those `bounds`, so they rely on the area of the latest paint.
 */
#include "lab/board.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace lab {

Board Board::create(toolkit::Context<Board>& cx) {
  Board board;
  board.focus = cx.focus_handle();
  // `move` measures its 500 ms between reports from this stamp, so the first drag counts from the
  // board's creation.
  board.summary_at = cx.app().clock().now();
  return board;
}

// `live_points` says how far into the stroke `live_paths` reach, so the two are reset together.
// Emptying only the paths would make `paint_strokes` resume in the middle and lose the stroke's
// beginning.
void Board::clear_live() {
  live_paths.clear();
  live_points = 0;
}

void Board::settle(toolkit::Context<Board>& cx) {
  clear_live();
  summary(cx);
  cx.notify();
}

void Board::invalidate(toolkit::Context<Board>& cx) {
  model.finish();
  settle(cx);
}

// The gesture has to end while the old page is still current, so `invalidate` comes before
// `change_page`. Its `Summary` therefore still describes the old page, and the second one below
// reports the new page.
void Board::page(std::size_t index, toolkit::Context<Board>& cx) {
  invalidate(cx);
  model.change_page(index);
  // Takes down the load-failure text, so a page visited again shows the rendering message while it
  // has no picture.
  failed_page.reset();
  request_pdf_page(cx);
  summary(cx);
  cx.notify();
}

// Ending the gesture first means the history is changed on a page with no edit under way. The
// first `Summary` has the counts from before the step, the second those after it.
void Board::undo(bool redo, toolkit::Context<Board>& cx) {
  invalidate(cx);
  if (redo) {
    model.current().redo();
  } else {
    model.current().undo();
  }
  summary(cx);
  cx.notify();
}

// Picks the zoom at which the content fits both ways, held between 0.35 and 1, and centres it. For
// the demo content in a 435 by 590 area, `across` is 0.5 and `down` is 1, so the zoom is 0.5 and
// the pan is (0, 147.5).
void Board::reset_view(toolkit::Context<Board>& cx) {
  invalidate(cx);
  XY content = kDemoContent;
  if (pdf && !model.current().cards.empty()) {
    const auto& card = model.current().cards.front();
    // The far corner of the first card plus a margin, so the fit takes in the card's position as
    // well as its size.
    content = {card.position.x + card.size.x + 50, card.position.y + card.size.y + 38};
  }
  const float width = bounds.size.width;
  const float height = bounds.size.height;
  const float across = width / content.x;
  const float down = height / content.y;
  float zoom = std::isnan(down) ? across : std::min(across, down);
  // Written as a negation so that NaN, for which every comparison is false, also ends up at 0.35.
  if (!(zoom >= 0.35f)) zoom = 0.35f;
  if (zoom > 1.0f) zoom = 1.0f;
  model.set_zoom(zoom);
  model.pan = {(width - zoom * content.x) * 0.5f, (height - zoom * content.y) * 0.5f};
  cx.notify();
}

// Counts committed strokes only; one still being drawn lives in the gesture, so these totals do
// not grow until it is finished.
void Board::summary(toolkit::Context<Board>& cx) {
  Summary sent;
  for (const auto& stroke : model.current().strokes) {
    ++sent.strokes;
    sent.points += stroke.points.size();
  }
  sent.paint_ms = paint_ms;
  sent.draws = draws;
  cx.emit(sent);
  summary_at = cx.app().clock().now();
}

// Adds the card's position, scales by the zoom, then adds pan and canvas origin. With a card at
// (100, 50), zoom 2, pan (5, 5) and origin (0, 40), point (10, 20) lands at (225, 185).
std::optional<ScreenPath> Board::path(const quro_core::model::Stroke& stroke, std::span<const XY> points) {
  if (points.empty()) return std::nullopt;
  XY offset;
  const auto& cards = model.current().cards;
  // A card index past the end of the page's cards is skipped here, not read.
  if (stroke.card && *stroke.card < cards.size()) offset = cards[*stroke.card].position;
  const float zoom = model.zoom();
  auto map = [&](XY p) {
    return toolkit::Point{(p.x + offset.x) * zoom + model.pan.x + bounds.origin.x,
                          (p.y + offset.y) * zoom + model.pan.y + bounds.origin.y};
  };
  std::vector<toolkit::Point> screen;
  screen.reserve(points.size() + 1);
  screen.push_back(map(points.front()));
  if (points.size() == 1) {
    // A tap leaves a visible dot.
    screen.push_back(map({points.front().x + 0.1f, points.front().y + 0.1f}));
  } else {
    for (std::size_t i = 1; i < points.size(); ++i) screen.push_back(map(points[i]));
  }
  ++paths_built;
  return ScreenPath{toolkit::BuiltPath::polyline(screen), stroke.width * zoom};
}

// Takes board units and does the mapping itself, so callers must not scale first. Size 16 at zoom
// 0.5 is shaped at 8 pixels with a line height of 10.8.
void Board::text(std::string_view text, std::uint32_t color, toolkit::Window& window, float x, float y, float size) {
  const float zoom = model.zoom();
  toolkit::TextRun run;
  run.length = text.size();
  run.font = toolkit::Font{".AppleSystemUIFont", toolkit::FontWeight::normal()};
  run.color = toolkit::rgb(color);
  toolkit::TextLayoutOptions options;
  options.font_size = size * zoom;
  options.line_height = size * zoom * 1.35f;
  const toolkit::TextLayout layout = window.app().text_system().layout(text, std::span(&run, 1), options);
  if (!layout.valid()) {
    std::fprintf(stderr, "TEXT_PAINT_ERROR: the line \"%.*s\" could not be shaped\n", static_cast<int>(text.size()),
                 text.data());
    // Only this line of text is left out; the rest of the paint goes on.
    return;
  }
  layout.paint(window.painter(), {x * zoom + model.pan.x + bounds.origin.x, y * zoom + model.pan.y + bounds.origin.y},
               toolkit::rgb(color));
}

toolkit::AnyElement Board::render(toolkit::Window&, toolkit::Context<Board>& cx) {
  // The paint closure holds the board weakly, so it does not keep it alive; when the board is gone
  // the update does nothing.
  auto weak = cx.weak_entity();
  auto canvas = toolkit::canvas([](toolkit::Bounds bounds, toolkit::Window&, toolkit::App&) { return bounds; },
                                [weak](toolkit::Bounds bounds, toolkit::Bounds&, toolkit::Window& window, toolkit::App& app) {
                                  (void)weak.update(app, [&](Board& board, toolkit::Context<Board>& inner) {
                                    board.paint(bounds, window, inner);
                                  });
                                });
  canvas.size_full();
  using toolkit::Context;
  using toolkit::Window;
  return toolkit::div()
      .id("teaching-canvas")
      .size_full()
      .overflow_hidden()
      .track_focus(focus)
      .key_context("Board")
      .child(std::move(canvas))
      .on_mouse_down(toolkit::MouseButton::Left,
                     cx.listener<toolkit::MouseDownEvent>(
                         [](Board& board, const toolkit::MouseDownEvent& event, Window& window, Context<Board>& inner) {
                           board.press(event.position, window, inner);
                         }))
      .on_mouse_move(cx.listener<toolkit::MouseMoveEvent>(
          [](Board& board, const toolkit::MouseMoveEvent& event, Window&, Context<Board>& inner) { board.move(event, inner); }))
      .on_mouse_up(toolkit::MouseButton::Left,
                   cx.listener<toolkit::MouseUpEvent>(
                       [](Board& board, const toolkit::MouseUpEvent& event, Window&, Context<Board>& inner) {
                         board.release(event.position, inner);
                       }))
      .on_mouse_up_out(toolkit::MouseButton::Left,
                       cx.listener<toolkit::MouseUpEvent>(
                           [](Board& board, const toolkit::MouseUpEvent&, Window&, Context<Board>& inner) {
                             // No position is passed on, so the gesture ends at the last point a
                             // move delivered.
                             board.release_outside(inner);
                           }))
      .on_scroll_wheel(cx.listener<toolkit::ScrollWheelEvent>(
          [](Board& board, const toolkit::ScrollWheelEvent& event, Window&, Context<Board>& inner) {
            board.wheel(event, inner);
            // Keeps the same wheel event from also scrolling an element around the board.
            inner.app().stop_propagation();
          }))
      .on_key_down(cx.listener<toolkit::KeyDownEvent>(
          [](Board& board, const toolkit::KeyDownEvent& event, Window&, Context<Board>& inner) {
            (void)board.key(event.keystroke, inner);
          }));
}

// Depends on the page size and not on the zoom, so a cached picture stays usable when the camera
// changes; painting stretches it to the card.
pdf::PixelSize picture_size(pdf::backend::PageSize size) { return pdf::raster_size(size.width, size.height); }

}  // namespace lab
