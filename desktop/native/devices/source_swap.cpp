#include "native/devices/source_swap.h"

#include <gst/gst.h>

#include "native/gst_kit.h"

namespace native::devices {

bool swap_source(GstElement* pipeline, GstElement* into, GstElement* next) {
  if (next != nullptr) gst_object_ref_sink(next);
  native::gst::ObjectPtr<GstElement> held(next);
  if (!held || pipeline == nullptr || into == nullptr) return false;
  native::gst::ObjectPtr<GstPad> sink(gst_element_get_static_pad(into, "sink"));
  if (!sink) return false;
  if (native::gst::ObjectPtr<GstPad> peer{gst_pad_get_peer(sink.get())}) {
    if (native::gst::ObjectPtr<GstElement> old{gst_pad_get_parent_element(peer.get())}) {
      // Stopped first: its streaming thread ends before the link goes.
      gst_element_set_locked_state(old.get(), TRUE);
      gst_element_set_state(old.get(), GST_STATE_NULL);
      gst_pad_unlink(peer.get(), sink.get());
      gst_bin_remove(GST_BIN(pipeline), old.get());
    }
  }
  if (!gst_bin_add(GST_BIN(pipeline), held.get())) return false;
  GstElement* added = held.get();  // the pipeline holds its own reference
  if (!gst_element_link(added, into)) {
    gst_element_set_state(added, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline), added);
    return false;
  }
  return gst_element_sync_state_with_parent(added) == TRUE;
}

}  // namespace native::devices
