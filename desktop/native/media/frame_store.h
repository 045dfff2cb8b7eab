// The host's newest pictures: one camera picture per allowed user and one
// remote screen-share picture, kept as tightly packed BGRA and copied out
// into the caller's buffer when newer than what the caller has.
//
// Render callbacks arrive on the engine's threads, several at once; the
// main thread copies, joins, leaves and reads the counters. One lock guards
// everything; the copy out of the engine's buffer happens outside it, so a
// slow copy never holds up the main thread's readers.
//
// Pictures are stored only while accepting (from a room's start to its
// leave), at most 2048 pixels a side, with rows of at least width x 4
// bytes; everything else is dropped and shows in the counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "native/media/cloud.h"

namespace kelu_media {

inline constexpr std::uint32_t kLargestSide = 2048;
inline constexpr std::size_t kLargestPicture = std::size_t{kLargestSide} * kLargestSide * 4;

struct StoredFrame {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t sequence = 0;
  std::uint32_t rotation = 0;
};

struct RenderFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t pixel_format = 0;
  std::int32_t buffer_type = 0;
  std::int32_t stream = 0;
  bool has_pixel_buffer = false;
};

struct FrameCounters {
  std::uint64_t render_callbacks = 0;
  std::uint64_t local_frames = 0;
  std::uint64_t remote_frames = 0;
  std::uint64_t remote_audio_frames = 0;
  // Pictures refused for their shape (size, stride, format, buffer).
  std::uint64_t malformed_frames = 0;
  std::optional<RenderFormat> last_format;
};

// What a copy gives: the bytes copied (0 nothing newer, -1 buffer too
// small) and, when positive, the picture's description.
struct FrameCopy {
  std::int32_t result = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t sequence = 0;
  std::uint32_t rotation = 0;
};

class FrameStore final : public sdk::RenderSink, public sdk::AudioTap {
 public:
  // Join: counters and the last format cleared; accepting with the local
  // user allowed.
  void start_room(std::string_view local_user);
  // Leave: no longer accepting; every camera picture and allowed user gone.
  void stop_room();
  void allow_user(std::string_view user);
  // The user's picture dropped and the user no longer allowed.
  void forget_user(std::string_view user);
  // The screen share now stored is `user`'s; the old picture is dropped.
  void set_screen_user(std::string_view user);
  void clear_screen();
  std::string screen_user() const;

  FrameCopy copy_frame(std::string_view user, std::uint64_t since, std::uint8_t* buffer,
                       std::uint64_t capacity) const;
  FrameCopy copy_screen(std::uint64_t since, std::uint8_t* buffer, std::uint64_t capacity) const;
  FrameCounters counters() const;

  // Engine threads.
  void on_render_video_frame(const sdk::VideoFrame& frame, std::string_view user, std::int32_t stream) override;
  void on_remote_audio_frame(std::string_view user, std::uint32_t samples) override;

 private:
  static FrameCopy copy_record(const StoredFrame* record, std::uint64_t since, std::uint8_t* buffer,
                               std::uint64_t capacity);
  // Keeps a record that was replaced, so the next picture is copied into
  // its storage rather than a fresh, zero-filled one.
  void keep_spare(std::unique_ptr<StoredFrame> record);

  mutable std::mutex lock_;
  bool accepting_ = false;
  std::string local_user_;
  std::map<std::string, std::unique_ptr<StoredFrame>, std::less<>> frames_;
  std::set<std::string, std::less<>> frame_users_;
  std::uint64_t sequence_ = 0;
  std::string screen_user_;
  std::unique_ptr<StoredFrame> screen_frame_;
  std::unique_ptr<StoredFrame> spare_;
  FrameCounters counters_;
};

}  // namespace kelu_media
