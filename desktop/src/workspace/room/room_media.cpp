// Media grants of the room view: asked on the background pool, applied back
// on the UI thread (a join inside the class window, a refresh through the
// view alone). `media_generation` drops results that a later join or stop
// overtook, without a trace; `grant_pending` keeps one request in flight; a
// result for a room state that changed meanwhile is refused (`still_fits`).
// A join whose grant failed is asked again by the state loop once
// `grant_retry` allows.
#include <algorithm>
#include <chrono>

#include "control/media/grant.h"
#include "media_diagnostics.h"
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using GrantResult = quro_core::Result<quro_core::control::media::TimedGrant>;

constexpr auto kRetryRefresh = 5s;
constexpr auto kLongestWait = 60s;
constexpr auto kHalfWaitBelow = 120s;

// The grant of `access`, its failure in words when the service refused the
// sign-in's token (401): the service's own text ("访问令牌已过期") means
// nothing to a teacher. A renewal that failed already says so.
GrantResult ask_grant(const quro_core::control::scene::Access& access, const ordered_json& plan,
                      const std::string& participant) {
  GrantResult result = access.media_grant(plan, participant);
  if (!result && access.client.session_refused()) return quro_core::fail(std::string(kSignInExpired));
  return result;
}

toolkit::Task<void> join_grant_task(toolkit::WeakEntity<RoomView> self, toolkit::App& app, GrantAsk ask,
                                    bool synthetic, toolkit::AnyWindowHandle handle) {
  auto access = ask.access;
  auto plan = ask.plan;
  auto participant = ask.participant;
  std::function<GrantResult()> job = [access, plan, participant]() { return ask_grant(access, plan, participant); };
  GrantResult result = co_await app.background_spawn(std::move(job));
  (void)handle.update(app, [&](toolkit::Window& window, toolkit::App& inner) {
    (void)self.update(inner, [&](RoomView& view, RoomView::Context& cx) {
      view.apply_join_result(ask, synthetic, window, std::move(result), cx);
    });
  });
}

toolkit::Task<void> refresh_grant_task(toolkit::WeakEntity<RoomView> self, toolkit::App& app, GrantAsk ask) {
  auto access = ask.access;
  auto plan = ask.plan;
  auto participant = ask.participant;
  std::function<GrantResult()> job = [access, plan, participant]() { return ask_grant(access, plan, participant); };
  GrantResult result = co_await app.background_spawn(std::move(job));
  (void)self.update(app, [&](RoomView& view, RoomView::Context& cx) {
    view.apply_refresh_result(ask, std::move(result), cx);
  });
}

}  // namespace

quro_core::kit::MonotonicTime renewal(quro_core::kit::MonotonicTime expires, quro_core::kit::MonotonicTime now) {
  const auto left = expires > now ? expires - now : quro_core::kit::MonotonicTime::duration::zero();
  if (left < kHalfWaitBelow) return now + left / 2;
  return now + kLongestWait;
}

void RoomView::join_media(bool synthetic, toolkit::AnyWindowHandle in_window, Context& cx) {
  if (grant_pending) return;
  if (media.read(cx.app()).phase() != 0) return;
  auto access = connection->scene_access();
  if (!access) {
    media_notice.fail(access.error());
    cx.notify();
    return;
  }
  GrantAsk ask{std::move(*access), media_plan(state), own_id(state), state.connection_id, state.lease_term, 0};
  media_generation += 1;
  ask.generation = media_generation;
  ask.asked = cx.app().clock().now();
  grant_pending = true;
  media_notice.show(NoticeKind::Connecting, media_watch.stalled());
  report("grant-request", ordered_json{{"synthetic", synthetic}});
  window = in_window;
  media_smoke = synthetic;
  cx.spawn([ask = std::move(ask), synthetic, in_window](toolkit::WeakEntity<RoomView> self, toolkit::App& app) mutable {
      return join_grant_task(std::move(self), app, std::move(ask), synthetic, in_window);
    }).detach();
  cx.notify();
}

bool still_fits(const quro_core::control::room::State& fresh, const GrantAsk& ask) {
  return fresh.live && !fresh.ended() && fresh.connection_id == ask.connection_id && fresh.lease_term == ask.lease &&
         quro_core::control::media::same_route(media_plan(fresh), ask.plan, ask.participant);
}

void RoomView::apply_join_result(const GrantAsk& ask, bool synthetic, toolkit::Window& in_window, GrantResult result,
                                 Context& cx) {
  if (ask.generation != media_generation) return;
  grant_pending = false;
  const auto waited_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(cx.app().clock().now() - ask.asked).count();
  const auto fresh = connection->state();
  if (!still_fits(fresh, ask)) {
    media_notice.fail(std::string(kRoomChanged));
    cx.notify();
    return;
  }
  if (!result) {
    // One lost answer on a poor link must not leave the class without its
    // call: the room asks again by itself, a little later each time, and
    // the notice says why meanwhile. The request's idempotency key is kept
    // for an answer that never came, so the service gives the same grant.
    const auto wait = grant_retry.failed(cx.app().clock().now());
    media_wanted = true;
    report("grant-failed", ordered_json{{"retryInMs", wait.count()}, {"waitedMs", waited_ms}});
    media_notice.fail(result.error());
    cx.notify();
    return;
  }
  grant_retry.reset();
  const auto& grant = result->grant;
  report("grant-ready", ordered_json{{"relay", grant.relay.has_value()}, {"waitedMs", waited_ms}});
  std::optional<quro_core::transport::relay::RelayGrant> relay;
  if (auto derived = grant.relay_grant(); derived && *derived) relay = std::move(**derived);
  const quro_core::rtc_auth::Credentials credentials = grant.credentials();
  const auto allowed = fresh.publish_permissions();
  auto joined = media.update(cx.app(), [&](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
    session.room = grant.provider_room_id;
    return session.join_with(tag, credentials, std::move(relay), synthetic, allowed.audio, allowed.video, allowed.screen,
                             in_window, inner);
  });
  if (!joined) {
    report("native-join-failed", ordered_json::object());
    media_notice.fail(joined.error());
    cx.notify();
    return;
  }
  grant_expires = result->expires;
  renew_at = renewal(*grant_expires, cx.app().clock().now());
  media_notice.show(grant.room_protection == "advanced" ? NoticeKind::None : NoticeKind::ProtectionUnverified,
                   media_watch.stalled());
  cx.notify();
}

void RoomView::refresh_media(Context& cx, bool relay_only) {
  auto access = connection->scene_access();
  if (!access) {
    if (!relay_only) renew_at = cx.app().clock().now() + kRetryRefresh;
    return;
  }
  GrantAsk ask{std::move(*access), media_plan(state), own_id(state), state.connection_id, state.lease_term,
               media_generation, relay_only};
  // A ticket's ask holds back neither a join nor the grant's own renewal.
  if (!relay_only) grant_pending = true;
  cx.spawn([ask = std::move(ask)](toolkit::WeakEntity<RoomView> self, toolkit::App& app) mutable {
      return refresh_grant_task(std::move(self), app, std::move(ask));
    }).detach();
}

void RoomView::apply_refresh_result(const GrantAsk& ask, GrantResult result, Context& cx) {
  if (ask.generation != media_generation) return;
  if (ask.relay_only) {
    // Only the class's relay takes it, whatever the call does: a call that
    // is down takes no new authorization, and its next join brings its own.
    const bool relayed = result && media.update(cx.app(), [&](scene::media::MediaSession& session,
                                                                scene::media::MediaSession::Context&) {
      return session.renew_relay(tag, result->grant);
    });
    report(relayed ? "relay-ticket-renewed" : "relay-ticket-failed",
           ordered_json{{"reason", result ? std::string() : result.error()}});
    return;
  }
  grant_pending = false;
  if (!still_fits(connection->state(), ask)) return;
  const auto now = cx.app().clock().now();
  std::string failure;
  if (!result) {
    failure = result.error();
  } else if (!grant_expires || now >= *grant_expires || now >= result->expires) {
    failure = std::string(kGrantExpiredRejoin);
  } else {
    auto renewed = media.update(cx.app(), [&](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
      return session.renew(tag, result->grant, inner);
    });
    if (renewed) {
      grant_expires = result->expires;
      renew_at = renewal(*grant_expires, now);
      media_notice.renewed(media_watch.stalled());
      cx.notify();
      return;
    }
    failure = renewed.error();
  }
  report("media-grant-refresh-failed",
                                      ordered_json{{"deadlineExpired", grant_expires.has_value() && now >= *grant_expires}});
  renew_at = now + kRetryRefresh;
  media_notice.renew_retrying(failure);
  cx.notify();
}

void RoomView::stop_media(Context& cx) {
  media_wanted = false;
  grant_retry.reset();
  const bool mine = owns_media(cx.app());
  if (!grant_pending && !grant_expires) {
    const auto phase = media.read(cx.app()).phase();
    if (!(mine && (phase == 1 || phase == 2))) return;
  }
  media_generation += 1;
  grant_pending = false;
  grant_expires.reset();
  if (mine) {
    media.update(cx.app(), [](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
      session.leave(inner);
    });
  }
  cx.notify();
}

}  // namespace workspace::room
