/*
 * Reads the file teachers keep on a student, with its plan, timeline, books and lesson package.
 * `StudentFile::from_json` calls the other readers for its nested records. Each reader picks one
 * of two treatments for a key that is absent: the optional calls leave the member unset, the
 * others fill in an empty text, an empty list or 0. A value of the wrong type still fails the
 * whole file.
 */
#include "control/study/student_file.h"

#include "control/fields.h"

namespace quro_core::control::study {

// Every member of these records has a default, so an array may stop after
// any value, none at all included.

Result<Plan> Plan::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"confirmedOn", "needs", "goal"};
  // The 0 lets the array form stop anywhere: ["2024-03-01", ["reading"]] sets the date and the
  // needs and leaves the goal unset.
  QURO_TRY(const Fields fields, Fields::of(value, kKeys, 0));
  Plan plan;
  QURO_TRY(plan.confirmed_on, fields.optional_text("confirmedOn"));
  QURO_TRY(plan.needs, fields.texts_or_empty("needs"));
  QURO_TRY(plan.goal, fields.optional_text("goal"));
  return plan;
}

Result<TimelineEntry> TimelineEntry::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"when", "kind", "title", "detail"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys, 0));
  TimelineEntry entry;
  // An absent text becomes empty here, so "absent" and "sent empty" look alike afterwards; only
  // `detail` keeps them apart.
  QURO_TRY(entry.when, fields.text_or("when", ""));
  QURO_TRY(entry.kind, fields.text_or("kind", ""));
  QURO_TRY(entry.title, fields.text_or("title", ""));
  QURO_TRY(entry.detail, fields.optional_text("detail"));
  return entry;
}

Result<Book> Book::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"title", "detail", "state", "lessons", "lessonsDone", "note"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys, 0));
  Book book;
  QURO_TRY(book.title, fields.text_or("title", ""));
  QURO_TRY(book.detail, fields.optional_text("detail"));
  QURO_TRY(book.state, fields.text_or("state", ""));
  // Both counts stay unset when absent, so a book with no known number of lessons differs from one
  // with 0.
  QURO_TRY(book.lessons, fields.optional_uint32("lessons"));
  QURO_TRY(book.lessons_done, fields.optional_uint32("lessonsDone"));
  QURO_TRY(book.note, fields.optional_text("note"));
  return book;
}

Result<Package> Package::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"lessons", "from", "used", "left"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys, 0));
  Package package;
  // Here an absent count does become 0. The array [20, "", 5] gives 20 lessons, 5 used and 0 left,
  // not 15.
  QURO_TRY(package.lessons, fields.uint32_or("lessons", 0));
  QURO_TRY(package.from, fields.text_or("from", ""));
  QURO_TRY(package.used, fields.uint32_or("used", 0));
  QURO_TRY(package.left, fields.uint32_or("left", 0));
  return package;
}

Result<StudentFile> StudentFile::from_json(const nlohmann::json& value) {
  // This order fixes the positions in the array form, so a new key belongs at the end, where older
  // arrays simply stop before it.
  static constexpr std::string_view kKeys[] = {"englishName", "birthDate", "country",  "interests", "status",
                                               "statusNote",  "startedOn", "entryLevel", "plan",    "timeline",
                                               "books",       "package",   "updatedAt"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys, 0));
  StudentFile file;
  QURO_TRY(file.english_name, fields.optional_text("englishName"));
  QURO_TRY(file.birth_date, fields.optional_text("birthDate"));
  QURO_TRY(file.country, fields.optional_text("country"));
  QURO_TRY(file.interests, fields.texts_or_empty("interests"));
  QURO_TRY(file.status, fields.text_or("status", ""));
  QURO_TRY(file.status_note, fields.optional_text("statusNote"));
  QURO_TRY(file.started_on, fields.optional_text("startedOn"));
  QURO_TRY(file.entry_level, fields.optional_text("entryLevel"));
  // An absent plan stays unset, but an empty object gives a plan that is present with all its
  // defaults. The same holds for "package".
  QURO_TRY(file.plan, fields.optional_record<Plan>("plan"));
  QURO_TRY(file.timeline, fields.records_or_empty<TimelineEntry>("timeline"));
  QURO_TRY(file.books, fields.records_or_empty<Book>("books"));
  QURO_TRY(file.package, fields.optional_record<Package>("package"));
  // Unset rather than 0 when absent, so a missing time is not taken for a real one.
  QURO_TRY(file.updated_at, fields.optional_int64("updatedAt"));
  return file;
}

}  // namespace quro_core::control::study
