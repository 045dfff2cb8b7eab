// The stage of a live class as the classroom service answers it: which
// lesson stage the class is in, when that stage began and the service's clock
// at the moment of answering. Both times stay text; `since` turns them into
// the local moment the stage began, measuring the stage's age with the
// service's two times rather than with the local clock.
//
// Read from the answer's bytes: an object with "stage", "startedAt" and
// "serverNow" in any order (other members skipped, each required, none given
// twice), or the array [stage, startedAt, serverNow]; only white space may
// follow the value.
#pragma once

#include <string>
#include <string_view>

#include "control/materials/preparation.h"
#include "kit/clock.h"
#include "kit/result.h"

namespace quro_core::control::scene {

struct ClassStage {
  materials::LessonStage stage = materials::LessonStage::Warmup;
  std::string started_at;  // RFC 3339
  std::string server_now;  // RFC 3339

  // `now` minus (serverNow - startedAt) when both times read and serverNow is
  // not before startedAt; `now` otherwise.
  [[nodiscard]] kit::MonotonicTime since(kit::MonotonicTime now) const;
  // `since` on the process's monotonic clock.
  [[nodiscard]] kit::MonotonicTime since() const;
  // The record from a value read strictly (the service client's answers).
  static Result<ClassStage> from_ordered_json(const nlohmann::ordered_json& value);
  friend bool operator==(const ClassStage&, const ClassStage&) = default;
};

// The record in `bytes`, or the JSON error naming what is wrong.
[[nodiscard]] Result<ClassStage> read_class_stage(std::string_view bytes);

}  // namespace quro_core::control::scene
