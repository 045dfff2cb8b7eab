// Originals through read grants: the manifest checks on their own, then
// uploads read back through the local service's grants and storage, and the
// refusals of a grant or a download.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

#include "control/client.h"
#include "control/materials/originals.h"
#include "control/materials/records.h"
#include "control/materials/transfer.h"
#include "kit/crypto.h"
#include "testkit/assets_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/recordings_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

#include "listed_asset.h"

namespace materials_originals_test {

using nlohmann::ordered_json;
using quro_core::control::Client;
using namespace quro_core::control::materials;
using quro_test::Fault;
using quro_test::message_of;

// Builds the smallest manifest these checks read: one rendition in the role "original", with a
// size and a digest in its blob. The size is passed as text so that a case can hold what no
// integer would print, such as "13 " or "+13".
ordered_json manifest_with(const std::string& kind, const std::string& bytes_text, const std::string& sha256) {
  return ordered_json{{"manifestId", "m-1"},
                      {"kind", kind},
                      {"renditions", ordered_json::array({ordered_json{{"id", "r-1"},
                                                                       {"role", "original"},
                                                                       {"blob", {{"bytes", bytes_text}, {"sha256", sha256}}}}})}};
}

// One leading plus is accepted, but a minus, a second plus, a space, a point or an empty text
// gives no size. 18446744073709551615 is 2^64 - 1 and still fits; one more must come back as
// nullopt and not wrap round to 0.
TEST(MaterialOriginalChecks, SizeTextsReadOnlyDigitsWithinSixtyFourBits) {
  const struct {
    std::string text;
    std::optional<std::uint64_t> size;
  } cases[] = {{"1024", 1024},   {"+1024", 1024}, {"0", 0},        {"-1", std::nullopt},
               {"1024 ", std::nullopt},          {"", std::nullopt}, {"+", std::nullopt},
               {"++1", std::nullopt},            {"18446744073709551615", 18446744073709551615ull},
               {"18446744073709551616", std::nullopt}, {"1.5", std::nullopt}};
  for (const auto& one : cases) EXPECT_EQ(read_size_text(one.text), one.size) << one.text;
}

// The role is compared with its case, so rendition "a" ("Original") is passed over and "b"
// supplies the digest "first". A later match such as "c" changes nothing.
TEST(MaterialOriginalChecks, TheFirstExactOriginalIsTheOne) {
  ordered_json manifest{{"manifestId", "m-9"},
                        {"renditions", ordered_json::array({
                                           ordered_json{{"id", "a"}, {"role", "Original"}, {"blob", {{"sha256", "x"}}}},
                                           ordered_json{{"id", "b"}, {"role", "original"}, {"blob", {{"sha256", "first"}}}},
                                           ordered_json{{"id", "c"}, {"role", "original"}, {"blob", {{"sha256", "second"}}}},
                                       })}};
  EXPECT_EQ(original_digest(manifest).value(), (std::pair<std::string, std::string>{"m-9", "first"}));
  EXPECT_EQ(message_of(original_digest(ordered_json{{"manifestId", "m"}, {"renditions", ordered_json::array()}})),
            "素材清单缺少原文件");
  // The renditions are still good here, so the failure comes from the numeric manifest id alone.
  // It has the wrong-format message, which keeps it apart from a manifest that lacks an original.
  manifest["manifestId"] = 9;
  EXPECT_EQ(message_of(original_digest(manifest)), "素材服务响应格式错误");
}

TEST(MaterialOriginalChecks, VerifyWantsTheExactSizeAndLowerCaseDigest) {
  const std::string bytes = "picture bytes";
  const std::string digest = quro_core::kit::sha256_hex(bytes);
  std::string upper = digest;
  // The cast to unsigned char is needed because toupper is undefined for a negative char value.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(verify_original(manifest_with("image", std::to_string(bytes.size()), digest), bytes));
  // The text is 13 bytes long, so this size reads "+13" and must pass just as "13" does: the
  // number is compared, not its spelling.
  EXPECT_TRUE(verify_original(manifest_with("image", "+" + std::to_string(bytes.size()), digest), bytes));
  EXPECT_EQ(message_of(verify_original(manifest_with("image", std::to_string(bytes.size()), upper), bytes)),
            "图片内容校验失败");
  // The extra byte makes the content 14 bytes against a stated 13 and changes its digest as well.
  // Wrong content has one message, the same as for the upper-case digest above.
  EXPECT_EQ(message_of(verify_original(manifest_with("image", std::to_string(bytes.size()), digest), bytes + "!")),
            "图片内容校验失败");
  // The content is right here, but the trailing space makes the size unreadable, which is reported
  // as a bad size and not as a failed check of the content.
  EXPECT_EQ(message_of(verify_original(manifest_with("image", "13 ", digest), bytes)), "素材大小无效");
  EXPECT_EQ(message_of(verify_original(ordered_json{{"kind", "image"}}, bytes)), "素材清单缺少原文件");
}

// GoogleTest builds a new fixture object for each test, so each one works with its own tenant,
// course and folder. assets_ asks for the service's address while the object is being built, so
// service() has to be usable before SetUp runs.
class MaterialOriginals : public quro_test::ServiceFixture {
 protected:
  // The base class sets up first, since the reset and the new client both rely on the running
  // service. teacher_ is empty until the last line, so nothing may use it before SetUp has
  // finished.
  void SetUp() override {
    ServiceFixture::SetUp();
    assets_.reset();
    teacher_ = member_of(tenant_);
  }

  // upload_file takes a path, so the bytes go through a file in the temporary folder first. The
  // cancel flag stays false and the progress is dropped, as the tests that call this only want the
  // finished asset.
  Asset upload(const std::string& name, const std::string& bytes) {
    const auto path = folder_.path() / name;
    quro_test::write_file(path, bytes);
    std::atomic<bool> cancel{false};
    Transfer transfer;
    return teacher_->upload_file(tenant_, course_, path, cancel, transfer, [](std::string_view) {}).value();
  }

  // Starts with the eight-byte PNG signature and fills the rest with a pattern, so picture(4'000)
  // is 8 + 3992 bytes. The size must be at least 8: the subtraction is unsigned and would wrap to
  // a huge length below that.
  std::string picture(std::size_t size) {
    std::string bytes("\x89PNG\r\n\x1A\n", 8);
    return bytes + quro_test::pattern_bytes(size - 8, 11);
  }

  std::string root() const { return "/asset-api/v1/tenants/" + tenant_ + "/"; }

  quro_test::AssetsControl assets_{service().url()};
  quro_test::TempDir folder_;
  std::string tenant_ = quro_test::new_tenant();
  std::string course_ = quro_test::new_tenant();
  // Optional because the client can only be made in SetUp, once the tenant id exists and the
  // service has been set up.
  std::optional<Client> teacher_;
};

TEST_F(MaterialOriginals, APictureComesBackThroughAGrantByteForByte) {
  const std::string bytes = picture(150'000);
  const Asset asset = upload("黑板.png", bytes);
  // Drops what the upload sent, so the counts below cover the read alone.
  control().clear_requests();
  EXPECT_EQ(teacher_->material_image(tenant_, course_, asset).value(), bytes);

  const auto grants = control().requests(root() + "read-grants");
  // Asserted, not just expected, because the next line indexes the first request.
  ASSERT_EQ(grants.size(), 1u);
  const ordered_json body = ordered_json::parse(grants[0].body);
  EXPECT_EQ(body.size(), 3u);
  // ordered_json keeps the keys as they were sent. The plain json type sorts them by name, which
  // would put "context" first and hide the order this line checks.
  EXPECT_EQ(body.begin().key(), "manifestId");
  EXPECT_EQ(body["context"], (ordered_json{{"kind", "course"}, {"courseId", course_}}));
  const auto downloads = control().requests("/storage/assets/reads/");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_FALSE(downloads[0].authorization);  // storage never sees the bearer token

  // The same asset read through the other call, which hands back the manifest along with the
  // bytes, so the digest it states can be compared with one computed here.
  const auto [manifest, original] = teacher_->material_original(tenant_, course_, asset).value();
  EXPECT_EQ(original, bytes);
  EXPECT_EQ(original_digest(manifest).value().second, quro_core::kit::sha256_hex(bytes));
}

TEST_F(MaterialOriginals, TheProgressReachesTheWholeSize) {
  const std::string bytes = picture(300'000);
  const Asset asset = upload("p.png", bytes);
  // This first read is only there to get a manifest from the service. The read that is measured
  // comes next, with a Transfer of its own.
  const auto [manifest, ignored] = teacher_->material_original(tenant_, course_, asset).value();
  Transfer transfer;
  ASSERT_TRUE(teacher_->read_material_original(tenant_, manifest, ordered_json{{"kind", "course"}, {"courseId", course_}},
                                               transfer));
  // Both numbers must be 300'000 at the end: the bytes read so far and the total.
  EXPECT_EQ(transfer.bytes(), (std::pair<std::uint64_t, std::uint64_t>{bytes.size(), bytes.size()}));
}

TEST_F(MaterialOriginals, PicturesOnlyAndWebLinksWithoutDownload) {
  // This asset was never uploaded, which does not matter: the kind is refused before any request
  // goes out, as the empty request list shows.
  Asset pdf = listed_asset(quro_test::new_tenant(), "a.pdf", "pdf", quro_test::new_tenant());
  control().clear_requests();
  EXPECT_EQ(message_of(teacher_->material_image(tenant_, course_, pdf)), "当前预览仅支持图片");
  EXPECT_TRUE(control().requests().empty());

  const std::string link_id = quro_test::new_tenant(), link_version = quro_test::new_tenant();
  assets_.seed(tenant_, course_,
               ordered_json::array({ordered_json{{"id", link_id}, {"name", "网页"}, {"kind", "web_link"},
                                                 {"currentVersionId", link_version}}}));
  Asset link = listed_asset(link_id, "网页", "web_link", link_version);
  // A web link has a manifest but no file behind it, so the call succeeds with empty bytes and
  // asks for no read grant.
  const auto [manifest, bytes] = teacher_->material_original(tenant_, course_, link).value();
  EXPECT_EQ(manifest["kind"], "web_link");
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(control().requests(root() + "read-grants").empty());
  // The id is the seeded one and the kind is a picture, so the missing version id alone makes the
  // asset not ready.
  Asset unready = listed_asset(link_id, "x", "image", std::nullopt);
  EXPECT_EQ(message_of(teacher_->material_original(tenant_, course_, unready)), "素材尚未就绪");
}

TEST_F(MaterialOriginals, SizesOutsideTheLimitsAreRefusedBeforeAnyGrant) {
  const ordered_json context{{"kind", "course"}, {"courseId", course_}};
  // The upper limit is 67108864 bytes (64 * 1024 * 1024), so 67108865 is one too many, and 0 gets
  // the same message. "-1" and the empty text are not sizes at all and get another. The
  // presentation has a fitting size and is refused for its kind.
  const struct {
    ordered_json manifest;
    std::string message;
  } cases[] = {
      {manifest_with("image", "0", "x"), "图片大小超出限制"},
      {manifest_with("pdf", "67108865", "x"), "图片大小超出限制"},
      {manifest_with("video", "-1", "x"), "图片大小无效"},
      {manifest_with("web_package", "", "x"), "图片大小无效"},
      {manifest_with("presentation", "10", "x"), "当前支持图片、PDF、视频和课件包"},
      {ordered_json{{"kind", "image"}, {"renditions", ordered_json::array()}}, "图片清单缺少原图"},
  };
  control().clear_requests();
  for (const auto& one : cases) {
    Transfer transfer;
    EXPECT_EQ(message_of(teacher_->read_material_original(tenant_, one.manifest, context, transfer)), one.message)
        << one.manifest.dump();
  }
  // Looked at once after the loop, so it holds for all the cases: none of them reached the
  // service.
  EXPECT_TRUE(control().requests().empty());
  // The largest size is allowed as far as the grant (which this manifest
  // cannot get).
  Transfer transfer;
  EXPECT_EQ(message_of(teacher_->read_material_original(tenant_, manifest_with("image", "67108864", "x"), context,
                                                        transfer)),
            "素材不存在");
}

TEST_F(MaterialOriginals, GrantAndDownloadRefusals) {
  const std::string bytes = picture(4'000);
  const Asset asset = upload("p.png", bytes);
  // A manifest the service really gave, so that each refusal below comes from the altered answer
  // and not from the manifest.
  const auto manifest = teacher_->material_original(tenant_, course_, asset).value().first;
  const ordered_json context{{"kind", "course"}, {"courseId", course_}};
  const std::string grants = root() + "read-grants";
  // Each fault stands in for one answer, either the grant or the download. The redirect is
  // reported as HTTP 302 and not followed, and the last case sends 3'999 bytes where the manifest
  // states 4'000.
  const struct {
    Fault fault;
    std::string message;
  } cases[] = {
      {Fault(grants).times(1).status(200).content_type("application/json").body(R"({"items":[]})"), "缺少图片读取凭证"},
      {Fault(grants).times(1).status(200).content_type("application/json").body(R"({"items":{}})"), "缺少图片读取凭证"},
      {Fault(grants).times(1).status(200).content_type("application/json").body(
           R"({"items":[{"url":"http://example.com/x","headers":[]}]})"),
       "文件传输必须使用 HTTPS"},
      {Fault(grants).times(1).status(200).content_type("application/json").body(R"({"items":[{"headers":[]}]})"),
       "素材服务响应格式错误"},
      {Fault(grants).times(1).status(200).content_type("application/json").body(R"({"items":[{"url":"http://127.0.0.1:1/x"}]})"),
       "文件请求头格式错误"},
      {Fault("/storage/assets/reads/").times(1).status(302).header("Location", "http://127.0.0.1:1/elsewhere"),
       "图片读取失败（HTTP 302）"},
      {Fault("/storage/assets/reads/").times(1).status(200).content_type("application/octet-stream").padded_body(
           "", "z", bytes.size() - 1, ""),
       "图片内容校验失败"},
  };
  for (const auto& one : cases) {
    // Clears first, so that a fault the previous case did not use up cannot answer in this one.
    control().clear_faults();
    control().add_fault(one.fault);
    Transfer transfer;
    EXPECT_EQ(message_of(teacher_->read_material_original(tenant_, manifest, context, transfer)), one.message)
        << one.fault.description().dump();
  }
  control().clear_faults();
  // A body one byte too long is read only as far as one byte too long.
  control().add_fault(Fault("/storage/assets/reads/").times(1).status(200).content_type("application/octet-stream").padded_body(
      "", "z", bytes.size() + 100'000, ""));
  Transfer transfer;
  EXPECT_EQ(message_of(teacher_->read_material_original(tenant_, manifest, context, transfer)), "图片内容校验失败");
  // The body has 104'000 bytes and the manifest states 4'000, so reading stops at 4'001. One byte
  // too many is enough to know the content is wrong, and the rest is not fetched.
  EXPECT_EQ(transfer.bytes().first, bytes.size() + 1);
}

TEST_F(MaterialOriginals, ARealtimeContextPostsItsSourceWithTheRendition) {
  const std::string bytes = picture(2'000);
  const Asset asset = upload("p.png", bytes);
  const auto manifest = teacher_->material_original(tenant_, course_, asset).value().first;
  // The path in the context has no leading slash; the request arrives at "/" followed by it.
  const std::string path = "v1/tenants/" + tenant_ + "/sessions/" + quro_test::new_tenant() + "/realtime/material";
  control().clear_requests();
  Transfer transfer;
  // The service knows no such session; what matters is what was sent.
  EXPECT_FALSE(teacher_->read_material_original(tenant_, manifest, ordered_json{{"kind", "realtime"}, {"path", path}},
                                                transfer));
  ASSERT_EQ(control().requests("/" + path).size(), 1u);
  // The body holds the rendition id and nothing else: neither the manifest id nor the context is
  // sent, unlike a read through read-grants.
  EXPECT_EQ(ordered_json::parse(control().requests("/" + path)[0].body),
            (ordered_json{{"renditionIds", ordered_json::array({manifest["renditions"][0]["id"]})}}));
  // A realtime context must have exactly the kind and the path. An extra member is refused here,
  // and a missing path below, both with the wrong-format message.
  EXPECT_EQ(message_of(teacher_->read_material_original(
                tenant_, manifest, ordered_json{{"kind", "realtime"}, {"path", path}, {"source", "x"}}, transfer)),
            "素材服务响应格式错误");
  EXPECT_EQ(message_of(teacher_->read_material_original(tenant_, manifest, ordered_json{{"kind", "realtime"}}, transfer)),
            "素材服务响应格式错误");
}

}  // namespace materials_originals_test
