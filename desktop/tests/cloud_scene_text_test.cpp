// Shared texts: intake by revision, projection onto the board, strict
// reading of other clients' records, local edits collected as pending writes,
// the write chain with its expected revisions, failures that keep the draft,
// and discarding.
#include "cloud_scene_support.h"
#include "scene/model/page_id.h"
#include "workspace/cloud_scene/text.h"

namespace cloud_scene_text_tests {
namespace {

using namespace cloud_scene_testing;
namespace text = workspace::cloud_scene::text;

// Checks how shared texts travel between the room's JSON and the board. All tests but the
// strict-reading one, which calls text::board_object directly, put records in through intake and
// make local changes on the board itself. settle then lets the writes run, and the tests compare
// the board, the scene's text state and the logged write arguments. Most expectations turn on two
// separate revisions, that of the whole document and that of each record.
const Uuid kA = id_of(21);
const Uuid kB = id_of(22);

// A valid record whose colour 2504523 is 0x26374B, the one edit_on_board gives new texts. Without
// an author the key is left out.
ordered_json text_record(const Uuid& id, std::string revision, std::string content, std::optional<Uuid> author = std::nullopt) {
  ordered_json record = {{"id", id.to_string()},
                         {"revision", std::move(revision)},
                         {"placement", {{"x", 10}, {"y", 20}, {"width", 200}, {"height", 40}, {"zIndex", 0}}},
                         {"text", std::move(content)},
                         {"fontSize", 24},
                         {"color", 2504523},
                         {"bold", false},
                         {"font", "kai"}};
  if (author) record["authorParticipantId"] = author->to_string();
  return record;
}

// Null both when the object is absent and when it is not a text. The pointer leads into the
// board's document, so fetch it again after each change.
const model::Text* board_text(SceneHarness& h, const Uuid& id) {
  const auto* object = h.shown().model.doc.get(id);
  return object == nullptr ? nullptr : std::get_if<model::Text>(&object->content);
}

void edit_on_board(SceneHarness& h, const Uuid& id, const std::string& content) {
  h.on_board([&](scene::Board& b, auto& cx) {
    if (auto* held = b.model.doc.get_mut(id)) {
      // std::get throws if the id belongs to something other than a text, so a wrong id in a test
      // does not pass unnoticed.
      std::get<model::Text>(held->content).text = content;
    } else {
      b.model.doc.objects.push_back(model::BoardObject{id, "文字", model::Text{content, 24, 0x26374B, false, model::TextFont::Sans},
                                                       model::Frame{{5, 5}, {100, 30}}, std::nullopt});
    }
    // Comes after the edit, so the change is reported once the document holds the new content.
    b.changed(cx);
  });
}

TEST(CloudSceneText, RecordsAreTakenInByRevisionAndProjected) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  h.intake(calls, false, me(), scene_record("5", {}, ordered_json::array({text_record(kA, "3", "甲", kOther)})));
  ASSERT_NE(board_text(h, kA), nullptr);
  EXPECT_EQ(board_text(h, kA)->text, "甲");
  EXPECT_EQ(board_text(h, kA)->font, model::TextFont::Kai);
  EXPECT_FALSE(h.shown().editable_texts.contains(kA)) << "a student edits only their own texts";
  // A lower record revision is ignored; an equal one replaces.
  h.intake(calls, false, me(), scene_record("6", {}, ordered_json::array({text_record(kA, "2", "乙", kOther)})));
  EXPECT_EQ(board_text(h, kA)->text, "甲");
  // Both the document revision 6 and the record revision 3 repeat, so this also shows that an
  // equal document is not taken as old.
  h.intake(calls, false, me(), scene_record("6", {}, ordered_json::array({text_record(kA, "3", "丙", kOther)})));
  EXPECT_EQ(board_text(h, kA)->text, "丙");
  // An older document leaves the texts but still recomputes the permission.
  h.intake(calls, false, me(false), scene_record("4", {}, ordered_json::array({text_record(kA, "9", "丁", kOther)})));
  // Document 4 is below 6, so even the record's higher revision 9 does not count.
  EXPECT_EQ(board_text(h, kA)->text, "丙");
  EXPECT_FALSE(h.state().text.writable);
  // No text list: not writable, nothing changes.
  h.intake(calls, false, me(), {{"revision", "8"}, {"materials", ordered_json::array()}, {"liveVideos", ordered_json::array()}});
  // me() grants board writing, so it is the missing list alone that takes it away here.
  EXPECT_FALSE(h.state().text.writable);
  // The document's revision 8 is not adopted, since it brought no texts; the last one with a list
  // was 6.
  EXPECT_EQ(h.state().text.revision, 6u);
}

TEST(CloudSceneText, RecordsFromOtherClientsAreReadStrictly) {
  struct Case {
    const char* name;
    const char* key;
    ordered_json value;
  };
  // The numbers sit just outside their ranges: 4294967296 is 2^32, 2147483648 is 2^31, and 1e39
  // exceeds the largest float, about 3.4e38.
  const std::vector<Case> cases{
      {"negative colour", "color", -1},
      {"colour beyond 32 bits", "color", 4294967296ULL},
      {"fractional colour", "color", 1.5},
      {"coordinate beyond a float", "placement", {{"x", 1e39}, {"y", 0}, {"width", 1}, {"height", 1}, {"zIndex", 0}}},
      {"zIndex beyond 32 bits", "placement", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"zIndex", 2147483648LL}}},
      {"bold as text", "bold", "true"},
      {"parent that is no id", "parentId", "material"},
  };
  // Stands for a parent whose page list is not known.
  const auto no_pages = [](const Uuid&) -> std::optional<std::vector<Uuid>> { return std::nullopt; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = text_record(kA, "1", "甲");
    // Replaces one field of a valid record, or adds it in the case of parentId, so a refusal can
    // only come from that field.
    record[c.key] = c.value;
    EXPECT_FALSE(text::board_object(kA, record, no_pages));
  }
  // The unchanged record is accepted, which shows that the refusals above are not caused by the
  // base record.
  EXPECT_TRUE(text::board_object(kA, text_record(kA, "1", "甲"), no_pages));
  // A page attachment on a parent without a page list needs a synthetic page id.
  auto attached = text_record(kA, "1", "甲");
  attached["parentId"] = kB.to_string();
  attached["baseSize"] = {{"x", 800}, {"y", 600}};
  // The page number can be recovered from such an id without a list, hence page 3 below; id_of(77)
  // carries none and is refused.
  attached["pageId"] = model::page_id(3).to_string();
  auto object = text::board_object(kA, attached, no_pages);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->attachment->page, 3u);
  attached["pageId"] = id_of(77).to_string();
  EXPECT_FALSE(text::board_object(kA, attached, no_pages));
  // Counts characters, not bytes: the string is 7 bytes of UTF-8 but 3 scalars.
  EXPECT_EQ(text::scalar_count("你好a"), 3u);
}

TEST(CloudSceneText, ANewTextIsWrittenWithRevisionZeroInKeyOrder) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  h.intake(calls, false, me(), scene_record("1"));
  edit_on_board(h, kA, "你好");
  h.settle();
  const auto writes = calls->arguments("write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["path"], "texts/" + kA.to_string());
  // The room's list was empty, so there is no earlier revision to expect.
  EXPECT_EQ(writes[0]["expectedObjectRevision"], "0");
  // ordered_json keeps insertion order, which makes the order of the written keys visible. The
  // exact comparison also shows that neither id, revision nor author is sent.
  std::vector<std::string> keys;
  for (auto it = writes[0]["object"].begin(); it != writes[0]["object"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "fontSize", "color", "bold", "font", "deleted", "placement"}));
  EXPECT_TRUE(h.state().text.pending.empty());
  // The default echo commits as "1", and the scene keeps that for its next write.
  EXPECT_EQ(h.state().text.revisions.at(kA), "1");
}

TEST(CloudSceneText, AnEditDuringItsWriteGoesNextWithTheReturnedRevision) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  int written = 0;
  calls->set_answer([&](const std::string&, const ordered_json& argument) -> Result<ordered_json> {
    ordered_json committed = argument["object"];
    // The first write returns "11" and the second "12", so each revision below can be traced to
    // its answer.
    committed["revision"] = std::to_string(10 + ++written);
    return committed;
  });
  h.intake(calls, false, me(), scene_record("1"));
  edit_on_board(h, kA, "甲");
  edit_on_board(h, kA, "甲乙");  // while the first write runs
  // No settle has run since the first edit, so no returned revision has been taken in yet.
  ASSERT_EQ(h.state().text.pending.at(kA).revision, "0") << "the second edit keeps the first one's expected revision";
  h.settle();
  const auto writes = calls->arguments("write");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0]["object"]["text"], "甲");
  EXPECT_EQ(writes[1]["object"]["text"], "甲乙");
  // The expected revision is replaced when the first answer arrives; sending "0" again would name
  // a state the room has left.
  EXPECT_EQ(writes[1]["expectedObjectRevision"], "11");
  EXPECT_TRUE(h.state().text.pending.empty());
  EXPECT_EQ(h.state().text.texts.at(kA)["revision"], "12");
}

TEST(CloudSceneText, AFailedWriteKeepsTheDraftAndStopsTextWritesUntilRetry) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  calls->set_answer([](const std::string&, const ordered_json&) -> Result<ordered_json> { return quro_core::fail("对象已更新，请重试"); });
  h.intake(calls, false, me(), scene_record("1"));
  edit_on_board(h, kA, "甲");
  h.settle();
  const std::string shown = "文字未保存：对象已更新，请重试。草稿仍在本机，请重试或重新进入课堂核对。";
  EXPECT_EQ(h.state().text.error, shown);
  EXPECT_EQ(h.shown().notice, shown);
  EXPECT_TRUE(h.state().text.pending.contains(kA));
  EXPECT_EQ(h.state().status(), "保存失败 · 请点左下角「同步问题」重试");
  edit_on_board(h, kB, "乙");
  h.settle();
  // The one write is the failed attempt for kA; the edit to kB waits as a draft.
  EXPECT_EQ(calls->arguments("write").size(), 1u) << "nothing more is written while the failure stands";
  calls->set_answer(nullptr);
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.text_retry(cx); });
  h.settle();
  // One failed attempt, then kA again and kB after the retry: 1 + 2 = 3.
  EXPECT_EQ(calls->arguments("write").size(), 3u);
  EXPECT_TRUE(h.state().text.pending.empty());
  EXPECT_TRUE(h.state().text.error.empty());
}

TEST(CloudSceneText, RemovingASharedTextWritesItsLastFormDeleted) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  h.intake(calls, true, me(), scene_record("5", {}, ordered_json::array({text_record(kA, "4", "甲", kOther)})));
  EXPECT_TRUE(h.shown().editable_texts.contains(kA)) << "the teacher edits every text";
  h.on_board([](scene::Board& b, auto& cx) {
    // Erased directly, since edit_on_board can only change or add a text.
    std::erase_if(b.model.doc.objects, [](const model::BoardObject& o) { return o.id == kA; });
    b.changed(cx);
  });
  h.settle();
  const auto writes = calls->arguments("write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["expectedObjectRevision"], "4");
  EXPECT_EQ(writes[0]["object"]["deleted"], true);
  // The text is gone from the board by now, so the content comes from the shared record.
  EXPECT_EQ(writes[0]["object"]["text"], "甲");
}

TEST(CloudSceneText, DiscardRemovesLocalTextsAndRestoresSharedOnes) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  calls->set_answer([](const std::string&, const ordered_json&) -> Result<ordered_json> { return quro_core::fail("暂停"); });
  // The author is kMe, so this student may edit kA; kB will exist only locally.
  h.intake(calls, false, me(), scene_record("5", {}, ordered_json::array({text_record(kA, "4", "甲", kMe)})));
  edit_on_board(h, kA, "改过");
  edit_on_board(h, kB, "新的");
  h.settle();
  // Makes sure the failure stands, so that the discard has an error and drafts to clear.
  ASSERT_FALSE(h.state().text.error.empty());
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.text_discard(cx); });
  // Checked without a settle: the discard must take effect on the board at once.
  EXPECT_EQ(board_text(h, kB), nullptr);
  ASSERT_NE(board_text(h, kA), nullptr);
  EXPECT_EQ(board_text(h, kA)->text, "甲");
  EXPECT_TRUE(h.state().text.pending.empty());
  EXPECT_TRUE(h.state().text.error.empty());
}

TEST(CloudSceneText, AValidTextWithoutAWireFormIsShownLockedAndNeverWritten) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  // The parent is on the board but is no shared material.
  h.on_board([](scene::Board& b, auto&) {
    b.model.doc.objects.push_back(model::BoardObject{kB, "图片", model::Image{kB}, model::Frame{{0, 0}, {800, 600}}, std::nullopt});
  });
  auto record = text_record(kA, "2", "附注", kMe);
  record["parentId"] = kB.to_string();
  record["baseSize"] = {{"x", 800}, {"y", 600}};
  h.intake(calls, false, me(), scene_record("3", {}, ordered_json::array({record})));
  ASSERT_NE(board_text(h, kA), nullptr);
  EXPECT_FALSE(h.shown().editable_texts.contains(kA));
  EXPECT_TRUE(h.shown().object_locked(kA));
  // Reports a change without making one, which gives the scene the chance to write. The author is
  // this client, so authorship is not what holds the write back.
  h.on_board([](scene::Board& b, auto& cx) { b.changed(cx); });
  h.settle();
  EXPECT_TRUE(calls->arguments("write").empty());
}

}  // namespace
}  // namespace cloud_scene_text_tests
