#include "checks/product/media_check/lesson_watch.h"

#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "checks/harness/stop.h"
#include "checks/product/media_check/check.h"
#include "checks/product/media_check/ink_cut.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;

constexpr auto kSamplePeriod = 250ms;
constexpr std::int64_t kSampleLineMs = 1000;

}  // namespace

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<LessonWatch> LessonWatch::start(toolkit::App& app, toolkit::Entity<room::RoomView> room, bool teacher) {
  auto watch = std::make_shared<LessonWatch>(std::move(room), teacher);
  watch->look(app);
  watch->next(app);
  return watch;
}

void LessonWatch::next(toolkit::App& app) {
  app.post_after(kSamplePeriod, [weak = weak_from_this()](toolkit::App& inner) {
    const auto watch = weak.lock();
    if (!watch || watch->stopped_) return;
    watch->look(inner);
    watch->next(inner);
  });
}

void LessonWatch::look(toolkit::App& app) {
  const room::RoomView& view = room_.read(app);
  const room::MediaSmokeState media = view.media_smoke_state(app);
  const Told told = window_told(view, app, teacher_).value_or(
      Told{.interrupted = false, .peer_shown = false, .connected = false, .status = "(no class)"});
  std::optional<std::uint64_t> page;
  if (view.record().cloud) {
    const auto pages = view.record().cloud.read(app).smoke_pdf_state(app);
    if (!pages.empty()) page = pages.front().page;
  }
  const nlohmann::ordered_json texts{{"notice", media.notice}, {"status", told.status}};
  const std::string shown = fmt::format("phase={} present={} connected={} peer_shown={} page={} texts={}", media.phase,
                                        media.remote_present ? 1 : 0, told.connected ? 1 : 0, told.peer_shown ? 1 : 0,
                                        page ? static_cast<std::int64_t>(*page) : -1, texts.dump());
  const std::int64_t now = wall_ms();
  if (shown == last_shown_ && now - last_line_ms_ < kSampleLineMs) return;
  last_shown_ = shown;
  last_line_ms_ = now;
  checks::say(fmt::format("LESSON_SAMPLE at_ms={} frames={} audio={} {}", now, media.remote_frame,
                          media.decoded_audio_frames, shown));
}

}  // namespace workspace::product::media_check
