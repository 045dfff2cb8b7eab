/*
 * Sends and receives custom messages over WebRTC data channels, each as one byte of command, four
 * of sequence (highest first) and the payload. Outgoing ones take one of two channels opened
 * beforehand; incoming ones are unpacked in a signal handler and posted as events through the
 * subscriber's call.
 */
#include "native/media/data_channel.h"

#include <string>
#include <utility>

#include "native/media/call.h"
#include "native/media/subscriber.h"
#include "native/media/webrtc_cloud.h"

namespace sdk {
namespace {

void on_message_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer user) {
  auto* subscriber = static_cast<Subscriber*>(user);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  // A bare five-byte header is valid and gives an empty payload; the longest message is 915 bytes.
  if (data == nullptr || size < 5 || size > 5 + 910) {
    subscriber->call->post_event([](CloudEvents& events) {
      events.on_warning(kSignalWarning, "malformed data message");
    });
    return;
  }
  const std::uint32_t command = data[0];
  const std::uint32_t sequence = (std::uint32_t{data[1]} << 24) | (std::uint32_t{data[2]} << 16) |
                                 (std::uint32_t{data[3]} << 8) | data[4];
  // Payload and sender are copied, so the posted event needs neither the bytes nor the subscriber
  // when it runs.
  std::string payload(reinterpret_cast<const char*>(data + 5), size - 5);
  const std::string sender = subscriber->user;
  subscriber->call->post_event([sender, command, sequence, payload = std::move(payload)](CloudEvents& events) {
    events.on_custom_message(sender, command, sequence, payload);
  });
}

}  // namespace

void OutgoingChannels::open(GstElement* webrtc) {
  std::lock_guard guard(mutex_);
  GstWebRTCDataChannel* ordered = nullptr;
  g_signal_emit_by_name(webrtc, "create-data-channel", "quro-ordered", nullptr, &ordered);
  ordered_.reset(ordered);
  // Unordered and never retransmitted: a lost message stays lost and holds up no later one.
  GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, FALSE, "max-retransmits",
                                            G_TYPE_INT, 0, nullptr);
  GstWebRTCDataChannel* preview = nullptr;
  g_signal_emit_by_name(webrtc, "create-data-channel", "quro-preview", options, &preview);
  gst_structure_free(options);
  preview_.reset(preview);
}

bool OutgoingChannels::send(std::uint32_t command, std::string_view data, bool reliable) {
  std::lock_guard guard(mutex_);
  GstWebRTCDataChannel* channel = reliable ? ordered_.get() : preview_.get();
  if (channel == nullptr) return false;
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "ready-state", &state, nullptr);
  if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
  // Counted per command across both channels, and only past the open check, so a message refused
  // there uses up no number. The lock keeps numbers in sending order.
  const std::uint32_t sequence = ++sequences_[command];
  std::string wire;
  wire.reserve(5 + data.size());
  // Only the low byte of `command` travels, so commands must lie in 0 to 255. Sequence 258 follows
  // as 0, 0, 1, 2.
  wire.push_back(static_cast<char>(command));
  for (int shift = 24; shift >= 0; shift -= 8) wire.push_back(static_cast<char>((sequence >> shift) & 0xFF));
  wire.append(data);
  GBytes* bytes = g_bytes_new(wire.data(), wire.size());
  const gboolean sent = gst_webrtc_data_channel_send_data_full(channel, bytes, nullptr);
  g_bytes_unref(bytes);
  return sent == TRUE;
}

// The handler keeps a bare pointer, so the subscriber must outlive the connection.
void listen_for_messages(GstWebRTCDataChannel* channel, Subscriber* subscriber) {
  g_signal_connect(channel, "on-message-data", G_CALLBACK(&on_message_data), subscriber);
}

void on_data_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer subscriber) {
  listen_for_messages(channel, static_cast<Subscriber*>(subscriber));
}

}  // namespace sdk
