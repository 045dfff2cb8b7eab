// The native media lab's own whiteboard: a view over the local page board
// (quro_core::model::BoardModel) with pens, card moves, camera pan and zoom,
// pages, undo, and the pages of an opened PDF drawn under the strokes.
//
// Everything here runs on the UI thread inside updates of the board entity;
// only opening and rasterising PDF pages run on the background pool, and
// their results come back through weak handles. The board reports its state
// to whoever shows it through `Summary` events.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/clock.h"
#include "kit/result.h"
#include "model.h"
#include "pdf/source.h"
#include "toolkit/toolkit.h"

namespace lab {

using quro_core::model::XY;

// What the board reports after every change that settles it.
struct Summary {
  std::uint64_t strokes = 0;  // on the current page
  std::uint64_t points = 0;   // of those strokes
  double paint_ms = 0;        // the last paint
  std::uint64_t draws = 0;    // paints so far
};

// A rendered PDF page, shared by reference count.
using Picture = std::shared_ptr<const toolkit::Raster>;

// The opened PDF: its document and the pictures of up to three pages, the
// most recently used last.
struct PdfView {
  pdf::Source source;
  std::deque<std::pair<std::size_t, Picture>> cache;
  bool pending = false;  // one page picture is being made
};

// The view the committed stroke paths were built for; compared exactly.
struct StrokeKey {
  std::uint64_t revision = 0;
  std::size_t page = 0;
  XY pan;
  float zoom = 0;
  XY origin;
  friend bool operator==(const StrokeKey&, const StrokeKey&) = default;
};

// A stroke's polyline in window pixels, stroked with butt caps, miter joins
// (limit 4) at `width` pixels.
struct ScreenPath {
  toolkit::BuiltPath path;
  float width = 0;
};

// The content a view fits when no PDF is open, in board units.
inline constexpr XY kDemoContent{870, 590};
// Strokes in progress are cached in chunks of this many points, each
// sharing its last point with the next one's first.
inline constexpr std::size_t kChunkPoints = 97;

// What a PDF load hands back to the UI thread.
struct LoadedPdf {
  pdf::Source source;
  Picture first;
};

struct Board {
  quro_core::model::BoardModel model;
  std::optional<std::size_t> failed_page;
  std::optional<StrokeKey> stroke_key;
  std::optional<PdfView> pdf;
  std::string status;
  std::vector<std::pair<ScreenPath, std::uint32_t>> stroke_paths;
  std::vector<ScreenPath> live_paths;
  quro_core::kit::MonotonicTime summary_at{};
  toolkit::FocusHandle focus;
  std::uint64_t generation = 0;
  toolkit::Bounds bounds;
  std::size_t live_points = 0;
  double paint_ms = 0;
  std::uint64_t draws = 0;
  std::uint64_t pdf_paints = 0;
  // Stroke paths built so far (committed, chunks and tails): how the tests
  // and the benchmark see that an unchanged view is only repainted.
  std::uint64_t paths_built = 0;

  // The initial board; emits nothing.
  static Board create(toolkit::Context<Board>& cx);

  // Shows page `index` (clamped to the last), asking for its PDF picture.
  void page(std::size_t index, toolkit::Context<Board>& cx);
  // Undoes (or redoes) the latest edit of the current page.
  void undo(bool redo, toolkit::Context<Board>& cx);
  // Fits the camera to the content and the drawing area.
  void reset_view(toolkit::Context<Board>& cx);
  // Emits a `Summary` of the current page and stamps `summary_at`.
  void summary(toolkit::Context<Board>& cx);
  // The screen path of `points` of `stroke` (board units, relative to its
  // card when it has one); none without points.
  std::optional<ScreenPath> path(const quro_core::model::Stroke& stroke, std::span<const XY> points);
  // One line of text at board point (x, y), `size` board units high.
  void text(std::string_view text, std::uint32_t color, toolkit::Window& window, float x, float y, float size);

  // The whole board onto its canvas (board_paint.cpp).
  void paint(toolkit::Bounds area, toolkit::Window& window, toolkit::Context<Board>& cx);

  // Opens `path`, or the built-in demonstration document without one
  // (board_pdf.cpp); the outcome shows in `status`, the model and `pdf`.
  void open_pdf(std::optional<std::filesystem::path> path, toolkit::Context<Board>& cx);
  // Makes sure the picture of the page on show is cached or being made.
  void request_pdf_page(toolkit::Context<Board>& cx);

  // The pointer and key handlers (board_input.cpp); positions are window
  // pixels.
  void press(toolkit::Point at, toolkit::Window& window, toolkit::Context<Board>& cx);
  void move(const toolkit::MouseMoveEvent& event, toolkit::Context<Board>& cx);
  void release(toolkit::Point at, toolkit::Context<Board>& cx);
  void release_outside(toolkit::Context<Board>& cx);
  void wheel(const toolkit::ScrollWheelEvent& event, toolkit::Context<Board>& cx);
  // Whether the key was one of the board's.
  bool key(const toolkit::Keystroke& keystroke, toolkit::Context<Board>& cx);

  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<Board>& cx);

  // The common first step of everything that changes the page, the camera
  // or the history: the gesture ends, the live paths go, `Summary`, redraw.
  void invalidate(toolkit::Context<Board>& cx);
  // Empties the live paths, emits `Summary` and asks for a redraw.
  void settle(toolkit::Context<Board>& cx);
  void clear_live();

 private:
  void load_pdf(std::optional<std::filesystem::path> path, std::uint64_t wanted, toolkit::Context<Board>& cx);
  void apply_load(std::uint64_t wanted, quro_core::Result<LoadedPdf> result, toolkit::Context<Board>& cx);
  void apply_page(std::uint64_t wanted, const pdf::Data& document, std::size_t index, quro_core::Result<Picture> result,
                  toolkit::Context<Board>& cx);
  XY local(toolkit::Point at) const { return {at.x - bounds.origin.x, at.y - bounds.origin.y}; }
  void paint_demo_card(std::size_t index, const quro_core::model::Card& card, toolkit::Window& window);
  void paint_pdf_card(const quro_core::model::Card& card, toolkit::Window& window);
  void paint_strokes(toolkit::Window& window);
};

// The dot grid of a view: the first dot's offset from the board's corner and
// the number of columns and rows (each at most 2,147,483,647; zero or less
// draws nothing).
struct DotGrid {
  float spacing = 0;
  XY offset;
  long long columns = 0;
  long long rows = 0;
};
DotGrid dot_grid(XY pan, float zoom, toolkit::Size area);

// The pixel size a PDF page of `size` board units is rendered at.
pdf::PixelSize picture_size(pdf::backend::PageSize size);

}  // namespace lab
