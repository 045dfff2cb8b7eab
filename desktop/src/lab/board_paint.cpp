// The board's one paint pass: background, dot grid, cards, selection,
// committed strokes (built once per view) and the stroke in progress
// (built in 97-point chunks plus a short tail).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <variant>

#include "lab/board.h"

namespace lab {

namespace {

using quro_core::model::Card;

// Units are board units measured from the card's corner, with `r` the corner radius;
// `paint_demo_card` scales all five numbers by the zoom.
struct Box {
  float x, y, w, h, r;
  std::uint32_t color;
};
// The text is a bare pointer, so it has to outlive the entry; the tables below use string
// literals.
struct Line {
  float x, y, size;
  std::uint32_t color;
  const char* text;
};

// Titles go by card index, the headings below by page. Both have three entries, which is why
// `paint_demo_card` limits its indexes before reading them.
constexpr const char* kTitles[3] = {"阅读课件 · 本地模拟内容", "便签 · 可拖动", "图片素材 · 示意"};
constexpr const char* kHeadings[3][2] = {{"A little seed,", "a big adventure."},
                                         {"Hello, sunshine!", "Watch it grow."},
                                         {"Let's draw a tree.", "Make it your own."}};

// The reading page after its two page-dependent lines, in drawing order.
struct ReadingItem {
  // Tells which of the two members counts; the other is left empty. Keeping both kinds in one
  // table preserves a single drawing order.
  bool is_box;
  Box box;
  Line line;
};
constexpr ReadingItem kReading[] = {
    {true, {45, 302, 126, 10, 5, 0xE5E9D9}, {}},
    {true, {83, 266, 45, 41, 5, 0xC69E7D}, {}},
    {true, {103, 203, 3, 68, 1, 0x789369}, {}},
    {true, {75, 219, 31, 17, 8, 0xB0C18B}, {}},
    {true, {106, 198, 32, 18, 9, 0x94AE78}, {}},
    {true, {156, 192, 26, 26, 13, 0xEDDFA0}, {}},
    {false, {}, {222, 200, 16, 0x58705B, "I am a little seed."}},
    {false, {}, {222, 229, 16, 0x58705B, "I need sun and rain."}},
    {false, {}, {222, 258, 16, 0x58705B, "One day, I will grow"}},
    {false, {}, {222, 287, 16, 0x58705B, "into a big tree."}},
    {false, {}, {28, 350, 16, 0x29493E, "What does a seed need to grow?"}},
    {false, {}, {29, 391, 14, 0x80958A, "1. It needs"}},
    {true, {128, 416, 295, 1, 0, 0xDCE4D5}, {}},
    {false, {}, {29, 439, 14, 0x80958A, "2. It needs"}},
    {true, {128, 464, 295, 1, 0, 0xDCE4D5}, {}},
    {false, {}, {28, 482, 11, 0x80958A, "在这页上写写画画；选择素材后拖动，笔迹会跟随。"}},
};
constexpr Line kNote[] = {
    {18, 50, 19, 0x796A3C, "试试移动这张便签"},
    {18, 87, 13, 0x92825A, "按 V 选择，拖动素材。"},
    {18, 113, 13, 0x92825A, "按 P 画笔，在便签上标记。"},
    {18, 139, 11, 0xA2936A, "拖动后标记仍跟随素材。"},
};
// Order matters, as later boxes are painted over earlier ones.
constexpr Box kPicture[] = {
    {16, 44, 203, 99, 4, 0xD2DFC1}, {30, 104, 174, 26, 13, 0xA9BF94}, {103, 67, 4, 50, 1, 0x74925D},
    {80, 66, 27, 17, 8, 0x91AD77},  {107, 52, 29, 20, 10, 0x91AD77},  {176, 55, 22, 22, 11, 0xEEE0AC},
};

void fill(toolkit::Painter& painter, toolkit::Bounds at, float radius, std::uint32_t color) {
  painter.paint_quad({at, {radius, radius, radius, radius}, toolkit::rgb(color), {}, {}});
}

// Columns or rows of the grid: truncated toward zero, saturating, NaN as 0.
long long grid_count(float extent, float spacing) {
  // The added 1 counts the dot at the start: 100 pixels at a spacing of 24 give 5.17, so 5 dots,
  // at 0, 24, 48, 72 and 96 when the offset is 0.
  const float count = std::trunc(extent / spacing + 1.0f);
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so these cases are
  // settled before the cast.
  if (std::isnan(count)) return 0;
  // As a float this limit rounds up to 2147483648, so the test catches everything from there on,
  // infinity included.
  if (count >= 2147483647.0f) return 2147483647;
  if (count <= -2147483648.0f) return -2147483648LL;
  return static_cast<long long>(count);
}

void stroke(toolkit::Painter& painter, const ScreenPath& path, std::uint32_t color) {
  painter.stroke_path(path.path, {}, {toolkit::rgb(color), path.width, toolkit::LineCap::Butt, toolkit::LineJoin::Miter, 4});
}

}  // namespace

// Only the remainder of the pan matters, because the grid repeats every 24 board units; the dots
// therefore move with the board.
DotGrid dot_grid(XY pan, float zoom, toolkit::Size area) {
  DotGrid grid;
  grid.spacing = zoom * 24;
  grid.offset = {std::fmod(pan.x, grid.spacing), std::fmod(pan.y, grid.spacing)};
  // `fmod` keeps the sign of the pan. A pan of -30 at zoom 1 leaves -6, and adding the spacing
  // gives 18, the first dot inside the area.
  if (grid.offset.x < 0) grid.offset.x += std::fabs(grid.spacing);
  if (grid.offset.y < 0) grid.offset.y += std::fabs(grid.spacing);
  grid.columns = grid_count(area.width, grid.spacing);
  grid.rows = grid_count(area.height, grid.spacing);
  return grid;
}

void Board::paint(toolkit::Bounds area, toolkit::Window& window, toolkit::Context<Board>&) {
  const auto started = std::chrono::steady_clock::now();
  // Stored before any drawing because the mapping of cards, text and strokes reads it, as do the
  // pointer handlers until the next paint.
  bounds = area;
  toolkit::Painter& painter = window.painter();
  // Keeps cards and strokes that reach past the canvas from being drawn over its neighbours;
  // paired with `pop_clip` below.
  painter.push_clip(bounds);

  fill(painter, bounds, 0, 0xE3EAE3);

  const float zoom = model.zoom();
  const DotGrid grid = dot_grid(model.pan, zoom, bounds.size);
  if (grid.columns > 0 && grid.rows > 0) {
    const toolkit::Rgba dot = toolkit::rgb(0xC3D0C3);
    for (long long j = 0; j < grid.rows; ++j) {
      for (long long i = 0; i < grid.columns; ++i) {
        const toolkit::Point at{bounds.origin.x + grid.offset.x + static_cast<float>(i) * grid.spacing,
                                bounds.origin.y + grid.offset.y + static_cast<float>(j) * grid.spacing};
        // Only the spacing follows the zoom; the dots stay one pixel in size.
        painter.paint_quad({{at, {1, 1}}, {}, dot, {}, {}});
      }
    }
  }

  const auto& cards = model.current().cards;
  for (std::size_t k = 0; k < cards.size(); ++k) {
    if (pdf) {
      paint_pdf_card(cards[k], window);
    } else {
      paint_demo_card(k, cards[k], window);
    }
    // An empty selection equals no index, so nothing is outlined then. The selection is hidden,
    // not cleared, while another tool is active.
    if (model.selected == k && model.tool == quro_core::model::Tool::Select) {
      const float radius = pdf ? 0 : 6;
      const toolkit::Bounds outline{
          {cards[k].position.x * zoom + model.pan.x + bounds.origin.x, cards[k].position.y * zoom + model.pan.y + bounds.origin.y},
          {cards[k].size.x * zoom, cards[k].size.y * zoom}};
      // No fill, only a border 2 pixels wide at any zoom, so the card stays visible beneath.
      painter.paint_quad({outline, {radius, radius, radius, radius}, std::nullopt, {2, 2, 2, 2}, toolkit::rgb(0x28785E)});
    }
  }

  // Strokes come after all the cards, so a stroke attached to one card is not hidden by a card
  // painted later.
  paint_strokes(window);
  painter.pop_clip();

  // Covers the time spent in this function on the CPU. It is not reported from here; the next
  // `Summary` carries it.
  paint_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // Has to stand before the increment, since a count of 0 marks the first paint.
  if (draws == 0) std::fputs("TOOLKIT_PAINT_OK: native canvas rendered\n", stderr);
  ++draws;
}

// Committed strokes are rebuilt only when the view key changes. The stroke in progress gets
// finished chunks that are built once and a tail that is built again on each paint.
void Board::paint_strokes(toolkit::Window& window) {
  toolkit::Painter& painter = window.painter();
  const auto& page_now = model.current();
  // Holds the camera and origin values that `path` puts into its pixels. The canvas size is left
  // out because no stroke coordinate depends on it, so a resize that keeps the origin rebuilds
  // nothing.
  const StrokeKey view{page_now.revision, model.page(), model.pan, model.zoom(), {bounds.origin.x, bounds.origin.y}};
  if (stroke_key != view) {
    std::vector<std::pair<ScreenPath, std::uint32_t>> built;
    built.reserve(page_now.strokes.size());
    for (const auto& stroke_now : page_now.strokes) {
      if (auto made = path(stroke_now, stroke_now.points)) built.emplace_back(std::move(*made), stroke_now.color);
    }
    stroke_paths = std::move(built);
    stroke_key = view;
    // The live chunks are in pixels of the old view too, so they go and are built again below from
    // the first point.
    clear_live();
  }
  for (const auto& [made, color] : stroke_paths) stroke(painter, made, color);

  const auto* drawing = std::get_if<quro_core::model::page_gesture::Draw>(&model.gesture);
  if (drawing == nullptr) return;
  const auto& points = drawing->stroke.points;
  const std::span<const XY> all(points);
  // With 200 points this builds points 0 to 96 and 96 to 192, then leaves 192 to 199 for the tail.
  // The strict comparison leaves at least two points after a chunk, so the tail does not turn into
  // the dot of a tap.
  while (points.size() > live_points + kChunkPoints) {
    if (auto chunk = path(drawing->stroke, all.subspan(live_points, kChunkPoints))) live_paths.push_back(std::move(*chunk));
    // Advances by 96, not 97, so neighbouring chunks share a point and the line has no gap.
    live_points += kChunkPoints - 1;
  }
  for (const auto& chunk : live_paths) stroke(painter, chunk, drawing->stroke.color);
  // Guards `subspan` against a start past the end, and skips a stroke that has no points.
  if (live_points < points.size()) {
    if (auto tail = path(drawing->stroke, all.subspan(live_points))) stroke(painter, *tail, drawing->stroke.color);
  }
}

void Board::paint_demo_card(std::size_t index, const Card& card, toolkit::Window& window) {
  toolkit::Painter& painter = window.painter();
  const float zoom = model.zoom();
  // Scales the radius as well, so the corners keep their shape at any zoom.
  auto box = [&](Box b) {
    fill(painter,
         {{(card.position.x + b.x) * zoom + model.pan.x + bounds.origin.x, (card.position.y + b.y) * zoom + model.pan.y + bounds.origin.y},
          {b.w * zoom, b.h * zoom}},
         b.r * zoom, b.color);
  };
  // Passes board units on unscaled, because `text` applies zoom, pan and origin itself.
  auto line = [&](const Line& l) { text(l.text, l.color, window, card.position.x + l.x, card.position.y + l.y, l.size); };
  const bool note = index == 1;
  // The shadow, shifted by 3 and 5 units; it is painted first so that the card body covers all but
  // its edge.
  box({3, 5, card.size.x, card.size.y, 6, 0xCBD7CC});
  box({0, 0, card.size.x, card.size.y, 6, note ? 0xF7EDC9u : 0xFFFEFAu});
  box({0, 0, card.size.x, 30, 6, note ? 0xF0E3B7u : 0xF1F4ECu});
  if (index >= 3) return;  // the default pages hold exactly three cards
  line({12, 8, 11, 0x80958A, kTitles[index]});
  if (index == 0) {
    // Pages after the third reuse the third heading: page index 5 reads entry 2.
    const std::size_t shown = std::min<std::size_t>(model.page(), 2);
    line({28, 60, 10, 0x859570, "READING TOGETHER"});
    line({28, 92, 34, 0x29493E, kHeadings[shown][0]});
    line({28, 138, 28, 0x29493E, kHeadings[shown][1]});
    for (const auto& item : kReading) {
      if (item.is_box) {
        box(item.box);
      } else {
        line(item.line);
      }
    }
  } else if (index == 1) {
    for (const auto& l : kNote) line(l);
  } else {
    for (const auto& b : kPicture) box(b);
  }
}

// Needs an open PDF, which `paint` checks before calling. The white sheet is painted first and
// stays visible while the picture is missing.
void Board::paint_pdf_card(const Card& card, toolkit::Window& window) {
  toolkit::Painter& painter = window.painter();
  const float zoom = model.zoom();
  const toolkit::Point at{card.position.x * zoom + model.pan.x + bounds.origin.x,
                          card.position.y * zoom + model.pan.y + bounds.origin.y};
  const toolkit::Size size{card.size.x * zoom, card.size.y * zoom};
  fill(painter, {{at.x + 3 * zoom, at.y + 5 * zoom}, size}, 3 * zoom, 0xCBD7CC);
  fill(painter, {at, size}, 0, 0xFFFFFF);
  const std::size_t shown = model.page();
  for (const auto& [index, picture] : pdf->cache) {
    if (index != shown) continue;
    if (picture == nullptr || !picture->valid()) {
      // Prints the page counted from 1, while the cache counts from 0.
      std::fprintf(stderr, "PDF_PAINT_ERROR: the picture of page %zu is not a whole raster\n", index + 1);
      return;
    }
    painter.paint_raster(*picture, {at, size}, toolkit::ObjectFit::Fill);
    // Counts pictures really drawn, not placeholders; the smoke check relies on this to see that
    // pages reached the canvas.
    ++pdf_paints;
    return;
  }
  // Reached only when the cache has no entry for this page. An empty `failed_page` matches no
  // page, so the rendering message is the default.
  text(failed_page == shown ? "页面加载失败，请重新打开" : "正在渲染页面…", 0x80958A, window, card.position.x + 30,
       card.position.y + 45, 16);
}

}  // namespace lab
