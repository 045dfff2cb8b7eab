/*
 * Turns the service's roster summaries from JSON into typed records and maps study statuses to and
 * from their texts. One table of status texts serves three uses: naming a status, finding one by
 * its text, and listing the keys of the per-status counts. Literacy can be read alone or out of a
 * larger object, and both ways end in the same field reader. A reader stops at its first failure.
 */
#include "control/study/summaries.h"

#include <array>

#include "control/fields.h"

namespace quro_core::control::study {
namespace {

// Indexed by the value of Status, so the order must match the enumerators: "due" sits at 2, as
// Status::Due does. Moving an entry in only one of the two would silently swap meanings.
constexpr std::array<std::string_view, 6> kStatusTexts = {"stable", "new", "due", "failed", "lost", "untested"};

Result<Status> status_named(std::string_view text) {
  for (std::size_t index = 0; index < kStatusTexts.size(); ++index) {
    // The match is exact and case-sensitive: "Due" is refused.
    if (kStatusTexts[index] == text) return static_cast<Status>(index);
  }
  // The list in this message is written by hand and has to be kept in step with the table.
  return fail("unknown status \"" + std::string(text) +
              "\", expected one of stable, new, due, failed, lost, untested");
}

constexpr std::string_view kLiteracyKeys[] = {"bankId", "bankTitle", "size", "tested", "counts",
                                              "stableGainedSince", "testsSince"};

Result<Literacy> read_literacy(const Fields& fields) {
  Literacy literacy;
  QURO_TRY(literacy.bank_id, fields.text_or("bankId", ""));
  QURO_TRY(literacy.bank_title, fields.text("bankTitle"));
  QURO_TRY(literacy.size, fields.uint32("size"));
  QURO_TRY(literacy.tested, fields.uint32("tested"));
  QURO_TRY(literacy.counts, fields.record<Counts>("counts"));
  QURO_TRY(literacy.stable_gained_since, fields.int32("stableGainedSince"));
  QURO_TRY(literacy.tests_since, fields.uint32("testsSince"));
  return literacy;
}

}  // namespace

Result<NextLesson> NextLesson::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"lessonId", "title", "startsAt"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  NextLesson lesson;
  QURO_TRY(lesson.lesson_id, fields.text("lessonId"));
  QURO_TRY(lesson.title, fields.text("title"));
  QURO_TRY(lesson.starts_at, fields.int64("startsAt"));
  return lesson;
}

Result<LastClass> LastClass::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"startedAt", "attended"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  LastClass last;
  QURO_TRY(last.started_at, fields.int64("startedAt"));
  QURO_TRY(last.attended, fields.flag("attended"));
  return last;
}

Result<HomeworkCounts> HomeworkCounts::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"toReview", "open", "overdue", "givenSince", "givenSinceHandedIn"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  HomeworkCounts counts;
  QURO_TRY(counts.to_review, fields.uint32("toReview"));
  QURO_TRY(counts.open, fields.uint32("open"));
  QURO_TRY(counts.overdue, fields.uint32("overdue"));
  QURO_TRY(counts.given_since, fields.uint32("givenSince"));
  QURO_TRY(counts.given_since_handed_in, fields.uint32("givenSinceHandedIn"));
  return counts;
}

// Indexes without a bounds check, so `status` must be one of the six enumerators.
std::string_view status_text(Status status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

Result<Status> read_status(const nlohmann::json& value) {
  if (value.is_string()) return status_named(value.get_ref<const std::string&>());
  if (value.is_object()) {
    // The size test comes first because begin() of an empty object can't be dereferenced. {"due":
    // null} passes and gives Status::Due; {} and {"due": 1} fail, as do two keys.
    if (value.size() != 1 || !value.begin().value().is_null()) {
      return fail("a status object holds one status key with the value null");
    }
    return status_named(value.begin().key());
  }
  return fail("a status is a text");
}

Result<Counts> Counts::from_json(const nlohmann::json& value) {
  QURO_TRY(const Fields fields, Fields::of(value, kStatusTexts));
  Counts counts;
  QURO_TRY(counts.stable, fields.uint32("stable"));
  // `new` is a C++ keyword, so the member has another name than its key.
  QURO_TRY(counts.fresh, fields.uint32("new"));
  QURO_TRY(counts.due, fields.uint32("due"));
  QURO_TRY(counts.failed, fields.uint32("failed"));
  QURO_TRY(counts.lost, fields.uint32("lost"));
  QURO_TRY(counts.untested, fields.uint32("untested"));
  return counts;
}

Result<Literacy> Literacy::from_json(const nlohmann::json& value) {
  QURO_TRY(const Fields fields, Fields::of(value, kLiteracyKeys));
  return read_literacy(fields);
}

// Only an object may go on: in the array form members are known by position, which has no meaning
// among a host's own members.
Result<Literacy> Literacy::from_flattened(const nlohmann::json& host) {
  // Read from the host object like a record of its own: the host's keys are
  // none of the seven and are passed over, as unknown keys are.
  if (!host.is_object()) return fail("a literacy detail is an object");
  return from_json(host);
}

Result<Week> Week::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"classes", "attended", "missed"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Week week;
  QURO_TRY(week.classes, fields.uint32("classes"));
  QURO_TRY(week.attended, fields.uint32("attended"));
  QURO_TRY(week.missed, fields.uint32("missed"));
  return week;
}

}  // namespace quro_core::control::study
