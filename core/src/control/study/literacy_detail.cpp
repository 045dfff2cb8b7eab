/*
 * Reads a student's literacy record, with its characters and past tests, from JSON.
 * `LiteracyDetail::from_json` reads one object twice: once for the detail's own keys, once for the
 * summary laid flat beside them. A failure in either reading, or in any nested record, fails the
 * whole detail.
 */
#include "control/study/literacy_detail.h"

#include "control/fields.h"

namespace quro_core::control::study {

Result<LiteracyTest> LiteracyTest::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"testId", "at", "source", "tested", "right"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  LiteracyTest test;
  QURO_TRY(test.test_id, fields.text("testId"));
  QURO_TRY(test.at, fields.int64("at"));
  // Only the source may be absent; the other four keys must be there.
  QURO_TRY(test.source, fields.text_or("source", ""));
  QURO_TRY(test.tested, fields.uint32("tested"));
  QURO_TRY(test.right, fields.uint32("right"));
  return test;
}

Result<Char> Char::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"z", "status"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Char character;
  QURO_TRY(character.z, fields.text("z"));
  QURO_TRY(character.status, fields.read("status", read_status));
  return character;
}

Result<LiteracyDetail> LiteracyDetail::from_json(const nlohmann::json& value) {
  // Refused before `Fields::of`, which would take an array too: an array has no key names by which
  // the flattened summary could be found.
  if (!value.is_object()) return fail("a literacy detail is an object");
  static constexpr std::string_view kKeys[] = {"medianRightMs", "chars", "review", "tests"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  LiteracyDetail detail;
  QURO_TRY(detail.median_right_ms, fields.uint32("medianRightMs"));
  QURO_TRY(detail.chars, fields.records<Char>("chars"));
  QURO_TRY(detail.review, fields.texts("review"));
  // A missing list of tests reads as no tests, whereas "chars" and "review" must be present even
  // when empty.
  QURO_TRY(detail.tests, fields.records_or_empty<LiteracyTest>("tests"));
  // The summary's keys sit in the same object; the detail's own keys are
  // foreign to it and passed over.
  QURO_TRY(detail.summary, Literacy::from_flattened(value));
  return detail;
}

}  // namespace quro_core::control::study
