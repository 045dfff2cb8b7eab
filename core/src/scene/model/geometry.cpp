/*
 * Works out where objects appear on the board and which of them a point or a rectangle meets.
 * Placer::place is the centre: an unattached object stands at its own frame, while an attached one
 * is scaled into the area its parent offers and clipped to the parent. An empty frame means that
 * the object does not show, and the queries skip it. Later objects in the list lie above earlier
 * ones, so the hit test walks backwards and the touch test looks for covers at higher indexes.
 */
#include <algorithm>

#include "scene/model/document.h"
#include "scene/model/placer.h"
#include "scene/model/segment_clip.h"

namespace quro_core::scene::model {
namespace {

bool is_minimized(const Document& document, const Uuid& id) {
  return std::find(document.minimized.begin(), document.minimized.end(), id) !=
         document.minimized.end();
}

// True when a stroke, mapped onto `frame`, comes within half its board width
// of `query`.
bool ink_reaches(const Ink& ink, const Frame& frame, const Frame& query) {
  const auto points = ink.points.items();
  if (points.empty()) return false;
  // Stroke points are stored relative to the ink's own size, so a point at the full ink width
  // lands on the frame's right edge.
  const XY scale{frame.size.x / ink.size.x, frame.size.y / ink.size.y};
  // The larger scale decides the thickness: a width of 4 at scales 2 and 1 gives a half width of
  // 4.
  const float half = ink.width * max_of(scale.x, scale.y) / 2;
  const XY corner = query.far();
  // Growing the query by half the stroke width lets the stroke be tested as thin line segments.
  const Bounds grown{static_cast<double>(query.position.x - half),
                     static_cast<double>(query.position.y - half),
                     static_cast<double>(corner.x + half), static_cast<double>(corner.y + half)};
  const auto on_board = [&](const XY& point) {
    return XY{frame.position.x + point.x * scale.x, frame.position.y + point.y * scale.y};
  };
  XY previous = on_board(points[0]);
  // A single dot has no segment, so it is tested as one of zero length.
  if (points.size() == 1) {
    return clip_segment(previous.x, previous.y, previous.x, previous.y, grown).has_value();
  }
  for (std::size_t index = 1; index < points.size(); ++index) {
    const XY next = on_board(points[index]);
    if (clip_segment(previous.x, previous.y, next.x, next.y, grown)) return true;
    previous = next;
  }
  return false;
}

// The attachment frame for a parent already found (null when missing).
std::optional<Frame> attachment_frame_of(const Document& document, const BoardObject* owner,
                                         AttachmentKind kind, std::uint64_t page) {
  // The null test must come first because the second test reads the owner's id.
  if (owner == nullptr || is_minimized(document, owner->id)) return std::nullopt;
  const bool whole = kind == AttachmentKind::Object;
  if (const auto* pdf = std::get_if<Pdf>(&owner->content)) {
    if (whole) return std::nullopt;
    if (const auto view = document.views.find(owner->id); view != document.views.end()) {
      if (page >= pdf->sizes.size()) return std::nullopt;
      auto page_frame = view->second.page_frame(static_cast<std::size_t>(page), owner->frame);
      // An open view can have this page scrolled out of the owner's frame, and then nothing on it
      // shows. A page that is partly outside is returned whole, and place() clips it.
      if (!page_frame || !page_frame->overlaps(owner->frame)) return std::nullopt;
      return page_frame;
    }
    // Without an open view only the current page is on the board.
    if (page == pdf->page) return owner->frame;
    return std::nullopt;
  }
  if (std::holds_alternative<Web>(owner->content)) {
    if (whole) return owner->frame;
    const auto shown = document.web_pages.find(owner->id);
    if (shown != document.web_pages.end() && shown->second == page) return owner->frame;
    return std::nullopt;
  }
  if (whole) return owner->frame;
  return std::nullopt;
}

}  // namespace

std::optional<Frame> Document::attachment_frame(const Uuid& parent, AttachmentKind kind,
                                                std::uint64_t page) const {
  // This answers before get() has to search for the parent. The helper repeats the test because
  // Placer calls it directly.
  if (is_minimized(*this, parent)) return std::nullopt;
  return attachment_frame_of(*this, get(parent), kind, page);
}

std::optional<Frame> Document::frame(const BoardObject& object) const { return Placer(*this).frame(object); }

std::optional<Frame> Document::clip(const BoardObject& object) const { return Placer(*this).clip(object); }

const BoardObject* Placer::parent(const Uuid& id) {
  // A missing parent is remembered as null too, so it is looked up only once.
  const auto [entry, fresh] = parents_.try_emplace(id, nullptr);
  if (fresh) entry->second = document_.get(id);
  return entry->second;
}

std::optional<Frame> Placer::frame(const BoardObject& object) { return place(object).frame; }

std::optional<Frame> Placer::clip(const BoardObject& object) { return place(object).clip; }

Placement Placer::place(const BoardObject& object) {
  if (!object.attachment) {
    if (is_minimized(document_, object.id)) return {};
    return {object.frame, std::nullopt};
  }
  const Attachment& attachment = *object.attachment;
  const BoardObject* owner = parent(attachment.parent);
  const auto anchor = attachment_frame_of(document_, owner, attachment.kind, attachment.page);
  if (!anchor) return {};
  Placement placement;
  // The clip is the part of the anchor inside the parent, since a page in an open view may stick
  // out of it.
  placement.clip = Frame::intersection(*anchor, owner->frame);
  if (!placement.clip) return placement;
  XY extent = attachment.base_size;
  if (const auto* pdf = std::get_if<Pdf>(&owner->content);
      pdf != nullptr && attachment.kind == AttachmentKind::Page) {
    // The page number comes from the attachment and may exceed the page list, so it is checked
    // before indexing. The result then has a clip but no frame.
    if (attachment.page >= pdf->sizes.size()) return placement;
    extent = pdf->sizes[static_cast<std::size_t>(attachment.page)];
  }
  // The attachment's coordinates run over `extent`. With an anchor 300 wide and an extent of 600
  // the scale is 0.5, so an object at x = 100 stands 50 to the right of the anchor's left edge.
  const XY scale{anchor->size.x / extent.x, anchor->size.y / extent.y};
  const Frame placed{{anchor->position.x + object.frame.position.x * scale.x,
                      anchor->position.y + object.frame.position.y * scale.y},
                     {object.frame.size.x * scale.x, object.frame.size.y * scale.y}};
  if (placed.overlaps(*placement.clip)) placement.frame = placed;
  return placement;
}

std::optional<Uuid> Document::hit(XY point, Marks marks) const {
  Placer placer(*this);
  // The test runs before the decrement, so the unsigned index ends cleanly at 0 and an empty list
  // is never read.
  for (std::size_t index = objects.size(); index-- > 0;) {
    const BoardObject& object = objects[index];
    if (marks == Marks::Skip && is_mark(object)) continue;
    const Placement placement = placer.place(object);
    // The part of an attached object outside its clip is not visible, so the point falls through
    // to what lies below.
    if (placement.clip && !placement.clip->contains(point)) continue;
    if (placement.frame && placement.frame->contains(point)) return object.id;
  }
  return std::nullopt;
}

Covering Document::covering_frames() const {
  Placer placer(*this);
  Covering covering;
  for (std::size_t index = 0; index < objects.size(); ++index) {
    // Marks are left out, so they never hide anything in touched().
    if (is_mark(objects[index])) continue;
    if (auto board = placer.frame(objects[index])) covering.emplace_back(index, *board);
  }
  return covering;
}

std::vector<Uuid> Document::touched(const Frame& rect) const {
  std::vector<Uuid> found;
  const Covering covering = covering_frames();
  Placer placer(*this);
  for (std::size_t index = 0; index < objects.size(); ++index) {
    const BoardObject& object = objects[index];
    if (!is_mark(object)) continue;
    const Placement placement = placer.place(object);
    const auto& board = placement.frame;
    if (!board) continue;
    Frame query = rect;
    if (placement.clip) {
      const auto inside = Frame::intersection(rect, *placement.clip);
      if (!inside) continue;
      // Only the visible part of the rectangle may touch an attached mark.
      query = *inside;
    }
    const auto overlap = Frame::intersection(query, *board);
    if (!overlap) continue;
    // One single object above must cover the whole overlap. Two that cover it only together do not
    // hide the mark.
    const bool hidden = std::any_of(covering.begin(), covering.end(), [&](const auto& entry) {
      return entry.first > index && entry.second.covers(*overlap);
    });
    if (hidden) continue;
    // A stroke's frame is mostly empty space, so overlapping it is not enough and the line itself
    // must come near the query.
    if (const auto* ink = std::get_if<Ink>(&object.content); ink && !ink_reaches(*ink, *board, query)) {
      continue;
    }
    found.push_back(object.id);
  }
  return found;
}

}  // namespace quro_core::scene::model
