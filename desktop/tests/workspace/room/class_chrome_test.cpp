// The class window's derived lists and its session chrome, as functions
// over room states written as JSON: the star table, the tiles, the
// end-of-class summary, the status line with its clock, hint and recording
// suffix, the notice, the tri-state fields and the recording sizes.
#include "workspace/room/class_chrome.h"
#include "workspace/room/panel_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::room::State;
using workspace::room::ChromeInputs;
using workspace::room::RecordingFacts;

// A room of a teacher "t" and the students "s1" (2 stars, hand up) and "s2"
// (left), seen by `me`.
State class_of(const std::string& me, const ordered_json& session = {{"status", "live"}}) {
  // Only room and participant are filled in. The flags live, busy, ending and link_lost and the
  // error text keep State's defaults, and a test that needs another value sets it on its own copy.
  // Cases that leave the flags alone expect a live, connected class.
  State state;
  // Many expectations below hang on details of this text. The hand of s2 is raised as the text
  // "true", which is no JSON bool and so counts as not raised. The first binding of s1 has the
  // number 7 as its user, so s1 ends up without a media user although a later binding has a text
  // one. s1 may write but has no canEditMaterials, which leaves can_operate false. Changing any of
  // these breaks tests far from here.
  state.room = ordered_json::parse(R"({
    "participants": [
      {"id": "t", "role": "teacher", "status": "present", "canWriteBoard": true, "canEditMaterials": true},
      {"id": "s1", "role": "student", "status": "present", "canPublishAudio": true, "canPublishVideo": false,
       "canWriteBoard": true},
      {"id": "s2", "role": "student", "status": "left"}
    ],
    "rewards": [{"participantId": "s1", "count": "2"}, {"participantId": "s2", "count": "0"}],
    "hands": [{"participantId": "s1", "raised": true}, {"participantId": "s2", "raised": "true"}],
    "mediaPlan": {"bindings": [{"participantId": "t", "vendorUserId": "u-t"}, {"participantId": "s1", "vendorUserId": 7},
                               {"participantId": "s1", "vendorUserId": "u-s1-late"}]}
  })");
  // The session is replaced as a whole, so a test that passes just a status has no clockOrigin,
  // policy or recording flag. The cases below then expect no clock, a shared class and no
  // recording suffix.
  state.room["session"] = session;
  // The participant is taken from the room at this moment. Tests that later edit a right in
  // state.room do not change state.participant, and the status line's hint is expected to follow
  // the room's entry. An id that is not in the list would leave the participant at its default.
  for (const auto& entry : state.room["participants"]) {
    if (entry["id"] == me) state.participant = entry;
  }
  return state;
}

// The table holds one entry per participant, in the order of the room's list, with 0 where no
// usable reward is found. A count has to be JSON text that reads as an unsigned 64-bit decimal;
// the other shapes tried here give 0 instead of an error.
TEST(StarTable, FirstRewardPerParticipantReadAsDecimalText) {
  struct Case {
    const char* label;
    ordered_json rewards;
    std::uint64_t s1, s2;
  };
  // Builds a rewards list with a single entry for s1. The explicit array() keeps the result a list
  // around that one object, which is the shape star_table reads.
  auto reward = [](ordered_json count) { return ordered_json::array({{{"participantId", "s1"}, {"count", count}}}); };
  // The upper bound is tested from both sides: 18446744073709551615 is 2^64-1 and is kept, while
  // one more gives 0, neither wrapped nor held at the greatest. A leading plus is accepted, so
  // "+7" is 7, but "3.0" is refused as a whole and not cut down to 3. Where s1 has two entries the
  // first gives 1; the 9 is neither added nor preferred.
  const Case cases[] = {
      {"a text 3", reward("3"), 3, 0},
      {"the number 3", reward(3), 0, 0},
      {"plus sign", reward("+7"), 7, 0},
      {"minus sign", reward("-1"), 0, 0},
      {"decimal point", reward("3.0"), 0, 0},
      {"empty", reward(""), 0, 0},
      {"21 digits", reward("184467440737095516150"), 0, 0},
      {"above 2^64-1", reward("18446744073709551616"), 0, 0},
      {"the greatest", reward("18446744073709551615"), 18446744073709551615ull, 0},
      {"two entries: the first counts",
       ordered_json::parse(R"([{"participantId":"s1","count":"1"},{"participantId":"s1","count":"9"}])"), 1, 0},
      {"an unknown id is ignored", ordered_json::parse(R"([{"participantId":"x","count":"5"}])"), 0, 0},
      {"not an array", ordered_json{{"s1", "3"}}, 0, 0},
  };
  for (const auto& c : cases) {
    // The participants are the same two in every case, so the table has two entries even when the
    // rewards are no array or name an unknown id.
    ordered_json room{{"participants", ordered_json::parse(R"([{"id":"s1"},{"id":"s2"}])")}, {"rewards", c.rewards}};
    const auto table = workspace::room::star_table(room);
    ASSERT_EQ(table.size(), 2u) << c.label;
    EXPECT_EQ(table[0], (workspace::room::Star{"s1", c.s1})) << c.label;
    EXPECT_EQ(table[1], (workspace::room::Star{"s2", c.s2})) << c.label;
    // s2 is 0 in each row, so the expected sum stays within 64 bits even beside the greatest
    // count.
    EXPECT_EQ(workspace::room::total_stars(table), c.s1 + c.s2) << c.label;
  }
}

TEST(StarTable, IdsOfAnyJsonTypeCompareAsJsonAndOddShapesGiveNothing) {
  // Ids are compared as JSON values and not as text: 1 matches 1 but not "1", and [1] matches [1].
  // A missing id reads as null on both sides, so the reward without a participantId goes to the
  // participant without an id and also to the bare 5, giving both of them 6.
  const ordered_json room = ordered_json::parse(R"({
    "participants": [{"id": 1}, {"id": "1"}, {"role": "student"}, {"id": [1]}, 5],
    "rewards": [{"participantId": 1, "count": "4"}, {"count": "6"}, {"participantId": [1], "count": "8"}]
  })");
  const auto table = workspace::room::star_table(room);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0].count, 4u);
  EXPECT_EQ(table[1].count, 0u) << "the text \"1\" is not the number 1";
  EXPECT_EQ(table[2], (workspace::room::Star{nullptr, 6})) << "a missing id compares as null";
  EXPECT_EQ(table[3].count, 8u);
  EXPECT_EQ(table[4], (workspace::room::Star{nullptr, 6})) << "a participant that is no object has a null id";
  EXPECT_EQ(workspace::room::stars_of(table, "nobody"), 0u);
  // A room that is null, lacks participants or holds something other than a list there gives an
  // empty table, so callers need no check of their own before asking.
  for (const ordered_json& odd : {ordered_json(nullptr), ordered_json::object(), ordered_json{{"participants", "all"}},
                                  ordered_json{{"participants", 3}}}) {
    EXPECT_TRUE(workspace::room::star_table(odd).empty()) << odd.dump();
  }

  // A thousand participants of every JSON type: one entry each, no crash.
  ordered_json many{{"participants", ordered_json::array()}, {"rewards", ordered_json::array()}};
  const ordered_json kinds[] = {nullptr, true, 3, -4, 2.5, "x", ordered_json::array(), ordered_json::object()};
  // Eight kinds over 1000 rounds repeat each id 125 times. Expecting 1000 entries shows that equal
  // ids are not merged, and that an id of any JSON type still gets its entry.
  for (int i = 0; i < 1000; ++i) {
    many["participants"].push_back({{"id", kinds[i % 8]}, {"status", "present"}});
    many["rewards"].push_back({{"participantId", kinds[i % 8]}, {"count", "1"}});
  }
  EXPECT_EQ(workspace::room::star_table(many).size(), 1000u);
  // No participant is set for the window here, so the tiles have to be built without an own id to
  // compare with. All thousand are present, hence as many tiles as table entries.
  State state;
  state.room = many;
  EXPECT_EQ(workspace::room::participant_tiles(state, workspace::room::star_table(many)).size(), 1000u);
}

TEST(ParticipantTiles, PresentParticipantsWithNamesRightsBindingsAndHands) {
  // The same room is looked at by the teacher and by the student. Only the labels depend on who
  // looks; rights, stars, hands and media users must come out equal both times.
  for (const std::string me : {"t", "s1"}) {
    const State state = class_of(me);
    const auto tiles = workspace::room::participant_tiles(state, workspace::room::star_table(state.room));
    // Later lines index tiles[0] and tiles[1], so a wrong size has to stop the test here. The
    // order is that of the room's list, the teacher first.
    ASSERT_EQ(tiles.size(), 2u) << "the student who left has no tile";
    const auto& teacher = tiles[0];
    const auto& student = tiles[1];
    EXPECT_EQ(teacher.label, me == "t" ? "我" : "老师") << me;
    EXPECT_EQ(student.label, me == "s1" ? "我" : "学生") << me;
    EXPECT_EQ(teacher.media_user, "u-t");
    EXPECT_EQ(student.media_user, "") << "the first binding has no text user";
    EXPECT_EQ(student.participant_id, "s1");
    EXPECT_EQ(student.stars, 2u);
    EXPECT_TRUE(teacher.is_teacher);
    EXPECT_FALSE(student.is_teacher);
    EXPECT_TRUE(student.can_audio);
    EXPECT_FALSE(student.can_video);
    EXPECT_FALSE(student.can_operate) << "writing without the materials is no board right";
    EXPECT_TRUE(teacher.can_operate);
    EXPECT_TRUE(student.hand_raised);
    EXPECT_FALSE(teacher.hand_raised);
  }
  // Without bindings and ids that are no text.
  State state;
  // An id of 4 gives an empty participant_id, because just a text id is carried over, and a
  // bindings value that is no list gives no media user. The participant still has a tile, and its
  // label falls back on the role since the window has no own id.
  state.room = ordered_json::parse(R"({"participants": [{"id": 4, "status": "present", "role": "teacher"}],
                                       "mediaPlan": {"bindings": "none"}})");
  const auto tiles = workspace::room::participant_tiles(state, {});
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].participant_id, "");
  EXPECT_EQ(tiles[0].media_user, "");
  EXPECT_EQ(tiles[0].label, "老师");
}

TEST(StarSummary, EveryStudentOfAnEndedSharedClass) {
  const ordered_json ended{{"status", "ended"}};
  struct Case {
    const char* label;
    State state;
    std::vector<std::string> summary;
    std::string banner;
  };
  // A policy with maxParticipants 1 makes the room a free board. Its participants still include s1
  // with 2 stars, so the empty summary expected below comes from the policy and not from a lack of
  // students.
  State solo = class_of("t", {{"status", "ended"}, {"policy", {{"maxParticipants", 1}}}});
  State none = class_of("t", ended);
  // The list is cut down to the teacher while the rewards still name s1 and s2. The summary must
  // therefore follow the participants; one that walked the rewards would still produce two lines.
  none.room["participants"] = ordered_json::array({none.room["participants"][0]});
  // A student who has left is still summed up, which is why s2 appears with 0. The one who looks
  // is addressed as "你", others as "学生", in the order of the room's list. A class still running
  // has an empty summary, yet ended_text on that empty list gives the bare banner: it does not
  // look at the state, so the caller decides when to show it.
  const Case cases[] = {
      {"the student who holds 2", class_of("s1", ended), {"你本节课获得 2 颗小星星", "学生获得 0 颗小星星"},
       "本节课已结束 · 你本节课获得 2 颗小星星 · 学生获得 0 颗小星星"},
      {"the teacher", class_of("t", ended), {"学生获得 2 颗小星星", "学生获得 0 颗小星星"},
       "本节课已结束 · 学生获得 2 颗小星星 · 学生获得 0 颗小星星"},
      {"no student", none, {}, "本节课已结束"},
      {"a free board", solo, {}, "本节课已结束"},
      {"still running", class_of("t"), {}, "本节课已结束"},
  };
  for (const auto& c : cases) {
    const auto summary = workspace::room::star_summary(c.state, workspace::room::star_table(c.state.room));
    EXPECT_EQ(summary, c.summary) << c.label;
    EXPECT_EQ(workspace::room::ended_text(summary), c.banner) << c.label;
  }
}

TEST(ChromeStatusLine, BaseTextClockHintAndRecordingSuffix) {
  // The same instant as the clockOrigin text in `running`. The two must be changed together, or
  // every expected clock below shifts.
  const auto origin = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 8h;
  // Time is passed in and never read from the system clock, so a case's elapsed seconds are
  // exactly the distance from the origin. A negative value puts the present before the class
  // began.
  auto at = [&](std::chrono::seconds later) { return quro_core::kit::WallTime(origin + later); };
  const ordered_json running{{"status", "live"}, {"clockOrigin", "2026-12-15T08:00:00Z"}};
  // The session is taken by value, so `running` stays as it is for the other cases and calls can
  // be nested to set two keys. An existing key is overwritten, which is how a clockOrigin is
  // swapped for a malformed one.
  auto with = [](ordered_json session, const char* key, ordered_json value) {
    session[key] = std::move(value);
    return session;
  };
  State cut = class_of("t", running);
  cut.live = false;
  // Ended and cut off at once: the text about the end has to win, since there is nothing left to
  // reconnect to.
  State cut_ended = class_of("t", {{"status", "ended"}});
  cut_ended.live = false;
  State silent = class_of("t", running);
  silent.link_lost = true;
  State silent_student = class_of("s1", running);
  silent_student.link_lost = true;
  State silent_ended = class_of("t", {{"status", "ended"}});
  silent_ended.link_lost = true;
  // Three conditions meet here: a free board, an ended session and a closed connection. The free
  // board's own text is expected before either of the others is considered.
  State solo = class_of("t", {{"status", "ended"}, {"policy", {{"maxParticipants", 1}}}});
  solo.live = false;
  State student_ended = class_of("s1", {{"status", "ended"}});
  State ending = class_of("s1", {{"status", "ending"}});
  // The session already says ended while the handshake's flag is still up. The flag wins, so the
  // line stays at "正在下课…" until it drops.
  State handshake = class_of("t", {{"status", "ended"}});
  handshake.ending = true;
  State reader = class_of("s1", running);
  // Rights are set on the room's entry for s1, index 1 in the fixture. Here canWriteBoard becomes
  // the text "true", which is no JSON bool and so no right; with the materials alone the hint is
  // "可操作课件".
  reader.room["participants"][1]["canEditMaterials"] = true;
  reader.room["participants"][1]["canWriteBoard"] = "true";
  State operator_ = class_of("s1", running);
  operator_.room["participants"][1]["canEditMaterials"] = true;
  State locked = class_of("s1", running);
  // Erasing the key tests a missing right, which must count as refused. The fixture gives s1 no
  // canEditMaterials either, so neither right remains.
  locked.room["participants"][1].erase("canWriteBoard");
  struct Case {
    const char* label;
    State state;
    std::chrono::seconds elapsed;
    std::string text;
  };
  // The clock drops the hour until it is needed: 75 s is 01:15, 3599 s is 59:59, 3600 s is
  // 1:00:00, and 3725 s is 3600 + 2 * 60 + 5, so 1:02:05. An origin 40 s ahead is held at 00:00,
  // but one thousands of years ahead, or one that does not parse, leaves the clock out. The offset
  // origin is the same instant eight hours east, so 61 s gives 01:01.
  const Case cases[] = {
      {"a free board, ended and cut off", solo, 0s, "只有你自己，不与他人同步"},
      {"ended while cut off", cut_ended, 0s, "本节课已结束"},
      {"cut off", cut, 75s, "连接中断 · 正在恢复"},
      {"its link silent", silent, 75s, "连接中断 · 正在恢复"},
      {"a student's link silent", silent_student, 75s, "连接中断 · 正在恢复 · 可书写和打字"},
      {"ended, the link silent", silent_ended, 0s, "本节课已结束"},
      {"75 s", class_of("t", running), 75s, "上课中 01:15"},
      {"3599 s", class_of("t", running), 3599s, "上课中 59:59"},
      {"3600 s", class_of("t", running), 3600s, "上课中 1:00:00"},
      {"3725 s", class_of("t", running), 3725s, "上课中 1:02:05"},
      {"an origin ahead", class_of("t", running), -40s, "上课中 00:00"},
      {"an offset origin", class_of("t", with(running, "clockOrigin", "2026-12-15T16:00:00+08:00")), 61s, "上课中 01:01"},
      {"no origin", class_of("t"), 75s, "上课中"},
      {"a malformed origin", class_of("t", with(running, "clockOrigin", "yesterday")), 75s, "上课中"},
      {"an origin in year 9999", class_of("t", with(running, "clockOrigin", "9999-12-31T23:59:59Z")), 75s, "上课中"},
      {"an origin that is a number", class_of("t", with(running, "clockOrigin", 1765785600)), 75s, "上课中"},
      {"ending, a student", ending, 0s, "正在下课… · 可书写和打字"},
      {"the end handshake under way", handshake, 0s, "正在下课…"},
      {"a student of an ended class has no hint", student_ended, 0s, "本节课已结束"},
      {"write, not materials", class_of("s1", running), 75s, "上课中 01:15 · 可书写和打字"},
      {"materials only", reader, 75s, "上课中 01:15 · 可操作课件"},
      {"both", operator_, 75s, "上课中 01:15 · 老师已授权操作"},
      {"neither", locked, 75s, "上课中 01:15 · 操作需老师授权"},
  };
  for (const auto& c : cases) {
    // Empty recording facts keep the suffix out of these rows, so a failure points at the base
    // text, the clock or the hint.
    EXPECT_EQ(workspace::room::phase_text(c.state, {}, at(c.elapsed)), c.text) << c.label;
  }

  // The recording suffix of a recorded class, by role and the recording's state.
  const ordered_json recorded = with(running, "recording", true);
  RecordingFacts failed;
  failed.failed = true;
  failed.error = "无法开始录制";
  RecordingFacts live_and_failed = failed;
  // Running and failed are both set, a pair that shows which is told first. The failure's text
  // must not appear while something is being recorded.
  live_and_failed.running = true;
  RecordingFacts empty_upload;
  // An upload with a total of 0 would divide by zero if the percentage were worked out plainly; 0%
  // is expected instead. The next facts use 512 of 2048, which is 25%.
  empty_upload.upload = quro_core::control::recordings::Progress{0, 0};
  RecordingFacts quarter = empty_upload;
  quarter.upload = quro_core::control::recordings::Progress{512, 2048};
  RecordingFacts failed_and_upload = failed;
  failed_and_upload.upload = quarter.upload;
  struct Suffix {
    const char* label;
    State state;
    RecordingFacts recording;
    std::string text;
  };
  // Named rather than written `{}` in the rows: GCC 12 took the rows' `{}`
  // for a string left uninitialised (-Wmaybe-uninitialized) when optimising.
  const RecordingFacts none;
  // The facts are told in a fixed order: running, then failed, then the upload, else nothing. They
  // count just for a recorded class: the session's own flag decides where it exists, even when it
  // is false, and otherwise the policy's recordingDefault does. A student's suffix appears with
  // empty facts, so it comes from the session alone, and it follows the hint about rights. Once
  // the class has ended, suffix and hint are both dropped.
  const Suffix suffixes[] = {
      {"running wins", class_of("t", recorded), live_and_failed, "上课中 01:15 · 录制中"},
      {"failed", class_of("t", recorded), failed_and_upload, "上课中 01:15 · 未能录制：无法开始录制"},
      {"upload 0 of 0", class_of("t", recorded), empty_upload, "上课中 01:15 · 录像上传中 0%"},
      {"upload 512 of 2048", class_of("t", recorded), quarter, "上课中 01:15 · 录像上传中 25%"},
      {"nothing to say", class_of("t", recorded), none, "上课中 01:15"},
      {"the policy's default", class_of("t", with(running, "policy", {{"recordingDefault", true}})), quarter,
       "上课中 01:15 · 录像上传中 25%"},
      {"the flag beats the policy", class_of("t", with(with(running, "policy", {{"recordingDefault", true}}), "recording", false)),
       quarter, "上课中 01:15"},
      {"not recorded", class_of("t", running), quarter, "上课中 01:15"},
      {"a student", class_of("s1", recorded), none, "上课中 01:15 · 可书写和打字 · 本节课录制中"},
      {"after the end", class_of("s1", with(recorded, "status", "ended")), none, "本节课已结束"},
  };
  for (const auto& c : suffixes) {
    // The clock is fixed at 75 s, so each text starts with the same 01:15 and differs after it.
    // The ended class is the exception, having no clock at all.
    EXPECT_EQ(workspace::room::phase_text(c.state, c.recording, at(75s)), c.text) << c.label;
  }
}

// Someone this window saw in the class and who is no longer present is
// named in the notice, above the call's own complaint about their media,
// and their media user is named for the camera column to drop; someone
// never seen, or the class over, says nothing and keeps their tile.
TEST(ClassChrome, ADepartureIsToldByNameAndTakesTheTile) {
  struct Case {
    const char* label;
    State state;
    // `seen` holds the ids this window has met as present, `notice` is the single line expected,
    // and `departed` lists media users, not participant ids, for the cameras to drop.
    std::set<std::string> seen;
    const char* notice;
    std::vector<std::string> departed;
  };
  // s2 joins the call as "u-s2"; s1's first binding has no text, so s1 has
  // no media user.
  const auto bound = [](State state) {
    state.room["mediaPlan"]["bindings"].push_back({{"participantId", "s2"}, {"vendorUserId", "u-s2"}});
    return state;
  };
  State teacher_left = bound(class_of("s1"));
  teacher_left.room["participants"][0]["status"] = "left";
  State student_left = bound(class_of("t"));
  student_left.room["participants"][1]["status"] = "left";
  // Copies of a room in which both students are gone, once with the connection closed and once
  // with the link silent. In neither may a departure be told from the room as last held, though it
  // marks both as left.
  State closed = student_left;
  closed.live = false;
  State cut_off = student_left;
  cut_off.link_lost = true;
  // The teacher and s2 are bound to one media user, "u-t". Dropping it when s2 leaves would take
  // the camera of the teacher, who is still present, so the departure is named but no media user
  // is given up.
  State handed_on = bound(class_of("t"));
  handed_on.room["mediaPlan"]["bindings"] = ordered_json::array(
      {{{"participantId", "t"}, {"vendorUserId", "u-t"}}, {{"participantId", "s2"}, {"vendorUserId", "u-t"}}});
  // In the fixture s2 has left from the start, so whether that is news depends on `seen` alone:
  // with s2 in the set the notice names a student and "u-s2" is dropped, without it nothing is
  // told. For s1 the notice appears while `departed` stays empty, because there is no media user
  // to drop.
  const Case cases[] = {
      {"everyone seen is here", bound(class_of("t")), {"s1"}, "对方音视频已中断，正在自动恢复…", {}},
      {"the teacher left", teacher_left, {"t"}, "老师已离开课堂", {"u-t"}},
      {"a student without a media user left", student_left, {"s1"}, "学生已离开课堂", {}},
      {"one never seen here is not told", bound(class_of("t")), {}, "对方音视频已中断，正在自动恢复…", {}},
      {"s2 was seen and is gone", bound(class_of("t")), {"s1", "s2"}, "学生已离开课堂", {"u-s2"}},
      {"a media user someone present holds stays", handed_on, {"s2"}, "学生已离开课堂", {}},
      {"the class has ended: no recovery is told", bound(class_of("t", {{"status", "ended"}})), {"s2"}, "", {}},
      {"the connection is closed", closed, {"s1", "s2"}, "对方音视频已中断，正在自动恢复…", {}},
      {"this side's own link is lost", cut_off, {"s1", "s2"}, "对方音视频已中断，正在自动恢复…", {}},
  };
  for (const Case& c : cases) {
    ChromeInputs in;
    // Every case carries the same complaint from the call. A notice that reads otherwise therefore
    // shows that the departure, or the end of the class, took precedence over it.
    in.media_notice = "对方音视频已中断，正在自动恢复…";
    in.media_stalled = true;
    in.seen_present = c.seen;
    EXPECT_EQ(workspace::room::chrome_notice(c.state, in), c.notice) << c.label;
    EXPECT_EQ(workspace::room::build_chrome(c.state, workspace::room::star_table(c.state.room), in).departed, c.departed)
        << c.label;
  }
}

// Whatever the call does (the other side's media rejoining, ours, the media
// server silent or out of reach), someone the class counts present keeps
// their tile's name and is never told gone; the tile says the call's state.
// Only presence tells a leave, and by name. Once the class has ended,
// nothing of the call is told: no recovery, no stall on the tiles.
TEST(ClassChrome, TheCallsStatesAreToldAsSuchAndOnlyPresenceTellsALeave) {
  constexpr std::string_view kStalled = "对方音视频已中断，正在自动恢复…";
  constexpr std::string_view kServer = "音视频服务器无响应，正在自动恢复…";
  State student_left = class_of("t");
  student_left.room["participants"][1]["status"] = "left";
  State solo = class_of("t", {{"status", "live"}, {"policy", {{"maxParticipants", 1}}}});
  struct Case {
    const char* label;
    State state;
    std::string_view media_notice;
    bool in_room;
    std::string notice;
    std::string call_waiting;
    std::string remote_notice;
  };
  // The short texts follow from three inputs. A stall gives the same repair text in call_waiting
  // and remote_notice, whether or not we are in the room. Without a stall, remote_notice is empty
  // and call_waiting depends on in_room: false means we are still connecting, true means we wait
  // for the other side. An ended class empties all three, and a free board has nobody to wait for.
  // A departure replaces the notice but leaves the two stall texts.
  const Case cases[] = {
      {"the student's media stalled, ours repairs it", class_of("t"), kStalled, true, std::string(kStalled),
       "音视频中断，正在恢复…", "音视频中断，正在恢复…"},
      {"our call rejoins for the stall", class_of("t"), kStalled, false, std::string(kStalled), "音视频中断，正在恢复…",
       "音视频中断，正在恢复…"},
      {"the media server is silent", class_of("s1"), kServer, true, std::string(kServer), "音视频中断，正在恢复…",
       "音视频中断，正在恢复…"},
      {"our call joins", class_of("t"), "正在连接音视频…", false, "正在连接音视频…", "正在连接音视频…", ""},
      {"our call failed to reach the server", class_of("s1"), "", false, "", "正在连接音视频…", ""},
      {"we are in the call, the student's call is down", class_of("t"), "", true, "", "等待对方连接音视频…", ""},
      {"the student left by presence", student_left, kStalled, true, "学生已离开课堂", "音视频中断，正在恢复…",
       "音视频中断，正在恢复…"},
      {"the class has ended", class_of("t", {{"status", "ended"}}), kStalled, false, "", "", ""},
      {"the class has ended, our call still up", class_of("s1", {{"status", "ended"}}), "正在连接音视频…", true, "", "", ""},
      {"a free board has no call to wait for", solo, "", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChromeInputs in;
    in.media_notice = std::string(c.media_notice);
    // The stall flag is worked out from the text: the two repair notices set it, while "正在连接音视频…"
    // and an empty notice do not. A new stall text added to the cases has to be added here too.
    in.media_stalled = c.media_notice == kStalled || c.media_notice == kServer;
    in.media_in_room = c.in_room;
    // Both are counted as seen, so a departure would be told if presence showed one. That gives
    // the check on "离开" below its force: no state of the call alone may bring the word up.
    in.seen_present = {"t", "s1"};
    const auto chrome = workspace::room::build_chrome(c.state, workspace::room::star_table(c.state.room), in);
    EXPECT_EQ(chrome.notice, c.notice);
    EXPECT_EQ(chrome.call_waiting, c.call_waiting);
    EXPECT_EQ(chrome.remote_notice, c.remote_notice);
    EXPECT_EQ(chrome.ended, c.state.ended());
    // Index 1 is s1 in the fixture. The word has to appear exactly when this entry is not present,
    // which among the cases holds for student_left alone.
    const bool left = c.state.room["participants"][1]["status"] != "present";
    EXPECT_EQ(chrome.notice.find("离开") != std::string::npos, left) << chrome.notice;
    // Someone who left has no tile, so the search below would find nothing and the assertion would
    // fail.
    if (left) continue;
    // The present student keeps a tile of their own name, whatever the call says.
    const auto student = std::find_if(chrome.tiles.begin(), chrome.tiles.end(),
                                      [](const auto& tile) { return tile.participant_id == "s1"; });
    // Stops the test before the iterator is read, since an end iterator must not be dereferenced.
    ASSERT_NE(student, chrome.tiles.end());
    EXPECT_EQ(student->label, c.state.participant["id"] == "s1" ? "我" : "学生");
    EXPECT_EQ(student->own, c.state.participant["id"] == "s1");
  }
}

// Those the room lists who are not present keep who they were: a window of
// one who left names them.
TEST(ClassChrome, TheAbsentAreListedWithTheirNames) {
  State state = class_of("s1");
  // With the teacher gone too, the fixture has two absent participants and one present.
  // absent_tiles and participant_tiles split the room's list between them: 2 and 1 make the 3
  // listed, each in the room's order.
  state.room["participants"][0]["status"] = "left";
  const auto absent = workspace::room::absent_tiles(state, workspace::room::star_table(state.room));
  ASSERT_EQ(absent.size(), 2u);
  EXPECT_EQ(absent[0].participant_id, "t");
  EXPECT_EQ(absent[0].label, "老师");
  // The media user is kept for someone who is gone, so a window showing them can still be matched
  // to its name.
  EXPECT_EQ(absent[0].media_user, "u-t");
  EXPECT_EQ(absent[1].participant_id, "s2");
  EXPECT_EQ(absent[1].label, "学生");
  const auto present = workspace::room::participant_tiles(state, workspace::room::star_table(state.room));
  ASSERT_EQ(present.size(), 1u);
  EXPECT_EQ(present[0].label, "我");
}

TEST(ClassChrome, NoticeFlagsAndTriStatesFollowRoleLivenessAndCall) {
  const State teacher = class_of("t", {{"status", "live"}, {"recording", true}});
  {
    // One notice is shown at a time, and the sources are peeled off from the top: the command's
    // own error, then the room's error, then the call's notice, then nothing. Each step removes
    // the current winner and expects the next.
    ChromeInputs in;
    in.command_error = "同步队列繁忙";
    in.media_notice = "正在连接音视频…";
    State refused = teacher;
    refused.error = "学生不存在";
    EXPECT_EQ(workspace::room::chrome_notice(refused, in), "同步队列繁忙");
    in.command_error.clear();
    EXPECT_EQ(workspace::room::chrome_notice(refused, in), "学生不存在");
    EXPECT_EQ(workspace::room::chrome_notice(teacher, in), "正在连接音视频…");
    in.media_notice.clear();
    EXPECT_EQ(workspace::room::chrome_notice(teacher, in), "");
  }
  // `hand` and `recording` have three values: absent means the control does not apply, which
  // differs from false. The hand is absent for the teacher, and recording is absent for students,
  // for a free board and whenever the teacher cannot change it.
  struct Case {
    const char* label;
    State state;
    ChromeInputs in;
    bool live, can_end;
    std::optional<bool> hand;
    std::uint8_t call;
    std::optional<bool> recording;
    bool connected;
  };
  // Pending writes turn `live` off although the connection stands, so `live` and `connected` must
  // not be taken for one another. A silent link is the reverse: `live` stays on and `connected`
  // goes off.
  State busy = teacher;
  busy.busy = true;
  State cut = teacher;
  cut.live = false;
  // A silent link is shown, yet the class stays live: what is drawn or
  // written meanwhile goes out once it answers.
  State silent = teacher;
  silent.link_lost = true;
  State ending = class_of("t", {{"status", "ending"}, {"recording", true}});
  State solo = class_of("t", {{"status", "live"}, {"policy", {{"maxParticipants", 1}}}});
  State student = class_of("s1");
  State student_busy = student;
  student_busy.busy = true;
  // The hand of s2 is raised as text, so it must come out as false and not as absent: a student
  // has a hand control whatever the room holds.
  State other_student = class_of("s2");
  // Three stages of the call. A pending grant and a wanted call that is still idle both give 1
  // below. Once media_idle is false the result is 0 although media_wanted is still set, so the
  // idle flag is decisive there.
  ChromeInputs joining;
  joining.grant_pending = true;
  ChromeInputs rejoin;
  rejoin.media_wanted = true;
  ChromeInputs in_call;
  in_call.media_idle = false;
  in_call.media_wanted = true;
  // An idle call in a live shared class gives 2 when nothing was asked for. Busy, cut off and
  // free-board rows give 0 without any call running, so 0 alone does not prove that one is up.
  // While the class is ending it stays live and the call keeps its 2, but can_end is off and
  // recording_on is absent, so neither can be changed any more.
  const Case cases[] = {
      {"teacher, live", teacher, {}, true, true, std::nullopt, 2, true, true},
      {"teacher, writes pending", busy, {}, false, false, std::nullopt, 0, std::nullopt, true},
      {"teacher, cut off", cut, {}, false, false, std::nullopt, 0, std::nullopt, false},
      {"teacher, the link silent", silent, {}, true, true, std::nullopt, 2, true, false},
      {"teacher, ending", ending, {}, true, false, std::nullopt, 2, std::nullopt, true},
      {"teacher, grant asked", teacher, joining, true, true, std::nullopt, 1, true, true},
      {"teacher, to be joined again", teacher, rejoin, true, true, std::nullopt, 1, true, true},
      {"teacher, in the call", teacher, in_call, true, true, std::nullopt, 0, true, true},
      {"a free board", solo, {}, true, false, std::nullopt, 0, std::nullopt, true},
      {"student, hand up", student, {}, true, false, true, 2, std::nullopt, true},
      // The hand stays, as the room has it, while the student's write is out.
      {"student, writes pending", student_busy, {}, false, false, true, 0, std::nullopt, true},
      {"student, hand down", other_student, {}, true, false, false, 2, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto chrome = workspace::room::build_chrome(c.state, workspace::room::star_table(c.state.room), c.in);
    EXPECT_EQ(chrome.live, c.live) << c.label;
    EXPECT_EQ(chrome.can_end, c.can_end) << c.label;
    EXPECT_EQ(chrome.hand_raised, c.hand) << c.label;
    EXPECT_EQ(chrome.call_state, c.call) << c.label;
    EXPECT_EQ(chrome.recording_on, c.recording) << c.label;
    EXPECT_EQ(chrome.connected, c.connected) << c.label;
  }

  // The student's own rights and stars, the panel flags.
  ChromeInputs members;
  // The open panel is one value, so members_open and messages_open cannot both be true. The flags
  // further down follow s1's entry: a canShareScreen that is missing reads as false, and writing
  // without the materials leaves can_operate off.
  members.panel = workspace::room::Panel::Members;
  const auto chrome = workspace::room::build_chrome(student, workspace::room::star_table(student.room), members);
  EXPECT_EQ(chrome.stars, 2u);
  EXPECT_FALSE(chrome.is_teacher);
  EXPECT_TRUE(chrome.shared);
  EXPECT_FALSE(chrome.can_operate);
  EXPECT_TRUE(chrome.can_audio);
  EXPECT_FALSE(chrome.can_video);
  EXPECT_FALSE(chrome.can_share_screen);
  EXPECT_TRUE(chrome.members_open);
  EXPECT_FALSE(chrome.messages_open);
  EXPECT_EQ(chrome.tiles.size(), 2u);
  EXPECT_TRUE(workspace::room::build_chrome(teacher, {}, {}).can_operate) << "the teacher always operates";
  // Built twice from the same inputs: equal, so the classroom ignores the second.
  EXPECT_EQ(chrome, workspace::room::build_chrome(student, workspace::room::star_table(student.room), members));
}

TEST(ClassChrome, RecordingSizesOnlyWhileTheTeacherRecordsAndByTheBoardInDevicePixels) {
  // Sizes are judged in device pixels: 1600 x 900 at scale 2 is 3200 x 1800. That covers 1440
  // lines but not 2160, so the first three rows are available and 4K is not.
  ChromeInputs in;
  in.recording.running = true;
  in.recording.lines = 1080;
  in.board_width = 1600;
  in.board_height = 900;
  in.scale = 2;
  const State teacher = class_of("t");
  // The star table is empty here, as the sizes do not depend on it. The session has no recording
  // flag either: it is the running recorder in the facts that brings the sizes out.
  const auto chrome = workspace::room::build_chrome(teacher, {}, in);
  ASSERT_TRUE(chrome.recording_sizes);
  EXPECT_EQ(chrome.recording_sizes->selected, 1080u);
  // A size the board cannot fill stays in the list, marked as unavailable, so the rows keep their
  // number and order and can be indexed below.
  const std::vector<workspace::classroom::RecordingSize> rows{
      {720, "720p", true}, {1080, "1080p", true}, {1440, "2K", true}, {2160, "4K", false}};
  EXPECT_EQ(chrome.recording_sizes->rows, rows);
  // At scale 1 the board is 1600 x 1500. Its width alone would allow 1600 * 9 / 16 = 900 lines,
  // yet 1440 is expected to be available because the height of 1500 covers it. 2160 is still out
  // of reach.
  in.scale = 1;
  in.board_height = 1500;  // taller than 16:9: the height decides
  EXPECT_EQ(workspace::room::build_chrome(teacher, {}, in).recording_sizes->rows[2].available, true);
  EXPECT_EQ(workspace::room::build_chrome(teacher, {}, in).recording_sizes->rows[3].available, false);
  EXPECT_FALSE(workspace::room::build_chrome(class_of("s1"), {}, in).recording_sizes) << "a student";
  EXPECT_FALSE(workspace::room::build_chrome(class_of("t", {{"status", "live"}, {"policy", {{"maxParticipants", 1}}}}), {}, in)
                   .recording_sizes)
      << "a free board";
  // The teacher and the board are as before and just the recorder has stopped, so the sizes must
  // vanish for that reason alone.
  in.recording.running = false;
  EXPECT_FALSE(workspace::room::build_chrome(teacher, {}, in).recording_sizes) << "nothing recorded";
}

TEST(UnsavedBar, SummaryVerbAndLabel) {
  struct Case {
    bool end, solo;
    std::string message, leave;
  };
  // `solo` matters only when the class is being ended: a free board is cleared where a shared
  // class is dismissed. Leaving without ending reads the same for both, which the last two rows
  // pin down.
  const Case cases[] = {
      {true, false, "还有笔迹没有保存，下课后这些改动会丢失。", "仍然下课"},
      {true, true, "还有笔迹没有保存，清空后这些改动会丢失。", "仍然清空"},
      {false, true, "还有笔迹没有保存，离开后这些改动会丢失。", "仍然离开"},
      {false, false, "还有笔迹没有保存，离开后这些改动会丢失。", "仍然离开"},
  };
  for (const auto& c : cases) {
    const auto words = workspace::room::unsaved_words("笔迹", c.end, c.solo);
    EXPECT_EQ(words.message, c.message) << c.end << c.solo;
    EXPECT_EQ(words.leave, c.leave) << c.end << c.solo;
  }
  // The first argument is put into the sentence as it stands, so several kinds of unsaved work
  // have to be joined by the caller beforehand.
  EXPECT_EQ(workspace::room::unsaved_words("文字、课件", true, true).message, "还有文字、课件没有保存，清空后这些改动会丢失。");
}

// The members panel's rows: names with the own marker, presence and hands,
// the star badge's count, and the rows the teacher of a live class manages.
TEST(MemberRows, NamesPresenceStarsAndWhoIsManageable) {
  State teacher = class_of("t", {{"status", "live"}});
  teacher.live = true;
  // s3 mixes real bools with a text: canPublishVideo is "true" as text and must read as off, while
  // canShareScreen is a real true. The next participant has a number for an id and a role and a
  // status of the wrong types, yet still has to get a row.
  teacher.room["participants"].push_back({{"id", "s3"}, {"role", "student"}, {"status", "present"},
                                          {"canWriteBoard", true}, {"canEditMaterials", false},
                                          {"canPublishAudio", true}, {"canPublishVideo", "true"},
                                          {"canShareScreen", true}});
  teacher.room["participants"].push_back({{"id", 9}, {"role", 7}, {"status", true}});
  teacher.room["rewards"].push_back({{"participantId", "s3"}, {"count", "12"}});
  teacher.room["hands"].push_back({{"participantId", "s3"}, {"raised", false}});
  // The table is worked out from the room as it is now, so it has to come after the additions
  // above, or s3's 12 stars would be missing.
  const auto table = workspace::room::star_table(teacher.room);
  struct Row {
    std::string name, status;
    std::uint64_t stars;
    bool manageable;
  };
  // Rows come in the order of the room's list. Manageable are the students who are present, so the
  // teacher's own row and those who left are not. A role that is not the teacher's reads as "学生",
  // and a status that is not the text for present reads as "已离开".
  const Row expected[] = {
      {"老师（我）", "在线", 0, false},
      {"学生", "正在举手", 2, true},
      {"学生", "已离开", 0, false},  // a hand of "true" as a text is no hand
      {"学生", "在线", 12, true},    // a lowered hand changes nothing
      {"学生", "已离开", 0, false},  // a role and status of other types
  };
  const auto rows = workspace::room::member_rows(teacher, table, std::string("s3"));
  // Both arrays are walked with one index below, so a different length must stop the test first.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].name) << i;
    EXPECT_EQ(rows[i].status, expected[i].status) << i;
    EXPECT_EQ(rows[i].stars, expected[i].stars) << i;
    EXPECT_EQ(rows[i].manageable, expected[i].manageable) << i;
  }
  EXPECT_TRUE(rows[0].teacher);
  EXPECT_FALSE(rows[4].teacher);
  // The row keeps the id as JSON, so a number survives for later comparison, while id_text is
  // empty for an id that is no text.
  EXPECT_EQ(rows[4].id, 9);
  EXPECT_EQ(rows[4].id_text, "");
  // Only the selected row is expanded; writing without the materials is no
  // right to operate, and a right that is no JSON bool is off.
  EXPECT_TRUE(rows[3].expanded);
  EXPECT_FALSE(rows[1].expanded);
  EXPECT_FALSE(rows[3].operate);
  EXPECT_TRUE(rows[3].audio);
  EXPECT_FALSE(rows[3].video);
  EXPECT_TRUE(rows[3].screen);

  // Nobody is manageable for a student, while writes are pending, cut off
  // or after the end.
  State busy = teacher;
  busy.busy = true;
  State cut = teacher;
  cut.live = false;
  // The end is set through the session's status while `live` stays true, so the status alone must
  // be enough to take the controls away.
  State ended = teacher;
  ended.room["session"]["status"] = "ended";
  State student = class_of("s1", {{"status", "live"}});
  student.live = true;
  for (const State& state : {busy, cut, ended, student}) {
    for (const auto& row : workspace::room::member_rows(state, table, std::nullopt)) EXPECT_FALSE(row.manageable);
  }
  // While its own command waits, the teacher's rows that could be managed
  // keep their controls, waiting; nowhere else.
  const auto waiting = workspace::room::member_rows(busy, table, std::nullopt);
  // `waiting` marks exactly the rows that would be manageable if no write were pending, here s1
  // and s3. A row is never both: the busy state has just been shown to have no manageable row.
  for (std::size_t i = 0; i < waiting.size(); ++i) EXPECT_EQ(waiting[i].waiting, expected[i].manageable) << i;
  for (const State& state : {cut, ended, student}) {
    for (const auto& row : workspace::room::member_rows(state, table, std::nullopt)) EXPECT_FALSE(row.waiting);
  }
  EXPECT_EQ(workspace::room::member_rows(student, table, std::nullopt)[1].name, "学生（我）");
  State odd;
  odd.room = {{"participants", "everyone"}};
  EXPECT_TRUE(workspace::room::member_rows(odd, {}, std::nullopt).empty());
}

TEST(ChatLine, OwnOrOtherAndOnlyATextShows) {
  const ordered_json own = "s1";
  struct Case {
    const char* label;
    ordered_json message;
    ordered_json own;
    bool mine;
    std::string_view said, text;
  };
  // A message is one's own when its sender equals the own id, but a missing sender beside a null
  // own id must not count as a match. That differs from the star table, where a missing id does
  // equal null. Text is kept with its spaces, and a text that is a number, or a message that is no
  // object, shows as empty.
  const Case cases[] = {
      {"own", {{"senderParticipantId", "s1"}, {"text", "  两个空格  "}}, own, true, "我", "  两个空格  "},
      {"another", {{"senderParticipantId", "t"}, {"text", "好"}}, own, false, "对方", "好"},
      {"a number text", {{"senderParticipantId", "s1"}, {"text", 42}}, own, true, "我", ""},
      {"no sender, no own id", {{"text", "x"}}, nullptr, false, "对方", "x"},
      {"no object", "message", own, false, "对方", ""},
  };
  for (const auto& c : cases) {
    const auto line = workspace::room::chat_line(c.message, c.own);
    EXPECT_EQ(line.mine, c.mine) << c.label;
    EXPECT_EQ(line.label, c.said) << c.label;
    EXPECT_EQ(line.text, c.text) << c.label;
  }
}

// The chat's rows kept from frame to frame, through the changes a class's
// chat meets, always as rows worked out afresh from the same lines: one
// row per line, each id told apart (a line without an id, or with one seen
// before, by its position), a longer text estimated taller, and the
// estimates following the rows' width.
TEST(ChatRows, KeptRowsAreAlwaysTheRowsOfTheLinesAsTheyAre) {
  // A null id leaves the key out altogether, so such a line has no id instead of one that is null.
  // The text is always a string, which the estimate check below needs, as get_ref throws on any
  // other type.
  auto line = [](ordered_json id, std::string text) {
    ordered_json message = {{"senderParticipantId", "t"}, {"text", std::move(text)}};
    if (!id.is_null()) message["id"] = std::move(id);
    return message;
  };
  // The steps capture lines and width by reference and change them in place, so each step starts
  // from what the one before it left. Reordering them changes what is tested and can put an index
  // out of range.
  std::vector<ordered_json> lines;
  float width = 239;
  struct Step {
    const char* label;
    std::function<void()> change;
  };
  // The replacement of lines[1] also touches a line it does not edit: with "m-1" gone from there,
  // the later "m-1" is no longer a repeat and must be told apart by its own id. Dropping the
  // oldest shifts every position, including that of the line without an id. Growing "m-2" keeps
  // the id but must change the estimate, and the wider panel changes the estimates with no line
  // changed.
  const Step steps[] = {
      {"three lines", [&] { lines = {line("m-0", "第 0 条"), line("m-1", "第 1 条"), line("m-2", "第 2 条")}; }},
      {"one appended", [&] { lines.push_back(line("m-3", "第 3 条")); }},
      {"one without an id and one with an id seen before",
       [&] {
         lines.push_back(line(nullptr, "没有编号"));
         lines.push_back(line("m-1", "编号重复"));
       }},
      {"a line replaced in place by a longer one", [&] { lines[1] = line("m-1b", std::string(400, 'a')); }},
      {"a line's text grown under the same id", [&] { lines[2] = line("m-2", std::string(900, 'b')); }},
      {"a line losing its id", [&] { lines[0] = line(nullptr, "第 0 条"); }},
      {"a number for an id", [&] { lines[3] = line(3, "第 3 条"); }},
      {"the oldest dropped as a new one comes",
       [&] {
         lines.erase(lines.begin());
         lines.push_back(line("m-6", "新的一条"));
       }},
      {"a wider panel", [&] { width = 400; }},
      {"the newest gone", [&] { lines.pop_back(); }},
      {"an empty chat", [&] { lines.clear(); }},
      {"lines again", [&] { lines = {line("m-0", "又一条"), line("m-0", "同一个编号")}; }},
  };
  workspace::room::ChatRows kept;
  for (const auto& step : steps) {
    step.change();
    // `kept` carries its rows over from the step before, while `fresh` sees these lines for the
    // first time. Any row that was reused when it should have been worked out again shows up as a
    // difference between them.
    kept.update(lines, width);
    workspace::room::ChatRows fresh;
    fresh.update(lines, width);
    EXPECT_EQ(kept.ids(), fresh.ids()) << step.label;
    EXPECT_EQ(kept.estimates(), fresh.estimates()) << step.label;
    ASSERT_EQ(kept.ids().size(), lines.size()) << step.label;
    // A sorted copy brings equal ids side by side, so adjacent_find reaching the end proves that
    // all differ. The kept order itself is not touched.
    std::vector<std::uint64_t> sorted = kept.ids();
    std::ranges::sort(sorted);
    EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end()) << step.label << ": every row its own id";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The estimate is fed the text's length in bytes, not characters: "第 0 条" is 5 characters
      // but 9 bytes in UTF-8.
      EXPECT_EQ(kept.estimates()[i], workspace::room::chat_row_estimate(lines[i]["text"].get_ref<const std::string&>().size(), width))
          << step.label << ", line " << i;
    }
  }
  // The loop above would also pass if the estimate were a constant. These two lines rule that out:
  // more bytes at one width must be taller, and the same bytes at a greater width must be lower.
  EXPECT_GT(workspace::room::chat_row_estimate(400, 239), workspace::room::chat_row_estimate(10, 239));
  EXPECT_GT(workspace::room::chat_row_estimate(400, 239), workspace::room::chat_row_estimate(400, 400));
}

TEST(PresentCount, CountsPresentParticipantsOnly) {
  // The teacher and s1 are present and s2 has left, hence 2 of the 3 listed. A participants value
  // that is no list counts as nobody.
  EXPECT_EQ(workspace::room::present_count(class_of("t").room), 2u);
  EXPECT_EQ(workspace::room::present_count(ordered_json{{"participants", "many"}}), 0u);
}

}  // namespace
