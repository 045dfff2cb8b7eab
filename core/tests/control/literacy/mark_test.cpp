// Making a literacy mark from a class: the tested student among the room's
// participants, and the checks of one courseware test event.
#include "control/literacy/mark.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "control/courseware_controller.h"

namespace literacy_mark_test {

using nlohmann::ordered_json;
using namespace quro_core::control::literacy;

// `drives` sets both rights at once, since the rows need a participant with both or with neither.
ordered_json person(const char* id, const char* user, const char* role, const char* status, bool drives = false) {
  return ordered_json{{"id", id},     {"userId", user},          {"role", role},
                      {"status", status}, {"canWriteBoard", drives}, {"canEditMaterials", drives}};
}

TEST(LiteracyMarks, TheTestedStudentIsTheControllerElseTheOnlyStudent) {
  struct Room {
    const char* name;
    ordered_json participants;
    // No value means that the student cannot be told, and not that the room is empty.
    std::optional<std::string> student;
  };
  // The rows fix the order of the rule. A student with both rights wins; failing that, a sole
  // present student; failing that, a sole student of whatever status. Two candidates at the same
  // step give no answer: two present students yield nothing, while one present and one absent
  // yield the present one, u2.
  const Room rooms[] = {
      {"two present students", {person("p1", "u1", "student", "present"), person("p2", "u2", "student", "present")},
       std::nullopt},
      {"one present, one absent", {person("p1", "u1", "student", "absent"), person("p2", "u2", "student", "present")},
       "u2"},
      {"no present student, one student", {person("t", "ut", "teacher", "present"), person("p1", "u1", "student", "left")},
       "u1"},
      {"no present student, two students", {person("p1", "u1", "student", "left"), person("p2", "u2", "student", "left")},
       std::nullopt},
      {"no student", {person("t", "ut", "teacher", "present")}, std::nullopt},
      {"controller among two present",
       {person("p1", "u1", "student", "present"), person("p2", "u2", "student", "present", true)}, "u2"},
      {"controller with an empty user", {person("p1", "", "student", "present", true), person("p2", "u2", "student", "present")},
       std::nullopt},
      {"teacher with both rights is no controller",
       {person("t", "ut", "teacher", "present", true), person("p1", "u1", "student", "present")}, "u1"},
      {"user id not a text", {ordered_json{{"id", "p"}, {"userId", 7}, {"role", "student"}, {"status", "present"}}},
       std::nullopt},
      {"an object", ordered_json{{"p1", person("p1", "u1", "student", "present")}}, std::nullopt},
      {"empty", ordered_json::array(), std::nullopt},
  };
  for (const Room& room : rooms) EXPECT_EQ(tested_student(room.participants), room.student) << room.name;
  // Row 5 is "controller among two present". The controller is named by participant id, p2, where
  // tested_student gives the user id, u2. The index is a position, so a row inserted before it
  // must move it too.
  EXPECT_EQ(quro_core::control::courseware::controller(rooms[5].participants), "p2");
  // A JSON text in place of the participants array yields no controller and does not throw.
  EXPECT_EQ(quro_core::control::courseware::controller(ordered_json("p2")), std::nullopt);
}

// An event that passes all checks, so that a change of one key below is the sole reason for a
// different outcome. Its `at` lies 5 seconds after `t0`.
ordered_json event() {
  return ordered_json{{"hanzi", "一"}, {"t0", 1700000000000}, {"at", 1700000005000}, {"shuffled", true},
                      {"seq", 3},      {"correct", false},    {"ms", 4200},          {"attempt", 2},
                      {"flipped", true}};
}

TEST(LiteracyMarks, AnEventBecomesAMarkWhenEveryCheckHolds) {
  const std::optional<MadeMark> made = mark_of(event());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->started_at, 1700000000000);
  EXPECT_TRUE(made->shuffled);
  // The start and the shuffled flag stay outside the Mark, because they describe the whole test
  // and not one answer.
  EXPECT_EQ(made->mark, (Mark{3, "一", false, 4200, 2, true, 1700000005000}));

  // Must equal the t0 in event(), as the rows for `at` are computed from it.
  const std::int64_t t0 = 1700000000000;
  struct Change {
    const char* name;
    const char* key;
    ordered_json value;  // null with `remove`: the key goes
    bool remove;
    bool made;
  };
  // Most limits come as a pair, the last accepted value and the first refused one. `at` may lie
  // from 60000 ms before t0 to 86400000 ms after it, both ends included. A number written as 3.0
  // is refused although it is whole, and `correct` must be a real boolean, so 1 fails. `shuffled`
  // and `flipped` are the lenient ones: a wrong type or a missing key does not cost the mark.
  const Change changes[] = {
      {"U+4E00", "hanzi", "一", false, true},
      {"extension B", "hanzi", "𠀀", false, true},
      {"U+3400", "hanzi", "\u3400", false, true},
      {"U+3000", "hanzi", "\u3000", false, false},
      {"Latin letter", "hanzi", "a", false, false},
      {"two characters", "hanzi", "一二", false, false},
      {"no character", "hanzi", "", false, false},
      {"hanzi missing", "hanzi", nullptr, true, false},
      {"t0 zero", "t0", 0, false, false},
      {"t0 3.0", "t0", 3.0, false, false},
      {"at a minute early", "at", t0 - 60000, false, true},
      {"at a minute and 1 ms early", "at", t0 - 60001, false, false},
      {"at a day late", "at", t0 + 86400000, false, true},
      {"at a day and 1 ms late", "at", t0 + 86400001, false, false},
      {"at text", "at", "1700000005000", false, false},
      {"seq 5000", "seq", 5000, false, true},
      {"seq 5001", "seq", 5001, false, false},
      {"seq 0", "seq", 0, false, false},
      {"ms 600000", "ms", 600000, false, true},
      {"ms 600001", "ms", 600001, false, false},
      {"ms -1", "ms", -1, false, false},
      {"attempt 0", "attempt", 0, false, false},
      {"attempt 99", "attempt", 99, false, true},
      {"attempt 100", "attempt", 100, false, false},
      {"correct missing", "correct", nullptr, true, false},
      {"correct 1", "correct", 1, false, false},
      {"shuffled text", "shuffled", "true", false, true},
      {"flipped missing", "flipped", nullptr, true, true},
  };
  for (const Change& change : changes) {
    // A fresh copy per row keeps one change from leaking into the next.
    ordered_json changed = event();
    if (change.remove) {
      changed.erase(change.key);
    } else {
      changed[change.key] = change.value;
    }
    EXPECT_EQ(mark_of(changed).has_value(), change.made) << change.name;
  }
  // The rows above show merely that a mark is made. Here the values are checked: a shuffled flag
  // given as the text "true" and a missing flipped both read as false.
  ordered_json loose = event();
  loose["shuffled"] = "true";
  loose.erase("flipped");
  EXPECT_FALSE(mark_of(loose)->shuffled);
  EXPECT_FALSE(mark_of(loose)->mark.flipped);

  // A start so late that a day after it leaves the 64-bit range takes no answer.
  ordered_json late = event();
  // Both times are equal, so `at` is within the window by any plain comparison. What must reject
  // the event is the sum t0 + 86400000, which would pass the 64-bit maximum that is just 10 away.
  late["t0"] = std::numeric_limits<std::int64_t>::max() - 10;
  late["at"] = std::numeric_limits<std::int64_t>::max() - 10;
  EXPECT_FALSE(mark_of(late));
  // An event that is no object is turned down without an exception.
  EXPECT_FALSE(mark_of(ordered_json::array()));
}

}  // namespace literacy_mark_test
