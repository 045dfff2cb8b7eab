// Requests for a key picture that reach a picture encoder, thinned out.
//
// A receiver over a lossy link that cannot repair a picture asks for a key
// picture, and asks again for every picture it drops until one comes, a
// round trip later; the media server passes each request on. Every one
// answered is a picture five to ten times the size of the others, sent
// over the same lossy link. A request within `kKeyRequestGap` of the last
// one let through is dropped, as browsers do: the key picture already on
// its way answers it.
#pragma once

#include <gst/gst.h>

namespace sdk {

inline constexpr GstClockTime kKeyRequestGap = 300 * GST_MSECOND;

// From now on, on the encoder's source pad. The time is the encoder's
// clock's; an encoder without one (not yet playing) lets every request by.
void thin_key_requests(GstElement* encoder);

}  // namespace sdk
