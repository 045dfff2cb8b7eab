// The board document: the toolkit-free model of one whiteboard.
//
// It holds the board objects in z-order (bottom first), the stage video
// windows, the minimised objects, the local undo and redo history, the open
// PDF reader views, the page each courseware object shows and the provenance
// of ink pieces left by the eraser. It knows nothing of the shared room
// document: the cloud scene projects shared state onto it and reads its
// changes back.
//
// Z-order (`layer`): board pictures (images below the first PDF, video or web
// object) at the bottom, then free ink and text, then the other materials,
// each material or picture directly followed by the ink and text attached to
// it; marks whose parent is missing or is not a material come last.
//
// History: every change made through the operations below is recorded as one
// `Edit` except page and view changes and the `minimized`, `windows` and
// `web_pages` fields, which their writers set directly. The undo stack keeps
// the newest `kHistoryLimit` edits, so a long class cannot grow memory
// without end.
//
// Fields: what the board view and the cloud scene write directly is public:
// the objects (the cloud scene projects shared state onto them without edits
// and then calls `layer`; `get_mut` changes one in place), the stage windows,
// the minimised ids, the open reader views and the courseware pages. Nothing
// here relies on them staying as the operations left them: an edit skips the
// objects it names that are gone and caps its indices to the list. The
// history and the eraser provenance are private: only the operations below
// change them, which keeps both stacks within the limit and the provenance to
// pieces that the board or the history still holds.
//
// Changes: every change of the objects counts a revision (see change_log.h),
// so the board view can ask what changed since the frame it last painted.
// The operations below, undo and redo, page turns and reader views count
// their own; `get_mut` counts as a change of the object it answers; a writer
// that changes `objects` any other way calls `rewrote_objects` after.
//
// Geometry: an attached object's stored frame is in its parent-local space;
// `frame` maps it onto the board through the parent's page (also inside an
// open reader view), courseware page or whole frame. Overlap is strict,
// containment includes edges.
//
// No locks: the document lives in the board view on the UI thread. No
// operation blocks or fails with a message; unknown ids do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/random.h"
#include "scene/model/board_object.h"
#include "scene/model/change_log.h"
#include "scene/model/edit.h"
#include "scene/pdf_view.h"
#include "scene/stage.h"

namespace quro_core::scene::eraser {
class Trail;
}

namespace quro_core::scene::model {

using IdSet = std::unordered_set<Uuid, UuidHash>;

// The undo stack keeps at most this many edits (the newest).
inline constexpr std::size_t kHistoryLimit = 1000;

// Where an eraser piece came from: the stroke it was cut from, the kept span
// of that stroke in point-index units, and where the piece's point space
// starts inside the stroke's point space.
struct PieceSource {
  Uuid source;
  double start = 0;
  double end = 0;
  XY origin;
};
// Eraser provenance by piece id.
using PieceSources = std::unordered_map<Uuid, PieceSource, UuidHash>;

// Whether a hit test considers text and ink.
enum class Marks : std::uint8_t { Skip, Include };

// A zoom request for a PDF reader view: a board point and a factor.
struct PdfZoom {
  float x = 0;
  float y = 0;
  float factor = 1;
};

// (index in `objects`, board frame) of a material that hides what lies under it.
using Covering = std::vector<std::pair<std::size_t, Frame>>;

class Document {
 public:
  std::vector<BoardObject> objects;  // bottom of the z-order first
  std::vector<stage::VideoWindow> windows;
  std::vector<Uuid> minimized;  // objects without a board frame; the board view sets it
  std::unordered_map<Uuid, pdf_view::View, UuidHash> views;     // open PDF reader views
  std::unordered_map<Uuid, std::uint64_t, UuidHash> web_pages;  // courseware page shown

  // New ids come from `random` (the system generator unless a test sets one).
  void use_random(kit::Random& random) { random_ = &random; }
  [[nodiscard]] kit::Random& random() const { return *random_; }

  // --- objects, frames and z-order -------------------------------------------------

  // The first object with `id`, or null.
  [[nodiscard]] const BoardObject* get(const Uuid& id) const;
  // The same, to be changed in place: counts as a change of that object.
  [[nodiscard]] BoardObject* get_mut(const Uuid& id);
  // Makes an object with a new random id and inserts it; returns the id.
  Uuid insert(Content content, std::string name, Frame frame,
              std::optional<Attachment> attachment);
  // Appends a copy on top, normalises the z-order and commits an Insert.
  Uuid insert_board_object(const BoardObject& object);
  // Closes the reader view of `id`, then removes the object and everything
  // attached to it as one Remove edit (none when nothing matched).
  void remove(const Uuid& id);
  // Removes exactly the listed objects (not what is attached to them) as one
  // Remove edit; reader views stay open.
  void remove_all(std::span<const Uuid> ids);
  // Raises the object and everything attached to it, then normalises the
  // order; commits a Layer edit even when nothing moved.
  void bring_front(const Uuid& id);
  // Scales an object about its position: text by its font size (within
  // [8, 144], as a Replace), anything else so that its longer side lies
  // within [12, 4000] (as a Move, even when unchanged). Nothing for a factor
  // that is not finite and above 0.
  void resize(const Uuid& id, float factor);
  // Replaces a text object by a changed copy with the same id, in place, as a
  // Replace edit; nothing when text, font size, colour, bold, font and frame
  // are all unchanged (name and attachment are not compared).
  void replace_text(const BoardObject& object);
  // Normalises the z-order (stable; nothing recorded).
  void layer();
  // Images below the first PDF, video or web object (marks skipped).
  [[nodiscard]] IdSet board_pictures() const;

  // --- history ---------------------------------------------------------------------

  // The edits that undo and redo replay, most recent last; each holds at
  // most kHistoryLimit.
  [[nodiscard]] const std::deque<Edit>& undo_stack() const { return undo_stack_; }
  [[nodiscard]] const std::deque<Edit>& redo_stack() const { return redo_stack_; }
  // Records a change already applied to `objects`; empties the redo stack.
  void commit(Edit edit);
  // One step back / forward; nothing when the stack is empty. Ends with
  // `layer`; objects an edit names but that are gone are skipped.
  void undo();
  void redo();
  // Drops from both stacks every edit that mentions one of `ids`.
  void forget_history(const IdSet& ids);
  // Assets of media (and ids of ink) that the board or its history still
  // refers to: objects on the board and in Insert, Remove and Erase edits.
  [[nodiscard]] IdSet retained_assets() const;

  // --- geometry --------------------------------------------------------------------

  // The board rectangle that an attachment's parent-local space maps onto.
  [[nodiscard]] std::optional<Frame> attachment_frame(const Uuid& parent, AttachmentKind kind,
                                                      std::uint64_t page) const;
  // The object's board frame (not clipped); none when it is not visible.
  [[nodiscard]] std::optional<Frame> frame(const BoardObject& object) const;
  // The clip rectangle of an attached object; none for a free object.
  [[nodiscard]] std::optional<Frame> clip(const BoardObject& object) const;
  // The topmost object under the board point (edges inside).
  [[nodiscard]] std::optional<Uuid> hit(XY point, Marks marks) const;
  // The text and ink that the board rectangle touches, bottom first.
  [[nodiscard]] std::vector<Uuid> touched(const Frame& rect) const;
  // (index, board frame) of every material with a board frame.
  [[nodiscard]] Covering covering_frames() const;

  // --- PDF pages and reader views --------------------------------------------------

  // The pages of a PDF object to draw and where: the reader view's visible
  // pages when one is open, else its one page; empty for other objects.
  [[nodiscard]] std::vector<std::pair<std::size_t, Frame>> pdf_frames(
      const BoardObject& object) const;
  // Closes the reader view and shows page min(page, last) in the object's
  // frame, resized to that page's proportions at the same width scale. Not
  // recorded for undo.
  void pdf_page(const Uuid& id, std::size_t page);
  // Opens the reader view if needed, then zooms about a board point or
  // scrolls by board deltas. False when the object is not a PDF or its pages
  // are unusable.
  bool read_pdf(const Uuid& id, std::optional<PdfZoom> zoom, float dx, float dy);

  // --- eraser ----------------------------------------------------------------------

  // Where each eraser piece came from, by piece id; each erase first drops
  // the pieces that are neither on the board nor in the history.
  [[nodiscard]] const PieceSources& pieces() const { return pieces_; }
  // Replaces every stroke the trail cut by its pieces, in its place, as one
  // Erase edit (none when nothing was cut), and records each piece's source.
  void erase(const eraser::Trail& trail);

  // --- changes ---------------------------------------------------------------------

  [[nodiscard]] std::uint64_t revision() const { return log_.revision(); }
  // The objects changed since `revision`, each with where it stood on the
  // board then and where it stands now; everything when the log cannot
  // tell (see change_log.h).
  [[nodiscard]] Changes changes_since(std::uint64_t revision) const;
  // `objects` was changed directly (projected, filtered, rewritten): every
  // earlier revision answers everything.
  void rewrote_objects() { log_.note_everything(); }

 private:
  enum class Direction : std::uint8_t { Backward, Forward };
  void step(Direction direction);
  void apply(const Edit& edit, Direction direction);
  void turn_to_attached_page(const BoardObject& object);
  // Notes the changes an edit made (or undid, going `direction`).
  void note(const Edit& edit, Direction direction);
  // Each object listed changed: where the copies say it stood, or (new) nowhere.
  void note_all(std::span<const Indexed> objects);
  void note_new(std::span<const Indexed> objects);

  std::deque<Edit> undo_stack_;
  std::deque<Edit> redo_stack_;
  PieceSources pieces_;
  ChangeLog log_;
  kit::Random* random_ = &kit::system_random();
};

}  // namespace quro_core::scene::model
