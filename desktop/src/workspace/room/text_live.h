// The room's live text follower (event channel 3) and the participant behind
// a sender.
//
// While a participant types into a text box, the others see the text appear
// before it is saved. `LiveText::tick` receives the other typists' KTP1
// previews (at most 32 per tick), keeps the newest per sender while it is
// believable (allowed writer, right version, author or teacher for a text
// the document knows), hands the board its remote texts sorted by id, and
// streams the local text being typed: at once, then at most every 150 ms
// while it changes and every 1 s while it stays the same, and one closing
// preview (committed or cancelled) within 750 ms after the edit ends.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/room/state.h"
#include "kit/clock.h"
#include "kit/uuid.h"
#include "scene/board/board.h"
#include "scene/live/text_preview.h"
#include "toolkit/app.h"
#include "workspace/room/ink_live.h"

namespace workspace::cloud_scene {
class CloudScene;
}

namespace workspace::room::text_live {

inline constexpr std::string_view kTeacherLabel = "老师";
inline constexpr std::string_view kStudentLabel = "学生";

// The participant record behind a sender: the first binding with that
// "vendorUserId", then the first participant with its "participantId".
std::optional<nlohmann::ordered_json> participant(const quro_core::control::room::State& state, std::string_view sender);

// "老师" for a participant with the role "teacher", else "学生".
std::string_view label(const std::optional<nlohmann::ordered_json>& participant);

// A preview of the board's live text object: none unless it is a text, or
// when its page cannot be named. Session, epoch, sequence and version are
// zero until sent. `scene` names shared pages (the board's ids without one).
std::optional<quro_core::scene::text_preview::TextPreview> preview(
    const quro_core::scene::model::BoardObject& object, std::optional<std::pair<std::size_t, std::size_t>> composition,
    std::uint64_t base_revision, const workspace::cloud_scene::CloudScene* scene = nullptr);

struct Typing {
  std::optional<std::pair<quro_core::scene::text_preview::TextPreview, quro_core::kit::MonotonicTime>> last;
  std::optional<quro_core::kit::MonotonicTime> idle_since;
  quro_core::kit::Uuid id;
  std::uint64_t base_revision = 0;
};

class LiveText {
 public:
  using Instant = quro_core::kit::MonotonicTime;

  std::optional<PreviewScope> scope;
  std::optional<Typing> typing;
  quro_core::scene::text_preview::Receiver receiver;
  std::uint64_t sequence = 0;

  // The room's cloud scene, set by the room view around each tick (none
  // without one): it answers texts' authors and revisions and PDF pages.
  const workspace::cloud_scene::CloudScene* scene = nullptr;

  void tick(Instant now, const std::optional<PreviewSession>& session, const quro_core::control::room::State& state,
            const toolkit::Entity<scene::Board>& board, toolkit::App& app);

 private:
  void send(Instant now, const PreviewSession& session, const quro_core::control::room::State& state,
            const scene::Board& board, const toolkit::App& app);
};

}  // namespace workspace::room::text_live
