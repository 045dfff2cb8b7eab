/*
 * Turns differences between the board's strokes and the ink state into pending placements and
 * creation bodies, and rebuilds the stroke layer from that state. `detect` and `project` meet in
 * `desired` (the wanted placement per stroke, none meaning removal), `creates`, `projected` and
 * `order`. `project` rewrites the last two, and the next `detect` takes them as what the board
 * showed, so a projected stroke missing from the board reads as an erasure. Both stop early during
 * a gesture, `project` after working out the policy, which leaves that baseline untouched.
 */
#include "workspace/cloud_scene/ink/detect.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace workspace::cloud_scene::ink {

namespace {

using quro_core::control::scene_replica::write_placement;

// Ceiling for raised strokes: a raise above it stays at it, since adding one would overflow the
// signed integer.
constexpr std::int32_t kTopZ = std::numeric_limits<std::int32_t>::max();

void ink_detect_event(const quro_core::media_diagnostics::Sink& events, std::string_view name, Json data) {
  if (events) {
    events(name, std::move(data));
  } else {
    quro_core::media_diagnostics::event(name, std::move(data));
  }
}

Placement ink_frame_placement(const model::Frame& frame, std::int32_t z) {
  return {frame.position.x, frame.position.y, frame.size.x, frame.size.y, z};
}

bool ink_same(const std::optional<Placement>& a, const std::optional<Placement>& b) {
  return history::same_placement(a, b);
}

// A live head wins over an archived one. The pointer goes into one of the state's maps, so it must
// not be kept once that entry is erased.
const Head* ink_known_head(const InkState& state, const Uuid& id) {
  if (auto head = state.heads.find(id); head != state.heads.end()) return &head->second;
  if (auto head = state.archive.find(id); head != state.archive.end()) return &head->second;
  return nullptr;
}

// A pending removal has no placement and falls through to the head. A stroke with neither gets the
// projected count: with three projected strokes the first new one gets 3, and because `detect`
// then adds it to `projected`, the next one gets 4.
std::int32_t ink_z_of(const InkState& state, const Uuid& id) {
  if (auto wanted = state.desired.find(id); wanted != state.desired.end() && wanted->second) return wanted->second->z_index;
  if (auto head = state.heads.find(id); head != state.heads.end()) return head->second.placement.z_index;
  return static_cast<std::int32_t>(state.projected.size());
}


}  // namespace

Placement placement_of(const InkState& state, const model::BoardObject& object) {
  return ink_frame_placement(object.frame, ink_z_of(state, object.id));
}

// Disabled ink refuses everyone, the teacher included. A pending create passes without a head, as
// it is this client's own stroke; any other stroke needs a live or archived head whose author is
// the known participant.
bool may_change(const InkState& state, bool teacher, const Uuid& id) {
  if (!state.enabled) return false;
  if (teacher || state.creates.contains(id)) return true;
  const Head* head = ink_known_head(state, id);
  return head != nullptr && state.participant && head->author_participant_id == *state.participant;
}

// Pending creates are left out because only live heads are walked. Without `everyone` and without
// a participant the result is empty.
std::set<Uuid> erasable(const InkState& state, const std::optional<Uuid>& participant, bool everyone) {
  std::set<Uuid> out;
  for (const auto& [id, head] : state.heads) {
    if (everyone || (participant && head.author_participant_id == *participant)) out.insert(id);
  }
  return out;
}

bool detect(InkState& state, const BoardView& board, const Surroundings& around,
            const quro_core::media_diagnostics::Sink& events) {
  if (board.gesture) return false;
  const auto objects = board.objects;

  // A stroke brought to the front on the board goes above every known one.
  if (board.selected && state.enabled && may_change(state, around.teacher, *board.selected)) {
    const Uuid& selected = *board.selected;
    std::vector<Uuid> present;
    for (const auto& object : objects) {
      if (state.projected.contains(object.id)) present.push_back(object.id);
    }
    const std::set<Uuid> ordered(state.order.begin(), state.order.end());
    // The projected strokes on the board must be the same set as in `order`, with the selected one
    // newly last. With `order` a, b, c and the board showing a, c, b with b selected, b was
    // raised. A missing stroke changes the count, so an erasure is not mistaken for a raise.
    const bool raised = !present.empty() && present.back() == selected &&
                        (state.order.empty() || state.order.back() != selected) &&
                        present.size() == state.order.size() &&
                        std::all_of(present.begin(), present.end(), [&](const Uuid& id) { return ordered.contains(id); });
    const auto object = std::find_if(objects.begin(), objects.end(),
                                     [&](const model::BoardObject& o) { return o.id == selected; });
    if (raised && object != objects.end()) {
      std::optional<std::int32_t> top;
      // The top is taken over heads and pending placements alike, so the raise also clears moves
      // not yet written. Starting from an empty optional keeps a top of -5 at -5, giving -4 for
      // the raised stroke; a zero default would hide negative values.
      for (const auto& [id, head] : state.heads) top = std::max(top.value_or(head.placement.z_index), head.placement.z_index);
      for (const auto& [id, wanted] : state.desired) {
        if (wanted) top = std::max(top.value_or(wanted->z_index), wanted->z_index);
      }
      Placement placement = placement_of(state, *object);
      placement.z_index = !top ? 1 : (*top == kTopZ ? kTopZ : *top + 1);
      // Must be stored before the move pass below, which reads the zIndex back through
      // `placement_of`. Otherwise that pass would see the old zIndex and the raise would be lost.
      state.desired.insert_or_assign(selected, placement);
    }
  }

  std::unordered_map<Uuid, const model::BoardObject*, model::UuidHash> inks;
  model::IdSet on_board;
  for (const auto& object : objects) {
    on_board.insert(object.id);
    if (std::holds_alternative<model::Ink>(object.content)) inks.insert_or_assign(object.id, &object);
  }

  // Strokes whose parent material left the board lose their pending work.
  std::set<Uuid> orphans;
  for (const auto& [id, head] : state.heads) {
    if (head.parent_id && !on_board.contains(*head.parent_id)) orphans.insert(id);
  }
  for (const auto& [id, pending] : state.creates) {
    const auto& attachment = pending.object.attachment;
    if (attachment && !on_board.contains(attachment->parent)) orphans.insert(id);
  }
  // Dropping the `desired` entry differs from setting it to none: none asks for a removal, while
  // no entry leaves the head as it is. The move pass skips orphans for the same reason, so a
  // stroke that vanished with its material is not recorded as erased.
  for (const auto& id : orphans) {
    state.desired.erase(id);
    state.creates.erase(id);
  }

  // Moves and erasures of the strokes this participant may change.
  for (const auto& id : state.projected) {
    if (orphans.contains(id) || !may_change(state, around.teacher, id)) continue;
    auto found = inks.find(id);
    // A projected stroke that the board no longer shows as ink becomes none, the mark for removal.
    const std::optional<Placement> next =
        found != inks.end() ? std::optional(placement_of(state, *found->second)) : std::nullopt;
    // An existing entry is updated in place and kept even when the stroke returns to its head's
    // placement. Without one, an entry is made only for a difference from the head. With neither
    // entry nor head there is nothing to remove, so only a stroke still on the board is recorded.
    if (auto wanted = state.desired.find(id); wanted != state.desired.end()) {
      if (!ink_same(wanted->second, next)) wanted->second = next;
    } else if (auto head = state.heads.find(id); head != state.heads.end()) {
      if (!next || !(*next == head->second.placement)) state.desired.insert_or_assign(id, next);
    } else if (next) {
      state.desired.insert_or_assign(id, next);
    }
  }

  // With ink disabled the passes above have recorded no moves, as `may_change` refuses them, but
  // orphans were still dropped. The result is true so that the caller projects.
  if (!state.enabled) return true;

  // New strokes.
  for (const auto& object : objects) {
    if (!std::holds_alternative<model::Ink>(object.content)) continue;
    if (inks.at(object.id) != &object) continue;  // a later object with the same id wins
    const Uuid& id = object.id;
    if (state.heads.contains(id) || state.creates.contains(id)) continue;
    // Strokes on material that is not shared yet are passed over without a trace, so a later call
    // picks them up once `shared` says yes.
    if (object.attachment && !(around.shared && around.shared(object.attachment->parent))) continue;
    // Shown as shared before and no longer known: the room removed it (its
    // archived head may be pruned already) or this participant dropped it.
    const bool removed_by_room = state.archive.contains(id) || state.projected.contains(id);
    const bool seen = state.content.contains(id);
    // The two flags lead to different ends: `seen` alone, where points are stored under this id,
    // is logged and the stroke is still created, while `removed_by_room` ends the pass for this
    // stroke.
    if (removed_by_room || seen) {
      Json fields = Json::object();
      fields["object"] = id_text(id);
      fields["removedByRoom"] = removed_by_room;
      fields["seen"] = seen;
      fields["revision"] = state.revision;
      fields["history"] = state.history_job ? describe(*state.history_job) : Json(nullptr);
      ink_detect_event(events, "ink-create-known", std::move(fields));
    }
    if (removed_by_room) {
      // The room removed it; the next projection takes it off the board.
      state.projected.insert(id);
      continue;
    }
    const auto& ink = std::get<model::Ink>(object.content);
    Placement placement = placement_of(state, object);
    const model::PieceSource* piece = nullptr;
    if (board.pieces != nullptr) {
      if (auto found = board.pieces->find(id); found != board.pieces->end()) piece = &found->second;
    }
    // An eraser piece takes the zIndex of its source's head, live or archived, instead of the
    // fallback for new strokes, so cutting a stroke does not lift its pieces above their
    // neighbours.
    if (piece != nullptr) {
      if (const Head* source = ink_known_head(state, piece->source)) placement.z_index = source->placement.z_index;
    }
    std::optional<Uuid> page;
    if (object.attachment && object.attachment->kind == model::AttachmentKind::Page) {
      const auto index = object.attachment->page;
      const auto listed = around.pages ? around.pages(object.attachment->parent) : std::nullopt;
      // With a loaded page list the index must fall inside it: of three pages, index 2 is the last
      // accepted, and index 3 waits for a later call. Without a list a synthetic id carries the
      // index, which `project` reads back with `synthetic_page_index`.
      if (listed) {
        if (index >= listed->size()) continue;  // recorded once the page list is long enough
        page = (*listed)[index];
      } else {
        page = synthetic_page(static_cast<std::uint32_t>(index & 0xFFFFFFFFull));
      }
    }
    Json points = Json::array();
    for (const auto& point : ink.points.items()) points.push_back(write_point(point));
    // A single dot is sent as the same point twice, so p becomes p, p. An empty stroke stays
    // empty.
    if (points.size() == 1) points.push_back(points.front());

    Json body = Json::object();
    body["id"] = id_text(id);
    body["placement"] = write_placement(placement);
    body["size"] = write_point(ink.size);
    body["width"] = ink.width;
    body["color"] = ink.color;
    body["points"] = std::move(points);
    if (object.attachment) {
      body["parentId"] = id_text(object.attachment->parent);
      body["baseSize"] = write_point(object.attachment->base_size);
      if (page) body["pageId"] = id_text(*page);
    }
    // The link to the source is written only while the source has a live head. A piece of an
    // archived source still got its zIndex above but goes out as an ordinary new stroke.
    // `piece_body` later takes the range and offset from here.
    if (piece != nullptr && state.heads.contains(piece->source)) {
      Json cut = Json::object();
      cut["source"] = id_text(piece->source);
      cut["from"] = piece->start;
      cut["to"] = piece->end;
      cut["offset"] = write_point(piece->origin);
      body["cut"] = std::move(cut);
    }
    // The three entries belong together: `creates` stops a second creation on the next call,
    // `desired` is what makes `project` draw the stroke, and `projected` lets the move pass follow
    // its later moves and erasure.
    state.creates.insert_or_assign(id, Pending{std::move(body), object});
    state.desired.insert_or_assign(id, placement);
    state.projected.insert(id);
  }
  return true;
}

// Order matters here: the editable ids are worked out before the gesture check and the layer after
// it, and `projected` is read as the old layer before it is replaced at the end.
Projection project(InkState& state, const BoardView& board, const Surroundings& around) {
  Projection out;
  out.enabled = state.enabled;
  model::IdSet managed;
  for (const auto& [id, head] : state.heads) managed.insert(id);
  for (const auto& [id, pending] : state.creates) managed.insert(id);
  // Strokes from the last layer stay managed even when the state has since lost them; otherwise
  // their ids would be missing from the set handed over with the new layer.
  managed.insert(state.projected.begin(), state.projected.end());
  for (const auto& id : managed) {
    if (may_change(state, around.teacher, id)) out.editable.insert(id);
  }
  if (board.gesture) return out;

  model::IdSet on_board;
  for (const auto& object : board.objects) on_board.insert(object.id);
  std::map<Uuid, const Head*> shown;
  for (const auto& [id, head] : state.heads) shown.emplace(id, &head);
  // While a history job is held, a removed stroke it names is drawn from its archived head as long
  // as a placement is wanted for it. The stroke thus shows before a live head exists.
  if (state.history_job) {
    for (const auto& id : ids(*state.history_job)) {
      managed.insert(id);
      auto archived = state.archive.find(id);
      auto wanted = state.desired.find(id);
      if (!state.heads.contains(id) && archived != state.archive.end() && wanted != state.desired.end() &&
          wanted->second) {
        shown.emplace(id, &archived->second);
      }
    }
  }

  struct Entry {
    std::int32_t z;
    model::BoardObject object;
  };
  std::vector<Entry> entries;
  model::IdSet listed;
  for (const auto& [id, head] : shown) {
    // A stroke with both a head and a pending create is listed once, by the loop over `creates`
    // below.
    if (state.creates.contains(id)) continue;
    auto wanted = state.desired.find(id);
    if (wanted != state.desired.end() && !wanted->second) continue;
    const Placement placement = wanted != state.desired.end() ? *wanted->second : head->placement;
    auto points = state.content.find(id);
    // Without points there is nothing to draw from the state; the board's own copy may still be
    // kept further down.
    if (points == state.content.end()) continue;
    std::optional<model::Attachment> attachment;
    if (head->parent_id) {
      if (!on_board.contains(*head->parent_id)) continue;
      model::Attachment attached;
      attached.parent = *head->parent_id;
      // A head without a base size falls back to the stroke's own size.
      attached.base_size = head->base_size ? model::XY{head->base_size->x, head->base_size->y}
                                           : model::XY{head->size.x, head->size.y};
      if (head->page_id) {
        const auto listed_pages = around.pages ? around.pages(*head->parent_id) : std::nullopt;
        std::optional<std::uint64_t> index;
        // The reverse of the page choice in `detect`: with pages p, q loaded, page id q gives
        // index 1. An id absent from a loaded list, or a real id while no list is loaded, gives no
        // index and the stroke is left out of this pass.
        if (listed_pages) {
          auto at = std::find(listed_pages->begin(), listed_pages->end(), *head->page_id);
          if (at != listed_pages->end()) index = static_cast<std::uint64_t>(at - listed_pages->begin());
        } else if (auto synthetic = synthetic_page_index(*head->page_id)) {
          index = *synthetic;
        }
        if (!index) continue;
        attached.kind = model::AttachmentKind::Page;
        attached.page = *index;
      }
      attachment = attached;
    }
    model::BoardObject object;
    object.id = id;
    object.name = std::string(kSharedInkLabel);
    object.content = model::Ink{{head->size.x, head->size.y}, points->second, head->color, head->width};
    object.frame = {{placement.x, placement.y}, {placement.width, placement.height}};
    object.attachment = attachment;
    entries.push_back({placement.z_index, std::move(object)});
    listed.insert(id);
  }
  for (const auto& [id, pending] : state.creates) {
    auto wanted = state.desired.find(id);
    if (wanted == state.desired.end() || !wanted->second) continue;
    // Content and attachment come from the board object saved at creation; only the frame follows
    // the wanted placement, so later moves show before the stroke is written.
    model::BoardObject object = pending.object;
    object.frame = {{wanted->second->x, wanted->second->y}, {wanted->second->width, wanted->second->height}};
    entries.push_back({wanted->second->z_index, std::move(object)});
    listed.insert(id);
  }

  // Strokes whose points are still loading keep their last form, and so do
  // strokes cut by an eraser until their pieces can be drawn.
  std::set<Uuid> waiting;
  // If s was cut into a and b and the points of b are not there yet, s goes on this list and stays
  // visible.
  for (const auto& [id, head] : state.heads) {
    if (head.source_id && !state.content.contains(id)) waiting.insert(*head.source_id);
  }
  for (const auto& object : board.objects) {
    if (!std::holds_alternative<model::Ink>(object.content)) continue;
    if (listed.contains(object.id) || !managed.contains(object.id)) continue;
    auto wanted = state.desired.find(object.id);
    const bool removal = wanted != state.desired.end() && !wanted->second;
    const bool loading = state.heads.contains(object.id) && !state.content.contains(object.id) && !removal;
    // A pending removal ends the wait for a stroke's own points, but not the wait of a cut source:
    // that one is kept until all live pieces naming it have points.
    if (!loading && !waiting.contains(object.id)) continue;
    entries.push_back({ink_z_of(state, object.id), object});
    listed.insert(object.id);
  }

  // Equal zIndexes are ordered by id, so the layer comes out the same on each pass. Entries (2,
  // b), (1, c), (2, a) become c, a, b. A varying order could look like a raise to `detect`.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.z != b.z) return a.z < b.z;
    return a.object.id < b.object.id;
  });
  // Cleared only now because `managed` and `ink_z_of` above still needed the old `projected`.
  state.order.clear();
  state.projected.clear();
  std::vector<model::BoardObject> objects;
  objects.reserve(entries.size());
  for (auto& entry : entries) {
    state.order.push_back(entry.object.id);
    state.projected.insert(entry.object.id);
    objects.push_back(std::move(entry.object));
  }
  out.layer = std::pair(std::move(objects), std::move(managed));
  return out;
}

}  // namespace workspace::cloud_scene::ink
