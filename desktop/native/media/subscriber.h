// One subscribed remote feed: its own webrtcbin, answered from the media
// server's offer, whose decoded pictures reach the render sinks as BGRA and
// whose sound reaches the audio tap as S16 samples and, through a volume,
// the speaker in use. A share (the user's sub stream) carries pictures only.
//
// The GStreamer callbacks run on streaming threads; the rest on the engine
// thread.
#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/gst_handles.h"
#include "native/media/cloud.h"
#include "native/media/stream_watch.h"
#include "native/media/webrtc_peer.h"

namespace sdk {

class Call;

struct Subscriber {
  Subscriber() = default;
  // The main thread's reader learns that the feed is gone.
  ~Subscriber();
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  Call* call = nullptr;
  std::string feed;
  // Which of the call's subscriptions this is (from 1), and its Janus
  // handle once attached (0 until then).
  std::uint64_t subscription = 0;
  std::uint64_t handle = 0;
  std::string user;
  // What reaches decoding, and the pictures decoded since the last figures
  // (before the pipeline, whose streaming threads count into them).
  StreamWatch watch;
  // Its packets and state as the main thread reads them (`Call::arrivals`).
  std::shared_ptr<FeedCount> count = std::make_shared<FeedCount>();
  std::atomic<std::uint32_t> pictures{0};
  // Whether the feed's pictures are decoded: only while someone shows them
  // (a streaming thread reads it for every packet). Sound and data always
  // flow.
  std::atomic<bool> pictures_viewed{false};
  // The feed's incoming picture pad, once webrtcbin made it: where a key
  // picture is asked for.
  std::mutex pictures_mutex;
  native::gst::ObjectPtr<GstPad> pictures_pad;  // under `pictures_mutex`
  // What the media server's offer asks lost packets again (NACK) for, read
  // while webrtcbin answers it and whenever it makes a jitter buffer.
  OfferedNack nack_offered;
  Peer peer;
  std::atomic<bool> first_video{false};
  std::atomic<bool> first_audio{false};
  std::atomic<std::uint32_t> level{0};
  // When `level` was measured (steady clock, nanoseconds since its epoch):
  // a feed that stops sending (its microphone switched off) leaves its last
  // level behind, which must not read as a voice still heard.
  std::atomic<std::int64_t> level_at{0};
  std::vector<native::gst::GObjectPtr<GstWebRTCDataChannel>> channels;  // engine thread
  // A share (the user's sub stream), not the user's camera and sound.
  bool screen = false;
  // The publisher's sound is off (engine thread), and whether the feed's
  // streams were announced to the room yet.
  bool sound_off = false;
  bool pictures_off = false;  // the publisher's camera is off (engine thread)
  bool announced = false;
  // The feed was listed again while its subscription waited for an answer.
  bool listed_again = false;
  // The room hears the user enter with the feed's announced streams, not
  // with its handle (another feed of the user's is in the call).
  bool enter_when_announced = false;
  // The subscription's steps so far (engine thread).
  std::vector<CallStep> steps;
  // The playback volume element, once the sound stream is decoded.
  std::mutex playback_mutex;
  GstElement* playback_volume = nullptr;  // owned by the pipeline
  GstElement* playback_sink = nullptr;    // owned by the pipeline

  // A message of the media server's plugin for this handle: the offer of
  // the feed's streams is answered, once.
  void handle_event(const nlohmann::json& data, const nlohmann::json& event);
  // The playout volume and mute switch of the call, applied to the sound.
  void set_playback_volume();
  // Moves running sound to another speaker; the sound server moves a
  // stream without a gap.
  void apply_speaker(const std::string& speaker);
  // Starts or stops decoding the feed's pictures (the engine thread). A
  // start asks the sender for a key picture, since decoding can only start
  // from one.
  void view_pictures(bool on);
  // A decoded picture or sound block (streaming threads).
  void deliver_frame(const VideoFrame& frame);
  void deliver_audio(std::uint32_t samples, const AudioFrame& frame);
  // Builds the sound branches behind a decoded sound pad (a streaming
  // thread).
  void play_sound(GstBin* bin, GstPad* pad);
};

}  // namespace sdk
