// The service's records read by the shared rules: exact keys, unknown keys
// skipped, every key required (null never standing in), integers within
// their width, the array form of a record's values, and whole lists failing
// with their first bad element. One table per record family.
#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "control/account.h"
#include "control/course.h"
#include "control/fields.h"
#include "control/invitation.h"
#include "control/members.h"
#include "control/path_segment.h"
#include "control/study/roster.h"
#include "control/study/summaries.h"
#include "kit/json.h"

namespace records_test {

using nlohmann::json;
using namespace quro_core::control;

// Whether `text`, read strictly as one JSON document, reads as a `Record`.
// The strict reader is where a repeated key is refused, as in an answer.
template <class Record>
bool reads(std::string_view text) {
  auto value = quro_core::kit::parse_strict(text);
  // A text refused by the strict reader and a value refused by the record both give false, so a
  // row that expects false doesn't tell which of the two turned it down. The check of the value
  // comes first because a failed parse has nothing to dereference.
  return value && Record::from_json(*value).has_value();
}

// For texts that must read, where the caller wants the fields. GoogleTest's fatal ASSERT macros
// need a function returning void, so this one records failures with EXPECT and still returns
// something: a default Record, which is why Record must be default constructible.
template <class Record>
Record read(std::string_view text) {
  auto value = quro_core::kit::parse_strict(text);
  EXPECT_TRUE(value) << text;
  // After a failed parse a null JSON value stands in, so the record is still asked and the test
  // goes on to its other checks.
  auto record = Record::from_json(value ? *value : json());
  EXPECT_TRUE(record) << text << ": " << (record ? "" : record.error());
  return record ? *record : Record{};
}

// The text is an owned string because some rows join theirs at run time from shared pieces; the
// name can stay a pointer because the rows give it as a literal.
struct Row {
  const char* name;
  std::string text;
  bool reads;
};

// Rows are independent: a mismatch is recorded with its name and text, and the loop goes on to the
// next row.
template <class Record>
void expect_rows(std::initializer_list<Row> rows) {
  for (const Row& row : rows) EXPECT_EQ(reads<Record>(row.text), row.reads) << row.name << ": " << row.text;
}

constexpr const char* kCourse = R"({"id":"c1","title":"识字","teacherIds":["u1","u2"],"status":"active","version":"7"})";
// This is also joined into a list between other elements, so it must stay one complete JSON object
// without a trailing comma.
constexpr const char* kLesson =
    R"({"id":"l1","courseId":"c1","title":"第一课","startsAt":"2030-03-01T09:00:00+08:00","endsAt":"2030-03-01T10:00:00+08:00","timeZone":"Asia/Shanghai","status":"scheduled","version":"3"})";
constexpr const char* kInvitation =
    R"({"id":"i1","tenantId":"t1","title":"星星学堂","inviterName":"王老师","role":"teacher","expiresAt":"2030-01-01T00:00:00Z"})";

TEST(CourseAndLessonRecords, AcceptAndRefuseByTheSharedRules) {
  // Nothing is converted: the version 7 is refused while "7" reads. With "Id" the key is skipped
  // as unknown, which leaves the required "id" missing. The array form takes exactly five values,
  // so four and six both fail. Empty texts and an empty teacher list count as present.
  expect_rows<Course>({
      {"object", kCourse, true},
      {"extra nested key", R"({"id":"c","title":"t","teacherIds":[],"status":"s","version":"v","x":{"y":[1]}})", true},
      {"empty teachers", R"({"id":"c","title":"t","teacherIds":[],"status":"s","version":"v"})", true},
      {"teachers null", R"({"id":"c","title":"t","teacherIds":null,"status":"s","version":"v"})", false},
      {"teacher not text", R"({"id":"c","title":"t","teacherIds":["a",1],"status":"s","version":"v"})", false},
      {"version number", R"({"id":"c","title":"t","teacherIds":[],"status":"s","version":7})", false},
      {"version digits", R"({"id":"c","title":"t","teacherIds":[],"status":"s","version":"7"})", true},
      {"status null", R"({"id":"c","title":"t","teacherIds":[],"status":null,"version":"v"})", false},
      {"title twice, equal", R"({"id":"c","title":"t","title":"t","teacherIds":[],"status":"s","version":"v"})", false},
      {"Id in other case", R"({"Id":"c","title":"t","teacherIds":[],"status":"s","version":"v"})", false},
      {"empty texts", R"({"id":"","title":"","teacherIds":[""],"status":"","version":""})", true},
      {"array of five", R"(["c","t",["u"],"s","v"])", true},
      {"array of four", R"(["c","t",["u"],"s"])", false},
      {"array of six", R"(["c","t",["u"],"s","v","x"])", false},
      {"text", R"("c")", false},
      {"null", "null", false},
  });
  // Dates are plain text at this level: "soon" reads as a start time, so a successful read says
  // nothing about whether the times can be parsed.
  expect_rows<Lesson>({
      {"object", kLesson, true},
      {"without timeZone", R"({"id":"l","courseId":"c","title":"t","startsAt":"s","endsAt":"e","status":"s","version":"v"})",
       false},
      {"startsAt no date", R"({"id":"l","courseId":"c","title":"t","startsAt":"soon","endsAt":"e","timeZone":"z","status":"s","version":"v"})",
       true},
      {"array of eight", R"(["l","c","t","s","e","z","s","v"])", true},
      {"array of seven", R"(["l","c","t","s","e","z","s"])", false},
  });
  const Course course = read<Course>(kCourse);
  EXPECT_EQ(course.teacher_ids, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(course.version, "7");
  // The array form goes by position: id, title, teacherIds, status, version. The five values
  // differ from one another, so two swapped members would show in the comparison.
  EXPECT_EQ(read<Course>(R"(["c","t",["u"],"s","v"])"), (Course{"c", "t", {"u"}, "s", "v"}));
  // Texts must arrive unchanged: the blanks around the id are not trimmed, the capital S of the
  // status is not folded, and an empty end time stays empty.
  const Lesson lesson = read<Lesson>(R"({"id":" l ","courseId":"c","title":"T","startsAt":"soon","endsAt":"","timeZone":"z","status":"S","version":"1"})");
  EXPECT_EQ(lesson.id, " l ");
  EXPECT_EQ(lesson.starts_at, "soon");
  EXPECT_EQ(lesson.ends_at, "");
  EXPECT_EQ(lesson.status, "S");
}

TEST(CourseAndLessonRecords, AListFailsWithItsFirstBadRecord) {
  // The bad element has an id but lacks the other required keys, and it stands between two good
  // lessons, so neither a good start nor a good end lets the list through.
  const json lessons = json::parse(std::string("[") + kLesson + "," + R"({"id":"x"})" + "," + kLesson + "]");
  EXPECT_FALSE(Fields::read_list<Lesson>(lessons, "lessons"));
  // An empty array is a valid list of nothing, while an empty object is not a list at all.
  EXPECT_TRUE(Fields::read_list<Lesson>(json::array(), "lessons"));
  EXPECT_FALSE(Fields::read_list<Lesson>(json::object(), "lessons"));
}

TEST(InvitationAndAccountRecords, AcceptAndRefuseByTheSharedRules) {
  // "tenantID" differs from "tenantId" in one letter's case and is therefore a missing key. The
  // values are not judged: a tenant that is no UUID, the role "owner" and the expiry "1999" all
  // read, so reading a record does not show that the invitation is still usable.
  expect_rows<PendingInvitation>({
      {"object", kInvitation, true},
      {"extra nested key", R"({"id":"i","tenantId":"t","title":"x","inviterName":"n","role":"r","expiresAt":"e","more":{"a":1}})",
       true},
      {"without expiresAt", R"({"id":"i","tenantId":"t","title":"x","inviterName":"n","role":"r"})", false},
      {"inviterName null", R"({"id":"i","tenantId":"t","title":"x","inviterName":null,"role":"r","expiresAt":"e"})", false},
      {"inviterName empty", R"({"id":"i","tenantId":"t","title":"x","inviterName":"","role":"r","expiresAt":"e"})", true},
      {"role twice", R"({"id":"i","tenantId":"t","title":"x","inviterName":"n","role":"r","role":"r","expiresAt":"e"})", false},
      {"tenantID", R"({"id":"i","tenantID":"t","title":"x","inviterName":"n","role":"r","expiresAt":"e"})", false},
      {"tenant no UUID, past, odd role", R"({"id":"i","tenantId":"x","title":"x","inviterName":"n","role":"owner","expiresAt":"1999"})",
       true},
      {"array of six", R"(["i","t","x","n","r","e"])", true},
      {"array of five", R"(["i","t","x","n","r"])", false},
      {"array of seven", R"(["i","t","x","n","r","e","f"])", false},
  });
  // This piece and the next are bare members without outer braces, so a row can join them with
  // commas and add or leave out a key before it closes the object.
  const std::string user = R"("user":{"id":"u1","displayName":"李雷"})";
  // One membership is written as an object and the other as an array; both forms may stand in the
  // same list.
  const std::string members = R"("memberships":[{"tenantId":"t1","role":"teacher"},["t2","student"]])";
  // The same rules hold inside nested records, and one bad inner value refuses the whole account:
  // the invitation without a title sits between two complete ones and still fails it. In the array
  // form the user is itself an array, ["u","n"], followed by the two lists.
  expect_rows<Account>({
      {"object", "{" + user + "," + members + R"(,"invitations":[)" + kInvitation + "]}", true},
      {"extra key", "{" + user + "," + members + R"(,"invitations":[],"plan":{"x":1}})", true},
      {"without invitations", "{" + user + "," + members + "}", false},
      {"invitations null", "{" + user + "," + members + R"(,"invitations":null})", false},
      {"displayName null", R"({"user":{"id":"u","displayName":null},"memberships":[],"invitations":[]})", false},
      {"membership role number", R"({"user":{"id":"u","displayName":"n"},"memberships":[{"tenantId":"t","role":1}],"invitations":[]})",
       false},
      {"second invitation lacks title",
       "{" + user + R"(,"memberships":[],"invitations":[)" + kInvitation +
           R"(,{"id":"i","tenantId":"t","inviterName":"n","role":"r","expiresAt":"e"},)" + kInvitation + "]}",
       false},
      {"array form", R"([["u","n"],[],[]])", true},
  });
  const Account account = read<Account>("{" + user + "," + members + R"(,"invitations":[)" + kInvitation + "]}");
  EXPECT_EQ(account.user, (User{"u1", "李雷"}));
  EXPECT_EQ(account.memberships, (std::vector<Membership>{{"t1", "teacher"}, {"t2", "student"}}));
  // Fatal on purpose: the next line indexes the first invitation, which would be out of bounds in
  // an empty list.
  ASSERT_EQ(account.invitations.size(), 1u);
  EXPECT_EQ(account.invitations[0].inviter_name, "王老师");
}

TEST(MemberRecords, AcceptAndRefuseByTheSharedRules) {
  const std::string enrollment = R"({"userId":"u","role":"student","status":"removed","version":"4"})";
  // The text "true" does not pass for a boolean, and the number 4 inside the enrollment refuses
  // the member around it. The extra keys are skipped at both levels, inside the enrollment and
  // beside it.
  expect_rows<members::CourseMember>({
      {"object", R"({"enrollment":)" + enrollment + R"(,"displayName":"n","accountAvailable":false})", true},
      {"extra keys", R"({"enrollment":{"userId":"u","role":"r","status":"s","version":"v","x":1},"displayName":"n","accountAvailable":true,"y":[]})",
       true},
      {"without accountAvailable", R"({"enrollment":)" + enrollment + R"(,"displayName":"n"})", false},
      {"accountAvailable text", R"({"enrollment":)" + enrollment + R"(,"displayName":"n","accountAvailable":"true"})", false},
      {"displayName null", R"({"enrollment":)" + enrollment + R"(,"displayName":null,"accountAvailable":true})", false},
      {"numeric version", R"({"enrollment":{"userId":"u","role":"r","status":"s","version":4},"displayName":"n","accountAvailable":true})",
       false},
      {"array form", R"([["u","student","active","1"],"n",true])", true},
  });
  const auto member = read<members::CourseMember>(R"({"enrollment":)" + enrollment +
                                                  R"(,"displayName":"韩梅梅","accountAvailable":false})");
  EXPECT_EQ(member.enrollment, (members::Enrollment{"u", "student", "removed", "4"}));
  EXPECT_FALSE(member.account_available);
}

// Six different numbers, so that counts read into the wrong members would show when the whole
// record is compared.
constexpr const char* kCounts = R"({"stable":1,"new":2,"due":3,"failed":4,"lost":5,"untested":6})";

// The extra members go in right before the closing brace, so the argument must be empty or begin
// with a comma, as in ,"bankId":null. The rest leaves out bankId.
std::string literacy_with(std::string_view members) {
  return std::string(R"({"bankTitle":"一年级","size":300,"tested":120,"counts":)") + kCounts +
         R"(,"stableGainedSince":-3,"testsSince":2)" + std::string(members) + "}";
}

TEST(RosterSummaries, AcceptAndRefuseByTheSharedRules) {
  using namespace quro_core::control::study;
  // Here startsAt is an integer, unlike the text of the same name in a Lesson. The value
  // 1700000000000 does not fit in 32 bits, so the field needs a wider type.
  expect_rows<NextLesson>({
      {"object", R"({"lessonId":"l","title":"t","startsAt":1700000000000})", true},
      {"without startsAt", R"({"lessonId":"l","title":"t"})", false},
      {"startsAt as RFC 3339", R"({"lessonId":"l","title":"t","startsAt":"2030-01-01T00:00:00Z"})", false},
      {"LessonId", R"({"LessonId":"l","title":"t","startsAt":1})", false},
      {"array of three", R"(["l","t",1])", true},
      {"array of two", R"(["l","t"])", false},
      {"array of four", R"(["l","t",1,2])", false},
  });
  expect_rows<LastClass>({
      {"attended false", R"({"startedAt":1,"attended":false})", true},
      {"attended number", R"({"startedAt":1,"attended":1})", false},
  });
  // The counts are unsigned 32-bit: 4294967295 is the last value accepted, and 4294967296 and -1
  // are refused instead of wrapping round. 2.0 is refused too, although its value is whole,
  // because it is written as a floating-point number.
  expect_rows<HomeworkCounts>({
      {"any order", R"({"givenSinceHandedIn":5,"open":2,"toReview":1,"givenSince":4,"overdue":3})", true},
      {"open -1", R"({"toReview":0,"open":-1,"overdue":0,"givenSince":0,"givenSinceHandedIn":0})", false},
      {"open 2^32", R"({"toReview":0,"open":4294967296,"overdue":0,"givenSince":0,"givenSinceHandedIn":0})", false},
      {"open 2^32-1", R"({"toReview":0,"open":4294967295,"overdue":0,"givenSince":0,"givenSinceHandedIn":0})", true},
      {"open 2.0", R"({"toReview":0,"open":2.0,"overdue":0,"givenSince":0,"givenSinceHandedIn":0})", false},
      {"open text", R"({"toReview":0,"open":"2","overdue":0,"givenSince":0,"givenSinceHandedIn":0})", false},
      {"open twice", R"({"toReview":0,"open":1,"open":1,"overdue":0,"givenSince":0,"givenSinceHandedIn":0})", false},
  });
  expect_rows<Counts>({
      {"all six", kCounts, true},
      {"without untested", R"({"stable":1,"new":2,"due":3,"failed":4,"lost":5})", false},
      {"array of six", "[1,2,3,4,5,6]", true},
  });
  // bankId may be absent but not null. The array form cannot leave it out and takes seven values
  // with bankId first. stableGainedSince is signed, so -3 reads while 2147483648 is one past its
  // largest value; testsSince refuses -3.
  expect_rows<Literacy>({
      {"without bankId", literacy_with(""), true},
      {"bankId null", literacy_with(R"(,"bankId":null)"), false},
      {"stableGainedSince 2^31", R"({"bankTitle":"b","size":1,"tested":1,"counts":[0,0,0,0,0,0],"stableGainedSince":2147483648,"testsSince":0})",
       false},
      {"testsSince -3", R"({"bankTitle":"b","size":1,"tested":1,"counts":[0,0,0,0,0,0],"stableGainedSince":0,"testsSince":-3})",
       false},
      {"empty object", "{}", false},
      {"array of seven", R"(["k","b",1,1,[0,0,0,0,0,0],-1,0])", true},
      {"array without values", "[]", false},
  });
  // Numbers are not checked against one another: 5 attended out of 3 classes still reads.
  expect_rows<Week>({
      {"object", R"({"classes":3,"attended":5,"missed":1,"extra":{"a":[1]}})", true},
      {"missed null", R"({"classes":3,"attended":5,"missed":null})", false},
  });
  // The keys come in another order than the members, and the result 1 to 5 shows that values are
  // placed by key, not by position.
  EXPECT_EQ(read<HomeworkCounts>(R"({"givenSinceHandedIn":5,"open":2,"toReview":1,"givenSince":4,"overdue":3})"),
            (HomeworkCounts{1, 2, 3, 4, 5}));
  const Literacy literacy = read<Literacy>(literacy_with(""));
  EXPECT_EQ(literacy.bank_id, "");
  EXPECT_EQ(literacy.stable_gained_since, -3);
  EXPECT_EQ(literacy.counts, (Counts{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(read<Literacy>(R"(["k","b",1,2,[0,0,0,0,0,0],-1,0])").bank_id, "k");
}

TEST(RosterSummaries, StatusReadsItsTextOrItsOneKeyObject) {
  using namespace quro_core::control::study;
  struct StatusRow {
    const char* text;
    std::optional<Status> status;
  };
  // The text must match exactly, so "Due" fails. The object form needs one known key with null as
  // its value: {"due":1}, two keys and no key are all refused, and so is a bare number.
  const StatusRow rows[] = {
      {R"("due")", Status::Due},           {R"("stable")", Status::Stable},  {R"("untested")", Status::Untested},
      {R"({"due":null})", Status::Due},    {R"({"new":null})", Status::New}, {R"("Due")", std::nullopt},
      {R"("known")", std::nullopt},        {R"({"due":1})", std::nullopt},   {R"({"due":null,"new":null})", std::nullopt},
      {R"({})", std::nullopt},             {"2", std::nullopt},              {"null", std::nullopt},
  };
  for (const StatusRow& row : rows) {
    // The plain parser throws on malformed text, so a row here must be valid JSON even when it
    // expects no status.
    auto status = read_status(json::parse(row.text));
    // The result is turned into an optional so that one comparison covers both outcomes; the error
    // text of a refusal is not checked.
    EXPECT_EQ(status ? std::optional(*status) : std::nullopt, row.status) << row.text;
  }
  EXPECT_EQ(status_text(Status::New), "new");
}

TEST(RosterSummaries, LiteracyReadsFlattenedInItsHost) {
  using quro_core::control::study::Literacy;
  auto host = quro_core::kit::parse_strict(
      std::string(R"({"medianRightMs":900,"chars":[],"review":[],"tests":[],"bankTitle":"b","size":3,"tested":2,"counts":)") +
      kCounts + R"(,"stableGainedSince":1,"testsSince":0,"belongsToNeither":{"x":1}})");
  ASSERT_TRUE(host);
  // The literacy keys lie beside the host's own, not in an object of their own. Reading picks them
  // out and passes over the others, such as medianRightMs and belongsToNeither.
  auto literacy = Literacy::from_flattened(*host);
  ASSERT_TRUE(literacy) << literacy.error();
  EXPECT_EQ(literacy->bank_id, "");
  EXPECT_EQ(literacy->size, 3u);
  // A host without the literacy keys is a failure, not an empty Literacy, and the array form is
  // not accepted here.
  EXPECT_FALSE(Literacy::from_flattened(json::parse(R"({"medianRightMs":900,"chars":[]})")));
  EXPECT_FALSE(Literacy::from_flattened(json::array()));
  // A literacy key given twice is refused where the host is read.
  EXPECT_FALSE(quro_core::kit::parse_strict(R"({"size":1,"size":1})"));
}

TEST(RosterRecords, AcceptAndRefuseByTheSharedRules) {
  using namespace quro_core::control::study;
  const std::string homework = R"("homework":{"toReview":0,"open":0,"overdue":0,"givenSince":0,"givenSinceHandedIn":0})";
  // Opens a student object and ends with a comma, so a row must add at least one member and the
  // closing brace, as in student_start + homework + ,"stars":2}.
  const std::string student_start = R"({"userId":"s1","displayName":"小明","courses":[{"id":"c","title":"t","teachers":[{"userId":"u","displayName":"王"}]}],)";
  auto roster_of = [](const std::string& student) {
    return R"({"since":1700000000000,"week":{"classes":1,"attended":2,"missed":0},"students":[)" + student + "]}";
  };
  // nextLesson, lastClass and literacy may be absent or null, but homework and courses may not be
  // null. A literacy that is present must be complete, so {} refuses the roster. stars is signed
  // and accepts -1, yet still refuses 2.0.
  expect_rows<Roster>({
      {"no students", R"({"since":0,"week":{"classes":0,"attended":0,"missed":0},"students":[]})", true},
      {"optional members absent", roster_of(student_start + homework + R"(,"stars":2})"), true},
      {"optional members null",
       roster_of(student_start + homework + R"(,"stars":2,"nextLesson":null,"lastClass":null,"literacy":null})"), true},
      {"without homework", roster_of(student_start + R"("stars":2})"), false},
      {"homework null", roster_of(student_start + R"("homework":null,"stars":2})"), false},
      {"without stars", roster_of(student_start + homework + "}"), false},
      {"stars 2.0", roster_of(student_start + homework + R"(,"stars":2.0})"), false},
      {"stars -1", roster_of(student_start + homework + R"(,"stars":-1})"), true},
      {"courses null", roster_of(R"({"userId":"s","displayName":"d","courses":null,)" + homework + R"(,"stars":0})"), false},
      {"course with code", roster_of(R"({"userId":"s","displayName":"d","courses":[{"id":"c","title":"t","teachers":[],"code":"X"}],)" +
                                     homework + R"(,"stars":0})"),
       true},
      {"course without teachers", roster_of(R"({"userId":"s","displayName":"d","courses":[{"id":"c","title":"t"}],)" + homework +
                                            R"(,"stars":0})"),
       false},
      {"userId twice", roster_of(R"({"userId":"s","userId":"s","displayName":"d","courses":[],)" + homework + R"(,"stars":0})"),
       false},
      {"literacy empty object", roster_of(student_start + homework + R"(,"stars":2,"literacy":{}})"), false},
      {"array of three", R"([5,{"classes":0,"attended":0,"missed":0},[]])", true},
      {"array of two", R"([5,{"classes":0,"attended":0,"missed":0}])", false},
  });
  const Roster roster = read<Roster>(roster_of(student_start + homework + R"(,"stars":-1,"literacy":null})"));
  ASSERT_EQ(roster.students.size(), 1u);
  EXPECT_EQ(roster.students[0].stars, -1);
  // literacy was given as null and nextLesson was left out; both end as an empty optional, so a
  // reader cannot tell the two apart.
  EXPECT_FALSE(roster.students[0].literacy);
  EXPECT_FALSE(roster.students[0].next_lesson);
}

TEST(RosterRecords, TaughtByComparesUserIdsExactly) {
  using quro_core::control::study::StudyCourse;
  const StudyCourse course = read<StudyCourse>(
      R"({"id":"c","title":"t","teachers":[{"userId":"a","displayName":"甲"},{"userId":"Bee","displayName":"乙"},{"userId":"c","displayName":"丙"}]})");
  struct TaughtRow {
    const char* user;
    bool taught;
  };
  // "Bee" is the second of three teachers, so the search must go past the first. The others fail
  // for different reasons: letter case, a display name in place of an id, an empty text and a mere
  // prefix.
  for (const TaughtRow& row : {TaughtRow{"Bee", true}, TaughtRow{"bee", false}, TaughtRow{"乙", false},
                               TaughtRow{"", false}, TaughtRow{"Be", false}}) {
    EXPECT_EQ(course.taught_by(row.user), row.taught) << row.user;
  }
  EXPECT_FALSE(read<StudyCourse>(R"({"id":"c","title":"t","teachers":[]})").taught_by("a"));
}

TEST(PathSegments, EncodeEveryByteButTheUnreservedOnes) {
  struct SegmentRow {
    const char* id;
    std::optional<std::string> segment;
  };
  // Escaping goes byte by byte with upper-case hex digits: the one character 学 is three UTF-8
  // bytes and becomes %E5%AD%A6. The percent sign is escaped as well, or an id containing one
  // could be decoded into something else. "." and ".." give no segment because URL resolution
  // treats them as steps in the path, while "..." is an ordinary name.
  const SegmentRow rows[] = {
      {"3f1c-AZ_az.09~", "3f1c-AZ_az.09~"},
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"100%", "100%25"},
      {"学", "%E5%AD%A6"},
      {"...", "..."},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
  };
  for (const SegmentRow& row : rows) EXPECT_EQ(path_segment(row.id), row.segment) << row.id;
}

}  // namespace records_test
