// The board text check on a teacher's and a student's room view of one
// class: seven edits of a text on the teacher's board (create, edit with a
// font change, resize, another font with a move, delete, undo, redo) each
// show there at once and then reach the student with every attribute; a
// text the room refuses (font size 200) is reported as a failed save and
// never reaches the student; leaving while it is unsaved asks about it, and
// discarding it removes it and lets the class be left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/room/board_check.h"
#include "kit/uuid.h"
#include "scene/model/board_object.h"

namespace workspace::room::text_check {

using board_check::Room;
using board_check::Show;
using quro_core::kit::Uuid;

// One text object of a board, as both sides must agree on it.
struct Entry {
  Uuid id;
  std::string text;
  float x = 0;
  float y = 0;
  float width = 0;
  float font_size = 0;
  std::uint32_t colour = 0;
  bool bold = false;
  quro_core::scene::model::TextFont font = quro_core::scene::model::TextFont::Sans;
  // Floats compare as numbers: NaN never equals.
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The text objects of the board, sorted by id (the 16 bytes in order),
// whatever the document's order; `texts` of the room's board.
std::vector<Entry> texts_of(const scene::Board& board);
std::vector<Entry> texts(const RoomView& room, const toolkit::App& app);

// Edit `k` (0 to 6) on the teacher's board document, then the board's
// finish; edit 0 stores the new text's id in `text`. The teacher's board
// must show a text at once after every edit but the deletes (4 and 6), or
// the check stops ("operation waited for network").
void step(const Room& teacher, toolkit::App& app, int k, std::optional<Uuid>& text);
// Both sides shown and drawn (the teacher first), both ready, the same texts.
bool in_sync(const board_check::Sides& sides, toolkit::App& app);
// A text of font size 200 on the teacher's board, outside what the room
// accepts; its id.
Uuid insert_oversized(const Room& teacher, toolkit::App& app);
// The teacher shown and drawn; its save status reports a failed save.
bool refused(const board_check::Sides& sides, toolkit::App& app);
// The leave request asks about the unsaved text; the discard drops it from
// the teacher's board and the unsaved kinds, after which leaving would not
// ask. The teacher stays in the class.
void leave_and_discard(const Room& teacher, toolkit::App& app, const Uuid& refused_id);
bool peer_lacks_refused(const RoomView& student, const toolkit::App& app, const Uuid& refused_id);

// The whole check; prints "TEXT_SYNC_STEP_OK {k}" after each edit,
// "TEXT_SYNC_OK …" and "TEXT_REFUSED_OK …".
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                           Room student, Show show);

// "text sync step {k} timed out".
std::string timed_out(int k);

inline constexpr std::string_view kWaited = "operation waited for network";
inline constexpr std::string_view kNotRefused = "the room did not refuse an oversized text";
inline constexpr std::string_view kNotAsked = "leaving did not ask about the unsaved text";
inline constexpr std::string_view kStillUnsaved = "discarding left unsaved text";
inline constexpr std::string_view kStayed = "the discarded text stayed on the board";
inline constexpr std::string_view kStillAsks = "leaving still asks after the discard";
inline constexpr std::string_view kPeerHasRefused =
    "assertion failed: handle.update(cx,\n        |_, _, cx| texts(peer, cx).iter().all(|t| t.0 != refused)).unwrap()";

}  // namespace workspace::room::text_check
