/*
 * Reduces the two places a teacher review can sit to one `ReviewView`, copying the fields so that
 * the view does not depend on the homework. Blank comments and empty reviewer names become none on
 * the way.
 */
#include "workspace/product/family_study/review.h"

#include "kit/text.h"

namespace workspace::product::family_study {
namespace {

std::optional<std::string> comment_of(const std::optional<std::string>& comment) {
  // Trimming only decides whether there is a comment; the text itself is returned with its white
  // space intact.
  if (!comment || quro_core::kit::trim_unicode_white_space(*comment).empty()) return std::nullopt;
  return comment;
}

std::optional<std::string> reviewer_of(const quro_core::control::study::Reviewer& reviewer) {
  if (!reviewer.display_name || reviewer.display_name->empty()) return std::nullopt;
  return reviewer.display_name;
}

}  // namespace

std::optional<ReviewView> review(const quro_core::control::study::Homework& homework) {
  if (homework.latest) {
    const auto& found = homework.latest->review;
    // Returns here without looking at the practice, so a new hand-in still waiting for review does
    // not show the practice's review.
    if (!found) return std::nullopt;
    return ReviewView{found->marks, comment_of(found->comment), reviewer_of(found->reviewer), found->reviewed_at,
                      found->stars};
  }
  if (homework.work && homework.work->review) {
    const auto& found = *homework.work->review;
    return ReviewView{{}, comment_of(found.comment), reviewer_of(found.reviewer), found.reviewed_at, found.stars};
  }
  return std::nullopt;
}

}  // namespace workspace::product::family_study
