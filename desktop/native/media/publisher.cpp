#include "native/media/publisher.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <utility>

#include "native/devices/device_manager.h"
#include "native/devices/source_swap.h"
#include "native/media/call.h"
#include "native/media/call_statistics.h"
#include "native/media/data_channel.h"
#include "native/media/janus.h"
#include "native/media/key_requests.h"
#include "native/media/rtp_caps.h"
#include "native/media/webrtc_cloud.h"

namespace sdk {
namespace {

// The custom pictures: 640 x 360 BGRA.
constexpr guint kPictureBytes = 640 * 360 * 4;

// An active pool of buffers of `bytes`, growing as far as the pipeline
// holds them (none when it cannot be made: each picture then gets a
// buffer of its own).
GstBufferPool* picture_pool(guint bytes) {
  GstBufferPool* pool = gst_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, nullptr, bytes, 2, 0);
  if (gst_buffer_pool_set_config(pool, config) != TRUE || gst_buffer_pool_set_active(pool, TRUE) != TRUE) {
    gst_object_unref(pool);
    return nullptr;
  }
  return pool;
}

}  // namespace

void Publisher::start(std::uint64_t handle, OutgoingChannels& channels) {
  handle_ = handle;
  ensure_gstreamer();
  // Pictures: the host's (synthetic or custom), else the chosen camera
  // (linked in below), else, with no camera at all, a black picture. The
  // black picture only gives the encoder its first caps for the offer: the
  // room hears that the pictures are off, as for a camera turned off, and
  // the gate then holds the black frames back, so that a class without
  // cameras costs its two programs no encoding, decoding or drawing.
  std::string video =
      custom_video_ ? "appsrc name=video is-live=true format=time do-timestamp=false "
                      "caps=video/x-raw,format=BGRA,width=640,height=360,framerate=15/1 ! videoconvert"
      : camera_     ? "videoconvert name=camera_in ! videoscale ! videorate ! "
                      "video/x-raw,width=640,height=360,framerate=15/1,pixel-aspect-ratio=1/1 ! videoconvert"
                    : "videotestsrc is-live=true pattern=black ! video/x-raw,width=160,height=90,framerate=1/1 ! "
                      "videoconvert ! valve name=black_gate";
  std::string audio = custom_audio_
                          ? "appsrc name=audio is-live=true format=time do-timestamp=false "
                            "caps=audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved"
                          : "audiotestsrc is-live=true wave=silence";
  // The encoder at a fixed real-time speed (cpu-used -6, as browsers set
  // it for a camera): the default searches each frame about twice as long
  // for a picture no one tells apart at this size and bit rate, and that
  // search was the largest part of a lesson's media work. The sound is
  // encoded on its source's own streaming thread: a block takes a small
  // part of its 20 ms to encode, and a queue's thread in between would
  // only add two wake-ups a block.
  const std::string description =
      "webrtcbin name=pc bundle-policy=max-bundle " + video +
      " ! queue ! vp8enc name=encoder deadline=1 cpu-used=-6 target-bitrate=500000 keyframe-max-dist=30 ! "
      "rtpvp8pay pt=96 ! " +
      kPictureRtpCaps + " ! pc. " + audio + " ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111 ! " +
      kSoundRtpCaps + " ! pc.";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr) {
    if (error != nullptr) g_error_free(error);
    call_.post_event([](CloudEvents& events) { events.on_error(-1301, "media pipeline"); });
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
      call_.post_event([](CloudEvents& events) { events.on_error(-1301, "camera"); });
      return;
    }
  }
  if (GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "encoder")) {
    thin_key_requests(encoder);
    gst_object_unref(encoder);
  }
  peer_ = std::make_unique<Peer>();
  peer_->hold(pipeline);
  peer_->webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "pc");
  gst_object_unref(peer_->webrtc);  // the pipeline keeps it
  restrict_ice(peer_->webrtc);
  g_signal_connect(peer_->webrtc, "on-ice-candidate", G_CALLBACK(&Publisher::on_candidate), this);
  // The pipeline keeps the sources; pushes before it runs are dropped.
  if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "video")) {
    if (video_pool_ == nullptr) video_pool_.reset(picture_pool(kPictureBytes));
    video_live_ = std::make_unique<LiveSource>(source, kKeptPictures);
    video_source_ = video_live_.get();
    gst_object_unref(source);
  }
  if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "audio")) {
    audio_live_ = std::make_unique<LiveSource>(source, kKeptSound);
    audio_source_ = audio_live_.get();
    gst_object_unref(source);
  }
  {
    GstIterator* pads = gst_element_iterate_sink_pads(peer_->webrtc);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
      gst_pad_add_probe(GST_PAD(g_value_get_object(&item)), GST_PAD_PROBE_TYPE_BUFFER, &count_bytes, &sent_,
                        nullptr);
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
  }
  call_.restart_statistics();
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  channels.open(peer_->webrtc);
  offer_when_ready(0);
  if (audio_live_) keep_sound_flowing();
}

void Publisher::keep_sound_flowing() {
  if (!peer_) return;
  const bool filling = !sound_off_ && audio_live_->fill_silence(audio_rate_.load(), audio_channels_.load());
  call_.post_task_after(filling ? kSilenceBlock : kSilenceLook, [this] { keep_sound_flowing(); });
}

void Publisher::answer(const std::string& sdp) {
  if (!peer_) return;
  if (!set_description(peer_->webrtc, "set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, sdp)) {
    call_.post_event([](CloudEvents& events) { events.on_warning(kSignalWarning, "media server answer refused"); });
    return;
  }
  answered_ = true;
  // The room hears of a sound that is on from the publishing itself.
  if (sound_off_) tell_sound();
  if (pictures_off_ || black_picture()) tell_pictures();
}

void Publisher::set_sound_off(bool off) {
  if (off == sound_off_) return;
  sound_off_ = off;
  if (answered_) tell_sound();
}

void Publisher::set_pictures_off(bool off) {
  if (off == pictures_off_) return;
  pictures_off_ = off;
  // No camera's pictures come before the next join, whatever the wish.
  if (answered_ && !black_picture()) tell_pictures();
}

void Publisher::tell_sound() { tell_stream(sound_mid_, sound_off_, sound_off_ ? janus::kSoundOff : janus::kSoundOn); }

void Publisher::tell_pictures() {
  const bool off = pictures_off_ || black_picture();
  tell_stream(pictures_mid_, off, off ? janus::kPicturesOff : janus::kPicturesOn);
}

void Publisher::tell_stream(const std::string& mid, bool off, std::string_view description) {
  if (mid.empty()) return;
  call_.send_janus(call_.handle_path(handle_),
                   {{"janus", "message"},
                    {"body",
                     {{"request", "configure"},
                      {"streams", nlohmann::json::array({{{"mid", mid}, {"send", !off}}})},
                      {"descriptions", nlohmann::json::array({{{"mid", mid}, {"description", description}}})}}}});
}

void Publisher::switch_camera(std::string device) {
  if (!camera_ || *camera_ == device) return;
  camera_ = device;
  if (!peer_ || !peer_->pipeline) return;
  GstElement* pipeline = peer_->pipeline.get();
  GstElement* into = gst_bin_get_by_name(GST_BIN(pipeline), "camera_in");
  if (into == nullptr) return;
  GstElement* next = native::devices::make_device_element(native::devices::DeviceKind::Camera, device);
  const bool swapped = next != nullptr && native::devices::swap_source(pipeline, into, next);
  gst_object_unref(into);
  if (!swapped) call_.post_event([](CloudEvents& events) { events.on_error(-1301, "camera"); });
}

void Publisher::offer_when_ready(int attempt) {
  if (!peer_) return;
  if (!sinks_have_caps(peer_->webrtc) && attempt < 500) {
    // The sinks get their caps with the first encoded picture and sound.
    call_.post_task_after(std::chrono::milliseconds(20), [this, attempt] { offer_when_ready(attempt + 1); });
    return;
  }
  if (black_picture()) close_black_gate();
  // The media server asks for lost packets of the pictures again.
  retransmit_pictures(peer_->webrtc);
  const std::string offer = make_local_description(peer_->webrtc, "create-offer", "offer");
  if (offer.empty()) return;
  sound_mid_ = janus::sdp_mid(offer, "audio").value_or(std::string());
  pictures_mid_ = janus::sdp_mid(offer, "video").value_or(std::string());
  call_.send_janus(call_.handle_path(handle_),
                   {{"janus", "message"},
                    {"body", {{"request", "publish"}, {"audio", true}, {"video", true}, {"data", true}}},
                    {"jsep", {{"type", "offer"}, {"sdp", offer}}}});
  call_.enter_step("offered");
}

void Publisher::close_black_gate() {
  GstElement* gate = gst_bin_get_by_name(GST_BIN(peer_->pipeline.get()), "black_gate");
  if (gate == nullptr) return;
  g_object_set(gate, "drop", TRUE, nullptr);
  gst_object_unref(gate);
}

void Publisher::on_candidate(GstElement*, guint line, gchar* candidate, gpointer user) {
  auto* publisher = static_cast<Publisher*>(user);
  publisher->call_.trickle(publisher->handle_, line, candidate);
}

void Publisher::push_video(const VideoFrame& frame) {
  LiveSource* source = video_source_.load();
  if (source == nullptr || frame.pixels == nullptr) return;
  const std::size_t row = std::size_t{frame.width} * 4;
  if (frame.width != 640 || frame.height != 360 || frame.stride < row) return;
  GstBuffer* buffer = nullptr;
  if (video_pool_ == nullptr || gst_buffer_pool_acquire_buffer(video_pool_.get(), &buffer, nullptr) != GST_FLOW_OK) {
    buffer = gst_buffer_new_allocate(nullptr, row * frame.height, nullptr);
  }
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  for (std::uint32_t y = 0; y < frame.height; ++y) std::memcpy(map.data + row * y, frame.pixels + frame.stride * y, row);
  gst_buffer_unmap(buffer, &map);
  (void)source->push_picture(buffer);
}

void Publisher::push_audio(const AudioFrame& frame) {
  LiveSource* source = audio_source_.load();
  if (source == nullptr || frame.samples.empty()) return;
  // The synthetic tone is 16 kHz, the own microphone 48 kHz.
  const bool rate_changed = frame.sample_rate != audio_rate_.exchange(frame.sample_rate);
  if (frame.channels != audio_channels_.exchange(frame.channels) || rate_changed) {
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

}  // namespace sdk
