// The own publisher: one webrtcbin sending VP8 pictures and opus sound,
// from the host's custom sources (BGRA pictures and S16 sound blocks pushed
// into appsrcs) or the machine's camera (else no pictures) and silence,
// with the call's data channels; offered to the media server once every
// encoder has handed webrtcbin its first caps.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "native/media/cloud.h"
#include "native/media/live_source.h"
#include "native/media/stream_watch.h"
#include "native/media/webrtc_peer.h"

namespace sdk {

class Call;
class OutgoingChannels;

class Publisher {
 public:
  Publisher(Call& call, bool custom_video, bool custom_audio, std::optional<std::string> camera)
      : call_(call), custom_video_(custom_video), custom_audio_(custom_audio), camera_(std::move(camera)) {}

  // Engine thread: builds and starts the pipeline for the Janus handle
  // `handle`, opens `channels` on it and offers once it is ready. A
  // pipeline that cannot be built is the engine's error -1301.
  void start(std::uint64_t handle, OutgoingChannels& channels);
  // Engine thread: the media server's answer; a refused one is a warning.
  void answer(const std::string& sdp);
  // Engine thread: another camera chosen during the call. The picture
  // source is swapped in the running pipeline, so the room, the encoder
  // and the connection stay. A call that started without a camera sends
  // no pictures until the next join.
  void switch_camera(std::string device);
  // Engine thread: the own sound turned off (muted) or on again. The media
  // server stops relaying it and tells the room; before the server has
  // answered the offer, the wish waits for the answer.
  void set_sound_off(bool off);
  // Engine thread: the own camera turned off or on again, told the same way.
  void set_pictures_off(bool off);
  // Engine thread: the pipeline goes (set to NULL first).
  void stop() { peer_.reset(); }

  // The host's pictures (640 x 360 BGRA) and sound blocks, from the
  // pushing threads; dropped before the pipeline runs.
  void push_video(const VideoFrame& frame);
  void push_audio(const AudioFrame& frame);

  // The bytes handed to webrtcbin, by stream (its pads' probes).
  StreamWatch& sent() { return sent_; }

 private:
  static void on_candidate(GstElement* webrtc, guint line, gchar* candidate, gpointer user);
  void offer_when_ready(int attempt);
  // Keeps the own sound stream flowing while the host's producer hands over
  // nothing (see LiveSource): looked at every `kSilenceLook`, and block by
  // block while silence stands in. A muted sound is not filled: the room
  // hears it is off.
  void keep_sound_flowing();
  // With no camera and no custom pictures, a black picture stands in for
  // the offer; the room hears the pictures are off all call long.
  [[nodiscard]] bool black_picture() const { return !custom_video_ && !camera_; }
  // Holds the black picture back once the encoder has its caps.
  void close_black_gate();
  void tell_sound();
  void tell_pictures();
  // Asks the media server to relay the stream `mid` or not, and to tell the
  // room its new description.
  void tell_stream(const std::string& mid, bool off, std::string_view description);

  Call& call_;
  bool custom_video_;
  bool custom_audio_;
  std::optional<std::string> camera_;  // the machine's camera, when one is listed
  std::uint64_t handle_ = 0;
  std::unique_ptr<Peer> peer_;
  StreamWatch sent_;
  bool sound_off_ = false;
  bool answered_ = false;
  std::string sound_mid_;  // of the offer's sound stream
  bool pictures_off_ = false;
  std::string pictures_mid_;  // of the offer's picture stream
  // The custom sources: set once on the engine thread, read by the pushing
  // threads; they live as long as the call.
  std::unique_ptr<LiveSource> video_live_;
  // The custom pictures' buffers, used again once the encoder is done with
  // them: a fresh 900 KB buffer for every picture faulted its pages in anew
  // each time, on the pushing (UI) thread.
  struct PoolRelease {
    void operator()(GstBufferPool* pool) const {
      gst_buffer_pool_set_active(pool, FALSE);
      gst_object_unref(pool);
    }
  };
  std::unique_ptr<GstBufferPool, PoolRelease> video_pool_;
  std::unique_ptr<LiveSource> audio_live_;
  std::atomic<LiveSource*> video_source_{nullptr};
  std::atomic<LiveSource*> audio_source_{nullptr};
  std::atomic<std::uint32_t> audio_rate_{16000};
  std::atomic<std::uint32_t> audio_channels_{1};
};

}  // namespace sdk
