// Which numbered board phases the product check runs, decided by the
// presence of its scene variables; every list ends with the student's
// rejoin (4) and 5.
#include <algorithm>
#include <cctype>

#include "checks/product/product_check/class_check.h"

namespace workspace::product::product_check {
namespace {

bool present(const checks::Lookup& lookup, std::string_view name) { return lookup(name).has_value(); }

}  // namespace

bool presentation_fixture(const std::optional<std::string>& fixture) {
  if (!fixture) return false;
  std::string name = *fixture;
  // Taking each byte as unsigned char matters for names outside ASCII, because std::tolower is
  // undefined for a negative char.
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "Deck.PPTX" has become "deck.pptx", 9 bytes, and passes; "a.ppt" is 5 bytes long but fails on
  // the ending.
  return name.size() > 4 && name.ends_with(".pptx");
}

BoardPlan board_plan(const checks::Lookup& lookup) {
  BoardPlan plan;
  // A text run still gets its phases filled in below, so the caller has to look at this flag
  // before it walks the list.
  plan.text = present(lookup, "KELU_TEXT_SCENE_TEST");
  plan.courseware = present(lookup, "KELU_COURSEWARE_SCENE_TEST");
  plan.presentation = plan.courseware && presentation_fixture(checks::text(lookup, "KELU_COURSEWARE_FIXTURE"));
  plan.shot_folder = checks::text(lookup, "KELU_COURSEWARE_SHOT_DIR");
  if (!plan.shot_folder) plan.shot_folder = checks::text(lookup, "KELU_UI_SHOT_DIR");
  // The first match wins, so this must come before the wider courseware cases, which a
  // presentation also meets.
  if (plan.presentation) {
    plan.phases = {60, 65, 66, 4, 5};
  } else if (plan.courseware && !present(lookup, "KELU_COURSEWARE_FIXTURE")) {
    plan.phases = {60, 61, 62, 63, 4, 5};
  } else if (plan.courseware) {
    // The fixture variable is present but names no presentation, or its text could not be read.
    plan.phases = {60, 4, 5};
  } else if (present(lookup, "KELU_WEB_SCENE_TEST")) {
    // With several scene variables set, web goes before video and video before PDF.
    plan.phases = {0, 1, 2, 3, 16, 17, 18, 4, 5};
  } else if (present(lookup, "KELU_VIDEO_SCENE_TEST")) {
    plan.phases = {0, 1, 10, 2, 3, 13, 14, 15, 4, 5};
  } else if (present(lookup, "KELU_PDF_SCENE_TEST")) {
    plan.phases = {0, 1, 10, 2, 3, 19, 20, 21, 8, 9, 22, 23, 24, 25, 26, 27, 28, 30, 29, 4, 5};
  } else {
    plan.phases = {0, 1, 10, 2, 3, 50, 51, 52, 4, 5};
  }
  return plan;
}

}  // namespace workspace::product::product_check
