// The host's screen sharing: the source listing with thumbnails, the
// synthetic test screen, an X11 source captured at the share's rate, and
// the stop, whoever asks for it (the desktop, a leave, an engine error or
// a source that went away).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "native/media/frame_store.h"
#include "native/media/host.h"
#include "native/media/screen_capture.h"
#include "native/media/screen_share_picture.h"
#include "native/recording/recorder_kelu.h"
#include "toolkit/app.h"

namespace kelu_media {
namespace {

constexpr std::chrono::milliseconds kSyntheticScreenPeriod{200};
constexpr int kShareFps = 10;
// The share's encoder: 1920 x 1080 landscape, 10 fps, 1200 kbps (at least
// 300), a fixed size.
constexpr sdk::EncoderParams kShareEncoder{.resolution = 114,
                                           .res_mode = 0,
                                           .fps = kShareFps,
                                           .bitrate_kbps = 1200,
                                           .min_bitrate_kbps = 300,
                                           .adjust_resolution = false};
constexpr const char* kSyntheticScreenName = "测试画面";

std::string display_name() {
  const char* name = std::getenv("DISPLAY");
  return name != nullptr ? name : "";
}

}  // namespace

const std::string& Host::screen_sources() {
  nlohmann::json list = nlohmann::json::array();
  screen_sources_.clear();
  // X11 asks no permission: a display that answers may be recorded.
  bool permission = synthetic_screen_;
  if (synthetic_screen_) {
    list.push_back({{"kind", "screen"}, {"name", kSyntheticScreenName}});
  } else if (rtc_ != nullptr && !display_name().empty()) {
    screen_sources_ = list_screen_sources(display_name(), 384, 216, {});
    permission = !screen_sources_.empty();
    for (const auto& source : screen_sources_) {
      list.push_back({{"kind", source.type == kSourceWindow ? "window" : "screen"}, {"name", source.name}});
    }
  }
  sources_json_ = nlohmann::json{{"permission", permission}, {"sources", std::move(list)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  return sources_json_;
}

std::int32_t Host::screen_thumbnail(std::uint32_t index, std::uint8_t* buffer, std::uint32_t capacity,
                                    std::uint32_t* width, std::uint32_t* height) {
  if (index >= screen_sources_.size() || buffer == nullptr) return 0;
  const auto& source = screen_sources_[index];
  const std::uint64_t bytes = std::uint64_t{source.thumbnail_width} * 4 * source.thumbnail_height;
  if (bytes == 0 || source.thumbnail.size() != bytes || bytes > capacity || bytes > 0x7FFFFFFF) return 0;
  std::memcpy(buffer, source.thumbnail.data(), bytes);
  if (width != nullptr) *width = source.thumbnail_width;
  if (height != nullptr) *height = source.thumbnail_height;
  return static_cast<std::int32_t>(bytes);
}

bool Host::start_screen(std::uint32_t index) {
  if (disposed_ || phase_ != 2 || sharing_ || rtc_ == nullptr) return false;
  if (!synthetic_screen_ && index >= screen_sources_.size()) return false;
  rtc_->set_sub_stream_encoder(kShareEncoder);
  for (const char* key : {"screenError", "screenStopReason", "screenStarted"}) record_edit().erase(key);
  sharing_ = true;
  const std::uint64_t timers = ++screen_timers_;
  if (synthetic_screen_) {
    record_edit()["screenName"] = kSyntheticScreenName;
    rtc_->enable_custom_video_capture(sdk::kStreamScreen, true);
    screen_tick(timers);
    kelu_recorder_share(3, 0);
    return true;
  }
  const ScreenSource source = screen_sources_[index];
  record_edit()["screenName"] = source.name;
  std::weak_ptr<Host> weak = weak_from_this();
  rtc_->enable_custom_video_capture(sdk::kStreamScreen, true);
  screen_capture_ = ScreenCapture::start(
      display_name(), source, kShareFps,
      [weak, timers, this_app = &app_](const CapturedPicture& picture) {
        // Copied on the capture thread, sent on the main thread.
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(picture.pixels.begin(), picture.pixels.end());
        this_app->post([weak, timers, pixels, stride = picture.stride, w = picture.width,
                        h = picture.height](toolkit::App&) {
          auto host = weak.lock();
          if (!host || host->screen_timers_ != timers || !host->sharing_ || host->rtc_ == nullptr) return;
          // A picture of a shape no engine takes is dropped and counted.
          if (w == 0 || h == 0 || w > kLargestSide || h > kLargestSide || stride < std::size_t{w} * 4 ||
              pixels->size() < stride * (h - 1) + std::size_t{w} * 4) {
            auto& record = host->record_edit();
            record["rejectedScreenFrames"] = record.value("rejectedScreenFrames", std::uint64_t{0}) + 1;
            return;
          }
          host->rtc_->send_custom_video(sdk::kStreamScreen,
                                        sdk::VideoFrame{.pixels = pixels->data(), .stride = stride, .width = w, .height = h});
        });
      },
      [weak, timers, this_app = &app_] {
        this_app->post([weak, timers](toolkit::App&) {
          if (auto host = weak.lock()) host->screen_source_lost(timers);
        });
      });
  if (!screen_capture_) {
    record_edit()["screenError"] = -1308;
    stop_screen();
    return true;  // the start call answers; the failure shows as "screenError"
  }
  std::uint32_t number = 0;
  try {
    number = static_cast<std::uint32_t>(std::stoull(source.source_id));
  } catch (const std::exception&) {
    number = 0;
  }
  kelu_recorder_share(source.type == kSourceWindow ? 2 : 1, number);
  return true;
}

void Host::screen_tick(std::uint64_t timers) {
  std::weak_ptr<Host> weak = weak_from_this();
  app_.post_after(kSyntheticScreenPeriod, [weak, timers](toolkit::App&) {
    auto host = weak.lock();
    if (!host || host->screen_timers_ != timers) return;
    if (host->phase_ == 2 && host->sharing_ && host->rtc_ != nullptr) {
      static thread_local std::vector<std::uint8_t> pixels;
      pixels.resize(std::size_t{kSyntheticScreenWidth} * kSyntheticScreenHeight * 4);
      draw_synthetic_picture(pixels, std::size_t{kSyntheticScreenWidth} * 4, kSyntheticScreenWidth,
                             kSyntheticScreenHeight, 8 * host->screen_number_);
      host->screen_number_ += 1;
      host->rtc_->send_custom_video(sdk::kStreamScreen, sdk::VideoFrame{.pixels = pixels.data(),
                                                                        .stride = std::size_t{kSyntheticScreenWidth} * 4,
                                                                        .width = kSyntheticScreenWidth,
                                                                        .height = kSyntheticScreenHeight});
      // A recording of the share shows the same picture.
      kelu_recorder_generated(pixels.data(), static_cast<std::int32_t>(kSyntheticScreenWidth),
                              static_cast<std::int32_t>(kSyntheticScreenHeight),
                              static_cast<std::int32_t>(kSyntheticScreenWidth * 4));
    }
    host->screen_tick(timers);
  });
}

// The shared window closed (or the display went away): the share ends as
// the engine's stop would end it, and no last picture stays presented.
void Host::screen_source_lost(std::uint64_t timers) {
  if (timers != screen_timers_ || !sharing_) return;
  stop_screen();
  record_edit()["screenStopReason"] = 1;
}

void Host::on_screen_capture_started() { record_edit()["screenStarted"] = true; }

// The engine ended the share (or answers a stop we asked for, when nothing
// is left to do).
void Host::on_screen_capture_stopped(std::int64_t reason) {
  record_edit()["screenStarted"] = false;
  if (!sharing_) return;
  screen_timers_ += 1;
  screen_capture_.reset();
  kelu_recorder_share(0, 0);
  sharing_ = false;
  record_edit().erase("screenName");
  record_edit()["screenStopReason"] = reason;
}

void Host::stop_screen() {
  screen_timers_ += 1;
  const bool was_sharing = sharing_;
  screen_capture_.reset();
  if (was_sharing) {
    if (rtc_ != nullptr) rtc_->enable_custom_video_capture(sdk::kStreamScreen, false);
    kelu_recorder_share(0, 0);
  }
  sharing_ = false;
  record_edit().erase("screenName");
}

}  // namespace kelu_media
