/*
 * Fits webrtcbin to the media server's offers: parses, rewrites and sets session descriptions,
 * limits ICE, and steers retransmission through properties, signals and a pad probe. The free
 * functions act on the caller's thread, and those that exchange descriptions block on a GstPromise
 * until webrtcbin replies. The callbacks run later, when webrtcbin makes a transceiver or a jitter
 * buffer, or when a packet reaches one. Both sides meet in the `OfferedNack` that `offered_nack`
 * fills from the offer and the callbacks read through a raw pointer, so it has to be filled before
 * webrtcbin is given that offer.
 */
#include "native/media/webrtc_peer.h"

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "native/gst_kit.h"

namespace sdk {
namespace {

void on_new_transceiver(GstElement*, GstWebRTCRTPTransceiver* transceiver, gpointer user) {
  const auto& lines = static_cast<const OfferedNack*>(user)->lines;
  guint line = 0;
  g_object_get(transceiver, "mlineindex", &line, nullptr);
  if (line < lines.size() && lines[line]) g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

// Decides for one incoming stream, named by its SSRC in `source`. `sources` holds just the SSRCs
// of media lines that offered a plain nack, so it is also empty when no line did, and the buffer
// then keeps what webrtcbin set.
void on_new_jitter_buffer(GstElement*, GstElement* buffer, guint, guint source, gpointer user) {
  const auto& sources = static_cast<const OfferedNack*>(user)->sources;
  // An offer that names no streams leaves webrtcbin's choice.
  if (sources.empty()) return;
  const bool asked = std::find(sources.begin(), sources.end(), source) != sources.end();
  // Written in both directions: a stream outside the list has retransmission turned off even where
  // webrtcbin had turned it on.
  g_object_set(buffer, "do-retransmission", asked ? TRUE : FALSE, nullptr);
}

// Consecutive packets after which a stream starts: a few, so that a packet
// of the start that merely came late is not dropped as too late.
constexpr guint kStartPackets = 3;

// Runs for elements added at any depth of the pipeline and picks out the jitter buffers by their
// property, not by name. Setting a property that an element lacks would log a GLib warning, hence
// the lookup first.
void on_deep_element(GstBin*, GstBin*, GstElement* element, gpointer) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "faststart-min-packets") == nullptr) return;
  g_object_set(element, "faststart-min-packets", kStartPackets, nullptr);
}

// An "a=rtcp-fb:FORMAT KIND" attribute's two parts; none for other
// attributes and for one without a format.
struct Feedback {
  std::string_view format;
  std::string_view kind;
};
// Splits at the first space only: "96 nack pli" gives format "96" and kind "nack pli". The views
// point into the attribute's own strings, so they last no longer than the attribute stays in its
// message.
std::optional<Feedback> feedback_of(const GstSDPAttribute* attribute) {
  if (attribute->key == nullptr || attribute->value == nullptr || std::string_view(attribute->key) != "rtcp-fb")
    return std::nullopt;
  const std::string_view value(attribute->value);
  const std::size_t space = value.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  return Feedback{value.substr(0, space), value.substr(space + 1)};
}

// The text GStreamer returns is the caller's to free, so it is copied and released here; a failed
// conversion gives an empty string.
std::string sdp_text(GstWebRTCSessionDescription* description) {
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

// The packet that carried one jitter buffer's stream furthest: its number
// and its arrival, by the buffer's running time (none before the first).
struct Arrivals {
  GstElement* jitter_buffer = nullptr;  // not held: the probe goes with its pad
  // RTP sequence number, 16 bits wide, so it wraps from 65535 to 0 and can't be compared with a
  // plain "less than".
  std::optional<guint16> newest;
  GstClockTime last = GST_CLOCK_TIME_NONE;
};

// When a buffer came, as the jitter buffer reckons it: its DTS, else its
// PTS, else the element's running time now.
GstClockTime arrival_of(GstBuffer* buffer, GstElement* jitter_buffer) {
  if (GST_BUFFER_DTS_IS_VALID(buffer)) return GST_BUFFER_DTS(buffer);
  if (GST_BUFFER_PTS_IS_VALID(buffer)) return GST_BUFFER_PTS(buffer);
  return gst_element_get_current_running_time(jitter_buffer);
}

// Whether `buffer` carries the stream on after a silence, and kept as the
// furthest when it carries it on at all (webrtc_peer.h). A server that
// thaws answers first the requests for packets lost just before it froze:
// that packet sent again, left out in place of the next one in order, hid
// the silence, and the pictures behind the next loss were held for 15 s.
bool resumes_after_silence(Arrivals& arrivals, GstBuffer* buffer) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return false;
  const guint16 number = gst_rtp_buffer_get_seq(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  // The difference read as a signed 16-bit number tells ahead from behind across the wrap: after
  // 65534, number 2 is 4 ahead and goes on, while 65533 is -1 and returns here, as does a repeat
  // (0). Such packets leave both `newest` and `last` untouched.
  if (arrivals.newest && static_cast<gint16>(static_cast<guint16>(number - *arrivals.newest)) <= 0) return false;
  arrivals.newest = number;
  const GstClockTime at = arrival_of(buffer, arrivals.jitter_buffer);
  // Without a time no silence can be judged, yet the number has already been kept, so an older
  // packet still can't pass for a newer one later.
  if (!GST_CLOCK_TIME_IS_VALID(at)) return false;
  const bool silence = GST_CLOCK_TIME_IS_VALID(arrivals.last) && at >= arrivals.last + kArrivalSilence;
  // Also moved on for the packet about to be left out; otherwise the packet after it would seem to
  // follow the same silence and be dropped too. A time earlier than `last` never moves it back.
  if (!GST_CLOCK_TIME_IS_VALID(arrivals.last) || at > arrivals.last) arrivals.last = at;
  return silence;
}

GstPadProbeReturn leave_out_after_silence(GstPad*, GstPadProbeInfo* info, gpointer user) {
  auto& arrivals = *static_cast<Arrivals*>(user);
  if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
    return resumes_after_silence(arrivals, gst_pad_probe_info_get_buffer(info)) ? GST_PAD_PROBE_DROP
                                                                                : GST_PAD_PROBE_OK;
  }
  GstBufferList* list = gst_pad_probe_info_get_buffer_list(info);
  if (list == nullptr) return GST_PAD_PROBE_OK;
  // A list's buffers came together: at most one of them follows a silence.
  std::optional<guint> resuming;
  // Goes through the whole list even after a match, since every buffer has to advance `arrivals`
  // for the next call; only the first match is kept.
  for (guint index = 0; index < gst_buffer_list_length(list); ++index) {
    if (resumes_after_silence(arrivals, gst_buffer_list_get(list, index)) && !resuming) resuming = index;
  }
  if (!resuming) return GST_PAD_PROBE_OK;
  // Dropping the list as a whole avoids passing an empty one downstream.
  if (gst_buffer_list_length(list) == 1) return GST_PAD_PROBE_DROP;
  // Takes over the probe's reference and may return a copy, so the old pointer must not be used
  // afterwards and the probe info has to be given the new one below.
  list = gst_buffer_list_make_writable(list);
  gst_buffer_list_remove(list, *resuming, 1);
  GST_PAD_PROBE_INFO_DATA(info) = list;
  return GST_PAD_PROBE_OK;
}

}  // namespace

// Takes ownership of the pipeline and lets go of the one held before. Null just empties the
// holder, and there is then no bus to see to.
void Peer::hold(GstElement* made) {
  pipeline.reset(made);
  if (made == nullptr) return;
  native::gst::ObjectPtr<GstBus> bus(gst_element_get_bus(made));
  // Not a flushing bus: the pipeline takes flushing off on its way to READY.
  native::gst::drop_messages(bus.get());
}

// May be called from several threads: later callers wait until the first has finished. gst_init
// ends the process if GStreamer can't start.
void ensure_gstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Each property is looked up before use, because the ICE agent's class and the libnice agent
// inside it differ in what they offer. Both objects come from g_object_get with a reference that
// is given back here.
void restrict_ice(GstElement* webrtc) {
  GObject* agent = nullptr;
  g_object_get(webrtc, "ice-agent", &agent, nullptr);
  if (agent == nullptr) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "ice-tcp") != nullptr) {
    g_object_set(agent, "ice-tcp", FALSE, nullptr);
  }
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "agent") != nullptr) {
    GObject* nice = nullptr;
    g_object_get(agent, "agent", &nice, nullptr);
    if (nice != nullptr) {
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(nice), "upnp") != nullptr) {
        g_object_set(nice, "upnp", FALSE, nullptr);
      }
      g_object_unref(nice);
    }
  }
  // A variable that is set but empty counts as not set. The signal returns a gboolean, so the
  // emission needs a place to put it.
  if (const char* address = std::getenv("KELU_MEDIA_ADDRESS"); address != nullptr && *address != '\0') {
    gboolean added = FALSE;
    g_signal_emit_by_name(agent, "add-local-ip-address", address, &added);
  }
  g_object_unref(agent);
}

// `signal` is the webrtcbin action to emit with the parsed text. Blocks until webrtcbin has
// replied, so it must not run on the thread that webrtcbin answers from. The description takes
// over `message`, which is why only the parse failure frees it by hand.
bool set_description(GstElement* webrtc, const char* signal, GstWebRTCSDPType type, const std::string& sdp) {
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new(&message);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), static_cast<guint>(sdp.size()),
                                   message) != GST_SDP_OK) {
    gst_sdp_message_free(message);
    return false;
  }
  GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, message);
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, signal, description, promise);
  bool set = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
  // A reply without an "error" field, or no reply structure at all, counts as success. The
  // structure belongs to the promise, so it is read before the unref.
  if (const GstStructure* reply = set ? gst_promise_get_reply(promise) : nullptr) {
    set = !gst_structure_has_field(reply, "error");
  }
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(description);
  return set;
}

// `signal` makes the description and `field` names it in the reply. The description is then set as
// the local one, and its text returned for the other side. An empty string means that none was
// made or that its changed text did not parse.
std::string make_local_description(GstElement* webrtc, const char* signal, const char* field, DtlsSide side) {
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, signal, nullptr, promise);
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    gst_promise_unref(promise);
    return {};
  }
  const GstStructure* reply = gst_promise_get_reply(promise);
  GstWebRTCSessionDescription* description = nullptr;
  // Hands out a copy of the description, which therefore outlives the promise released next.
  if (reply != nullptr) gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
  gst_promise_unref(promise);
  if (description == nullptr) return {};
  if (side == DtlsSide::Waiting) {
    // webrtcbin answers an open choice by starting the handshake itself;
    // the other setup it reads back from the description it is given.
    std::string text = sdp_text(description);
    constexpr std::string_view kStarting = "a=setup:active";
    // Changes every media line. The search goes on from the replaced text, which no longer
    // matches, so the loop ends; "a=setup:actpass" does not match either and stays.
    for (std::size_t at = text.find(kStarting); at != std::string::npos; at = text.find(kStarting, at)) {
      text.replace(at, kStarting.size(), "a=setup:passive");
    }
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    // Read before the description is freed, as the rebuilt one needs the same type.
    const GstWebRTCSDPType type = description->type;
    gst_webrtc_session_description_free(description);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), static_cast<guint>(text.size()),
                                     message) != GST_SDP_OK) {
      gst_sdp_message_free(message);
      return {};
    }
    description = gst_webrtc_session_description_new(type, message);
  }
  GstPromise* done = gst_promise_new();
  g_signal_emit_by_name(webrtc, "set-local-description", description, done);
  gst_promise_wait(done);
  gst_promise_unref(done);
  std::string text = sdp_text(description);
  gst_webrtc_session_description_free(description);
  return text;
}

// False for a webrtcbin without sink pads, through `count`: otherwise "all have caps" would hold
// for none. The reset in the loop gives back the iterator's reference to each pad.
bool sinks_have_caps(GstElement* webrtc) {
  bool ready = true;
  GstIterator* pads = gst_element_iterate_sink_pads(webrtc);
  GValue item = G_VALUE_INIT;
  int count = 0;
  while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    auto* pad = GST_PAD(g_value_get_object(&item));
    ready = ready && gst_pad_has_current_caps(pad);
    count += 1;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
  return ready && count > 0;
}

// Tries the caps in order of certainty: those already set, for a sink pad those its peer could
// send, then those the pad itself allows. The first structure decides, as in "application/x-rtp,
// media=video".
bool carries_pictures(GstPad* pad) {
  native::gst::CapsPtr caps(gst_pad_get_current_caps(pad));
  // A sink pad nothing reached yet: what its peer sends.
  if (!caps && GST_PAD_DIRECTION(pad) == GST_PAD_SINK) caps.reset(gst_pad_peer_query_caps(pad, nullptr));
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  // Caps of ANY have no structures and end here, for instance when a sink pad has neither caps nor
  // a peer.
  if (!caps || gst_caps_get_size(caps.get()) == 0) return false;
  const char* media = gst_structure_get_string(gst_caps_get_structure(caps.get(), 0), "media");
  return media != nullptr && std::string_view(media) == "video";
}

// The signal tells only of elements added after this call, so it has to be connected before the
// jitter buffers are made.
void start_streams_at_once(GstElement* pipeline) {
  g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(&on_deep_element), nullptr);
}

// Text that does not parse gives empty lists, with which the callbacks change nothing.
OfferedNack offered_nack(const std::string& sdp) {
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new(&message);
  OfferedNack offered;
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), static_cast<guint>(sdp.size()),
                                   message) == GST_SDP_OK) {
    for (guint index = 0; index < gst_sdp_message_medias_len(message); ++index) {
      const GstSDPMedia* media = gst_sdp_message_get_media(message, index);
      bool nack = false;
      std::vector<std::uint32_t> sources;
      for (guint at = 0; at < gst_sdp_media_attributes_len(media); ++at) {
        const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, at);
        if (attribute->key == nullptr || attribute->value == nullptr) continue;
        if (const auto feedback = feedback_of(attribute)) {
          // "PT nack" exactly: "PT nack pli" asks for key pictures only.
          nack = nack || feedback->kind == "nack";
        } else if (std::string_view(attribute->key) == "ssrc") {
          const std::string_view value(attribute->value);
          // From "1234 cname:x" this takes "1234". An SSRC usually has several such attributes,
          // hence the check for duplicates below; an id with other characters or beyond 32 bits is
          // passed over.
          const std::string_view id = value.substr(0, value.find(' '));
          std::uint32_t source = 0;
          const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), source);
          if (error == std::errc() && end == id.data() + id.size() && !id.empty() &&
              std::find(sources.begin(), sources.end(), source) == sources.end()) {
            sources.push_back(source);
          }
        }
      }
      // One entry for each media line, also for those without nack, so that the position equals
      // the transceiver's "mlineindex". The SSRCs wait until here because the nack attribute may
      // come after them.
      offered.lines.push_back(nack);
      if (nack) offered.sources.insert(offered.sources.end(), sources.begin(), sources.end());
    }
  }
  gst_sdp_message_free(message);
  return offered;
}

// Takes "ccm fir" out where PLI is offered for the same format: "96 ccm fir" goes if "96 nack pli"
// or "* nack pli" is there, while "97 ccm fir" alone stays. If nothing is removed or the offer
// does not parse, the text comes back exactly as given.
std::string key_pictures_by_pli(const std::string& offer) {
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new(&message);
  std::string text = offer;
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(offer.data()), static_cast<guint>(offer.size()),
                                   message) == GST_SDP_OK) {
    bool changed = false;
    for (guint index = 0; index < gst_sdp_message_medias_len(message); ++index) {
      auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(message, index));
      // The formats ("PT" or "*") whose key pictures may be asked by PLI.
      std::vector<std::string_view> by_pli;
      // A pass of its own, since a PLI attribute may stand after the FIR one it replaces. The
      // views stay valid during the removals because "nack pli" attributes are never removed.
      for (guint at = 0; at < gst_sdp_media_attributes_len(media); ++at) {
        const auto feedback = feedback_of(gst_sdp_media_get_attribute(media, at));
        if (feedback && feedback->kind == "nack pli") by_pli.push_back(feedback->format);
      }
      for (guint at = gst_sdp_media_attributes_len(media); at-- > 0;) {
        const auto feedback = feedback_of(gst_sdp_media_get_attribute(media, at));
        if (!feedback || feedback->kind != "ccm fir") continue;
        const bool pli = std::any_of(by_pli.begin(), by_pli.end(), [&](std::string_view format) {
          return format == feedback->format || format == "*";
        });
        // Removing shifts only the attributes after it, which were seen.
        if (pli && gst_sdp_media_remove_attribute(media, at) == GST_SDP_OK) changed = true;
      }
    }
    if (changed) {
      gchar* made = gst_sdp_message_as_text(message);
      if (made != nullptr) text = made;
      g_free(made);
    }
  }
  gst_sdp_message_free(message);
  return text;
}

// Keeps the bare pointer, so `offered` must outlive webrtcbin; `Subscriber` declares
// `nack_offered` before `peer` and so destroys it later. It may be filled after this call, as the
// callbacks read it when they run.
void retransmit_where_offered(GstElement* webrtc, const OfferedNack* offered) {
  gpointer user = const_cast<OfferedNack*>(offered);
  g_signal_connect(webrtc, "on-new-transceiver", G_CALLBACK(&on_new_transceiver), user);
  if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
    // After webrtcbin's own handler, whose last word this corrects.
    g_signal_connect_after(rtpbin, "new-jitterbuffer", G_CALLBACK(&on_new_jitter_buffer), user);
    gst_object_unref(rtpbin);
  }
}

// Call once for each jitter buffer, as every call adds another probe. Sitting on the sink pad, the
// probe leaves a packet out before the jitter buffer sees it.
void forget_silences(GstElement* jitter_buffer) {
  GstPad* pad = gst_element_get_static_pad(jitter_buffer, "sink");
  if (pad == nullptr) return;
  // Owned by the probe and deleted by its destroy callback. A counted reference to the jitter
  // buffer in here would keep it alive through its own pad.
  auto* arrivals = new Arrivals{.jitter_buffer = jitter_buffer, .newest = std::nullopt, .last = GST_CLOCK_TIME_NONE};
  gst_pad_add_probe(
      pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      &leave_out_after_silence, arrivals, [](gpointer data) { delete static_cast<Arrivals*>(data); });
  gst_object_unref(pad);
}

// Looks at the sink pads, thus at media we send, and leaves sound as it is. The pads must exist by
// now, and webrtcbin writes nack into a description from this property, so it comes before the
// description is made.
void retransmit_pictures(GstElement* webrtc) {
  GstIterator* pads = gst_element_iterate_sink_pads(webrtc);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    auto* pad = GST_PAD(g_value_get_object(&item));
    if (carries_pictures(pad)) {
      GstWebRTCRTPTransceiver* transceiver = nullptr;
      g_object_get(pad, "transceiver", &transceiver, nullptr);
      if (transceiver != nullptr) {
        g_object_set(transceiver, "do-nack", TRUE, nullptr);
        gst_object_unref(transceiver);
      }
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
}

}  // namespace sdk
