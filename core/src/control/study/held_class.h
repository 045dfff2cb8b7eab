// The classes held in a student's courses, with the student's attendance
// and the class recordings, as the student profile carries them.
//
// Read only, from the profile document (control/study/profile.h), by the
// shared record rules (control/fields.h). In the array form a `HeldClass`
// takes exactly eight values and a `Recording` exactly four: the default of
// "courseId" does not apply there, since values follow it.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/result.h"

namespace quro_core::control::study {

// "recordingId", "startedAt", "endedAt" (ms), "url"? (none: not playable).
struct Recording {
  std::string recording_id;
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
  std::optional<std::string> url;

  static Result<Recording> from_json(const nlohmann::json& value);
  friend bool operator==(const Recording&, const Recording&) = default;
};

// "lessonId", "courseId" (empty when absent; null fails), "title" (may be
// empty), "sessionId", "startedAt" (ms), "endedAt"? (ms; none while
// unknown), "attended", "recordings" (in the service's order).
struct HeldClass {
  std::string lesson_id;
  std::string course_id;
  std::string title;
  std::string session_id;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  bool attended = false;
  std::vector<Recording> recordings;

  // A copy that shares nothing with this class, its recordings included;
  // the replay buttons each hold one, untouched by later profile loads.
  HeldClass clone() const { return *this; }

  static Result<HeldClass> from_json(const nlohmann::json& value);
  friend bool operator==(const HeldClass&, const HeldClass&) = default;
};

}  // namespace quro_core::control::study
