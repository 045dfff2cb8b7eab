// The room view's four loops on the UI thread and their ticks: the class
// clock (1 s), the room state (`kStatePeriod`: permissions, media route,
// grant expiry, chat settle, cloud scene, free-board end, sign-in, media
// watch, grant refresh, call join), the pump (the connection's exchange,
// then the live followers, at the pace of `PumpPace`) and keep-awake
// (500 ms, which also drives the recording). Each waits its period before
// every tick (the period runs from the end of the previous tick, so ticks
// drift and a late timer is not caught up), runs the tick inside one update
// of the view, holds only a weak handle, and ends for good the first time
// the view is gone. What the engine publishes and the frames it has for the
// wire run the state and pump ticks at once; their loops are for what the
// clock alone moves. A transport that tells of its arrivals has each one run
// a pump tick at once (queued on the UI thread, one for a burst), so a
// message is taken when it comes rather than up to a pump period later.
//
// Once a student's class has ended (the end confirmed), the pump tick stops:
// nothing the engine could still send or receive changes the ended class,
// and the teacher's identity lapses soon after, so every message would be
// dropped and logged. The end is logged once ("class-ended"). A teacher
// goes on pumping, to confirm the end to students that are late.
#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>
#include <variant>

#include "control/media/grant.h"
#include "kit/json_access.h"
#include "media_diagnostics.h"
#include "native/services.h"
#include "realtime/bridge_parts.h"
#include "workspace/room/class_chrome.h"
#include "workspace/room/panel_rows.h"
#include "workspace/room/room_view.h"
#include "workspace/room/room_view_inside.h"

namespace workspace::room {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

constexpr auto kClockPeriod = 1s;
constexpr auto kAwakePeriod = 500ms;

toolkit::Task<void> class_clock_loop(toolkit::WeakEntity<RoomView> self, toolkit::App& app) {
  while (true) {
    co_await app.timer(kClockPeriod);
    if (!self.update(app, [](RoomView& view, RoomView::Context& cx) { view.clock_tick(cx); })) co_return;
  }
}

// One state tick; false once the view is gone.
bool state_step(const toolkit::WeakEntity<RoomView>& self, toolkit::App& app) {
  auto join = self.update(app, [](RoomView& view, RoomView::Context& cx) { return view.state_tick(cx); });
  if (!join) return false;
  if (!*join) return true;
  // The join runs in the window's context right after this tick, outside
  // the loop; a window or view gone by then takes nothing.
  app.post([self, handle = (*join)->first, synthetic = (*join)->second](toolkit::App& in_app) {
    (void)handle.update(in_app, [&](toolkit::Window&, toolkit::App& inner) {
      (void)self.update(inner, [&](RoomView& view, RoomView::Context& cx) { view.join_media(synthetic, handle, cx); });
    });
  });
  return true;
}

toolkit::Task<void> room_state_loop(toolkit::WeakEntity<RoomView> self, toolkit::App& app) {
  while (true) {
    const auto due = app.clock().now() + kStatePeriod;
    if (!self.update(app, [due](RoomView& view, RoomView::Context&) { inside(view).pump_pace.state_due(due); })) co_return;
    co_await app.timer(kStatePeriod);
    if (!state_step(self, app)) co_return;
  }
}

// Ends once a newer pump loop took its place (`PumpPace::current`).
toolkit::Task<void> pump_loop(toolkit::WeakEntity<RoomView> self, toolkit::App& app, std::uint64_t generation) {
  std::chrono::milliseconds period = kPumpPeriod;
  while (true) {
    co_await app.timer(period);
    auto next = self.update(app, [generation](RoomView& view, RoomView::Context& cx) -> std::optional<std::chrono::milliseconds> {
      if (!inside(view).pump_pace.current(generation)) return std::nullopt;
      view.pump_tick(cx);
      return view.pump_period(cx);
    });
    if (!next || !*next) co_return;
    period = **next;
  }
}

void start_pump_loop(RoomView& view, RoomView::Context& cx) {
  const std::uint64_t generation = inside(view).pump_pace.start_loop();
  cx.spawn([generation](toolkit::WeakEntity<RoomView> self, toolkit::App& app) {
    return pump_loop(std::move(self), app, generation);
  }).detach();
}

toolkit::Task<void> awake_loop(toolkit::WeakEntity<RoomView> self, toolkit::App& app) {
  while (true) {
    co_await app.timer(kAwakePeriod);
    if (!self.update(app, [](RoomView& view, RoomView::Context& cx) { view.awake_tick(cx); })) co_return;
  }
}

// Whether the plan binds the participant with this "id" (JSON equality; a
// missing id is null on either side).
bool binds(const ordered_json& plan, const ordered_json& own) {
  const auto& bindings = member_or_null(plan, "bindings");
  if (!bindings.is_array() || bindings.empty()) return false;
  for (const auto& binding : bindings) {
    if (member_or_null(binding, "participantId") == own) return true;
  }
  return false;
}

}  // namespace

void RoomView::start_loops(RoomView& view, Context& cx) {
  // Called on the engine's thread: it holds only weak handles and the inbox,
  // and a burst of changes queues one tick.
  view.connection->on_change([inbox = cx.app().inbox(), weak = cx.weak_entity(), queued = view.change_queued] {
    if (queued->exchange(true)) return;
    inbox->post([weak, queued](toolkit::App& app) {
      queued->store(false);
      if (!state_step(weak, app)) return;
      (void)weak.update(app, [](RoomView& view, Context& inner) { view.pump_tick(inner); });
    });
  });
  // The slow pump would send a pointer that starts to move up to its
  // period late, and the start of a stroke with it.
  if (const auto board = live_board(view.classroom.read(cx.app()))) {
    cx.observe(*board, [](RoomView& room, toolkit::Entity<scene::Board> shown, Context& inner) {
          if (!room.pump_pace.pointer_wakes(shown.read(inner.app()).pointer_moves, room.class_over)) return;
          start_pump_loop(room, inner);
        })
        .detach();
  }
  // A call left to be joined again is joined once its leave is over, up to
  // a state period sooner than the next tick would. So, during a stall, is
  // whatever the call shows anew looked at (a join refused and the call
  // idle, the peer's feed up, its first packets): at the next tick each
  // join again, and the notice's end once the media is back, waited up to
  // a state period more.
  cx.observe(view.media, [](RoomView& room, toolkit::Entity<scene::media::MediaSession> media, Context& inner) {
        if (room.rejoin_on_leave && media.read(inner.app()).phase() == 0) {
          room.rejoin_on_leave = false;
          inner.app().post([weak = inner.weak_entity()](toolkit::App& app) { (void)state_step(weak, app); });
          return;
        }
        if (!room.media_watch.stalled() || room.stall_look_queued) return;
        room.stall_look_queued = true;
        inner.app().post([weak = inner.weak_entity()](toolkit::App& app) {
          (void)weak.update(app, [](RoomView& view, Context&) { view.stall_look_queued = false; });
          (void)state_step(weak, app);
        });
      })
      .detach();
  // The device check card shows the level in bars of its own and says
  // whether the microphone is heard: levels that moved draw it again.
  cx.subscribe<scene::media::LevelsMoved>(
        view.media, [](RoomView& room, toolkit::Entity<scene::media::MediaSession>, const scene::media::LevelsMoved&,
                       Context& inner) {
          if (room.device_check) inner.notify_live();
        })
      .detach();
  cx.spawn(class_clock_loop).detach();
  cx.spawn(room_state_loop).detach();
  start_pump_loop(view, cx);
  cx.spawn(awake_loop).detach();
}

void RoomView::clock_tick(Context& cx) {
  if (!state.in_class()) return;
  // A class without a clock origin, or a second that changes nothing shown,
  // costs no frame of the whole window.
  const auto inputs = chrome_inputs(1.0F, cx.app());
  if (phase_text(state, inputs.recording, inputs.now) != drawn_phase) cx.notify();
}

std::optional<std::pair<toolkit::AnyWindowHandle, bool>> RoomView::state_tick(Context& cx) {
  // The state holds the whole board: it is copied out only when the engine
  // published a new version, not ten times a second in a quiet class, and
  // its chat and scene only when they changed. From here on `state`'s chat
  // and scene may be in `taken`; every path below replaces `state` by it.
  const auto version = connection->version();
  std::optional<quro_core::control::room::State> taken;
  if (!version || *version != state.version) taken = connection->state_after(state);
  const quro_core::control::room::State& fresh = taken ? *taken : state;
  if (fresh.live) {
    const auto allowed = fresh.publish_permissions();
    media.update(cx.app(), [&](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
      session.permissions(tag, allowed.audio, allowed.video, allowed.screen, inner);
    });
  }
  const bool interrupted = fresh.ended() || fresh.closing;
  if (interrupted || !quro_core::control::media::same_route(media_plan(fresh), media_plan(state), own_id(fresh))) {
    const auto phase = media.read(cx.app()).phase();
    const bool running = owns_media(cx.app()) && (phase == 1 || phase == 2);
    const bool reconnect = !fresh.ended() && (media_wanted || grant_pending || running);
    if (grant_pending || running) {
      report("media-control-interruption", ordered_json{{"connected", fresh.live},
                                                        {"ended", fresh.ended()},
                                                        {"connectionChanged", fresh.connection_id != state.connection_id},
                                                        {"leaseChanged", fresh.lease_term != state.lease_term},
                                                        {"authorityChanged", interrupted}});
    }
    stop_media(cx);
    media_wanted = reconnect;
    if (reconnect) media_notice.show(NoticeKind::RouteChanged, media_watch.stalled());
  }
  if (grant_expires) {
    if (owns_media(cx.app()) && media.read(cx.app()).phase() == 0) stop_media(cx);
    if (grant_expires && cx.app().clock().now() >= *grant_expires) {
      report("media-grant-expired", ordered_json::object());
      stop_media(cx);
      media_wanted = true;
      media_notice.fail(std::string(kGrantExpired));
    }
  }
  if (taken && fresh.version != state.version && quro_core::control::room::same_shown(fresh, state)) {
    // A peer's greeting, published with a new server-time stamp alone:
    // neither the board nor the window has anything new to show, and only
    // the board's clock takes the stamp.
    observe_clock(fresh, cx);
    state = std::move(*taken);
  } else if (taken && fresh.version != state.version) {
    if (state.busy && !fresh.busy) {
      auto sent = std::exchange(pending_message, std::nullopt);
      if (fresh.error.empty() && sent && chat.read(cx.app()).content.str() == *sent) {
        chat.update(cx.app(), [](input::TextInput& input, input::TextInput::Context& inner) { input.set("", inner); });
        chat_notice.clear();
      } else if (sent && !fresh.error.empty()) {
        // Refused or never answered: the line stays in the input, and says so.
        chat_notice = std::string(kChatNotSent) + fresh.error;
        sent_line_id.reset();
      }
    }
    // A write's answer or a chat line leaves the board as it was: reading
    // the whole scene again would only cost the frame.
    if (quro_core::control::room::same_board(fresh, state)) {
      observe_clock(fresh, cx);
    } else {
      update_cloud(fresh, cx);
    }
    const bool board_ended = fresh.solo() && fresh.ended() && !state.ended();
    // Recording switched on or off starts or stops at once rather than at
    // the next keep-awake tick, half a second later at worst.
    const bool recording_switched = ::workspace::room::recording::recorded(member_or_null(fresh.room, "session")) !=
                                    ::workspace::room::recording::recorded(member_or_null(state.room, "session"));
    // Who was present before this state: the one it shows gone too.
    note_present(cx);
    state = std::move(*taken);
    note_present(cx);
    // The sender sees their own line arrive, wherever they had scrolled to.
    if (sent_line_id && carries_line(state.messages, *sent_line_id)) {
      sent_line_id.reset();
      if (panel == Panel::Chat) chat_to_newest = kChatRevealPasses;
    }
    if (board_ended) leave_now(cx);
    if (recording_switched) drive_recording_soon(cx);
    cx.notify();
  } else if (taken) {
    state = std::move(*taken);
  }
  follow_sign_in(cx);
  watch_media(cx);
  // A sign-in the service refused makes every grant request fail the same
  // way: the room asks again once a new sign-in is installed.
  if (sign_in_lost) {
    if (media_wanted && media_notice.kind() != NoticeKind::SignInExpired) {
      media_notice.set(NoticeKind::SignInExpired);
      cx.notify();
    }
    return std::nullopt;
  }
  const auto now = cx.app().clock().now();
  // The relay alone counts too: a call's path may carry the class on its
  // own for minutes after the service started again, one loss from a stall.
  const bool relay_lost = state.live && media.update(cx.app(), [&](scene::media::MediaSession& session,
                                                                 scene::media::MediaSession::Context&) {
    return session.relay_lost(tag);
  });
  if (relay_ticket.observe(state.live && (state.link_lost || relay_lost), now)) {
    grant_retry.link_back(now);
    // A renewal that failed in the cut is asked again now that it can pass,
    // rather than after its retry's wait: its notice stays until then.
    if (media_notice.kind() == NoticeKind::RenewRetrying) renew_at = std::min(renew_at, now);
  }
  if (grant_expires && !grant_pending && now >= renew_at) {
    refresh_media(cx);
  } else if (grant_expires && !grant_pending && relay_ticket.due(now)) {
    relay_ticket.asked(now);
    report("relay-ticket-asked", ordered_json::object());
    refresh_media(cx, true);
  }
  if (media_wanted && state.live && !state.ended() && window &&
      binds(media_plan(state), member_or_null(state.participant, "id")) && media.read(cx.app()).phase() == 0 &&
      !grant_pending && grant_retry.due(cx.app().clock().now())) {
    media_wanted = false;
    rejoin_on_leave = false;
    return std::make_pair(*window, media_smoke);
  }
  return std::nullopt;
}

void RoomView::follow_sign_in(Context& cx) {
  const bool lost = connection->sign_in_lost();
  if (lost == sign_in_lost) return;
  sign_in_lost = lost;
  report("sign-in-refused", ordered_json{{"refused", lost}});
  // With a new sign-in the call comes back at once: neither the wait after
  // a grant refused for the old one nor a refresh put off while it was
  // lost holds it back.
  if (!lost) {
    const auto now = cx.app().clock().now();
    grant_retry.sign_in_back(now);
    if (grant_expires) renew_at = std::min(renew_at, now);
  }
  cx.notify();
}

std::shared_ptr<quro_core::transport::EventTransport> RoomView::class_events(Context& cx) const {
  if (events) return events;
  const auto& realtime = media.read(cx.app()).realtime;
  return realtime ? realtime->events : nullptr;
}

void RoomView::note_present(Context&) {
  const ordered_json& all = member_or_null(state.room, "participants");
  if (!all.is_array()) return;
  const ordered_json& own = member_or_null(state.participant, "id");
  for (const auto& entry : all) {
    const ordered_json& id = member_or_null(entry, "id");
    if (id.is_string() && id != own && member_or_null(entry, "status") == "present") seen_present.insert(id.get<std::string>());
  }
}

void RoomView::pump_tick(Context& cx) {
  if (class_over) return;
  if (state.ended() && state.role() != "teacher") {
    class_over = true;
    report("class-ended", ordered_json{{"role", state.role()}});
    return;
  }
  std::shared_ptr<quro_core::transport::EventTransport> transport = class_events(cx);
  watch_arrivals(transport, cx);
  connection->pump(transport.get());
  poll_ink(cx);
  poll_text(cx);
  poll_pen(cx);
  poll_pdf(cx);
  poll_board_view(cx);
}

std::chrono::milliseconds RoomView::pump_period(Context& cx) {
  std::optional<BoardActivity> activity;
  if (const auto board = live_board(classroom.read(cx.app()))) {
    const scene::Board& shown = board->read(cx.app());
    activity = BoardActivity{
        .pointer_moves = shown.pointer_moves,
        .remote_pen_changes = shown.remote_pen_changes,
        .busy = !std::holds_alternative<quro_core::scene::model::gesture::Idle>(shown.model.gesture()) ||
                shown.editor.has_value() || !shown.remote_inks.empty() || !shown.remote_texts.empty() ||
                !shown.ink.remote_trails.empty()};
  }
  return pump_pace.period(activity, class_over, connection->sending(),
                         std::chrono::duration_cast<std::chrono::milliseconds>(quro_core::realtime::kSendSpacing),
                         cx.app().clock().now());
}

void RoomView::watch_arrivals(const std::shared_ptr<quro_core::transport::EventTransport>& transport, Context& cx) {
  if (!transport || arrivals.lock() == transport) return;
  arrivals = transport;
  // The transport may call from another thread and outlive the view and
  // the application: it holds only weak handles and the inbox.
  transport->on_arrival([inbox = cx.app().inbox(), weak = cx.weak_entity(), queued = arrival_queued] {
    if (queued->exchange(true)) return;
    inbox->post([weak, queued](toolkit::App& app) {
      queued->store(false);
      (void)weak.update(app, [](RoomView& view, Context& inner) { view.pump_tick(inner); });
    });
  });
}

void RoomView::drive_recording_soon(Context& cx) {
  if (!window) return;
  const auto handle = *window;
  // A window that is gone by then drives nothing.
  cx.app().defer([handle, weak = cx.weak_entity()](toolkit::App& app) {
    (void)handle.update(app, [&](toolkit::Window& shown, toolkit::App& inner) {
      (void)weak.update(inner, [&](RoomView& view, Context& cx2) { view.drive_recording(shown, cx2); });
    });
  });
}

void RoomView::awake_tick(Context& cx) {
  kelu_keep_awake(state.in_class() && !state.ended() ? 1 : 0);
  drive_recording_soon(cx);
  cloud.update(cx.app(), [](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& inner) {
    scene.arrange_live(inner);
    scene.fit_inserted(inner);
  });
}

}  // namespace workspace::room

