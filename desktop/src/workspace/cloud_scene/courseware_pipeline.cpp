// Courseware decks on the cloud scene: the sync pass (roles, restores and
// reopens, the board's operate table), the operator's writes (one per deck,
// a merge patch against the shared state), and the page messages that feed
// them (connect, commit, state, error).
#include <chrono>
#include <cmath>

#include "control/courseware/document.h"
#include "control/courseware_controller.h"
#include "kit/rfc3339.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene {

namespace {

using nlohmann::ordered_json;
namespace document = quro_core::control::courseware;

const ordered_json& deck_member(const ordered_json& value, const char* key) { return scene_json::member(value, key); }

// Anything but a string reads as empty, so a missing hash or path takes part in comparisons as "".
std::string deck_text(const ordered_json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

ordered_json deck_or_null(const ordered_json& value) { return value.is_null() ? ordered_json() : value; }

// The hash of a state, empty when it has no canonical text.
std::string deck_hash(const ordered_json& state) { return document::hash(state).value_or(std::string()); }

}  // namespace

// False until the material's web content is loaded into webs, and false for a plain web page. The
// sync leaves such items alone.
bool CloudScene::courseware_kind(const Uuid& material) const {
  for (const auto& entry : replica.projection()) {
    if (entry.id != material) continue;
    const auto* asset = std::get_if<scene_replica::Asset>(&entry.resource);
    if (asset == nullptr) return false;
    auto web = webs.find(asset->id);
    return web != webs.end() && web->second.second.type != model::WebKind::Type::Plain;
  }
  return false;
}

// The message is dropped when the board has no web view for the object or the view is not
// courseware; the caller is not told.
void CloudScene::courseware_send(const Uuid& object, const ordered_json& message, Context& cx) {
  const auto& shown = board.read(cx.app());
  auto found = shown.webs.find(object);
  if (found == shown.webs.end() || !found->second.courseware()) return;
  found->second.view.call(message);
}

// Compares what each page was last told with the shared record and sends only the difference, so
// it can run after every page message, write answer or load. The role, restoring and page_hash
// fields keep a repeated pass from sending the same thing twice.
void CloudScene::courseware_sync(Context& cx) {
  const auto now = cx.app().clock().now();
  const double wall = std::chrono::duration<double, std::milli>(cx.app().clock().wall().time_since_epoch()).count();
  const auto service = clock.service_ms(now);
  // Milliseconds the service clock is ahead of this machine's: service 10500 and wall 10000 give
  // 500. Without a service time it is 0.
  const double offset = service ? *service - wall : 0;
  const bool operate = courseware.mine(teacher);
  const std::string role(operate ? courseware::kController : courseware::kFollower);
  std::unordered_map<Uuid, scene::web::Access, model::UuidHash> table;
  for (auto& [id, item] : courseware.items) {
    if (!courseware_kind(id)) continue;
    table.emplace(id, operate ? scene::web::Access::Operate : scene::web::Access::Watch);
    // A connect clears item.role, so a page that was reloaded is told its role again even when it
    // has not changed.
    if (item.connected && item.role != role) {
      item.role = role;
      courseware_send(id, ordered_json{{"type", "role"}, {"role", role}, {"offset", offset}}, cx);
    }
    const auto& revision_text = deck_member(item.shared, "revision");
    const auto revision = courseware::revision_of(item.shared);
    // A write counts as seen when the shared hash is the one sent, or when the revision has moved
    // past the one it was based on. For a write sent at revision 7, a record at 8 ends the wait
    // whatever its hash, and one at 7 only with the same hash.
    if (item.awaiting && revision) {
      const auto& hash = deck_member(item.shared, "hash");
      if ((hash.is_string() && hash.get<std::string>() == item.awaiting->first) || *revision > item.awaiting->second) {
        item.awaiting.reset();
      }
    }
    // Without a positive revision there is no shared state to bring the page to.
    if (!item.connected || !revision || *revision == 0) continue;
    const std::string hash = deck_text(deck_member(item.shared, "hash"));
    const std::string path = deck_text(deck_member(deck_member(item.shared, "state"), "path"));
    // The operator's page is ahead of the room while a change is unwritten or unseen; a restore
    // now would put the older shared state over it.
    if (operate && (item.local || item.awaiting)) continue;
    if (item.restoring || (item.page_hash && *item.page_hash == hash)) continue;
    // Data can be restored in place only when the page is already at the shared path. Otherwise
    // the deck is opened at that path and the restore waits for its connect.
    if (item.page_path && *item.page_path == path) {
      // One counter serves all decks, so a request id is not reused between them. The page's state
      // message must carry this id to be accepted.
      const std::uint64_t request = ++courseware.restore_counter;
      item.restoring = std::pair{request, hash};
      const auto& by = deck_member(item.shared, "by");
      const auto& at = deck_member(item.shared, "at");
      bool fresh = false;
      // Fresh means that someone else made the change less than 3 seconds from the current service
      // time, in either direction: a gap of 2000 ms is fresh, 3000 ms is not. Without a service
      // time nothing is fresh.
      if ((!by.is_string() || by.get<std::string>() != courseware.me) && at.is_string() && service) {
        if (auto when = quro_core::kit::parse_rfc3339(at.get<std::string>())) {
          const auto at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(when->instant.time_since_epoch()).count();
          fresh = std::abs(*service - static_cast<double>(at_ms)) < 3000;
        }
      }
      courseware_send(id,
                      ordered_json{{"type", "restore"},
                                   {"id", request},
                                   {"data", deck_or_null(deck_member(deck_member(item.shared, "state"), "data"))},
                                   {"info", {{"fresh", fresh}, {"at", deck_or_null(at)}, {"revision", deck_or_null(revision_text)}}}},
                      cx);
    } else {
      // Marking the deck as disconnected keeps later passes from opening it again before the new
      // page connects.
      item.page_path.reset();
      item.connected = false;
      board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>&) { shown.courseware_open(id, path); });
    }
  }
  if (table != courseware.granted) {
    // Copied before the table is moved to the board, so the next pass has something to compare
    // with and an unchanged table causes no board update.
    courseware.granted = table;
    board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
      shown.set_courseware_access(std::move(table), bcx);
    });
  }
  // Comes last because an awaiting entry cleared above may free a deck's next write in this same
  // pass.
  courseware_pump(cx);
}

// Moves a deck from local to awaiting and writing. Commits made during a write gather in local,
// where the latest replaces the earlier ones, and go out as one patch once the write has been
// answered and seen.
void CloudScene::courseware_pump(Context& cx) {
  if (!access) return;
  for (auto& [id, item] : courseware.items) {
    if (item.writing || item.awaiting || !item.local) continue;
    const auto& shared_state = deck_member(item.shared, "state");
    auto patch = document::diff(shared_state, *item.local);
    // An empty merge patch means that the room already holds this state, so there is nothing to
    // write or wait for.
    if (patch.is_object() && patch.empty()) {
      item.local.reset();
      continue;
    }
    const std::string hash = deck_hash(*item.local);
    const auto& revision = deck_member(item.shared, "revision");
    ordered_json body;
    body["expectedRevision"] = deck_or_null(revision);
    body["patch"] = std::move(patch);
    body["hash"] = hash;
    // Recorded before the request starts, since the sync needs both the hash and the base revision
    // to recognise this write in the room's record.
    item.awaiting = std::pair{hash, courseware::revision_of(item.shared).value_or(0)};
    item.local.reset();
    item.writing = true;
    courseware_request(id, "materials/" + id.to_string() + "/courseware", std::move(body), cx);
  }
}

// Success clears only writing; awaiting stays until the sync sees the change in the shared record.
// The answer's body is not used.
void CloudScene::courseware_request(const Uuid& material, std::string path, ordered_json body, Context& cx) {
  cx.app().background_run(
      [calls = access, path = std::move(path), body = std::move(body)]() mutable { return calls->write(path, std::move(body)); },
      [weak = cx.weak_entity(), material](quro_core::Result<ordered_json> answer, toolkit::App& app) {
        (void)weak.update(app, [&](CloudScene& scene, Context& scx) {
          // Looked up again by id, as an intake may have removed the item while the write ran.
          if (auto found = scene.courseware.items.find(material); found != scene.courseware.items.end()) {
            found->second.writing = false;
            if (!answer) {
              found->second.awaiting.reset();
              // With the page's hash forgotten, the sync that follows restores the shared state on
              // a connected page, unless a newer local state is waiting to be written.
              found->second.page_hash.reset();
              found->second.error = answer.error();
            }
          }
          scene.courseware_sync(scx);
          scx.notify();
        });
      });
}

void CloudScene::courseware_reload(const Uuid& object, Context& cx) {
  if (auto found = courseware.items.find(object); found != courseware.items.end()) {
    // Holds back roles and restores until the reloaded page connects.
    found->second.connected = false;
    found->second.restore_failures = 0;
    found->second.error.clear();
  }
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) { shown.courseware_reload(object, bcx); });
}

// Handles the page number first, for any object, then literacy records, then the deck's own
// messages, which need an item. Those mostly just set fields; the sync at the end turns them into
// restores and writes.
void CloudScene::courseware_message(const scene::web::CoursewareMessage& event, Context& cx) {
  namespace message = scene::web::message;
  const auto* connect = std::get_if<message::Connect>(&event.message);
  const auto* state = std::get_if<message::State>(&event.message);
  const auto* commit = std::get_if<message::Commit>(&event.message);
  // The deck's page number, as the deck reports it with its data.
  std::optional<nlohmann::json> data;
  if (connect != nullptr) data = connect->data;
  if (state != nullptr) data = state->data;
  if (commit != nullptr) data = commit->data;
  // A commit without data still gets here and erases the held page number, while a connect or
  // state without data leaves it alone.
  if (data || commit != nullptr) {
    board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
      const nlohmann::json* page = data && data->is_object() && data->contains("page") ? &(*data)["page"] : nullptr;
      auto& pages = shown.model.doc.web_pages;
      std::uint64_t number = 0;
      // Only a whole number above zero is kept: 3 is stored, while 0, -1, 3.0 or a missing page
      // erases the entry.
      if (page != nullptr && page->is_number_unsigned()) {
        number = page->get<std::uint64_t>();
      } else if (page != nullptr && page->is_number_integer() && page->get<std::int64_t>() > 0) {
        number = static_cast<std::uint64_t>(page->get<std::int64_t>());
      }
      if (number > 0) {
        auto held = pages.find(event.object);
        if (held == pages.end() || held->second != number) {
          pages.insert_or_assign(event.object, number);
          bcx.notify();
        }
      } else if (pages.erase(event.object) > 0) {
        bcx.notify();
      }
    });
  }
  // Literacy records belong to their own pipeline and never touch a deck.
  if (const auto* record = std::get_if<message::Record>(&event.message)) {
    literacy_record(event.object, record->data, cx);
    return;
  }
  const bool operate = courseware.mine(teacher);
  auto found = courseware.items.find(event.object);
  if (found == courseware.items.end()) return;
  auto& item = found->second;
  // Needs both path and data, else gives none. The dump and parse turn the message's json into the
  // ordered type that the document functions take.
  const auto state_of = [](const std::optional<std::string>& path, const std::optional<nlohmann::json>& given) {
    std::optional<ordered_json> made;
    if (path && given) made = ordered_json{{"path", *path}, {"data", ordered_json::parse(given->dump())}};
    return made;
  };
  if (const auto* error = std::get_if<message::Error>(&event.message)) {
    item.error = "课件：" + error->message;
  } else if (commit != nullptr) {
    if (!operate) {
      // A follower's own change is not kept: without a page hash the sync restores the shared
      // state over it.
      item.page_hash.reset();
    } else if (item.restoring) {
      // The page posts a restore's answer as it applies it, so a commit
      // before that answer shows what the restore replaces: a follower just
      // made operator commits its stale page on the new role, and writing it
      // would roll the shared deck back.
    } else if (!commit->path) {
      item.error = std::string(courseware::kNoScope);
    } else {
      auto made = *state_of(commit->path, commit->data);
      if (auto valid = document::validate(made); !valid) {
        item.error = valid.error();
      } else {
        item.page_hash = deck_hash(made);
        item.local = std::move(made);
        item.error.clear();
      }
    }
  } else if (state != nullptr) {
    // An answer to an earlier request, or one that came after a reconnect, is ignored.
    if (!item.restoring || item.restoring->first != state->id) return;
    const auto restore = *item.restoring;
    item.restoring.reset();
    const auto made = state_of(state->path, state->data);
    // The restore worked only if the path and data the page reports hash to the value noted when
    // it was requested.
    if (made && deck_hash(*made) == restore.second) {
      item.page_hash = restore.second;
      item.restore_failures = 0;
      item.error.clear();
    } else if (item.restore_failures++ == 0) {
      item.connected = false;
      board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
        shown.courseware_reload(event.object, bcx);
      });
    } else {
      if (item.restore_failures == 0) item.restore_failures = 0xFF;  // held at its top, never wrapped
      item.error = std::string(courseware::kMismatch);
      // Treated as if the page showed this state, which stops further restores until the shared
      // hash changes.
      item.page_hash = restore.second;
    }
  } else if (connect != nullptr) {
    // A new page knows nothing of the old one's exchange, so its hash, pending restore and role
    // are dropped.
    item.connected = true;
    item.page_path = connect->path;
    item.page_hash.reset();
    item.restoring.reset();
    item.role.clear();
    const auto revision = courseware::revision_of(item.shared).value_or(0);
    const std::string shared_path = deck_text(deck_member(deck_member(item.shared, "state"), "path"));
    const auto candidate = state_of(connect->path, connect->data);
    // The operator's page supplies the state when the room has none, or when it connects at
    // another path without the loaded flag. With shared path "a", a connect at "b" is taken as the
    // new state if loaded is false; if it is true, the sync reopens "a".
    if (operate && (revision == 0 || (!connect->loaded && (!connect->path || *connect->path != shared_path)))) {
      if (candidate && document::validate(*candidate)) {
        item.page_hash = deck_hash(*candidate);
        item.local = *candidate;
      } else if (revision == 0 || !teacher) {
        item.error = std::string(courseware::kNoValidState);
      }
    }
  }
  courseware_sync(cx);
  cx.notify();
}

}  // namespace workspace::cloud_scene
