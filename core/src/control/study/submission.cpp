/*
 * Reads a homework hand-in from JSON, outside in: a submission reads its review, which reads its
 * reviewer and marks, each through its own from_json. A reader opens the value with its key list,
 * then fills a local record member by member; the first failure ends the read, so a caller gets a
 * whole record or an error.
 */
#include "control/study/submission.h"

#include "control/fields.h"

namespace quro_core::control::study {

Result<Reviewer> Reviewer::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"displayName"};
  // The 0 lets the array form be empty; the readers below pass no such minimum and need every
  // position.
  QURO_TRY(const Fields fields, Fields::of(value, kKeys, 0));
  Reviewer reviewer;
  QURO_TRY(reviewer.display_name, fields.optional_text("displayName"));
  return reviewer;
}

Result<Mark> Mark::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"hanzi", "correct"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Mark mark;
  QURO_TRY(mark.hanzi, fields.text_or("hanzi", ""));
  QURO_TRY(mark.correct, fields.flag("correct"));
  return mark;
}

Result<Review> Review::from_json(const nlohmann::json& value) {
  // Positions in the array form follow this order, so the keys must not be rearranged.
  static constexpr std::string_view kKeys[] = {"stars", "comment", "reviewer", "reviewedAt", "notes", "marks"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Review review;
  QURO_TRY(review.stars, fields.uint8("stars"));
  QURO_TRY(review.comment, fields.optional_text("comment"));
  QURO_TRY(review.reviewer, fields.record_or<Reviewer>("reviewer", Reviewer{}));
  // A missing time becomes 0 and can't be told from a sent 0, whereas submittedAt below stays
  // optional and keeps the two apart.
  QURO_TRY(review.reviewed_at, fields.int64_or("reviewedAt", 0));
  // The messages themselves are not shown, only how many there are; the
  // strict reader has already checked that each one is well-formed JSON.
  QURO_TRY(review.notes, fields.read("notes", [](const nlohmann::json& notes) -> Result<std::size_t> {
    if (!notes.is_array()) return fail("member \"notes\" must be an array");
    return notes.size();
  }));
  QURO_TRY(review.marks, fields.records<Mark>("marks"));
  return review;
}

Result<Submission> Submission::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"source", "durationMs", "submittedAt", "review"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Submission submission;
  QURO_TRY(submission.source, fields.text("source"));
  QURO_TRY(submission.duration_ms, fields.int64("durationMs"));
  QURO_TRY(submission.submitted_at, fields.optional_int64("submittedAt"));
  QURO_TRY(submission.review, fields.optional_record<Review>("review"));
  return submission;
}

}  // namespace quro_core::control::study
