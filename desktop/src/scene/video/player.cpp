/*
 * Owns one native player handle and reaches it through a function table. open obtains the handle,
 * a move passes it on and leaves null behind, and the destructor releases whatever is still held.
 * frame, state and action hand the handle over without a null test, so a moved-from Player may
 * only be assigned to or destroyed.
 */
#include "scene/video/player.h"

#include <cstring>
#include <utility>

#include "kit/text.h"

namespace scene::video {

quro_core::Result<Player> Player::open(std::string_view path, double position, const Native& native) {
  // The native side takes a C string, which would end at an embedded NUL and name a different
  // file.
  if (path.find('\0') != std::string_view::npos) return quro_core::fail(std::string(kBadPath));
  const std::string text(path);
  void* handle = native.create(text.c_str(), position);
  if (handle == nullptr) return quro_core::fail(std::string(kNoVideoFile));
  return Player(native, handle);
}

Player::Player(Player&& other) noexcept
    : native_(other.native_), handle_(std::exchange(other.handle_, nullptr)), dropped_(other.dropped_) {}

Player& Player::operator=(Player&& other) noexcept {
  // Without this test a self-move would release the handle and then keep it.
  if (this != &other) {
    if (handle_ != nullptr) native_->release(handle_);
    native_ = other.native_;
    handle_ = std::exchange(other.handle_, nullptr);
    dropped_ = other.dropped_;
  }
  return *this;
}

Player::~Player() {
  if (handle_ != nullptr) native_->release(handle_);
}

std::optional<pdf::Raster> Player::frame(std::vector<std::uint8_t>& buffer) {
  buffer.resize(kFrameBufferBytes);
  std::int32_t width = 0;
  std::int32_t height = 0;
  const std::uint32_t written = native_->frame(handle_, buffer.data(), kFrameBufferBytes, &width, &height);
  if (written == 0) return std::nullopt;
  // The sides are bounded before they are multiplied, so the 32-bit product cannot overflow: at
  // most 1280 × 1280 × 4 = 6553600. A 640 × 360 frame must report exactly 921600 bytes.
  const bool sides_fit = width >= 1 && height >= 1 && static_cast<std::uint32_t>(width) <= kMaxFrameSide &&
                         static_cast<std::uint32_t>(height) <= kMaxFrameSide;
  if (!sides_fit || written > kFrameBufferBytes ||
      written != static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 4) {
    ++dropped_;
    return std::nullopt;
  }
  std::vector<std::uint8_t> pixels(buffer.begin(), buffer.begin() + written);
  auto raster = pdf::raster_from_bgra(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(pixels));
  if (!raster) {
    ++dropped_;
    return std::nullopt;
  }
  return std::move(*raster);
}

State Player::state() const {
  const char* text = native_->status(handle_);
  if (text == nullptr) return read_state("");
  const std::string_view view(text);
  if (quro_core::kit::is_valid_utf8(view)) return read_state(view);
  return read_state(quro_core::kit::replace_invalid_utf8(view));
}

void Player::action(std::uint32_t code, double value) { native_->action(handle_, code, value); }

}  // namespace scene::video
