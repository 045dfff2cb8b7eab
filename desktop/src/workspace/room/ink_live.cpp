/*
 * Shares strokes and eraser trails in progress between the boards of a class over the transport's
 * ink channel. `tick` drives it all: it first drops what belongs to another session or to senders
 * without the right to write, then takes in messages, shows what is held on the board and last
 * sends the own gesture. Both directions rest on the participant's version: a part carries its
 * author's, and the receiving side believes it only while the room state shows the same one. The
 * scope must be set before messages are read, as they are compared with it.
 */
#include "workspace/room/ink_live.h"

#include <chrono>
#include <limits>
#include <variant>

#include "kit/json_access.h"
#include "workspace/room/scene_queries.h"
#include "workspace/room/text_live.h"

namespace workspace::room::ink_live {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::kit::Uuid;
using quro_core::kit::json_access::member_or_null;
using quro_core::transport::Channel;
using quro_core::transport::Order;
namespace ink_preview = quro_core::scene::ink_preview;
namespace eraser_preview = quro_core::scene::eraser_preview;
namespace model = quro_core::scene::model;

constexpr auto kInkPace = 75ms;
// How long the end of a gesture is still repeated as finished after the pointer let go.
constexpr auto kInkLinger = 750ms;
constexpr auto kDropQuiet = 5s;

// Stays at the maximum instead of wrapping to 0, so a sequence never runs backwards.
std::uint64_t ink_raise(std::uint64_t value) {
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

// Compares by position, so the same previews in another order count as changed.
bool same_inks(const std::vector<scene::RemoteInk>& a, const std::vector<scene::RemoteInk>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].preview == b[i].preview) || !(a[i].frame == b[i].frame)) return false;
  }
  return true;
}

}  // namespace

// Versions arrive as decimal strings. One leading plus is accepted, so "+12" gives 12; an empty
// string, a lone plus, a minus, a space or a number too large gives nothing.
std::optional<std::uint64_t> read_version(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product could wrap unnoticed: 18446744073709551615 still
    // passes, while a last digit of 6 is refused.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// Maps each media user who may draw to the version of the participant bound to it. Without both
// lists the map is empty, and then no preview from anyone is accepted.
AllowedUsers allowed_users(const quro_core::control::room::State& state) {
  AllowedUsers allowed;
  const auto& bindings = member_or_null(member_or_null(state.room, "mediaPlan"), "bindings");
  const auto& participants = member_or_null(state.room, "participants");
  if (!bindings.is_array() || !participants.is_array()) return allowed;
  for (const auto& binding : bindings) {
    const auto& wanted = member_or_null(binding, "participantId");
    for (const auto& participant : participants) {
      if (member_or_null(participant, "id") != wanted) continue;
      const auto& status = member_or_null(participant, "status");
      const auto& right = member_or_null(participant, "canWriteBoard");
      // Goes on to the next participant rather than ending the search, so a later entry with the
      // same id may still qualify.
      if (status != "present" || !right.is_boolean() || !right.get<bool>()) continue;
      const auto& user = member_or_null(binding, "vendorUserId");
      const auto version = read_version(member_or_null(participant, "version"));
      // An unreadable version leaves the user out, since parts could not be checked against it.
      if (user.is_string() && version) allowed.insert_or_assign(user.get<std::string>(), *version);
      break;
    }
  }
  return allowed;
}

// Reports at most one dropped message per quiet time, whatever the reason; those in between go
// unreported, so the reports are no count of the losses.
void LiveInk::dropped(std::string_view reason, std::string_view detail, Instant now) {
  if (dropped_at && now - *dropped_at <= kDropQuiet) return;
  dropped_at = now;
  if (report) report("ink-preview-dropped", ordered_json{{"reason", reason}, {"detail", detail}});
}

void LiveInk::tick(Instant now, const std::optional<PreviewSession>& session,
                   const quro_core::control::room::State& state, const toolkit::Entity<scene::Board>& board,
                   toolkit::App& app) {
  ticks = ink_raise(ticks);
  // Without a session the previews of others and the own unfinished sharing are forgotten, and the
  // board is emptied of both.
  if (!session) {
    ink_receiver.clear();
    eraser_receiver.clear();
    trail.reset();
    stroke.reset();
    stroke_ended_at.reset();
    board.update(app, [](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
      if (!shown.remote_inks.empty()) shown.set_remote_inks({}, cx);
      shown.set_remote_trails({}, cx);
    });
    return;
  }
  const PreviewScope current{session->session, session->epoch};
  // Previews held from another session or epoch must not appear in this one, and an own stroke
  // begun there is not continued.
  if (scope != current) {
    ink_receiver.clear();
    eraser_receiver.clear();
    stroke.reset();
    stroke_ended_at.reset();
    scope = current;
  }
  AllowedUsers allowed = allowed_users(state);
  // The own user is taken out, so that the own strokes are not drawn a second time as someone
  // else's.
  allowed.erase(session->user);
  const auto keep = [&](const std::string& sender) { return allowed.contains(sender); };
  // Done before new messages are read, so a sender who has just lost the right disappears in this
  // tick.
  ink_receiver.retain(now, keep);
  eraser_receiver.retain(now, keep);
  receive_all(now, *session, allowed);

  board.update(app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
    // Strokes whose real object is already in the document would be drawn twice. They are
    // collected first and settled afterwards, because settling may change the collection this loop
    // walks.
    std::vector<std::pair<std::string, Uuid>> arrived;
    for (const auto& [sender, held] : ink_receiver.previews()) {
      if (shown.model.doc.get(held.preview.stroke) != nullptr) arrived.emplace_back(sender, held.preview.stroke);
    }
    for (const auto& [sender, id] : arrived) ink_receiver.settle(sender, id);

    // Checked again in every tick, not only on arrival: a preview accepted at version 4 is no
    // longer shown once the room gives 5.
    const auto believed = [&](const std::string& sender, std::uint64_t version) {
      const auto found = allowed.find(sender);
      return found != allowed.end() && found->second == version;
    };
    std::vector<scene::RemoteInk> inks;
    for (const auto& [sender, held] : ink_receiver.previews()) {
      if (!believed(sender, held.preview.author_version)) continue;
      // A preview without a frame on this board is skipped but stays held, so a later tick can try
      // it again.
      if (auto frame = scene_queries::preview_frame(scene, shown, held.preview)) inks.push_back({held.preview, *frame});
    }
    if (!same_inks(inks, shown.remote_inks)) shown.set_remote_inks(std::move(inks), cx);

    std::vector<scene::HeardTrail> trails;
    std::vector<std::pair<std::string, Uuid>> heard_ids;
    for (const auto& [sender, entry] : eraser_receiver.previews()) {
      if (!believed(sender, entry.heard.author_version)) continue;
      const auto owner = text_live::participant(state, sender);
      // Without a matching participant the trail counts as that of an unknown author who is not
      // the teacher, which decides the ink it may erase.
      std::optional<Uuid> author;
      bool teacher = false;
      if (owner) {
        const auto& id = member_or_null(*owner, "id");
        if (id.is_string()) {
          if (auto parsed = Uuid::parse(id.get<std::string>())) author = *parsed;
        }
        teacher = member_or_null(*owner, "role") == "teacher";
      }
      trails.push_back(scene::HeardTrail{entry.heard.trail, entry.heard.radius, entry.heard.points, entry.heard.finished,
                                         scene_queries::ink_erasable(scene, shown, author, teacher)});
      heard_ids.emplace_back(sender, entry.heard.trail);
    }
    shown.set_remote_trails(trails, cx);
    // Asked only after the trails were handed over, so the answer covers this tick's trails too.
    const auto settled = shown.settled_trails();
    for (const auto& [sender, id] : heard_ids) {
      if (std::find(settled.begin(), settled.end(), id) != settled.end()) eraser_receiver.settle(sender, id);
    }
    send(now, *session, state, shown);
  });
}

// Takes a bounded number of messages per tick, refused ones included, so a flood cannot hold up
// the drawing.
void LiveInk::receive_all(Instant now, const PreviewSession& session, const AllowedUsers& allowed) {
  for (int taken = 0; taken < kMessagesPerTick; ++taken) {
    auto message = session.transport->receive(Channel::Ink);
    if (!message) break;
    const auto found = allowed.find(message->sender);
    if (found == allowed.end()) {
      dropped("sender-not-allowed", "allowed=" + std::to_string(allowed.size()), now);
      continue;
    }
    // Trails and strokes share the channel, so each payload is tried as a trail first and then as
    // a stroke. A trail of another scope or version is passed over without a report.
    if (auto part = eraser_preview::TrailPreview::decode(message->payload)) {
      if (scope == PreviewScope{part->session, part->media_epoch} && part->author_version == found->second) {
        (void)eraser_receiver.receive(message->sender, std::move(*part), now);
      }
      continue;
    }
    if (auto preview = ink_preview::Preview::decode(message->payload)) {
      if (scope != PreviewScope{preview->session, preview->media_epoch}) {
        // The scope is known to be set here, as `tick` assigns it before receiving.
        dropped("scope", "epoch=" + std::to_string(preview->media_epoch) + " expected=" + std::to_string(scope->second),
                now);
      } else if (preview->author_version != found->second) {
        dropped("author-version",
                "got=" + std::to_string(preview->author_version) + " expected=Some(" + std::to_string(found->second) + ")",
                now);
      } else if (ink_receiver.receive(message->sender, std::move(*preview), now)) {
        strokes_accepted = ink_raise(strokes_accepted);
      }
      continue;
    }
    dropped("decode", "", now);
  }
}

// Sends at most one part per call, a trail or a stroke. Without the right to write, the stroke is
// forgotten, so it is not resumed when the right returns.
void LiveInk::send(Instant now, const PreviewSession& session, const quro_core::control::room::State& state,
                   scene::Board& board) {
  const auto& me = state.participant;
  const auto& right = member_or_null(me, "canWriteBoard");
  if (!right.is_boolean() || !right.get<bool>()) {
    stroke.reset();
    stroke_ended_at.reset();
    return;
  }
  if (sent_at && now - *sent_at < kInkPace) return;
  // Set before it is known whether anything will go out, so a turn with nothing to send uses up
  // the pace too.
  sent_at = now;

  const auto& gesture = board.model.gesture();
  bool share_trail = false;
  bool released = false;
  if (const auto* erasing = std::get_if<model::gesture::Erasing>(&gesture)) {
    auto [first, points] = eraser_preview::TrailPreview::tail(erasing->trail.points());
    // Kept as a copy, because after the release the gesture no longer holds the trail and the
    // finished parts are built from this.
    trail = LocalTrail{erasing->trail.id(), erasing->trail.radius(), first, std::move(points)};
    trail_ended_at.reset();
    share_trail = true;
  } else if (trail) {
    // The release is noticed at the first paced turn after it. From then the trail is repeated as
    // finished for 750 ms, about ten parts at 75 ms each, and then dropped.
    if (!trail_ended_at) trail_ended_at = now;
    if (now - *trail_ended_at <= kInkLinger) {
      released = true;
      share_trail = true;
    } else {
      trail.reset();
    }
  }
  // A trail takes the whole turn, so a stroke begun while it lingers is shared only once the
  // linger is over.
  if (share_trail) {
    if (const auto version = read_version(member_or_null(me, "version"))) {
      if (trail->points.empty()) return;
      // One counter serves trails and strokes alike, so the numbers within one stroke rise but may
      // have gaps.
      sequence = ink_raise(sequence);
      eraser_preview::TrailPreview part;
      part.points = trail->points;
      part.session = session.session;
      part.media_epoch = session.epoch;
      part.trail = trail->id;
      part.sequence = sequence;
      part.author_version = *version;
      part.radius = trail->radius;
      part.first = trail->first;
      part.finished = released;
      if (auto bytes = part.encode()) (void)session.transport->send(Channel::Ink, Order::Unordered, *bytes);
      return;
    }
  }

  ink_preview::Preview preview;
  std::optional<model::Attachment> attachment;
  if (const auto* drawing = std::get_if<model::gesture::Stroke>(&gesture)) {
    stroke = drawing->id;
    stroke_ended_at.reset();
    preview.finished = false;
    // Sampled with no offset while the gesture runs; the stored ink below is sampled with its
    // frame's position instead.
    preview.points = ink_preview::sample(drawing->points, {0, 0});
    preview.color = drawing->color;
    preview.width = drawing->width;
    attachment = drawing->attachment;
  } else {
    if (!stroke) return;
    if (!stroke_ended_at) stroke_ended_at = now;
    if (now - *stroke_ended_at > kInkLinger) {
      stroke.reset();
      return;
    }
    // Once the gesture has ended, its points come from the document. If the stroke is not there,
    // for example because it was undone, nothing is sent.
    const auto* object = board.model.doc.get(*stroke);
    if (object == nullptr) return;
    const auto* ink = std::get_if<model::Ink>(&object->content);
    if (ink == nullptr) return;
    preview.finished = true;
    const auto points = ink->points.items();
    preview.points = ink_preview::sample(std::vector<quro_core::model::XY>(points.begin(), points.end()),
                                         object->frame.position);
    preview.color = ink->color;
    preview.width = ink->width;
    attachment = object->attachment;
  }
  if (attachment) {
    // Only an attachment of the page kind brings its own page number; for others the lookup gets
    // none.
    const std::optional<std::uint64_t> page =
        attachment->kind == model::AttachmentKind::Page ? std::optional<std::uint64_t>(attachment->page) : std::nullopt;
    const auto named = scene_queries::preview_page(scene, attachment->parent, page);
    // Without a page to name, others could not place the stroke, so it is not sent at all.
    if (!named) return;
    preview.parent = attachment->parent;
    preview.page = *named;
    preview.base_size = attachment->base_size;
  }
  sequence = ink_raise(sequence);
  const auto version = read_version(member_or_null(me, "version"));
  if (!version) return;
  preview.session = session.session;
  preview.media_epoch = session.epoch;
  preview.stroke = *stroke;
  preview.sequence = sequence;
  preview.author_version = *version;
  // The result is ignored, because each part carries the whole sampled stroke and the next one
  // makes up for a lost one.
  if (auto bytes = preview.encode()) (void)session.transport->send(Channel::Ink, Order::Unordered, *bytes);
}

}  // namespace workspace::room::ink_live
