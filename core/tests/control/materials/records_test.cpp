// Material records, lesson preparations and the transfer helpers: what the
// readers accept and refuse, the writers' key order, unknown members kept
// through a read-edit-write, and the user's messages for failed uploads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "control/decode.h"
#include "control/http.h"
#include "control/materials/preparation.h"
#include "control/materials/records.h"
#include "control/materials/transfer.h"
#include "testkit/results.h"

namespace materials_records_test {

using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::control::decode;
using quro_core::control::HttpAnswer;
using namespace quro_core::control::materials;
using quro_test::message_of;

// Runs the client's own decoding on an answer with status 200 that is not over the cap, so the
// body alone decides whether a record is accepted.
template <class T>
quro_core::Result<T> from_body(std::string body) {
  return decode<T>(HttpAnswer{.status = 200, .body = std::move(body), .over_cap = false, .headers = {}, .timing = {}});
}

// One body and whether the reader takes it; the name goes into the trace of a failed check.
struct Case {
  const char* name;
  const char* body;
  bool accepted;
};

// Key order and unknown kinds do not matter, but types do. createdAt and revision may be left out
// yet may not be null, a repeated key is refused even when both values agree, and only white space
// may follow the object.
TEST(MaterialRecords, AssetAcceptsAndRefuses) {
  const Case cases[] = {
      {"only the required keys", R"({"id":"a","name":"n","kind":"pdf"})", true},
      {"keys in another order", R"({"kind":"pdf","name":"n","id":"a"})", true},
      {"an unknown kind", R"({"id":"a","name":"n","kind":"hologram"})", true},
      {"null createdAt", R"({"id":"a","name":"n","kind":"pdf","createdAt":null})", false},
      {"null revision", R"({"id":"a","name":"n","kind":"pdf","revision":null})", false},
      {"revision as a number", R"({"id":"a","name":"n","kind":"pdf","revision":7})", false},
      {"id given twice", R"({"id":"a","id":"a","name":"n","kind":"pdf"})", false},
      {"missing name", R"({"id":"a","kind":"pdf"})", false},
      {"name as a number", R"({"id":"a","name":1,"kind":"pdf"})", false},
      {"null kind", R"({"id":"a","name":"n","kind":null})", false},
      {"version as a number", R"({"id":"a","name":"n","kind":"pdf","currentVersionId":3})", false},
      {"trailing white space", "{\"id\":\"a\",\"name\":\"n\",\"kind\":\"pdf\"} \r\n\t", true},
      {"a second value", R"({"id":"a","name":"n","kind":"pdf"} {})", false},
      {"another character", R"({"id":"a","name":"n","kind":"pdf"}x)", false},
      {"not an object", R"("a")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto asset = from_body<Asset>(c.body);
    EXPECT_EQ(asset.has_value(), c.accepted) << message_of(asset);
    if (!c.accepted) {
      // The refusals share one message, so a caller cannot tell from it which rule was broken.
      EXPECT_EQ(message_of(asset), quro_test::kBadFormat);
    }
  }
}

TEST(MaterialRecords, AssetValuesAndDefaults) {
  const Asset bare = from_body<Asset>(R"({"id":"a","name":"n","kind":"image"})").value();
  // A left-out version id is nullopt, while a left-out createdAt or revision becomes an empty
  // text.
  EXPECT_EQ(bare.current_version_id, std::nullopt);
  EXPECT_EQ(bare.created_at, "");
  EXPECT_EQ(bare.revision, "");

  // null is accepted for the version id and means the same as leaving it out. An empty text is a
  // different value and is kept as one, as the next check shows.
  EXPECT_EQ(from_body<Asset>(R"({"id":"a","name":"n","kind":"pdf","currentVersionId":null})")->current_version_id,
            std::nullopt);
  EXPECT_EQ(from_body<Asset>(R"({"id":"a","name":"n","kind":"pdf","currentVersionId":""})")->current_version_id,
            std::optional<std::string>(""));
  EXPECT_EQ(from_body<Asset>(R"({"id":"a","name":"n","kind":"pdf","revision":"7"})")->revision, "7");

  // An unknown member holding objects and arrays is skipped whole.
  const Asset with_extra =
      from_body<Asset>(R"({"id":" A ","extra":{"x":[1,[2,{"y":null}]]},"name":"n","kind":"pdf","createdAt":"x"})").value();
  // The id keeps its spaces, so the reader does not trim. The member skipped sits between the id
  // and the name, and the members after it are still read.
  EXPECT_EQ(with_extra, (Asset{" A ", "n", "pdf", std::nullopt, "x", ""}));
}

// An upload must have a revision, unlike an asset. Its failure code and message may be null, but a
// code that is a number is refused.
TEST(MaterialRecords, UploadAndSummary) {
  const Case cases[] = {
      {"upload", R"({"id":"u","state":"sealing","revision":"2"})", true},
      {"upload with null failures", R"({"id":"u","state":"failed","revision":"2","failureCode":null,"failureMessage":null})", true},
      {"upload without revision", R"({"id":"u","state":"ready"})", false},
      {"upload with a numeric code", R"({"id":"u","state":"failed","revision":"1","failureCode":3})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(from_body<Upload>(c.body).has_value(), c.accepted);
  }
  const Upload failed =
      from_body<Upload>(R"({"id":"u","state":"failed","revision":"2","failureCode":"EMPTY","failureMessage":" x "})").value();
  EXPECT_EQ(failed.failure_code, std::optional<std::string>("EMPTY"));
  // The spaces stay in the record; upload_failure trims them later, when it builds the text for
  // the user.
  EXPECT_EQ(failed.failure_message, std::optional<std::string>(" x "));

  struct Count {
    const char* value;
    bool accepted;
  };
  // The values are spliced into the body as raw JSON, so the reader meets each spelling as it
  // stands. "1e2" is refused though it equals 100, and so is "-0"; the largest accepted count is
  // 2^64 - 1.
  for (const Count& count : {Count{"0", true}, Count{"18446744073709551615", true}, Count{"-1", false},
                             Count{"-0", false}, Count{"1.5", false}, Count{"1e2", false}, Count{"\"3\"", false},
                             Count{"null", false}, Count{"18446744073709551616", false}}) {
    SCOPED_TRACE(count.value);
    auto summary =
        from_body<Summary>(std::string(R"({"id":"p","title":"课堂导入","revision":"3","itemCount":)") + count.value + "}");
    EXPECT_EQ(summary.has_value(), count.accepted);
    if (summary) {
      // updated_at was not in the body, so an accepted summary has it empty.
      EXPECT_EQ(summary->updated_at, "");
    }
  }
}

// ---- Preparations ------------------------------------------------------------

std::string preparation_with_item(const std::string& item) {
  // Wraps one item in the least a preparation needs. The item goes in unchecked, so a case can
  // pass a broken one.
  return R"({"id":"p","title":"t","revision":"1","items":[)" + item + "]}";
}

// A complete source of the kind "asset_version", with its keys in the order the writer uses, so
// the tests can compare written text with it directly.
constexpr const char* kSource = R"({"kind":"asset_version","assetId":"a","assetVersionId":"v","manifestId":"m"})";

// The members follow the source directly, so a text that is not empty must begin with a comma, as
// in R"(,"stage":null)". An empty text gives an item with only its required members.
std::string item_with(const std::string& members) {
  return std::string(R"({"id":"i","label":"l","source":)") + kSource + members + "}";
}

// null is treated member by member: startPositionMs may be null, while stage and stages may only
// be left out. A source may give its kind last but not twice, and needs the ids of that kind.
// 4294967296 is 2^32, one past the largest number of minutes.
TEST(MaterialPreparation, ReaderAcceptsAndRefuses) {
  const struct {
    const char* name;
    std::string body;
    bool accepted;
  } cases[] = {
      {"no stages", preparation_with_item(item_with("")), true},
      {"null stages", R"({"id":"p","title":"t","revision":"1","stages":null,"items":[]})", false},
      {"no items", R"({"id":"p","title":"t","revision":"1"})", false},
      {"empty items", R"({"id":"p","title":"t","revision":"1","items":[]})", true},
      {"revision as a number", R"({"id":"p","title":"t","revision":7,"items":[]})", false},
      {"stage in another case", preparation_with_item(item_with(R"(,"stage":"Teach")")), false},
      {"null stage", preparation_with_item(item_with(R"(,"stage":null)")), false},
      {"a fifth stage", preparation_with_item(item_with(R"(,"stage":"recess")")), false},
      {"stage as an object", preparation_with_item(item_with(R"(,"stage":{"teach":null})")), false},
      {"negative start", preparation_with_item(item_with(R"(,"startPositionMs":-1)")), false},
      {"fractional start", preparation_with_item(item_with(R"(,"startPositionMs":1.5)")), false},
      {"start as text", preparation_with_item(item_with(R"(,"startPositionMs":"5")")), false},
      {"null start", preparation_with_item(item_with(R"(,"startPositionMs":null)")), true},
      {"note twice", preparation_with_item(item_with(R"(,"teacherNote":"a","teacherNote":"a")")), false},
      {"Label for label", preparation_with_item(std::string(R"({"id":"i","Label":"l","source":)") + kSource + "}"),
       false},
      {"source without kind", preparation_with_item(R"({"id":"i","label":"l","source":{"assetId":"a","uploadId":"u"}})"),
       false},
      {"kind twice",
       preparation_with_item(R"({"id":"i","label":"l","source":{"kind":"upload","kind":"upload","assetId":"a","uploadId":"u"}})"),
       false},
      {"kind last",
       preparation_with_item(R"({"id":"i","label":"l","source":{"assetId":"a","uploadId":"u","kind":"upload"}})"), true},
      {"unknown kind", preparation_with_item(R"({"id":"i","label":"l","source":{"kind":"link","assetId":"a"}})"), false},
      {"version without manifest",
       preparation_with_item(R"({"id":"i","label":"l","source":{"kind":"asset_version","assetId":"a","assetVersionId":"v"}})"),
       false},
      {"upload with a stray manifest",
       preparation_with_item(R"({"id":"i","label":"l","source":{"kind":"upload","assetId":"a","uploadId":"u","manifestId":"m"}})"),
       true},
      {"source id as a number", preparation_with_item(R"({"id":"i","label":"l","source":{"kind":"upload","assetId":1,"uploadId":"u"}})"),
       false},
      {"minutes past u32", R"({"id":"p","title":"t","revision":"1","stages":[{"kind":"teach","minutes":4294967296}],"items":[]})",
       false},
      {"zero minutes", R"({"id":"p","title":"t","revision":"1","stages":[{"kind":"teach","minutes":0}],"items":[]})", true},
      {"stage without minutes", R"({"id":"p","title":"t","revision":"1","stages":[{"kind":"teach"}],"items":[]})", false},
      {"trailing text", R"({"id":"p","title":"t","revision":"1","items":[]} x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_preparation(c.body);
    EXPECT_EQ(read.has_value(), c.accepted) << message_of(read);
    // The service client reads answers by the same rules.
    EXPECT_EQ(from_body<Preparation>(c.body).has_value(), c.accepted);
  }
}

TEST(MaterialPreparation, WritersKeepTheirKeyOrder) {
  const Preparation bare = read_preparation(preparation_with_item(item_with(""))).value();
  ASSERT_EQ(bare.items.size(), 1u);
  const Item& item = bare.items[0];
  // The body gave no stage, and the reader fills in Teach. The writer then puts "stage":"teach" in
  // its output, so a default becomes explicit once an item is written back.
  EXPECT_EQ(item.stage, LessonStage::Teach);
  EXPECT_FALSE(item.teacher_note || item.section || item.start_page_id || item.start_position_ms);
  // The empty optional members are left out of the text, not written as null.
  EXPECT_EQ(item.to_json().dump(),
            R"({"id":"i","label":"l","source":{"kind":"asset_version","assetId":"a","assetVersionId":"v","manifestId":"m"},"stage":"teach"})");

  // "kind" written first whatever order it came in; stray members of a
  // source are not written back.
  const Preparation upload = read_preparation(preparation_with_item(
      R"({"id":"i","label":"l","source":{"manifestId":"m","uploadId":"u","assetId":"a","kind":"upload"},"startPositionMs":null,"revision":"7"})")).value();
  EXPECT_EQ(upload.items[0].source.to_json().dump(), R"({"kind":"upload","assetId":"a","uploadId":"u"})");
  // A null start position reads the same as a missing one.
  EXPECT_EQ(upload.items[0].start_position_ms, std::nullopt);

  // Starts from the item just read, so only the stage and the optional members differ. The
  // expected text below then fixes where each of them goes.
  Item full = item;
  full.stage = LessonStage::Wrapup;
  full.start_position_ms = 1500;
  full.start_page_id = "pg";
  full.section = "s";
  full.teacher_note = "课前备注";
  EXPECT_EQ(full.to_json().dump(),
            std::string(R"({"id":"i","label":"l","source":)") + kSource +
                R"(,"stage":"wrapup","teacherNote":"课前备注","section":"s","startPageId":"pg","startPositionMs":1500})");
  // Stages are written in the order of the list, review before warmup here, and are not sorted.
  // Zero minutes are written out, while a goal is written only when there is one.
  EXPECT_EQ(write_stages({Stage{LessonStage::Review, 5, std::nullopt, ordered_json::object()},
                          Stage{LessonStage::Warmup, 0, "热身", ordered_json::object()}})
                .dump(),
            R"([{"kind":"review","minutes":5},{"kind":"warmup","minutes":0,"goal":"热身"}])");

  // What the writers produce reads back as the same records.
  Preparation written = bare.clone();
  written.items.push_back(full.clone());
  written.stages = {Stage{LessonStage::Teach, 40, "新课", ordered_json::object()}};
  // The two writers give only the lists, so the body around them is put together here by hand.
  const ordered_json body{{"id", written.id},
                          {"title", written.title},
                          {"revision", written.revision},
                          {"stages", write_stages(written.stages)},
                          {"items", write_items(written.items)}};
  // The whole record is compared, so a member that was written but not read back, or the other way
  // round, would show here.
  EXPECT_EQ(read_preparation(body.dump()).value(), written);
}

TEST(MaterialPreparation, EveryCutOfABodyFails) {
  const std::string body = R"({"id":"p","title":"第三课","revision":"2","stages":[{"kind":"warmup","minutes":5}],"items":[)" +
                           item_with(R"(,"stage":"wrapup","startPositionMs":90)") + "]}";
  // Shows first that the uncut body is good; without this, the failures below could have another
  // cause.
  ASSERT_TRUE(read_preparation(body));
  // The body ends with its closing brace, so every shorter piece is incomplete. The loop starts
  // with the empty text and also cuts inside the multi-byte characters of the title.
  for (std::size_t length = 0; length < body.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(read_preparation(body.substr(0, length)));
  }
}

TEST(MaterialPreparation, StagesReadUnchanged) {
  const Preparation read = read_preparation(
      R"({"items":[],"stages":[{"kind":"teach","minutes":3},{"kind":"teach","minutes":4,"goal":null}],"revision":"9","title":"t","id":"p"})")
                               .value();
  // Two stages of the same kind stay two stages, in their order. They are neither merged nor
  // refused.
  ASSERT_EQ(read.stages.size(), 2u);
  EXPECT_EQ(read.stages[1].minutes, 4u);
  // The goal is null in the body and reads as no goal, so null is allowed for it.
  EXPECT_EQ(read.stages[1].goal, std::nullopt);
  EXPECT_EQ(lesson_stage_label(read.stages[0].kind), "新知");
  // The comparison follows the order in which the enum declares its stages, so moving an entry
  // there can break these lines.
  EXPECT_LT(LessonStage::Warmup, LessonStage::Review);
  EXPECT_LT(LessonStage::Teach, LessonStage::Wrapup);
}

// A preparation read, edited and written back keeps the members of items
// and stages this client does not know, in the order they came, nested
// order included.
TEST(MaterialPreparation, UnknownMembersSurviveAReadEditWrite) {
  // The unknown members are placed before, between and after the known ones, "zone" ahead of
  // "kind" and "alpha" last, so the test shows where the writer puts them.
  const std::string body =
      R"({"id":"p","title":"t","revision":"3","layout":{"z":1},"stages":[{"zone":"a","kind":"teach","minutes":5,"colour":[2,1]}],)"
      R"("items":[{"zeta":{"b":1,"a":[{"y":2,"x":1}]},"id":"i","label":"l","stage":"review","source":)" +
      std::string(kSource) + R"(,"alpha":null}]})";
  Preparation read = from_body<Preparation>(body).value();
  // Both edits touch known members only: a note the item did not have and a changed number of
  // minutes. The unknown members must come through without the editing code knowing of them.
  read.items[0].teacher_note = "改过";
  read.stages[0].minutes = 6;
  // Known members come first in the writer's order, then the unknown ones as they arrived: "zeta"
  // before "alpha", and inside it "b" before "a". An unknown null such as "alpha" is written back,
  // whereas an empty known member is left out.
  EXPECT_EQ(write_items(read.items).dump(),
            std::string(R"([{"id":"i","label":"l","source":)") + kSource +
                R"(,"stage":"review","teacherNote":"改过","zeta":{"b":1,"a":[{"y":2,"x":1}]},"alpha":null}])");
  // "zone" came before "kind" in the body but is written after the known members, so only the
  // order among the unknown ones is kept.
  EXPECT_EQ(write_stages(read.stages).dump(), R"([{"kind":"teach","minutes":6,"zone":"a","colour":[2,1]}])");
  // And the kept members read back as they were.
  const ordered_json again{{"id", "p"}, {"title", "t"}, {"revision", "4"}, {"items", write_items(read.items)}};
  // Equality of items takes in the new note as well as the known members read the first time. The
  // stages are left out of this body, which the reader allows.
  EXPECT_EQ(read_preparation(again.dump())->items[0], read.items[0]);
}

// ---- Transfer helpers ------------------------------------------------------------

TEST(MaterialTransfer, FieldAndHeaders) {
  // field hands out a text member and refuses the rest alike: a number, null, a missing member,
  // and an answer that is an array and not an object.
  EXPECT_EQ(field(json{{"url", "https://x/"}}, "url").value(), "https://x/");
  for (const json& answer : {json{{"url", 1}}, json{{"url", nullptr}}, json::object(), json::array({"url"})}) {
    EXPECT_EQ(message_of(field(answer, "url")), "素材服务响应格式错误");
  }

  // The value is taken as json and not as text, so that a case can also pass a number.
  auto header = [](const char* name, const json& value) { return json{{"name", name}, {"value", value}}; };
  // Names are matched without regard to case: those starting with "x-oss-" pass, as do
  // content-type, content-md5 and content-length. "x-os" falls short of the prefix. A line feed or
  // carriage return is refused because it would end the header line in HTTP.
  const struct {
    const char* name;
    json item;
    const char* message;  // null: accepted
  } cases[] = {
      {"allowed names", json{{"h", json::array({header("X-OSS-Meta", "v"), header("Content-Type", "image/png"),
                                               header("content-md5", "x"), header("CONTENT-LENGTH", "3")})}},
       nullptr},
      {"missing list", json::object(), "文件请求头格式错误"},
      {"not a list", json{{"h", json::object()}}, "文件请求头格式错误"},
      {"Host", json{{"h", json::array({header("Host", "x")})}}, "文件请求包含不支持的请求头"},
      {"Authorization", json{{"h", json::array({header("Authorization", "x")})}}, "文件请求包含不支持的请求头"},
      {"x-os", json{{"h", json::array({header("x-os", "x")})}}, "文件请求包含不支持的请求头"},
      {"line feed", json{{"h", json::array({header("x-oss-a", "a\nb")})}}, "文件请求包含不支持的请求头"},
      {"carriage return", json{{"h", json::array({header("x-oss-a", "a\rb")})}}, "文件请求包含不支持的请求头"},
      {"long value", json{{"h", json::array({header("x-oss-a", std::string(8193, 'v'))})}}, "文件请求包含不支持的请求头"},
      {"numeric value", json{{"h", json::array({header("x-oss-a", 1)})}}, "素材服务响应格式错误"},
      {"no name", json{{"h", json::array({json{{"value", "v"}}})}}, "素材服务响应格式错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto headers = transfer_headers(c.item, "h");
    if (c.message == nullptr) {
      // Asserted because the next line reads the first header, which must exist.
      ASSERT_TRUE(headers) << headers.error();
      // The name keeps the spelling it came with, though it was matched without regard to case.
      EXPECT_EQ((*headers)[0], (std::pair<std::string, std::string>{"X-OSS-Meta", "v"}));
    } else {
      EXPECT_EQ(message_of(headers), c.message);
    }
  }
  json sixteen = json::array();
  // Sixteen headers are the most allowed. They share one name here and all are kept, so repeated
  // names are neither merged nor refused.
  for (int i = 0; i < 16; ++i) sixteen.push_back(header("x-oss-n", std::to_string(i)));
  EXPECT_EQ(transfer_headers(json{{"h", sixteen}}, "h")->size(), 16u);
  sixteen.push_back(header("x-oss-n", "16"));
  // The seventeenth header makes the whole list fail with its own message; the list is not cut to
  // sixteen.
  EXPECT_EQ(message_of(transfer_headers(json{{"h", sixteen}}, "h")), "文件请求头过多");
  // The second argument names the member that holds the list, so the same answer asked for "other"
  // counts as having no list.
  EXPECT_EQ(message_of(transfer_headers(json{{"h", sixteen}}, "other")), "文件请求头格式错误");
}

// The text shows the service's trimmed message with the code in brackets, or the code alone if
// that message is missing or blank, or the state if there is no code either. So " \t\n" with LIMIT
// ends in just LIMIT.
TEST(MaterialTransfer, UploadFailureMessages) {
  using Text = std::optional<std::string>;
  // Presentations add their own wording for known codes, matched with their case: "pptx_encrypted"
  // gets the general advice to try again later. With no code the state goes into the brackets, as
  // in "rejected". An unknown kind such as "hologram" is worded like a picture.
  const struct {
    const char* kind;
    const char* state;
    Text code;
    Text message;
    const char* expected;
  } cases[] = {
      {"presentation", "failed", "PPTX2H5_PPTX_ENCRYPTED", std::nullopt,
       "PPT 转换未完成：PPT 设置了打开密码，请取消密码后另存为 .pptx 再上传（PPTX2H5_PPTX_ENCRYPTED）"},
      {"presentation", "failed", "PPTX_TOO_MANY_SLIDES", std::nullopt,
       "PPT 转换未完成：PPT 超出转换限制（页数、图片或文件过大）或课程素材库空间不足，请精简后再上传（PPTX_TOO_MANY_SLIDES）"},
      {"presentation", "failed", "IMAGE_LIMIT_EXCEEDED", std::nullopt,
       "PPT 转换未完成：PPT 超出转换限制（页数、图片或文件过大）或课程素材库空间不足，请精简后再上传（IMAGE_LIMIT_EXCEEDED）"},
      {"presentation", "failed", "pptx_encrypted", std::nullopt,
       "PPT 转换未完成：服务器未能转换这份 PPT，请稍后重试（pptx_encrypted）"},
      {"presentation", "rejected", std::nullopt, std::nullopt, "PPT 转换未完成：服务器未能转换这份 PPT，请稍后重试（rejected）"},
      {"presentation", "failed", "CHECKSUM_MISMATCH", std::nullopt,
       "PPT 转换未完成：上传的文件校验失败，请重新上传（CHECKSUM_MISMATCH）"},
      {"presentation", "failed", "EMPTY", " 幻灯片为空 ", "PPT 转换未完成：幻灯片为空（EMPTY）"},
      {"video", "failed", std::nullopt, std::nullopt, "视频处理未完成：failed"},
      {"image", "failed", "LIMIT", "  too big \n", "图片处理未完成：too big（LIMIT）"},
      {"image", "failed", "LIMIT", " \t\n", "图片处理未完成：LIMIT"},
      {"pdf", "expired", std::nullopt, std::nullopt, "PDF处理未完成：expired"},
      {"web_link", "aborted", std::nullopt, std::nullopt, "网页处理未完成：aborted"},
      {"web_package", "failed", "X", std::nullopt, "课件处理未完成：X"},
      {"hologram", "failed", std::nullopt, std::nullopt, "图片处理未完成：failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(upload_failure(c.kind, c.state, c.code, c.message), c.expected);
  }
  // The service's own words are cut to 200 characters.
  const std::string long_message(300, 'w');
  // Of the 300 letters 200 are left, and the code still follows them in full, so the cut applies
  // to the message before the code is added.
  EXPECT_EQ(upload_failure("video", "failed", "C", long_message), "视频处理未完成：" + std::string(200, 'w') + "（C）");
}

}  // namespace materials_records_test
