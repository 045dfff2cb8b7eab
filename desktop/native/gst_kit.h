// GStreamer's one-time start and the small pieces the recorder, the
// recording probe, the board video player, the devices and the screen
// capture share: a pipeline that stops before it goes, elements by factory
// name, the caps of a pad. The owners of GStreamer's objects are in
// gst_handles.h.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <memory>
#include <string>

#include "native/gst_handles.h"

namespace native::gst {

// Starts GStreamer once per process; false when it cannot start.
bool start();

// A pipeline that is set to NULL before it is released, so that no
// streaming thread outlives it.
class Pipeline {
 public:
  Pipeline() = default;
  explicit Pipeline(GstElement* pipeline) : pipeline_(pipeline) {}
  Pipeline(Pipeline&&) = default;
  Pipeline& operator=(Pipeline&& other) noexcept {
    stop();
    pipeline_ = std::move(other.pipeline_);
    return *this;
  }
  ~Pipeline() { stop(); }
  GstElement* get() const { return pipeline_.get(); }
  GstBin* bin() const { return GST_BIN(pipeline_.get()); }
  explicit operator bool() const { return pipeline_ != nullptr; }
  void stop() {
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  }
  // The bus's next message of the kinds in `types`, waiting up to `wait`.
  MessagePtr pop(GstMessageType types, std::chrono::milliseconds wait) const;

 private:
  ObjectPtr<GstElement> pipeline_;
};

// A new element of `factory` (owned by no bin yet: a floating reference),
// or null when the plugin is missing.
GstElement* make(const char* factory, const char* name = nullptr);

// The caps of a pad (current, else what it may produce).
CapsPtr pad_caps(GstPad* pad);
// The media type of the first structure of `caps` ("" when none).
std::string media_type(const GstCaps* caps);

// Drops every message posted on `bus` as it is posted, for an object whose
// bus nobody reads: unread, each message would stay queued, and with it a
// reference to the element that posted it.
void drop_messages(GstBus* bus);

// Whether a sound server answers (PulseAudio or PipeWire's stand-in); a
// player without one plays its sound into a clocked fake sink.
bool sound_server_present();

}  // namespace native::gst
