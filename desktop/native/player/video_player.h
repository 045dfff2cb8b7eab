// The board's video player: decodes a local file with GStreamer into BGRA
// pictures of at most 1280 pixels a side (upright, even sizes) that the
// board copies out, plays its sound, and plays, pauses, seeks exactly,
// mutes and sets the volume on command. Everything runs on the caller's
// (UI) thread: the pipeline's messages are read whenever the player is
// asked something, so no callback arrives on another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace native {

struct VideoSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
// The picture size for an upright video of `width` × `height`: scaled to at
// most 1280 on the longer side (never enlarged), each side rounded down to
// an even number and at least 2; none when a side is below 1 or not finite.
bool video_size_for(double width, double height, VideoSize& size);

inline constexpr const char* kVideoUnreadable = "无法读取视频文件";
inline constexpr const char* kVideoNoTrack = "文件没有可播放的视频轨道";
inline constexpr const char* kVideoBadSize = "视频尺寸无效";
inline constexpr const char* kVideoDecodeFailed = "视频解码失败，请检查文件编码";
inline constexpr const char* kVideoFrameTooLarge = "视频帧超出当前解码限制";

class VideoPlayer {
 public:
  enum Action : std::uint32_t { Pause = 0, Play = 1, Seek = 2, Mute = 3, Volume = 4 };

  // None when no file exists at `path`. A file that has not loaded within
  // `load_limit` is unreadable; readable files load in well under a second,
  // so the limit only ends a load that hangs, and is wide enough for a
  // loaded machine.
  static std::unique_ptr<VideoPlayer> open(const std::string& path, double start_seconds,
                                           std::chrono::milliseconds load_limit = std::chrono::seconds(60));
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  void action(std::uint32_t action, double value);
  // The status JSON with its ten keys; applies the start position once.
  const std::string& status();
  // Copies the newest picture not yet copied: the bytes (width × 4 ×
  // height), or 0 when there is none.
  std::uint32_t frame(std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width, std::int32_t* height);

  struct State;

 private:
  VideoPlayer();
  void poll();
  void seek(double seconds);
  double duration() const;
  double position() const;
  void fail_loading(const char* message);

  std::unique_ptr<State> state_;
};

}  // namespace native

extern "C" {
void* kelu_video_create(const char* path, double start_seconds);
void kelu_video_release(void* player);
void kelu_video_action(void* player, std::uint32_t action, double value);
const char* kelu_video_status(void* player);
std::uint32_t kelu_video_frame(void* player, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width,
                               std::int32_t* height);
}
