// The check probes: read-only answers about whether this client's shared
// board has settled and what it holds, in forms that two clients' answers
// can be compared in. Nothing here changes state, sends or waits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "checks/harness/format.h"
#include "checks/harness/stop.h"
#include "control/courseware_controller.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene {

namespace {

using nlohmann::ordered_json;

// Strictly overlapping on both axes.
bool probe_overlaps(const toolkit::Bounds& rect, const toolkit::Bounds& visible) {
  // Touching edges do not count: a rectangle whose right edge is 100 does not overlap an area that
  // starts at 100.
  return rect.left() < visible.right() && rect.right() > visible.left() && rect.top() < visible.bottom() &&
         rect.bottom() > visible.top();
}

bool probe_shared_material(const scene::Board& shown, const model::BoardObject& object) {
  return shown.shared_layout.contains(object.id) && model::is_material(object);
}

std::string probe_flag(bool value) { return value ? "true" : "false"; }

std::string probe_json(const ordered_json& value) {
  // An indent of -1 keeps the text on one line, and the replace handler substitutes invalid UTF-8
  // where the default would throw.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The local reader view of a shared PDF, as the shared view would record it.
std::optional<quro_core::control::pdf_view::Anchor> probe_local_anchor(const CloudScene& self, const scene::Board& shown,
                                                                      const Uuid& material) {
  // No local view means no anchor. The position is otherwise built from the view's own values, so
  // its anchor can be compared with the shared ones.
  auto view = shown.model.doc.views.find(material);
  if (view == shown.model.doc.views.end()) return std::nullopt;
  const scene::PdfRead position{view->second.page(), view->second.page_anchor(), view->second.view_anchor(),
                                view->second.zoom(), material};
  return self.pdf_anchor(material, position);
}

}  // namespace

namespace smoke {

std::uint64_t record_revision(const ordered_json& record) {
  // A revision that cannot be read as a decimal becomes 0, which smoke_ready takes as a record
  // that is not there yet.
  return scene_json::decimal(scene_json::member(record, "revision")).value_or(0);
}

std::string record_hash(const ordered_json& record) {
  const auto& hash = scene_json::member(record, "hash");
  // A hash that is not a string gives empty text, so callers that must tell a missing hash from an
  // empty one look at the record itself.
  return hash.is_string() ? hash.get<std::string>() : std::string();
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // char may be signed, and a byte from 0x80 up would then be negative and pass the < 0x20 test.
    // Unsigned, such bytes are copied as they are, which keeps UTF-8 text readable.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[12];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

// The inner text is used as given, so callers quote strings first and pass numbers or pairs plain.
std::string some(const std::optional<std::string>& inner) { return inner ? "Some(" + *inner + ")" : "None"; }

std::string cut(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  // Counts code points, not bytes: each pass takes one byte and then the continuation bytes that
  // follow it. A count of 1 on a text starting with a three-byte character returns all three
  // bytes, so no character is split.
  for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

namespace {

std::string placement_text(const scene_replica::Placement& p) {
  return "Placement { x: " + checks::number_text(p.x) + ", y: " + checks::number_text(p.y) +
         ", width: " + checks::number_text(p.width) + ", height: " + checks::number_text(p.height) +
         ", z_index: " + std::to_string(p.z_index) + " }";
}

std::string kind_text(const scene_replica::JobKind& kind) {
  using namespace scene_replica::job_kind;
  if (std::holds_alternative<Insert>(kind)) return "Insert";
  if (std::holds_alternative<Move>(kind)) return "Move";
  if (std::holds_alternative<Remove>(kind)) return "Remove";
  if (const auto* playback = std::get_if<Playback>(&kind)) {
    return "Playback { playing: " + probe_flag(playback->intent.playing) +
           ", position_ms: " + std::to_string(playback->intent.position_ms) + " }";
  }
  // Whatever is left has to be Minimize: std::get throws for any other alternative, so a new job
  // kind needs its own branch above.
  return "Minimize { minimized: " + probe_flag(std::get<Minimize>(kind).minimized) + " }";
}

}  // namespace

// Spells out the whole job with its placement and kind, followed by the message, so that the stop
// text alone tells which save failed.
std::string failure_text(const std::optional<std::pair<scene_replica::Job, std::string>>& failure) {
  if (!failure) return "None";
  const auto& job = failure->first;
  const std::string placement = job.placement ? "Some(" + placement_text(*job.placement) + ")" : "None";
  return "Some((Job { id: " + job.id.to_string() + ", placement: " + placement + ", expected: " + smoke::quoted(job.expected) +
         ", kind: " + kind_text(job.kind) + " }, " + smoke::quoted(failure->second) + "))";
}

}  // namespace smoke

void CloudScene::stop_check(std::string message) const {
  // With a handler set, this call returns to its caller. That is why smoke_ready follows each call
  // with return false instead of relying on the check having ended.
  if (check_stop) {
    check_stop(std::move(message));
    return;
  }
  checks::stop(message);
}

// Two kinds of answer are mixed here: a recorded failure stops the check with its text, while
// unfinished work just gives false so that the caller can ask again. A failure is tested ahead of
// the matching busy state, since otherwise it could hide behind endless waiting. True needs every
// test down to the last line to pass in the same call.
bool CloudScene::smoke_ready(const toolkit::App& app) const {
  if (!preparation_error.empty()) {
    stop_check(preparation_error);
    return false;
  }
  if (!reading.failure.empty()) {
    stop_check("PDF view: " + reading.failure);
    return false;
  }
  if (replica.failure) {
    stop_check("scene save failed: " + smoke::failure_text(replica.failure));
    return false;
  }
  // A load the path lost goes again by itself: only one the service
  // refused stops the check.
  const bool refused = std::any_of(load_failures.begin(), load_failures.end(),
                                   [&](const auto& entry) { return !load_retries.contains(entry.first); });
  if (refused) {
    std::string listed = "{";
    // The message lists all load failures, including those still being retried, once at least one
    // of them has no retry.
    for (const auto& [asset, message] : load_failures) {
      // The opening brace is one character, so a longer text means an entry is already there and a
      // comma is due.
      if (listed.size() > 1) listed += ", ";
      listed += asset.to_string() + ": " + smoke::quoted(message);
    }
    stop_check("image hydration failed: " + listed + "}");
    return false;
  }
  if (!text.error.empty()) {
    stop_check(text.error);
    return false;
  }
  // All entries are searched for an error before the emptiness test, so a failed send is reported
  // even while others are still running.
  for (const auto& entry : sending) {
    if (entry.error) {
      stop_check("local file send failed: " + *entry.error);
      return false;
    }
  }
  if (!sending.empty()) return false;
  if (text.active || !text.pending.empty() || reading.in_flight || !reading.local_reads.empty()) return false;
  if (!ink.error.empty()) {
    stop_check("ink save: " + ink.error);
    return false;
  }
  if (!ink.load_error.empty()) {
    stop_check("ink load: " + ink.load_error);
    return false;
  }
  // Any queued, running or retried ink work means the stored strokes and the board may still
  // differ.
  if (!ink.creates.empty() || !ink.desired.empty() || ink.history_job || ink.retry || ink.active) return false;
  // Each known head needs its content, and the counts of heads and projected strokes have to
  // agree; a head without content or a stroke not yet projected keeps the answer at false.
  for (const auto& [id, head] : ink.heads) {
    if (!ink.content.contains(id)) return false;
  }
  if (ink.heads.size() != ink.projected.size()) return false;

  const auto& shown = board.read(app);
  // An unfinished gesture may still change the board, so its state is not compared while one is
  // going on.
  if (!std::holds_alternative<model::gesture::Idle>(shown.model.gesture())) return false;
  for (const auto& object : shown.model.doc.objects) {
    if (!shown.shared_inks.contains(object.id)) continue;
    const auto frame = shown.model.doc.frame(object);
    if (!frame) continue;
    // Only shared ink inside the painted bounds has to be placed; ink outside them does not hold
    // up the answer.
    if (probe_overlaps(shown.screen_rect(*frame), shown.bounds) && !shown.ink_placed(object.id)) return false;
  }

  const auto errors = smoke_courseware_errors();
  if (!errors.empty()) {
    std::string listed = "[";
    for (const auto& error : errors) {
      if (listed.size() > 1) listed += ", ";
      listed += smoke::quoted(error);
    }
    stop_check("courseware: " + listed + "]");
    return false;
  }
  for (const auto& [material, item] : courseware.items) {
    // Items for material that is not courseware are passed over and cannot hold up the answer.
    if (!courseware_kind(material)) continue;
    if (!item.connected || item.writing || item.awaiting || item.local || item.restoring) return false;
    if (smoke::record_revision(item.shared) == 0) return false;
    const auto& hash = scene_json::member(item.shared, "hash");
    // The page has to show exactly what the record says: with a hash in the record, the page needs
    // the same one; without a hash, the page must have none either. A page hash next to a record
    // without one therefore counts as unsettled.
    if (hash.is_string()) {
      if (!item.page_hash || *item.page_hash != hash.get<std::string>()) return false;
    } else if (item.page_hash) {
      return false;
    }
  }

  for (const auto& object : shown.model.doc.objects) {
    const auto* pdf = std::get_if<model::Pdf>(&object.content);
    if (pdf == nullptr || !shown.shared_layout.contains(object.id)) continue;
    const auto frame = shown.model.doc.frame(object);
    if (!frame || !probe_overlaps(shown.screen_rect(*frame), shown.bounds)) continue;
    // One PDF can show several pages at once, and each needs its raster. PDFs outside the bounds
    // are skipped above.
    for (const auto& [page, page_frame] : shown.model.doc.pdf_frames(object)) {
      if (!shown.pdf_rasters.contains(scene::CacheKey{pdf->asset, page})) return false;
    }
  }
  for (const auto& object : shown.model.doc.objects) {
    // There is no visibility test here, unlike for PDFs and ink: a shared video needs a ready
    // player even when it is outside the bounds.
    if (!std::holds_alternative<model::Video>(object.content) || !probe_shared_material(shown, object)) continue;
    auto player = shown.videos.find(object.id);
    if (player == shown.videos.end()) return false;
    const auto& state = player->second.state;
    // At least one frame must be counted, since a player can be ready and idle before it has a
    // picture.
    if (!state.ready || state.seeking || !state.error.empty() || player->second.frames == 0) return false;
  }
  if (!shown.web_ready()) return false;
  // Anything still queued or in flight would change the layout after the answer, so all of it has
  // to be empty at once.
  if (preparation_busy || replica.in_flight || !replica.layout_intents.empty() || !replica.inserts.empty() ||
      !replica.playback_intents.empty() || !replica.minimizing.empty() || load_running) {
    return false;
  }
  for (const auto& [object, asset] : shown.visible_shared_assets()) {
    // One of the four stores is enough, as an asset's kind decides where it is kept.
    if (!textures.contains(asset) && !pdf_pages.contains(asset) && !videos.contains(asset) && !webs.contains(asset)) {
      return false;
    }
  }
  return true;
}

smoke::Files CloudScene::smoke_files() const {
  smoke::Files files;
  for (const auto& window : replica.projection()) {
    const auto* asset = std::get_if<scene_replica::Asset>(&window.resource);
    if (asset == nullptr) continue;
    files.materials += 1;
    // Web material raises materials but not loaded, because webs is not looked at. Of three
    // assets, one of them held only in webs, at most two count as loaded.
    if (textures.contains(asset->id) || pdf_pages.contains(asset->id) || videos.contains(asset->id)) files.loaded += 1;
  }
  return files;
}

std::vector<smoke::PdfPage> CloudScene::smoke_pdf_state(const toolkit::App& app) const {
  std::vector<smoke::PdfPage> rows;
  for (const auto& [object, shown] : board.read(app).shared_pdf_pages()) rows.push_back({object, shown.second});
  // Sorting by id makes rows from two clients line up whatever order each one's container has.
  smoke::sort_by_id(rows, [](const smoke::PdfPage& row) { return row.object; });
  return rows;
}

std::vector<smoke::PdfReader> CloudScene::smoke_pdf_views(const toolkit::App& app) const {
  std::vector<smoke::PdfReader> rows;
  // These are the views this client holds locally, not the shared pages that smoke_pdf_state
  // reports.
  for (const auto& [object, view] : board.read(app).model.doc.views) rows.push_back({object, view.anchor()});
  smoke::sort_by_id(rows, [](const smoke::PdfReader& row) { return row.object; });
  return rows;
}

smoke::PdfLive CloudScene::smoke_pdf_live(const toolkit::App& app) const {
  if (reading.replicas.empty()) return {};
  // Only the first replica is reported, so the answer describes one PDF even when several are
  // shared. With none, the default value is returned above.
  const auto& [material, shared] = *reading.replicas.begin();
  // Without a server time the largest 64-bit value stands in, so the time used below is then not
  // earlier than any time it is compared with.
  const std::int64_t now =
      reading::latest_server_ms(clock, app.clock().now()).value_or(std::numeric_limits<std::int64_t>::max());
  const auto& committed = shared.committed();
  smoke::PdfLive live;
  live.control_epoch = committed.control_epoch;
  live.sequence = committed.sequence;
  // Without an identity this client cannot be leading, and the lease is not looked at.
  live.leading = reading.identity && committed.owned_by(reading.identity->holder(), now);
  const auto local = probe_local_anchor(*this, board.read(app), material);
  const auto followed = shared.following(now);
  // A preview counts only when the followed anchor differs from the committed one. With A
  // committed and B followed, a local view at B gives preview true and committed false; a local
  // view at A gives the reverse. Without a local anchor both are false.
  live.shows_preview = followed != committed.anchor && local && *local == followed;
  live.shows_committed = local && *local == committed.anchor;
  return live;
}

std::string CloudScene::smoke_pdf_debug() const {
  std::string views = "[";
  for (const auto& [material, shared] : reading.replicas) {
    if (views.size() > 1) views += ", ";
    const auto& committed = shared.committed();
    // A view without a controller prints None, which keeps it apart from a controller with an odd
    // id.
    const auto holder = committed.controller ? std::optional(committed.controller->participant_id.to_string()) : std::nullopt;
    // Appended piece by piece: GCC 12's -Wrestrict misreads `"(" + string` here at -O3.
    views += '(';
    views += std::to_string(committed.control_epoch);
    views += ", ";
    views += smoke::some(holder);
    views += ')';
  }
  views += "]";
  return "teacher=" + probe_flag(teacher) + " busy=" + probe_flag(reading.in_flight) + " error=" + smoke::quoted(reading.failure) +
         " identity=" + probe_flag(reading.identity.has_value()) + " clock=" + probe_flag(clock.sample.has_value()) +
         " views=" + views;
}

std::vector<smoke::Deck> CloudScene::smoke_courseware() const {
  // The controller comes from the participants, not from an item, so it is worked out once and
  // every row carries the same one.
  const auto controller = quro_core::control::courseware::controller(courseware.participants);
  std::vector<smoke::Deck> rows;
  for (const auto& [material, item] : courseware.items) {
    rows.push_back({material, item.page_hash, smoke::record_hash(item.shared), smoke::record_revision(item.shared), controller});
  }
  smoke::sort_by_id(rows, [](const smoke::Deck& row) { return row.material; });
  return rows;
}

std::vector<ordered_json> CloudScene::smoke_courseware_states() const {
  std::vector<ordered_json> states;
  // The states come in the order of the items and carry no material id, so a reader can tell them
  // apart only by position.
  for (const auto& [material, item] : courseware.items) states.push_back(scene_json::member(item.shared, "state"));
  return states;
}

std::vector<std::string> CloudScene::smoke_courseware_errors() const {
  std::vector<std::string> errors;
  for (const auto& [material, item] : courseware.items) {
    // Only items with a text are listed, so an empty result means no item reports an error;
    // smoke_ready relies on this.
    if (!item.error.empty()) errors.push_back(item.error);
  }
  return errors;
}

std::string CloudScene::smoke_courseware_debug() const {
  std::string lines;
  for (const auto& [material, item] : courseware.items) {
    if (!lines.empty()) lines += "; ";
    const auto path = item.page_path ? std::optional(smoke::quoted(*item.page_path)) : std::nullopt;
    // Eight characters are enough to tell hashes apart in a log line. The cut comes before the
    // quoting, so the quotes do not use up any of the eight.
    const auto shown = item.page_hash ? std::optional(smoke::quoted(smoke::cut(*item.page_hash, 8))) : std::nullopt;
    // Appended piece by piece: GCC 12 at -O3 takes "(" + a temporary for
    // an overlapping copy.
    const auto pair_text = [](const std::string& first, const std::string& second) {
      std::string text = "(";
      text += first;
      text += ", ";
      text += second;
      text += ")";
      return text;
    };
    const auto restore =
        item.restoring ? std::optional(pair_text(std::to_string(item.restoring->first),
                                                 smoke::quoted(smoke::cut(item.restoring->second, 8))))
                       : std::nullopt;
    // The order differs from the restore pair above: here the hash comes first and the number
    // second.
    const auto inflight =
        item.awaiting ? std::optional(pair_text(smoke::quoted(smoke::cut(item.awaiting->first, 8)),
                                                std::to_string(item.awaiting->second)))
                      : std::nullopt;
    lines += "connected=" + probe_flag(item.connected) + " role=" + item.role + " path=" + smoke::some(path) +
             " shown=" + smoke::some(shown) + " restore=" + smoke::some(restore) + " local=" + probe_flag(item.local.has_value()) +
             " inflight=" + smoke::some(inflight) + " busy=" + probe_flag(item.writing) +
             " mismatches=" + std::to_string(item.restore_failures) + " error=" + smoke::quoted(item.error) +
             " record(rev=" + probe_json(scene_json::member(item.shared, "revision")) + " hash=" + smoke::record_hash(item.shared) +
             " state=" + probe_json(scene_json::member(item.shared, "state")) + ")";
  }
  return lines;
}

std::vector<smoke::Stroke> CloudScene::ink_smoke_state(const toolkit::App& app) const {
  const auto& shown = board.read(app);
  std::vector<smoke::Stroke> rows;
  for (const auto& object : shown.model.doc.objects) {
    if (!std::holds_alternative<model::Ink>(object.content)) continue;
    // The stored frame is used instead of the document's computed one, so ink on a page this
    // client is not showing still gets a row, and local zoom or reading position does not enter
    // the numbers.
    smoke::Stroke row{object.id, std::nullopt, std::nullopt, object.frame.position.x, object.frame.position.y,
                      object.frame.size.x, object.frame.size.y};
    if (const auto& attached = object.attachment; attached && attached->kind == model::AttachmentKind::Page) {
      const auto* parent = shown.model.doc.get(attached->parent);
      // Parent and page are filled in only when the parent exists and is a PDF; otherwise both
      // stay empty and the row looks like free ink.
      if (parent != nullptr && std::holds_alternative<model::Pdf>(parent->content)) {
        row.parent = attached->parent;
        row.page = attached->page;
      }
    }
    rows.push_back(row);
  }
  smoke::sort_by_id(rows, [](const smoke::Stroke& row) { return row.id; });
  return rows;
}

std::string CloudScene::ink_smoke_debug(const toolkit::App& app) const {
  const auto& shown = board.read(app);
  // Counts every ink object on the board, shared or not, so it can be larger than the projected
  // count printed beside it.
  const auto board_ink = std::count_if(shown.model.doc.objects.begin(), shown.model.doc.objects.end(),
                                       [](const model::BoardObject& object) { return std::holds_alternative<model::Ink>(object.content); });
  return "heads=" + std::to_string(ink.heads.size()) + " content=" + std::to_string(ink.content.size()) +
         " projected=" + std::to_string(ink.projected.size()) + " creates=" + std::to_string(ink.creates.size()) +
         " desired=" + std::to_string(ink.desired.size()) + " active=" + probe_flag(ink.active) +
         " refresh=" + probe_flag(ink.refresh) + " error=" + smoke::quoted(ink.error) +
         " load_error=" + smoke::quoted(ink.load_error) + " enabled=" + probe_flag(ink.enabled) +
         " idle=" + probe_flag(std::holds_alternative<model::gesture::Idle>(shown.model.gesture())) +
         " board_ink=" + std::to_string(board_ink);
}

}  // namespace workspace::cloud_scene
