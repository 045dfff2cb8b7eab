// The media endpoint of a live class as the desktop's media session uses
// it: join and leave the call, switch devices, share the screen, copy out
// pictures and read the host's status. One implementation runs over the
// native media host (`trtc::TrtcMedia`, trtc_media.h).
//
// Single-thread objects of the UI thread, shared through `std::shared_ptr`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quro_core::transport {
class EventTransport;
}

namespace transport {

// The four join switches, in the order they are passed together.
struct JoinSwitches {
  bool microphone = false;
  bool camera = false;
  bool synthetic = false;
  bool synthetic_screen = false;
};

// An owned 8-bit four-channel picture; bytes in the host's order B, G, R, A,
// rows of width x 4 bytes without gaps.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;
};

struct Picture {
  std::uint64_t sequence = 0;
  Image image;  // upright
};

struct ScreenPicture {
  std::uint64_t sequence = 0;
  std::vector<std::uint8_t> bytes;  // as stored, never turned
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One entry of the host's screen-share sources, with its place in the list.
struct ScreenSource {
  std::uint32_t index = 0;
  std::string name;
  bool window = false;             // a window, not a whole screen
  std::optional<Image> thumbnail;  // BGRA, when the host has one
};

struct ScreenSources {
  std::vector<ScreenSource> sources;
  bool permitted = false;
};

// The copy buffer a caller keeps between frame copies.
inline constexpr std::size_t kCopyBufferLength = 16'777'216;

// The two sound levels of a status, 0 to 100.
struct SoundLevels {
  std::uint64_t mic = 0;
  std::uint64_t remote = 0;
};

class MediaTransport {
 public:
  virtual ~MediaTransport() = default;
  // The host's phase 0 to 3, or 4 when its status cannot be read.
  virtual std::uint8_t state() = 0;
  virtual void join(std::string_view room, JoinSwitches switches) = 0;
  virtual void leave() = 0;
  virtual bool renew_authorization(std::string_view private_map_key) = 0;
  virtual void set_microphone(bool on) = 0;
  virtual void set_camera(bool on) = 0;
  virtual bool select_camera(std::string_view device) = 0;
  virtual bool select_microphone(std::string_view device) = 0;
  virtual bool select_speaker(std::string_view device) = 0;
  virtual bool test_speaker(std::string_view sound_file, std::uint32_t duration_ms) = 0;
  // Writes the newest picture of `user` newer than `since` into `into`,
  // upright, in the storage `into` already has (a picture of the size it
  // held before needs no allocation); false, `into` untouched, when there is
  // none. `buffer` is the caller's copy buffer, kept between calls.
  [[nodiscard]] virtual bool frame(std::string_view user, std::uint64_t since, std::vector<std::uint8_t>& buffer,
                                   Picture& into) = 0;
  virtual ScreenSources screen_sources() = 0;
  virtual bool share_screen(std::uint32_t index) = 0;
  virtual void stop_screen() = 0;
  // The same for the remote screen share.
  [[nodiscard]] virtual bool screen_frame(std::uint64_t since, std::vector<std::uint8_t>& buffer,
                                          ScreenPicture& into) = 0;
  // The host's status, or null when unreadable.
  virtual nlohmann::json diagnostics() = 0;
  // The status when it moved on since the one `version` names (which is
  // then set to the new one's), or nothing when it is the same. A transport
  // that cannot tell hands it out every time.
  virtual std::optional<nlohmann::json> diagnostics_since(std::uint64_t& version) {
    version += 1;
    return diagnostics();
  }
  // The status's sound levels ("micVolume", "remoteVolume") as of the last
  // `diagnostics_since`, for a transport whose version does not move with
  // them alone; nothing from one whose status carries them fresh.
  virtual std::optional<SoundLevels> sound_levels() { return std::nullopt; }
};

// The media of one class.
struct RealtimeSession {
  const char* provider = "trtc";
  std::shared_ptr<MediaTransport> media;
  std::shared_ptr<quro_core::transport::EventTransport> events;
};

// The width × height picture at `pixels` (rows packed) written into `into`
// turned upright, reusing its storage: rotation code 1 turns it 90 degrees
// clockwise, 2 by 180, 3 by 270; other codes leave it as it is. `pixels`
// holds at least width × height × 4 bytes and lies outside `into`.
void copy_upright(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t rotation,
                  Image& into);
// The same into a new picture.
Image turn_upright(const Image& image, std::uint32_t rotation);

}  // namespace transport
