// The room view's watch over its call, a step of every room state tick: the
// media status read once from the media session feeds the media watch
// (media_flow.h, media_watch.h), whose verdict joins the call again, and the call's line
// follows the watch (call_notice.h). A stall due before the next tick has a
// look of its own then, so that it is told by the first look after that much
// silence rather than up to a tick later.
#include <algorithm>
#include <chrono>
#include <string>

#include "media_diagnostics.h"
#include "scene/media/media_status.h"
#include "workspace/room/class_chrome.h"
#include "workspace/room/media_flow.h"
#include "workspace/room/room_view.h"
#include "workspace/room/room_view_inside.h"

namespace workspace::room {

using nlohmann::ordered_json;

namespace {

toolkit::Task<void> media_look(toolkit::WeakEntity<RoomView> self, toolkit::App& app, std::chrono::nanoseconds after) {
  co_await app.timer(after);
  (void)self.update(app, [](RoomView& view, RoomView::Context& cx) {
    inside(view).media_look_at.reset();
    view.watch_media(cx);
  });
}

}  // namespace

void RoomView::watch_media(Context& cx) {
  const scene::media::MediaStatus status = scene::media::media_status(media.read(cx.app()));
  const bool mine = owns_media(cx.app());
  const MediaFlow flow = media_flow(status, CallSide{.mine = mine,
                                                     .joining = grant_pending || media_wanted,
                                                     .link_up = state.connected() && !state.ended(),
                                                     .ended = state.ended(),
                                                     .peer_in_class = present_count(state.room) > 1,
                                                     .class_unheard = seen_present.empty()});
  const auto phase = status.phase;
  const bool was_stalled = media_watch.stalled();
  const auto verdict = media_watch.observe(flow, cx.app().clock().now());
  if (media_watch.stalled() != was_stalled) {
    report("media-stalled", ordered_json{{"stalled", media_watch.stalled()},
                                         {"silentMs", media_watch.silent_for().count()},
                                         {"pictures", flow.pictures_sent},
                                         {"sound", flow.sound_sent},
                                         {"peerInCall", flow.peer_present},
                                         {"feed", flow.feed},
                                         {"feedUp", flow.feed_up},
                                         {"soundPackets", flow.sound_packets},
                                         {"picturePackets", flow.picture_packets},
                                         {"server", media_watch.server_stalled()}});
  }
  if (verdict == MediaVerdict::Rejoin && !state.ended()) {
    report("media-stall-rejoin", ordered_json{{"phase", phase},
                                              {"join", media_watch.rejoins()},
                                              {"silentMs", media_watch.silent_for().count()},
                                              {"feed", flow.feed},
                                              {"feedUp", flow.feed_up},
                                              {"soundPackets", flow.sound_packets},
                                              {"picturePackets", flow.picture_packets}});
    stop_media(cx);
    media_wanted = true;
    rejoin_on_leave = true;
  } else if (flow.in_room && status.publication_lost && !state.ended()) {
    // The other side can no longer receive us, though we still receive
    // them: only a new call brings our media back to them, and at once.
    report("media-publication-lost", ordered_json::object());
    stop_media(cx);
    media_wanted = true;
    rejoin_on_leave = true;
    media_notice.show(NoticeKind::RouteChanged, media_watch.stalled());
  }
  if (media_notice.follow_stall(media_watch.stalled(), media_watch.server_stalled())) cx.notify();
  // A look of the watch's own is armed only for a feed already silent for
  // most of the bound: a flowing feed's is always more than a tick away, so
  // a class whose media flows never looks more often than before.
  const auto due = media_watch.next_look();
  const auto now = cx.app().clock().now();
  if (due && *due - now < kStatePeriod && (!media_look_at || *due < *media_look_at)) {
    media_look_at = *due;
    const std::chrono::nanoseconds after = std::max(std::chrono::nanoseconds(*due - now), std::chrono::nanoseconds(0));
    cx.spawn([after](toolkit::WeakEntity<RoomView> self, toolkit::App& app) {
      return media_look(std::move(self), app, after);
    }).detach();
  }
}

}  // namespace workspace::room
