/*
 * Moves pictures from render callbacks into records the store owns, and from there into readers'
 * buffers. A callback takes the spare record under the lock, fills it unlocked, then locks again
 * to decide whether the picture may be kept; a refused or replaced record becomes the next spare.
 * Camera and screen pictures draw on one rising sequence, and a reader passes back the last number
 * it got to receive only something newer.
 */
#include "native/media/frame_store.h"

#include <cstring>
#include <utility>

namespace kelu_media {

// The sequence runs on across rooms: a reader still holding 900 from the last room gets the next
// picture as 901 or later, not as something old.
void FrameStore::start_room(std::string_view local_user) {
  std::lock_guard guard(lock_);
  counters_.render_callbacks = 0;
  counters_.local_frames = 0;
  counters_.remote_frames = 0;
  counters_.malformed_frames = 0;
  counters_.last_format.reset();
  local_user_ = std::string(local_user);
  accepting_ = true;
  frame_users_.insert(local_user_);
}

void FrameStore::stop_room() {
  std::lock_guard guard(lock_);
  // A callback still copying at this moment finds the flag down when it locks again, so it cannot
  // put a picture back after the clearing.
  accepting_ = false;
  frames_.clear();
  frame_users_.clear();
}

void FrameStore::allow_user(std::string_view user) {
  std::lock_guard guard(lock_);
  frame_users_.emplace(user);
}

void FrameStore::forget_user(std::string_view user) {
  std::lock_guard guard(lock_);
  // The transparent comparator lets find take the view without building a string.
  if (auto found = frames_.find(user); found != frames_.end()) frames_.erase(found);
  if (auto found = frame_users_.find(user); found != frame_users_.end()) frame_users_.erase(found);
}

void FrameStore::set_screen_user(std::string_view user) {
  std::lock_guard guard(lock_);
  screen_user_ = std::string(user);
  screen_frame_.reset();
}

void FrameStore::clear_screen() {
  std::lock_guard guard(lock_);
  // With no name set, every screen picture is refused.
  screen_user_.clear();
  screen_frame_.reset();
}

std::string FrameStore::screen_user() const {
  std::lock_guard guard(lock_);
  return screen_user_;
}

// Reads the record in place, so callers hold the lock until it returns.
FrameCopy FrameStore::copy_record(const StoredFrame* record, std::uint64_t since, std::uint8_t* buffer,
                                  std::uint64_t capacity) {
  // Tested before the buffer, so a null buffer still gives 0 when nothing is newer.
  if (!record || record->sequence <= since) return {};
  if (record->bytes.size() > capacity || buffer == nullptr) return {.result = -1};
  std::memcpy(buffer, record->bytes.data(), record->bytes.size());
  return {.result = static_cast<std::int32_t>(record->bytes.size()),
          .width = record->width,
          .height = record->height,
          .sequence = record->sequence,
          .rotation = record->rotation};
}

FrameCopy FrameStore::copy_frame(std::string_view user, std::uint64_t since, std::uint8_t* buffer,
                                 std::uint64_t capacity) const {
  // Held for the whole copy: a picture is never copied while replaced.
  std::lock_guard guard(lock_);
  auto found = frames_.find(user);
  if (found == frames_.end()) return {};
  return copy_record(found->second.get(), since, buffer, capacity);
}

FrameCopy FrameStore::copy_screen(std::uint64_t since, std::uint8_t* buffer, std::uint64_t capacity) const {
  std::lock_guard guard(lock_);
  return copy_record(screen_frame_.get(), since, buffer, capacity);
}

FrameCounters FrameStore::counters() const {
  std::lock_guard guard(lock_);
  return counters_;
}

void FrameStore::on_render_video_frame(const sdk::VideoFrame& frame, std::string_view user, std::int32_t stream) {
  {
    std::lock_guard guard(lock_);
    counters_.render_callbacks += 1;
    // Noted before the checks, so a refused picture's format can be read too.
    counters_.last_format = RenderFormat{.width = frame.width,
                                         .height = frame.height,
                                         .pixel_format = frame.pixel_format,
                                         .buffer_type = frame.buffer_type,
                                         .stream = stream,
                                         .has_pixel_buffer = frame.pixels != nullptr};
  }
  const bool wanted_stream = stream == sdk::kStreamCamera || stream == sdk::kStreamScreen;
  const bool good_shape = frame.width >= 1 && frame.width <= kLargestSide && frame.height >= 1 &&
                          frame.height <= kLargestSide && frame.pixel_format == sdk::kPixelFormatBgra;
  const std::size_t row = std::size_t{frame.width} * 4;
  if (!wanted_stream || !good_shape || frame.pixels == nullptr || frame.stride < row) {
    std::lock_guard guard(lock_);
    counters_.malformed_frames += 1;
    return;
  }
  // Pictures come 15 to 30 times a second per source: the copy reuses the
  // storage of a picture replaced before, and only a new shape resizes it.
  std::unique_ptr<StoredFrame> record;
  {
    std::lock_guard guard(lock_);
    // The move leaves the spare null: a second callback running now allocates its own record, and
    // two threads never write into one.
    record = std::move(spare_);
  }
  if (!record) record = std::make_unique<StoredFrame>();
  // 640 x 360 and 360 x 640 both need 921600 bytes, so turning the picture keeps the storage.
  if (record->bytes.size() != row * frame.height) record->bytes.resize(row * frame.height);
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    // Drops row padding: at width 640 and stride 2688, row 2 is read from byte 5376 and written at
    // 5120.
    std::memcpy(record->bytes.data() + row * y, frame.pixels + frame.stride * y, row);
  }
  record->width = frame.width;
  record->height = frame.height;

  std::lock_guard guard(lock_);
  if (!accepting_) {
    keep_spare(std::move(record));
    return;
  }
  if (stream == sdk::kStreamScreen) {
    // An empty name is refused first, as it would equal the unset screen user.
    if (user.empty() || user != screen_user_) {
      keep_spare(std::move(record));
      return;
    }
    record->sequence = ++sequence_;
    record->rotation = 0;
    keep_spare(std::exchange(screen_frame_, std::move(record)));
    return;
  }
  // A picture without a name counts as the local user's; the view into the member stays valid
  // because the lock is held.
  const std::string_view owner = user.empty() ? std::string_view(local_user_) : user;
  if (!frame_users_.contains(owner)) {
    keep_spare(std::move(record));
    return;
  }
  if (owner == local_user_) {
    counters_.local_frames += 1;
  } else {
    counters_.remote_frames += 1;
  }
  record->sequence = ++sequence_;
  record->rotation = frame.rotation >= 0 && frame.rotation <= 3 ? static_cast<std::uint32_t>(frame.rotation) : 0;
  // A user's first picture creates a null entry, so the exchange returns null and the present
  // spare stays.
  keep_spare(std::exchange(frames_[std::string(owner)], std::move(record)));
}

// Called with the lock held.
void FrameStore::keep_spare(std::unique_ptr<StoredFrame> record) {
  if (record) spare_ = std::move(record);
}

void FrameStore::on_remote_audio_frame(std::string_view, std::uint32_t) {
  std::lock_guard guard(lock_);
  counters_.remote_audio_frames += 1;
}

}  // namespace kelu_media
