/*
 * Exchanges live pointer records with the other participants and shows theirs on the board.
 * `LivePen::tick` drops what belongs to an older session, prunes the receiver, takes in new
 * records, and then, in one board update, replaces the drawn pens and decides whether to send the
 * local pointer. `pointer` builds that record from the board's tool and position, and
 * `pointer_changed` weighs it against the last one sent. The `sent` pair holds that record with
 * its time and drives both the pace and the keep-alive.
 */
#include "workspace/room/pen_live.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "kit/json_access.h"
#include "workspace/room/text_live.h"

namespace workspace::room::pen_live {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;
using quro_core::scene::pen_preview::PenPreview;
using quro_core::scene::pen_preview::RemotePen;
using quro_core::transport::Channel;
using quro_core::transport::Order;
namespace model = quro_core::scene::model;

constexpr auto kPenPace = 75ms;
constexpr auto kPenKeepAlive = 700ms;

// Label bytes first, then the length; equal labels keep their order.
bool pen_label_before(const RemotePen& a, const RemotePen& b) {
  const std::size_t common = std::min(a.who.size(), b.who.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Labels are UTF-8, whose bytes above 127 would be negative in a signed char. As unsigned
    // bytes, "学生" (first byte E5) sorts before "老师" (first byte E8).
    const auto x = static_cast<unsigned char>(a.who[i]);
    const auto y = static_cast<unsigned char>(b.who[i]);
    if (x != y) return x < y;
  }
  return a.who.size() < b.who.size();
}

}  // namespace

PenPreview pointer(const scene::Board& board, bool may_write) {
  PenPreview made;
  // Without a point the record means hidden; color and tool are filled in all the same.
  if (board.pointer && may_write) made.point = *board.pointer;
  made.color = board.model.pen_color();
  switch (board.model.tool()) {
    case model::Tool::Pen:
      break;
    case model::Tool::Eraser:
      // `eraser` has two levels: being set at all means the eraser tool is chosen, and its value
      // tells whether a stroke is erasing right now.
      made.eraser = std::holds_alternative<model::gesture::Erasing>(board.model.gesture());
      // Converted from screen to board units, since each receiver has its own zoom: a radius of 20
      // at zoom 2 becomes 10.
      made.radius = board.model.eraser_radius() / board.model.zoom();
      break;
    default:
      made.arrow = true;
      break;
  }
  return made;
}

bool pointer_changed(const PenPreview& sent, const PenPreview& next) {
  if (sent.point.has_value() != next.point.has_value()) return true;
  if (sent.point && (sent.point->x != next.point->x || sent.point->y != next.point->y || sent.color != next.color)) {
    return true;
  }
  if (!sent.point && sent.color != next.color) return true;
  if (sent.eraser.has_value() != next.eraser.has_value()) return true;
  // The radius counts only while the eraser is chosen. The negated equality makes a NaN radius
  // count as a change.
  if (sent.eraser && (!(sent.radius == next.radius) || *sent.eraser != *next.eraser)) return true;
  return sent.arrow != next.arrow;
}

void LivePen::tick(Instant now, const std::optional<PreviewSession>& session,
                   const quro_core::control::room::State& state, const toolkit::Entity<scene::Board>& board,
                   toolkit::App& app) {
  if (!session) {
    receiver.clear();
    sent.reset();
    board.update(app, [](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
      // Guarded so that ticks without a session leave a board without pens alone.
      if (!shown.remote_pens.empty()) shown.set_remote_pens({}, cx);
    });
    return;
  }
  const PreviewScope current{session->session, session->epoch};
  if (scope != current) {
    receiver.clear();
    sent.reset();
    scope = current;
  }
  auto allowed = ink_live::allowed_users(state);
  // With the own user removed, its records fail the lookup below and are never drawn as a remote
  // pen.
  allowed.erase(session->user);
  // Runs before new records are taken, so a writer who lost the right disappears even when nothing
  // arrives.
  receiver.retain(now, [&](const std::string& sender) { return allowed.contains(sender); });
  for (int taken = 0; taken < kMessagesPerTick; ++taken) {
    auto message = session->transport->receive(Channel::Pen);
    if (!message) break;
    auto heard = PenPreview::decode(message->payload);
    if (!heard || heard->session != session->session || heard->media_epoch != session->epoch) continue;
    const auto found = allowed.find(message->sender);
    // The record must carry the version the room state holds for its sender; one made under
    // another version is dropped.
    if (found == allowed.end() || found->second != heard->room_version) continue;
    if (receiver.receive(message->sender, std::move(*heard), now) && accepted < std::numeric_limits<std::uint64_t>::max()) {
      accepted += 1;
    }
  }

  board.update(app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
    std::vector<RemotePen> pens;
    for (const auto& [sender, held] : receiver.previews()) {
      if (!held.preview.point) continue;
      RemotePen pen;
      pen.at = *held.preview.point;
      pen.color = held.preview.color;
      pen.who = std::string(text_live::label(text_live::participant(state, sender)));
      // An eraser shows even while it is not erasing; the arrow wins if a record claims both.
      pen.eraser = held.preview.eraser.has_value() && !held.preview.arrow;
      pen.arrow = held.preview.arrow;
      pens.push_back(std::move(pen));
    }
    std::stable_sort(pens.begin(), pens.end(), pen_label_before);
    // Comparing with the pens shown works because the sort gives them a settled order; an
    // unchanged set causes no board update.
    if (pens != shown.remote_pens) shown.set_remote_pens(std::move(pens), cx);

    const auto version = ink_live::read_version(member_or_null(state.participant, "version"));
    // Ends only the sending half; the remote pens above are already in place.
    if (!version) return;
    PenPreview next = pointer(shown, quro_core::kit::json_access::flag(state.participant, "canWriteBoard"));
    const bool visible = next.point.has_value();
    if (!sent) {
      // Nobody has seen a pointer yet, so there is none to hide. After a visible one was sent,
      // hiding it counts as a change and sends one record without a point; the `!visible` test
      // below then keeps the sender silent.
      if (!visible) return;
    } else {
      const auto since = now - sent->second;
      if (pointer_changed(sent->first, next)) {
        // A move 40 ms after the last send waits, and a later tick at 75 ms or more sends the
        // position of that moment, so steps in between are skipped.
        if (since < kPenPace) return;
      } else if (!visible || since < kPenKeepAlive) {
        return;
      }
    }
    // Advances before encoding and sending, so a failed attempt uses up a number. It is not reset
    // with the session and stays at its maximum once there.
    sequence = sequence == std::numeric_limits<std::uint64_t>::max() ? sequence : sequence + 1;
    next.session = session->session;
    next.media_epoch = session->epoch;
    next.sequence = sequence;
    next.room_version = *version;
    const auto bytes = next.encode();
    if (!bytes) return;
    // `sent` changes only when the send succeeds, so a failed record neither starts the pace nor
    // hides the change from the next tick.
    if (session->transport->send(Channel::Pen, Order::Unordered, *bytes)) sent = std::pair{next, now};
  });
}

}  // namespace workspace::room::pen_live
