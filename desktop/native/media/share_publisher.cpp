/*
 * Publishes the shared screen to the media server as a WebRTC sender separate from the rest of the
 * call. open attaches a handle and joins the room, the joined reply makes handle_event build the
 * pipeline, and offer_when_ready sends the offer whose answer handle_event applies. Pictures come
 * in through push on another thread, so the source and its size sit behind mutex_, while share_
 * and generation_ belong to the engine thread. Since the offer waits for the first encoded
 * picture, negotiation advances only once pictures are pushed or the wait runs out.
 */
#include "native/media/share_publisher.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "native/media/call.h"
#include "native/media/janus.h"
#include "native/media/key_requests.h"
#include "native/media/rtp_caps.h"
#include "native/media/webrtc_cloud.h"

namespace sdk {
namespace {

using nlohmann::json;

// The largest picture of a resolution code (landscape).
std::pair<int, int> resolution_size(std::int32_t code) {
  // Unlisted codes get the largest size, 1920 x 1080, rather than an error.
  switch (code) {
    case 108: return {640, 360};
    case 110: return {960, 540};
    case 112: return {1280, 720};
    default: return {1920, 1080};
  }
}

}  // namespace

void SharePublisher::open() {
  // Repeated calls are harmless: nothing happens while a share exists, none is wanted or the call
  // has no session yet.
  if (share_ || !wanted_ || call_.session() == 0) return;
  auto handle = call_.attach();
  if (!handle) return fail();
  auto share = std::make_unique<Share>();
  share->owner = this;
  share->handle = *handle;
  share->params = *wanted_;
  // Stored before the join is sent, so that fail can detach the handle if the request does not go
  // out.
  share_ = std::move(share);
  auto joined = call_.call_janus(call_.handle_path(*handle),
                                 {{"janus", "message"},
                                  {"body",
                                   {{"request", "join"},
                                    {"ptype", "publisher"},
                                    {"room", call_.params().str_room_id},
                                    {"display", std::string(kShareDisplayMarker) + call_.params().user_id},
                                    {"token", call_.params().private_map_key}}}});
  if (!joined) fail();
}

void SharePublisher::close() {
  // Raised even when there is no share, so an offer_when_ready task still queued finds its number
  // outdated and stops, also when a new share has been opened meanwhile.
  generation_ += 1;
  if (!share_) return;
  call_.send_janus(call_.handle_path(share_->handle), {{"janus", "detach"}});
  share_.reset();
}

// The share could not be published: the engine's screen-capture error.
void SharePublisher::fail() {
  close();
  call_.post_event([](CloudEvents& events) { events.on_error(kShareFailed, "screen share not published"); });
}

// Reads share_ without a check, so the caller must first have matched the sender with owns.
void SharePublisher::handle_event(const json& data, const json& event) {
  auto kind = janus::read_text(data, "videoroom");
  if (!kind) return call_.note_malformed();
  if (data.contains("error_code")) return fail();
  if (*kind == "joined") {
    // A second joined reply must not build another pipeline over the running one.
    if (share_->peer.pipeline) return call_.note_malformed();
    return start_publisher();
  }
  if (*kind == "event") {
    // An answer means something only after start_publisher has made the peer; before that it is
    // ignored.
    if (auto answer = janus::read_jsep(event, "answer"); answer && share_->peer.pipeline) {
      if (!set_description(share_->peer.webrtc, "set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, *answer)) {
        return fail();
      }
    }
    return;
  }
}

// The share's pictures, scaled down to fit the encoder's size (never up),
// encoded at its rate and bit rate.
void SharePublisher::start_publisher() {
  ensure_gstreamer();
  const EncoderParams& params = share_->params;
  auto [width, height] = resolution_size(params.resolution);
  // Portrait swaps the limits: code 112 then allows 720 x 1280 instead of 1280 x 720.
  if (params.res_mode == 1) std::swap(width, height);
  const int fps = std::clamp(params.fps, 1, 60);
  // From kilobits to bits per second: 1500 becomes 1500000, and a setting of 10 is first raised to
  // 50.
  const int bitrate = std::clamp(params.bitrate_kbps, 50, 20000) * 1000;
  // The size ranges let a smaller picture through unscaled, and square pixels make the scaler keep
  // its proportions. A key picture comes at least every 2 * fps pictures, so every 30 at 15 fps,
  // about two seconds.
  const std::string description =
      "webrtcbin name=pc bundle-policy=max-bundle appsrc name=screen is-live=true format=time do-timestamp=false "
      "! videoconvert ! videoscale ! video/x-raw,width=[2," + std::to_string(width) + "],height=[2," +
      std::to_string(height) + "],pixel-aspect-ratio=1/1 ! queue ! vp8enc name=encoder deadline=1 target-bitrate=" +
      std::to_string(bitrate) + " keyframe-max-dist=" + std::to_string(2 * fps) +
      " ! rtpvp8pay pt=96 ! " + kPictureRtpCaps + " ! pc.";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) g_error_free(error);
  if (pipeline == nullptr) return fail();
  if (GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "encoder")) {
    thin_key_requests(encoder);
    gst_object_unref(encoder);
  }
  share_->peer.hold(pipeline);
  share_->peer.webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "pc");
  gst_object_unref(share_->peer.webrtc);  // the pipeline keeps it
  restrict_ice(share_->peer.webrtc);
  g_signal_connect(share_->peer.webrtc, "on-ice-candidate", G_CALLBACK(&SharePublisher::on_candidate), share_.get());
  // The source is bounded before it runs.
  if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "screen")) {
    std::lock_guard guard(mutex_);
    element_.reset(source);  // our reference
    source_ = std::make_unique<LiveSource>(source, kKeptPictures);
    fps_ = fps;
    // push refuses empty pictures, so a stored size of zero differs from whatever comes first and
    // makes push set the caps before the first buffer.
    width_ = 0;
    height_ = 0;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  offer_when_ready(generation_, 0);
}

void SharePublisher::offer_when_ready(std::uint64_t generation, int attempt) {
  if (!share_ || generation != generation_) return;
  // At 20 ms a try, 1500 tries wait about 30 seconds; after that the offer is attempted even
  // without caps.
  if (!sinks_have_caps(share_->peer.webrtc) && attempt < 1500) {
    // The sink gets its caps with the first encoded picture.
    call_.post_task_after(std::chrono::milliseconds(20),
                          [this, generation, attempt] { offer_when_ready(generation, attempt + 1); });
    return;
  }
  retransmit_pictures(share_->peer.webrtc);  // the media server asks for lost packets again
  const std::string offer = make_local_description(share_->peer.webrtc, "create-offer", "offer");
  if (offer.empty()) return fail();
  auto published =
      call_.call_janus(call_.handle_path(share_->handle),
                       {{"janus", "message"},
                        {"body", {{"request", "publish"}, {"audio", false}, {"video", true}, {"data", false}}},
                        {"jsep", {{"type", "offer"}, {"sdp", offer}}}});
  if (!published) fail();
}

void SharePublisher::on_candidate(GstElement*, guint line, gchar* candidate, gpointer user) {
  auto* share = static_cast<Share*>(user);
  share->owner->call_.trickle(share->handle, line, candidate);
}

bool SharePublisher::push(const VideoFrame& frame) {
  // Computed as size_t to match the stride; a stride shorter than one row of four-byte pixels
  // would make the copy read into the next row.
  const std::size_t row = std::size_t{frame.width} * 4;
  if (frame.pixels == nullptr || frame.width == 0 || frame.height == 0 || frame.width > 2048 ||
      frame.height > 2048 || frame.stride < row) {
    return false;
  }
  std::lock_guard guard(mutex_);
  // True because the picture's shape was fine; false is kept for refused shapes.
  if (!source_) return true;
  if (frame.width != width_ || frame.height != height_) {
    width_ = frame.width;
    height_ = frame.height;
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT,
                                        static_cast<int>(frame.width), "height", G_TYPE_INT,
                                        static_cast<int>(frame.height), "framerate", GST_TYPE_FRACTION,
                                        fps_, 1, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(source_->element()), caps);
    gst_caps_unref(caps);
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, row * frame.height, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  // Closes the gaps between rows: at width 100 and stride 512, 400 bytes are copied per row and
  // 112 skipped, giving the tight rows that BGRA caps of this width imply.
  for (std::uint32_t y = 0; y < frame.height; ++y) std::memcpy(map.data + row * y, frame.pixels + frame.stride * y, row);
  gst_buffer_unmap(buffer, &map);
  (void)source_->push_picture(buffer);
  return true;
}

void SharePublisher::drop_source() {
  std::lock_guard guard(mutex_);
  // The source goes first, while element_ still holds a reference to the element it was built on.
  source_.reset();
  element_.reset();
  width_ = 0;
  height_ = 0;
}

}  // namespace sdk
