/*
 * Turns the JSON of one homework assignment into records, and maps two enumerations to and from
 * their texts. `Homework::from_json` leads: it hands nested records to their own readers and the
 * enumerations to `read_kind` and `read_homework_status`, which share one table lookup. Each
 * record reader first wraps the value in `Fields`, then fills a default-built record key by key.
 * The first failure is returned at once and the half-filled record is dropped. Nothing is kept
 * between calls.
 */
#include "control/study/homework.h"

#include <array>
#include <span>

#include "control/fields.h"

namespace quro_core::control::study {
namespace {

// In both tables a text's position is the number of its enumerator, for reading and for writing.
// The order must follow the enum declarations in the header: "speak" stands at 2 because
// `Kind::Speak` is 2. A new enumerator needs its text at the same place.
constexpr std::array<std::string_view, 5> kKindTexts = {"read", "write", "speak", "free", "interactive"};
constexpr std::array<std::string_view, 4> kHomeworkStatusTexts = {"open", "submitted", "reviewed", "returned"};

// The position of an enumeration's text in `texts`, from a string or from
// an object whose one key is the text and whose value is null.
Result<std::size_t> homework_enum_position(const nlohmann::json& value, std::span<const std::string_view> texts) {
  // Points into `value` instead of copying the text, which holds because `value` outlives the
  // call.
  const std::string* text = nullptr;
  if (value.is_string()) {
    text = &value.get_ref<const std::string&>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    // The size test has already ruled out an empty object, so `begin()` has an entry to read.
    // {"submitted": null} gives "submitted" here.
    text = &value.begin().key();
  } else {
    return fail("expected variant identifier");
  }
  // The match is exact: among the status texts "submitted" gives 1, while "Submitted" matches none
  // and goes on to the error.
  for (std::size_t index = 0; index < texts.size(); ++index) {
    if (texts[index] == *text) return index;
  }
  // For the status "done" the reason reads: unknown variant "done", expected one of open submitted
  // reviewed returned.
  std::string reason = "unknown variant \"" + *text + "\", expected one of";
  for (std::string_view accepted : texts) reason.append(" ").append(accepted);
  return fail(reason);
}

}  // namespace

// The index is not range-checked, so `kind` must be one of the declared enumerators.
std::string_view kind_text(Kind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

std::string_view homework_status_text(HomeworkStatus status) {
  return kHomeworkStatusTexts[static_cast<std::size_t>(status)];
}

Result<Kind> read_kind(const nlohmann::json& value) {
  QURO_TRY(const std::size_t position, homework_enum_position(value, kKindTexts));
  // The cast always lands on a declared enumerator, since the position is below the table's size
  // and the table has one text per enumerator.
  return static_cast<Kind>(position);
}

Result<HomeworkStatus> read_homework_status(const nlohmann::json& value) {
  QURO_TRY(const std::size_t position, homework_enum_position(value, kHomeworkStatusTexts));
  return static_cast<HomeworkStatus>(position);
}

Result<Example> Example::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"durationMs"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Example example;
  QURO_TRY(example.duration_ms, fields.int64("durationMs"));
  return example;
}

Result<WorkReview> WorkReview::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"stars", "comment", "reviewer", "reviewedAt"};
  // The 2 is the fewest values an array form may hold, so [4, null] is a whole review: four stars,
  // no comment, an unnamed reviewer and time 0.
  QURO_TRY(const Fields fields, Fields::of(value, kKeys, 2));
  WorkReview review;
  QURO_TRY(review.stars, fields.uint8("stars"));
  QURO_TRY(review.comment, fields.optional_text("comment"));
  QURO_TRY(review.reviewer, fields.record_or<Reviewer>("reviewer", Reviewer{}));
  QURO_TRY(review.reviewed_at, fields.int64_or("reviewedAt", 0));
  return review;
}

Result<Work> Work::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"finishedAt", "answered", "review"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Work work;
  QURO_TRY(work.finished_at, fields.optional_int64("finishedAt"));
  QURO_TRY(work.answered, fields.uint32("answered"));
  QURO_TRY(work.review, fields.optional_record<WorkReview>("review"));
  return work;
}

Result<Homework> Homework::from_json(const nlohmann::json& value) {
  // The order of these keys is also the order of values in the array form, so moving one changes
  // how arrays are read.
  static constexpr std::string_view kKeys[] = {"id",        "courseId",  "lessonId", "kind",    "title",
                                               "instructions", "chars",  "dueAt",    "createdAt", "createdBy",
                                               "status",    "latest",    "example",  "package", "work"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Homework homework;
  QURO_TRY(homework.id, fields.text("id"));
  QURO_TRY(homework.course_id, fields.optional_text("courseId"));
  QURO_TRY(homework.lesson_id, fields.optional_text("lessonId"));
  QURO_TRY(homework.kind, fields.read("kind", read_kind));
  QURO_TRY(homework.title, fields.text("title"));
  QURO_TRY(homework.instructions, fields.text_or("instructions", ""));
  QURO_TRY(homework.chars, fields.texts("chars"));
  QURO_TRY(homework.due_at, fields.optional_int64("dueAt"));
  QURO_TRY(homework.created_at, fields.int64_or("createdAt", 0));
  QURO_TRY(homework.created_by, fields.record_or<Person>("createdBy", Person{}));
  QURO_TRY(homework.status, fields.read("status", read_homework_status));
  QURO_TRY(homework.latest, fields.optional_record<Submission>("latest"));
  QURO_TRY(homework.example, fields.optional_record<Example>("example"));
  QURO_TRY(homework.package, fields.optional_text("package"));
  QURO_TRY(homework.work, fields.optional_record<Work>("work"));
  return homework;
}

}  // namespace quro_core::control::study
