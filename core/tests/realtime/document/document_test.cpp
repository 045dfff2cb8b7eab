/*
 * Checks how a board document is built from a session snapshot, read, stamped with a new sequence
 * and changed in place. The document is ordered JSON, so many checks compare its written text,
 * which also fixes the order of its members. Document::create gives the start value,
 * Document::apply changes it and yields a reply or an error text, and the finish functions write
 * the new sequence to both the document and its scene. A refused apply must leave the text as it
 * was.
 */
#include "realtime/document/document.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "realtime/document/board_steps.h"

namespace {

using nlohmann::ordered_json;
using quro_core::realtime::document::Document;
namespace document = quro_core::realtime::document;

// The id "s-1" stands twice with different roles, so that a lookup by id shows which record it
// takes. "extra" does not appear in the expected document: a member that create does not know is
// dropped.
const ordered_json kSnapshot = ordered_json::parse(R"({
  "session": {"id": "room-1", "status": "live", "version": "3", "recording": false},
  "participants": [
    {"id": "t-1", "role": "teacher"},
    {"id": "s-1", "role": "student"},
    {"id": "s-1", "role": "teacher"}
  ],
  "extra": true
})");

TEST(RealtimeDocument, NewDocumentGoldenText) {
  EXPECT_EQ(Document::create(kSnapshot).dump(),
            R"({"room":"room-1","sequence":"0",)"
            R"("session":{"id":"room-1","status":"live","version":"3","recording":false},)"
            R"("participants":[{"id":"t-1","role":"teacher"},{"id":"s-1","role":"student"},)"
            R"({"id":"s-1","role":"teacher"}],)"
            R"("hands":[],"rewards":[],"messages":[],)"
            R"("scene":{"revision":"0","materials":[],"liveVideos":[],"ink":[],"texts":[]},)"
            R"("inkContent":{},"removed":{},"receipts":{},"receiptOrder":[]})");
  // Missing parts of the snapshot become null, while the lists and maps the document keeps itself
  // still start as empty containers.
  EXPECT_EQ(Document::create(ordered_json::object()).dump(),
            R"({"room":null,"sequence":"0","session":null,"participants":null,)"
            R"("hands":[],"rewards":[],"messages":[],)"
            R"("scene":{"revision":"0","materials":[],"liveVideos":[],"ink":[],"texts":[]},)"
            R"("inkContent":{},"removed":{},"receipts":{},"receiptOrder":[]})");
  EXPECT_EQ(Document::create(ordered_json("not an object"))["room"], nullptr);
}

TEST(RealtimeDocument, SequenceReadsDecimalText) {
  struct Row {
    ordered_json sequence;
    std::uint64_t expected;
  };
  // The largest 64-bit value is still read, and one more gives 0 instead of wrapping. A single
  // plus sign and leading zeros are taken; a minus sign, a space, trailing characters or a JSON
  // number in place of text give 0.
  const Row rows[] = {
      {"0", 0},
      {"17", 17},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 0},
      {"-1", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"++1", 0},
      {"1a", 0},
      {" 1", 0},
      {"7.0", 0},
      {5, 0},
      {nullptr, 0},
  };
  for (const Row& row : rows) {
    ordered_json document = Document::create(kSnapshot);
    document["sequence"] = row.sequence;
    EXPECT_EQ(Document::seq(document), row.expected) << row.sequence.dump();
  }
  ordered_json without = Document::create(kSnapshot);
  without.erase("sequence");
  EXPECT_EQ(Document::seq(without), 0u);
}

TEST(RealtimeDocument, FinishStampsSequenceAndSceneRevision) {
  ordered_json document = Document::create(kSnapshot);
  Document::finish(document, "12");
  EXPECT_EQ(document["sequence"], "12");
  EXPECT_EQ(document["scene"]["revision"], "12");
  // A document without a scene gets one that holds just the revision.
  ordered_json bare = {{"sequence", "1"}};
  Document::finish(bare, "2");
  EXPECT_EQ(bare.dump(), R"({"sequence":"2","scene":{"revision":"2"}})");
}

TEST(RealtimeDocument, PersonFindsTheFirstRecordWithTheId) {
  const ordered_json document = Document::create(kSnapshot);
  const ordered_json* student = Document::person(document, "s-1");
  ASSERT_NE(student, nullptr);
  EXPECT_EQ((*student)["role"], "student");
  EXPECT_EQ(Document::person(document, "nobody"), nullptr);
  ordered_json broken = document;
  // Participants that are not a list match nobody, even when a key equals the id.
  broken["participants"] = ordered_json::object({{"s-1", 1}});
  EXPECT_EQ(Document::person(broken, "s-1"), nullptr);
  // The number 5 is not the text "5": ids are compared without conversion.
  broken["participants"] = ordered_json::array({{{"id", 5}}});
  EXPECT_EQ(Document::person(broken, "5"), nullptr);
}

// A document whose snapshot message is `target` bytes long once a hand of
// "t-1" is raised in it.
ordered_json document_near_limit(std::size_t target) {
  ordered_json document = Document::create(kSnapshot);
  // The empty member must be there before the probe is measured, so that its key and quotes are
  // already counted and each 'p' added later makes the message one byte longer. The probe is a
  // copy that has gone through the same hand operation, so its length includes the raised hand and
  // the new sequence. `target` must not be below that length, or the unsigned subtraction wraps.
  document["inkContent"]["padding"] = "";
  ordered_json probe = document;
  const auto applied = Document::apply(probe, "t-1", "control/hand.set", {{"raised", true}},
                                       "2025-03-01T10:00:00Z", ordered_json::object());
  EXPECT_TRUE(applied.has_value());
  const std::size_t length =
      std::string_view(R"({"type":"snapshot","document":,"connections":{}})").size() +
      probe.dump().size();
  document["inkContent"]["padding"] = std::string(target - length, 'p');
  return document;
}

TEST(RealtimeDocument, ApplyRefusesADocumentThatNoSnapshotCouldCarry) {
  struct Row {
    std::size_t snapshot_bytes;
    bool accepted;
  };
  // The limit is 8 MiB, 8 * 1024 * 1024 = 8388608 bytes, and a message of exactly that length
  // still passes.
  for (const Row row : {Row{8'388'608, true}, Row{8'388'609, false}}) {
    SCOPED_TRACE(row.snapshot_bytes);
    ordered_json document = document_near_limit(row.snapshot_bytes);
    const std::string before = document.dump();
    const auto reply = Document::apply(document, "t-1", "control/hand.set", {{"raised", true}},
                                       "2025-03-01T10:00:00Z", ordered_json::object());
    ASSERT_EQ(reply.has_value(), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(document["sequence"], "1");
    } else {
      EXPECT_EQ(reply.error(), "课堂内容超过同步上限");
      EXPECT_EQ(document.dump(), before);
    }
  }
}

TEST(RealtimeDocument, ApplyRefusesTextThatIsNotUtf8) {
  ordered_json document = Document::create(kSnapshot);
  const std::string before = document.dump();
  // The operation itself is valid. The byte that is not UTF-8 stands in the connections, which are
  // written into the same snapshot message, so they can refuse a commit too.
  const auto reply = Document::apply(document, "t-1", "control/hand.set", {{"raised", true}},
                                     "2025-03-01T10:00:00Z", {{"t-1", "\xff"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "事件编码失败");
  EXPECT_EQ(document.dump(), before);
}

TEST(RealtimeDocument, InsertAndUpdateEndings) {
  ordered_json document = Document::create(kSnapshot);
  document["sequence"] = "4";
  const ordered_json stroke = {{"id", "a"}, {"revision", "1"}, {"sceneRevision", "1"}};
  // An insert stores the record as given: its revisions stay "1" while the document and the scene
  // move to "5".
  EXPECT_EQ(document::finish_insert(document, "ink", stroke, "5"), stroke);
  EXPECT_EQ(document["scene"]["ink"], ordered_json::array({stroke}));
  EXPECT_EQ(document["sequence"], "5");
  EXPECT_EQ(document["scene"]["revision"], "5");

  ordered_json moved = stroke;
  moved["placement"] = "here";
  // An update stamps the record itself with the new sequence and puts it in the place of the one
  // with the same id, so the list still holds one stroke.
  const ordered_json reply = document::finish_update(document, "ink", moved, "6");
  EXPECT_EQ(reply.dump(), R"({"id":"a","revision":"6","sceneRevision":"6","placement":"here"})");
  EXPECT_EQ(document["scene"]["ink"], ordered_json::array({reply}));

  // A restored record that is not on the board is appended.
  const ordered_json material = {{"id", "m"}, {"sceneRevision", "2"}};
  // The material has no "revision", and the update adds none: "sceneRevision" alone is stamped.
  const ordered_json restored = document::finish_update(document, "materials", material, "7");
  EXPECT_EQ(restored.dump(), R"({"id":"m","sceneRevision":"7"})");
  EXPECT_EQ(document["scene"]["materials"], ordered_json::array({restored}));
  EXPECT_EQ(document["sequence"], "7");
}

}  // namespace
