// The live PDF view record "KPV1": the position the controller of a shared
// PDF view is about to commit, streamed on event channel 1 so that followers
// move smoothly between commits. Always 136 bytes.
//
// Layout (little-endian; ids as 16 bytes in text order):
//   0 "KPV1" | 4 class session | 20 media epoch i64 | 28 instance
//   | 44 asset version | 60 connection | 76 lease term i64
//   | 84 control epoch i64 | 92 sequence i64 | 100 anchor page
//   | 116 point x f32 | 120 point y f32 | 124 viewport x f32
//   | 128 viewport y f32 | 132 zoom f32.
// The anchor's numbers are doubles in memory: narrowed to the nearest float
// when written, widened exactly when read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/uuid.h"
#include "scene/shared_pdf/view_state.h"

namespace quro_core::control::pdf_preview {

using kit::Uuid;

inline constexpr std::size_t kRecordBytes = 136;

// The receiving room's class session and current media epoch.
struct PreviewSession {
  Uuid session;
  std::int64_t media_epoch = 0;
};

struct Preview {
  Uuid class_session;
  Uuid instance;
  Uuid asset_version;
  Uuid connection;
  std::int64_t media_epoch = 0;
  std::int64_t lease_term = 0;
  std::int64_t control_epoch = 0;
  std::int64_t sequence = 0;
  pdf_view::Anchor anchor;

  // No nil id (the anchor's page included), every counter above 0, the
  // anchor in range.
  [[nodiscard]] bool valid() const;
  [[nodiscard]] std::optional<std::string> encode() const;
  [[nodiscard]] static std::optional<Preview> decode(std::string_view bytes);

  // Whether this received preview may move the view `state`: valid, of the
  // state's class session, material and asset version and of `context`'s
  // session and media epoch, sent by `sender`'s connection and lease term
  // under the state's control epoch, while `sender` holds a live lease at
  // `now_ms` (the service clock's estimate, milliseconds since 1970).
  [[nodiscard]] bool authorized(const pdf_view::State& state, const pdf_view::Holder& sender,
                                const PreviewSession& context, std::int64_t now_ms) const;

  friend bool operator==(const Preview&, const Preview&) = default;
};

}  // namespace quro_core::control::pdf_preview
