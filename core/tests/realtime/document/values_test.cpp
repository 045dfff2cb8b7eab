/*
 * Calls the value rules of the document namespace directly, mostly from tables that pair an input
 * with the expected result. A refusal is compared by its exact message, and outcome turns success
 * into "ok" so that one string column covers both. The later tests check what the helpers build:
 * pages in canonical form, expiry times, replaced list entries, default PDF views and filtered
 * objects.
 */
#include "realtime/document/values.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "kit/uuid.h"
#include "scene/model/page_id.h"

namespace {

using nlohmann::ordered_json;
namespace document = quro_core::realtime::document;

// Drops the value of a success, so rows using it check acceptance alone; tests that care about the
// stored form look at the result itself.
std::string outcome(const quro_core::Result<void>& result) {
  return result ? "ok" : result.error();
}
template <class T>
std::string outcome(const quro_core::Result<T>& result) {
  return result ? "ok" : result.error();
}

// Starts from a valid placement and changes one member, so a refusal can come from that member
// alone.
ordered_json placement_with(const char* key, ordered_json value) {
  ordered_json placement = {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"zIndex", 0}};
  // A discarded value removes the key, whereas nullptr is sent as a JSON null; the table tries
  // both for height.
  if (value.is_discarded()) {
    placement.erase(key);
  } else {
    placement[key] = std::move(value);
  }
  return placement;
}

const ordered_json kMissing = ordered_json::value_t::discarded;

TEST(RealtimeValues, PlacementRule) {
  struct Row {
    const char* key;
    ordered_json value;
    const char* expected;
  };
  // Both ends of each range are accepted: -100000 to 100000 for x and y, 0.1 to 100000 for width
  // and height. The layer must be a JSON integer that fits 32 signed bits, so 2147483647 passes,
  // 2147483648 fails, and 3.0 fails because it is stored as a float. Neither a numeric string nor
  // true counts as a number.
  const Row rows[] = {
      {"x", -100000, "ok"},
      {"x", 100000, "ok"},
      {"x", 100000.01, "坐标或尺寸超出范围"},
      {"y", -100000.01, "坐标或尺寸超出范围"},
      {"y", "1", "坐标或尺寸超出范围"},
      {"y", true, "坐标或尺寸超出范围"},
      {"width", 0.1, "ok"},
      {"width", 0.09, "坐标或尺寸超出范围"},
      {"width", 100000, "ok"},
      {"height", kMissing, "坐标或尺寸超出范围"},
      {"height", nullptr, "坐标或尺寸超出范围"},
      {"height", 100000.5, "坐标或尺寸超出范围"},
      {"zIndex", -3, "ok"},
      {"zIndex", 2147483647, "ok"},
      {"zIndex", -2147483648LL, "ok"},
      {"zIndex", 2147483648LL, "层级无效"},
      {"zIndex", -2147483649LL, "层级无效"},
      {"zIndex", 2.5, "层级无效"},
      {"zIndex", 3.0, "层级无效"},
      {"zIndex", "3", "层级无效"},
      {"zIndex", kMissing, "层级无效"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcome(document::placement(placement_with(row.key, row.value))), row.expected)
        << row.key << " = " << row.value.dump();
  }
  // The four measures are checked before the layer.
  ordered_json both = placement_with("zIndex", 2.5);
  // With both x and zIndex wrong, the message tells which check ran first.
  both["x"] = "left";
  EXPECT_EQ(outcome(document::placement(both)), "坐标或尺寸超出范围");
  // The same numbers in an array are refused, since members are read by name.
  EXPECT_EQ(outcome(document::placement(ordered_json::array({0, 0, 10, 10, 0}))), "坐标或尺寸超出范围");
}

TEST(RealtimeValues, PlacementKeepsOnlyItsOwnMembersInOrder) {
  const ordered_json sent = ordered_json::parse(
      R"({"zIndex":2,"extra":[1,2,3],"height":4.5,"width":3,"y":-2,"x":1.25})");
  const auto stored = document::placement(sent);
  ASSERT_TRUE(stored.has_value());
  // The output order is fixed whatever order was sent, and numbers keep their form: 3 stays an
  // integer and 4.5 a fraction.
  EXPECT_EQ(stored->dump(), R"({"x":1.25,"y":-2,"width":3,"height":4.5,"zIndex":2})");
}

TEST(RealtimeValues, BoundedSizeAndColor) {
  EXPECT_EQ(outcome(document::bounded(8, 8, 144)), "ok");
  EXPECT_EQ(outcome(document::bounded(144, 8, 144)), "ok");
  EXPECT_EQ(outcome(document::bounded(7.99, 8, 144)), "坐标或尺寸超出范围");
  EXPECT_EQ(outcome(document::bounded("8", 8, 144)), "坐标或尺寸超出范围");
  // NaN compares false with both limits, so a check written as "below low or above high" would let
  // it through; it has to be refused too.
  EXPECT_EQ(outcome(document::bounded(std::nan(""), -1, 1)), "坐标或尺寸超出范围");

  // Like a placement, a size is rebuilt from its own members, so z is dropped and x comes first.
  EXPECT_EQ(document::size({{"y", 2}, {"x", 1}, {"z", 3}})->dump(), R"({"x":1,"y":2})");
  EXPECT_EQ(outcome(document::size({{"x", 0.1}, {"y", 100000}})), "ok");
  EXPECT_EQ(outcome(document::size({{"x", 0.05}, {"y", 1}})), "坐标或尺寸超出范围");
  EXPECT_EQ(outcome(document::size({{"x", 1}})), "坐标或尺寸超出范围");
  EXPECT_EQ(outcome(document::size(nullptr)), "坐标或尺寸超出范围");

  struct Row {
    ordered_json value;
    const char* expected;
  };
  // A colour is an integer from 0 to 4294967295, the largest 32-bit unsigned value. A float is
  // refused even when it is whole, as 16777215.0 shows.
  const Row colors[] = {
      {0, "ok"},
      {4294967295ULL, "ok"},
      {4294967296ULL, "颜色无效"},
      {-1, "颜色无效"},
      {16777215.0, "颜色无效"},
      {"255", "颜色无效"},
      {nullptr, "颜色无效"},
  };
  for (const Row& row : colors) {
    EXPECT_EQ(outcome(document::color(row.value)), row.expected) << row.value.dump();
  }
}

TEST(RealtimeValues, ExpiryIsThirtySecondsLaterInTheSameOffset) {
  struct Row {
    const char* at;
    const char* expected;
  };
  // The sender's offset is kept, with Z written as +00:00. A fraction is printed with three digits
  // if they suffice, else six: 59.5 plus 30 seconds gives 29.500 in the next minute. The carry can
  // reach the year: 23:59:45 on 31 December becomes 00:00:15 on 1 January. A space in place of the
  // T is refused.
  const Row rows[] = {
      {"2025-03-01T10:00:00+08:00", "2025-03-01T10:00:30+08:00"},
      {"2025-03-01T02:00:59.5Z", "2025-03-01T02:01:29.500+00:00"},
      {"2025-03-01T02:00:59.123456Z", "2025-03-01T02:01:29.123456+00:00"},
      {"2025-12-31T23:59:45-05:30", "2026-01-01T00:00:15-05:30"},
      {"2025-03-01 10:00:00Z", "时间无效"},
      {"", "时间无效"},
  };
  for (const Row& row : rows) {
    const auto expiry = document::expiry(row.at);
    // Value and error are both strings, so one expected column serves for either.
    EXPECT_EQ(expiry ? *expiry : expiry.error(), row.expected) << row.at;
  }
}

const std::string kBoardPage7 = quro_core::scene::model::page_id(7).to_string();
const std::string kPdfPage = "aaaaaaaa-0000-4000-8000-000000000001";

// The page list is the same for each kind, so a different answer for the same page comes from the
// kind alone.
ordered_json material(const char* kind) {
  return {{"id", "m-1"},
          {"manifest",
           {{"kind", kind}, {"pages", ordered_json::array({{{"pageId", kPdfPage}}, {{"pageId", "p2"}}})}}}};
}

TEST(RealtimeValues, PageRule) {
  struct Row {
    const char* kind;
    ordered_json page_id;
    std::string expected;
  };
  const std::string upper_board_page = [] {
    std::string text = kBoardPage7;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }();
  // Web materials take board pages and do not consult the manifest: kPdfPage is listed there yet
  // refused. A PDF takes a listed page that matches exactly, so the upper-case spelling of
  // kPdfPage fails, while a web material accepts upper case and returns the canonical form.
  const Row rows[] = {
      {"web_package", kBoardPage7, kBoardPage7},
      {"web_link", upper_board_page, kBoardPage7},  // stored in canonical form
      {"web_package", kPdfPage, "页面不属于此课件"},
      {"web_package", quro_core::scene::model::page_id(1ULL << 32).to_string(), "页面不属于此课件"},
      {"web_package", 7, "页面不属于此课件"},
      {"pdf", kPdfPage, kPdfPage},
      {"pdf", "AAAAAAAA-0000-4000-8000-000000000001", "页面不属于此 PDF"},
      {"pdf", "p2", "页面不属于此 PDF"},  // listed, but not a UUID: never stored
      {"pdf", kBoardPage7, "页面不属于此 PDF"},
      {"pdf", nullptr, "页面不属于此 PDF"},
  };
  for (const Row& row : rows) {
    const auto page = document::page(material(row.kind), row.page_id);
    EXPECT_EQ(page ? *page : page.error(), row.expected) << row.kind << " " << row.page_id.dump();
  }
  // A live video has no manifest pages at all.
  EXPECT_EQ(document::page({{"id", "v"}}, kPdfPage).error(), "页面不属于此 PDF");
}

TEST(RealtimeValues, AttachmentRule) {
  ordered_json room = {{"scene",
                        {{"materials", ordered_json::array({material("pdf"), material("web_link")})},
                         {"liveVideos", ordered_json::array({{{"id", "v-1"}}})}}}};
  // Both materials come from the builder with the id "m-1", so the second is renamed to let
  // parentId tell them apart.
  room["scene"]["materials"][1]["id"] = "m-2";
  const ordered_json base = {{"x", 100}, {"y", 50}};
  struct Row {
    ordered_json object;
    const char* expected;
  };
  // Without a parent, or with a null one, nothing else is required. Otherwise the parent must be
  // among the materials or live videos, pageId may be absent or null, and baseSize must be a valid
  // size. The bare "v-1" row fails on its size, which shows that the live video was found as a
  // parent.
  const Row rows[] = {
      {{{"parentId", nullptr}}, "ok"},
      {ordered_json::object(), "ok"},
      {{{"parentId", "gone"}, {"baseSize", base}}, "附着素材已删除"},
      {{{"parentId", "m-1"}, {"baseSize", base}}, "ok"},
      {{{"parentId", "m-1"}, {"pageId", nullptr}, {"baseSize", base}}, "ok"},
      {{{"parentId", "m-1"}, {"pageId", kPdfPage}, {"baseSize", base}}, "ok"},
      {{{"parentId", "m-1"}, {"pageId", kBoardPage7}, {"baseSize", base}}, "页面不属于此 PDF"},
      {{{"parentId", "m-2"}, {"pageId", kBoardPage7}, {"baseSize", base}}, "ok"},
      {{{"parentId", "m-2"}, {"pageId", kPdfPage}, {"baseSize", base}}, "页面不属于此课件"},
      {{{"parentId", "v-1"}, {"pageId", kPdfPage}, {"baseSize", base}}, "页面不属于此 PDF"},
      {{{"parentId", "v-1"}}, "坐标或尺寸超出范围"},
      {{{"parentId", "m-1"}, {"baseSize", {{"x", 0}, {"y", 1}}}}, "坐标或尺寸超出范围"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcome(document::attachment(room, row.object)), row.expected) << row.object.dump();
  }
}

TEST(RealtimeValues, UpsertReplacesTheFirstMatchOrAppends) {
  ordered_json list = ordered_json::array({{{"participantId", "a"}, {"n", 1}},
                                           {{"participantId", "b"}, {"n", 2}},
                                           {{"participantId", "a"}, {"n", 3}}});
  // The whole entry is replaced, so n goes from 1 to 9 at the same position, and the second "a"
  // keeps its 3.
  document::upsert(list, {{"participantId", "a"}, {"n", 9}}, "participantId");
  EXPECT_EQ(list.dump(),
            R"([{"participantId":"a","n":9},{"participantId":"b","n":2},{"participantId":"a","n":3}])");
  document::upsert(list, {{"participantId", "c"}}, "participantId");
  EXPECT_EQ(list.size(), 4u);
  // A missing key counts as null on both sides.
  ordered_json keyless = ordered_json::array({{{"n", 1}}});
  // Neither the stored entry nor the new one has participantId, so they match and the list stays
  // at one entry.
  document::upsert(keyless, {{"n", 2}}, "participantId");
  EXPECT_EQ(keyless.dump(), R"([{"n":2}])");
  // A default-constructed value is null, and upsert has to turn it into an array before appending.
  ordered_json absent;
  document::upsert(absent, {{"participantId", "a"}}, "participantId");
  EXPECT_EQ(absent.dump(), R"([{"participantId":"a"}])");
}

TEST(RealtimeValues, PdfViewDefaultsToTheMiddleOfThePage) {
  const ordered_json pdf = {{"id", "m-1"},
                            {"classSessionId", "room-1"},
                            {"assetVersionId", "av-1"},
                            {"pageId", "p-1"}};
  // Revision and counters start as the string "0", not a number, and zoom is a float, so it prints
  // as 1.0.
  EXPECT_EQ(document::pdf_view(pdf).dump(),
            R"({"instanceId":"m-1","assetVersionId":"av-1","classSessionId":"room-1",)"
            R"("revision":"0","controlEpoch":"0","sequence":"0","anchor":{"pageId":"p-1",)"
            R"("point":{"x":0.5,"y":0.5},"viewport":{"x":0.5,"y":0.5},"zoom":1.0}})");
  ordered_json with_view = pdf;
  with_view["pdfView"] = {{"revision", "4"}};
  // A stored view is returned as it stands; missing members are not filled in from the defaults.
  EXPECT_EQ(document::pdf_view(with_view).dump(), R"({"revision":"4"})");
  with_view["pdfView"] = nullptr;
  // Null counts as no view, so the defaults come back.
  EXPECT_EQ(document::pdf_view(with_view)["revision"], "0");
}

TEST(RealtimeValues, ListedMembersAndSizeBound) {
  const ordered_json sent = {{"b", 2}, {"junk", std::string(100, 'j')}, {"a", 1}};
  // The order comes from the list of names, not from the object sent; "c" is absent and is skipped
  // rather than written as null.
  EXPECT_EQ(document::listed(sent, {"a", "b", "c"}).dump(), R"({"a":1,"b":2})");
  // A value that is not an object yields an empty object instead of an error.
  EXPECT_EQ(document::listed(ordered_json::array(), {"a"}).dump(), "{}");
  // The limit applies to the length of the dumped text and is inclusive: the exact size passes and
  // one byte less is refused.
  EXPECT_EQ(outcome(document::within(sent, sent.dump().size())), "ok");
  EXPECT_EQ(outcome(document::within(sent, sent.dump().size() - 1)), "白板内容过大");
}

}  // namespace
