/*
 * Sends text writes through apply to a fixture document, then checks either the stored record or
 * the refusal message. The small builders take their object by value and return a changed copy, so
 * they nest, and write wraps the result in a request body with the revision the sender expects. An
 * accepted write changes the document in place, so later steps of a test depend on the revision
 * left by earlier ones.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "realtime/document/content_fixture.h"

namespace content_fixture::text_operations_test {

// A text's wire form as the cloud scene writes it.
ordered_json text_object(ordered_json text = "你好") {
  // The text parameter is JSON rather than a string so that a case can send a wrong type, such as
  // the number 5.
  return {{"text", std::move(text)}, {"fontSize", 24}, {"color", 0}, {"bold", false}, {"font", "sans"},
          {"deleted", false}, {"placement", kPlacement}};
}

// The default "0" is the expected revision of a text that does not exist yet; an edit has to name
// the stored revision.
ordered_json write(ordered_json object, ordered_json revision = "0") {
  ordered_json body = ordered_json::object();
  // A discarded value means "leave the key out", which differs from null, since null would be sent
  // as a member.
  if (!revision.is_discarded()) body["expectedObjectRevision"] = std::move(revision);
  body["object"] = std::move(object);
  return body;
}

// Replaces an existing key in its place and appends a new one at the end, as ordered_json keeps
// insertion order.
ordered_json with(ordered_json object, const std::string& key, ordered_json value) {
  object[key] = std::move(value);
  return object;
}

ordered_json without(ordered_json object, const std::string& key) {
  object.erase(key);
  return object;
}

// The part after the slash becomes the id of the stored record, whatever id the object itself
// carries.
const std::string kNew = "texts/" + kFresh;
const std::string kEdit = "texts/" + kText;

TEST(RealtimeTexts, ARecordKeepsOnlyTheKeysOfAText) {
  ordered_json document = fixture();
  ordered_json object = text_object();
  object["shadow"] = {{"blur", 4}};             // no key of a text
  object["id"] = kFresh2;                       // set by the path
  object["authorParticipantId"] = kTeacher;     // set by the reducer
  object["placement"]["rotation"] = 90;         // no placement member
  object["pageId"] = kPage1;                    // unattached: no page
  const auto reply = apply(document, kStudent, kNew, write(object));
  ASSERT_TRUE(reply) << reply.error();
  // Wire members come first, then id, revision and author. The sender's kTeacher is replaced by
  // kStudent, who made the write.
  const ordered_json expected = {{"text", "你好"}, {"fontSize", 24}, {"color", 0}, {"bold", false}, {"font", "sans"},
                                 {"deleted", false}, {"placement", kPlacement}, {"id", kFresh},
                                 {"revision", "7"}, {"authorParticipantId", kStudent}};
  // Comparing dumps also checks member order and number form: 24 and 24.0 are equal as JSON values
  // but print differently.
  EXPECT_EQ(reply->dump(), expected.dump());
  EXPECT_EQ(document["scene"]["texts"].back().dump(), expected.dump());
  // One accepted write gives the document's sequence, the scene's revision and the record's
  // revision the same number, here "7".
  EXPECT_EQ(document["sequence"], "7");
  EXPECT_EQ(document["scene"]["revision"], "7");

  // An attached text keeps its attachment, in the checked form.
  ordered_json attached = with(text_object(), "parentId", kPdf);
  // The page is kept here because parentId is set; the unattached text above lost its pageId.
  attached["pageId"] = kPage2;
  attached["baseSize"] = {{"x", 300}, {"y", 200}, {"z", 0}};
  ASSERT_TRUE(apply(document, kStudent, "texts/" + kFresh2, write(attached)));
  EXPECT_EQ(document["scene"]["texts"].back()["baseSize"].dump(), R"({"x":300,"y":200})");
  EXPECT_EQ(document["scene"]["texts"].back()["pageId"], kPage2);
}

TEST(RealtimeTexts, WriteRefusals) {
  // 16384 is the longest accepted length, so one more 'a' makes 16385 and is refused.
  std::string long_text(16384, 'a');
  // The stored revision of kText is the string "4", so "3", the number 4 and a missing revision
  // are all refused. U+3000 counts as blank, and "deleted" as the string "true" does not excuse an
  // empty text. The last rows show that an edit can neither add nor remove an attachment, and that
  // an id held by another kind of object cannot name a new text.
  expect_refusals({
      {kStudent, kNew, write(text_object(), "1"), "文字已修改，请重试"},
      {kStudent, kEdit, write(text_object(), "3"), "文字已修改，请重试"},
      {kStudent, kEdit, write(text_object(), 4), "文字已修改，请重试"},
      {kStudent, kEdit, write(text_object(), ordered_json::value_t::discarded), "文字已修改，请重试"},
      {kViewer, kNew, write(text_object()), "没有白板操作权限"},
      {kStudent, kNew, write(text_object(long_text + "a")), "文字长度无效"},
      {kStudent, kNew, write(text_object(5)), "文字长度无效"},
      {kStudent, kNew, write(without(text_object(), "text")), "文字长度无效"},
      {kStudent, kNew, write(text_object(" \n\u3000")), "文字不能为空"},
      {kStudent, kNew, write(with(text_object(""), "deleted", "true")), "文字不能为空"},
      {kStudent, kNew, write(with(text_object(), "color", -1)), "颜色无效"},
      {kStudent, kNew, write(with(text_object(), "bold", "yes")), "文字状态无效"},
      {kStudent, kNew, write(without(text_object(), "deleted")), "文字状态无效"},
      {kStudent, kNew, write(with(text_object(), "font", "Sans")), "文字字体无效"},
      {kStudent, kNew, write(without(text_object(), "font")), "文字字体无效"},
      {kStudent, kNew, write(with(with(text_object(), "bold", true), "font", "kai")), "楷体没有粗体"},
      {kStudent, kNew, write(with(with(text_object(), "bold", true), "font", "song")), "宋体没有粗体"},
      {kStudent, kNew, write(with(with(text_object(), "bold", true), "font", "round")), "圆体没有粗体"},
      {kStudent, kNew, write(with(text_object(), "placement", nullptr)), "坐标或尺寸超出范围"},
      {kStudent, kNew, write(with(text_object(), "fontSize", 200)), "坐标或尺寸超出范围"},
      {kStudent, kNew, write(with(text_object(), "fontSize", 7.9)), "坐标或尺寸超出范围"},
      {kStudent, kNew, write(with(text_object(), "parentId", kFresh2)), "附着素材已删除"},
      {kStudent, kEdit, write(with(with(text_object(), "parentId", kPdf), "baseSize", {{"x", 1}, {"y", 1}}), "4"),
       "文字附着关系不能更改"},
      {kStudent, "texts/" + kTextOnPdf, write(text_object(), "4"), "文字附着关系不能更改"},
      {kStudent, "texts/" + kInk, write(text_object()), "对象 ID 已使用"},
  });
}

TEST(RealtimeTexts, EditsDeletionsAndAuthors) {
  // One document carries through the next three writes, so each must name the revision left by the
  // one before: "4", then "7", then "8".
  ordered_json document = fixture();
  // Edge values are accepted.
  ordered_json edge = with(with(text_object(std::string(16384, 'a')), "fontSize", 144), "bold", true);
  ASSERT_TRUE(apply(document, kStudent, kEdit, write(edge, "4")));
  // The revision goes from "4" to "7", not "5": it follows the document's sequence instead of
  // counting this text's own edits.
  EXPECT_EQ((*find(document, "texts", kText))["revision"], "7");
  // Deleting: blank text, deleted true; the record stays.
  ASSERT_TRUE(apply(document, kStudent, kEdit, write(with(text_object(""), "deleted", true), "7")));
  EXPECT_EQ((*find(document, "texts", kText))["deleted"], true);
  EXPECT_EQ(document["scene"]["texts"].size(), 2u);
  // The teacher may edit a student's text; the student stays its author.
  ASSERT_TRUE(apply(document, kTeacher, kEdit, write(text_object("老师改"), "8")));
  // An edit takes the author from the stored record; a new text takes it from the writer.
  EXPECT_EQ((*find(document, "texts", kText))["authorParticipantId"], kStudent);
  EXPECT_EQ((*find(document, "texts", kText))["text"], "老师改");
  // A new text without an expected revision is a new text.
  ASSERT_TRUE(apply(document, kStudent, kNew, write(text_object(), ordered_json::value_t::discarded)));
  EXPECT_EQ((*find(document, "texts", kFresh))["authorParticipantId"], kStudent);

  // Only the teacher edits another participant's text.
  ordered_json others = fixture();
  // Changing the author directly leaves the revision at "4", so the write below passes the
  // revision check and is refused for its author.
  others["scene"]["texts"][0]["authorParticipantId"] = kTeacher;
  EXPECT_EQ(apply(others, kStudent, kEdit, write(text_object(), "4")).error(), "只能编辑自己的文字");
}

TEST(RealtimeTexts, AtMost512TextsDeletedOnesIncluded) {
  ordered_json document = fixture();
  auto& texts = document["scene"]["texts"];
  // The loop ends on the size of the list, not on i, so texts already in the fixture count towards
  // the 512.
  for (int i = 0; texts.size() < 512; ++i) texts.push_back({{"id", "t-" + std::to_string(i)}, {"deleted", true}});
  // The refused write runs on a copy, so the original can show that nothing changed.
  ordered_json copy = document;
  EXPECT_EQ(apply(copy, kStudent, kNew, write(text_object())).error(), "文字数量达到上限");
  EXPECT_EQ(copy.dump(), document.dump());
  // An edit adds no record, so it still succeeds when the list is full.
  EXPECT_TRUE(apply(document, kStudent, kEdit, write(text_object(), "4")));
}

}  // namespace content_fixture::text_operations_test
