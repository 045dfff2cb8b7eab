// The room view's live followers: the preview session of a tick and the
// five followers in the order the pump loop runs them.
#include "control/checks/memory_events.h"
#include "kit/json_access.h"
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

}  // namespace

// A room with its own event transport (a one-person board, or the checks'
// pair) uses that one under its own binding's media user id; otherwise the
// media session must be this room's call, of the media plan's provider and
// room, with its events connected.
std::optional<PreviewSession> RoomView::preview_session(std::uint8_t channel, toolkit::App& app) const {
  PreviewSession made;
  if (events) {
    if (!state.live || state.ended()) return std::nullopt;
    auto own = quro_core::control::checks::media_user_id(state);
    if (!own) return std::nullopt;
    made.user = std::move(*own);
    made.transport = events;
  } else {
    const auto& session = media.read(app);
    if (!session.realtime || !session.realtime->events) return std::nullopt;
    if (!state.live || state.ended()) return std::nullopt;
    if (!session.owner || *session.owner != tag) return std::nullopt;
    const auto& plan = member_or_null(state.room, "mediaPlan");
    const auto& provider = member_or_null(plan, "provider");
    const auto& room = member_or_null(plan, "providerRoomId");
    if (!provider.is_string() || provider.get_ref<const std::string&>() != session.realtime->provider) {
      return std::nullopt;
    }
    if (!room.is_string() || room.get_ref<const std::string&>() != session.room) return std::nullopt;
    made.user = session.user;
    made.transport = session.realtime->events;
  }
  const auto& id = member_or_null(member_or_null(state.room, "session"), "id");
  if (!id.is_string()) return std::nullopt;
  // Five followers ask every tick, and the id changes with the class only.
  const auto& text = id.get_ref<const std::string&>();
  if (!session_id_cache || session_id_cache->first != text) {
    auto fresh = quro_core::kit::Uuid::parse(text);
    session_id_cache.emplace(text, fresh ? std::optional(*fresh) : std::nullopt);
  }
  const auto& parsed = session_id_cache->second;
  if (!parsed) return std::nullopt;
  const auto epoch = ink_live::read_version(member_or_null(member_or_null(state.room, "mediaPlan"), "mediaEpoch"));
  if (!epoch) return std::nullopt;
  const auto carried = static_cast<quro_core::transport::Channel>(channel);
  if (made.transport->state() != quro_core::transport::ConnectionState::Connected) return std::nullopt;
  if (!made.transport->max_payload(carried, quro_core::transport::Order::Unordered)) return std::nullopt;
  made.session = *parsed;
  made.epoch = *epoch;
  return made;
}

void RoomView::poll_ink(Context& cx) {
  const auto board = live_board(classroom.read(cx.app()));
  const auto now = cx.app().clock().now();
  if (!board) {
    ink_live.ticks += 1;
    return;
  }
  ink_live.scene = cloud ? &cloud.read(cx.app()) : nullptr;
  ink_live.tick(now, preview_session(0, cx.app()), state, *board, cx.app());
  ink_live.scene = nullptr;
}

void RoomView::poll_text(Context& cx) {
  const auto board = live_board(classroom.read(cx.app()));
  if (!board) return;
  text_live.scene = cloud ? &cloud.read(cx.app()) : nullptr;
  text_live.tick(cx.app().clock().now(), preview_session(3, cx.app()), state, *board, cx.app());
  text_live.scene = nullptr;
}

void RoomView::poll_pen(Context& cx) {
  const auto board = live_board(classroom.read(cx.app()));
  if (!board) return;
  pen_live.tick(cx.app().clock().now(), preview_session(4, cx.app()), state, *board, cx.app());
}

void RoomView::poll_pdf(Context& cx) {
  const auto now = cx.app().clock().now();
  if (pdf_views) {
    pdf_live.tick(now, preview_session(1, cx.app()), state, *pdf_views);
  } else if (cloud) {
    pdf_live::CloudPdfViews views(cloud, cx.app());
    pdf_live.tick(now, preview_session(1, cx.app()), state, views);
  } else {
    pdf_live::NoPdfViews none;
    pdf_live.tick(now, preview_session(1, cx.app()), state, none);
  }
}

void RoomView::poll_board_view(Context& cx) {
  const auto board = live_board(classroom.read(cx.app()));
  if (!board) return;
  board->update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& inner) {
    const bool moved = board_view.tick(state, shown.model, [&](const quro_core::realtime::viewport::Viewport& view) {
      connection->viewport(view);
    });
    if (moved) {
      pump_pace.view_moved();
      inner.notify();
    }
  });
}

}  // namespace workspace::room
