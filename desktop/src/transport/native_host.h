// The desktop's shared handle of one native media host (native/media/
// kelu_host.h) with the copying and parsing around each call the desktop
// makes. Dropping the last `std::shared_ptr` releases the host (which
// retires while still in a room). UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rtc_auth.h"
#include "transport/event_transport.h"
#include "transport/media_transport.h"

struct KeluHostHandle;

namespace toolkit {
class Window;
}

namespace native {

class Host {
 public:
  // A host over the class window; a null handle from the native side stops
  // the process (a fault of the build, never of input).
  static std::shared_ptr<Host> create(toolkit::Window& window);
  explicit Host(KeluHostHandle* handle);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  KeluHostHandle* handle() const { return handle_; }

  // `kelu_host_join` with the four credentials, after naming the media
  // server the credentials carry (when they carry one) to the native side.
  void join(const quro_core::rtc_auth::Credentials& credentials, std::string_view room, bool synthetic,
            bool synthetic_screen, bool microphone, bool camera);
  // The status as JSON; null when it is not JSON. A snapshot the same as
  // the one before is not parsed again: a quiet call polled every frame
  // reports the same text poll after poll.
  nlohmann::json status();
  // The status when it moved on in more than its sound levels since the
  // revision `version` names (then set to the new one's), or nothing: a
  // call polled every frame reads neither a text nor a parse while only
  // the levels move, as they do with every report while anyone speaks.
  // The levels of the same poll are then `polled_levels`.
  std::optional<nlohmann::json> status_since(std::uint64_t& version);
  transport::SoundLevels polled_levels() const { return levels_; }
  // The status's "phase" alone, read without the whole status.
  std::int64_t phase();
  [[nodiscard]] bool frame(std::string_view user, std::uint64_t since, std::vector<std::uint8_t>& buffer,
                           transport::Picture& into);
  [[nodiscard]] bool screen_frame(std::uint64_t since, std::vector<std::uint8_t>& buffer,
                                  transport::ScreenPicture& into);
  std::optional<quro_core::transport::EventMessage> read_preview(std::uint32_t command);
  // The next remote user who left the call, or none.
  std::optional<std::string> read_departure();
  // `arrived` runs after each received message `read_preview` can take was
  // filed (UI thread); an empty function stops it.
  void on_message(std::function<void()> arrived);
  nlohmann::json screen_sources();
  bool select_microphone(std::string_view device);
  // The media lab: a local video for its player, an address (or built-in
  // HTML) for its web page, and a modal prompt whose answer is copied at
  // once (empty when cancelled). Texts holding a NUL do nothing (the
  // prompt answers empty).
  void open_video(std::string_view path);
  void load_web(std::string_view address);
  std::string prompt(std::int32_t kind, std::string_view initial);

 private:
  KeluHostHandle* handle_;
  std::function<void()> arrived_;
  // The parsed status and the native side's version of its text.
  std::uint64_t status_version_ = 0;
  nlohmann::json status_;
  transport::SoundLevels levels_;  // of the last status_since
};

// A text with no NUL inside, which can cross the native boundary.
bool crosses_boundary(std::string_view text);
// Parses a text the native side returned (null: empty), invalid UTF-8
// replaced; null when it is not JSON.
nlohmann::json parse_native_json(const char* text);

}  // namespace native
