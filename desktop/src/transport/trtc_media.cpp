/*
 * Adapts one shared native host to two interfaces: the media endpoint of a call and the message
 * backend of its event transport. Most methods pass straight through, either to the `Host` object
 * or to a `kelu_host_*` function on its handle. What is added here is checking: texts are tested
 * before they cross, status numbers are capped, and the listed screen sources are read leniently.
 * The builders at the end put both adapters over the same host, which lives for as long as one of
 * its holders does.
 */
#include "transport/trtc_media.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "media_diagnostics.h"
#include "native/media/kelu_host.h"
#include "transport/dual.h"
#include "transport/relay.h"

namespace transport::trtc {

// Whatever cannot be read as a phase becomes 4 instead of throwing: a missing field, a string such
// as "2", or a fraction. Readable values keep their number up to the cap, so 2 stays 2 and 9
// becomes 4.
std::uint8_t media_phase(const nlohmann::json& status) {
  if (!status.is_object()) return 4;
  const auto found = status.find("phase");
  if (found == status.end() || !found->is_number_integer()) return 4;
  // `is_number_integer` holds for signed and unsigned values alike, so the two are told apart
  // here. The cap comes before the narrowing: 256 cast directly to eight bits would be 0, a
  // different phase.
  if (found->is_number_unsigned()) return static_cast<std::uint8_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(), 4));
  const auto value = found->get<std::int64_t>();
  // Negative values need their own case, since the minimum of -1 and 4 is -1, which would narrow
  // to 255.
  return value < 0 ? 4 : static_cast<std::uint8_t>(std::min<std::int64_t>(value, 4));
}

// The credentials are held by value until `join` hands them over with the room.
TrtcMedia::TrtcMedia(quro_core::rtc_auth::Credentials credentials, std::shared_ptr<native::Host> host)
    : credentials_(std::move(credentials)), host_(std::move(host)) {}

namespace {

// The event transport and the media state read only the phase, many times
// a tick: building and parsing the whole status for it cost the UI thread
// more than everything else a class does while nothing happens.
nlohmann::json phase_status(native::Host& host) { return nlohmann::json{{"phase", host.phase()}}; }

}  // namespace

// Goes through `media_phase` so that the cap for a full status applies here too.
std::uint8_t TrtcMedia::state() { return media_phase(phase_status(*host_)); }

void TrtcMedia::join(std::string_view room, JoinSwitches switches) {
  host_->join(credentials_, room, switches.synthetic, switches.synthetic_screen, switches.microphone, switches.camera);
}

void TrtcMedia::leave() { kelu_host_leave(host_->handle()); }

namespace {

// Calls a native function that takes one text, unless the text cannot cross.
template <class F>
bool with_native_text(std::string_view text, F call) {
  // A refused text gives false without a native call, so the caller cannot tell it from a refusal
  // by the native side.
  if (!native::crosses_boundary(text)) return false;
  // A string_view need not end in a null character, which the native side expects. The copy adds
  // one, and its pointer is valid only until this function returns.
  const std::string copy(text);
  return call(copy.c_str()) == 1;
}

}  // namespace

bool TrtcMedia::renew_authorization(std::string_view key) {
  return with_native_text(key, [&](const char* text) { return kelu_host_update_map_key(host_->handle(), text); });
}

void TrtcMedia::set_microphone(bool on) { kelu_host_mic(host_->handle(), on); }
void TrtcMedia::set_camera(bool on) { kelu_host_camera(host_->handle(), on); }

bool TrtcMedia::select_camera(std::string_view device) {
  return with_native_text(device, [&](const char* text) { return kelu_host_select_camera(host_->handle(), text); });
}

// Goes through the `Host` object and not the handle, so `with_native_text` is not applied here as
// it is for the camera and the speaker.
bool TrtcMedia::select_microphone(std::string_view device) { return host_->select_microphone(device); }

bool TrtcMedia::select_speaker(std::string_view device) {
  return with_native_text(device, [&](const char* text) { return kelu_host_select_speaker(host_->handle(), text); });
}

bool TrtcMedia::test_speaker(std::string_view sound_file, std::uint32_t duration_ms) {
  return with_native_text(sound_file, [&](const char* text) {
    return kelu_host_test_speaker(host_->handle(), text, duration_ms);
  });
}

bool TrtcMedia::frame(std::string_view user, std::uint64_t since, std::vector<std::uint8_t>& buffer,
                      Picture& into) {
  return host_->frame(user, since, buffer, into);
}

// Fields of an unexpected type leave their defaults in place, and a listing that is no object
// gives the default result. Each listed source also costs one native thumbnail call.
ScreenSources TrtcMedia::screen_sources() {
  const nlohmann::json listed = host_->screen_sources();
  ScreenSources result;
  if (!listed.is_object()) return result;
  if (auto permission = listed.find("permission"); permission != listed.end() && permission->is_boolean()) {
    result.permitted = permission->get<bool>();
  }
  if (auto sources = listed.find("sources"); sources != listed.end() && sources->is_array()) {
    std::uint32_t index = 0;
    for (const auto& entry : *sources) {
      // The index is the position in the array. An entry that is no object still takes a number
      // and a place, so the sources after it keep theirs.
      ScreenSource source{.index = index++, .name = {}, .window = false, .thumbnail = std::nullopt};
      if (entry.is_object()) {
        if (auto name = entry.find("name"); name != entry.end() && name->is_string()) source.name = name->get<std::string>();
        // Another kind, or none, counts as not a window.
        if (auto kind = entry.find("kind"); kind != entry.end() && kind->is_string()) source.window = *kind == "window";
      }
      // Thumbnails are fitted into 384 × 216 by the host.
      constexpr std::uint32_t kThumbnailBytes = 384 * 216 * 4;
      // 331,776 bytes, allocated anew for each source because an accepted buffer is moved into its
      // `Image`.
      std::vector<std::uint8_t> pixels(kThumbnailBytes);
      std::uint32_t width = 0;
      std::uint32_t height = 0;
      const std::int32_t written =
          kelu_host_screen_thumbnail(host_->handle(), source.index, pixels.data(), kThumbnailBytes, &width, &height);
      // A picture is kept only when its size fits its dimensions: 100 × 50 must come with 20,000
      // bytes. The sign is tested first, since a negative result would turn into a huge unsigned
      // number, and the product is taken in 64 bits so that it cannot wrap at 32. A source that
      // fails the test is still listed, without a thumbnail.
      if (written > 0 && static_cast<std::uint64_t>(width) * height * 4 == static_cast<std::uint64_t>(written)) {
        pixels.resize(static_cast<std::size_t>(written));
        source.thumbnail = Image{width, height, std::move(pixels)};
      }
      result.sources.push_back(std::move(source));
    }
  }
  return result;
}

bool TrtcMedia::share_screen(std::uint32_t index) { return kelu_host_start_screen(host_->handle(), index) == 1; }

void TrtcMedia::stop_screen() { kelu_host_stop_screen(host_->handle()); }

bool TrtcMedia::screen_frame(std::uint64_t since, std::vector<std::uint8_t>& buffer, ScreenPicture& into) {
  return host_->screen_frame(since, buffer, into);
}

nlohmann::json TrtcMedia::diagnostics() { return host_->status(); }

std::optional<nlohmann::json> TrtcMedia::diagnostics_since(std::uint64_t& version) {
  return host_->status_since(version);
}

std::optional<SoundLevels> TrtcMedia::sound_levels() { return host_->polled_levels(); }

HostMessages::HostMessages(std::shared_ptr<native::Host> host) : host_(std::move(host)) {}

// Holds "phase" and nothing else; `TrtcMedia::diagnostics` is the way to the host's whole status.
nlohmann::json HostMessages::status() { return phase_status(*host_); }

// The payload crosses as a pointer and a length, so it needs neither a terminator nor the copy
// that texts get.
bool HostMessages::send(std::uint32_t command, std::string_view payload) {
  return kelu_host_send_preview(host_->handle(), command, reinterpret_cast<const std::uint8_t*>(payload.data()),
                                static_cast<std::uint32_t>(payload.size())) == 1;
}

std::optional<quro_core::transport::EventMessage> HostMessages::read(std::uint32_t command) {
  return host_->read_preview(command);
}

std::optional<std::string> HostMessages::departed() { return host_->read_departure(); }

void HostMessages::on_arrival(std::function<void()> arrived) { host_->on_message(std::move(arrived)); }

RealtimeSession create_call_over(std::shared_ptr<native::Host> host, const quro_core::rtc_auth::Credentials& credentials) {
  // Set before the session is handed out, so the mode is in place before a caller can join.
  kelu_host_frame_mode(host->handle());
  auto messages = std::make_shared<HostMessages>(host);
  auto vendor = std::make_shared<quro_core::transport::trtc::TrtcEvents>(messages);
  // The last use of `host`: it is moved from here, so whatever else needs it must be built above.
  auto media = std::make_shared<TrtcMedia>(credentials, std::move(host));
  return RealtimeSession{"trtc", std::move(media), std::move(vendor)};
}

RealtimeSession create_call(toolkit::Window& window, const quro_core::rtc_auth::Credentials& credentials) {
  return create_call_over(native::Host::create(window), credentials);
}

RealtimeSession create_over(std::shared_ptr<native::Host> host, const quro_core::rtc_auth::Credentials& credentials,
                            std::optional<quro_core::transport::relay::RelayGrant> relay) {
  RealtimeSession session = create_call_over(std::move(host), credentials);
  // Stays null without a grant or when the socket does not open. `DualEvents` is created in each
  // case, so the session's shape does not depend on the relay.
  std::shared_ptr<quro_core::transport::relay::RelayEvents> relay_events;
  if (relay) {
    auto opened = quro_core::transport::relay::RelayEvents::create(std::move(*relay));
    if (opened) {
      relay_events = std::move(*opened);
    } else {
      // The failure is recorded, not returned: the call goes on with its own messages.
      quro_core::media_diagnostics::event("event-relay-socket-failed", nullptr);
    }
  }
  session.events = quro_core::transport::dual::DualEvents::create(std::move(session.events), std::move(relay_events));
  return session;
}

RealtimeSession create(toolkit::Window& window, const quro_core::rtc_auth::Credentials& credentials,
                       std::optional<quro_core::transport::relay::RelayGrant> relay) {
  return create_over(native::Host::create(window), credentials, std::move(relay));
}

}  // namespace transport::trtc
