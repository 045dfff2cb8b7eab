// The own share: a second publisher of the same user in the room, whose
// display name is the user id behind `kShareDisplayMarker`, sending the
// pictures the host pushes (BGRA, at most 2048 x 2048), scaled down to fit
// the encoder's size (never up) and encoded at its rate and bit rate. A
// share the media server does not take is the engine's screen-capture
// error `kShareFailed`.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "native/gst_handles.h"
#include "native/media/cloud.h"
#include "native/media/live_source.h"
#include "native/media/webrtc_peer.h"

namespace sdk {

class Call;

// A share's publisher shows as "<marker><user id>"; user ids never hold
// the control characters of the marker.
inline constexpr std::string_view kShareDisplayMarker = "\x1fshare\x1f";

class SharePublisher {
 public:
  explicit SharePublisher(Call& call) : call_(call) {}

  // Engine thread: the share is wanted with these encoder settings, or no
  // longer (its publisher leaves).
  void want(const EncoderParams& params) { wanted_ = params; }
  void unwant() {
    wanted_.reset();
    close();
  }
  // Engine thread: joins the room as the share's publisher when it is
  // wanted and not joined yet.
  void open();
  // Whether `sender` is the share's Janus handle, and its messages.
  [[nodiscard]] bool owns(std::uint64_t sender) const { return share_ && sender == share_->handle; }
  void handle_event(const nlohmann::json& data, const nlohmann::json& event);
  // Engine thread, as the call ends: the publisher goes without a word to
  // the media server.
  void end() { share_.reset(); }

  // Main thread: a picture; false when it was refused for its shape.
  // Pictures before the share's publisher is up are dropped quietly.
  bool push(const VideoFrame& frame);
  // Main thread: no more pictures.
  void drop_source();

 private:
  struct Share {
    SharePublisher* owner = nullptr;
    std::uint64_t handle = 0;
    EncoderParams params;
    Peer peer;
  };

  static void on_candidate(GstElement* webrtc, guint line, gchar* candidate, gpointer user);
  void close();
  void fail();
  void start_publisher();
  void offer_when_ready(std::uint64_t generation, int attempt);

  Call& call_;
  // Engine thread: wanted, its publisher.
  std::optional<EncoderParams> wanted_;
  std::unique_ptr<Share> share_;
  std::uint64_t generation_ = 0;
  // The picture source the main thread pushes into.
  std::mutex mutex_;
  native::gst::ElementPtr element_;
  std::unique_ptr<LiveSource> source_;
  int fps_ = 10;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace sdk
