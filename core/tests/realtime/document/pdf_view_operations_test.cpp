/*
 * Drives the transfer, renewal, release and moves of a PDF's shared reading view through apply,
 * and checks the stored pdfView or the exact refusal text. Several tests start from controlled(),
 * which performs the teacher's transfer on a new fixture, and then act as the student with bodies
 * from move_body. A move or renewal passes only while the stored controller still fits the
 * caller's epoch, participant version, live connection and lease time. The commit time and the
 * connections map given to apply therefore decide results as much as the document does.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "control/pdf_view/records.h"
#include "realtime/document/content_fixture.h"

namespace content_fixture::pdf_view_operations_test {
namespace pdf_view = quro_core::control::pdf_view;

const std::string kView = "materials/" + kPdf + "/view";
const std::string kControl = kView + "/control";
const std::string kRenew = kView + "/renew";

// The defaults differ from the view's first anchor, which is kPage1 at zoom 1, so an accepted move
// is visible in the stored anchor.
ordered_json anchor(double zoom = 2, const std::string& page = kPage2) {
  return {{"pageId", page}, {"point", {{"x", 0.25}, {"y", 0.75}}}, {"viewport", {{"x", 0.5}, {"y", 0.5}}}, {"zoom", zoom}};
}

// Sequence and epoch are JSON values rather than strings, so a test can send the number 7 where
// the text "7" is required. The default epoch "1" is the one controlled() leaves behind.
ordered_json move_body(ordered_json sequence, ordered_json moved = anchor(), ordered_json epoch = "1") {
  return {{"controlEpoch", std::move(epoch)}, {"sequence", std::move(sequence)}, {"anchor", std::move(moved)}};
}

// The default "0" is the epoch that counts before the first transfer; a second transfer on the
// same document has to name "1".
ordered_json hand_to(const std::string& owner, ordered_json expected = "0") {
  return {{"expectedControlEpoch", std::move(expected)}, {"ownerParticipantId", owner}};
}

// The result refers into the document, so call this again after each apply instead of keeping it.
// The lookup is dereferenced unchecked and needs kPdf to be on the board.
const ordered_json& view_of(const ordered_json& document) { return (*find(document, "materials", kPdf))["pdfView"]; }

// The fixture after the teacher handed the PDF's control to the student at
// `at`: epoch "1", sequence "0", revision "7", lease to at + 30 s.
ordered_json controlled(const std::string& at = kAt) {
  ordered_json document = fixture();
  const auto reply = apply(document, kTeacher, kControl, hand_to(kStudent), at);
  // ASSERT_TRUE cannot be used in a function that returns a value. A failed transfer is reported
  // here, and the caller goes on with a document nobody controls.
  EXPECT_TRUE(reply) << reply.error();
  return document;
}

TEST(RealtimePdfView, TransferStartsAnEpochWithALease) {
  ordered_json document = fixture();
  const auto reply = apply(document, kTeacher, kControl, hand_to(kStudent));
  ASSERT_TRUE(reply) << reply.error();
  // Compared as dumped text, so the order of members counts as well as their values.
  const ordered_json expected = {
      {"instanceId", kPdf}, {"assetVersionId", kAsset}, {"classSessionId", kRoom}, {"revision", "7"},
      {"controlEpoch", "1"}, {"sequence", "0"},
      {"anchor", {{"pageId", kPage1}, {"point", {{"x", 0.5}, {"y", 0.5}}}, {"viewport", {{"x", 0.5}, {"y", 0.5}}}, {"zoom", 1.0}}},
      {"controller", {{"participantId", kStudent}, {"participantVersion", "3"}, {"connectionId", kStudentConnection},
                      {"leaseTerm", "2"}, {"expiresAt", "2025-03-01T10:00:30+00:00"}}}};
  EXPECT_EQ(reply->dump(), expected.dump());
  EXPECT_EQ(view_of(document).dump(), expected.dump());
  // The material's own sceneRevision stays at "5" while the document and the scene move on to "7":
  // a view change does not make a pending placement of the same PDF stale.
  EXPECT_EQ((*find(document, "materials", kPdf))["sceneRevision"], "5");
  EXPECT_EQ(document["sequence"], "7");
  EXPECT_EQ(document["scene"]["revision"], "7");
  // Every client can read what was stored.
  const auto state = pdf_view::State::read(view_of(document));
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->controller->lease_term, 2u);

  // Releasing control: a new epoch and nobody leads.
  ASSERT_TRUE(apply(document, kTeacher, kControl, {{"expectedControlEpoch", "1"}}));
  // Leaving out ownerParticipantId is what releases control. The epoch still advances, and the
  // controller member is removed rather than set to null.
  EXPECT_EQ(view_of(document)["controlEpoch"], "2");
  EXPECT_FALSE(view_of(document).contains("controller"));
  // Naming the new epoch "2" does not help the former controller, because no controller is stored
  // any more.
  EXPECT_EQ(apply(document, kStudent, kView, move_body("1", anchor(), "2")).error(), "阅读控制权已失效");
}

TEST(RealtimePdfView, TransferRefusals) {
  // Changes the second participant, who must be kStudent for the transfers below to meet the
  // altered version.
  const auto version = [](const char* text) {
    ordered_json document = fixture();
    document["participants"][1]["version"] = text;
    return document;
  };
  // The expected epoch is compared as text: the number 0 is refused although "0" would pass. The
  // viewer fails on board permission before the teacher-only rule is reached, while the student
  // gets as far as that rule.
  expect_refusals({
      {kStudent, kView, move_body("1", anchor(), "0"), "阅读控制权已失效"},
      {kTeacher, kRenew, {{"controlEpoch", "0"}}, "阅读控制权已失效"},
      {kStudent, kControl, hand_to(kStudent), "只有老师可以转交阅读控制"},
      {kViewer, kControl, hand_to(kViewer), "没有白板操作权限"},
      {kTeacher, kControl, hand_to(kStudent, 0), "阅读控制权已变化"},
      {kTeacher, kControl, hand_to(kStudent, "1"), "阅读控制权已变化"},
      {kTeacher, kControl, hand_to(kFresh), "控制者不存在"},
      {kTeacher, kControl, hand_to(kViewer), "控制者尚未连接"},
      {kTeacher, "materials/" + kVideo + "/view/control", hand_to(kStudent), "不是 PDF"},
      {kTeacher, "live-videos/" + kLive + "/view/control", hand_to(kStudent), "不是 PDF"},
  });
  // This transfer would pass at kAt; only the space in place of "T" makes the time unreadable.
  expect_refusals({{kTeacher, kControl, hand_to(kStudent), "时间无效"}}, "2025-03-01 10:00:00");
  // Counters that the view readers would refuse are never stored.
  for (const char* text : {"+3", "03", "9223372036854775808", ""}) {
    // 9223372036854775808 is one above the largest signed 64-bit value; the other texts are not
    // canonical decimals.
    ordered_json document = version(text);
    EXPECT_EQ(apply(document, kTeacher, kControl, hand_to(kStudent)).error(), "控制者不存在") << text;
  }
  ordered_json connected = connections();
  // A lease term in non-canonical form makes the connection count as absent, so the refusal
  // differs from the one for a bad participant version.
  connected[kStudent]["leaseTerm"] = "+2";
  ordered_json document = fixture();
  EXPECT_EQ(apply(document, kTeacher, kControl, hand_to(kStudent), kAt, connected).error(), "控制者尚未连接");
}

TEST(RealtimePdfView, LeaseRunsThirtySecondsFromTheCommitTime) {
  struct Row {
    const char* granted;  // commit time of the transfer
    const char* expires;  // its "expiresAt"
  };
  // The expiry keeps the offset of the commit time, with "Z" written as "+00:00", and a fraction
  // takes three or six digits: 59.5 s plus 30 s becomes 01:29.500. The last row crosses into a new
  // year in local time.
  const Row rows[] = {
      {"2025-03-01T02:00:59.5Z", "2025-03-01T02:01:29.500+00:00"},
      {"2025-03-01T10:00:00+08:00", "2025-03-01T10:00:30+08:00"},
      {"2025-03-01T10:00:00.000001Z", "2025-03-01T10:00:30.000001+00:00"},
      {"2025-12-31T23:59:45-05:30", "2026-01-01T00:00:15-05:30"},
  };
  for (const Row& row : rows) {
    ordered_json document = controlled(row.granted);
    EXPECT_EQ(view_of(document)["controller"]["expiresAt"], row.expires) << row.granted;
  }

  struct Renewal {
    const char* at;
    const char* expected;  // the new "expiresAt", or the refusal
  };
  // The lease from controlled() ends at 10:00:30Z and that instant is already too late, while
  // 10:00:29.999 still renews. 18:00:29+08:00 is 10:00:29Z, so instants are compared, not texts.
  // An unreadable time is refused like an expired lease.
  const Renewal renewals[] = {
      {"2025-03-01T10:00:29.999Z", "2025-03-01T10:00:59.999+00:00"},
      {"2025-03-01T18:00:29+08:00", "2025-03-01T18:00:59+08:00"},
      {"2025-03-01T10:00:30Z", "阅读控制权已失效"},
      {"2025-03-01T10:00:30.000000001Z", "阅读控制权已失效"},
      {"not a time", "阅读控制权已失效"},
  };
  for (const Renewal& renewal : renewals) {
    SCOPED_TRACE(renewal.at);
    ordered_json document = controlled();
    const auto reply = apply(document, kStudent, kRenew, {{"controlEpoch", "1"}}, renewal.at);
    // Both outcomes become a string here, so one column can hold either an expiry or a refusal.
    EXPECT_EQ(reply ? (*reply)["controller"]["expiresAt"].get<std::string>() : reply.error(), renewal.expected);
    if (reply) {
      EXPECT_EQ(view_of(document)["revision"], "8");
    }
  }
}

TEST(RealtimePdfView, TheLeaseIsLostWithoutAnOperation) {
  const ordered_json move = move_body("1");
  // Permissions changed: the participant's version moves on.
  ordered_json document = controlled();
  // Board and material rights are granted here, so the refusal below can only come from the
  // changed participant version.
  ASSERT_TRUE(apply(document, kTeacher, "control/participant.permissions",
                    {{"participantId", kStudent}, {"audio", true}, {"video", true}, {"screen", false},
                     {"board", true}, {"materials", true}}));
  EXPECT_EQ(apply(document, kStudent, kView, move).error(), "阅读控制权已失效");
  // Another connection, or another lease term of the same one.
  for (const char* key : {"id", "leaseTerm"}) {
    ordered_json reconnected = connections();
    // "3" matches neither the stored connection id nor the stored lease term "2", so each round
    // breaks exactly one of the two.
    reconnected[kStudent][key] = "3";
    document = controlled();
    EXPECT_EQ(apply(document, kStudent, kView, move, kAt, reconnected).error(), "阅读控制权已失效") << key;
  }
  ordered_json gone = connections();
  gone.erase(kStudent);
  document = controlled();
  EXPECT_EQ(apply(document, kStudent, kView, move, kAt, gone).error(), "阅读控制权已失效");
  // An old epoch, or the teacher, who is not the controller.
  document = controlled();
  EXPECT_EQ(apply(document, kStudent, kView, move_body("1", anchor(), "0")).error(), "阅读控制权已失效");
  // The epoch has the right value but is a number, and only the text form matches.
  EXPECT_EQ(apply(document, kStudent, kView, move_body("1", anchor(), 1)).error(), "阅读控制权已失效");
  EXPECT_EQ(apply(document, kTeacher, kView, move).error(), "阅读控制权已失效");
}

TEST(RealtimePdfView, MovesNeedAReadableAnchorAndANewerCanonicalSequence) {
  ordered_json document = controlled();
  ordered_json sent = anchor();
  sent["rotation"] = 90;
  sent["point"]["z"] = 1;
  // The stored sequence is "0", so jumping to "6" shows that gaps are allowed; a move only has to
  // be newer.
  const auto reply = apply(document, kStudent, kView, move_body("6", sent));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(view_of(document)["sequence"], "6");
  EXPECT_EQ(view_of(document)["revision"], "8");
  // Stored as sent, unknown members included.
  EXPECT_EQ(view_of(document)["anchor"].dump(), sent.dump());
  EXPECT_EQ((*reply)["anchor"], view_of(document)["anchor"]);
  // The reader has to accept the extra members too, or a stored view would be unreadable to
  // clients.
  ASSERT_TRUE(pdf_view::State::read(view_of(document)));

  struct Row {
    ordered_json body;
    const char* expected;
  };
  ordered_json other_page = anchor();
  other_page["pageId"] = kFresh;
  // Page ids are compared as sent: the listed page in another text form
  // (any the anchor reader takes) is not that page to a peer that compares
  // them exactly.
  std::string bare_id = kPage2;
  std::erase(bare_id, '-');
  ordered_json bare_page = anchor();
  bare_page["pageId"] = bare_id;
  ordered_json braced_page = anchor();
  braced_page["pageId"] = "{" + kPage2 + "}";
  ordered_json urn_page = anchor();
  urn_page["pageId"] = "urn:uuid:" + kPage2;
  // These rows run against sequence "6". Equal, older, non-canonical, numeric and overflowing
  // sequences share one refusal. With "7" the anchor is judged instead: first whether it reads,
  // then its range, then its page. 8.000000000000002 parses to the next double above 8.
  const Row rows[] = {
      {move_body("6"), "阅读序号过期"},
      {move_body("5"), "阅读序号过期"},
      {move_body("+7"), "阅读序号过期"},
      {move_body("007"), "阅读序号过期"},
      {move_body(7), "阅读序号过期"},
      {move_body("9223372036854775808"), "阅读序号过期"},
      {move_body("7", nullptr), "阅读位置无效"},
      {move_body("7", {{"pageId", kPage1}, {"point", {{"x", 0.5}}}, {"viewport", {{"x", 0}, {"y", 0}}}, {"zoom", 1}}),
       "阅读位置无效"},
      {move_body("7", anchor(8.000000000000002)), "PDF 视野锚点超出范围"},
      {move_body("7", other_page), "页面不属于此 PDF"},
      {move_body("7", bare_page), "页面不属于此 PDF"},
      {move_body("7", braced_page), "页面不属于此 PDF"},
      {move_body("7", urn_page), "页面不属于此 PDF"},
      // An array-form anchor reads, but names no page member to check.
      {move_body("7", ordered_json::array({kPage2, {0, 1}, {-128, 129}, 0.5})), "页面不属于此 PDF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body.dump());
    // Working on a copy keeps the stored sequence at "6" for the next row, even if a move were
    // wrongly accepted.
    ordered_json copy = document;
    EXPECT_EQ(apply(copy, kStudent, kView, row.body).error(), row.expected);
    EXPECT_EQ(copy.dump(), document.dump());
  }
  // The largest counter is still taken.
  ASSERT_TRUE(apply(document, kStudent, kView, move_body("9223372036854775807", anchor(2, kPage1))));
  EXPECT_EQ(view_of(document)["anchor"].dump(), anchor(2, kPage1).dump());
}

TEST(RealtimePdfView, AStudentInControlNeedsNoMaterialPermission) {
  ordered_json live = connections();
  // The viewer is not connected in the default map and lacks board permission, so only this entry
  // makes the transfer possible.
  live[kViewer] = {{"id", kFresh2}, {"leaseTerm", "1"}};
  ordered_json document = fixture();
  ASSERT_TRUE(apply(document, kTeacher, kControl, hand_to(kViewer), kAt, live));
  ASSERT_TRUE(apply(document, kViewer, kView, move_body("1"), kAt, live));
  ASSERT_TRUE(apply(document, kViewer, kRenew, {{"controlEpoch", "1"}}, kAt, live));
  // Transfer, move and renewal each add one to the revision: "7", "8", "9". The renewal leaves the
  // moved sequence and anchor as they were.
  EXPECT_EQ(view_of(document)["revision"], "9");
  const auto state = pdf_view::State::read(view_of(document));
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->sequence, 1u);
  EXPECT_EQ(state->anchor.zoom, 2.0);
}

}  // namespace content_fixture::pdf_view_operations_test
