/*
 * Pointer input drives one gesture at a time: `begin` picks it by tool, `motion` updates it and
 * `finish` turns it into an edit on the current page. Each page replays its edits through an undo
 * and a redo stack, and an edit sits on exactly one of them. Pointer positions arrive in view
 * units and are converted through pan and zoom before they touch cards or strokes. Most operations
 * that change the tool, page or zoom call `finish` first, so a half-done gesture is committed
 * under the settings it began with.
 */
#include "model.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quro_core::model {
namespace {

// The lower limit above zero also keeps the division by the zoom finite.
constexpr float kMinZoom = 0.35f;
constexpr float kMaxZoom = 2.5f;

// Edges count as inside: a card at (50, 38) of size 465 by 510 covers x from 50 to 515 and y from
// 38 to 548. A NaN coordinate fails the comparisons and hits no card.
bool is_under(const Card& card, XY point) {
  return card.position.x <= point.x && point.x <= card.position.x + card.size.x &&
         card.position.y <= point.y && point.y <= card.position.y + card.size.y;
}

// The topmost card under `point`: later cards lie above earlier ones.
std::optional<std::size_t> card_under(const Page& page, XY point) {
  // The test comes before the decrement, so three cards are visited as 2, 1, 0 and an empty page
  // ends the loop without wrapping the unsigned index.
  for (std::size_t index = page.cards.size(); index-- > 0;) {
    if (is_under(page.cards[index], point)) return index;
  }
  return std::nullopt;
}

Page page_with_cards(std::vector<Card> cards) {
  Page page;
  page.cards = std::move(cards);
  return page;
}

}  // namespace

void Page::add(const Stroke& stroke) {
  strokes.push_back(stroke);
  commit(page_edit::Add{stroke});
}

// Only records the edit; the caller has already applied it to the page. The redo stack is emptied
// because its edits assume the page as it was before this change.
void Page::commit(PageEdit edit) {
  undo_stack.push_back(std::move(edit));
  redo_stack.clear();
  ++revision;
}

void Page::undo() {
  if (undo_stack.empty()) return;
  PageEdit edit = std::move(undo_stack.back());
  undo_stack.pop_back();
  if (std::holds_alternative<page_edit::Add>(edit)) {
    if (!strokes.empty()) strokes.pop_back();
  } else if (const auto* move = std::get_if<page_edit::Move>(&edit)) {
    if (move->card < cards.size()) cards[move->card].position = move->from;
  } else if (const auto* clear = std::get_if<page_edit::Clear>(&edit)) {
    // Copied, not moved: the edit goes on to the redo stack and must still hold the strokes when
    // it is undone again.
    strokes = clear->strokes;
  }
  redo_stack.push_back(std::move(edit));
  ++revision;
}

void Page::redo() {
  if (redo_stack.empty()) return;
  PageEdit edit = std::move(redo_stack.back());
  redo_stack.pop_back();
  if (const auto* add = std::get_if<page_edit::Add>(&edit)) {
    strokes.push_back(add->stroke);
  } else if (const auto* move = std::get_if<page_edit::Move>(&edit)) {
    if (move->card < cards.size()) cards[move->card].position = move->to;
  } else if (std::holds_alternative<page_edit::Clear>(edit)) {
    strokes.clear();
  }
  undo_stack.push_back(std::move(edit));
  ++revision;
}

void Page::clear() {
  if (strokes.empty()) return;
  // The exchange empties the page and hands its strokes to the edit without copying them.
  commit(page_edit::Clear{std::exchange(strokes, {})});
}

BoardModel::BoardModel() {
  const std::vector<Card> cards{
      {{50, 38}, {465, 510}},
      {{560, 95}, {235, 170}},
      {{560, 315}, {235, 160}},
  };
  pages_.assign(3, page_with_cards(cards));
}

BoardModel BoardModel::for_pdf(const std::vector<XY>& sizes) {
  BoardModel board;
  board.pages_.clear();
  for (const XY& size : sizes) board.pages_.push_back(page_with_cards({Card{{50, 38}, size}}));
  // A board always has a page; an empty list is not a PDF anyone opens, but
  // it must not leave the board without one.
  if (board.pages_.empty()) board.pages_.emplace_back();
  return board;
}

// With pan (100, 50) and zoom 2, view point (300, 250) maps to board point (100, 100).
XY BoardModel::board_point(XY w) const {
  const float scale = 1.0f / zoom_;
  return {(w.x - pan.x) * scale, (w.y - pan.y) * scale};
}

void BoardModel::begin(XY w) {
  // Commits a gesture that never got its `finish`, before the new one overwrites it.
  finish();
  const XY b = board_point(w);
  Page& page_now = current();
  switch (tool) {
    case Tool::Pen: {
      Stroke stroke;
      stroke.color = color;
      stroke.width = width;
      if (auto card = card_under(page_now, b)) {
        const XY origin = page_now.cards[*card].position;
        stroke.card = card;
        stroke.material = material;
        // Relative to the card, so moving the card needs no change to the points: board point (60,
        // 48) on a card at (50, 38) is stored as (10, 10).
        stroke.points.push_back({b.x - origin.x, b.y - origin.y});
      } else {
        stroke.points.push_back(b);
      }
      gesture = page_gesture::Draw{std::move(stroke)};
      break;
    }
    case Tool::Select: {
      // A press on empty board clears the selection and leaves the gesture idle.
      selected = card_under(page_now, b);
      if (selected) {
        const XY position = page_now.cards[*selected].position;
        gesture = page_gesture::MoveCard{*selected, position, {b.x - position.x, b.y - position.y}};
      }
      break;
    }
    case Tool::Pan:
      // Keeps the pointer in view units, because a board point would shift with the very pan that
      // this gesture changes.
      gesture = page_gesture::Pan{pan, w};
      break;
    case Tool::Eraser:
    case Tool::Text:
    case Tool::BoxSelect:
      break;
  }
}

void BoardModel::motion(XY w) {
  if (!std::isfinite(w.x) || !std::isfinite(w.y)) return;
  const XY b = board_point(w);
  Page& page_now = current();
  if (auto* draw = std::get_if<page_gesture::Draw>(&gesture)) {
    XY point = b;
    // The stroke stays bound to the card it began on, even when the pointer leaves that card.
    if (draw->stroke.card && *draw->stroke.card < page_now.cards.size()) {
      const XY origin = page_now.cards[*draw->stroke.card].position;
      point = {b.x - origin.x, b.y - origin.y};
    }
    // Every distinct pointer position is kept; only exact repeats are dropped.
    if (draw->stroke.points.empty() || !(draw->stroke.points.back() == point)) {
      draw->stroke.points.push_back(point);
    }
  } else if (auto* move = std::get_if<page_gesture::MoveCard>(&gesture)) {
    if (move->card < page_now.cards.size()) {
      // Moves the card live from the absolute pointer position, so rounding does not add up.
      // History is not touched until `finish`.
      page_now.cards[move->card].position = {b.x - move->grab.x, b.y - move->grab.y};
      ++page_now.revision;
    }
  } else if (auto* drag = std::get_if<page_gesture::Pan>(&gesture)) {
    pan = {drag->start_pan.x + (w.x - drag->start_pointer.x),
           drag->start_pan.y + (w.y - drag->start_pointer.y)};
  }
}

void BoardModel::finish() {
  // Setting the gesture to idle first makes a second call do nothing, so other operations can call
  // this freely.
  PageGesture ended = std::exchange(gesture, page_gesture::Idle{});
  Page& page_now = current();
  if (auto* draw = std::get_if<page_gesture::Draw>(&ended)) {
    page_now.add(draw->stroke);
  } else if (auto* move = std::get_if<page_gesture::MoveCard>(&ended)) {
    if (move->card < page_now.cards.size()) {
      const XY now = page_now.cards[move->card].position;
      // A click without a drag, or a drag back to the start, leaves no undo step.
      if (now.x != move->from.x || now.y != move->from.y) {
        page_now.commit(page_edit::Move{move->card, move->from, now});
      }
    }
  }
}

void BoardModel::zoom_at(XY w, float factor) {
  finish();
  if (!std::isfinite(factor)) return;
  const float next = std::clamp(factor * zoom_, kMinZoom, kMaxZoom);
  const float inverse = 1.0f / zoom_;
  // Uses the clamped zoom and the old inverse, so `zoom_` may change only afterwards. At zoom 1
  // and pan 100, doubling about x = 300 gives pan 300 - 200 * 2 = -100; board x under the pointer
  // is 200 before and (300 + 100) / 2 = 200 after.
  pan = {w.x - (w.x - pan.x) * inverse * next, w.y - (w.y - pan.y) * inverse * next};
  zoom_ = next;
}

void BoardModel::set_zoom(float zoom) {
  if (!std::isfinite(zoom)) return;
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
}

void BoardModel::set_tool(Tool next) {
  finish();
  tool = next;
}

void BoardModel::change_page(std::size_t index) {
  // Must run before `page_` changes, since `finish` commits to the current page. The selection is
  // dropped below because it indexes the old page's cards.
  finish();
  page_ = std::min(index, pages_.size() - 1);
  selected.reset();
}

// Raises the revision without a history entry, so undo does not restore the old size. Existing
// strokes keep their points unscaled.
void BoardModel::set_material_page(std::size_t material_page, float card_width, float card_height) {
  finish();
  material = material_page;
  Page& page_now = current();
  if (!page_now.cards.empty()) page_now.cards[0].size = {card_width, card_height};
  ++page_now.revision;
}

bool BoardModel::insert_pdf_card(float card_width, float card_height) {
  // Tested before `finish`, so a refused call leaves the gesture running. `material` belongs to
  // the whole board, so once it is set, further inserts are refused on other pages too.
  if (material || !current().cards.empty()) return false;
  finish();
  Page& page_now = current();
  page_now.cards.push_back({{100, 90}, {card_width, card_height}});
  material = 0;
  ++page_now.revision;
  return true;
}

void BoardModel::stress() {
  finish();
  static constexpr std::uint32_t kColors[3] = {0x648C77, 0x6D90B0, 0xC7A36C};
  Page& page_now = current();
  for (int c = 0; c < 100; ++c) {
    Stroke stroke;
    stroke.card = 0;
    stroke.material = material;
    stroke.color = kColors[c % 3];
    stroke.width = 1.3f;
    stroke.points.reserve(80);
    for (int i = 0; i < 80; ++i) {
      const float fi = static_cast<float>(i);
      const float fc = static_cast<float>(c);
      const float wave = std::sin(0.18f * fi + 0.35f * fc);
      // Points span x from 24 to 419 and y within 72 to 439, inside the default first card of 465
      // by 510. Rows repeat after 40 strokes with a shifted wave.
      stroke.points.push_back(
          {5.0f * fi + 24.0f, 8.0f * wave + 9.0f * static_cast<float>(c % 40) + 80.0f});
    }
    page_now.add(stroke);
  }
}

}  // namespace quro_core::model
