// The kept class stage: on the teacher's client the cloud scene keeps the
// lesson stage the classroom service reports for the session, with the local
// instant at which it began, so that materials brought in can be filed
// under it; a switch shows the new stage at once and the service's answer
// then corrects its start instant. The open preparation of the lesson joins
// this record with the preparations' work.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/materials/preparation.h"
#include "kit/clock.h"

namespace workspace::cloud_scene::stages {

using quro_core::control::materials::LessonStage;

struct Steps {
  // Set by the first `keep_steps`, never cleared.
  bool stages_kept = false;
  // The kept stage and the local instant it began; never cleared once set.
  std::optional<std::pair<LessonStage, quro_core::kit::MonotonicTime>> stage;
  // The last failed read or switch; empty when none.
  std::string stage_error;
  // The open preparation: its title (empty when it was not among the
  // listed preparations) and the stages of its published snapshot.
  std::string title;
  std::vector<quro_core::control::materials::Stage> stages;
  // The newest preparation was opened on its own; set once, never cleared.
  bool opened = false;
};

}  // namespace workspace::cloud_scene::stages
