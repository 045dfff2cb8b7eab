/*
 * Plays seven text edits and one refused text on a teacher's board and watches both room views of
 * the class for the result. Each edit goes through `edit` into the teacher's document and is
 * followed by the board's `finish`; `in_sync` then compares the sorted `Entry` lists of the two
 * boards until they agree. The id stored by edit 0 is what the later edits work on, so the edits
 * only make sense in the order 0 to 6. The refusal part starts once the last edit has synced, and
 * it works on a text of its own.
 */
#include "checks/room/text_check.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <variant>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "workspace/cloud_scene/smoke.h"

namespace workspace::room::text_check {

using namespace std::chrono_literals;
namespace model = quro_core::scene::model;

namespace {

constexpr std::int64_t kSyncLimitSeconds = 12;
constexpr std::int64_t kRefusalLimitSeconds = 12;
constexpr std::uint32_t kColour = 0x92B9DF;

void on_board(const Room& teacher, toolkit::App& app,
              const std::function<void(scene::Board&, toolkit::Context<scene::Board>&)>& change) {
  board_check::board_entity(teacher.read(app), app).update(app, change);
}

// One edit of the test text on the document; the copy edits keep the id.
void edit(model::Document& doc, int k, std::optional<Uuid>& text, scene::Board& board) {
  // Changes a copy and hands it to `replace_text`, so the document sees one whole replacement
  // instead of fields altered behind its back. The copy keeps the id and every field the edit
  // leaves alone. When the id is not in the document, or names something other than a text,
  // nothing happens. `text` must already hold an id, which is so after edit 0.
  const auto changed = [&](const std::function<void(model::Text&, model::Frame&)>& change) {
    const model::BoardObject* found = doc.get(*text);
    if (found == nullptr) return;
    model::BoardObject copy = *found;
    if (auto* content = std::get_if<model::Text>(&copy.content)) {
      change(*content, copy.frame);
      doc.replace_text(copy);
    }
  };
  switch (k) {
    case 0:
      text = doc.insert(model::Text{"你好\nHello 😀", 24, kColour, true, model::TextFont::Sans}, "文字",
                        model::Frame{{90, 120}, {360, 80}}, std::nullopt);
      return;
    case 1:
      changed([](model::Text& content, model::Frame&) {
        content.text = "中文编辑后";
        content.bold = false;
        content.font = model::TextFont::Kai;
      });
      return;
    case 2:
      // The text is made both the selection and the target before it is resized by the factor 1.5.
      board.model.set_selection({*text});
      board.model.set_target(*text);
      doc.resize(*text, 1.5f);
      return;
    case 3:
      changed([](model::Text& content, model::Frame& frame) {
        content.font = model::TextFont::Song;
        // The shift is relative: it adds 120 and 60 to wherever the earlier edits left the frame.
        // The font changes in the same replacement, so the student has to receive both from one
        // edit.
        frame.position.x += 120;
        frame.position.y += 60;
      });
      return;
    case 4:
      doc.remove(*text);
      return;
    case 5:
      doc.undo();
      return;
    default:
      // Edit 6 repeats the deletion that edit 5 took back, so the board ends this part without the
      // text, as `step` expects.
      doc.redo();
      return;
  }
}

// "assertion `left == right` failed" with both values, for a comparison
// whose sentence the check does not give.
[[noreturn]] void unequal(const std::string& seen, const std::string& wanted) {
  checks::stop("assertion `left == right` failed\n  left: " + seen + "\n right: " + wanted);
}

// An empty list gives "[]"; several kinds are joined with a comma and a space.
std::string kinds_text(const std::vector<std::string>& kinds) {
  std::string text = "[";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += ", ";
    text += cloud_scene::smoke::quoted(kinds[i]);
  }
  return text + "]";
}

bool holds_id(const std::vector<Entry>& list, const Uuid& id) {
  return std::ranges::any_of(list, [&](const Entry& entry) { return entry.id == id; });
}

}  // namespace

std::vector<Entry> texts(const RoomView& room, const toolkit::App& app) {
  return texts_of(board_check::board_of(room, app));
}

std::vector<Entry> texts_of(const scene::Board& board) {
  std::vector<Entry> list;
  // Objects that are not texts are skipped. Of the frame, the position and the width go into the
  // entry but not the height, so two boards that differ only in a text's height still agree.
  for (const auto& object : board.model.doc.objects) {
    const auto* text = std::get_if<model::Text>(&object.content);
    if (text == nullptr) continue;
    list.push_back({object.id, text->text, object.frame.position.x, object.frame.position.y, object.frame.size.x,
                    text->font_size, text->color, text->bold, text->font});
  }
  // Vectors compare position by position, so both sides need one common order; without the sort,
  // the same texts stored in a different order would count as a difference.
  cloud_scene::smoke::sort_by_id(list, [](const Entry& entry) { return entry.id; });
  return list;
}

void step(const Room& teacher, toolkit::App& app, int k, std::optional<Uuid>& text) {
  on_board(teacher, app, [&](scene::Board& board, toolkit::Context<scene::Board>& cx) {
    edit(board.model.doc, k, text, board);
    board.finish(cx);
  });
  // The look at the teacher's board comes in the same call as the edit, with no wait in between,
  // so only a change made locally can satisfy it. It asks whether the board has no text at all: a
  // text left over from elsewhere would stop the check at edits 4 and 6.
  const bool gone = k == 4 || k == 6;
  checks::expect_eq(kWaited, texts(teacher.read(app), app).empty(), gone);
}

bool in_sync(const board_check::Sides& sides, toolkit::App& app) {
  board_check::show_and_draw(sides, sides.teacher, app);
  board_check::show_and_draw(sides, sides.student, app);
  return board_check::in_window(sides, app, [&](toolkit::App& inner) {
    // Readiness comes first because two boards that are not ready could both list no texts, and
    // two empty lists are equal.
    if (!board_check::ready(sides.teacher, inner) || !board_check::ready(sides.student, inner)) return false;
    return texts(sides.teacher.read(inner), inner) == texts(sides.student.read(inner), inner);
  });
}

Uuid insert_oversized(const Room& teacher, toolkit::App& app) {
  Uuid id;
  on_board(teacher, app, [&](scene::Board& board, toolkit::Context<scene::Board>& cx) {
    // The id is kept because both later looks, on the teacher's board after the discard and on the
    // student's, search for exactly this text.
    id = board.model.doc.insert(model::Text{"太大的字", 200, kColour, false, model::TextFont::Sans}, "文字",
                                model::Frame{{90, 300}, {900, 300}}, std::nullopt);
    board.finish(cx);
  });
  return id;
}

bool refused(const board_check::Sides& sides, toolkit::App& app) {
  board_check::show_and_draw(sides, sides.teacher, app);
  return board_check::in_window(sides, app, [&](toolkit::App& inner) {
    // Only the start of the status is compared, so whatever follows the prefix does not matter.
    return sides.teacher.read(inner).record().cloud.read(inner).status().starts_with("保存失败");
  });
}

void leave_and_discard(const Room& teacher, toolkit::App& app, const Uuid& refused_id) {
  const std::vector<std::string> only_text{"文字"};
  // Exactly one unsaved kind is accepted here. A second kind, or none, means the board is not in
  // the state the rest of this function relies on, and the check stops with both lists.
  const auto unsaved = teacher.read(app).record().cloud.read(app).unsaved();
  if (unsaved != only_text) unequal(kinds_text(unsaved), kinds_text(only_text));

  teacher.update(app, [&](RoomView& view, RoomView::Context& cx) {
    // The prompt must be there, must not be the one with `end` set, and must name only the text
    // kind. The dialog is closed before the discard, so the request is never confirmed and the
    // teacher stays in the class.
    view.request_leave(cx);
    const auto& prompt = view.record().unsaved_leave;
    if (!prompt || prompt->end || prompt->kinds != "文字") checks::stop(kNotAsked);
    view.close_unsaved_dialog();
    cx.notify();
    view.record().cloud.update(app, [](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& scx) {
      scene.text_discard(scx);
    });
  });
  // Three separate results of the discard are tested: the unsaved kinds are empty, the object is
  // gone from the document, and the room view no longer asks when it is queried again.
  if (!teacher.read(app).record().cloud.read(app).unsaved().empty()) checks::stop(kStillUnsaved);
  if (board_check::board_of(teacher.read(app), app).model.doc.get(refused_id) != nullptr) checks::stop(kStayed);
  const bool asks = teacher.update(app, [](RoomView& view, RoomView::Context& cx) { return view.unsaved(false, cx); });
  if (asks) checks::stop(kStillAsks);
}

bool peer_lacks_refused(const RoomView& student, const toolkit::App& app, const Uuid& refused_id) {
  return !holds_id(texts(student, app), refused_id);
}

std::string timed_out(int k) { return "text sync step " + std::to_string(k) + " timed out"; }

toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                           Room student, Show show) {
  const board_check::Sides sides{&app, window, teacher, student, std::move(show)};
  // Declared outside the loop because edit 0 fills it and the edits after it read it.
  std::optional<Uuid> text;
  for (int k = 0; k <= 6; ++k) {
    board_check::in_window(sides, app, [&](toolkit::App& inner) { step(teacher, inner, k, text); });
    // The probe holds its own copy of `sides`, since it is called again and again while this
    // coroutine is suspended.
    checks::Probe synced = [&app, sides]() -> quro_core::Result<bool> { return in_sync(sides, app); };
    CHECK_AWAIT(checks::until(app, 60ms, kSyncLimitSeconds, std::move(synced), timed_out(k)));
    checks::say("TEXT_SYNC_STEP_OK " + std::to_string(k));
  }
  checks::say(
      "TEXT_SYNC_OK two_clients=true event_transport=true create=true edit=true font=true song=true moved=true "
      "resize=true delete=true undo_redo=true");

  const Uuid refused_id =
      board_check::in_window(sides, app, [&](toolkit::App& inner) { return insert_oversized(teacher, inner); });
  checks::Probe failed = [&app, sides]() -> quro_core::Result<bool> { return refused(sides, app); };
  CHECK_AWAIT(checks::until(app, 60ms, kRefusalLimitSeconds, std::move(failed), std::string(kNotRefused), true));
  board_check::in_window(sides, app, [&](toolkit::App& inner) { leave_and_discard(teacher, inner, refused_id); });
  // A single look, not a poll: it is taken after the failed save was reported and the text
  // discarded, and the student must not hold the refused id at that moment.
  const bool lacks = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return peer_lacks_refused(student.read(inner), inner, refused_id);
  });
  if (!lacks) checks::stop(kPeerHasRefused);
  checks::say("TEXT_REFUSED_OK leave_asks=true discard=true");
  co_return quro_core::ok();
}

}  // namespace workspace::room::text_check
