/*
 * Checks the courseware state functions: canonical text and hashing, diff and apply, validation,
 * path and number reading, and the commit step that draws on them. Several tests run a table of
 * rows and print the row's name or source when one fails. The helpers build states, participants
 * and commands in the shape commit takes: a command carries the revision it expects, a patch from
 * the record's current state and the hash of the state that should result. A command therefore has
 * to be built from the record as it stands just before the commit.
 */
#include "control/courseware/document.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

namespace courseware = quro_core::control::courseware;
using nlohmann::ordered_json;

const std::string kCoursewareTeacher = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kCoursewareStudent = "aaaaaaaa-0000-4000-8000-000000000002";
const std::string kCoursewareSecond = "aaaaaaaa-0000-4000-8000-000000000003";
const std::string kCoursewareAt = "2025-03-01T10:00:00Z";

// Malformed text makes parse throw, which fails the test. ordered_json keeps members in source
// order, so comparing dump() results also compares the order of keys.
ordered_json courseware_parse(const char* text) { return ordered_json::parse(text); }

// nlohmann reads a braced list as an object when each element is a pair starting with a string,
// and as an array otherwise. A caller's {{"step", 1}} is thus an object, while the {1, 2} in
// {{"l", {1, 2}}} is an array.
ordered_json courseware_state(const char* path, ordered_json data) { return {{"path", path}, {"data", std::move(data)}}; }

// A value at `depth` below "data" (a number, inside nested arrays).
ordered_json courseware_data_at_depth(int depth) {
  ordered_json value = 1;
  // Depth 1 is the bare number under "a", and each further level adds one array. For depth 24 the
  // loop wraps 23 times, which puts the number at level 24.
  for (int level = 1; level < depth; ++level) value = ordered_json::array({value});
  return {{"a", value}};
}

// Both students are present with both permissions, so nothing but their id and place in the list
// tells them apart. The tests use this to show that one qualifying student may commit while the
// other is refused.
ordered_json courseware_participants() {
  const auto student = [](const std::string& id) {
    return ordered_json{{"id", id}, {"role", "student"}, {"status", "present"},
                        {"canWriteBoard", true}, {"canEditMaterials", true}};
  };
  return ordered_json::array({{{"id", kCoursewareTeacher}, {"role", "teacher"}, {"status", "present"}},
                              student(kCoursewareStudent), student(kCoursewareSecond)});
}

// The record must still hold the state the patch is meant for, since the diff is taken against it.
// The hash covers the whole next state and not the patch, so commit can compare it with what it
// gets after applying the patch.
ordered_json courseware_command(const ordered_json& record, const ordered_json& next) {
  return {{"expectedRevision", record["revision"]},
          {"patch", courseware::diff(record["state"], next)},
          {"hash", courseware::hash(next).value()}};
}

TEST(CoursewareDocument, CanonicalTextSortsKeysAndWritesOneFormPerNumber) {
  struct Row {
    const char* source;
    const char* canonical;
  };
  // Numbers keep their kind: 3 and 3.0 have different texts, and so different hashes. Large floats
  // switch to an exponent between 1e15, written out in full, and 1e16. Slashes and é stay as they
  // are, while quotes, backslashes and control characters are escaped.
  const Row rows[] = {
      {R"({"b":1,"a":2,"B":3})", R"({"B":3,"a":2,"b":1})"},
      {R"([{"z":1,"y":[{"d":0,"c":0}]},2])", R"([{"y":[{"c":0,"d":0}],"z":1},2])"},
      {"1e16", "1e16"},
      {"1.5e-7", "1.5e-7"},
      {"1e15", "1000000000000000.0"},
      {"0.00001", "0.00001"},
      {"3", "3"},
      {"3.0", "3.0"},
      {"-12", "-12"},
      {"18446744073709551615", "18446744073709551615"},
      {R"("a/é\"\\\b\t\n\f\r\u0001")", "\"a/é\\\"\\\\\\b\\t\\n\\f\\r\\u0001\""},
      {R"({ "x" : [ true , false , null ] })", R"({"x":[true,false,null]})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(courseware::canonical(courseware_parse(row.source)).value(), row.canonical) << row.source;
  }
  // dump() writes members in stored order, so this shows that sorted reorders the members
  // themselves, also in objects inside arrays.
  EXPECT_EQ(courseware::sorted(courseware_parse(R"({"b":{"d":1,"c":2},"a":[{"f":1,"e":2}]})")).dump(),
            R"({"a":[{"e":2,"f":1}],"b":{"c":2,"d":1}})");
  // The hash of the empty state is the SHA-256 of its canonical text.
  EXPECT_EQ(courseware::hash(courseware::empty()).value(), "36f2a0a40b7f88eba674840d1e4a4800d3251adfd581c1b4c2ccd47a6cbb2249");
}

TEST(CoursewareDocument, DiffAndApplyRoundTrip) {
  struct Row {
    const char* name;
    ordered_json before;
    ordered_json after;
    ordered_json patch;
  };
  // nlohmann's == holds for 1 and 1.0, yet their canonical texts differ. The integer to float row
  // therefore needs a patch; an empty one would leave a state whose hash is not that of the new
  // state.
  const Row rows[] = {
      {"changed and removed data", courseware_state("a.html", {{"step", 1}, {"x", true}}), courseware_state("a.html", {{"step", 2}}),
       courseware_parse(R"({"data":{"step":2,"x":null}})")},
      {"equal objects", courseware_state("a.html", {{"n", 1}}), courseware_state("a.html", {{"n", 1}}), ordered_json::object()},
      {"object to array", courseware_parse(R"({"a":1})"), courseware_parse("[1,2]"), courseware_parse("[1,2]")},
      {"new page and new keys", courseware_state("a.html", ordered_json::object()), courseware_state("b/c.html", {{"k", {{"q", "r"}}}}),
       courseware_parse(R"({"path":"b/c.html","data":{"k":{"q":"r"}}})")},
      {"array replaced whole", courseware_state("a.html", {{"l", {1, 2}}}), courseware_state("a.html", {{"l", {1}}}),
       courseware_parse(R"({"data":{"l":[1]}})")},
      {"integer to float", courseware_state("a.html", {{"n", 1}}), courseware_state("a.html", {{"n", 1.0}}), courseware_parse(R"({"data":{"n":1.0}})")},
  };
  for (const Row& row : rows) {
    const ordered_json patch = courseware::diff(row.before, row.after);
    EXPECT_EQ(patch.dump(), row.patch.dump()) << row.name;
    const ordered_json applied = courseware::apply(row.before, patch);
    // The canonical texts are compared because apply may leave members in another order than
    // row.after has them.
    EXPECT_EQ(courseware::canonical(applied).value(), courseware::canonical(row.after).value()) << row.name;
  }
  // Patches that are not objects replace the target; a removal inside a
  // missing member leaves an empty object.
  EXPECT_EQ(courseware::apply(courseware_parse(R"({"a":1})"), courseware_parse("7")).dump(), "7");
  // The new member goes behind the existing one. The null has nothing to remove, and it is not
  // stored either.
  EXPECT_EQ(courseware::apply(courseware_parse(R"({"z":1})"), courseware_parse(R"({"a":{"b":null}})")).dump(), R"({"z":1,"a":{}})");
  // An object patch on an array starts from an empty object, so the old element is gone.
  EXPECT_EQ(courseware::apply(courseware_parse("[1]"), courseware_parse(R"({"a":1})")).dump(), R"({"a":1})");
  // Neither input changes.
  const ordered_json target = courseware_parse(R"({"a":{"b":1}})");
  const ordered_json patch = courseware_parse(R"({"a":{"b":null,"c":2}})");
  EXPECT_EQ(courseware::apply(target, patch).dump(), R"({"a":{"c":2}})");
  EXPECT_EQ(target.dump(), R"({"a":{"b":1}})");
}

TEST(CoursewareDocument, ValidateChecksShapeDepthNullAndSize) {
  struct Row {
    const char* name;
    ordered_json value;
    const char* error;  // nullptr: valid
  };
  // The rows also fix which message wins. A value that is no object, or whose path is missing or
  // not text, gets the page error; a path that is text but not allowed gets the format error, as
  // do extra members and data that is no object. The state from empty() is refused too, although a
  // fresh record starts with it.
  const Row rows[] = {
      {"plain state", courseware_state("pages/2.html", {{"step", 1}, {"answers", {"a", "b"}}}), nullptr},
      {"depth 24", courseware_state("a.html", courseware_data_at_depth(24)), nullptr},
      {"depth 25", courseware_state("a.html", courseware_data_at_depth(25)), "课件状态层级过深"},
      {"null in data", courseware_state("a.html", {{"a", {1, nullptr}}}), "课件状态不能包含 null"},
      {"missing path", {{"data", ordered_json::object()}}, "课件页面无效"},
      {"path not text", {{"path", 1}, {"data", ordered_json::object()}}, "课件页面无效"},
      {"not an object", courseware_parse("[1]"), "课件页面无效"},
      {"data an array", courseware_state("a.html", ordered_json::array()), "课件状态格式无效"},
      {"third member", {{"path", "a.html"}, {"data", ordered_json::object()}, {"x", 1}}, "课件状态格式无效"},
      {"empty state", courseware::empty(), "课件状态格式无效"},
      {"bad path", courseware_state("../a.html", ordered_json::object()), "课件状态格式无效"},
  };
  for (const Row& row : rows) {
    const auto result = courseware::validate(row.value);
    if (row.error == nullptr) {
      // The streamed part runs only when the expectation fails, so error() is not asked of a
      // success.
      EXPECT_TRUE(result) << row.name << ": " << result.error();
    } else {
      // An unexpected success turns into an empty string, which differs from each expected message
      // and so fails the row.
      EXPECT_EQ((result ? std::string() : result.error()), row.error) << row.name;
    }
  }
}

TEST(CoursewareDocument, StateOfExactly32768BytesPasses) {
  // {"data":{"t":"…"},"path":"a.html"}
  const std::string frame = R"({"data":{"t":""},"path":"a.html"})";
  // The frame is 33 bytes, so 32735 letters bring the text to 32768. Each x takes one byte and
  // needs no escape, which makes the string's length count one to one.
  const ordered_json at_limit = courseware_state("a.html", {{"t", std::string(courseware::kMaxStateBytes - frame.size(), 'x')}});
  ASSERT_EQ(courseware::canonical(at_limit).value().size(), 32768U);
  EXPECT_TRUE(courseware::validate(at_limit));
  // One letter more gives 32769 bytes; the limit itself is still allowed.
  const ordered_json over = courseware_state("a.html", {{"t", std::string(courseware::kMaxStateBytes - frame.size() + 1, 'x')}});
  EXPECT_EQ(courseware::validate(over).error(), "课件状态超过 32 KB");
}

TEST(CoursewareDocument, ValidPathTable) {
  for (const char* good : {"index.html", "pages/2.html", "a", "中文/页.html"}) {
    EXPECT_TRUE(courseware::valid_path(good)) << good;
  }
  // Refused are empty, absolute and drive paths, empty parts, the parts "." and "..", a trailing
  // slash, backslashes, and fragments or queries.
  for (const char* bad : {"", "/a.html", "a//b.html", "./a.html", "a/../b.html", "a.html#top", "a.html?x=1",
                          "c:/a.html", "a\\b.html", "a/", "a/."}) {
    EXPECT_FALSE(courseware::valid_path(bad)) << bad;
  }
  // The length is passed because a plain C string would end at the NUL and be read as "a", which
  // is a valid path.
  EXPECT_FALSE(courseware::valid_path(std::string_view("a\0b", 3)));
  // The longest path allowed has 512 bytes.
  EXPECT_TRUE(courseware::valid_path(std::string(512, 'a')));
  EXPECT_FALSE(courseware::valid_path(std::string(513, 'a')));
}

TEST(CoursewareDocument, NumberReadsOnlyDecimalText) {
  EXPECT_EQ(courseware::number("42"), 42U);
  EXPECT_EQ(courseware::number("+7"), 7U);
  EXPECT_EQ(courseware::number("18446744073709551615"), 18446744073709551615ULL);
  // Unreadable input gives 0 and no error: empty text, a lone sign, a minus, trailing letters, one
  // more than the largest 64-bit value, and JSON values that are not text, even the number 5.
  for (const ordered_json& other : {ordered_json(""), ordered_json("+"), ordered_json("-1"), ordered_json("1a"),
                                    ordered_json("18446744073709551616"), ordered_json(5), ordered_json(nullptr)}) {
    EXPECT_EQ(courseware::number(other), 0U) << other.dump();
  }
}

TEST(CoursewareDocument, FirstCommitSetsRevisionByAndAt) {
  // Without a "courseware" member the argument yields a fresh record at revision "0". It has no
  // "by" or "at" until a commit succeeds.
  ordered_json record = courseware::record({{"id", "m"}});
  EXPECT_EQ(record.dump(), ordered_json({{"revision", "0"},
                                         {"state", courseware::empty()},
                                         {"hash", courseware::hash(courseware::empty()).value()}})
                               .dump());
  const ordered_json first = courseware_state("index.html", {{"step", 1}});
  ASSERT_TRUE(courseware::commit(record, courseware_command(record, first), kCoursewareStudent, false, courseware_participants(), kCoursewareAt));
  EXPECT_EQ(record.dump(), ordered_json({{"revision", "1"},
                                         {"state", first},
                                         {"hash", courseware::hash(first).value()},
                                         {"by", kCoursewareStudent},
                                         {"at", kCoursewareAt}})
                               .dump());
  // An empty patch with the right hash raises the revision only.
  ASSERT_TRUE(courseware::commit(record, courseware_command(record, first), kCoursewareTeacher, true, courseware_participants(), "later"));
  // Revisions are stored as decimal text, so the expected value is "2" and not 2.
  EXPECT_EQ(record["revision"], "2");
  EXPECT_EQ(record["state"].dump(), first.dump());
  // Author and time follow the latest commit even when the state stays the same.
  EXPECT_EQ(record["by"], kCoursewareTeacher);
  // The time is stored as given; "later" is no timestamp and is still taken.
  EXPECT_EQ(record["at"], "later");
  // A stored record is taken as it stands.
  EXPECT_EQ(courseware::record({{"courseware", record}}).dump(), record.dump());
}

TEST(CoursewareDocument, CommitRefusalsLeaveTheRecordAlone) {
  const ordered_json first = courseware_state("index.html", {{"step", 1}});
  // After the next commit base stands at revision "1" with step 1, and the rows below start from
  // it.
  ordered_json base = courseware::record(ordered_json::object());
  ASSERT_TRUE(courseware::commit(base, courseware_command(base, first), kCoursewareTeacher, true, courseware_participants(), kCoursewareAt));
  const ordered_json good = courseware_command(base, courseware_state("index.html", {{"step", 2}}));
  // Replaces one member and leaves the rest of the good command, including its hash of the step 2
  // state. Rows that change the patch thus carry a hash that does not fit.
  const auto with = [&](const char* key, ordered_json value) {
    ordered_json changed = good;
    changed[key] = std::move(value);
    return changed;
  };
  ordered_json broken_revision = base;
  broken_revision["revision"] = "x7";
  ordered_json last_revision = base;
  // This is the largest 64-bit value, so adding one would wrap around to 0.
  last_revision["revision"] = "18446744073709551615";

  struct Row {
    const char* name;
    ordered_json record;
    ordered_json command;
    std::string sender;
    bool teacher;
    const char* error;
  };
  // The expected messages show the order of checks. The two bad revisions are matched by the
  // command, so they get past the comparison and fail as versions. The invalid new states also
  // have the wrong hash but report their own error, so validation comes before the hash check. A
  // null member in a patch means removal, but one inside an array arrives with the array and
  // reaches validation.
  const Row rows[] = {
      {"second qualifying student", base, good, kCoursewareSecond, false, "老师尚未授权你操作课件"},
      {"revision as a number", base, with("expectedRevision", 1), kCoursewareStudent, false, "课件状态已更新，请重试"},
      {"stale revision", base, with("expectedRevision", "0"), kCoursewareTeacher, true, "课件状态已更新，请重试"},
      {"revision that is no number", broken_revision, with("expectedRevision", "x7"), kCoursewareTeacher, true,
       "课件状态版本无效"},
      {"revision without a successor", last_revision, with("expectedRevision", "18446744073709551615"), kCoursewareTeacher,
       true, "课件状态版本无效"},
      {"patch not an object", base, with("patch", "x"), kCoursewareTeacher, true, "课件状态变化无效"},
      {"patch over 64 KB", base, with("patch", {{"data", {{"t", std::string(70000, 'x')}}}}), kCoursewareTeacher, true,
       "课件状态变化无效"},
      {"new state invalid", base, with("patch", {{"path", "/abs.html"}}), kCoursewareTeacher, true, "课件状态格式无效"},
      {"null cannot be stored", base, with("patch", {{"data", {{"a", {nullptr}}}}}), kCoursewareTeacher, true,
       "课件状态不能包含 null"},
      {"wrong hash", base, with("hash", std::string(64, '0')), kCoursewareTeacher, true, "课件状态校验失败"},
      {"missing hash", base, ordered_json({{"expectedRevision", "1"}, {"patch", good["patch"]}}), kCoursewareTeacher, true,
       "课件状态校验失败"},
  };
  for (const Row& row : rows) {
    // commit changes its first argument, so each row works on a copy and keeps the original to
    // compare with.
    ordered_json record = row.record;
    const auto result = courseware::commit(record, row.command, row.sender, row.teacher, courseware_participants(), kCoursewareAt);
    EXPECT_EQ((result ? std::string() : result.error()), row.error) << row.name;
    // Even a refusal found late, such as a wrong hash, must not leave a partly updated record.
    EXPECT_EQ(record.dump(), row.record.dump()) << row.name;
  }
  // The controller and the teacher both may commit the good command.
  for (const auto& [sender, teacher] : {std::pair{kCoursewareStudent, false}, std::pair{kCoursewareTeacher, true}}) {
    ordered_json record = base;
    EXPECT_TRUE(courseware::commit(record, good, sender, teacher, courseware_participants(), kCoursewareAt)) << sender;
    EXPECT_EQ(record["revision"], "2");
  }
}

}  // namespace
