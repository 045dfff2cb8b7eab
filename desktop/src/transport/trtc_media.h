// The media of a class over one native media host: the media endpoint
// (`TrtcMedia`), the message backend of the core's event transport over
// custom messages (`HostMessages`), and `create`, which builds both with
// the relay path when the grant has one.
//
// UI thread only.
#pragma once

#include <memory>
#include <optional>

#include "rtc_auth.h"
#include "transport/media_transport.h"
#include "transport/native_host.h"
#include "transport/relay_grant.h"
#include "transport/trtc.h"

namespace toolkit {
class Window;
}

namespace transport::trtc {

class TrtcMedia final : public MediaTransport {
 public:
  TrtcMedia(quro_core::rtc_auth::Credentials credentials, std::shared_ptr<native::Host> host);

  std::uint8_t state() override;
  void join(std::string_view room, JoinSwitches switches) override;
  void leave() override;
  bool renew_authorization(std::string_view private_map_key) override;
  void set_microphone(bool on) override;
  void set_camera(bool on) override;
  bool select_camera(std::string_view device) override;
  bool select_microphone(std::string_view device) override;
  bool select_speaker(std::string_view device) override;
  bool test_speaker(std::string_view sound_file, std::uint32_t duration_ms) override;
  bool frame(std::string_view user, std::uint64_t since, std::vector<std::uint8_t>& buffer, Picture& into) override;
  ScreenSources screen_sources() override;
  bool share_screen(std::uint32_t index) override;
  void stop_screen() override;
  bool screen_frame(std::uint64_t since, std::vector<std::uint8_t>& buffer, ScreenPicture& into) override;
  nlohmann::json diagnostics() override;
  std::optional<nlohmann::json> diagnostics_since(std::uint64_t& version) override;
  std::optional<SoundLevels> sound_levels() override;

 private:
  quro_core::rtc_auth::Credentials credentials_;
  std::shared_ptr<native::Host> host_;
};

// The host's custom messages for `quro_core::transport::trtc::TrtcEvents`.
class HostMessages final : public quro_core::transport::trtc::CustomMessages {
 public:
  explicit HostMessages(std::shared_ptr<native::Host> host);
  nlohmann::json status() override;
  bool send(std::uint32_t command, std::string_view payload) override;
  std::optional<quro_core::transport::EventMessage> read(std::uint32_t command) override;
  std::optional<std::string> departed() override;
  void on_arrival(std::function<void()> arrived) override;

 private:
  std::shared_ptr<native::Host> host_;
};

// The phase of a status: "phase" as an unsigned integer capped at 4; 4 when
// the status has none.
std::uint8_t media_phase(const nlohmann::json& status);

// A host over `window` in frame mode, its media endpoint and the call's own
// event path over its messages (a class's relay is kept beside it by the
// media session, from one call to the next).
RealtimeSession create_call(toolkit::Window& window, const quro_core::rtc_auth::Credentials& credentials);
// The same over a host made elsewhere (tests).
RealtimeSession create_call_over(std::shared_ptr<native::Host> host, const quro_core::rtc_auth::Credentials& credentials);
// A call of its own with the dual event transport over its messages and the
// relay (when given and its socket opens; a failure is recorded as
// "event-relay-socket-failed"): one call, one relay, as the lab and the
// transport's tests hold them.
RealtimeSession create(toolkit::Window& window, const quro_core::rtc_auth::Credentials& credentials,
                       std::optional<quro_core::transport::relay::RelayGrant> relay);
// The same over a host made elsewhere (tests).
RealtimeSession create_over(std::shared_ptr<native::Host> host, const quro_core::rtc_auth::Credentials& credentials,
                            std::optional<quro_core::transport::relay::RelayGrant> relay);

}  // namespace transport::trtc
