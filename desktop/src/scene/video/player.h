// The owner of one native video player. Dropping it releases the handle,
// exactly once. Every call runs on the UI thread; the native player decodes
// on its own and is only asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/result.h"
#include "pdf/raster.h"
#include "scene/video/native.h"
#include "scene/video/state.h"

namespace scene::video {

inline constexpr std::string_view kBadPath = "无效文件路径";
inline constexpr std::string_view kNoVideoFile = "找不到视频文件，请重新插入";
// Frames are at most 1280 pixels a side: the one reused buffer holds that.
inline constexpr std::uint32_t kMaxFrameSide = 1280;
inline constexpr std::uint32_t kFrameBufferBytes = kMaxFrameSide * kMaxFrameSide * 4;

class Player {
 public:
  // Opens `path` to start at `position` seconds. The native player opens
  // the file in the background and reports "ready" later.
  static quro_core::Result<Player> open(std::string_view path, double position, const Native& native = system_native());

  Player(Player&& other) noexcept;
  Player& operator=(Player&& other) noexcept;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player();

  // The newest decoded frame not yet delivered, copied out of the caller's
  // reused buffer; none when there is none. A frame whose byte count is not
  // width × height × 4 or whose side is outside 1 to 1280 is dropped and
  // counted in `dropped`.
  std::optional<pdf::Raster> frame(std::vector<std::uint8_t>& buffer);
  // Never fails: an unreadable report gives a state carrying its error.
  [[nodiscard]] State state() const;
  void action(std::uint32_t code, double value);
  [[nodiscard]] std::uint64_t dropped() const { return dropped_; }

 private:
  Player(const Native& native, void* handle) : native_(&native), handle_(handle) {}

  const Native* native_;
  void* handle_;
  std::uint64_t dropped_ = 0;
};

}  // namespace scene::video
