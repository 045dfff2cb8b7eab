#include "native/media/webrtc_cloud.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/devices/device_manager.h"
#include "native/devices/source_swap.h"
#include "native/gst_handles.h"
#include "native/media/live_source.h"
#include "native/media/rtp_caps.h"
#include "native/media/stream_watch.h"
#include "control/curl.h"
#include "kit/hex.h"
#include "kit/random.h"

namespace sdk {
namespace {

using nlohmann::json;

std::mutex& server_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& server_setting() {
  static std::string address;
  return address;
}

std::string media_server() {
  if (const char* from_env = std::getenv("KELU_MEDIA_SERVER"); from_env != nullptr && *from_env != '\0') {
    return from_env;
  }
  std::lock_guard guard(server_mutex());
  return server_setting();
}

using native::gst::ElementPtr;
using ChannelPtr = native::gst::GObjectPtr<GstWebRTCDataChannel>;

void ensure_gstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// The ICE agent of a webrtcbin: no TCP candidates, no UPnP port mapping
// (its discovery multicasts on every interface), and only the private
// network's address when one is named.
void restrict_ice(GstElement* webrtc) {
  GObject* agent = nullptr;
  g_object_get(webrtc, "ice-agent", &agent, nullptr);
  if (agent == nullptr) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "ice-tcp") != nullptr) {
    g_object_set(agent, "ice-tcp", FALSE, nullptr);
  }
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "agent") != nullptr) {
    GObject* nice = nullptr;
    g_object_get(agent, "agent", &nice, nullptr);
    if (nice != nullptr) {
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(nice), "upnp") != nullptr) {
        g_object_set(nice, "upnp", FALSE, nullptr);
      }
      g_object_unref(nice);
    }
  }
  if (const char* address = std::getenv("KELU_MEDIA_ADDRESS"); address != nullptr && *address != '\0') {
    gboolean added = FALSE;
    g_signal_emit_by_name(agent, "add-local-ip-address", address, &added);
  }
  g_object_unref(agent);
}

std::string sdp_text(GstWebRTCSessionDescription* description) {
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

// Sets a description and waits for webrtcbin; false when the text does not
// parse or webrtcbin refuses it (then the connection never comes up, which
// must not go unsaid).
[[nodiscard]] bool set_description(GstElement* webrtc, const char* signal, GstWebRTCSDPType type, const std::string& sdp) {
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new(&message);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), static_cast<guint>(sdp.size()),
                                   message) != GST_SDP_OK) {
    gst_sdp_message_free(message);
    return false;
  }
  GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, message);
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, signal, description, promise);
  bool set = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
  if (const GstStructure* reply = set ? gst_promise_get_reply(promise) : nullptr) {
    set = !gst_structure_has_field(reply, "error");
  }
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(description);
  return set;
}

// Asks for an offer or an answer and waits for it; the description is set
// as the local one. Empty when webrtcbin gives none.
std::string make_local_description(GstElement* webrtc, const char* signal, const char* field) {
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, signal, nullptr, promise);
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    gst_promise_unref(promise);
    return {};
  }
  const GstStructure* reply = gst_promise_get_reply(promise);
  GstWebRTCSessionDescription* description = nullptr;
  if (reply != nullptr) gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
  gst_promise_unref(promise);
  if (description == nullptr) return {};
  GstPromise* done = gst_promise_new();
  g_signal_emit_by_name(webrtc, "set-local-description", description, done);
  gst_promise_wait(done);
  gst_promise_unref(done);
  std::string text = sdp_text(description);
  gst_webrtc_session_description_free(description);
  return text;
}

// --- Janus over HTTP ------------------------------------------------------------

struct JanusAnswer {
  std::optional<json> body;  // none: no answer, or not a JSON object
  long status = 0;
};

class JanusHttp {
 public:
  JanusHttp(std::string base, std::string token) : base_(std::move(base)), token_(std::move(token)) {}

  // POSTs `body` (transaction and token added) to base + suffix.
  JanusAnswer post(const std::string& suffix, json body, long timeout_s = 10) {
    body["transaction"] = std::to_string(quro_core::kit::system_random().next_u64());
    if (!token_.empty()) body["token"] = token_;
    return exchange(base_ + suffix, body.dump(), timeout_s, nullptr);
  }
  // The long poll of a session: up to `timeout_s`, stopped early when
  // `stop` turns true.
  JanusAnswer poll(std::uint64_t session, const std::atomic<bool>& stop) {
    std::string address = base_ + "/" + std::to_string(session) + "?maxev=8";
    if (!token_.empty()) address += "&token=" + token_;
    return exchange(address, std::nullopt, 35, &stop);
  }

 private:
  static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::atomic<bool>*>(user);
    return stop != nullptr && stop->load() ? 1 : 0;
  }

  JanusAnswer exchange(const std::string& address, std::optional<std::string> body, long timeout_s,
                       const std::atomic<bool>* stop) {
    auto easy = quro_core::control::curl::Easy::create();
    if (!easy) return {};
    if (!easy->set_address(address)) return {};
    std::string received;
    easy->on_body([&received](std::string_view bytes) {
      if (received.size() + bytes.size() > (4u << 20)) return false;
      received.append(bytes);
      return true;
    });
    quro_core::control::curl::HeaderList headers;
    (void)headers.append("Content-Type: application/json");
    easy->set_headers(std::move(headers));
    CURL* handle = easy->get();
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeout_s);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    if (body) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
      curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body->c_str());
    }
    if (stop != nullptr) {
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &JanusHttp::progress);
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, stop);
    }
    if (easy->perform() != CURLE_OK) return {};
    JanusAnswer answer{.body = std::nullopt, .status = easy->status()};
    json parsed = json::parse(received, nullptr, false);
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) answer.body = std::move(parsed);
    return answer;
  }

  std::string base_;
  std::string token_;
};

// Strict readers of Janus's members.
std::optional<std::uint64_t> read_id(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

std::optional<std::string> read_text(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A feed id: Janus gives texts when its rooms are named by text, else
// numbers; both are kept as text.
std::optional<std::string> read_feed(const json& object, const char* key) {
  if (auto text = read_text(object, key); text && !text->empty() && text->size() <= 256) return text;
  if (auto number = read_id(object, key)) return std::to_string(*number);
  return std::nullopt;
}

// The SDP of a "jsep" member of the wanted type, or none.
std::optional<std::string> read_jsep(const json& event, std::string_view type) {
  auto jsep = event.is_object() ? event.find("jsep") : event.end();
  if (jsep == event.end() || !jsep->is_object()) return std::nullopt;
  auto kind = read_text(*jsep, "type");
  auto sdp = read_text(*jsep, "sdp");
  if (!kind || *kind != type || !sdp || sdp->size() > (1u << 20)) return std::nullopt;
  return sdp;
}

// --- The shared state between the engine and its threads ------------------------

// What GStreamer's and the engine's threads reach: the main loop, the
// delegates, the sinks. Kept alive by whoever holds it; `closed` turns true
// when the engine is gone, after which nothing is delivered.
struct Shared {
  explicit Shared(MainLoop& main) : loop(main) {}
  MainLoop& loop;
  std::vector<std::weak_ptr<CloudEvents>> delegates;  // main thread only
  std::mutex mutex;
  bool closed = false;
  std::weak_ptr<RenderSink> local_sink;
  std::map<std::pair<std::string, std::int32_t>, std::weak_ptr<RenderSink>> remote_sinks;
  std::weak_ptr<AudioTap> tap;
  // Playout of remote sound: volume 0 to 100 and the mute switch (any
  // thread reads them when a remote sound stream starts).
  std::atomic<std::uint32_t> playout_volume{100};
  std::atomic<bool> playout_muted{false};
  // The speaker remote sound plays on: the user's choice while it is the
  // device in use, else empty (the sound server's default, which follows
  // the system and PULSE_SINK). Under `mutex`.
  std::string speaker;

  // Posts a room callback (any thread).
  void post(std::function<void(CloudEvents&)> call, std::weak_ptr<Shared> self) {
    loop.post([self = std::move(self), call = std::move(call)] {
      auto alive = self.lock();
      if (!alive) return;
      {
        std::lock_guard guard(alive->mutex);
        if (alive->closed) return;
      }
      for (const auto& held : std::vector(alive->delegates)) {
        if (auto delegate = held.lock()) call(*delegate);
      }
    });
  }
};

// One GStreamer pipeline holding one webrtcbin.
struct Peer {
  ElementPtr pipeline;
  GstElement* webrtc = nullptr;  // owned by the pipeline
  ~Peer() {
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  }
};

class Call;

constexpr std::chrono::milliseconds kLevelInterval{100};
// The engine's statistics, at the pace a call's figures change.
constexpr std::chrono::seconds kStatisticsInterval{2};

// One subscribed remote feed.
struct Subscriber {
  Call* call = nullptr;
  std::string feed;
  std::uint64_t handle = 0;
  std::string user;
  // What reaches decoding, and the pictures decoded since the last figures
  // (before the pipeline, whose streaming threads count into them).
  StreamWatch watch;
  std::atomic<std::uint32_t> pictures{0};
  Peer peer;
  std::atomic<bool> first_video{false};
  std::atomic<bool> first_audio{false};
  std::atomic<std::uint32_t> level{0};
  std::vector<ChannelPtr> channels;  // engine thread
  // A share (the user's sub stream), not the user's camera and sound.
  bool screen = false;
  // The playback volume element, once the sound stream is decoded.
  std::mutex playback_mutex;
  GstElement* playback_volume = nullptr;  // owned by the pipeline
  GstElement* playback_sink = nullptr;    // owned by the pipeline
};

// The own share: a second publisher of the same user in the room.
struct Share {
  Call* call = nullptr;
  std::uint64_t handle = 0;
  EncoderParams params;
  Peer peer;
};

// A share's publisher shows as "<marker><user id>"; user ids never hold
// the control characters of the marker.
constexpr std::string_view kShareDisplayMarker = "\x1fshare\x1f";

// The largest picture of a resolution code (landscape).
std::pair<int, int> resolution_size(std::int32_t code) {
  switch (code) {
    case 108: return {640, 360};
    case 110: return {960, 540};
    case 112: return {1280, 720};
    default: return {1920, 1080};
  }
}

// Remote sound plays through the sound server when one answers, else into
// a sink that only drops it (headless runs).
bool sound_server_named() {
  if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", error);
}

GstElement* make_playback_sink(const std::string& speaker) {
  if (sound_server_named()) {
    if (GstElement* sink = gst_element_factory_make("pulsesink", nullptr)) {
      gst_object_ref_sink(sink);
      if (!speaker.empty()) g_object_set(sink, "device", speaker.c_str(), nullptr);
      if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) {
        // Added to a running pipeline: no preroll to wait for.
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        return sink;  // the caller's reference
      }
      gst_element_set_state(sink, GST_STATE_NULL);
      gst_object_unref(sink);
    }
  }
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (sink != nullptr) {
    gst_object_ref_sink(sink);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  }
  return sink;
}

// A room: the Janus session, the publisher and the subscribers, with an
// engine thread that does all signalling and a poller for Janus's events.
class Call {
 public:
  Call(std::weak_ptr<Shared> shared, EnterParams params, bool custom_video, bool custom_audio,
       std::optional<std::string> camera)
      : shared_(std::move(shared)),
        params_(std::move(params)),
        custom_video_(custom_video),
        custom_audio_(custom_audio),
        camera_(std::move(camera)),
        http_(media_server(), params_.user_sig) {
    engine_ = std::thread([this] { run(); });
  }

  ~Call() {
    post_task([this] { leave_room(); });
    {
      std::lock_guard guard(tasks_mutex_);
      stopping_ = true;
    }
    tasks_changed_.notify_all();
    if (engine_.joinable()) engine_.join();
    stop_poll_ = true;
    if (poller_.joinable()) poller_.join();
    {
      std::lock_guard guard(share_mutex_);
      share_source_.reset();
      share_element_.reset();
    }
    share_.reset();
    subscribers_.clear();
    publisher_.reset();
  }

  // Another camera chosen during the call (main thread): the publisher's
  // picture source is swapped in its running pipeline, so the room, the
  // encoder and the connection stay. A call that started without a camera
  // sends its black picture until the next join.
  void switch_camera(std::string device) {
    post_task([this, device = std::move(device)] {
      if (!camera_ || *camera_ == device) return;
      camera_ = device;
      if (!publisher_ || !publisher_->pipeline) return;
      GstElement* pipeline = publisher_->pipeline.get();
      GstElement* into = gst_bin_get_by_name(GST_BIN(pipeline), "camera_in");
      if (into == nullptr) return;
      GstElement* next = native::devices::make_device_element(native::devices::DeviceKind::Camera, device);
      const bool swapped = next != nullptr && native::devices::swap_source(pipeline, into, next);
      gst_object_unref(into);
      if (!swapped) post_event([](CloudEvents& events) { events.on_error(-1301, "camera"); });
    });
  }

  // The own share (main thread): started once the room is entered.
  void start_share(const EncoderParams& params) {
    post_task([this, params] {
      share_wanted_ = params;
      if (entered_ && !failed_) open_share();
    });
  }
  void stop_share() {
    {
      std::lock_guard guard(share_mutex_);
      share_source_.reset();
      share_element_.reset();
      share_width_ = 0;
      share_height_ = 0;
    }
    post_task([this] {
      share_wanted_.reset();
      close_share();
    });
  }
  // A share picture (main thread); false when it was refused for its shape.
  // Pictures before the share's publisher is up are dropped quietly.
  bool push_share(const VideoFrame& frame) {
    const std::size_t row = std::size_t{frame.width} * 4;
    if (frame.pixels == nullptr || frame.width == 0 || frame.height == 0 || frame.width > 2048 ||
        frame.height > 2048 || frame.stride < row) {
      return false;
    }
    std::lock_guard guard(share_mutex_);
    if (!share_source_) return true;
    if (frame.width != share_width_ || frame.height != share_height_) {
      share_width_ = frame.width;
      share_height_ = frame.height;
      GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT,
                                          static_cast<int>(frame.width), "height", G_TYPE_INT,
                                          static_cast<int>(frame.height), "framerate", GST_TYPE_FRACTION,
                                          share_fps_, 1, nullptr);
      gst_app_src_set_caps(GST_APP_SRC(share_source_->element()), caps);
      gst_caps_unref(caps);
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, row * frame.height, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (std::uint32_t y = 0; y < frame.height; ++y) std::memcpy(map.data + row * y, frame.pixels + frame.stride * y, row);
    gst_buffer_unmap(buffer, &map);
    (void)share_source_->push_picture(buffer);
    return true;
  }

  // Another speaker in use (main thread): running sound streams move to
  // it; the sound server moves a stream without a gap.
  void apply_speaker(std::string speaker) {
    post_task([this, speaker = std::move(speaker)] {
      if (speaker.empty()) return;
      for (auto& subscriber : subscribers_) {
        std::lock_guard guard(subscriber->playback_mutex);
        GstElement* sink = subscriber->playback_sink;
        if (sink == nullptr || g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "device") == nullptr) continue;
        g_object_set(sink, "device", speaker.c_str(), nullptr);
      }
    });
  }

  // The playout volume changed (main thread).
  void apply_playout() {
    post_task([this] {
      for (auto& subscriber : subscribers_) set_playback_volume(*subscriber);
    });
  }

  void push_video(const VideoFrame& frame) {
    LiveSource* source = video_source_.load();
    if (source == nullptr || frame.pixels == nullptr) return;
    const std::size_t row = std::size_t{frame.width} * 4;
    if (frame.width != 640 || frame.height != 360 || frame.stride < row) return;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, row * frame.height, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (std::uint32_t y = 0; y < frame.height; ++y) std::memcpy(map.data + row * y, frame.pixels + frame.stride * y, row);
    gst_buffer_unmap(buffer, &map);
    (void)source->push_picture(buffer);
  }

  void push_audio(const AudioFrame& frame) {
    LiveSource* source = audio_source_.load();
    if (source == nullptr || frame.samples.empty()) return;
    // The synthetic tone is 16 kHz, the own microphone 48 kHz.
    if (frame.sample_rate != audio_rate_.exchange(frame.sample_rate)) {
      GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                          static_cast<int>(frame.sample_rate), "channels", G_TYPE_INT,
                                          static_cast<int>(frame.channels), "layout", G_TYPE_STRING, "interleaved",
                                          nullptr);
      gst_app_src_set_caps(GST_APP_SRC(source->element()), caps);
      gst_caps_unref(caps);
    }
    const std::size_t bytes = frame.samples.size_bytes();
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, frame.samples.data(), bytes);
    const std::uint32_t channels = std::max<std::uint32_t>(frame.channels, 1);
    (void)source->push_sound(buffer, frame.sample_rate, channels, frame.samples.size() / channels);
  }

  bool send_message(std::uint32_t command, std::string_view data, bool reliable) {
    std::lock_guard guard(channels_mutex_);
    GstWebRTCDataChannel* channel = reliable ? ordered_channel_.get() : preview_channel_.get();
    if (channel == nullptr) return false;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
    const std::uint32_t sequence = ++sequences_[command];
    std::string wire;
    wire.reserve(5 + data.size());
    wire.push_back(static_cast<char>(command));
    for (int shift = 24; shift >= 0; shift -= 8) wire.push_back(static_cast<char>((sequence >> shift) & 0xFF));
    wire.append(data);
    GBytes* bytes = g_bytes_new(wire.data(), wire.size());
    const gboolean sent = gst_webrtc_data_channel_send_data_full(channel, bytes, nullptr);
    g_bytes_unref(bytes);
    return sent == TRUE;
  }

 private:
  // --- engine thread -------------------------------------------------------

  void post_task(std::function<void()> task) {
    {
      std::lock_guard guard(tasks_mutex_);
      tasks_.push_back(std::move(task));
    }
    tasks_changed_.notify_all();
  }

  // Runs `task` on the engine thread after `delay` (or sooner when the
  // room ends: then never).
  void post_task_after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
      std::lock_guard guard(tasks_mutex_);
      later_.push_back({std::chrono::steady_clock::now() + delay, std::move(task)});
    }
    tasks_changed_.notify_all();
  }

  void run() {
    enter();
    auto next_levels = std::chrono::steady_clock::now() + kLevelInterval;
    auto next_statistics = std::chrono::steady_clock::now() + kStatisticsInterval;
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(tasks_mutex_);
        auto wake = std::min(next_levels, next_statistics);
        for (const auto& entry : later_) wake = std::min(wake, entry.first);
        tasks_changed_.wait_until(lock, wake, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_ && tasks_.empty()) return;
        const auto now = std::chrono::steady_clock::now();
        for (auto entry = later_.begin(); entry != later_.end();) {
          if (entry->first <= now) {
            tasks_.push_back(std::move(entry->second));
            entry = later_.erase(entry);
          } else {
            ++entry;
          }
        }
        if (now >= next_levels) {
          next_levels = now + kLevelInterval;
          tasks_.push_back([this] { report_levels(); });
        }
        if (now >= next_statistics) {
          next_statistics = now + kStatisticsInterval;
          tasks_.push_back([this] { report_statistics(); });
        }
        if (tasks_.empty()) continue;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  // The remote voice levels, as the engine reports them every 100 ms.
  void report_levels() {
    if (!entered_ || failed_) return;
    std::vector<UserVolume> levels;
    for (const auto& subscriber : subscribers_) {
      if (!subscriber->screen) levels.push_back({subscriber->user, subscriber->level.load()});
    }
    post_event([levels = std::move(levels)](CloudEvents& events) { events.on_user_voice_volume(levels, 0); });
  }

  // The call's figures: what each remote feed delivers to decoding and what
  // the own publisher sends, in kbit/s and decoded pictures per second. A
  // stream that was announced and never delivered is said once as a
  // warning, so a dead direction shows in the diagnostics log.
  void report_statistics() {
    if (!entered_ || failed_) return;
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::max<double>(
        1, static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now - statistics_at_).count()));
    statistics_at_ = now;
    const auto kbps = [ms](std::uint64_t bytes) { return static_cast<std::uint32_t>(static_cast<double>(bytes) * 8 / ms); };
    Statistics statistics;
    statistics.local.push_back({.user_id = "",
                                .video_bitrate = kbps(sent_.take_bytes(StreamKind::Pictures)),
                                .audio_bitrate = kbps(sent_.take_bytes(StreamKind::Sound)),
                                .frame_rate = 0});
    for (const auto& subscriber : subscribers_) {
      const auto pictures = subscriber->pictures.exchange(0);
      statistics.remote.push_back({.user_id = subscriber->user,
                                   .video_bitrate = kbps(subscriber->watch.take_bytes(StreamKind::Pictures)),
                                   .audio_bitrate = kbps(subscriber->watch.take_bytes(StreamKind::Sound)),
                                   .frame_rate = static_cast<std::uint32_t>(pictures * 1000.0 / ms + 0.5)});
      for (StreamKind silent : subscriber->watch.newly_silent(now)) {
        const bool sound = silent == StreamKind::Sound;
        post_event([sound](CloudEvents& events) {
          events.on_warning(sound ? kSilentSoundWarning : kSilentPicturesWarning,
                            sound ? "announced remote sound never arrived" : "announced remote pictures never arrived");
        });
      }
    }
    post_event([statistics = std::move(statistics)](CloudEvents& events) { events.on_statistics(statistics); });
  }

  // Counts the RTP bytes crossing a webrtcbin pad, by the pad's media.
  static GstPadProbeReturn count_bytes(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
    auto* watch = static_cast<StreamWatch*>(user);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (buffer == nullptr || caps == nullptr) {
      if (caps != nullptr) gst_caps_unref(caps);
      return GST_PAD_PROBE_OK;
    }
    const char* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    if (media != nullptr) {
      const std::string_view kind(media);
      if (kind == "audio") watch->received(StreamKind::Sound, gst_buffer_get_size(buffer));
      if (kind == "video") watch->received(StreamKind::Pictures, gst_buffer_get_size(buffer));
    }
    gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
  }

  void post_event(std::function<void(CloudEvents&)> call) {
    if (auto shared = shared_.lock()) shared->post(std::move(call), shared_);
  }

  void note_malformed() {
    post_event([](CloudEvents& events) { events.on_warning(kSignalWarning, "malformed media server message"); });
  }

  void fail_enter(std::int64_t code) {
    post_event([code](CloudEvents& events) { events.on_enter_room(code); });
  }

  // POSTs and reads the answer's "janus" member; an error answer gives none.
  std::optional<json> call_janus(const std::string& suffix, json body) {
    JanusAnswer answer = http_.post(suffix, std::move(body));
    if (!answer.body || !answer.body->is_object()) return std::nullopt;
    auto kind = read_text(*answer.body, "janus");
    if (!kind || *kind == "error") return std::nullopt;
    return answer.body;
  }

  void enter() {
    entered_at_ = std::chrono::steady_clock::now();
    if (media_server().empty()) return fail_enter(kServerUnreachable);
    JanusAnswer created = http_.post("", {{"janus", "create"}});
    if (!created.body) return fail_enter(kServerUnreachable);
    auto session = read_id(created.body->value("data", json::object()), "id");
    if (!session) return fail_enter(kServerRefused);
    session_ = *session;
    poller_ = std::thread([this] { poll_loop(); });
    auto publisher = attach();
    if (!publisher) return fail_enter(kServerRefused);
    publisher_handle_ = *publisher;
    auto joined = call_janus(handle_path(publisher_handle_),
                             {{"janus", "message"},
                              {"body",
                               {{"request", "join"},
                                {"ptype", "publisher"},
                                {"room", params_.str_room_id},
                                {"display", params_.user_id},
                                {"token", params_.private_map_key}}}});
    if (!joined) return fail_enter(kServerRefused);
    // The room answer comes as an event ("joined" or an error).
  }

  std::string handle_path(std::uint64_t handle) const {
    return "/" + std::to_string(session_) + "/" + std::to_string(handle);
  }

  std::optional<std::uint64_t> attach() {
    auto attached = call_janus("/" + std::to_string(session_), {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}});
    if (!attached) return std::nullopt;
    return read_id(attached->value("data", json::object()), "id");
  }

  void poll_loop() {
    auto last_keepalive = std::chrono::steady_clock::now();
    while (!stop_poll_) {
      JanusAnswer answer = http_.poll(session_, stop_poll_);
      if (stop_poll_) return;
      if (answer.body) {
        json events = answer.body->is_array() ? *answer.body : json::array({*answer.body});
        post_task([this, events = std::move(events)] {
          for (const auto& event : events) handle_event(event);
        });
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (std::chrono::steady_clock::now() - last_keepalive > std::chrono::seconds(20)) {
        last_keepalive = std::chrono::steady_clock::now();
        post_task([this] { (void)http_.post("/" + std::to_string(session_), {{"janus", "keepalive"}}); });
      }
    }
  }

  void handle_event(const json& event) {
    auto kind = read_text(event, "janus");
    if (!kind) return note_malformed();
    if (*kind == "keepalive" || *kind == "ack" || *kind == "webrtcup" || *kind == "media" || *kind == "slowlink" ||
        *kind == "trickle") {
      return;
    }
    auto sender = read_id(event, "sender");
    if (*kind == "hangup" || *kind == "detached") return;
    if (*kind != "event" || !sender) return note_malformed();
    auto plugindata = event.find("plugindata");
    if (plugindata == event.end() || !plugindata->is_object()) return note_malformed();
    auto data = plugindata->find("data");
    if (data == plugindata->end() || !data->is_object()) return note_malformed();
    if (*sender == publisher_handle_) return publisher_event(*data, event);
    if (share_ && *sender == share_->handle) return share_event(*data, event);
    for (auto& subscriber : subscribers_) {
      if (subscriber->handle == *sender) return subscriber_event(*subscriber, *data, event);
    }
  }

  void publisher_event(const json& data, const json& event) {
    auto kind = read_text(data, "videoroom");
    if (!kind) return note_malformed();
    if (data.contains("error_code")) {
      if (!entered_) {
        const auto code = data["error_code"].is_number_integer() ? data["error_code"].get<std::int64_t>() : 1;
        fail_enter(-std::abs(code));
        entered_ = true;  // answered
        failed_ = true;
      }
      return;
    }
    if (*kind == "joined") {
      auto feed = read_feed(data, "id");
      if (!feed || entered_) return note_malformed();
      own_feed_ = *feed;
      entered_ = true;
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - entered_at_).count();
      post_event([took](CloudEvents& events) { events.on_enter_room(took); });
      start_publisher();
      read_publishers(data);
      if (share_wanted_) open_share();
      return;
    }
    if (*kind == "event") {
      if (data.contains("publishers")) read_publishers(data);
      if (auto gone = read_feed(data, "unpublished")) drop_feed(*gone);
      if (auto gone = read_feed(data, "leaving")) drop_feed(*gone);
      if (auto answer = read_jsep(event, "answer"); answer && publisher_) {
        if (!set_description(publisher_->webrtc, "set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, *answer)) {
          post_event([](CloudEvents& events) { events.on_warning(kSignalWarning, "media server answer refused"); });
        }
      }
      return;
    }
    if (*kind == "destroyed") return;
    note_malformed();
  }

  void read_publishers(const json& data) {
    auto list = data.find("publishers");
    if (list == data.end()) return;
    if (!list->is_array()) return note_malformed();
    for (const auto& entry : *list) {
      auto feed = read_feed(entry, "id");
      auto display = read_text(entry, "display");
      if (!feed || !display || display->empty() || display->size() > 512) {
        note_malformed();
        continue;
      }
      if (*feed == own_feed_) continue;
      const bool screen = display->starts_with(kShareDisplayMarker);
      if (screen) display->erase(0, kShareDisplayMarker.size());
      if (display->empty()) {
        note_malformed();
        continue;
      }
      if (screen && *display == params_.user_id) continue;  // our own share
      const bool known = std::any_of(subscribers_.begin(), subscribers_.end(),
                                     [&](const auto& s) { return s->feed == *feed; });
      if (!known) subscribe(*feed, *display, screen);
    }
  }

  void drop_feed(const std::string& feed) {
    auto found = std::find_if(subscribers_.begin(), subscribers_.end(), [&](const auto& s) { return s->feed == feed; });
    if (found == subscribers_.end()) return;
    const std::string user = (*found)->user;
    const bool screen = (*found)->screen;
    (void)http_.post(handle_path((*found)->handle), {{"janus", "detach"}});
    subscribers_.erase(found);
    if (screen) {
      post_event([user](CloudEvents& events) { events.on_user_sub_stream_available(user, false); });
      return;
    }
    post_event([user](CloudEvents& events) {
      events.on_user_video_available(user, false);
      events.on_user_audio_available(user, false);
      events.on_remote_user_leave(user, 0);
    });
  }

  // Publisher: pictures and sound from the host (or the machine's own
  // sources), two data channels, the offer once every sink has caps.
  void start_publisher() {
    ensure_gstreamer();
    // Pictures: the host's (synthetic or custom), else the chosen camera
    // (linked in below), else, with no camera at all, a black picture.
    std::string video =
        custom_video_ ? "appsrc name=video is-live=true format=time do-timestamp=false "
                        "caps=video/x-raw,format=BGRA,width=640,height=360,framerate=15/1 ! videoconvert"
        : camera_     ? "videoconvert name=camera_in ! videoscale ! videorate ! "
                        "video/x-raw,width=640,height=360,framerate=15/1,pixel-aspect-ratio=1/1 ! videoconvert"
                      : "videotestsrc is-live=true pattern=black ! video/x-raw,width=640,height=360,framerate=15/1 ! "
                        "videoconvert";
    std::string audio = custom_audio_
                            ? "appsrc name=audio is-live=true format=time do-timestamp=false "
                              "caps=audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved"
                            : "audiotestsrc is-live=true wave=silence";
    const std::string description =
        "webrtcbin name=pc bundle-policy=max-bundle " + video +
        " ! queue ! vp8enc deadline=1 target-bitrate=500000 keyframe-max-dist=30 ! rtpvp8pay pt=96 ! " +
        kPictureRtpCaps + " ! pc. " + audio + " ! audioconvert ! audioresample ! queue ! opusenc ! rtpopuspay pt=111 ! " +
        kSoundRtpCaps + " ! pc.";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (pipeline == nullptr) {
      if (error != nullptr) g_error_free(error);
      post_event([](CloudEvents& events) { events.on_error(-1301, "media pipeline"); });
      return;
    }
    if (error != nullptr) g_error_free(error);
    if (!custom_video_ && camera_) {
      GstElement* camera = native::devices::make_device_element(native::devices::DeviceKind::Camera, *camera_);
      GstElement* into = gst_bin_get_by_name(GST_BIN(pipeline), "camera_in");
      bool linked = false;
      if (camera != nullptr && into != nullptr) {
        gst_bin_add(GST_BIN(pipeline), camera);  // takes the floating reference
        linked = gst_element_link(camera, into) == TRUE;
      } else if (camera != nullptr) {
        gst_object_unref(gst_object_ref_sink(camera));
      }
      if (into != nullptr) gst_object_unref(into);
      if (!linked) {
        gst_object_unref(pipeline);
        post_event([](CloudEvents& events) { events.on_error(-1301, "camera"); });
        return;
      }
    }
    publisher_ = std::make_unique<Peer>();
    publisher_->pipeline.reset(pipeline);
    publisher_->webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "pc");
    gst_object_unref(publisher_->webrtc);  // the pipeline keeps it
    restrict_ice(publisher_->webrtc);
    g_signal_connect(publisher_->webrtc, "on-ice-candidate", G_CALLBACK(&Call::on_candidate_publisher), this);
    // The pipeline keeps the sources; pushes before it runs are dropped.
    if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "video")) {
      video_live_ = std::make_unique<LiveSource>(source);
      video_source_ = video_live_.get();
      gst_object_unref(source);
    }
    if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "audio")) {
      audio_live_ = std::make_unique<LiveSource>(source);
      audio_source_ = audio_live_.get();
      gst_object_unref(source);
    }
    {
      GstIterator* pads = gst_element_iterate_sink_pads(publisher_->webrtc);
      GValue item = G_VALUE_INIT;
      while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        gst_pad_add_probe(GST_PAD(g_value_get_object(&item)), GST_PAD_PROBE_TYPE_BUFFER, &Call::count_bytes, &sent_,
                          nullptr);
        g_value_reset(&item);
      }
      g_value_unset(&item);
      gst_iterator_free(pads);
    }
    statistics_at_ = std::chrono::steady_clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    {
      std::lock_guard guard(channels_mutex_);
      GstWebRTCDataChannel* ordered = nullptr;
      g_signal_emit_by_name(publisher_->webrtc, "create-data-channel", "quro-ordered", nullptr, &ordered);
      ordered_channel_.reset(ordered);
      GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, FALSE, "max-retransmits",
                                                G_TYPE_INT, 0, nullptr);
      GstWebRTCDataChannel* preview = nullptr;
      g_signal_emit_by_name(publisher_->webrtc, "create-data-channel", "quro-preview", options, &preview);
      gst_structure_free(options);
      preview_channel_.reset(preview);
    }
    offer_when_ready(0);
  }

  // Whether every sink pad of a webrtcbin has caps (and there is one).
  static bool sinks_have_caps(GstElement* webrtc) {
    bool ready = true;
    GstIterator* pads = gst_element_iterate_sink_pads(webrtc);
    GValue item = G_VALUE_INIT;
    int count = 0;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
      auto* pad = GST_PAD(g_value_get_object(&item));
      ready = ready && gst_pad_has_current_caps(pad);
      count += 1;
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    return ready && count > 0;
  }

  void offer_when_ready(int attempt) {
    if (!publisher_) return;
    if (!sinks_have_caps(publisher_->webrtc) && attempt < 500) {
      // The sinks get their caps with the first encoded picture and sound.
      post_task_after(std::chrono::milliseconds(20), [this, attempt] { offer_when_ready(attempt + 1); });
      return;
    }
    const std::string offer = make_local_description(publisher_->webrtc, "create-offer", "offer");
    if (offer.empty()) return;
    (void)call_janus(handle_path(publisher_handle_),
                     {{"janus", "message"},
                      {"body", {{"request", "publish"}, {"audio", true}, {"video", true}, {"data", true}}},
                      {"jsep", {{"type", "offer"}, {"sdp", offer}}}});
  }

  static void on_candidate_publisher(GstElement*, guint line, gchar* candidate, gpointer user) {
    auto* call = static_cast<Call*>(user);
    call->trickle(call->publisher_handle_, line, candidate);
  }

  static void on_candidate_subscriber(GstElement*, guint line, gchar* candidate, gpointer user) {
    auto* subscriber = static_cast<Subscriber*>(user);
    subscriber->call->trickle(subscriber->handle, line, candidate);
  }

  // Any thread.
  void trickle(std::uint64_t handle, guint line, const char* candidate) {
    std::string text = candidate != nullptr ? candidate : "";
    post_task([this, handle, line, text] {
      (void)http_.post(handle_path(handle), {{"janus", "trickle"},
                                             {"candidate", {{"sdpMLineIndex", line}, {"candidate", text}}}});
    });
  }

  void subscribe(const std::string& feed, const std::string& user, bool screen) {
    auto handle = attach();
    if (!handle) return note_malformed();
    auto subscriber = std::make_unique<Subscriber>();
    subscriber->call = this;
    subscriber->feed = feed;
    subscriber->handle = *handle;
    subscriber->user = user;
    subscriber->screen = screen;
    subscribers_.push_back(std::move(subscriber));
    if (!screen) post_event([user](CloudEvents& events) { events.on_remote_user_enter(user); });
    (void)call_janus(handle_path(*handle), {{"janus", "message"},
                                            {"body",
                                             {{"request", "join"},
                                              {"ptype", "subscriber"},
                                              {"room", params_.str_room_id},
                                              {"streams", json::array({{{"feed", feed}}})},
                                              {"token", params_.private_map_key}}}});
  }

  void subscriber_event(Subscriber& subscriber, const json& data, const json& event) {
    auto kind = read_text(data, "videoroom");
    if (!kind) return note_malformed();
    if (*kind != "attached" && *kind != "updated") return;
    auto offer = read_jsep(event, "offer");
    if (!offer || subscriber.peer.pipeline) return;
    ensure_gstreamer();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (pipeline == nullptr || webrtc == nullptr) return;
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    subscriber.peer.pipeline.reset(pipeline);
    subscriber.peer.webrtc = webrtc;
    restrict_ice(webrtc);
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(&Call::on_candidate_subscriber), &subscriber);
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(&Call::on_incoming_pad), &subscriber);
    g_signal_connect(webrtc, "on-data-channel", G_CALLBACK(&Call::on_data_channel), &subscriber);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (!set_description(webrtc, "set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, *offer)) {
      post_event([](CloudEvents& events) { events.on_warning(kSignalWarning, "media server offer refused"); });
      return;
    }
    const std::string answer = make_local_description(webrtc, "create-answer", "answer");
    if (answer.empty()) return;
    (void)call_janus(handle_path(subscriber.handle), {{"janus", "message"},
                                                      {"body", {{"request", "start"}}},
                                                      {"jsep", {{"type", "answer"}, {"sdp", answer}}}});
    const auto answered = std::chrono::steady_clock::now();
    if (offer->find("\nm=audio ") != std::string::npos) subscriber.watch.announce(StreamKind::Sound, answered);
    if (offer->find("\nm=video ") != std::string::npos) subscriber.watch.announce(StreamKind::Pictures, answered);
    if (subscriber.screen) {
      const std::string user = subscriber.user;
      post_event([user](CloudEvents& events) { events.on_user_sub_stream_available(user, true); });
      return;
    }
    // Janus relays data only to a channel this side has opened.
    GstWebRTCDataChannel* own = nullptr;
    g_signal_emit_by_name(webrtc, "create-data-channel", "quro-ordered", nullptr, &own);
    if (own != nullptr) {
      connect_channel(own, &subscriber);
      subscriber.channels.emplace_back(own);
    }
    const std::string user = subscriber.user;
    post_event([user](CloudEvents& events) {
      events.on_user_video_available(user, true);
      events.on_user_audio_available(user, true);
    });
  }

  static void connect_channel(GstWebRTCDataChannel* channel, Subscriber* subscriber) {
    g_signal_connect(channel, "on-message-data", G_CALLBACK(&Call::on_message_data), subscriber);
  }

  static void on_data_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer user) {
    connect_channel(channel, static_cast<Subscriber*>(user));
  }

  static void on_message_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer user) {
    auto* subscriber = static_cast<Subscriber*>(user);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    if (data == nullptr || size < 5 || size > 5 + 910) {
      subscriber->call->post_event([](CloudEvents& events) {
        events.on_warning(kSignalWarning, "malformed data message");
      });
      return;
    }
    const std::uint32_t command = data[0];
    const std::uint32_t sequence = (std::uint32_t{data[1]} << 24) | (std::uint32_t{data[2]} << 16) |
                                   (std::uint32_t{data[3]} << 8) | data[4];
    std::string payload(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::string sender = subscriber->user;
    subscriber->call->post_event([sender, command, sequence, payload = std::move(payload)](CloudEvents& events) {
      events.on_custom_message(sender, command, sequence, payload);
    });
  }

  static void on_incoming_pad(GstElement* webrtc, GstPad* pad, gpointer user) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    auto* subscriber = static_cast<Subscriber*>(user);
    GstElement* bin = GST_ELEMENT(gst_element_get_parent(webrtc));
    if (bin == nullptr) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Call::count_bytes, &subscriber->watch, nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    g_signal_connect(decode, "pad-added", G_CALLBACK(&Call::on_decoded_pad), subscriber);
    gst_bin_add(GST_BIN(bin), decode);
    gst_element_sync_state_with_parent(decode);
    GstPad* sink = gst_element_get_static_pad(decode, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
    gst_object_unref(bin);
  }

  static void on_decoded_pad(GstElement* decode, GstPad* pad, gpointer user) {
    auto* subscriber = static_cast<Subscriber*>(user);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    const bool video = g_str_has_prefix(name, "video/");
    gst_caps_unref(caps);
    GstElement* bin = GST_ELEMENT(gst_element_get_parent(decode));
    if (bin == nullptr) return;
    if (!video) {
      subscriber->call->play_remote_sound(*subscriber, GST_BIN(bin), pad);
      gst_object_unref(bin);
      return;
    }
    GstElement* convert = gst_element_factory_make(video ? "videoconvert" : "audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstCaps* wanted = video ? gst_caps_from_string("video/x-raw,format=BGRA")
                            : gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved");
    g_object_set(sink, "caps", wanted, "sync", FALSE, "emit-signals", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
    gst_caps_unref(wanted);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = video ? &Call::on_video_sample : &Call::on_audio_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, subscriber, nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, sink, nullptr);
    gst_element_link(convert, sink);
    gst_element_sync_state_with_parent(convert);
    gst_element_sync_state_with_parent(sink);
    GstPad* into = gst_element_get_static_pad(convert, "sink");
    gst_pad_link(pad, into);
    gst_object_unref(into);
    gst_object_unref(bin);
  }

  static GstFlowReturn on_video_sample(GstAppSink* sink, gpointer user) {
    auto* subscriber = static_cast<Subscriber*>(user);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) return GST_FLOW_OK;
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* shape = caps != nullptr ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    if (shape != nullptr) {
      gst_structure_get_int(shape, "width", &width);
      gst_structure_get_int(shape, "height", &height);
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer != nullptr && width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const std::size_t stride = map.size / static_cast<std::size_t>(height);
      VideoFrame frame{.pixels = map.data,
                       .stride = stride,
                       .width = static_cast<std::uint32_t>(width),
                       .height = static_cast<std::uint32_t>(height)};
      subscriber->call->deliver_remote_frame(*subscriber, frame);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  static GstFlowReturn on_audio_sample(GstAppSink* sink, gpointer user) {
    auto* subscriber = static_cast<Subscriber*>(user);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
      const std::size_t count = map.size / 2;
      double sum = 0;
      for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
      const double rms = count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0;
      // 0 to 100 on a decibel scale from -60 dBFS to full scale.
      const double decibels = rms > 0 ? 20 * std::log10(rms / 32768.0) : -100;
      subscriber->level = static_cast<std::uint32_t>(std::clamp((decibels + 60) * 100 / 60, 0.0, 100.0));
      // The tap forces only the sample format: rate and channels are whatever
      // the decoder gave, read from this sample's caps.
      AudioFrame frame;
      frame.samples = std::span<const std::int16_t>(samples, count);
      const GstCaps* caps = gst_sample_get_caps(sample);
      const GstStructure* shape = caps != nullptr ? gst_caps_get_structure(caps, 0) : nullptr;
      int rate = 0;
      int channels = 0;
      if (shape != nullptr && gst_structure_get_int(shape, "rate", &rate) &&
          gst_structure_get_int(shape, "channels", &channels) && rate > 0 && channels > 0) {
        frame.sample_rate = static_cast<std::uint32_t>(rate);
        frame.channels = static_cast<std::uint32_t>(channels);
      } else {
        frame.samples = {};
      }
      subscriber->call->deliver_remote_audio(*subscriber, static_cast<std::uint32_t>(count), frame);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

 public:
  void deliver_remote_frame(Subscriber& subscriber, const VideoFrame& frame) {
    const std::int32_t stream = subscriber.screen ? kStreamScreen : kStreamCamera;
    subscriber.pictures.fetch_add(1, std::memory_order_relaxed);
    if (!subscriber.first_video.exchange(true)) {
      const std::string user = subscriber.user;
      const auto w = frame.width, h = frame.height;
      post_event([user, w, h, stream](CloudEvents& events) { events.on_first_video_frame(user, stream, w, h); });
    }
    auto shared = shared_.lock();
    if (!shared) return;
    std::shared_ptr<RenderSink> sink;
    {
      std::lock_guard guard(shared->mutex);
      auto found = shared->remote_sinks.find({subscriber.user, stream});
      if (found != shared->remote_sinks.end()) sink = found->second.lock();
    }
    if (sink) sink->on_render_video_frame(frame, subscriber.user, stream);
  }

  // A remote sound stream (a streaming thread): decoded into the tap's
  // samples and, through a volume, into the playback sink.
  //   pad ! audioconvert ! tee ! queue ! appsink (S16, the tap)
  //                           tee ! queue ! audioconvert ! audioresample ! volume ! playback sink
  void play_remote_sound(Subscriber& subscriber, GstBin* bin, GstPad* pad) {
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* tee = gst_element_factory_make("tee", nullptr);
    GstElement* tap_queue = gst_element_factory_make("queue", nullptr);
    GstElement* tap_sink = gst_element_factory_make("appsink", nullptr);
    GstElement* play_queue = gst_element_factory_make("queue", nullptr);
    GstElement* play_convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    std::string speaker;
    if (auto shared = shared_.lock()) {
      std::lock_guard guard(shared->mutex);
      speaker = shared->speaker;
    }
    GstElement* play_sink = make_playback_sink(speaker);
    GstElement* all[] = {convert, tee, tap_queue, tap_sink, play_queue, play_convert, resample, volume};
    const bool complete = play_sink != nullptr && std::all_of(std::begin(all), std::end(all),
                                                              [](GstElement* e) { return e != nullptr; });
    if (!complete) {
      for (GstElement* element : all) {
        if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
      }
      if (play_sink != nullptr) {
        gst_element_set_state(play_sink, GST_STATE_NULL);
        gst_object_unref(play_sink);
      }
      return;
    }
    GstCaps* wanted = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved");
    g_object_set(tap_sink, "caps", wanted, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, "max-buffers", 2,
                 "drop", TRUE, nullptr);
    gst_caps_unref(wanted);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Call::on_audio_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(tap_sink), &callbacks, &subscriber, nullptr);
    // The playback branch must never hold up the tap.
    g_object_set(play_queue, "leaky", 2, "max-size-time", static_cast<guint64>(500 * GST_MSECOND), nullptr);
    gst_bin_add_many(bin, convert, tee, tap_queue, tap_sink, play_queue, play_convert, resample, volume, play_sink,
                     nullptr);
    gst_object_unref(play_sink);  // the bin holds it
    {
      std::lock_guard guard(subscriber.playback_mutex);
      subscriber.playback_volume = volume;
      subscriber.playback_sink = play_sink;
    }
    set_playback_volume(subscriber);
    gst_element_link_many(convert, tee, tap_queue, tap_sink, nullptr);
    gst_element_link_many(tee, play_queue, play_convert, resample, volume, play_sink, nullptr);
    for (GstElement* element : {play_sink, volume, resample, play_convert, play_queue, tap_sink, tap_queue, tee, convert}) {
      gst_element_sync_state_with_parent(element);
    }
    GstPad* into = gst_element_get_static_pad(convert, "sink");
    gst_pad_link(pad, into);
    gst_object_unref(into);
  }

  void set_playback_volume(Subscriber& subscriber) {
    auto shared = shared_.lock();
    const std::uint32_t level = shared ? std::min<std::uint32_t>(shared->playout_volume.load(), 100) : 0;
    const bool muted = !shared || shared->playout_muted.load();
    std::lock_guard guard(subscriber.playback_mutex);
    if (subscriber.playback_volume == nullptr) return;
    g_object_set(subscriber.playback_volume, "volume", static_cast<double>(level) / 100.0, "mute",
                 muted ? TRUE : FALSE, nullptr);
  }

  void deliver_remote_audio(Subscriber& subscriber, std::uint32_t samples, const AudioFrame& frame) {
    if (!subscriber.first_audio.exchange(true)) {
      const std::string user = subscriber.user;
      post_event([user](CloudEvents& events) { events.on_first_audio_frame(user); });
    }
    auto shared = shared_.lock();
    if (!shared) return;
    std::shared_ptr<AudioTap> tap;
    {
      std::lock_guard guard(shared->mutex);
      tap = shared->tap.lock();
    }
    if (!tap) return;
    tap->on_remote_audio_frame(subscriber.user, samples);
    if (!frame.samples.empty()) tap->on_remote_audio_samples(subscriber.user, frame);
  }

 private:
  // --- the own share (engine thread) ---------------------------------------

  void open_share() {
    if (share_ || !share_wanted_ || session_ == 0) return;
    auto handle = attach();
    if (!handle) return fail_share();
    auto share = std::make_unique<Share>();
    share->call = this;
    share->handle = *handle;
    share->params = *share_wanted_;
    share_ = std::move(share);
    auto joined = call_janus(handle_path(*handle),
                             {{"janus", "message"},
                              {"body",
                               {{"request", "join"},
                                {"ptype", "publisher"},
                                {"room", params_.str_room_id},
                                {"display", std::string(kShareDisplayMarker) + params_.user_id},
                                {"token", params_.private_map_key}}}});
    if (!joined) fail_share();
  }

  void close_share() {
    share_generation_ += 1;
    if (!share_) return;
    (void)http_.post(handle_path(share_->handle), {{"janus", "detach"}});
    share_.reset();
  }

  // The share could not be published: the engine's screen-capture error.
  void fail_share() {
    close_share();
    post_event([](CloudEvents& events) { events.on_error(kShareFailed, "screen share not published"); });
  }

  void share_event(const json& data, const json& event) {
    auto kind = read_text(data, "videoroom");
    if (!kind) return note_malformed();
    if (data.contains("error_code")) return fail_share();
    if (*kind == "joined") {
      if (share_->peer.pipeline) return note_malformed();
      return start_share_publisher();
    }
    if (*kind == "event") {
      if (auto answer = read_jsep(event, "answer"); answer && share_->peer.pipeline) {
        if (!set_description(share_->peer.webrtc, "set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, *answer)) {
          return fail_share();
        }
      }
      return;
    }
  }

  // The share's pictures, scaled down to fit the encoder's size (never up),
  // encoded at its rate and bit rate.
  void start_share_publisher() {
    ensure_gstreamer();
    const EncoderParams& params = share_->params;
    auto [width, height] = resolution_size(params.resolution);
    if (params.res_mode == 1) std::swap(width, height);
    const int fps = std::clamp(params.fps, 1, 60);
    const int bitrate = std::clamp(params.bitrate_kbps, 50, 20000) * 1000;
    const std::string description =
        "webrtcbin name=pc bundle-policy=max-bundle appsrc name=screen is-live=true format=time do-timestamp=false "
        "! videoconvert ! videoscale ! video/x-raw,width=[2," + std::to_string(width) + "],height=[2," +
        std::to_string(height) + "],pixel-aspect-ratio=1/1 ! queue ! vp8enc deadline=1 target-bitrate=" +
        std::to_string(bitrate) + " keyframe-max-dist=" + std::to_string(2 * fps) +
        " ! rtpvp8pay pt=96 ! " + kPictureRtpCaps + " ! pc.";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) g_error_free(error);
    if (pipeline == nullptr) return fail_share();
    share_->peer.pipeline.reset(pipeline);
    share_->peer.webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "pc");
    gst_object_unref(share_->peer.webrtc);  // the pipeline keeps it
    restrict_ice(share_->peer.webrtc);
    g_signal_connect(share_->peer.webrtc, "on-ice-candidate", G_CALLBACK(&Call::on_candidate_share), share_.get());
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "screen")) {
      std::lock_guard guard(share_mutex_);
      share_element_.reset(source);  // our reference
      share_source_ = std::make_unique<LiveSource>(source);
      share_fps_ = fps;
      share_width_ = 0;
      share_height_ = 0;
    }
    offer_share_when_ready(share_generation_, 0);
  }

  void offer_share_when_ready(std::uint64_t generation, int attempt) {
    if (!share_ || generation != share_generation_) return;
    if (!sinks_have_caps(share_->peer.webrtc) && attempt < 1500) {
      // The sink gets its caps with the first encoded picture.
      post_task_after(std::chrono::milliseconds(20),
                      [this, generation, attempt] { offer_share_when_ready(generation, attempt + 1); });
      return;
    }
    const std::string offer = make_local_description(share_->peer.webrtc, "create-offer", "offer");
    if (offer.empty()) return fail_share();
    auto published = call_janus(handle_path(share_->handle),
                                {{"janus", "message"},
                                 {"body", {{"request", "publish"}, {"audio", false}, {"video", true}, {"data", false}}},
                                 {"jsep", {{"type", "offer"}, {"sdp", offer}}}});
    if (!published) fail_share();
  }

  static void on_candidate_share(GstElement*, guint line, gchar* candidate, gpointer user) {
    auto* share = static_cast<Share*>(user);
    share->call->trickle(share->handle, line, candidate);
  }

  void leave_room() {
    if (session_ == 0) return;
    if (publisher_handle_ != 0) {
      (void)http_.post(handle_path(publisher_handle_), {{"janus", "message"}, {"body", {{"request", "leave"}}}});
    }
    (void)http_.post("/" + std::to_string(session_), {{"janus", "destroy"}});
  }

  std::weak_ptr<Shared> shared_;
  EnterParams params_;
  bool custom_video_;
  bool custom_audio_;
  std::optional<std::string> camera_;  // the machine's camera, when one is listed
  JanusHttp http_;
  std::thread engine_;
  std::thread poller_;
  std::atomic<bool> stop_poll_{false};
  std::mutex tasks_mutex_;
  std::condition_variable tasks_changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point entered_at_;
  std::uint64_t session_ = 0;
  std::uint64_t publisher_handle_ = 0;
  std::string own_feed_;
  bool entered_ = false;
  bool failed_ = false;
  std::unique_ptr<Peer> publisher_;
  // The bytes the publisher hands to webrtcbin (its pads' probes) and when
  // the last figures were taken.
  StreamWatch sent_;
  std::chrono::steady_clock::time_point statistics_at_ = std::chrono::steady_clock::now();
  // The custom sources: set once on the engine thread, read by the pushing
  // threads; they live as long as the call.
  std::unique_ptr<LiveSource> video_live_;
  std::unique_ptr<LiveSource> audio_live_;
  std::atomic<LiveSource*> video_source_{nullptr};
  std::atomic<LiveSource*> audio_source_{nullptr};
  std::atomic<std::uint32_t> audio_rate_{16000};
  std::mutex channels_mutex_;
  ChannelPtr ordered_channel_;
  ChannelPtr preview_channel_;
  std::map<std::uint32_t, std::uint32_t> sequences_;
  std::vector<std::unique_ptr<Subscriber>> subscribers_;
  // The own share: wanted (engine thread), its publisher, and the picture
  // source the main thread pushes into (under `share_mutex_`).
  std::optional<EncoderParams> share_wanted_;
  std::unique_ptr<Share> share_;
  std::uint64_t share_generation_ = 0;
  std::mutex share_mutex_;
  ElementPtr share_element_;
  std::unique_ptr<LiveSource> share_source_;
  int share_fps_ = 10;
  std::uint32_t share_width_ = 0;
  std::uint32_t share_height_ = 0;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> later_;
};

class WebRtcCloud final : public Cloud {
 public:
  explicit WebRtcCloud(MainLoop& loop) : shared_(std::make_shared<Shared>(loop)) {
    // The device manager is asked on the main thread, as is `call_`.
    devices_.set_observer([this](native::devices::DeviceKind kind, const std::string& id) {
      if (kind == native::devices::DeviceKind::Camera && call_ && !custom_video_ && !id.empty()) {
        call_->switch_camera(id);
      }
      if (kind == native::devices::DeviceKind::Speaker) {
        {
          std::lock_guard guard(shared_->mutex);
          shared_->speaker = id == devices_.chosen(kind) ? id : std::string();
        }
        if (call_) call_->apply_speaker(id);
      }
    });
  }
  ~WebRtcCloud() override {
    {
      std::lock_guard guard(shared_->mutex);
      shared_->closed = true;
    }
    replace_call(nullptr);
  }

  std::string version() override {
    guint major = 0, minor = 0, micro = 0, nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    return "webrtc-gstreamer-" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
  }
  void add_delegate(std::weak_ptr<CloudEvents> delegate) override { shared_->delegates.push_back(std::move(delegate)); }
  void remove_delegate(const CloudEvents* delegate) override {
    std::erase_if(shared_->delegates, [delegate](const std::weak_ptr<CloudEvents>& held) {
      auto alive = held.lock();
      return !alive || alive.get() == delegate;
    });
  }
  std::int32_t set_local_render(std::weak_ptr<RenderSink> sink, std::int32_t format, std::int32_t) override {
    if (format != kPixelFormatBgra) return -1;
    std::lock_guard guard(shared_->mutex);
    shared_->local_sink = std::move(sink);
    return 0;
  }
  std::int32_t set_remote_render(std::string_view user, std::int32_t stream, std::weak_ptr<RenderSink> sink,
                                 std::int32_t format, std::int32_t) override {
    if (format != kPixelFormatBgra) return -1;
    std::lock_guard guard(shared_->mutex);
    shared_->remote_sinks[{std::string(user), stream}] = std::move(sink);
    return 0;
  }
  void set_audio_tap(std::weak_ptr<AudioTap> tap) override {
    std::lock_guard guard(shared_->mutex);
    shared_->tap = std::move(tap);
  }
  void set_encoder(const EncoderParams&) override {}
  void set_sub_stream_encoder(const EncoderParams& params) override { sub_encoder_ = params; }
  void enable_custom_video_capture(std::int32_t stream, bool enable) override {
    if (stream == kStreamCamera) custom_video_ = enable;
    if (stream != kStreamScreen || enable == sharing_) return;
    if (enable) {
      sharing_ = true;
      share_answered_ = false;
      if (call_) call_->start_share(sub_encoder_);
    } else {
      end_share();
    }
  }
  void enable_custom_audio_capture(bool enable) override { custom_audio_ = enable; }
  void enable_volume_evaluation(std::uint32_t interval_ms) override { volume_interval_ = interval_ms; }
  void mute_all_remote_audio(bool mute) override {
    shared_->playout_muted = mute;
    if (call_) call_->apply_playout();
  }
  void set_playout_volume(std::uint32_t volume) override {
    shared_->playout_volume = std::min<std::uint32_t>(volume, 100);
    if (call_) call_->apply_playout();
  }

  void enter_room(const EnterParams& params, std::int32_t) override {
    end_share();
    {
      // Remote sound of the new room plays on the speaker in use now.
      const auto kind = native::devices::DeviceKind::Speaker;
      auto speaker = devices_.current(kind);
      std::lock_guard guard(shared_->mutex);
      shared_->speaker = speaker && speaker->id == devices_.chosen(kind) ? speaker->id : std::string();
    }
    replace_call(nullptr);
    replace_call(std::make_unique<Call>(shared_, params, custom_video_, custom_audio_, camera_for_call()));
  }

  void exit_room() override {
    end_share();
    replace_call(nullptr);
    {
      std::lock_guard guard(shared_->mutex);
      shared_->remote_sinks.clear();
    }
    shared_->post([](CloudEvents& events) { events.on_exit_room(0); }, shared_);
  }

  std::uint64_t generate_custom_pts() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void send_custom_audio(const AudioFrame& frame) override {
    std::lock_guard guard(audio_mutex_);
    if (call_) call_->push_audio(frame);
  }
  void send_custom_video(std::int32_t stream, const VideoFrame& frame) override {
    if (stream == kStreamScreen) {
      if (!sharing_ || !call_) return;
      if (!call_->push_share(frame)) return;
      if (!share_answered_) {
        share_answered_ = true;
        shared_->post([](CloudEvents& events) { events.on_screen_capture_started(); }, shared_);
      }
      return;
    }
    if (stream != kStreamCamera) return;
    if (call_) call_->push_video(frame);
    std::shared_ptr<RenderSink> sink;
    {
      std::lock_guard guard(shared_->mutex);
      sink = shared_->local_sink.lock();
    }
    if (sink) sink->on_render_video_frame(frame, "", kStreamCamera);
    if (!first_local_) {
      first_local_ = true;
      const auto w = frame.width, h = frame.height;
      shared_->post([w, h](CloudEvents& events) { events.on_first_video_frame("", kStreamCamera, w, h); }, shared_);
    }
  }
  void call_experimental(std::string_view json_text) override {
    // "updatePrivateMapKey": the join token of later subscriptions.
    (void)json_text;
  }
  bool send_custom_message(std::uint32_t command, std::string_view data, bool reliable, bool) override {
    return call_ && call_->send_message(command, data, reliable);
  }
  void start_remote_view(std::string_view, std::int32_t) override {}
  void stop_remote_view(std::string_view user, std::int32_t stream) override {
    std::lock_guard guard(shared_->mutex);
    shared_->remote_sinks.erase({std::string(user), stream});
  }
  void stop_all_remote_views() override {
    std::lock_guard guard(shared_->mutex);
    shared_->remote_sinks.clear();
  }
  void stop_local_preview() override {}
  void stop_local_audio() override {}
  native::devices::DeviceManager* device_manager() override { return &devices_; }

 private:
  // The call changes only under the sound lock, so the own microphone's
  // delivery thread never pushes into a call being destroyed.
  void replace_call(std::unique_ptr<Call> next) {
    std::unique_ptr<Call> old;
    {
      std::lock_guard guard(audio_mutex_);
      old = std::move(call_);
      call_ = std::move(next);
    }
    old.reset();
  }

  // The camera of a call that captures the machine's camera: the chosen
  // (or default) device while one is listed.
  std::optional<std::string> camera_for_call() {
    if (custom_video_) return std::nullopt;
    auto current = devices_.current(native::devices::DeviceKind::Camera);
    if (!current) return std::nullopt;
    return current->id;
  }

  // The own share ends: its publisher goes, and a share whose start was
  // answered is answered as stopped, once.
  void end_share() {
    if (!sharing_) return;
    sharing_ = false;
    if (call_) call_->stop_share();
    if (share_answered_) {
      share_answered_ = false;
      shared_->post([](CloudEvents& events) { events.on_screen_capture_stopped(0); }, shared_);
    }
  }

  native::devices::SystemDeviceManager devices_;
  std::shared_ptr<Shared> shared_;
  std::mutex audio_mutex_;
  std::unique_ptr<Call> call_;
  EncoderParams sub_encoder_{.resolution = 114, .res_mode = 0, .fps = 10, .bitrate_kbps = 1200,
                             .min_bitrate_kbps = 300, .adjust_resolution = false};
  bool sharing_ = false;
  bool share_answered_ = false;
  bool custom_video_ = false;
  bool custom_audio_ = false;
  bool first_local_ = false;
  std::uint32_t volume_interval_ = 0;
};

}  // namespace

std::unique_ptr<Cloud> make_webrtc_cloud(MainLoop& loop) { return std::make_unique<WebRtcCloud>(loop); }

bool media_server_configured() { return !media_server().empty(); }

void set_media_server(std::string address) {
  std::lock_guard guard(server_mutex());
  server_setting() = std::move(address);
}

}  // namespace sdk
