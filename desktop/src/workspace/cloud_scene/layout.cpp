// Board changes and the layout projection: `changed` turns what the user
// did on the board into text edits, ink work and layout intents of the
// replica; `project` applies the replica's display list, minimised set and
// pages to the board; `undo_layout` answers the board's layout undo.
#include <algorithm>
#include <limits>

#include "scene/model/page_id.h"
#include "workspace/cloud_scene/board_items.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

namespace {

// Gate shared by `changed` and `undo_layout`: a stroke or drag still running counts as not idle,
// and neither touches the layout until it has ended.
bool board_idle(const scene::Board& shown) {
  return std::holds_alternative<quro_core::scene::model::gesture::Idle>(shown.model.gesture());
}

// Keeps the list's order, one item per window. A window that holds no asset must hold a
// participant, since `std::get` throws on anything else; only those items are marked live.
std::vector<scene::SharedItem> shared_items(const std::vector<scene_replica::Window>& list) {
  std::vector<scene::SharedItem> items;
  items.reserve(list.size());
  for (const auto& window : list) {
    scene::SharedItem item;
    item.id = window.id;
    if (const auto* asset = std::get_if<scene_replica::Asset>(&window.resource)) {
      item.resource = asset->id;
    } else {
      item.resource = std::get<scene_replica::Participant>(window.resource).id;
      item.live = true;
    }
    item.placement = model::Frame{{window.placement.x, window.placement.y}, {window.placement.width, window.placement.height}};
    item.label = window.label;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

// Ink is detected and pumped on every call, even in the middle of a gesture. Text edits wait until
// the gesture is idle, and layout intents also need the teacher role and the right to edit
// materials, so a half-finished drag never becomes a placement.
void CloudScene::changed(Context& cx) {
  const bool idle = board_idle(board.read(cx.app()));
  if (text.writable && idle) text_collect(cx);
  ink_changed(cx);
  ink_pump(cx);
  if (!can_edit_materials || !teacher || !idle) return;

  const auto& shown = board.read(cx.app());
  const auto frames = shown.shared_frames();
  const auto selected = shown.model.target();
  // A copy taken before the loop below, so the `replica.change` calls cannot alter the entries
  // still being compared.
  const auto list = replica.projection();
  const std::size_t n = list.size();
  std::optional<Uuid> top;
  for (const auto& entry : list) {
    // Ends up as the last asset in list order, with live windows skipped: for asset A, live, asset
    // B, live it is B.
    if (std::holds_alternative<scene_replica::Asset>(entry.resource)) top = entry.id;
  }
  bool raise = false;
  // The selected window was brought to the front if the board now holds it at the last index while
  // the replica still has another asset on top. With three windows, index 2 gives 2 + 1 == 3. The
  // counts must match first, because otherwise the last index would not mean the front.
  if (selected && top && *top != *selected && frames.size() == n) {
    if (auto frame = frames.find(*selected); frame != frames.end()) raise = frame->second.second + 1 == n;
  }
  std::int32_t new_top = 0;
  if (n > 0) {
    // One above the highest z in use: 0, 4 and 2 give 5. At the largest 32-bit value it stays
    // there, since adding one would overflow.
    std::int32_t largest = std::numeric_limits<std::int32_t>::min();
    for (const auto& entry : list) largest = std::max(largest, entry.placement.z_index);
    new_top = largest == std::numeric_limits<std::int32_t>::max() ? largest : largest + 1;
  }
  for (const auto& entry : list) {
    auto frame = frames.find(entry.id);
    // The board no longer shows this window, so the intent carries no placement at all, and there
    // is no frame left to compare.
    if (frames.empty() || frame == frames.end()) {
      replica.change(entry.id, std::nullopt);
      continue;
    }
    // Only the raised window gets the new z; the others keep the one they have.
    const std::int32_t z = raise && selected && entry.id == *selected ? new_top : entry.placement.z_index;
    const auto& rect = frame->second.first;
    const auto& at = entry.placement;
    // Any difference in position or size counts as a move. The new z travels in the same change,
    // so a drag that also raises the window is one intent and not two; the branch below is for a
    // raise without a move.
    if (rect.position.x != at.x || rect.position.y != at.y || rect.size.x != at.width || rect.size.y != at.height) {
      inserted.erase(entry.id);
      replica.change(entry.id, scene_replica::Placement{rect.position.x, rect.position.y, rect.size.x, rect.size.y, z});
    } else if (z != at.z_index) {
      replica.change(entry.id, scene_replica::Placement{at.x, at.y, at.width, at.height, z});
    }
  }
  pump(cx);
}

// The shared windows are laid on the board again only if the list, the layout right or the edit
// right differs from what was last applied. The minimised set and the pages are not part of that
// comparison, so they are applied on each call.
void CloudScene::project(Context& cx) {
  auto list = replica.projection();
  const bool lead = can_edit_materials && teacher;
  if (list != projected_materials || lead != projected_lead || can_edit_materials != projected_can_edit) {
    const auto items = shared_items(list);
    board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
      // Playback of shared videos follows the right to operate materials;
      // moving them on the board needs the teacher as well.
      shown.materials_editable = can_edit_materials;
      shown.apply_shared(items, lead, live_sources, bcx);
    });
    // Remembered only after the board has taken the items, and the list is moved from here on. A
    // new input to `apply_shared` needs its own remembered value in the test above, or a change in
    // it alone would not reach the board.
    projected_materials = std::move(list);
    projected_lead = lead;
    projected_can_edit = can_edit_materials;
  }
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    shown.set_minimized(replica.minimized(), bcx);
  });
  project_pages(cx);
  cx.notify();
}

// Turns each window's page id into its index in the asset's page list: with pages p, q, r, page r
// becomes 2. Windows without an asset, a known page or a loaded list are left out, as is a page
// the list does not hold. The result is keyed by window and the lists by asset, so two windows on
// one asset can stand on different pages.
void CloudScene::project_pages(Context& cx) {
  std::map<Uuid, std::size_t> pages;
  for (const auto& entry : replica.projection()) {
    const auto* asset = std::get_if<scene_replica::Asset>(&entry.resource);
    if (asset == nullptr) continue;
    const auto page = replica.page_for(entry.id);
    auto list = pdf_pages.find(asset->id);
    if (!page || list == pdf_pages.end()) continue;
    auto found = std::find(list->second.begin(), list->second.end(), *page);
    if (found != list->second.end()) pages[entry.id] = static_cast<std::size_t>(found - list->second.begin());
  }
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    board_items::apply_shared_pages(shown, pages, bcx);
  });
  pdf_project(cx);
}

// The replica's step runs only once both the permission and the idle test have passed, and its own
// error becomes the notice when it refuses. A step that succeeds is projected first, so the board
// shows it before the write is pumped. Whatever the outcome, exactly one notice is shown.
void CloudScene::undo_layout(bool redo, Context& cx) {
  if (!can_edit_materials || !teacher) {
    notice = "当前没有课件操作权限";
  } else if (!board_idle(board.read(cx.app()))) {
    notice = "请先结束当前绘制或拖动";
  } else if (auto done = replica.undo_layout(redo); !done) {
    notice = done.error();
  } else {
    project(cx);
    pump(cx);
    notice = redo ? "已在本机重做布局 · 正在同步" : "已在本机撤销布局 · 正在同步";
  }
  show_board_notice(notice, cx);
  cx.notify();
}

void CloudScene::show_board_notice(const std::string& shown_text, Context& cx) {
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    shown.notice = shown_text;
    bcx.notify();
  });
}

std::optional<std::vector<Uuid>> CloudScene::ink_pages(const Uuid& material) const {
  return ink::pages(replica, pdf_pages, material);
}

// The outer optional says whether there is an answer, the inner one whether that answer names a
// page. An unknown material gives no answer. A live window, or an asset with neither a web entry
// nor a page list, answers "no page" when none is asked for and gives no answer when one is.
std::optional<std::optional<Uuid>> CloudScene::preview_page(const Uuid& material, std::optional<std::uint64_t> page) const {
  using Pick = std::optional<std::optional<Uuid>>;
  for (const auto& entry : replica.projection()) {
    if (entry.id != material) continue;
    const auto* asset = std::get_if<scene_replica::Asset>(&entry.resource);
    if (asset == nullptr) return page ? Pick() : Pick(std::optional<Uuid>());
    // Web decks need no page list, because the id is computed from the low 32 bits of the page
    // number. Without a page number the answer is "no page".
    if (webs.contains(asset->id)) {
      if (!page) return Pick(std::optional<Uuid>());
      return Pick(std::optional<Uuid>(quro_core::scene::model::page_id(*page & 0xFFFFFFFFu)));
    }
    auto list = pdf_pages.find(asset->id);
    // Page numbers count from zero: with three pages, 2 gives the last id and 3 gives no answer.
    // An asset that has a page list must be asked for a certain page, so leaving the number out
    // gives no answer either.
    if (page) {
      if (list == pdf_pages.end() || *page >= list->second.size()) return Pick();
      return Pick(std::optional<Uuid>(list->second[static_cast<std::size_t>(*page)]));
    }
    if (list != pdf_pages.end()) return Pick();
    return Pick(std::optional<Uuid>());
  }
  return Pick();
}

}  // namespace workspace::cloud_scene
