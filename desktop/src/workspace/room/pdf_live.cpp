/*
 * Carries shared PDF positions between the room's preview transport and the PDF views, and keeps
 * the board's viewport in step with the rectangle in the room state. `PdfFollower::tick` first
 * settles the session scope, then takes in records whose senders `present_sender` finds in the
 * room, and last offers this client's own position. `CloudPdfViews` passes those calls on to the
 * cloud scene entity. `ViewFollower::tick` works apart from this: a teacher's board is the source
 * of the rectangle, any other client's board is fitted to it.
 */
#include "workspace/room/pdf_live.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <variant>

#include "kit/json_access.h"
#include "scene/viewport.h"
#include "workspace/room/text_live.h"

namespace workspace::room::pdf_live {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::kit::Uuid;
using quro_core::kit::json_access::member_or_null;
using quro_core::realtime::viewport::Viewport;
using quro_core::transport::Channel;
using quro_core::transport::Order;
namespace model = quro_core::scene::model;

constexpr auto kPdfPace = 75ms;

model::Frame view_frame(const Viewport& view) { return model::Frame{{view.x, view.y}, {view.width, view.height}}; }

}  // namespace

bool CloudPdfViews::receive(const quro_core::control::pdf_preview::Preview& preview, const PdfSender& sender,
                            const PreviewScope& scope) {
  // The holder joins what the room state says of the sender (participant and version) with what
  // the record claims (connection and lease term), so that the scene gets both in one value.
  const quro_core::control::pdf_view::Holder holder{sender.participant, sender.connection, sender.version,
                                                    static_cast<std::uint64_t>(sender.lease_term)};
  const quro_core::control::pdf_preview::PreviewSession session{scope.first, static_cast<std::int64_t>(scope.second)};
  return cloud_.update(app_, [&](workspace::cloud_scene::CloudScene& scene, toolkit::Context<workspace::cloud_scene::CloudScene>& cx) {
    return scene.pdf_receive(preview, holder, session, cx);
  });
}

std::optional<quro_core::control::pdf_preview::Preview> CloudPdfViews::outgoing(const PreviewScope& scope) {
  const quro_core::control::pdf_preview::PreviewSession session{scope.first, static_cast<std::int64_t>(scope.second)};
  return cloud_.read(app_).pdf_outgoing(session, app_.clock().now());
}

void CloudPdfViews::forget() {
  cloud_.update(app_, [](workspace::cloud_scene::CloudScene& scene, toolkit::Context<workspace::cloud_scene::CloudScene>& cx) {
    scene.pdf_forget(cx);
  });
}

std::optional<std::pair<Uuid, std::uint64_t>> present_sender(const quro_core::control::room::State& state,
                                                             std::string_view sender) {
  const auto& bindings = member_or_null(member_or_null(state.room, "mediaPlan"), "bindings");
  const auto& participants = member_or_null(state.room, "participants");
  if (!bindings.is_array() || !participants.is_array()) return std::nullopt;
  // Goes from the transport's user name to a binding, and from its "participantId" to the
  // participant. The first binding with that user name decides: if it leads to no present
  // participant with a readable id and version, later bindings are not tried.
  for (const auto& binding : bindings) {
    const auto& user = member_or_null(binding, "vendorUserId");
    if (!user.is_string() || user.get_ref<const std::string&>() != sender) continue;
    const auto& wanted = member_or_null(binding, "participantId");
    for (const auto& entry : participants) {
      if (member_or_null(entry, "id") != wanted || member_or_null(entry, "status") != "present") continue;
      const auto& id = member_or_null(entry, "id");
      // A binding without a "participantId" compares equal to a participant without an "id", both
      // being null; this check turns such a pair away.
      if (!id.is_string()) return std::nullopt;
      auto parsed = Uuid::parse(id.get<std::string>());
      const auto version = ink_live::read_version(member_or_null(entry, "version"));
      if (!parsed || !version) return std::nullopt;
      return std::pair{*parsed, *version};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void PdfFollower::tick(Instant now, const std::optional<PreviewSession>& session,
                       const quro_core::control::room::State& state, PdfViews& views) {
  if (!session) {
    // Runs on each tick without a session. `scope` keeps its last value, so the same session
    // coming back does not cause another forget below.
    views.forget();
    return;
  }
  const PreviewScope current{session->session, session->epoch};
  // Live positions belong to one session and epoch, so they must go before any record of the new
  // scope is applied.
  if (scope != current) {
    views.forget();
    scope = current;
  }
  // Skipped records count towards the limit too, so a flood of own, unreadable or unknown ones
  // cannot hold the UI thread beyond `kMessagesPerTick` receives.
  for (int taken = 0; taken < kMessagesPerTick; ++taken) {
    auto message = session->transport->receive(Channel::Pdf);
    if (!message) break;
    if (message->sender == session->user) continue;
    const auto heard = quro_core::control::pdf_preview::Preview::decode(message->payload);
    if (!heard) continue;
    const auto who = present_sender(state, message->sender);
    if (!who) continue;
    const PdfSender sender{who->first, who->second, heard->connection, heard->lease_term};
    // The count stops at its maximum instead of wrapping to zero.
    if (views.receive(*heard, sender, current) && applied < std::numeric_limits<std::uint64_t>::max()) applied += 1;
  }
  if (polled_at && now - *polled_at < kPdfPace) return;
  // Noted before the views are asked, so the pace also covers turns with nothing to send. After a
  // poll at 100 ms, a tick at 160 ms stops above and one at 176 ms polls again. A failed encode or
  // send is dropped, and the next poll asks for the position anew.
  polled_at = now;
  if (const auto own = views.outgoing(current)) {
    if (const auto bytes = own->encode()) (void)session->transport->send(Channel::Pdf, Order::Unordered, *bytes);
  }
}

Viewport visible_rect(const model::BoardModel& board) {
  const float zoom = board.zoom();
  // Inverts the pan and zoom: with pan (-200, -100), zoom 2 and a viewport of 800 by 600, the
  // visible rectangle starts at (100, 50) and measures 400 by 300. The zoom must not be zero.
  return Viewport{-board.pan().x / zoom, -board.pan().y / zoom, board.viewport().x / zoom, board.viewport().y / zoom};
}

std::optional<Viewport> shared_viewport(const quro_core::control::room::State& state) {
  const auto& view = member_or_null(member_or_null(state.scene, "viewport"), "view");
  if (view.is_null()) return std::nullopt;
  auto read = Viewport::read(view);
  if (!read || !read->valid()) return std::nullopt;
  return *read;
}

bool ViewFollower::tick(const quro_core::control::room::State& state, model::BoardModel& board,
                        const std::function<void(const Viewport&)>& hand_over) {
  if (state.ended()) return false;
  // Written as a negated comparison so that a NaN size is turned away along with zero and negative
  // ones; no rectangle can be derived or fitted without a real size.
  if (!(board.viewport().x > 0) || !(board.viewport().y > 0)) return false;
  const auto shared = shared_viewport(state);
  if (state.role() == "teacher") {
    bool moved = false;
    if (!view_restored) {
      // Set even when no shared view exists, so a rectangle that shows up in the state later, such
      // as this teacher's own, does not move the board back.
      view_restored = true;
      if (shared) {
        quro_core::scene::viewport::apply_board_view(board, view_frame(*shared));
        moved = true;
      }
    }
    // Read after the restore, so the first rectangle handed over is what the board shows once it
    // has been moved.
    const Viewport visible = visible_rect(board);
    // Compared value by value, so a NaN always hands over again.
    const bool same = sent_view && sent_view->x == visible.x && sent_view->y == visible.y &&
                      sent_view->width == visible.width && sent_view->height == visible.height;
    if (!same) {
      hand_over(visible);
      sent_view = visible;
    }
    return moved;
  }
  const model::Frame target =
      shared ? view_frame(*shared) : model::Frame{{0, 0}, {board.viewport().x, board.viewport().y}};
  // The target alone is not enough: after the board is resized it can be the same while the
  // fitting pan and zoom differ. Both must agree before the tick reports that nothing moved.
  if (board.shared_view() == target) {
    const auto fit = quro_core::scene::viewport::fitted(board, target);
    if (fit && std::get<0>(*fit) == board.pan().x && std::get<1>(*fit) == board.pan().y &&
        std::get<2>(*fit) == board.zoom()) {
      return false;
    }
  }
  // Nothing is recorded when a gesture holds the view back, so later ticks try again and the board
  // catches up once the gesture is over.
  if (!std::holds_alternative<model::gesture::Idle>(board.gesture())) return false;
  quro_core::scene::viewport::follow_view(board, target);
  return true;
}

}  // namespace workspace::room::pdf_live
