// What the room view's check hooks answer (room_hooks.cpp), and how a hook
// fails the running check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "workspace/room/call_notice.h"

namespace workspace::room {

// What a check hook reports when it fails the running check.
using SmokeFailure = std::function<void(std::string message)>;

// `smoke_quick`'s answer.
struct QuickFacts {
  std::optional<std::string> class_link;
  std::size_t present = 0;
  bool ended = false;
  std::string role;
};

// `media_smoke_state`'s answer.
struct MediaSmokeState {
  std::uint64_t phase = 0;
  std::uint64_t remote_frame = 0;
  std::uint64_t decoded_audio_frames = 0;
  bool remote_present = false;
  std::string notice;
  NoticeKind notice_kind = NoticeKind::None;
  bool remote_pictures = true;  // the peer has not said its pictures are off
};

// `smoke_live_pdf_counts`' answer.
struct LivePdfCounts {
  std::uint64_t inks = 0;
  bool gesture = false;  // a pointer gesture is still in progress
  std::uint64_t framed = 0;  // ink objects that still resolve to a board frame
  friend bool operator==(const LivePdfCounts&, const LivePdfCounts&) = default;
};

}  // namespace workspace::room
