// The JSON forms of shared ink: strict head and point readers, create and
// operation bodies, single-operation splits and descriptions.
#include <gtest/gtest.h>

#include <cctype>

#include "scene/model/page_id.h"
#include "workspace/cloud_scene/ink/job.h"
#include "workspace/cloud_scene/ink/records.h"
#include "workspace/cloud_scene/ink/state.h"
#include "workspace/cloud_scene/ink/detect.h"
#include "workspace/cloud_scene/ink_support.h"

namespace {

using namespace ink_testing;

// Ids from ink_id start with 0x10 unless a caller passes another first byte, so 0xA0 keeps the
// author distinct from the stroke ids in these tests.
const Uuid kInkAuthor = ink_id(7, 0xA0);

// One row of the table below: `change` edits a head that reads as it stands, and `reads` says
// whether it must still read afterwards.
struct InkHeadCase {
  const char* name;
  std::function<void(Json&)> change;
  bool reads;
};

TEST(CloudSceneInkRecords, HeadReaderTable) {
  const std::vector<InkHeadCase> cases = {
      {"valid", [](Json&) {}, true},
      {"colour at the top", [](Json& h) { h["color"] = 4294967295ull; }, true},
      {"colour 2^32", [](Json& h) { h["color"] = 4294967296ull; }, false},
      {"colour -1", [](Json& h) { h["color"] = -1; }, false},
      {"colour 1.5", [](Json& h) { h["color"] = 1.5; }, false},
      {"colour beyond 64 bits", [](Json& h) { h["color"] = 1.8446744073709552e19; }, false},
      {"integer width", [](Json& h) { h["width"] = 3; }, true},
      {"width beyond f32", [](Json& h) { h["width"] = 1e39; }, false},
      {"x beyond f32", [](Json& h) { h["placement"]["x"] = -4e38; }, false},
      {"size beyond f32", [](Json& h) { h["size"]["y"] = 1e300; }, false},
      {"numeric revision", [](Json& h) { h["revision"] = 7; }, false},
      {"no revision", [](Json& h) { h.erase("revision"); }, false},
      {"no size", [](Json& h) { h.erase("size"); }, false},
      {"null id", [](Json& h) { h["id"] = nullptr; }, false},
      {"id not a UUID", [](Json& h) { h["id"] = "stroke-1"; }, false},
      {"null parent", [](Json& h) { h["parentId"] = nullptr; }, true},
      {"null page, base size, source", [](Json& h) {
         h["pageId"] = nullptr;
         h["baseSize"] = nullptr;
         h["sourceId"] = nullptr;
       }, true},
      {"extra member", [](Json& h) { h["points"] = "anything"; }, true},
      {"size as a pair", [](Json& h) { h["size"] = Json::array({100, 50}); }, true},
      {"size of three", [](Json& h) { h["size"] = Json::array({100, 50, 1}); }, false},
      {"zIndex a fraction", [](Json& h) { h["placement"]["zIndex"] = 1.5; }, false},
      {"base size not a point", [](Json& h) { h["baseSize"] = "big"; }, false},
  };
  // Each row starts from a fresh valid head, so a failure can only come from that row's change.
  // The head is read alone and then as the second entry after a valid one, which pins the list
  // rule: one unreadable head fails the whole list instead of being skipped.
  for (const auto& c : cases) {
    Json head = head_json(ink_id(1), kInkAuthor, "12");
    c.change(head);
    EXPECT_EQ(ink::read_head(head).has_value(), c.reads) << c.name;
    EXPECT_EQ(ink::read_heads(Json::array({head_json(ink_id(2), kInkAuthor, "3"), head})).has_value(), c.reads) << c.name;
  }
}

TEST(CloudSceneInkRecords, HeadFieldsArrayFormAndDuplicateMembers) {
  Json head = head_json(ink_id(1), kInkAuthor, "+12", 5);
  head["parentId"] = ink_id(9).to_string();
  head["baseSize"] = Json::array({800, 600});
  auto read = ink::read_head(head);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->id, ink_id(1));
  // The revision stays the text that was sent, plus sign included. It is not normalised to "12"
  // here; parse_revision is what turns such text into a number.
  EXPECT_EQ(read->revision, "+12");
  EXPECT_EQ(read->placement.z_index, 5);
  EXPECT_EQ(read->width, 3.0f);
  EXPECT_EQ(read->parent_id, ink_id(9));
  EXPECT_EQ(read->base_size, (ink::Point{800, 600}));
  EXPECT_FALSE(read->page_id);

  // The array form is positional. The two nulls stand for pageId at index 8 and sourceId at index
  // 10, with baseSize between them at index 9, so an absent optional still needs its slot.
  const Json array = Json::array({head["id"], head["authorParticipantId"], head["placement"], head["size"], head["width"],
                                  head["color"], head["revision"], head["parentId"], nullptr, head["baseSize"], nullptr});
  auto from_array = ink::read_head(array);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_array, *read);
  Json short_array = array;
  // Index 10 holds a null, yet dropping it makes the head unreadable: the array must have exactly
  // 11 elements even when the last one says nothing.
  short_array.erase(10);
  EXPECT_EQ(ink::read_head(short_array).error(), "invalid length 10, expected struct Head with 11 elements");

  // A member named twice, as another client could send it.
  const std::string twice = R"({"id":")" + ink_id(1).to_string() + R"(","id":")" + ink_id(2).to_string() +
                            R"(","authorParticipantId":")" + kInkAuthor.to_string() +
                            R"(","placement":{"x":1,"y":2,"width":3,"height":4,"zIndex":0},"size":{"x":1,"y":1},"width":2,"color":1,"revision":"1"})";
  // Both ids are valid and the required members are there, so the repeated `id` is the only ground
  // for refusal. The text reader has to notice it itself rather than let the last value win.
  EXPECT_FALSE(ink::read_head_text(twice));
  Json twice_value = head;
  twice_value.get_ref<Json::object_t&>().emplace_back("color", 5);  // bypasses the map's own check
  EXPECT_EQ(ink::read_head(twice_value).error(), "duplicate field `color`");
}

TEST(CloudSceneInkRecords, PointForms) {
  // `read` is the expected point, or none when the value must be refused.
  struct PointCase {
    Json value;
    std::optional<ink::Point> read;
  };
  const std::vector<PointCase> cases = {
      {{{"x", 1}, {"y", 2}}, ink::Point{1, 2}},
      {Json::array({1, 2}), ink::Point{1, 2}},
      {Json::array({3.5, -4}), ink::Point{3.5f, -4}},
      {Json::array({1, 2, 3}), std::nullopt},
      {Json::array({1}), std::nullopt},
      {{{"x", 1}}, std::nullopt},
      {{{"x", "1"}, {"y", 2}}, std::nullopt},
      {{{"x", 1e39}, {"y", 2}}, std::nullopt},
      {"1,2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = ink::read_point(c.value);
    // The reader's result is turned into an optional so that one comparison covers both outcomes;
    // error texts are not checked here.
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.read) << c.value.dump();
  }
  // One point of the wrong length fails the whole list, while the next line shows that pairs and
  // objects may be mixed within one list.
  EXPECT_FALSE(ink::read_points(Json::array({Json::array({1, 2}), Json::array({1, 2, 3})})));
  EXPECT_EQ(ink::read_points(Json::array({Json::array({1, 2}), {{"x", 3}, {"y", 4}}}))->size(), 2u);
  // Coordinates are floats once read, so a whole number is written back with a fraction: 2 becomes
  // 2.0.
  EXPECT_EQ(ink::write_point(ink::Point{1.5f, 2}).dump(), R"({"x":1.5,"y":2.0})");
}

TEST(CloudSceneInkRecords, RevisionsAndSyntheticPages) {
  EXPECT_EQ(ink::parse_revision("+12"), 12u);
  // This is 2^64 - 1, the largest revision that fits. In the list below, 18446744073709551616
  // overflows by one on its last digit, and the 21-digit number overflows as well.
  EXPECT_EQ(ink::parse_revision("18446744073709551615"), 18446744073709551615ull);
  for (const char* bad : {"", "+", "-1", "1a", " 1", "18446744073709551616", "100000000000000000000"}) {
    EXPECT_FALSE(ink::parse_revision(bad)) << bad;
  }
  const Uuid page = ink::synthetic_page(3);
  const auto& bytes = page.bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "quropaGe");
  // The second half is the marker 0x80000000 followed by the page index as a big-endian 32-bit
  // number, here 3.
  const std::array<std::uint8_t, 8> tail = {0x80, 0, 0, 0, 0, 0, 0, 3};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.begin() + 8));
  EXPECT_EQ(page, quro_core::scene::model::page_id(3));
  EXPECT_EQ(ink::synthetic_page_index(page), 3u);
  // Upper half other than 0x80000000: not a page this client names.
  auto other = bytes;
  // Byte 11 is the last byte of the marker, which becomes 0x80000001. The text prefix and the
  // index 3 are untouched, so the marker alone decides.
  other[11] = 1;
  EXPECT_FALSE(ink::synthetic_page_index(Uuid(other)));
  // ink_id sets byte 8 to 0x80 and leaves the bytes after it zero, so this id ends just like
  // synthetic page 0. Only its first eight bytes tell it apart.
  EXPECT_FALSE(ink::synthetic_page_index(ink_id(1)));
}

TEST(CloudSceneInkRecords, JobWritesIdsSinglesAndDescriptions) {
  const Uuid a = ink_id(1);
  const Uuid s = ink_id(2);
  const Uuid p1 = ink_id(3);
  const Uuid p2 = ink_id(4);
  ink::Creates creates;
  // The pending bodies carry a `cut` member naming their source, which a plain create must not
  // send; the split further down has to strip it.
  Json piece_body = {{"id", p1.to_string()}, {"points", Json::array()}, {"cut", {{"source", s.to_string()}}}};
  creates[p1] = {piece_body, stroke_object(p1, 2)};
  creates[p2] = {{{"id", p2.to_string()}, {"cut", {{"source", s.to_string()}}}}, stroke_object(p2, 2)};
  const ink::Job cut{ink::job::Cut{"9", {{p1, Json::object()}, {p2, Json::object()}}, s}};
  const ink::Job move{ink::job::Move{"4", a, {1, 2, 3, 4, 5}}};
  const ink::Job batch{ink::job::Batch{{move, cut}}};

  // A cut lists its source before its pieces, and a batch joins the ids of its jobs in job order.
  // A read lists none, although it names strokes.
  EXPECT_EQ(ink::ids(cut), (std::vector<Uuid>{s, p1, p2}));
  EXPECT_EQ(ink::ids(batch), (std::vector<Uuid>{a, s, p1, p2}));
  EXPECT_TRUE(ink::ids(ink::Job{ink::job::Read{{a, s}}}).empty());

  auto [path, body] = ink::write(batch);
  EXPECT_EQ(path, "ink/batch");
  ASSERT_EQ(body["operations"].size(), 2u);
  EXPECT_EQ(body["operations"][0]["path"], "ink/" + a.to_string() + "/placement");
  // An operation inside a batch has the same body as the job written alone, so the two forms
  // cannot drift apart.
  EXPECT_EQ(body["operations"][0]["body"].dump(), ink::write(move).second.dump());
  EXPECT_EQ(ink::write(move).second.dump(),
            R"({"expectedObjectRevision":"4","placement":{"x":1.0,"y":2.0,"width":3.0,"height":4.0,"zIndex":5}})");
  EXPECT_EQ(body["operations"][1]["path"], "ink/" + s.to_string() + "/cut");

  auto split = ink::singles(batch, creates);
  ASSERT_TRUE(split);
  std::vector<std::string> kinds;
  for (const auto& job : *split) kinds.push_back(kind_of(job));
  // The move stays as it is, and the cut turns into one create per piece followed by the removal
  // of its source. With the removal last, the pieces are in place before the source goes.
  EXPECT_EQ(kinds, (std::vector<std::string>{"move", "create", "create", "remove"}));
  EXPECT_FALSE(ink::write((*split)[1]).second.contains("cut"));
  // The removal takes over the revision the cut expected of its source, so a source changed in the
  // meantime is still refused.
  EXPECT_EQ(std::get<ink::job::Remove>((*split)[3].kind).revision, "9");
  // The piece bodies come from `creates`. Without the entry for p2 the whole split fails, rather
  // than giving a list that lacks a piece.
  creates.erase(p2);
  EXPECT_FALSE(ink::singles(batch, creates));

  EXPECT_EQ(ink::describe(cut).dump(), R"({"job":"cut","object":")" + s.to_string() + R"(","revision":"9","pieces":2})");
  // The count is of entries, not distinct ids: `a` is listed twice and counted twice.
  EXPECT_EQ(ink::describe(ink::Job{ink::job::Read{{a, s, p1, p2, a}}}).dump(), R"({"job":"read","objects":5})");
  EXPECT_EQ(ink::describe(batch)["jobs"].size(), 2u);
  // Ids go into paths in lower case, however a head spelled them.
  const Uuid lettered = ink_id(0xABCDEF, 0xFA);
  Json spelled = head_json(lettered, kInkAuthor, "1");
  std::string upper_text = lettered.to_string();
  for (auto& c : upper_text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Guards the test itself: an id made only of digits would be the same in both cases and prove
  // nothing.
  ASSERT_NE(upper_text, lettered.to_string());
  spelled["id"] = upper_text;
  auto upper = ink::read_head(spelled);
  ASSERT_TRUE(upper);
  EXPECT_EQ(ink::write(ink::Job{ink::job::Remove{"1", upper->id}}).first, "ink/" + lettered.to_string() + "/remove");
}

TEST(CloudSceneInkRecords, PlainAndPieceBodies) {
  const Json body = {{"id", "i"}, {"placement", {{"x", 1}}}, {"size", {{"x", 2}}}, {"points", Json::array({1})},
                     {"cut", {{"source", "s"}, {"from", 1.5}, {"to", 3.0}, {"offset", {{"x", 4}, {"y", 5}}}}}};
  EXPECT_FALSE(ink::plain(body).contains("cut"));
  // Five members go in and four come out, so `cut` is the only one dropped. Values that are not
  // objects pass through unchanged, as the next two checks show.
  EXPECT_EQ(ink::plain(body).size(), 4u);
  EXPECT_EQ(ink::plain(Json::array({1, 2})), Json::array({1, 2}));
  EXPECT_EQ(ink::plain("text"), "text");
  // The cut's range and offset move to the top level beside the id, size and placement, while
  // `points` and the cut's `source` are left out. Comparing the dump also fixes the member order.
  EXPECT_EQ(ink::piece_body(body).dump(),
            R"({"offset":{"x":4,"y":5},"from":1.5,"to":3.0,"id":"i","size":{"x":2},"placement":{"x":1}})");
}

}  // namespace
