// Owners of what GStreamer and GLib hand over, for the whole platform layer
// (media, devices, recording, the player): GStreamer objects (elements,
// pads, bins, buses: gst_object_unref), samples, caps and messages, and the
// GLib owners for everything else (other GObjects such as a webrtcbin data
// channel, memory to g_free, errors). The GLib owners are the toolkit's
// (toolkit/glib_handles.h), which stays free of GStreamer.
#pragma once

#include <gst/gst.h>

#include <memory>

#include "toolkit/glib_handles.h"

namespace native::gst {

struct UnrefObject {
  void operator()(gpointer object) const {
    if (object != nullptr) gst_object_unref(object);
  }
};
struct UnrefSample {
  void operator()(GstSample* sample) const {
    if (sample != nullptr) gst_sample_unref(sample);
  }
};
struct UnrefCaps {
  void operator()(GstCaps* caps) const {
    if (caps != nullptr) gst_caps_unref(caps);
  }
};
struct UnrefMessage {
  void operator()(GstMessage* message) const {
    if (message != nullptr) gst_message_unref(message);
  }
};

// A GStreamer object reference (GstElement, GstPad, GstBus, ...).
template <class T>
using ObjectPtr = std::unique_ptr<T, UnrefObject>;
using ElementPtr = ObjectPtr<GstElement>;
using SamplePtr = std::unique_ptr<GstSample, UnrefSample>;
using CapsPtr = std::unique_ptr<GstCaps, UnrefCaps>;
using MessagePtr = std::unique_ptr<GstMessage, UnrefMessage>;

// A reference to a GObject that is no GstObject (a webrtcbin data channel).
template <class T>
using GObjectPtr = toolkit::ObjectPtr<T>;
using toolkit::ErrorPtr;
using toolkit::GlibMemory;

}  // namespace native::gst
