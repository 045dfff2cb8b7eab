// Shared PDF reading on the cloud scene: the room's view states go into one
// replica per shared PDF material, the board's reader views follow what the
// replicas display, the teacher's client takes each loaded PDF's lease and
// commits its own reading 250 ms after the last change, and live previews
// come in and go out through the room view's PDF follower.
#include <algorithm>
#include <chrono>

#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene {

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
namespace pdf_view = quro_core::control::pdf_view;
namespace pdf_preview = quro_core::control::pdf_preview;

// Counted from the last change of a material: at 249 ms pdf_pump still waits, at 250 ms it may
// commit. Changes at 0, 100 and 200 ms therefore go out as one commit, at 450 ms or later.
constexpr auto kCommitQuiet = 250ms;
// Milliseconds left on a lease below which pdf_pump renews it. With an expiry of 50000, a latest
// time of 38000 leaves 12000 and waits; 38001 leaves 11999 and renews.
constexpr std::int64_t kRenewBefore = 12000;

// The asset version of a confirmed file material.
std::optional<Uuid> reading_asset(const scene_replica::Replica& replica, const Uuid& material) {
  auto found = replica.confirmed.find(material);
  if (found == replica.confirmed.end()) return std::nullopt;
  const auto* file = std::get_if<scene_replica::File>(&found->second.source);
  if (file == nullptr) return std::nullopt;
  return file->asset_version_id;
}

std::optional<std::uint64_t> reading_version(const ordered_json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  return scene_json::decimal(value);
}

// Whether the state's controller is a present participant of the room with
// the same participant version.
bool reading_controller_present(const pdf_view::State& state, const ordered_json& everyone) {
  // The first entry with the controller's id decides. A participant listed under another version
  // counts as absent, so a lease from an earlier version does not pass for a present controller.
  if (!state.controller || !everyone.is_array()) return false;
  for (const auto& entry : everyone) {
    const auto id = scene_json::uuid(scene_json::member(entry, "id"));
    if (!id || *id != state.controller->participant_id) continue;
    const auto& status = scene_json::member(entry, "status");
    const auto version = reading_version(scene_json::member(entry, "version"));
    return status == "present" && version == state.controller->participant_version;
  }
  return false;
}

}  // namespace

// Turns a page index of the board into the page id that the shared state uses; pdf_project does
// the reverse. There is no anchor while the material is unconfirmed, its page list is not loaded,
// or the index lies past the last page.
std::optional<pdf_view::Anchor> CloudScene::pdf_anchor(const Uuid& material, const scene::PdfRead& position) const {
  const auto asset = reading_asset(replica, material);
  if (!asset) return std::nullopt;
  auto pages = pdf_pages.find(*asset);
  if (pages == pdf_pages.end() || position.page >= pages->second.size()) return std::nullopt;
  return pdf_view::Anchor{pages->second[position.page],
                          {position.point.x, position.point.y},
                          {position.viewport.x, position.viewport.y},
                          position.zoom};
}

// A material that already has a replica passes the new state to it, so the replica itself decides
// how the state fits what it holds. Just the first state of a material builds one, and a failed
// build adds nothing to the map.
quro_core::Result<void> CloudScene::pdf_observe(const pdf_view::State& state) {
  if (auto found = reading.replicas.find(state.instance_id); found != reading.replicas.end()) {
    auto taken = found->second.observe(state);
    if (!taken) return quro_core::fail(taken.error());
    return {};
  }
  auto made = pdf_view::Replica::create(state, *reading.clock);
  if (!made) return quro_core::fail(made.error());
  reading.replicas.emplace(state.instance_id, std::move(*made));
  return {};
}

void CloudScene::pdf_project(Context& cx) {
  const auto latest = reading::latest_server_ms(clock, cx.app().clock().now());
  std::vector<std::pair<Uuid, quro_core::scene::pdf_view::Anchor>> records;
  for (const auto& [material, view] : reading.replicas) {
    const auto asset = reading_asset(replica, material);
    if (!asset) continue;
    auto pages = pdf_pages.find(*asset);
    if (pages == pdf_pages.end()) continue;
    // Without a lease time or an identity it cannot be judged whose position counts, so the
    // committed anchor is shown.
    const pdf_view::Anchor anchor =
        latest && reading.identity ? view.displayed(reading.identity->holder(), *latest) : view.committed().anchor;
    // The page id becomes an index into this asset's page list: with pages a, b, c, an anchor on b
    // gives 1. An id not in the list is skipped, which leaves the board's view where it is.
    auto page = std::find(pages->second.begin(), pages->second.end(), anchor.page_id);
    if (page == pages->second.end()) continue;
    quro_core::scene::pdf_view::Anchor shown;
    shown.page = static_cast<std::size_t>(page - pages->second.begin());
    shown.point = {static_cast<float>(anchor.point.x), static_cast<float>(anchor.point.y)};
    shown.viewport = {static_cast<float>(anchor.viewport.x), static_cast<float>(anchor.viewport.y)};
    shown.zoom = static_cast<float>(anchor.zoom);
    records.emplace_back(material, shown);
  }
  if (records.empty()) return;
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    for (const auto& [material, anchor] : records) shown.apply_pdf_view(material, anchor, bcx);
  });
}

// Takes a reading move made on this board. It becomes a proposal when this client holds an
// unexpired lease; otherwise nothing is proposed and the committed state stands. pdf_done also
// calls this to propose the starting position once control is granted.
void CloudScene::pdf_read(const scene::PdfRead& event, Context& cx) {
  const auto anchor = pdf_anchor(event.object, event);
  if (!anchor) return;
  auto found = reading.replicas.find(event.object);
  if (found == reading.replicas.end()) return;
  const auto now = cx.app().clock().now();
  const auto latest = reading::latest_server_ms(clock, now);
  if (latest && reading.identity && found->second.committed().owned_by(reading.identity->holder(), *latest)) {
    auto proposed = found->second.propose(*anchor, reading.identity->holder(), *latest);
    if (!proposed) {
      reading.failure = proposed.error();
    } else {
      // Overwriting the time restarts the quiet period, which is what holds back the commit while
      // the reader keeps moving.
      reading.local_reads[event.object] = now;
    }
  }
  cx.notify();
}

// Asks for at most one lease per call and returns true when it has handed a request on, so
// pdf_pump starts nothing else in that pass. PDFs whose pages are not loaded are passed over.
bool CloudScene::pdf_take_control(Context& cx) {
  if (!teacher || reading.in_flight || !reading.failure.empty() || !reading.identity) return false;
  const auto& identity = *reading.identity;
  const auto latest = reading::latest_server_ms(clock, cx.app().clock().now());
  for (const auto& [material, record] : replica.confirmed) {
    const auto* file = std::get_if<scene_replica::File>(&record.source);
    if (file == nullptr || !pdf_pages.contains(file->asset_version_id)) continue;
    std::optional<std::uint64_t> expected;
    auto found = reading.replicas.find(material);
    if (found == reading.replicas.end()) {
      // With no state known for the material, the claim expects epoch 0; otherwise it names the
      // epoch of the committed state it was based on.
      expected = 0;
    } else {
      const auto& committed = found->second.committed();
      if (!reading::controlled_by(committed, identity)) {
        // The lease is claimed when someone else or nobody holds it, and also when this client is
        // still named but the lease has run out by the latest possible service time. A held,
        // unexpired lease is skipped.
        expected = committed.control_epoch;
      } else if (latest && !committed.owned_by(identity.holder(), *latest)) {
        expected = committed.control_epoch;
      }
    }
    if (!expected) continue;
    pdf_request(material, reading::request::Control{*expected, identity.participant}, cx);
    return true;
  }
  return false;
}

// Drives the shared reading: it drops local reads that are no longer owed, shows the result, then
// starts at most one request. Control comes before commits, as a commit needs the lease, and
// renewals come last. Without a service time or an identity nothing is done.
void CloudScene::pdf_pump(Context& cx) {
  const auto now = cx.app().clock().now();
  const auto latest = reading::latest_server_ms(clock, now);
  if (!latest || !reading.identity) return;
  const auto holder = reading.identity->holder();
  // A PDF taken off this board has no view left to write: a step still
  // owed for it would only come back refused ("对象已移除") once the
  // removal is in.
  const auto& doc = board.read(cx.app()).model.doc;
  const auto on_board = [&](const Uuid& material) { return doc.get(material) != nullptr; };
  // An entry goes when its replica is gone, when nothing is pending for this holder, or when the
  // PDF has left the board. The commit loop below relies on this: each entry that stays has a
  // replica, so its at() cannot throw.
  std::erase_if(reading.local_reads, [&](const auto& entry) {
    auto found = reading.replicas.find(entry.first);
    return found == reading.replicas.end() || !found->second.pending(holder, *latest) || !on_board(entry.first);
  });
  pdf_project(cx);
  if (reading.in_flight || !reading.failure.empty() || !access) return;
  if (pdf_take_control(cx)) return;
  for (const auto& [material, changed_at] : reading.local_reads) {
    if (now - changed_at < kCommitQuiet) continue;
    const auto pending = reading.replicas.at(material).pending(holder, *latest);
    if (!pending) continue;
    pdf_request(material, reading::request::Commit{*pending}, cx);
    return;
  }
  for (const auto& [material, view] : reading.replicas) {
    const auto& committed = view.committed();
    if (!committed.controller || !committed.owned_by(holder, *latest) || !on_board(material)) continue;
    // The remaining time is measured against the latest time the service clock can show, so an
    // uncertain clock makes the renewal earlier, not later.
    const auto expiry = pdf_view::expiry_ms(committed.controller->expires_at);
    if (!expiry || *expiry - *latest >= kRenewBefore) continue;
    pdf_request(material, reading::request::Renew{committed}, cx);
    return;
  }
}

// Runs one request in the background, and does nothing while another is in flight. The lambda
// holds its own copies of the material id and the request, since the caller's references may not
// outlive this call.
void CloudScene::pdf_request(const Uuid& material, reading::Request request, Context& cx) {
  if (!access || reading.in_flight) return;
  std::optional<scene::PdfRead> position;
  // When claiming control for itself, the client notes where its board view stands now. pdf_done
  // proposes that position after the grant, so the shared view starts from what the teacher sees.
  if (const auto* control = std::get_if<reading::request::Control>(&request);
      control != nullptr && reading.identity && control->owner == reading.identity->participant) {
    const auto& shown = board.read(cx.app());
    if (auto view = shown.model.doc.views.find(material); view != shown.model.doc.views.end()) {
      position = scene::PdfRead{view->second.page(), view->second.page_anchor(), view->second.view_anchor(),
                                view->second.zoom(), material};
    }
  }
  reading.in_flight = true;
  cx.notify();
  cx.app().background_run(
      [calls = access, material, request = std::move(request)]() {
        auto answer = std::visit(
            [&](const auto& asked) -> quro_core::Result<pdf_view::State> {
              using Kind = std::decay_t<decltype(asked)>;
              if constexpr (std::is_same_v<Kind, reading::request::Control>) {
                return calls->pdf_view_control(material, asked.expected_epoch, asked.owner);
              } else if constexpr (std::is_same_v<Kind, reading::request::Commit>) {
                return calls->pdf_view_commit(material, asked.step);
              } else {
                return calls->pdf_view_renew(material, asked.state);
              }
            },
            request);
        std::optional<pdf_view::State> reread;
        // A refused request may mean that the local state is behind, so the current state is read
        // once more on the same background run. If that fails as well, the pair carries the first
        // error alone.
        if (!answer) {
          if (auto again = calls->pdf_view(material)) reread = std::move(*again);
        }
        return std::pair{std::move(answer), std::move(reread)};
      },
      [weak = cx.weak_entity(), material, identity = access->identity(), position](
          std::pair<quro_core::Result<pdf_view::State>, std::optional<pdf_view::State>> result, toolkit::App& app) {
        (void)weak.update(app, [&](CloudScene& scene, Context& scx) {
          scene.pdf_done(material, identity, position, std::move(result.first), std::move(result.second), scx);
        });
      });
}

// The identity was taken from `access` when the request started. An answer that arrives under
// another identity, or for a material no longer confirmed, is dropped without touching the
// replicas.
void CloudScene::pdf_done(const Uuid& material, const std::string& identity, std::optional<scene::PdfRead> position,
                          quro_core::Result<pdf_view::State> answer, std::optional<pdf_view::State> reread, Context& cx) {
  // Cleared before the checks below; a dropped answer would otherwise block all later requests.
  reading.in_flight = false;
  if (access && access->identity() == identity && replica.confirmed.contains(material)) {
    // A reread state exists just when the answer failed. Its own result can be ignored because the
    // answer's error is recorded next.
    if (reread) (void)pdf_observe(*reread);
    if (!answer) {
      reading.failure = answer.error();
    } else if (auto observed = pdf_observe(*answer); !observed) {
      reading.failure = observed.error();
    } else if (position) {
      // Must follow pdf_observe: pdf_read proposes only if the committed state already names this
      // client as the holder.
      pdf_read(*position, cx);
    }
    pdf_project(cx);
  }
  cx.notify();
}

// Takes a live position from another client and returns true only if the replica accepted the
// step, in which case the board has been updated as well. The preview is authorized against the
// committed state, so a material without a replica is refused.
bool CloudScene::pdf_receive(const pdf_preview::Preview& preview, const pdf_view::Holder& sender,
                             const pdf_preview::PreviewSession& session, Context& cx) {
  const auto latest = reading::latest_server_ms(clock, cx.app().clock().now());
  if (!latest) return false;
  auto found = reading.replicas.find(preview.instance);
  if (found == reading.replicas.end()) return false;
  if (!preview.authorized(found->second.committed(), sender, session, *latest)) return false;
  auto pages = pdf_pages.find(preview.asset_version);
  // The page has to be in the loaded list, because pdf_project could not turn an unknown page id
  // into an index.
  if (pages == pdf_pages.end() || pages->second.empty() ||
      std::find(pages->second.begin(), pages->second.end(), preview.anchor.page_id) == pages->second.end()) {
    return false;
  }
  const pdf_view::Step step{static_cast<std::uint64_t>(preview.control_epoch), static_cast<std::uint64_t>(preview.sequence),
                            preview.anchor};
  if (!found->second.receive_preview(step)) return false;
  pdf_project(cx);
  return true;
}

// Offers the most recently changed local reading as a preview. If that one has nothing pending the
// result is empty; older local reads are not tried in its place.
std::optional<pdf_preview::Preview> CloudScene::pdf_outgoing(const pdf_preview::PreviewSession& session,
                                                            quro_core::kit::MonotonicTime now) const {
  const auto latest = reading::latest_server_ms(clock, now);
  if (!reading.identity || !latest || reading.local_reads.empty()) return std::nullopt;
  auto newest = reading.local_reads.begin();
  for (auto it = reading.local_reads.begin(); it != reading.local_reads.end(); ++it) {
    // With `>=`, two materials changed at the same instant resolve to the later one in map order.
    if (it->second >= newest->second) newest = it;
  }
  auto found = reading.replicas.find(newest->first);
  if (found == reading.replicas.end()) return std::nullopt;
  const auto step = found->second.pending(reading.identity->holder(), *latest);
  if (!step) return std::nullopt;
  pdf_preview::Preview preview;
  preview.class_session = session.session;
  preview.instance = newest->first;
  preview.asset_version = found->second.committed().asset_version_id;
  preview.connection = reading.identity->connection;
  preview.media_epoch = session.media_epoch;
  preview.lease_term = static_cast<std::int64_t>(reading.identity->lease_term);
  preview.control_epoch = static_cast<std::int64_t>(step->control_epoch);
  preview.sequence = static_cast<std::int64_t>(step->sequence);
  preview.anchor = step->anchor;
  return preview;
}

void CloudScene::pdf_forget(Context& cx) {
  const auto latest = reading::latest_server_ms(clock, cx.app().clock().now());
  for (auto& [material, view] : reading.replicas) {
    // A replica holding this client's own step keeps it; a follower's live
    // position goes by building the replica again from its committed state.
    // Without a lease time only committed anchors are shown anyway.
    if (!latest || (reading.identity && view.pending(reading.identity->holder(), *latest))) continue;
    // A replica already at its committed anchor needs no rebuilding. If the rebuild below fails,
    // the old replica stays in place.
    if (view.following(*latest) == view.committed().anchor) continue;
    if (auto fresh = pdf_view::Replica::create(view.committed(), *reading.clock)) view = std::move(*fresh);
  }
  pdf_project(cx);
}

// Takes in a new room view. States are observed first, so the presence check, the removal of
// replicas and the claim for control work from the newest committed state.
void CloudScene::pdf_intake(const ordered_json& me, const ordered_json& everyone, const ordered_json& scene, Context& cx) {
  // Reset first, so a missing participant, version or lease leaves no identity at all instead of
  // an old one; pdf_pump then starts no requests.
  reading.identity.reset();
  const auto participant = scene_json::uuid(scene_json::member(me, "id"));
  const auto version = reading_version(scene_json::member(me, "version"));
  const auto lease = access ? access->lease() : std::nullopt;
  if (participant && version && lease) reading.identity = reading::Identity{*participant, lease->first, *version, lease->second};

  const auto& materials = scene_json::member(scene, "materials");
  std::set<Uuid> listed;
  if (materials.is_array()) {
    for (const auto& material : materials) {
      // Listed before its view is looked at, so a material with an absent or unreadable view keeps
      // the replica it has. An unreadable view is skipped, while a state the replica refuses sets
      // the failure.
      if (auto id = scene_json::uuid(scene_json::member(material, "id"))) listed.insert(*id);
      const auto& view = scene_json::member(material, "pdfView");
      if (view.is_null()) continue;
      auto state = pdf_view::State::read(view);
      if (!state) continue;
      if (auto observed = pdf_observe(*state); !observed) reading.failure = observed.error();
    }
  }
  const auto latest = reading::latest_server_ms(clock, cx.app().clock().now());
  for (auto& [material, view] : reading.replicas) {
    // Once the controller is gone from the room, its live position no longer counts, and the
    // replica is rebuilt from the committed state.
    if (!latest || reading_controller_present(view.committed(), everyone)) continue;
    if (view.following(*latest) == view.committed().anchor) continue;
    if (auto fresh = pdf_view::Replica::create(view.committed(), *reading.clock)) view = std::move(*fresh);
  }
  const std::uint64_t scene_at = scene_revision(scene).value_or(0);
  // Absence alone is not proof of removal, as the scene may be older than the replica. With a
  // replica committed at revision 7, a scene at 6 that lacks the material keeps it and a scene at
  // 7 removes it. A scene without a readable revision counts as 0.
  std::erase_if(reading.replicas, [&](const auto& entry) {
    return !listed.contains(entry.first) && scene_at >= entry.second.committed().revision;
  });
  // Runs after the replicas are pruned, so no local read is left without its replica.
  std::erase_if(reading.local_reads, [&](const auto& entry) { return !reading.replicas.contains(entry.first); });
  pdf_take_control(cx);
}

}  // namespace workspace::cloud_scene
