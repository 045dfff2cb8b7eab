// The board entity: construction, the change report, undo routing, the
// editing operations and the shared-content bookkeeping.
#include "scene/board/board.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/overloaded.h"
#include "scene/stage.h"
#include "scene/viewport.h"

namespace scene {

namespace {

namespace viewport = quro_core::scene::viewport;
namespace stage = quro_core::scene::stage;
namespace gesture = model::gesture;

constexpr std::chrono::nanoseconds kPollInterval{33'000'000};

bool board_is_text(const model::BoardObject& object) { return std::holds_alternative<model::Text>(object.content); }

// The id that a select-tool move or resize of one object, or a stage-window
// drag, works on.
std::optional<Uuid> dragged_one(const model::Gesture& gesture) {
  if (const auto* transform = std::get_if<gesture::Transform>(&gesture)) return transform->object;
  if (const auto* window = std::get_if<gesture::StageWindow>(&gesture)) return window->window;
  return std::nullopt;
}

// Holds the board weakly, so the loop doesn't keep it alive: once the board is gone the update
// yields nothing and the coroutine ends at its next tick.
toolkit::Task<void> board_poll_loop(toolkit::WeakEntity<Board> board, toolkit::App& app) {
  while (true) {
    co_await app.timer(kPollInterval);
    auto going = board.update(app, [](Board& self, toolkit::Context<Board>& cx) {
      self.poll(cx);
      // The flag is cleared in the same update that ends the loop. If it stayed true, keep_polling
      // would take the loop for running and videos added later would never be polled.
      if (self.videos.empty() && self.webs.empty()) self.polling = false;
      return self.polling;
    });
    if (!going || !*going) co_return;
  }
}

}  // namespace

Board Board::create(toolkit::Context<Board>& cx) {
  Board board;
  board.focus = cx.focus_handle();
  board.polled_at = cx.app().clock().now();
  cx.on_release([](Board& self, toolkit::App&) {
    // Pictures and tiles are plain shared rasters: dropping the board's
    // references releases them (a render still in flight drops its own).
    self.images.clear();
    self.ink.ink_tiles.clear();
    self.ink.meshes.clear();
    self.ink.paths.clear();
  });
  return board;
}

void Board::poll(toolkit::Context<Board>& cx) { poll_videos(cx); }

void Board::keep_polling(toolkit::Context<Board>& cx) {
  // The flag admits one loop at a time; a second would poll every player twice per interval.
  if (polling || (videos.empty() && webs.empty())) return;
  polling = true;
  cx.spawn([](toolkit::WeakEntity<Board> self, toolkit::App& app) { return board_poll_loop(std::move(self), app); })
      .detach();
}

void Board::finish_gesture() { model.finish(); }

// Drops ids that have left the document or are locked for this participant, keeping the order of
// the rest. The model is written to only when something was dropped.
void Board::keep_selection() {
  std::vector<Uuid> kept;
  for (const Uuid& id : model.selection()) {
    if (model.doc.get(id) != nullptr && !object_locked(id)) kept.push_back(id);
  }
  if (kept != model.selection()) model.set_selection(std::move(kept));
}

// The common end of the editing operations: brings everything derived from the document back in
// line with it, then tells subscribers and asks for a repaint. Call it after the edit, since each
// step reads the document as it now stands.
void Board::changed(toolkit::Context<Board>& cx) {
  // With nothing targeted, ink_touched decides whether undo goes to the ink or the layout history,
  // so it follows the kind of the targeted object. A target that is neither shared ink nor shared
  // layout leaves it as it was.
  if (const auto& target = model.target()) {
    if (shared_inks.contains(*target)) {
      ink_touched = true;
    } else if (shared_layout.contains(*target)) {
      ink_touched = false;
    }
  }
  std::erase_if(model.doc.views, [&](const auto& entry) { return model.doc.get(entry.first) == nullptr; });
  keep_selection();
  // A local picture leaves memory once no edit could bring it back.
  release_pictures();
  reconcile_webs();
  reconcile_videos();
  // Comes after both reconcile steps, because it looks at the web and video maps they bring up to
  // date.
  keep_polling(cx);
  cx.emit(Changed{});
  cx.notify();
}

void Board::finish(toolkit::Context<Board>& cx) {
  // A stroke drawn in a class is a shared edit to ink like any other, so
  // the next undo with nothing selected takes it back.
  if (std::holds_alternative<gesture::Stroke>(model.gesture()) && ink_allowed != Policy::Unset) ink_touched = true;
  // The gesture's kind has to be read before finish_gesture closes it. One shared stroke among the
  // moved objects is enough to send the next untargeted undo to the ink history.
  if (std::holds_alternative<gesture::MoveSelection>(model.gesture()) && !shared_inks.empty()) {
    for (const Uuid& id : model.selection()) {
      if (shared_inks.contains(id)) ink_touched = true;
    }
  }
  finish_gesture();
  changed(cx);
}

// Picks the one history that the step belongs to. The board's own history is stepped here; for the
// shared ink and layout histories only an event goes out, and the document stays as it is until
// the subscriber answers. Text being typed and an open gesture are closed first, so that they
// count as edits before the route is chosen.
void Board::undo(bool redo, toolkit::Context<Board>& cx) {
  commit_text(cx);
  finish_gesture();
  // A selected object that an undo took off the board selects nothing:
  // it would otherwise send every later undo to the history it came from.
  if (const auto& chosen = model.target(); chosen && model.doc.get(*chosen) == nullptr) model.set_target(std::nullopt);
  const auto& target = model.target();
  const model::BoardObject* selected = target ? model.doc.get(*target) : nullptr;
  enum class Route { Ink, Layout, Local };
  Route route = Route::Local;
  const Tool tool = model.tool();
  // Text edits keep undo in the board's own history only while it holds an
  // edit to take back (or bring back); past them undo goes on to the shared
  // histories instead of doing nothing.
  const bool local_left = redo ? !model.doc.redo_stack().empty() : !model.doc.undo_stack().empty();
  // The order of these tests matters, as the first match wins. In a shared room with nothing
  // targeted and no local text edit, the pen tool leads to Ink; the select tool leads to Layout,
  // or to Ink if ink_touched is set.
  if (text_undo && local_left && (!target || (selected != nullptr && board_is_text(*selected)))) {
    route = Route::Local;
  } else if ((tool == Tool::Eraser || tool == Tool::BoxSelect) && !ink_touched) {
    route = Route::Local;
  } else if (ink_allowed == Policy::Unset) {
    route = Route::Local;
  } else if (target) {
    if (shared_inks.contains(*target)) {
      route = Route::Ink;
    } else if (selected != nullptr && board_is_text(*selected)) {
      route = Route::Local;
    } else {
      route = Route::Layout;
    }
  } else if ((tool != Tool::Text && tool != Tool::Select && tool != Tool::Pan) || ink_touched) {
    route = Route::Ink;
  } else {
    route = Route::Layout;
  }
  if (route == Route::Layout) {
    // Layout holds only if there is shared material to act on: the target itself, or any item when
    // nothing is targeted. A targeted picture that exists only on this board therefore falls back
    // to Local.
    const bool shared = target ? shared_layout.contains(*target) : !shared_layout.empty();
    // With no shared material to take back and nothing of its own, the
    // board's shared strokes are what an undo can still reach.
    if (!shared) route = !target && !local_left && !shared_inks.empty() ? Route::Ink : Route::Local;
  }
  switch (route) {
    case Route::Ink:
      // Keeps a run of undos in one history: with nothing targeted and the select tool, the next
      // call reads this flag and comes to Ink again.
      ink_touched = true;
      cx.emit(Changed{});
      cx.emit(InkUndo{redo});
      return;
    case Route::Layout:
      ink_touched = false;
      cx.emit(Changed{});
      cx.emit(LayoutUndo{redo});
      return;
    case Route::Local:
      if (redo) {
        model.doc.redo();
      } else {
        model.doc.undo();
      }
      changed(cx);
      return;
  }
}

// Turns a PDF by `delta` pages. If the object has a reading view, only that view moves and PdfRead
// reports it; otherwise the page stored in the document changes. Unknown ids and objects that
// aren't PDFs are ignored.
void Board::page(const Uuid& id, std::int64_t delta, toolkit::Context<Board>& cx) {
  if (!pdf_paging) return;
  // A shared PDF without a reading view is read once with no zoom and no movement, so that the
  // turn can go to a view of its own instead of the page in the document.
  if (shared_layout.contains(id) && !model.doc.views.contains(id)) {
    (void)model.doc.read_pdf(id, std::nullopt, 0, 0);
  }
  const model::BoardObject* object = model.doc.get(id);
  if (object == nullptr) return;
  const auto* pdf = std::get_if<model::Pdf>(&object->content);
  if (pdf == nullptr) return;
  auto view = model.doc.views.find(id);
  const std::size_t current = view != model.doc.views.end() ? view->second.page() : pdf->page;
  std::size_t target = current;
  if (delta < 0) {
    // Negating the smallest 64-bit value would overflow, so one is added before the negation and
    // again after it: -3 becomes 2, then 3. From page 5 that leads to page 2, from page 2 it stops
    // at 0.
    const auto down = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    target = down > current ? 0 : current - down;
  } else {
    const auto up = static_cast<std::uint64_t>(delta);
    // Saturates instead of wrapping round, so a huge step forward can't end up on an early page.
    target = up > std::numeric_limits<std::size_t>::max() - current ? std::numeric_limits<std::size_t>::max() : current + up;
  }
  if (view != model.doc.views.end()) {
    // The closed stroke joins the objects, which may move them all.
    const model::Frame frame = object->frame;
    finish_gesture();
    // Looked up again because finishing the gesture may have changed the views, and the earlier
    // iterator could then be stale.
    view = model.doc.views.find(id);
    if (view == model.doc.views.end()) return;
    view->second.go_to(std::min(target, view->second.layout().page_count() - 1), frame);
    cx.emit(PdfRead{view->second.page(), view->second.page_anchor(), view->second.view_anchor(), view->second.zoom(), id});
    changed(cx);
    return;
  }
  // The lock guards only the page kept in the document. A locked shared PDF with a reading view
  // has already been turned above.
  if (object_locked(id)) return;
  finish_gesture();
  model.doc.pdf_page(id, target);
  changed(cx);
}

// Brings an object above the others and answers whether it moved. Marks, locked objects and
// unknown ids are refused.
bool Board::raise(const Uuid& id) {
  // Only the topmost object that isn't a mark is compared. If it is the one asked for, nothing is
  // done and the document isn't touched.
  for (auto it = model.doc.objects.rbegin(); it != model.doc.objects.rend(); ++it) {
    if (model::is_mark(*it)) continue;
    if (it->id == id) return false;
    break;
  }
  const model::BoardObject* object = model.doc.get(id);
  if (object == nullptr || model::is_mark(*object) || object_locked(id)) return false;
  model.doc.bring_front(id);
  return true;
}

// Adds an object, targets it and returns its id. Position, width and height are in board units, so
// the size on screen depends on the zoom.
Uuid Board::insert(model::Content content, std::string name, std::optional<model::XY> position, float width,
                   float height, toolkit::Context<Board>& cx) {
  finish_gesture();
  model::XY at;
  if (position) {
    at = *position;
  } else {
    // Without a position, objects cascade in steps that repeat after five, and the screen offset
    // is converted to a board point. With 7 objects k is 2; at zoom 1 with no pan or inset that
    // gives (132, 116), and at zoom 2 (66, 58), the same place on screen.
    const auto k = static_cast<float>(model.doc.objects.size() % 5);
    const float zoom = model.zoom();
    at = {(left_inset + 60 + 36 * k - model.pan().x) / zoom, (60 + 28 * k - model.pan().y) / zoom};
  }
  const Uuid id = model.doc.insert(std::move(content), std::move(name), model::Frame{at, {width, height}}, std::nullopt);
  model.set_target(id);
  changed(cx);
  return id;
}

// A box selection takes precedence over the target; only without one is the targeted object
// removed.
void Board::remove(toolkit::Context<Board>& cx) {
  if (!model.selection().empty()) {
    finish_gesture();
    // Runs again after the gesture is closed, so that locked or vanished ids are not in the list
    // handed to remove_all.
    keep_selection();
    std::vector<Uuid> ids = model.selection();
    model.set_selection({});
    for (const Uuid& id : ids) {
      if (shared_inks.contains(id)) ink_touched = true;
    }
    model.doc.remove_all(ids);
    changed(cx);
  } else if (model.target()) {
    // A copy: removing clears the target the id would otherwise refer to.
    const Uuid target = *model.target();
    remove_object(target, cx);
  }
}

void Board::remove_object(const Uuid& id, toolkit::Context<Board>& cx) {
  if (object_locked(id)) return;
  finish_gesture();
  // Cleared before changed() runs, which would otherwise look at the removed object when it sets
  // ink_touched, and would overrule the value set on the next line.
  if (model.target() == id) model.set_target(std::nullopt);
  ink_touched = shared_inks.contains(id);
  model.doc.remove(id);
  changed(cx);
}

void Board::resize(float factor, toolkit::Context<Board>& cx) {
  const auto target = model.target();
  // A locked target returns before the gesture is touched. With no target at all the gesture is
  // still finished and the change reported.
  if (target && object_locked(*target)) return;
  finish_gesture();
  if (target) model.doc.resize(*target, factor);
  changed(cx);
}

// Unlike raise, this doesn't check whether the target is already on top.
void Board::bring_front(toolkit::Context<Board>& cx) {
  const auto target = model.target();
  if (target && object_locked(*target)) return;
  finish_gesture();
  if (target) model.doc.bring_front(*target);
  changed(cx);
}

// Switching the tools off saves the text being typed and closes the gesture before the tool
// changes to Select. Switching them on again leaves Select in place. A call with the current state
// sends no event.
void Board::set_tools(bool enabled, toolkit::Context<Board>& cx) {
  if (enabled == tools_enabled) return;
  tools_enabled = enabled;
  if (!enabled) {
    commit_text(cx);
    finish_gesture();
    model.set_tool(Tool::Select);
  }
  cx.emit(Changed{});
  cx.notify();
}

Uuid Board::insert_live(model::LiveSource source, std::optional<model::Frame> rect, toolkit::Context<Board>& cx) {
  finish_gesture();
  const Uuid id = Uuid::v4(model.doc.random());
  // A given rectangle goes through stage::inside, while without one the stage picks the place.
  // Live windows are kept in a list of their own, apart from the document's objects, and inserting
  // one doesn't target it.
  const model::Frame frame = rect ? stage::inside(model, *rect) : stage::open_window(model, std::nullopt);
  model.doc.windows.push_back(quro_core::scene::stage::VideoWindow{id, std::move(source), frame});
  changed(cx);
  return id;
}

void Board::remove_window(const Uuid& id, toolkit::Context<Board>& cx) {
  if (object_locked(id)) return;
  finish_gesture();
  std::erase_if(model.doc.windows, [&](const auto& window) { return window.id == id; });
  changed(cx);
}

// Replaces the whole list of minimized objects. The comparison includes the order, so the same ids
// in another order count as a change.
void Board::set_minimized(std::vector<Uuid> ids, toolkit::Context<Board>& cx) {
  if (ids == model.doc.minimized) return;
  IdSet newly;
  for (const Uuid& id : ids) {
    if (std::find(model.doc.minimized.begin(), model.doc.minimized.end(), id) == model.doc.minimized.end()) newly.insert(id);
  }
  // Only a move or resize of an object that is being minimized now is closed; a gesture on
  // anything else goes on.
  if (const auto* transform = std::get_if<gesture::Transform>(&model.gesture());
      transform != nullptr && newly.contains(transform->object)) {
    finish_gesture();
  }
  if (model.target() && newly.contains(*model.target())) model.set_target(std::nullopt);
  model.doc.minimized = std::move(ids);
  if (model.reconcile_active_ink()) cx.emit(Changed{});
  cx.notify();
}

// Rebuilds the list without `id` and, when minimizing, puts it at the end, so an id already listed
// moves there. Marks and unknown ids are never added.
void Board::minimize(const Uuid& id, bool minimized, toolkit::Context<Board>& cx) {
  std::vector<Uuid> list;
  for (const Uuid& other : model.doc.minimized) {
    if (other != id) list.push_back(other);
  }
  if (minimized) {
    const model::BoardObject* object = model.doc.get(id);
    if (object != nullptr && !model::is_mark(*object)) list.push_back(id);
    set_minimized(std::move(list), cx);
  } else {
    set_minimized(std::move(list), cx);
    // Restoring targets the object only if it had to be raised. One that was already on top leaves
    // the target as it was.
    if (raise(id)) model.set_target(id);
  }
  changed(cx);
}

// Sets zoom and pan so that the objects on the first visible page fill the canvas. Pages are 1000
// board units high. Under a shared view it does nothing.
void Board::fit_content(toolkit::Context<Board>& cx) {
  if (model.shared_view()) return;
  finish_gesture();
  const float top = static_cast<float>(viewport::visible_pages(model).first) * 1000;
  std::vector<model::Frame> frames;
  for (const auto& object : model.doc.objects) {
    const auto frame = model.doc.frame(object);
    // Any overlap with the page counts, and the object's whole frame is then fitted, even the part
    // beyond the page. A frame that ends exactly at the page's top edge is left out.
    if (frame && frame->position.y < top + 1000 && top < frame->position.y + frame->size.y) frames.push_back(*frame);
  }
  const float available_w = bounds.size.width - 110 - left_inset;
  const float available_h = bounds.size.height - 100;
  if (frames.empty()) {
    // An empty page is fitted by height: a canvas 900 high leaves 800, so the zoom is 0.8, and
    // page index 2 (top 2000) gets a vertical pan of -1600.
    const float zoom = std::clamp(std::max(available_h, 1.0f) / 1000, 0.2f, 2.0f);
    model.set_view({0, -top * zoom}, zoom);
  } else if (available_w > 0 && available_h > 0) {
    // NaN stands for "no edge yet". This relies on min_of and max_of returning the other operand
    // when one is NaN; with a plain comparison the box could stay NaN.
    float left = std::numeric_limits<float>::quiet_NaN();
    float upper = left;
    float right = left;
    float bottom = left;
    for (const auto& frame : frames) {
      left = model::min_of(left, frame.position.x);
      upper = model::min_of(upper, frame.position.y);
      right = model::max_of(right, frame.far().x);
      bottom = model::max_of(bottom, frame.far().y);
    }
    // At least 1, so that content without extent doesn't divide by zero below.
    const float width = model::max_of(right - left, 1);
    const float height = model::max_of(bottom - upper, 1);
    // With 1100 × 800 available, no inset and content from (100, 50) to (600, 450), the ratios are
    // 2.2 and 2, so the zoom is 2. The pan becomes (-120, -50), which shows the content from x 80
    // to 1080 and y 50 to 850.
    const float zoom = std::clamp(std::min(available_w / width, available_h / height), 0.25f, 2.0f);
    const float x = left_inset + 30 + (available_w - width * zoom) / 2 - left * zoom;
    const float y = (available_h - height * zoom) / 2 + 50 - upper * zoom;
    model.set_view({x, y}, zoom);
  }
  viewport::clamp_scroll(model);
  changed(cx);
}

// --- shared content -------------------------------------------------------------

void Board::apply_shared(std::span<const SharedItem> items, bool editable,
                         const std::unordered_map<Uuid, model::LiveSource, model::UuidHash>& live_sources,
                         toolkit::Context<Board>& cx) {
  // Makes the board match the shared layout: drops items that have gone, moves or adds the rest
  // and puts them in the given order. Local objects keep their places, and a drag under way
  // survives if it is still permitted. The old shared_layout is needed until the end to tell what
  // has gone.
  layout_editable = editable;
  IdSet fresh;
  for (const auto& item : items) fresh.insert(item.id);
  IdSet gone;
  for (const Uuid& id : shared_layout) {
    if (!fresh.contains(id)) gone.insert(id);
  }
  // A drag is abandoned, not finished, when its object has left the layout or the layout may no
  // longer be edited.
  if (const auto dragged = dragged_one(model.gesture())) {
    if (gone.contains(*dragged) || (!layout_editable && fresh.contains(*dragged))) model.abandon();
  }
  if (model.target() && gone.contains(*model.target())) model.set_target(std::nullopt);
  // Objects attached to an item that has gone, such as ink on a page, go with it.
  std::erase_if(model.doc.objects, [&](const model::BoardObject& object) {
    return gone.contains(object.id) || (object.attachment && gone.contains(object.attachment->parent));
  });
  for (const Uuid& id : gone) model.doc.views.erase(id);
  // Covers the items shared before as well as those shared now, so that the board's own undo
  // doesn't step through changes that belong to the shared layout.
  IdSet history = fresh;
  history.insert(shared_layout.begin(), shared_layout.end());
  model.doc.forget_history(history);

  // Asked again because the drag may just have been abandoned. One that goes on keeps its local
  // frame below, so the object doesn't jump away from the pointer.
  const auto dragged = dragged_one(model.gesture());
  std::vector<quro_core::scene::stage::VideoWindow> windows;
  for (const auto& item : items) {
    if (item.live) {
      model::LiveSource source;
      if (auto found = live_sources.find(item.resource); found != live_sources.end()) {
        source = found->second;
      } else {
        // A live source that isn't in the table yet is identified by the resource id in text form.
        source.participant = item.resource.to_string();
      }
      model::Frame frame = item.placement;
      if (dragged == item.id && std::holds_alternative<gesture::StageWindow>(model.gesture())) {
        for (const auto& window : model.doc.windows) {
          if (window.id == item.id) frame = window.frame;
        }
      }
      windows.push_back({item.id, std::move(source), frame});
      continue;
    }
    // An object already on the board keeps its content and name and takes only the new placement.
    if (model::BoardObject* object = model.doc.get_mut(item.id)) {
      const bool moving_it = dragged == item.id && std::holds_alternative<gesture::Transform>(model.gesture());
      if (!moving_it) object->frame = item.placement;
    } else {
      model::Content content = shared_content(item.resource);
      std::string name = item.label;
      if (name == kSharedMaterialName && std::holds_alternative<model::Pdf>(content)) name = kSharedPdfName;
      if (name == kSharedMaterialName && std::holds_alternative<model::Video>(content)) name = kSharedVideoName;
      model.doc.objects.push_back(model::BoardObject{item.id, std::move(name), std::move(content), item.placement, std::nullopt});
    }
  }
  // Replaced only after the loop, which still reads the dragged window's frame from the old list.
  model.doc.windows = std::move(windows);

  std::vector<model::BoardObject> copies;
  for (const auto& item : items) {
    if (const model::BoardObject* object = model.doc.get(item.id)) copies.push_back(*object);
  }
  // Shared objects are dealt out in layout order over the slots they hold together, and local ones
  // stay where they are. Objects B, x, A with the layout A, B become A, x, B.
  std::size_t next = 0;
  for (auto& object : model.doc.objects) {
    if (next < copies.size() && fresh.contains(object.id)) object = copies[next++];
  }
  // The objects were overwritten in place, past the document's own operations, so it has to be
  // told.
  model.doc.rewrote_objects();
  model.doc.layer();
  shared_layout = std::move(fresh);
  if (model.reconcile_active_ink()) cx.emit(Changed{});
  reconcile_videos();
  keep_polling(cx);
  cx.notify();
}

// Whether this participant is barred from editing the object. Each set that contains the id can
// lock it, and an id in none of them, even an unknown one, counts as unlocked.
bool Board::object_locked(const Uuid& id) const {
  if (policy_texts.contains(id)) {
    // Passing the text policy isn't the final word: the layout and ink checks below still apply.
    if (!(text_allowed == Policy::Allowed && !editable_texts.empty() && editable_texts.contains(id))) return true;
  }
  if (!layout_editable && shared_layout.contains(id)) return true;
  if (shared_inks.contains(id)) return editable_inks.empty() || !editable_inks.contains(id);
  return false;
}

// Pairs of object id and asset for the shared objects that overlap the canvas, topmost first.
// Merely touching an edge isn't overlap.
std::vector<std::pair<Uuid, Uuid>> Board::visible_shared_assets() const {
  std::vector<std::pair<Uuid, Uuid>> found;
  for (auto it = model.doc.objects.rbegin(); it != model.doc.objects.rend(); ++it) {
    if (!shared_layout.contains(it->id)) continue;
    const auto asset = model::asset_of(it->content);
    if (!asset) continue;
    const auto frame = model.doc.frame(*it);
    if (!frame) continue;
    const toolkit::Bounds rect = screen_rect(*frame);
    if (rect.left() < bounds.right() && bounds.left() < rect.right() && rect.top() < bounds.bottom() &&
        bounds.top() < rect.bottom()) {
      found.emplace_back(it->id, *asset);
    }
  }
  if (const auto& target = model.target()) {
    auto selected = std::find_if(found.begin(), found.end(), [&](const auto& entry) { return entry.first == *target; });
    // Moves the targeted object to the front and keeps the order of the others: a, b, c with c
    // targeted becomes c, a, b.
    if (selected != found.end()) std::rotate(found.begin(), selected, selected + 1);
  }
  return found;
}

// Frame and rank of each shared item. Windows are numbered before objects and local items don't
// count, so one shared window and two shared objects get 0, 1 and 2.
std::unordered_map<Uuid, std::pair<model::Frame, std::size_t>, model::UuidHash> Board::shared_frames() const {
  std::unordered_map<Uuid, std::pair<model::Frame, std::size_t>, model::UuidHash> frames;
  std::size_t index = 0;
  for (const auto& window : model.doc.windows) {
    if (shared_layout.contains(window.id)) frames[window.id] = {window.frame, index++};
  }
  for (const auto& object : model.doc.objects) {
    if (shared_layout.contains(object.id)) frames[object.id] = {object.frame, index++};
  }
  return frames;
}

// Width over height of what the object shows now, or nothing while that isn't known, as for a
// picture whose pixels haven't loaded. The result is limited to 0.1 to 10, so a 4000 × 100 picture
// gives 10 instead of 40.
std::optional<float> Board::content_aspect(const Uuid& id) const {
  const model::BoardObject* object = model.doc.get(id);
  if (object == nullptr) return std::nullopt;
  std::optional<float> ratio;
  if (const auto* pdf = std::get_if<model::Pdf>(&object->content)) {
    auto view = model.doc.views.find(id);
    // Pages may differ in shape, so the page open in the reading view counts before the one stored
    // in the document.
    const std::size_t page = view != model.doc.views.end() ? view->second.page() : pdf->page;
    if (page < pdf->sizes.size()) {
      const model::XY size = pdf->sizes[page];
      if (size.x > 0 && size.y > 0) ratio = size.x / size.y;
    }
  } else if (const auto* image = std::get_if<model::Image>(&object->content)) {
    auto found = images.find(image->asset);
    if (found != images.end() && found->second && found->second->width > 0 && found->second->height > 0) {
      ratio = static_cast<float>(found->second->width) / static_cast<float>(found->second->height);
    }
  }
  if (!ratio) ratio = media_aspect(*object);
  if (!ratio) return std::nullopt;
  return std::clamp(*ratio, 0.1f, 10.0f);
}

// A peer's live ink and pointer touch only the board where they were and
// where they are now.
void Board::set_remote_inks(std::vector<RemoteInk> inks, toolkit::Context<Board>& cx) {
  // Collected before the list is replaced, as the old strokes' areas must be repainted to clear
  // them. If any stroke can't be placed, the whole board is redrawn.
  std::vector<toolkit::Bounds> touched;
  bool whole = false;
  for (const auto* list : {&remote_inks, &inks}) {
    for (const RemoteInk& remote : *list) {
      if (const auto reach = ink_reach(remote)) {
        touched.push_back(*reach);
      } else {
        whole = true;
      }
    }
  }
  remote_inks = std::move(inks);
  if (whole) {
    redraw_board(cx, true);
  } else {
    redraw_areas(touched, cx, true);
  }
}

void Board::set_remote_pens(std::vector<quro_core::scene::pen_preview::RemotePen> pens, toolkit::Context<Board>& cx) {
  std::vector<toolkit::Bounds> touched;
  for (const auto* list : {&remote_pens, &pens}) {
    for (const auto& pen : *list) touched.push_back(pen_reach(pen));
  }
  remote_pens = std::move(pens);
  remote_pen_changes += 1;
  // Peers' pointers are elements over the canvas, so unlike live ink this isn't reported as a
  // change of pixels alone.
  redraw_areas(touched, cx);
}

// With the canvas at (100, 50), pan (20, -40) and zoom 2, a frame at (10, 30) of size 50 × 20
// shows at (140, 70) with size 100 × 40.
toolkit::Bounds Board::screen_rect(const model::Frame& frame) const {
  const float zoom = model.zoom();
  return {{bounds.origin.x + model.pan().x + frame.position.x * zoom, bounds.origin.y + model.pan().y + frame.position.y * zoom},
          {frame.size.x * zoom, frame.size.y * zoom}};
}

// Takes off only the canvas origin. Pan and zoom are still in the result, so it isn't a board
// point yet: with the canvas at (100, 50), the window point (140, 70) gives (40, 20).
model::XY Board::canvas_point(toolkit::Point window_point) const {
  return {window_point.x - bounds.origin.x, window_point.y - bounds.origin.y};
}

}  // namespace scene
