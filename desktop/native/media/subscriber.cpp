#include "native/media/subscriber.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#include "native/media/call.h"
#include "native/media/call_shared.h"
#include "native/media/call_statistics.h"
#include "native/media/data_channel.h"
#include "native/media/janus.h"
#include "native/media/webrtc_cloud.h"

namespace sdk {
namespace {

using nlohmann::json;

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
        // Added to a running pipeline: no preroll to wait for. The sound
        // server asks for more at each 20 ms drawn, the length of a packet
        // of the call's sound, rather than every 10 ms: half the wake-ups of
        // its client thread for what it plays.
        g_object_set(sink, "sync", FALSE, "async", FALSE, "latency-time", static_cast<gint64>(20000), nullptr);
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

void on_candidate(GstElement*, guint line, gchar* candidate, gpointer user) {
  auto* subscriber = static_cast<Subscriber*>(user);
  subscriber->call->trickle(subscriber->handle, line, candidate);
}

GstFlowReturn on_video_sample(GstAppSink* sink, gpointer user);
GstFlowReturn on_audio_sample(GstAppSink* sink, gpointer user);

void on_decoded_pad(GstElement* decode, GstPad* pad, gpointer user) {
  auto* subscriber = static_cast<Subscriber*>(user);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  const bool video = g_str_has_prefix(name, "video/");
  gst_caps_unref(caps);
  GstElement* bin = GST_ELEMENT(gst_element_get_parent(decode));
  if (bin == nullptr) return;
  if (!video) {
    subscriber->play_sound(GST_BIN(bin), pad);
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
  callbacks.new_sample = video ? &on_video_sample : &on_audio_sample;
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

// Pictures no one shows go no further than the network's counters.
GstPadProbeReturn drop_unviewed(GstPad*, GstPadProbeInfo*, gpointer user) {
  const auto* subscriber = static_cast<const Subscriber*>(user);
  return subscriber->pictures_viewed.load(std::memory_order_relaxed) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// After packets were held back (or lost), the depayloader drops what
// cannot be decoded until the next key picture and asks the sender for one,
// rather than handing the decoder pictures whose references never came.
void on_decode_element(GstBin*, GstElement* element, gpointer) {
  GObjectClass* type = G_OBJECT_GET_CLASS(element);
  if (g_object_class_find_property(type, "wait-for-keyframe") == nullptr ||
      g_object_class_find_property(type, "request-keyframe") == nullptr) {
    return;
  }
  g_object_set(element, "wait-for-keyframe", TRUE, "request-keyframe", TRUE, nullptr);
}

// Each packet of the feed timed as it comes off the wire, into its stream's
// jitter buffer (stream_watch.h).
GstPadProbeReturn time_arrival(GstPad*, GstPadProbeInfo*, gpointer user) {
  static_cast<FeedCount*>(user)->last_packet.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                                   std::memory_order_relaxed);
  return GST_PAD_PROBE_OK;
}

void on_jitter_buffer(GstElement*, GstElement* buffer, guint, guint, gpointer user) {
  auto* subscriber = static_cast<Subscriber*>(user);
  forget_silences(buffer);
  GstPad* pad = gst_element_get_static_pad(buffer, "sink");
  if (pad == nullptr) return;
  gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    &time_arrival, subscriber->count.get(), nullptr);
  gst_object_unref(pad);
}

void on_incoming_pad(GstElement* webrtc, GstPad* pad, gpointer user) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  auto* subscriber = static_cast<Subscriber*>(user);
  GstElement* bin = GST_ELEMENT(gst_element_get_parent(webrtc));
  if (bin == nullptr) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &count_bytes, &subscriber->watch, nullptr);
  if (carries_pictures(pad)) {
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      &drop_unviewed, subscriber, nullptr);
    std::lock_guard guard(subscriber->pictures_mutex);
    subscriber->pictures_pad.reset(GST_PAD(gst_object_ref(pad)));
  }
  GstElement* decode = gst_element_factory_make("decodebin", nullptr);
  g_signal_connect(decode, "pad-added", G_CALLBACK(&on_decoded_pad), subscriber);
  g_signal_connect(decode, "element-added", G_CALLBACK(&on_decode_element), nullptr);
  gst_bin_add(GST_BIN(bin), decode);
  gst_element_sync_state_with_parent(decode);
  GstPad* sink = gst_element_get_static_pad(decode, "sink");
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
  gst_object_unref(bin);
}

GstFlowReturn on_video_sample(GstAppSink* sink, gpointer user) {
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
    subscriber->deliver_frame(frame);
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstFlowReturn on_audio_sample(GstAppSink* sink, gpointer user) {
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
    const auto level = static_cast<std::uint32_t>(std::clamp((decibels + 60) * 100 / 60, 0.0, 100.0));
    subscriber->level_at = std::chrono::steady_clock::now().time_since_epoch().count();
    subscriber->level = level;
    if (level > 0 && subscriber->call != nullptr) subscriber->call->heard_voice();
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
    subscriber->deliver_audio(static_cast<std::uint32_t>(count), frame);
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace

Subscriber::~Subscriber() { count->gone.store(true); }

void Subscriber::handle_event(const json& data, const json& event) {
  auto kind = janus::read_text(data, "videoroom");
  if (!kind) return call->note_malformed();
  if (*kind != "attached" && *kind != "updated") return;
  auto offered = janus::read_jsep(event, "offer");
  if (!offered || peer.pipeline) return;
  steps.push_back({"offer", call->since_enter()});
  const std::string offer = key_pictures_by_pli(*offered);
  ensure_gstreamer();
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (pipeline == nullptr || webrtc == nullptr) return;
  g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  gst_bin_add(GST_BIN(pipeline), webrtc);
  peer.hold(pipeline);
  peer.webrtc = webrtc;
  restrict_ice(webrtc);
  start_streams_at_once(pipeline);
  // The media server keeps what it sent each subscriber and sends a lost
  // packet again when asked (its offer says for which streams).
  nack_offered = offered_nack(offer);
  retransmit_where_offered(webrtc, &nack_offered);
  if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
    g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(&on_jitter_buffer), this);
    gst_object_unref(rtpbin);
  }
  g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(&on_candidate), this);
  g_signal_connect(webrtc, "pad-added", G_CALLBACK(&on_incoming_pad), this);
  g_signal_connect(webrtc, "on-data-channel", G_CALLBACK(&on_data_channel), this);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  if (!set_description(webrtc, "set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, offer)) {
    call->post_event([](CloudEvents& events) { events.on_warning(kSignalWarning, "media server offer refused"); });
    return;
  }
  // Janus starts the handshake once its own connectivity check of the link
  // succeeded. Started from here, the first handshake message races that
  // check and, over a slow link, often reaches Janus before Janus reads
  // handshakes on the link: it is dropped, and sent again only a second
  // later, which delays the first picture by as much.
  const std::string answer = make_local_description(webrtc, "create-answer", "answer", DtlsSide::Waiting);
  if (answer.empty()) return;
  call->send_janus(call->handle_path(handle), {{"janus", "message"},
                                              {"body", {{"request", "start"}}},
                                              {"jsep", {{"type", "answer"}, {"sdp", answer}}}});
  steps.push_back({"answered", call->since_enter()});
  // Told now as well as once up: a subscription whose connection never
  // comes up still shows how far it got.
  call->tell_steps("subscription", feed, steps);
  const auto answered = std::chrono::steady_clock::now();
  if (offer.find("\nm=audio ") != std::string::npos) watch.announce(StreamKind::Sound, answered);
  if (offer.find("\nm=video ") != std::string::npos) watch.announce(StreamKind::Pictures, answered);
  if (screen) {
    call->post_event([name = user](CloudEvents& events) { events.on_user_sub_stream_available(name, true); });
    return;
  }
  // Janus relays data only to a channel this side has opened.
  GstWebRTCDataChannel* own = nullptr;
  g_signal_emit_by_name(webrtc, "create-data-channel", "quro-ordered", nullptr, &own);
  if (own != nullptr) {
    listen_for_messages(own, this);
    channels.emplace_back(own);
  }
  announced = true;
  call->post_event([name = user, sound = !sound_off, pictures = !pictures_off,
                    enter = enter_when_announced](CloudEvents& events) {
    if (enter) events.on_remote_user_enter(name);
    events.on_user_video_available(name, pictures);
    events.on_user_audio_available(name, sound);
  });
}

void Subscriber::apply_speaker(const std::string& speaker) {
  std::lock_guard guard(playback_mutex);
  GstElement* sink = playback_sink;
  if (sink == nullptr || g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "device") == nullptr) return;
  g_object_set(sink, "device", speaker.c_str(), nullptr);
}

void Subscriber::view_pictures(bool on) {
  if (pictures_viewed.exchange(on) == on || !on) return;
  native::gst::ObjectPtr<GstPad> pad;
  {
    std::lock_guard guard(pictures_mutex);
    if (pictures_pad) pad.reset(GST_PAD(gst_object_ref(pictures_pad.get())));
  }
  // Without a pad yet, the first key picture the decoder waits for comes
  // with the stream's start.
  if (pad) (void)gst_pad_send_event(pad.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

void Subscriber::deliver_frame(const VideoFrame& frame) {
  const std::int32_t stream = screen ? kStreamScreen : kStreamCamera;
  pictures.fetch_add(1, std::memory_order_relaxed);
  if (!first_video.exchange(true)) {
    const auto w = frame.width, h = frame.height;
    call->post_event(
        [name = user, w, h, stream](CloudEvents& events) { events.on_first_video_frame(name, stream, w, h); });
  }
  auto shared = call->shared().lock();
  if (!shared) return;
  std::shared_ptr<RenderSink> sink;
  {
    std::lock_guard guard(shared->mutex);
    auto found = shared->remote_sinks.find({user, stream});
    if (found != shared->remote_sinks.end()) sink = found->second.lock();
  }
  if (sink) sink->on_render_video_frame(frame, user, stream);
}

// A remote sound stream (a streaming thread): decoded into the tap's
// samples and, through a volume, into the playback sink. The tap runs on
// the decoder's thread (its sink drops rather than waits); the playback
// has a queue of its own, so that a sound server that stalls holds up
// neither the decoder nor the tap.
//   pad ! audioconvert ! tee ! appsink (S16, the tap)
//                           tee ! queue ! audioconvert ! audioresample ! volume ! playback sink
void Subscriber::play_sound(GstBin* bin, GstPad* pad) {
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* tee = gst_element_factory_make("tee", nullptr);
  GstElement* tap_sink = gst_element_factory_make("appsink", nullptr);
  GstElement* play_queue = gst_element_factory_make("queue", nullptr);
  GstElement* play_convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* volume = gst_element_factory_make("volume", nullptr);
  std::string speaker;
  if (auto shared = call->shared().lock()) {
    std::lock_guard guard(shared->mutex);
    speaker = shared->speaker;
  }
  GstElement* play_sink = make_playback_sink(speaker);
  GstElement* all[] = {convert, tee, tap_sink, play_queue, play_convert, resample, volume};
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
  callbacks.new_sample = &on_audio_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(tap_sink), &callbacks, this, nullptr);
  // The playback branch must never hold up the tap.
  g_object_set(play_queue, "leaky", 2, "max-size-time", static_cast<guint64>(500 * GST_MSECOND), nullptr);
  gst_bin_add_many(bin, convert, tee, tap_sink, play_queue, play_convert, resample, volume, play_sink,
                   nullptr);
  gst_object_unref(play_sink);  // the bin holds it
  {
    std::lock_guard guard(playback_mutex);
    playback_volume = volume;
    playback_sink = play_sink;
  }
  set_playback_volume();
  gst_element_link_many(convert, tee, tap_sink, nullptr);
  gst_element_link_many(tee, play_queue, play_convert, resample, volume, play_sink, nullptr);
  for (GstElement* element : {play_sink, volume, resample, play_convert, play_queue, tap_sink, tee, convert}) {
    gst_element_sync_state_with_parent(element);
  }
  GstPad* into = gst_element_get_static_pad(convert, "sink");
  gst_pad_link(pad, into);
  gst_object_unref(into);
}

void Subscriber::set_playback_volume() {
  auto shared = call->shared().lock();
  const std::uint32_t level = shared ? std::min<std::uint32_t>(shared->playout_volume.load(), 100) : 0;
  const bool muted = !shared || shared->playout_muted.load();
  std::lock_guard guard(playback_mutex);
  if (playback_volume == nullptr) return;
  g_object_set(playback_volume, "volume", static_cast<double>(level) / 100.0, "mute",
               muted ? TRUE : FALSE, nullptr);
}

void Subscriber::deliver_audio(std::uint32_t samples, const AudioFrame& frame) {
  if (!first_audio.exchange(true)) {
    call->post_event([name = user](CloudEvents& events) { events.on_first_audio_frame(name); });
  }
  auto shared = call->shared().lock();
  if (!shared) return;
  std::shared_ptr<AudioTap> tap;
  {
    std::lock_guard guard(shared->mutex);
    tap = shared->tap.lock();
  }
  if (!tap) return;
  tap->on_remote_audio_frame(user, samples);
  if (!frame.samples.empty()) tap->on_remote_audio_samples(user, frame);
}

}  // namespace sdk
