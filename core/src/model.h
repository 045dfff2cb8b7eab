// The point type of all board code, the board tool, and the local page board.
//
// `XY` is the plain pair of 32-bit floats that every board module uses for
// points, positions and sizes. `Tool` is the one-byte board tool shared by the
// local page board below and the scene board model (scene/model).
//
// The local page board (`BoardModel`) is a small drawing surface that lives
// only on this machine: a few pages of rectangular cards (pictures of material
// pages) and freehand strokes, with a pen, a card mover and a hand tool, a
// camera of pan and zoom, and undo and redo per page. The native media lab
// draws on it; nothing here is shared with other clients or stored.
//
// Limits: no operation fails. Non-finite pointer positions are ignored by
// `motion`, a non-finite zoom factor is ignored by `zoom_at`, and the zoom
// stays within [0.35, 2.5]. Plain values owned by one view on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace quro_core::model {

// A point or a size in board units (or view pixels, where a caller says so).
struct XY {
  float x = 0;
  float y = 0;

  // Component-wise and exact: NaN never equals anything.
  friend bool operator==(const XY&, const XY&) = default;
};

// The board tool. Text boxes are handled by the board view itself, so neither
// board model gives `Text` a gesture.
enum class Tool : std::uint8_t { Pen = 0, Eraser = 1, Text = 2, Select = 3, Pan = 4, BoxSelect = 5 };

// ---------------------------------------------------------------------------
// Local page board

// A rectangular picture on a page: top-left corner and size in board units.
struct Card {
  XY position;
  XY size;
};

// A freehand stroke. Without `card` its points are board coordinates; with a
// card they are relative to that card's position, and `material` names the
// material page the board showed when the stroke was begun.
struct Stroke {
  std::optional<std::size_t> card;
  std::optional<std::size_t> material;
  std::vector<XY> points;
  std::uint32_t color = 0;  // 0xRRGGBB
  float width = 0;
};

// One undoable change of a page.
namespace page_edit {
struct Add {
  Stroke stroke;
};
struct Move {
  std::size_t card = 0;
  XY from;
  XY to;
};
struct Clear {
  std::vector<Stroke> strokes;
};
}  // namespace page_edit
using PageEdit = std::variant<page_edit::Add, page_edit::Move, page_edit::Clear>;

// One page: its cards and strokes with their own history. `revision` is raised
// by every change of the page, undo and redo included.
struct Page {
  std::vector<Card> cards;
  std::vector<Stroke> strokes;
  std::vector<PageEdit> undo_stack;  // newest last
  std::vector<PageEdit> redo_stack;  // newest last
  std::uint64_t revision = 0;

  // Appends a copy of `stroke` and commits an Add edit holding it.
  void add(const Stroke& stroke);
  // Pushes `edit` on the undo stack, empties the redo stack, raises `revision`.
  void commit(PageEdit edit);
  // One step back; nothing when the undo stack is empty. Undoing an Add drops
  // the page's last stroke, which is the added one while strokes change only
  // through edits.
  void undo();
  // One step forward; nothing when the redo stack is empty.
  void redo();
  // Moves every stroke into one Clear edit; nothing when there are no strokes.
  void clear();
};

// The gesture in progress on the page board.
namespace page_gesture {
struct Idle {};
struct Draw {
  Stroke stroke;
};
struct MoveCard {
  std::size_t card = 0;
  XY from;  // the card's position when the gesture began
  XY grab;  // the pointer's offset from the card's position
};
struct Pan {
  XY start_pan;
  XY start_pointer;
};
}  // namespace page_gesture
using PageGesture =
    std::variant<page_gesture::Idle, page_gesture::Draw, page_gesture::MoveCard, page_gesture::Pan>;

// The local page board. View points map to board points as
// b = (w - pan) * (1 / zoom), per component in single precision.
//
// The pages, the current page and the zoom are private: `current` indexes
// the pages by the current page, and the camera divides by the zoom, so they
// change only through the operations below. The other fields are settings and
// state that the operations accept at any value.
class BoardModel {
 public:
  std::optional<std::size_t> selected;  // the card last picked with Select
  std::optional<std::size_t> material;  // the material page shown on card 0
  PageGesture gesture = page_gesture::Idle{};
  XY pan;
  std::uint32_t color = 0xD36555;
  float width = 3;
  Tool tool = Tool::Pen;

  // Three pages, each with the same three cards, no strokes; tool Pen.
  BoardModel();
  // The default board with one page per size, each holding one card at
  // (50, 38) of that size. An empty list gives one page without cards.
  [[nodiscard]] static BoardModel for_pdf(const std::vector<XY>& sizes);

  // Ends the gesture in progress, then starts one by tool at view point `w`.
  void begin(XY w);
  // Continues the gesture; ignored unless both components are finite.
  void motion(XY w);
  // Ends the gesture: a drawn stroke is added (one point is kept), a moved
  // card commits a Move edit when its position changed.
  void finish();
  // Zooms about view point `w` so that the board point under it stays there.
  void zoom_at(XY w, float factor);
  // Sets the zoom outright, clamped to [0.35, 2.5]; a non-finite value is
  // ignored. The pan is left as it is: a caller fitting the view sets both.
  void set_zoom(float zoom);
  void set_tool(Tool tool);
  // Shows page min(index, pages - 1) and clears the selection.
  void change_page(std::size_t index);
  // Sets the material page and resizes card 0 of the current page to it.
  void set_material_page(std::size_t material_page, float card_width, float card_height);
  // Places a card at (100, 90) when no material is shown and the current page
  // has no card; returns whether it did.
  bool insert_pdf_card(float card_width, float card_height);
  // Adds 100 strokes of 80 points each to card 0 of the current page, each
  // with its own Add edit: a load test for dense ink.
  void stress();

  // Every page, at least one.
  [[nodiscard]] const std::vector<Page>& pages() const { return pages_; }
  // The index of the current page, below the number of pages.
  [[nodiscard]] std::size_t page() const { return page_; }
  [[nodiscard]] Page& current() { return pages_[page_]; }
  [[nodiscard]] const Page& current() const { return pages_[page_]; }
  // View units per board unit, 0.35 to 2.5.
  [[nodiscard]] float zoom() const { return zoom_; }
  // The board point under view point `w`.
  [[nodiscard]] XY board_point(XY w) const;

 private:
  std::vector<Page> pages_;
  std::size_t page_ = 0;
  float zoom_ = 1;
};

}  // namespace quro_core::model
