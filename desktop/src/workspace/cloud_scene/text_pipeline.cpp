// Shared texts on the board: taking the room's text records in, projecting
// them onto the board, collecting local edits as pending writes, and writing
// them one at a time through the room calls.
#include <set>

#include "kit/json_access.h"
#include "media_diagnostics.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene {

using nlohmann::ordered_json;
using scene_json::member;

namespace {

// Projection and collection both wait for this, so a text in the middle of a gesture is neither
// overwritten by the room nor taken for a finished edit.
bool text_board_idle(const scene::Board& shown) {
  return std::holds_alternative<quro_core::scene::model::gesture::Idle>(shown.model.gesture());
}

// The id of the shared text open in the board's editor; none while the
// editor is closed or writes a new text.
std::optional<Uuid> edited_text(const scene::Board& shown) {
  if (!shown.editor || !shown.editor->previous) return std::nullopt;
  return shown.editor->object.id;
}

// A "parentId" that names an object no longer on the board.
bool parent_gone(const ordered_json& form, const scene::Board& shown) {
  const auto parent = scene_json::uuid(member(form, "parentId"));
  return parent && shown.model.doc.get(*parent) == nullptr;
}

}  // namespace

std::optional<Uuid> CloudScene::text_author(const Uuid& id) const {
  auto found = text.texts.find(id);
  if (found == text.texts.end()) return std::nullopt;
  return scene_json::uuid(member(found->second, "authorParticipantId"));
}

std::uint64_t CloudScene::text_revision(const Uuid& id) const {
  auto found = text.texts.find(id);
  if (found == text.texts.end()) return 0;
  return scene_json::decimal_or_zero(member(found->second, "revision"));
}

std::optional<ordered_json> CloudScene::text_wire(const model::BoardObject& object) const {
  return text::wire_form(object, [this](const Uuid& parent, std::optional<std::uint64_t> page) { return preview_page(parent, page); });
}

// An older scene (revision 6 after 7) leaves the records alone, yet the writable flag, the policy
// and the projection are still renewed. An equal revision is read again.
void CloudScene::text_update(const ordered_json& scene, Context& cx) {
  const std::uint64_t taken = scene_json::decimal_or_zero(member(scene, "revision"));
  const auto& records = member(scene, "texts");
  if (taken >= text.revision && records.is_array()) {
    text.revision = taken;
    for (const auto& record : records) {
      const auto id = scene_json::uuid(member(record, "id"));
      if (!id) continue;
      auto held = text.texts.find(*id);
      // Each record is also checked by itself, as text_written may already have stored a newer
      // one: held at 5, a scene that brings 4 does not replace it.
      if (held != text.texts.end() &&
          scene_json::decimal_or_zero(member(record, "revision")) < scene_json::decimal_or_zero(member(held->second, "revision"))) {
        continue;
      }
      text.texts.insert_or_assign(*id, record);
    }
  }
  text.writable = ink.enabled && records.is_array();
  text_policy(cx);
  text_project(cx);
}

// A teacher's client may edit every recorded text that is not locked, others those whose author is
// this participant. Texts with a pending edit are added last, which covers new ones that have no
// record yet.
void CloudScene::text_policy(Context& cx) {
  model::IdSet editable;
  model::IdSet known;
  for (const auto& [id, record] : text.texts) {
    known.insert(id);
    // A text the board shows without a wire form can never be written.
    if (text.locked.contains(id)) continue;
    if (teacher || text_author(id) == ink.participant) editable.insert(id);
  }
  for (const auto& entry : text.pending) {
    known.insert(entry.first);
    editable.insert(entry.first);
  }
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    shown.set_text_policy(text.writable, std::move(editable), std::move(known), bcx);
  });
}

// Takes the text off the board when `object` is none. A held text is replaced in place and keeps
// its position in the list; a new one is appended and layered. Removal also clears a target that
// named the text.
void CloudScene::put_text(const Uuid& id, std::optional<model::BoardObject> object, Context& cx) {
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    auto& doc = shown.model.doc;
    doc.forget_history(model::IdSet{id});
    if (object) {
      if (model::BoardObject* held = doc.get_mut(id)) {
        *held = std::move(*object);
      } else {
        doc.objects.push_back(std::move(*object));
        doc.rewrote_objects();
        doc.layer();
      }
    } else {
      std::erase_if(doc.objects, [&](const model::BoardObject& held) { return held.id == id; });
      doc.rewrote_objects();
      if (shown.model.target() == id) shown.model.set_target(std::nullopt);
    }
    bcx.notify();
  });
}

// Brings the board in line with the records. A text that has a pending edit, is open in the
// editor, lacks its parent on the board or has an invalid record is passed over without noting its
// revision, and a later pass tries it again.
void CloudScene::text_project(Context& cx) {
  if (!text_board_idle(board.read(cx.app()))) return;
  const auto pages = [this](const Uuid& parent) { return ink_pages(parent); };
  bool locks_changed = false;
  // The walk changes the board, `shown`, `locked` and `revisions`, never `texts`.
  for (const auto& [id, record] : text.texts) {
    if (text.pending.contains(id)) continue;
    const auto& shown = board.read(cx.app());
    if (edited_text(shown) == id) continue;
    const bool deleted = quro_core::kit::json_access::flag(record, "deleted");
    if (!deleted) {
      const auto parent = scene_json::uuid(member(record, "parentId"));
      if (parent && shown.model.doc.get(*parent) == nullptr) continue;
    }
    std::optional<model::BoardObject> object;
    if (!deleted) {
      object = text::board_object(id, record, pages);
      if (!object) continue;
    }
    std::optional<ordered_json> form;
    if (object) form = text_wire(*object);
    const auto& revision_text = member(record, "revision");
    // Noted here and not on arrival, so an edit collected from what the board still shows expects
    // the revision it was made from: with 3 shown and 4 passed over, the write expects 3.
    text.revisions[id] = revision_text.is_string() ? revision_text.get<std::string>() : std::string("0");
    if (form) {
      if (text.locked.erase(id) > 0) locks_changed = true;
      auto held = text.shown.find(id);
      if (held != text.shown.end() && held->second == *form) continue;
      put_text(id, std::move(object), cx);
      // The baseline must move with the board; otherwise text_collect would take the room's change
      // for a local edit and write it back.
      text.shown[id] = std::move(*form);
    } else if (object) {
      // A valid text whose parent has no wire form here: shown, locked.
      text.shown.erase(id);
      // The baseline had to go first: text_collect gets no wire form for a locked text, and with a
      // baseline left it would queue a deletion. Lacking a form, the whole record is compared to
      // see whether anything changed.
      auto held = text.locked.find(id);
      if (held != text.locked.end() && held->second == record) continue;
      locks_changed = true;
      text.locked[id] = record;
      put_text(id, std::move(object), cx);
    } else {
      if (text.locked.erase(id) > 0) {
        locks_changed = true;
        put_text(id, std::nullopt, cx);
      }
      if (text.shown.erase(id) > 0) put_text(id, std::nullopt, cx);
    }
  }
  if (locks_changed) text_policy(cx);
}

// Queues each difference between board and baseline. With A and B in the baseline, and a changed A
// and a new C on the board, A and C are queued as they stand and B as deleted.
void CloudScene::text_collect(Context& cx) {
  const auto& shown = board.read(cx.app());
  if (!text.writable || !text_board_idle(shown)) return;
  std::map<Uuid, ordered_json> current;
  for (const auto& object : shown.model.doc.objects) {
    if (!std::holds_alternative<model::Text>(object.content)) continue;
    if (auto form = text_wire(object)) current.emplace(object.id, std::move(*form));
  }
  std::set<Uuid> ids;
  for (const auto& entry : current) ids.insert(entry.first);
  for (const auto& entry : text.shown) ids.insert(entry.first);
  for (const Uuid& id : ids) {
    auto now = current.find(id);
    auto before = text.shown.find(id);
    ordered_json form;
    if (now != current.end()) {
      if (before != text.shown.end() && before->second == now->second) continue;
      form = now->second;
    } else {
      // `before` is valid here, since an id comes from one of the two maps and this one is not in
      // the first. The deletion carries the last shown content.
      form = before->second;
      form["deleted"] = true;
    }
    if (quro_core::kit::json_access::flag(form, "deleted") && parent_gone(form, shown)) {
      // The text went away together with its parent.
      text.pending.erase(id);
      continue;
    }
    std::string expected = "0";
    // An edit still waiting keeps its expected revision: two edits made on revision 5 both expect
    // 5, and the later replaces the earlier. A text without any noted revision expects 0.
    if (auto pending = text.pending.find(id); pending != text.pending.end()) {
      expected = pending->second.revision;
    } else if (auto seen = text.revisions.find(id); seen != text.revisions.end()) {
      expected = seen->second;
    }
    text.pending.insert_or_assign(id, text::Pending{std::move(expected), std::move(form)});
  }
  text.shown = std::move(current);
  text_pump(cx);
}

// Does nothing while a write is in flight, because that edit may already have reached the room.
void CloudScene::text_discard(Context& cx) {
  if (text.active) return;
  model::IdSet taken;
  model::IdSet local_only;
  for (const auto& entry : text.pending) {
    taken.insert(entry.first);
    if (!text.texts.contains(entry.first)) local_only.insert(entry.first);
  }
  text.pending.clear();
  // Without a baseline the projection cannot judge the text unchanged, so it puts the room's
  // record back over the draft. Texts with no record are taken off the board below instead.
  for (const Uuid& id : taken) text.shown.erase(id);
  text.error.clear();
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    shown.model.doc.forget_history(taken);
    std::erase_if(shown.model.doc.objects, [&](const model::BoardObject& object) { return local_only.contains(object.id); });
    shown.model.doc.rewrote_objects();
    if (shown.model.target() && local_only.contains(*shown.model.target())) shown.model.set_target(std::nullopt);
    bcx.notify();
  });
  text_project(cx);
  cx.notify();
}

void CloudScene::text_retry(Context& cx) {
  text.error.clear();
  text_pump(cx);
}

// Starts at most one write. text_written calls back here, which works through the queue in id
// order, not in order of editing. A standing error holds it until text_retry or text_discard
// clears the message.
void CloudScene::text_pump(Context& cx) {
  text_project(cx);
  if (text.active || !text.writable || !text.error.empty() || !access) return;
  if (text.pending.empty()) return;
  const auto& [id, edit] = *text.pending.begin();
  // The entry stays in `pending` during the write, so the projection keeps off the text and a
  // failure loses nothing. The task gets copies, as the map may change meanwhile.
  text.active = true;
  auto& app = cx.app();
  app.background_run(
      [calls = access, id = id, edit = edit]() {
        ordered_json body = ordered_json::object();
        body["expectedObjectRevision"] = edit.revision;
        body["object"] = edit.object;
        return calls->write("texts/" + id.to_string(), std::move(body));
      },
      [weak = cx.weak_entity(), identity = access->identity(), id = id, edit = edit](quro_core::Result<ordered_json> result,
                                                                                      toolkit::App& inner) {
        (void)weak.update(inner, [&](CloudScene& scene, Context& scx) { scene.text_written(std::move(result), identity, id, edit, scx); });
      });
}

void CloudScene::text_written(quro_core::Result<ordered_json> result, const std::string& identity, const Uuid& id,
                              const text::Pending& written, Context& cx) {
  // Cleared ahead of every return; left set, it would stop all later writes.
  text.active = false;
  // A result of another connection, or of none, is dropped; the edit goes
  // out again through the new access with the same expected revision.
  if (!access || access->identity() != identity) return;
  // Tested before the result, so a text whose parent has gone raises no error even when its write
  // failed.
  if (parent_gone(written.object, board.read(cx.app()))) {
    text.pending.erase(id);
    text_pump(cx);
    cx.notify();
    return;
  }
  if (!result) {
    const auto& form = written.object;
    const auto& content = member(form, "text");
    ordered_json fields = ordered_json::object();
    fields["object"] = id.to_string();
    fields["revision"] = written.revision;
    fields["error"] = result.error();
    fields["fontSize"] = member(form, "fontSize");
    fields["placement"] = member(form, "placement");
    fields["deleted"] = member(form, "deleted");
    fields["attached"] = member(form, "parentId").is_string();
    fields["textLength"] = content.is_string() ? ordered_json(text::scalar_count(content.get_ref<const std::string&>()))
                                                : ordered_json();
    fields["inRoom"] = text.texts.contains(id);
    quro_core::media_diagnostics::event("text-write-failed", std::move(fields));
    text.error = "文字未保存：" + result.error() + "。草稿仍在本机，请重试或重新进入课堂核对。";
    show_board_notice(text.error, cx);
  } else {
    const auto& value = *result;
    const auto& given = member(value, "revision");
    const std::string revision_text = given.is_string() ? given.get<std::string>() : std::string("0");
    text.revisions[id] = revision_text;
    // Say a write that expected 5 is answered with 6. If the text was edited meanwhile, the newer
    // form stays queued and now expects 6, the revision its own earlier write produced.
    if (auto pending = text.pending.find(id); pending != text.pending.end()) {
      if (pending->second.object == written.object) {
        text.pending.erase(pending);
      } else {
        // Edited again while the write ran: the next write expects this one.
        pending->second.revision = revision_text;
      }
    }
    auto held = text.texts.find(id);
    const std::uint64_t known = held == text.texts.end() ? 0 : scene_json::decimal_or_zero(member(held->second, "revision"));
    // Must come before the pump: its projection, no longer held back by a pending edit, would
    // otherwise put the older record over the text just written. If a scene brought 8 before an
    // answer of 7, the 8 stays.
    if (scene_json::decimal_or_zero(given) >= known) text.texts.insert_or_assign(id, value);
  }
  text_pump(cx);
  cx.notify();
}

}  // namespace workspace::cloud_scene
