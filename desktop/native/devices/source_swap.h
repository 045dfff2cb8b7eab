// Swapping the live source of a running pipeline: a call that changes its
// camera keeps its pipeline, its encoder and its connection, and only the
// element that produces the pictures is replaced.
#pragma once

typedef struct _GstElement GstElement;

namespace native::devices {

// Replaces whatever feeds the sink pad of `into` (an element of the
// running `pipeline`) with `next`: the old source is stopped, unlinked and
// removed, `next` (a floating reference, taken in every case) is added,
// linked and brought to the pipeline's state. Downstream elements meet the
// new source's format as a new stream. False when `next` is null (nothing
// changes) or does not link (the old source is gone then too, and the
// caller reports the failed device). Not on one of the pipeline's
// streaming threads.
bool swap_source(GstElement* pipeline, GstElement* into, GstElement* next);

}  // namespace native::devices
