// Placing materials on the shared board: where an inserted material lands,
// its one fitting to the shape of its content once that is known,
// minimising and restoring, the frame a peer's live stroke is drawn in, and
// the dismissal of failed transfers.
#include <algorithm>
#include <cmath>

#include "scene/model/page_id.h"
#include "scene/stage.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/cloud_scene/drop_box.h"

namespace workspace::cloud_scene {

namespace {

constexpr float kDefaultAspect = 1.3333334f;
// Screen pixels the material area leaves free above and below.
constexpr float kAreaTop = 28;
constexpr float kAreaBottom = 32;

// The largest rectangle of `aspect` (width ÷ height) inside `area`, centred.
model::Frame fit_into(const model::Frame& area, float aspect) {
  const float tall = area.size.y * aspect;
  const float width = std::isnan(tall) ? area.size.x : std::min(area.size.x, tall);
  const float height = width / aspect;
  return model::Frame{{area.position.x + (area.size.x - width) * 0.5f, area.position.y + (area.size.y - height) * 0.5f},
                      {width, height}};
}

bool finite(const model::Frame& frame) {
  return std::isfinite(frame.position.x) && std::isfinite(frame.position.y) && std::isfinite(frame.size.x) &&
         std::isfinite(frame.size.y);
}

}  // namespace

void CloudScene::insert(scene_replica::Proposal proposal, std::optional<model::XY> at, Context& cx) {
  if (!may_insert(cx)) return;
  std::optional<model::Frame> drop;
  model::Frame rect;
  if (at) {
    rect = model::Frame{*at, {kDropWidth, kDropHeight}};
    drop = rect;
  } else {
    rect = fit_into(quro_core::scene::stage::material_area(board.read(cx.app()).model, kAreaTop, kAreaBottom), kDefaultAspect);
  }
  // A board that was never laid out gives no area: the box then starts at
  // the origin rather than writing a placement that is not a number.
  if (!finite(rect)) {
    rect = model::Frame{{0, 0}, {kDropWidth, kDropHeight}};
    drop.reset();
  }
  const Uuid id = place(std::move(proposal),
                        scene_replica::Placement{rect.position.x, rect.position.y, rect.size.x, rect.size.y, 0}, cx);
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    shown.model.set_target(id);
    bcx.notify();
  });
  inserted.insert_or_assign(id, drop);
  fit_inserted(cx);
  pump(cx);
}

void CloudScene::fit_inserted(Context& cx) {
  if (inserted.empty()) return;
  const auto list = replica.projection();
  const auto& shown = board.read(cx.app());
  bool moved = false;
  for (const auto& [id, drop] : std::map(inserted)) {
    const auto entry = std::find_if(list.begin(), list.end(), [&](const scene_replica::Window& window) { return window.id == id; });
    const auto* asset = entry == list.end() ? nullptr : std::get_if<scene_replica::Asset>(&entry->resource);
    if (asset == nullptr || load_failures.contains(asset->id)) {
      inserted.erase(id);
      continue;
    }
    const auto aspect = shown.content_aspect(id);
    if (!aspect || !std::isfinite(*aspect) || !(*aspect > 0)) continue;
    inserted.erase(id);
    const auto web = webs.find(asset->id);
    const bool courseware_deck = web != webs.end() && web->second.second.type != model::WebKind::Type::Plain;
    const model::Frame area = courseware_deck || !drop
                                  ? quro_core::scene::stage::material_area(shown.model, kAreaTop, kAreaBottom)
                                  : *drop;
    const model::Frame rect = fit_into(area, *aspect);
    if (!finite(rect)) continue;
    const auto& now = entry->placement;
    // A comparison with a value that is not a number counts as a change.
    if (!(rect.position.x == now.x) || !(rect.position.y == now.y) || !(rect.size.x == now.width) ||
        !(rect.size.y == now.height)) {
      replica.change(id, scene_replica::Placement{rect.position.x, rect.position.y, rect.size.x, rect.size.y, now.z_index});
      moved = true;
    }
  }
  if (moved) project(cx);
}

void CloudScene::minimize(const Uuid& material, bool minimized, Context& cx) {
  if (!can_edit_materials || !teacher) return;
  replica.minimize(material, minimized);
  project(cx);
  if (!minimized) {
    board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
      shown.model.set_target(material);
      // The new stacking is written like any other layout change.
      if (shown.raise(material)) shown.finish(bcx);
      bcx.notify();
    });
  }
  pump(cx);
}

std::optional<model::Frame> CloudScene::preview_frame(const scene::Board& shown,
                                                      const quro_core::scene::ink_preview::Preview& preview) const {
  const auto& doc = shown.model.doc;
  // A stroke that has settled is drawn as the board's own object.
  if (doc.get(preview.stroke) != nullptr) return std::nullopt;
  if (!preview.parent) return model::Frame{{0, 0}, {1, 1}};
  const auto* parent = doc.get(*preview.parent);
  if (parent == nullptr) return std::nullopt;
  std::optional<std::uint64_t> index;
  const bool paged = std::holds_alternative<model::Pdf>(parent->content) || std::holds_alternative<model::Web>(parent->content);
  if (preview.page && paged) {
    if (const auto list = ink_pages(*preview.parent)) {
      const auto found = std::find(list->begin(), list->end(), *preview.page);
      if (found == list->end()) return std::nullopt;
      index = static_cast<std::uint64_t>(found - list->begin());
    } else {
      // Only a synthetic page id names a page without a list: its index
      // sits in the low 32 bits.
      index = model::page_index(*preview.page);
      if (!index || *index > 0xFFFFFFFFu) return std::nullopt;
    }
  }
  const auto named = preview_page(*preview.parent, index);
  if (!named || *named != preview.page) return std::nullopt;
  return doc.attachment_frame(*preview.parent, index ? model::AttachmentKind::Page : model::AttachmentKind::Object,
                              index.value_or(0));
}

void CloudScene::dismiss_sending(const Uuid& id, Context& cx) {
  std::erase_if(sending, [&](const Sending& entry) { return entry.id == id && entry.error; });
  cx.notify();
}

}  // namespace workspace::cloud_scene
