/*
 * Turns the state of the room into one `FlowSample` per look and folds it into `continuity_`,
 * which the header's accessors read. `start` looks once itself, then `next` arms a one-shot timer
 * whose tick looks and arms the following one.
 */
#include "checks/product/media_check/flow_watch.h"

#include <chrono>
#include <filesystem>

#include "scene/media/media_session.h"
#include "scene/media/media_status.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookPeriod = 250ms;

bool exists(const std::optional<std::string>& path) {
  // The error code keeps a failed query from throwing; it reads as absent, as does an unset path,
  // so without a cut path no look counts as cut.
  std::error_code error;
  return path && std::filesystem::exists(*path, error);
}

}  // namespace

std::shared_ptr<FlowWatch> FlowWatch::start(toolkit::App& app, toolkit::Entity<room::RoomView> room,
                                            const Lookup& lookup) {
  auto watch = std::make_shared<FlowWatch>(std::move(room), lookup("KELU_MEDIA_LINK_CUT"), lookup("KELU_MEDIA_LINK_BACK"));
  watch->look(app);
  watch->next(app);
  return watch;
}

void FlowWatch::next(toolkit::App& app) {
  // The tick holds a weak pointer, so a pending timer does not keep the watch alive. A tick after
  // `stop` or after the last owner let go returns before it arms another.
  app.post_after(kLookPeriod, [weak = weak_from_this()](toolkit::App& inner) {
    const auto watch = weak.lock();
    if (!watch || watch->stopped_) return;
    watch->look(inner);
    watch->next(inner);
  });
}

void FlowWatch::look(toolkit::App& app) {
  const room::RoomView& view = room_.read(app);
  FlowSample sample;
  sample.at = app.clock().now();
  sample.media = view.media_smoke_state(app);
  const scene::media::MediaSession& session = view.record().media.read(app);
  // A stream is announced off only once the peer said so ("remoteVideo",
  // "remoteAudio" false); not yet said counts as on.
  const scene::media::MediaStatus status = scene::media::media_status(session);
  sample.video_on = status.remote_video.value_or(true);
  sample.audio_on = status.remote_audio.value_or(true);
  // A cut the row planted holds from its mark until the link is back.
  sample.cut = exists(cut_) && !exists(back_);
  // Of the images with a picture from someone other than this user, the highest sequence wins;
  // with none, `bar` keeps its default.
  const scene::media::SourceImage* latest = nullptr;
  for (const auto& held : session.images) {
    if (held.source.participant == session.user || !held.image) continue;
    if (latest == nullptr || held.sequence > latest->sequence) latest = &held;
  }
  if (latest != nullptr) sample.bar = bar_of(*latest->image);
  observe_flow(continuity_, sample);
}

std::string FlowWatch::summary() const {
  return "CLASSROOM_MEDIA_CONTINUITY video_still_ms=" + std::to_string(continuity_.video.longest.count()) +
         " audio_still_ms=" + std::to_string(continuity_.audio.longest.count());
}

}  // namespace workspace::product::media_check
