/*
 * Checks Document::apply over its board and control routes: which refusal wins, what a commit
 * writes, and that a refusal leaves the document byte-identical. The table tests send each row
 * through run() on a new fixture, while the later tests call applied() to chain commits on one
 * document. The fixture stands at sequence "6", so the first commit is numbered "7", and board
 * commits advance the scene revision where control commits advance the session version. Refusal
 * texts are compared exactly, so they are part of the tested behaviour.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "realtime/document/document.h"

namespace {

using nlohmann::ordered_json;
using quro_core::realtime::document::Document;

// Ids of the fixture's board objects.
const std::string kInkA = "1111aaaa-1111-4111-8111-111111111111";    // by s-1, revision 3
const std::string kInkB = "22222222-2222-4222-8222-222222222222";    // by t-1, revision 4
const std::string kPdfM = "33333333-3333-4333-8333-333333333333";    // sceneRevision 5
const std::string kLiveL = "44444444-4444-4444-8444-444444444444";   // sceneRevision 5
const std::string kTextX = "55555555-5555-4555-8555-555555555555";
const std::string kGoneR = "66666666-6666-4666-8666-666666666666";   // archived, sceneRevision 6
const std::string kNullZ = "77777777-7777-4777-8777-777777777777";   // archived as null
// Has hex letters, as kInkA does, so that upper() really changes it; an id of digits alone would
// pass the canonical check in upper case as well.
const std::string kFresh = "9999ffff-9999-4999-8999-999999999999";
const std::string kAt = "2025-03-01T10:00:00Z";

ordered_json fixture() {
  // s-1 has both rights and a version with a plus sign. s-2 has no version, and its rights are
  // "yes" and 1, which do not count as true, so it acts as a student without permission.
  ordered_json snapshot = ordered_json::parse(R"({
    "session": {"id": "room-1", "status": "live", "version": "2", "recording": false},
    "participants": [
      {"id": "t-1", "role": "teacher", "status": "joined", "version": "1"},
      {"id": "s-1", "role": "student", "status": "joined", "version": "+4",
       "canWriteBoard": true, "canEditMaterials": true},
      {"id": "s-2", "role": "student", "status": "joined",
       "canWriteBoard": "yes", "canEditMaterials": 1}
    ]})");
  ordered_json document = Document::create(snapshot);
  // Sequence and scene revision start out equal. The next commit shows which counters moved: a
  // board operation takes both to "7", a control operation leaves the scene at "6".
  document["sequence"] = "6";
  document["scene"]["revision"] = "6";
  auto& scene = document["scene"];
  scene["ink"].push_back({{"id", kInkA}, {"authorParticipantId", "s-1"}, {"revision", "3"}, {"sceneRevision", "3"}});
  scene["ink"].push_back({{"id", kInkB}, {"authorParticipantId", "t-1"}, {"revision", "4"}, {"sceneRevision", "4"}});
  scene["materials"].push_back({{"id", kPdfM}, {"sceneRevision", "5"}, {"manifest", {{"kind", "pdf"}}}});
  scene["liveVideos"].push_back({{"id", kLiveL}, {"sceneRevision", "5"}, {"participantId", "s-1"}});
  scene["texts"].push_back({{"id", kTextX}, {"revision", "2"}});
  document["removed"][kGoneR] = {{"id", kGoneR}, {"sceneRevision", "6"}};
  // A null entry does not reserve its id: an insert with kNullZ gets past the duplicate check,
  // while a restore finds nothing to bring back.
  document["removed"][kNullZ] = nullptr;
  return document;
}

// Valid as it stands, so a body that carries it fails on something other than its coordinates.
const ordered_json kPlacement = {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 50}, {"zIndex", 1}};

// Replaces one placement member when a key is given, for instance "width" with 0.05, and leaves
// the others valid, so the refusal can be traced to that member.
ordered_json with_placement(ordered_json body, const char* key = nullptr, ordered_json value = nullptr) {
  body["placement"] = kPlacement;
  if (key != nullptr) body["placement"][key] = std::move(value);
  return body;
}

// Sends the revision as text; rows that need a number or no revision at all write their body out.
ordered_json revision(const char* value) { return {{"expectedObjectRevision", value}}; }

std::string upper(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold, hence the cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string without_hyphens(std::string text) {
  std::erase(text, '-');
  return text;
}

struct Row {
  const char* author;
  std::string path;
  // Written as {} in a row, this is JSON null, not an empty object; rows that need an object say
  // ordered_json::object().
  ordered_json body;
  // The refusal text, or "committed" for an accepted control operation.
  const char* expected;
};

constexpr const char* kCommitted = "committed";
// An accepted board operation.
constexpr const char* kBoardCommitted = "board committed";

// Runs each row on a fresh fixture through `apply`; refusals must leave the
// document byte-identical. Board operations are looked at closely in their
// families' own tests.
void run(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.author) + " " + row.path + " " + row.body.dump());
    // A new fixture per row keeps rows independent, so they can be added or reordered freely.
    ordered_json document = fixture();
    const std::string before = document.dump();
    // No one is connected here, so routes that depend on a live connection cannot succeed in these
    // tables.
    const auto reply = Document::apply(document, row.author, row.path, row.body, kAt, ordered_json::object());
    // Converted to std::string because comparing two const char pointers would compare addresses,
    // not text.
    if (reply && std::string(row.expected) == kBoardCommitted) {
      EXPECT_EQ(document["sequence"], "7");
      EXPECT_EQ(document["scene"]["revision"], "7");
    } else if (reply) {
      // A row that expected a refusal but was accepted ends up here and fails, with the refusal
      // text shown against "committed".
      EXPECT_EQ(std::string(kCommitted), row.expected);
      EXPECT_EQ(*reply, ordered_json({{"status", "committed"}}));
      EXPECT_EQ(document["sequence"], "7");
      EXPECT_EQ(document["session"]["version"], "7");
      // Control operations take a document version without touching the scene, so pending board
      // edits do not become stale.
      EXPECT_EQ(document["scene"]["revision"], "6");
    } else {
      EXPECT_EQ(reply.error(), row.expected);
      EXPECT_EQ(document.dump(), before);
    }
  }
}

TEST(RealtimeReducer, PrologueAndBoardRoutes) {
  // Many rows hold several faults, and the expected text tells which check comes first. For an ink
  // insert the order is id, duplicate, placement, points: kInkA with a valid placement is a
  // duplicate, kNullZ without one fails on coordinates, and kFresh with one fails on its missing
  // points. For an existing object the revision is compared before the body: playback by s-1 with
  // "4" is stale, and with "5" it reaches the video position. The view routes and ink/batch answer
  // s-2 with their own refusal instead of the board permission one.
  run({
      {"nobody", "control/hand.set", {{"raised", true}}, "未知课堂成员"},
      {"", "ink", {{"id", kFresh}}, "未知课堂成员"},
      {"t-1", "pictures/" + kFresh, {}, "未知白板对象"},
      {"t-1", "", {}, "未知白板对象"},
      {"t-1", "control", {}, "未知白板对象"},
      {"t-1", "/ink", {}, "未知白板对象"},
      // Board permission and arrangement.
      {"s-2", "ink", {{"id", kFresh}}, "没有白板操作权限"},
      {"s-2", "texts/" + kTextX, {}, "没有白板操作权限"},
      {"s-2", "texts/" + kTextX + "/view", {}, "没有白板操作权限"},
      {"s-2", "materials/" + kPdfM + "/view", {}, "阅读控制权已失效"},
      {"s-2", "materials/" + kPdfM + "/view/renew", {}, "阅读控制权已失效"},
      {"s-2", "materials/" + kPdfM + "/view/control", {}, "没有白板操作权限"},
      {"s-2", "materials/" + kPdfM + "/courseware", {}, "不是课件"},
      {"s-2", "materials/" + kPdfM + "/playback", revision("5"), "没有白板操作权限"},
      {"s-1", "materials/" + kPdfM + "/playback", revision("5"), "视频位置无效"},
      {"s-1", "materials/" + kPdfM + "/playback", revision("4"), "对象已更新，请重试"},
      {"s-1", "materials/" + kPdfM + "/placement", revision("5"), "只有老师可以摆放课件和画面"},
      {"s-1", "materials/" + kPdfM, revision("5"), "只有老师可以摆放课件和画面"},
      {"s-1", "materials/from-preparation", with_placement({{"instanceId", kFresh}}), "只有老师可以摆放课件和画面"},
      {"s-1", "live-videos", with_placement({{"instanceId", kFresh}}), "只有老师可以摆放课件和画面"},
      {"s-1", "live-videos/" + kLiveL + "/remove", revision("5"), "只有老师可以摆放课件和画面"},
      // Object ids.
      {"t-1", "ink", ordered_json::object(), "缺少对象 ID"},
      {"t-1", "ink", {{"id", 5}}, "缺少对象 ID"},
      {"t-1", "live-videos", {{"id", kFresh}}, "缺少对象 ID"},
      {"t-1", "materials", {{"instanceId", kFresh}}, "缺少对象 ID"},
      {"t-1", "texts", {{"id", kFresh}}, "缺少对象 ID"},
      {"t-1", "live-videos", {{"instanceId", "nope"}}, "无效对象 ID"},
      {"t-1", "ink/not-a-uuid/placement", revision("3"), "无效对象 ID"},
      {"t-1", "ink//placement", revision("3"), "无效对象 ID"},
      {"t-1", "materials/from-preparation/x", {}, "无效对象 ID"},
      {"t-1", "ink/" + upper(kInkA) + "/placement", with_placement(revision("3")), "对象 ID 必须为规范 UUID"},
      {"t-1", "ink/" + without_hyphens(kInkA) + "/placement", revision("3"), "对象 ID 必须为规范 UUID"},
      {"t-1", "ink/{" + kInkA + "}/placement", revision("3"), "对象 ID 必须为规范 UUID"},
      {"t-1", "ink", {{"id", upper(kFresh)}}, "对象 ID 必须为规范 UUID"},
      // Inserts.
      {"t-1", "ink", with_placement({{"id", kInkA}}), "对象 ID 已使用"},
      {"t-1", "ink", with_placement({{"id", kPdfM}}), "对象 ID 已使用"},
      {"t-1", "ink", with_placement({{"id", kTextX}}), "对象 ID 已使用"},
      {"t-1", "ink", with_placement({{"id", kGoneR}}), "对象 ID 已使用"},
      {"t-1", "live-videos", with_placement({{"instanceId", kLiveL}}), "对象 ID 已使用"},
      {"t-1", "ink", {{"id", kNullZ}}, "坐标或尺寸超出范围"},
      {"t-1", "ink", with_placement({{"id", kFresh}}, "width", 0.05), "坐标或尺寸超出范围"},
      {"t-1", "live-videos", with_placement({{"instanceId", kFresh}}, "zIndex", 2.5), "层级无效"},
      {"t-1", "materials/from-preparation", with_placement({{"instanceId", kFresh}}, "zIndex", 2147483648LL), "层级无效"},
      {"t-1", "ink", with_placement({{"id", kFresh}}), "笔迹点数无效"},
      {"t-1", "live-videos", with_placement({{"instanceId", kFresh}}), "视频成员不存在"},
      {"t-1", "materials/from-preparation", with_placement({{"instanceId", kFresh}}), "缺少素材来源"},
      // Texts: a new id must be unused; otherwise the text write.
      {"t-1", "texts/" + kInkA, {}, "对象 ID 已使用"},
      {"t-1", "texts/" + kGoneR, {}, "对象 ID 已使用"},
      {"t-1", "texts/" + kFresh, {}, "文字长度无效"},
      {"t-1", "texts/" + kTextX, {}, "文字已修改，请重试"},
      {"s-1", "texts/" + kTextX + "/anything", {}, "文字已修改，请重试"},
      // Updates.
      {"t-1", "ink/" + kFresh + "/placement", revision("3"), "对象已移除"},
      {"t-1", "materials/" + kGoneR + "/placement", revision("6"), "对象已移除"},
      {"t-1", "materials/" + kNullZ + "/restore", revision("6"), "对象已移除"},
      {"t-1", "materials/" + kGoneR + "/restore", revision("6"), "坐标或尺寸超出范围"},
      {"t-1", "materials/" + kGoneR + "/restore", revision("5"), "对象已更新，请重试"},
      {"s-1", "ink/" + kInkB + "/placement", revision("4"), "只能编辑自己的笔迹"},
      {"s-1", "ink/" + kInkA + "/placement", revision("3"), "坐标或尺寸超出范围"},
      {"t-1", "ink/" + kInkA + "/placement", revision("3"), "坐标或尺寸超出范围"},
      {"t-1", "ink/" + kInkA + "/placement", revision("2"), "对象已更新，请重试"},
      {"t-1", "ink/" + kInkA + "/placement", {{"expectedObjectRevision", 3}}, "对象已更新，请重试"},
      {"t-1", "ink/" + kInkA + "/placement", ordered_json::object(), "对象已更新，请重试"},
      {"t-1", "ink/" + kInkA, revision("3"), "未知对象操作"},
      {"t-1", "ink/" + kInkA + "/rotate", revision("3"), "未知对象操作"},
      {"t-1", "ink/" + kInkA + "/cut", revision("3"), "笔迹片段无效"},
      {"t-1", "ink/" + kInkA + "/remove", revision("3"), kBoardCommitted},
      {"t-1", "materials/" + kPdfM + "/cut", revision("5"), "未知对象操作"},
      {"t-1", "materials/" + kPdfM + "/view", ordered_json::object(), "阅读控制权已失效"},
      {"t-1", "materials/" + kPdfM + "/minimize", revision("5"), "最小化状态无效"},
      {"t-1", "live-videos/" + kLiveL, revision("5"), "未知对象操作"},
      {"t-1", "live-videos/" + kLiveL + "/placement", revision("5"), "坐标或尺寸超出范围"},
      {"t-1", "ink/batch", ordered_json::object(), "批量操作无效"},
      {"s-2", "ink/batch", ordered_json::object(), "批量操作无效"},
  });
}

TEST(RealtimeReducer, ControlRoutes) {
  // Contains hex letters and hyphens, so the upper-case and bare forms below are different texts.
  // Message ids are accepted in those forms, unlike object ids, which must be canonical.
  const std::string message_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto chat = [&](ordered_json text) { return ordered_json{{"messageId", message_id}, {"text", std::move(text)}}; };
  // A complete grant for s-2, from which the faulty ones are derived by a single change each.
  const ordered_json grant_all = {{"participantId", "s-2"}, {"audio", true}, {"video", true},
                                  {"screen", false}, {"board", true}, {"materials", false}};
  ordered_json board_missing = grant_all;
  // A flag that is left out is refused rather than read as false or as unchanged.
  board_missing.erase("board");
  ordered_json grant_teacher = grant_all;
  // Only students can be granted rights, so the teacher's id gets the same refusal as an id that
  // is not text.
  grant_teacher["participantId"] = "t-1";
  ordered_json grant_unknown = grant_all;
  grant_unknown["participantId"] = 5;
  // The role is checked before the body: s-1 sending null permissions is still told that only the
  // teacher may grant. Chat text is limited to 8192 bytes, not characters: "é" takes two bytes in
  // UTF-8, so 8190 letters plus "é" just fit and 8191 do not. Text made only of white space,
  // U+3000 included, counts as empty. Operation names must match completely, so a shorter or
  // longer name is unknown.
  run({
      {"s-1", "control/hand.set", {{"raised", true}}, kCommitted},
      {"s-2", "control/hand.set", {{"raised", false}}, kCommitted},
      {"s-1", "control/hand.set", {{"raised", "yes"}}, "举手状态无效"},
      {"s-1", "control/hand.set", ordered_json(), "举手状态无效"},
      {"s-1", "control/chat.send", chat("你好"), kCommitted},
      {"s-1", "control/chat.send", {{"messageId", upper(message_id)}, {"text", "hi"}}, kCommitted},
      {"s-1", "control/chat.send", {{"messageId", without_hyphens(message_id)}, {"text", "hi"}}, kCommitted},
      {"s-1", "control/chat.send", {{"text", "hi"}}, "缺少消息 ID"},
      {"s-1", "control/chat.send", {{"messageId", 7}, {"text", "hi"}}, "缺少消息 ID"},
      {"s-1", "control/chat.send", {{"messageId", "m-1"}, {"text", "hi"}}, "消息 ID 无效"},
      {"s-1", "control/chat.send", {{"messageId", message_id}}, "消息长度无效"},
      {"s-1", "control/chat.send", chat(" \n\t\u3000"), "消息长度无效"},
      {"s-1", "control/chat.send", chat(""), "消息长度无效"},
      {"s-1", "control/chat.send", chat(std::string(8192, 'a')), kCommitted},
      {"s-1", "control/chat.send", chat(std::string(8193, 'a')), "消息长度无效"},
      {"s-1", "control/chat.send", chat(std::string(8190, 'a') + "é"), kCommitted},  // 8192 bytes
      {"s-1", "control/chat.send", chat(std::string(8191, 'a') + "é"), "消息长度无效"},
      {"s-1", "control/session.end", {}, "只有老师可以下课"},
      {"t-1", "control/session.end", {}, kCommitted},
      {"s-1", "control/reward.give", ordered_json::object(), "只有老师可以奖励"},
      {"t-1", "control/reward.give", ordered_json::object(), "缺少学生"},
      {"t-1", "control/reward.give", {{"participantId", 5}}, "缺少学生"},
      {"t-1", "control/reward.give", {{"participantId", "t-1"}}, "学生不存在"},
      {"t-1", "control/reward.give", {{"participantId", "zz"}}, "学生不存在"},
      {"t-1", "control/reward.give", {{"participantId", "s-2"}}, kCommitted},
      {"s-1", "control/recording.set", {{"recording", true}}, "只有老师可以开关录制"},
      {"t-1", "control/recording.set", {{"recording", 1}}, "录制状态无效"},
      {"t-1", "control/recording.set", {{"recording", true}}, kCommitted},
      {"s-1", "control/board.viewport", ordered_json::array({0, 0, 1000, 562.5}), "只有老师可以同步白板视口"},
      {"t-1", "control/board.viewport", {{"x", 0}, {"y", 0}, {"width", 1000}}, "白板视口无效"},
      {"t-1", "control/board.viewport", {{"x", "0"}, {"y", 0}, {"width", 1000}, {"height", 1}}, "白板视口无效"},
      {"t-1", "control/board.viewport", ordered_json::array({0, 0, 0.5, 10}), "白板视口超出范围"},
      {"t-1", "control/board.viewport", ordered_json::array({0, 20001, 10, 10}), "白板视口超出范围"},
      {"t-1", "control/board.viewport", ordered_json::array({0, 0, 1000, 562.5}), kCommitted},
      {"s-1", "control/participant.permissions", grant_all, "只有老师可以授权"},
      {"s-1", "control/participant.permissions", ordered_json(), "只有老师可以授权"},
      {"t-1", "control/participant.permissions", grant_teacher, "学生不存在"},
      {"t-1", "control/participant.permissions", grant_unknown, "学生不存在"},
      {"t-1", "control/participant.permissions", board_missing, "权限值无效"},
      {"t-1", "control/participant.permissions", grant_all, kCommitted},
      {"t-1", "control/hand.sett", {{"raised", true}}, "未知课堂操作"},
      {"t-1", "control/hand.se", {{"raised", true}}, "未知课堂操作"},
      {"t-1", "control/", {}, "未知课堂操作"},
      {"t-1", "control/hand.set/x", {{"raised", true}}, "未知课堂操作"},
  });
}

// Changes the given document, so successive calls build on each other; run() starts over for each
// row instead.
quro_core::Result<ordered_json> applied(ordered_json& document, const char* author,
                                        const std::string& path, const ordered_json& body,
                                        const std::string& when = kAt) {
  return Document::apply(document, author, path, body, when, ordered_json::object());
}

TEST(RealtimeReducer, NewVersionReadsTheSequenceLeniently) {
  struct Row {
    ordered_json sequence;
    const char* expected;  // new sequence, or the refusal
  };
  // Text that is no unsigned number, and values that are not text, count as 0 and give "1". A plus
  // sign or leading zeros are accepted: "+41" gives "42". 18446744073709551616 is 2^64, too large
  // to read, so it counts as 0 as well, while 2^64 - 1 is read and then refused, because a new
  // version may not exceed 9223372036854775807.
  const Row rows[] = {
      {"", "1"},
      {"+", "1"},
      {"-5", "1"},
      {"1a", "1"},
      {5, "1"},
      {nullptr, "1"},
      {"+41", "42"},
      {"041", "42"},
      {"18446744073709551616", "1"},
      {"9223372036854775806", "9223372036854775807"},
      {"9223372036854775807", "版本号超出范围"},
      {"18446744073709551615", "版本号超出范围"},
  };
  for (const Row& row : rows) {
    ordered_json document = fixture();
    document["sequence"] = row.sequence;
    const auto reply = applied(document, "s-1", "control/hand.set", {{"raised", true}});
    // The new sequence must be stored as text, since get<std::string>() throws on a number.
    EXPECT_EQ(reply ? document["sequence"].get<std::string>() : reply.error(), row.expected)
        << row.sequence.dump();
  }
}

TEST(RealtimeReducer, EndedClassRefusesEverything) {
  ordered_json document = fixture();
  ASSERT_TRUE(applied(document, "t-1", "control/session.end", ordered_json::object()));
  EXPECT_EQ(document["session"]["status"], "ended");
  EXPECT_EQ(document["session"]["version"], "7");
  const std::string ended = document.dump();
  // The teacher is used and the paths include an unknown route, which shows that the ended status
  // is checked before role, route and body.
  for (const std::string path : {"control/hand.set", "control/session.end", "ink", "nonsense"}) {
    const auto reply = applied(document, "t-1", path, {{"raised", true}});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "课堂已结束");
  }
  // An unknown author is still named first.
  EXPECT_EQ(applied(document, "nobody", "control/hand.set", {}).error(), "未知课堂成员");
  EXPECT_EQ(document.dump(), ended);
}

TEST(RealtimeReducer, HandsAreOnePerParticipant) {
  ordered_json document = fixture();
  ASSERT_TRUE(applied(document, "s-1", "control/hand.set", {{"raised", true}}));
  ASSERT_TRUE(applied(document, "s-2", "control/hand.set", {{"raised", true}}));
  ASSERT_TRUE(applied(document, "s-1", "control/hand.set", {{"raised", false}}));
  // The commits are numbered 7, 8 and 9. Lowering a hand rewrites the entry of s-1 in place with
  // "9" instead of removing it, so s-1 stays ahead of s-2.
  EXPECT_EQ(document["hands"].dump(),
            R"([{"participantId":"s-1","raised":false,"version":"9"},)"
            R"({"participantId":"s-2","raised":true,"version":"8"}])");
  EXPECT_EQ(document["sequence"], "9");
  EXPECT_EQ(document["session"].dump(),
            R"({"id":"room-1","status":"live","version":"9","recording":false})");
  EXPECT_EQ(document["scene"]["revision"], "6");
  // A document without "hands" gets the list back.
  document.erase("hands");
  // The list starts again with s-2 alone; the earlier entry of s-1 is not recovered.
  ASSERT_TRUE(applied(document, "s-2", "control/hand.set", {{"raised", false}}));
  EXPECT_EQ(document["hands"].size(), 1u);
}

TEST(RealtimeReducer, ChatKeepsOneMessagePerIdAndAtMost500) {
  ordered_json document = fixture();
  // The upper-case id and the spaces around "hi" must both come back as sent, because neither is
  // normalised on storage.
  const ordered_json body = {{"messageId", "0F8FAD5B-D9CB-469F-A165-70867728950E"}, {"text", " hi "}};
  ASSERT_EQ(*applied(document, "s-1", "control/chat.send", body), ordered_json({{"status", "committed"}}));
  // A repeated id is answered as committed and takes sequence "8", but the first message stays:
  // its sender, time and version "1" are unchanged. Sending again is therefore harmless even from
  // another participant.
  ASSERT_TRUE(applied(document, "s-2", "control/chat.send", body, "2025-03-01T10:00:01Z"));
  EXPECT_EQ(document["sequence"], "8");
  EXPECT_EQ(document["messages"].dump(),
            R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","senderParticipantId":"s-1",)"
            R"("text":" hi ","createdAt":"2025-03-01T10:00:00Z","status":"visible","version":"1"}])");

  // Adds 499 entries to the one already stored, which brings the list to exactly 500.
  for (int i = 1; i < 500; ++i) {
    document["messages"].push_back({{"id", "m-" + std::to_string(i)}});
  }
  ASSERT_EQ(document["messages"].size(), 500u);
  ASSERT_TRUE(applied(document, "s-1", "control/chat.send",
                    {{"messageId", "1f8fad5b-d9cb-469f-a165-70867728950e"}, {"text", "new"}}));
  EXPECT_EQ(document["messages"].size(), 500u);
  // The message with the upper-case id was the oldest and has been dropped, so "m-1" moved to the
  // front and the new one is last.
  EXPECT_EQ(document["messages"][0]["id"], "m-1");
  EXPECT_EQ(document["messages"][499]["text"], "new");
}

TEST(RealtimeReducer, RewardsCountUpToNineHundredNinetyNine) {
  struct Row {
    ordered_json stored;  // the count held before, or discarded for none
    const char* expected;
  };
  // A count that is not a readable text, such as "x" or the number 12, restarts at 1, while "+7"
  // and "007" both read as 7 and give "8". At 999 the count stays put, and a stored "5000" is
  // brought down to that cap.
  const Row rows[] = {
      {ordered_json::value_t::discarded, "1"},
      {"1", "2"},
      {"+7", "8"},
      {"007", "8"},
      {"x", "1"},
      {12, "1"},
      {"998", "999"},
      {"999", "999"},
      {"5000", "999"},
  };
  for (const Row& row : rows) {
    ordered_json document = fixture();
    // Discarded marks the row without an earlier reward; null would not do, as it could itself be
    // a stored count.
    if (!row.stored.is_discarded()) {
      document["rewards"].push_back({{"participantId", "s-1"}, {"count", row.stored}, {"version", "1"}, {"at", "old"}});
    }
    ASSERT_TRUE(applied(document, "t-1", "control/reward.give", {{"participantId", "s-1"}}, "2025-03-01T11:00:00Z"));
    ASSERT_EQ(document["rewards"].size(), 1u);
    // The old entry is updated, not joined by a second one. Its version becomes the document's new
    // "7" rather than its own "1" plus one, and the time is the commit time.
    EXPECT_EQ(document["rewards"][0].dump(),
              std::string(R"({"participantId":"s-1","count":")") + row.expected +
                  R"(","version":"7","at":"2025-03-01T11:00:00Z"})")
        << row.stored.dump();
  }
}

TEST(RealtimeReducer, PermissionsSetFlagsAndCountTheParticipantVersion) {
  ordered_json document = fixture();
  ASSERT_TRUE(applied(document, "t-1", "control/participant.permissions",
                    {{"participantId", "s-1"}, {"audio", true}, {"video", false}, {"screen", true},
                     {"board", false}, {"materials", true}}));
  // The participant's version counts on its own: "+4" becomes "5", although the document is at
  // "7". Flags that existed keep their place and new ones are appended, which matters because the
  // text is compared.
  EXPECT_EQ(document["participants"][1].dump(),
            R"({"id":"s-1","role":"student","status":"joined","version":"5","canWriteBoard":false,)"
            R"("canEditMaterials":true,"canPublishAudio":true,"canPublishVideo":false,"canShareScreen":true})");
  ASSERT_TRUE(applied(document, "t-1", "control/participant.permissions",
                    {{"participantId", "s-2"}, {"audio", false}, {"video", false}, {"screen", false},
                     {"board", true}, {"materials", false}}));
  // s-2 had no version, which counts as 0.
  EXPECT_EQ(document["participants"][2]["version"], "1");
  EXPECT_EQ(document["participants"][2]["canWriteBoard"], true);
  // The grant takes effect for the next operation.
  ordered_json student_document = document;
  // Reaching the points check proves that s-2 now has board permission. s-1 is stopped earlier,
  // and its remaining material right does not help with ink.
  EXPECT_EQ(applied(student_document, "s-2", "ink", with_placement({{"id", kFresh}})).error(), "笔迹点数无效");
  EXPECT_EQ(applied(student_document, "s-1", "ink", with_placement({{"id", kFresh}})).error(),
            "没有白板操作权限");
}

TEST(RealtimeReducer, ViewportIsStoredAsFloatsWithItsRevision) {
  ordered_json document = fixture();
  ASSERT_TRUE(applied(document, "t-1", "control/board.viewport",
                    {{"height", 562.5}, {"width", 1000}, {"y", 0}, {"x", 0.1}, {"zoom", 2}}));
  // The text is cut from "viewport" to the end, so viewport must stay the last member of the
  // scene; the final brace closes the scene itself. 0.1 is stored as the double value of its
  // nearest float, and whole numbers gain ".0". The members come out in a fixed order whatever
  // order was sent, and the unknown zoom is dropped.
  EXPECT_EQ(document["scene"].dump().substr(document["scene"].dump().find("\"viewport\"")),
            R"("viewport":{"revision":"7","view":{"x":0.10000000149011612,"y":0.0,"width":1000.0,"height":562.5}}})");
  // An array is taken as x, y, width and height in that order, and is stored in the same object
  // form.
  ASSERT_TRUE(applied(document, "t-1", "control/board.viewport", ordered_json::array({1, 2, 3, 4})));
  EXPECT_EQ(document["scene"]["viewport"].dump(),
            R"({"revision":"8","view":{"x":1.0,"y":2.0,"width":3.0,"height":4.0}})");
  // The viewport carries its own revision, "7" and then "8", so following the teacher's view
  // leaves the scene revision alone.
  EXPECT_EQ(document["scene"]["revision"], "6");
}

TEST(RealtimeReducer, RecordingFollowsTheTeacher) {
  ordered_json document = fixture();
  ASSERT_TRUE(applied(document, "t-1", "control/recording.set", {{"recording", true}}));
  EXPECT_EQ(document["session"]["recording"], true);
  // Switching off needs an explicit false; the operation sets the state and does not toggle it.
  ASSERT_TRUE(applied(document, "t-1", "control/recording.set", {{"recording", false}}));
  EXPECT_EQ(document["session"]["recording"], false);
}

TEST(RealtimeReducer, SameCommitsGiveByteIdenticalDocuments) {
  // session.end has to stay last, because each operation after it would be refused. The ink insert
  // comes before the grant to s-2, so it is refused for lack of permission.
  const std::vector<std::tuple<const char*, std::string, ordered_json>> commits = {
      {"s-1", "control/hand.set", {{"raised", true}}},
      {"s-1", "control/chat.send", {{"messageId", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"text", "好"}}},
      {"t-1", "control/reward.give", {{"participantId", "s-1"}}},
      {"s-2", "ink", with_placement({{"id", kFresh}})},  // refused on both
      {"t-1", "control/board.viewport", ordered_json::array({0.3, 0.7, 1000.1, 562.5})},
      {"t-1", "control/participant.permissions",
       {{"participantId", "s-2"}, {"audio", true}, {"video", true}, {"screen", true}, {"board", true}, {"materials", true}}},
      {"t-1", "control/recording.set", {{"recording", true}}},
      {"t-1", "control/session.end", ordered_json::object()},
  };
  ordered_json first = fixture();
  // The second copy went through text once, as a received snapshot does.
  ordered_json second = ordered_json::parse(fixture().dump());
  for (const auto& [author, path, body] : commits) {
    const auto reply_one = applied(first, author, path, body);
    // The body goes through text as well, so the two runs share neither a document nor a body that
    // was built in memory.
    const auto reply_two = applied(second, author, path, ordered_json::parse(body.dump()));
    ASSERT_EQ(reply_one.has_value(), reply_two.has_value()) << path;
    if (reply_one) {
      EXPECT_EQ(reply_one->dump(), reply_two->dump());
    }
    // Compared after each step, so a difference is reported with the path that caused it.
    ASSERT_EQ(first.dump(), second.dump()) << path;
  }
  // Seven of the eight commits are accepted: 6 + 7 = 13.
  EXPECT_EQ(first["sequence"], "13");
}

TEST(RealtimeReducer, ARefusalDoesNotUseUpAVersion) {
  ordered_json document = fixture();
  ASSERT_FALSE(applied(document, "s-1", "control/hand.set", {{"raised", 1}}));
  ASSERT_TRUE(applied(document, "s-1", "control/hand.set", {{"raised", true}}));
  // The refused attempt came first, yet the accepted one still gets "7", the number right after
  // the fixture's "6".
  EXPECT_EQ(document["hands"][0]["version"], "7");
  EXPECT_EQ(document["sequence"], "7");
}

TEST(RealtimeReducer, CollectionsAreCapped) {
  struct Row {
    const char* path;
    const char* list;
    // Ink inserts name their object in "id", the other two in "instanceId"; the wrong key would be
    // refused as a missing id before the cap is reached.
    const char* id_key;
    std::size_t full;
  };
  const Row rows[] = {
      {"ink", "ink", "id", 4096},
      {"materials/from-preparation", "materials", "instanceId", 128},
      {"live-videos", "liveVideos", "instanceId", 128},
  };
  for (const Row& row : rows) {
    ordered_json document = fixture();
    auto& list = document["scene"][row.list];
    list.clear();
    // Stops one short of the cap: for 128 it adds 127 entries.
    for (std::size_t i = 0; i + 1 < row.full; ++i) list.push_back({{"id", "object-" + std::to_string(i)}});
    const ordered_json body = with_placement({{row.id_key, kFresh}});
    // The body is still refused, for missing points, a missing source or an unknown video member.
    // That is why error() can be read here and why the list keeps its length for the next step.
    // Only the reason must not be the cap.
    EXPECT_NE(applied(document, "t-1", row.path, body).error(), "对象数量达到上限") << row.path;
    // This entry fills the list, so the same body now meets the cap before its other faults.
    list.push_back({{"id", "last"}});
    const std::string before = document.dump();
    EXPECT_EQ(applied(document, "t-1", row.path, body).error(), "对象数量达到上限") << row.path;
    EXPECT_EQ(document.dump(), before);
  }
}

TEST(RealtimeReducer, DamagedDocumentsNeverThrow) {
  struct Row {
    const char* key;
    ordered_json value;
    std::string path;
    const char* expected;
  };
  // A scene or archive of the wrong type reads as empty: the video member is not found and the
  // objects count as removed. The one accepted row shows the difference between reading a damaged
  // part and writing to it.
  const Row rows[] = {
      {"scene", "flat", "live-videos", "视频成员不存在"},
      {"scene", ordered_json::array(), "live-videos", "视频成员不存在"},
      {"scene", "flat", "ink/" + kInkA + "/placement", "对象已移除"},
      {"participants", ordered_json::object(), "control/hand.set", "未知课堂成员"},
      {"removed", "flat", "materials/" + kGoneR + "/restore", "对象已移除"},
      // Control operations repair what they write: a session that is not an
      // object is replaced, the same way on every client.
      {"session", 5, "control/hand.set", kCommitted},
  };
  for (const Row& row : rows) {
    ordered_json document = fixture();
    document[row.key] = row.value;
    const std::string before = document.dump();
    // One body serves all rows: "raised" is for the hand, "instanceId" for the insert, and
    // revision "6" matches the archived kGoneR, so that the restore would not be refused as stale.
    const auto reply =
        applied(document, "t-1", row.path, with_placement({{"raised", true}, {"instanceId", kFresh}, {"expectedObjectRevision", "6"}}));
    EXPECT_EQ(reply ? std::string(kCommitted) : reply.error(), row.expected) << row.key << " " << row.path;
    if (!reply) {
      // Damage found on the way to a refusal must stay as it was; repairs belong to accepted
      // operations only.
      EXPECT_EQ(document.dump(), before);
    }
  }
}

}  // namespace
