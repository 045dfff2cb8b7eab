/*
 * Wraps the C calls of the native media host in C++ types: texts go in as NUL-terminated strings,
 * and pictures, messages and JSON come out as owned copies. Texts that can hold a NUL are tested
 * with `crosses_boundary` first, and a call that fails the test is dropped. What the host returns
 * is checked for length and, where it is text, repaired to valid UTF-8. The two status readers
 * work apart: `status` keeps a parsed copy inside the object, while `status_since` leaves the
 * version with its caller and stores only the sound levels.
 */
#include "transport/native_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "kit/text.h"
#include "native/media/kelu_host.h"
#include "native/media/kelu_media_server.h"
#include "toolkit/window.h"

namespace native {
namespace {

constexpr std::uint32_t kSenderBufferLength = 513;
constexpr std::uint32_t kPayloadBufferLength = 910;

}  // namespace

bool crosses_boundary(std::string_view text) { return text.find('\0') == std::string_view::npos; }

// Bytes that are not UTF-8 are replaced before parsing, so one bad name does not cost the whole
// document. Exceptions are switched off, so a text that does not parse comes back discarded and is
// turned into null.
nlohmann::json parse_native_json(const char* text) {
  const std::string copy = quro_core::kit::replace_invalid_utf8(text == nullptr ? std::string_view() : text);
  auto parsed = nlohmann::json::parse(copy, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

std::shared_ptr<Host> Host::create(toolkit::Window& window) {
  KeluHostHandle* handle = kelu_host_create(&window);
  if (handle == nullptr) {
    std::fputs("the native media host could not be created\n", stderr);
    std::abort();
  }
  auto host = std::make_shared<Host>(handle);
  return host;
}

// Takes over `handle`, which the destructor releases: no second `Host` may be built on the same
// one.
Host::Host(KeluHostHandle* handle) : handle_(handle) {}

Host::~Host() { kelu_host_release(handle_); }

void Host::join(const quro_core::rtc_auth::Credentials& credentials, std::string_view room, bool synthetic,
                bool synthetic_screen, bool microphone, bool camera) {
  // Texts with a NUL inside would arrive cut short: such a join is not made.
  for (std::string_view text : {std::string_view(credentials.user_id), std::string_view(credentials.user_sig),
                                room, std::string_view(credentials.private_map_key)}) {
    if (!crosses_boundary(text)) return;
  }
  // A `string_view` need not end in a NUL, so the room is copied to get a `c_str()` that lives
  // through the join call.
  const std::string room_text(room);
  // The grant's media server serves this room; a text with a NUL inside is
  // no address and leaves the setting alone.
  if (crosses_boundary(credentials.media_server)) kelu_media_server(credentials.media_server.c_str());
  kelu_host_join(handle_, credentials.sdk_app_id, credentials.user_id.c_str(), credentials.user_sig.c_str(),
                 room_text.c_str(), credentials.private_map_key.c_str(), synthetic, synthetic_screen, microphone,
                 camera);
}

std::optional<nlohmann::json> Host::status_since(std::uint64_t& version) {
  KeluHostLevels polled{0, 0};
  const std::uint64_t now = kelu_host_poll_status(handle_, &polled);
  // Stored before the early return below, so the levels are fresh even when the status is reported
  // as unchanged.
  levels_ = transport::SoundLevels{.mic = polled.mic, .remote = polled.remote};
  // Version 0 never counts as unchanged: while the host reports it, each call parses and returns
  // the status.
  if (version == now && now != 0) return std::nullopt;
  version = now;
  return parse_native_json(kelu_host_status(handle_));
}

nlohmann::json Host::status() {
  const char* text = kelu_host_status(handle_);
  const std::uint64_t now = kelu_host_status_version(handle_);
  // The parsed copy is reused only while the version stays the same and is not 0. `status_since`
  // neither reads nor fills this copy.
  if (now != status_version_ || now == 0) {
    status_ = parse_native_json(text);
    status_version_ = now;
  }
  return status_;
}

std::int64_t Host::phase() { return kelu_host_phase(handle_); }

bool Host::frame(std::string_view user, std::uint64_t since, std::vector<std::uint8_t>& buffer,
                 transport::Picture& into) {
  if (!crosses_boundary(user)) return false;
  buffer.resize(transport::kCopyBufferLength);
  const std::string user_text(user);
  std::uint32_t width = 0, height = 0, rotation = 0;
  std::uint64_t sequence = 0;
  const std::int32_t copied = kelu_host_copy_frame(handle_, user_text.c_str(), since, buffer.data(),
                                                   static_cast<std::uint32_t>(buffer.size()), &width, &height,
                                                   &sequence, &rotation);
  if (copied <= 0) return false;
  // The size is checked against the bytes copied before any pixel is read: 640 × 480 needs
  // 1,228,800 bytes, and with fewer the call returns false and leaves `into` as it was.
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  if (width == 0 || height == 0 || needed > static_cast<std::uint64_t>(copied)) return false;
  transport::copy_upright(buffer.data(), width, height, rotation, into.image);
  into.sequence = sequence;
  return true;
}

bool Host::screen_frame(std::uint64_t since, std::vector<std::uint8_t>& buffer, transport::ScreenPicture& into) {
  buffer.resize(transport::kCopyBufferLength);
  std::uint32_t width = 0, height = 0;
  std::uint64_t sequence = 0;
  const std::int32_t copied = kelu_host_copy_screen(handle_, since, buffer.data(),
                                                    static_cast<std::uint32_t>(buffer.size()), &width, &height,
                                                    &sequence);
  if (copied <= 0) return false;
  // Takes only the bytes copied, not the whole buffer, whose tail may still hold an earlier
  // picture.
  into.bytes.assign(buffer.begin(), buffer.begin() + copied);
  into.width = width;
  into.height = height;
  into.sequence = sequence;
  return true;
}

std::optional<quro_core::transport::EventMessage> Host::read_preview(std::uint32_t command) {
  char sender[kSenderBufferLength] = {};
  std::uint8_t payload[kPayloadBufferLength] = {};
  const std::uint32_t length =
      kelu_host_read_preview(handle_, command, sender, kSenderBufferLength, payload, kPayloadBufferLength);
  // A length of 0 means there is nothing to take. A payload may fill its buffer, so 910 passes and
  // 911 is refused.
  if (length < 1 || length > kPayloadBufferLength) return std::nullopt;
  // The search for the sender's end is bounded by the buffer, so a name that fills it without a
  // NUL is not read past.
  const std::size_t sender_length = ::strnlen(sender, kSenderBufferLength);
  return quro_core::transport::EventMessage{
      quro_core::kit::replace_invalid_utf8(std::string_view(sender, sender_length)),
      std::string(reinterpret_cast<const char*>(payload), length)};
}

std::optional<std::string> Host::read_departure() {
  char user[kSenderBufferLength] = {};
  const std::uint32_t length = kelu_host_read_departure(handle_, user, kSenderBufferLength);
  // Stricter than for the payload: a length equal to the buffer size is refused too, so 512 bytes
  // is the longest name accepted.
  if (length < 1 || length >= kSenderBufferLength) return std::nullopt;
  return quro_core::kit::replace_invalid_utf8(std::string_view(user, length));
}

void Host::on_message(std::function<void()> arrived) {
  arrived_ = std::move(arrived);
  if (!arrived_) {
    kelu_host_on_message(handle_, nullptr, nullptr);
    return;
  }
  // The callback is a plain function pointer, so the object travels as the bare `this`. That
  // address must hold while the callback is registered, which fits a class that cannot be copied
  // or moved. `arrived_` is already set when the host learns of it.
  kelu_host_on_message(
      handle_, [](void* self) { static_cast<Host*>(self)->arrived_(); }, this);
}

nlohmann::json Host::screen_sources() { return parse_native_json(kelu_host_screen_sources(handle_)); }

void Host::open_video(std::string_view path) {
  if (!crosses_boundary(path)) return;
  kelu_host_open_video(handle_, std::string(path).c_str());
}

void Host::load_web(std::string_view address) {
  if (!crosses_boundary(address)) return;
  kelu_host_load_web(handle_, std::string(address).c_str());
}

std::string Host::prompt(std::int32_t kind, std::string_view initial) {
  if (!crosses_boundary(initial)) return {};
  // The answer is borrowed from the native side and copied into the returned string at once. A
  // null answer gives an empty text, the same as an `initial` holding a NUL.
  const char* answer = kelu_host_prompt(handle_, kind, std::string(initial).c_str());
  return quro_core::kit::replace_invalid_utf8(answer == nullptr ? std::string_view() : answer);
}

bool Host::select_microphone(std::string_view device) {
  if (!crosses_boundary(device)) return false;
  const std::string text(device);
  // Only a result of exactly 1 counts as selected.
  return kelu_host_select_microphone(handle_, text.c_str()) == 1;
}

}  // namespace native
