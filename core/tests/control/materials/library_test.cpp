// The material library and lesson preparations against the local service:
// paths and id checks, paged lists, recent assets, items from manifests,
// renames and deletes with their revisions, preparations saved with 409 on
// a stale revision, publishing, and checking storage addresses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/client.h"
#include "control/materials/library.h"
#include "control/materials/preparation.h"
#include "testkit/assets_control.h"
#include "testkit/classroom_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace materials_library_test {

using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::control::Client;
using namespace quro_core::control::materials;
using quro_test::Fault;
using quro_test::message_of;

// Builds one asset record to seed. The revision starts at "7", so a single rename takes it to "8".
// `createdAt` is written even when empty, while `currentVersionId` is left out entirely unless a
// version is given.
json asset_json(const std::string& id, const std::string& name, const std::string& created = "",
                std::optional<std::string> version = std::nullopt) {
  json asset{{"id", id}, {"name", name}, {"kind", "pdf"}, {"createdAt", created}, {"revision", "7"}};
  if (version) asset["currentVersionId"] = *version;
  return asset;
}

// Holds a teacher client for a tenant and course whose ids are generated per test, so seeded
// records and request targets belong to that test alone. `teacher_` is optional because the client
// can only be made in SetUp, once the base fixture has run its own.
class MaterialLibrary : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    assets_.reset();
    teacher_ = member_of(tenant_);
  }

  // Starts with a slash, as recorded request targets do; `material_path` returns the same path
  // without it.
  std::string root() const { return "/asset-api/v1/tenants/" + tenant_ + "/"; }

  quro_test::AssetsControl assets_{service().url()};
  std::string tenant_ = quro_test::new_tenant();
  std::string course_ = quro_test::new_tenant();
  std::optional<Client> teacher_;
};

TEST_F(MaterialLibrary, PathsCarryTheTenantAsGiven) {
  const std::string id = "123e4567-e89b-12d3-a456-426614174000";
  for (const std::string& tenant : {id, std::string("123E4567-E89B-12D3-A456-426614174000"), "{" + id + "}",
                                    std::string("123e4567e89b12d3a456426614174000"), "URN:UUID:" + id}) {
    // The hyphenated, upper-case, braced, bare 32-digit and URN spellings all pass the check, and
    // each goes into the path exactly as typed rather than in one normal form.
    EXPECT_EQ(teacher_->material_path(tenant, "assets").value(), "asset-api/v1/tenants/" + tenant + "/assets");
  }
  // 31 digits, an empty id, and 32 good digits behind a space: the last shows that the input is
  // not trimmed before it is checked.
  for (const std::string tenant : {"123e4567e89b12d3a45642661417400", "", " 123e4567e89b12d3a456426614174000"}) {
    EXPECT_EQ(message_of(teacher_->material_path(tenant, "assets")), "机构编号无效");
  }
}

TEST_F(MaterialLibrary, LoadsEveryPageOfAssetsThenPreparations) {
  assets_.seed(tenant_, course_, json::array({asset_json("a1", "一"), asset_json("a2", "二"), asset_json("a3", "三")}));
  // Two per page splits the three assets into a1, a2 and then a3, which forces the second request
  // with a cursor expected below.
  assets_.script(json{{"pageSize", 2}});
  const Preparation created = teacher_->create_preparation(tenant_, course_, "第一课").value();
  // Drops the request that created the preparation, so the count of three covers only the library
  // load.
  control().clear_requests();

  const Library library = teacher_->material_library(tenant_, course_).value();
  ASSERT_EQ(library.assets.size(), 3u);
  EXPECT_EQ(library.assets[2].name, "三");
  EXPECT_EQ(library.assets[0].revision, "7");
  ASSERT_EQ(library.preparations.size(), 1u);
  // The service sets `updated_at`, so it is compared with itself and only the other fields are
  // really checked.
  EXPECT_EQ(library.preparations[0], (Summary{created.id, "第一课", "1", 0, library.preparations[0].updated_at}));
  const auto requests = control().requests("/asset-api/");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, root() + "assets?courseId=" + course_);
  EXPECT_EQ(requests[1].target, root() + "assets?courseId=" + course_ + "&cursor=after-2");
  EXPECT_EQ(requests[2].target, root() + "preparations?courseId=" + course_);

  // The course is checked before anything else, the tenant included.
  control().clear_requests();
  EXPECT_EQ(message_of(teacher_->material_library("bad", "not-a-course")), "课程编号无效");
  EXPECT_TRUE(control().requests().empty());

  // A failing preparations list fails the whole library.
  control().add_fault(Fault(root() + "preparations").status(503).message("维护中"));
  EXPECT_EQ(message_of(teacher_->material_library(tenant_, course_)), "维护中");
}

TEST_F(MaterialLibrary, OneBadRecordFailsTheWholeList) {
  // The second record has no name. The good first one is not returned on its own: the call gives
  // an error instead of a shortened list.
  assets_.seed(tenant_, course_, json::array({asset_json("a1", "一"), json{{"id", "a2"}, {"kind", "pdf"}}}));
  EXPECT_EQ(message_of(teacher_->material_library(tenant_, course_)), quro_test::kBadFormat);
}

TEST_F(MaterialLibrary, RecentAssetsNewestInstantFirst) {
  const std::string second = quro_test::new_tenant();
  assets_.seed(tenant_, course_,
               json::array({asset_json("a", "A", "2030-01-01T10:00:00+08:00"), asset_json("b", "B", ""),
                            asset_json("f", "F", "2030-01-01T01:00:00Z")}));
  assets_.seed(tenant_, second,
               json::array({asset_json("c", "C", "2030-01-01T02:00:00Z"), asset_json("d", "D", "2030-01-02T00:00:00Z"),
                            asset_json("e", "E", "not a time")}));
  const std::vector<std::string> courses{course_, second};
  auto names = [](const auto& pairs) {
    std::string text;
    for (const auto& [course, asset] : pairs) text += asset.name;
    return text;
  };
  const auto recent = teacher_->recent_assets(tenant_, courses, 10).value();
  // Times compare as instants: A at 10:00+08:00 is 02:00Z, equal to C, and the tie keeps course
  // order, so A precedes C. D is a day later and leads; F at 01:00Z follows C. B (empty) and E
  // (unreadable) have no instant and go last, again in course order.
  EXPECT_EQ(names(recent), "DACFBE");
  EXPECT_EQ(recent[0].first, second);
  // The limit applies after the courses are merged and sorted, not per course: D and C come from
  // the second course, A from the first.
  EXPECT_EQ(names(teacher_->recent_assets(tenant_, courses, 3).value()), "DAC");

  control().clear_requests();
  EXPECT_TRUE(teacher_->recent_assets(tenant_, courses, 0).value().empty());
  // A limit of zero still asks for both courses; only an empty course list, below, sends nothing.
  EXPECT_EQ(control().requests("/asset-api/").size(), 2u);

  control().clear_requests();
  EXPECT_TRUE(teacher_->recent_assets(tenant_, {}, 3).value().empty());
  EXPECT_TRUE(control().requests().empty());

  const std::vector<std::string> bad_second{course_, "nope", second};
  EXPECT_EQ(message_of(teacher_->recent_assets(tenant_, bad_second, 3)), "课程编号无效");
  // Course ids are checked one at a time as the loop reaches them, so the first course has already
  // been requested when "nope" fails the call, and the third is not asked for.
  EXPECT_EQ(control().requests("/asset-api/").size(), 1u);
}

TEST_F(MaterialLibrary, ItemsComeFromTheCurrentVersionsManifest) {
  // Without a current version there is no manifest path to build, so the asset is refused before
  // any request.
  const Asset unready{"a", "图", "image", std::nullopt, "", "1"};
  control().clear_requests();
  EXPECT_EQ(message_of(teacher_->material_item(tenant_, unready)), "素材尚未就绪，请刷新后重试");
  EXPECT_TRUE(control().requests().empty());

  const Asset ready{"a", "图", "image", "v1", "", "1"};
  const std::string manifest = root() + "assets/a/versions/v1/manifest";
  // The fault serves here as a canned success for one request, so neither the asset nor its
  // manifest has to be seeded.
  control().add_fault(Fault(manifest).times(1).status(200).body(R"({"manifestId":"m1","pages":[]})"));
  const Item item = teacher_->material_item(tenant_, ready).value();
  EXPECT_EQ(item.label, "图");
  EXPECT_EQ(item.stage, LessonStage::Teach);
  EXPECT_EQ(item.source, (Source{Source::AssetVersion{"a", "v1", "m1"}}));
  EXPECT_EQ(item.id.size(), 36u);
  // The item gets a new random UUID rather than the asset's id "a": 36 characters, with the
  // version digit 4 at index 14, after 8 digits, a hyphen, 4 digits and a hyphen.
  EXPECT_EQ(item.id[14], '4');
  EXPECT_EQ(control().requests(manifest).size(), 1u);

  control().add_fault(Fault(manifest).times(1).status(200).body(R"({"manifestId":1})"));
  EXPECT_EQ(message_of(teacher_->material_item(tenant_, ready)), "素材服务响应格式错误");
}

TEST_F(MaterialLibrary, RenameAndDeleteSendTheRevisionBack) {
  assets_.seed(tenant_, course_, json::array({asset_json("a1", "旧名")}));
  const Asset asset = teacher_->material_library(tenant_, course_)->assets.at(0);
  control().clear_requests();
  ASSERT_TRUE(teacher_->rename_asset(tenant_, asset, "新名"));
  const auto renames = control().requests(root() + "assets/a1/rename");
  ASSERT_EQ(renames.size(), 1u);
  // Compared as text, so the order of the members counts as well as their values.
  EXPECT_EQ(renames[0].body, R"({"name":"新名","expectedRevision":"7"})");
  EXPECT_TRUE(renames[0].idempotency_key);

  // The revision read before the rename is stale now.
  EXPECT_EQ(message_of(teacher_->delete_asset(tenant_, asset)), "数据已改变，请刷新后重试");
  // Renaming leaves the caller's `asset` at revision "7"; the new revision has to be read from the
  // library before the delete can succeed.
  const Asset renamed = teacher_->material_library(tenant_, course_)->assets.at(0);
  EXPECT_EQ(renamed.name, "新名");
  EXPECT_EQ(renamed.revision, "8");
  ASSERT_TRUE(teacher_->delete_asset(tenant_, renamed));
  EXPECT_EQ(control().requests(root() + "assets/a1/delete").back().body, R"({"expectedRevision":"8"})");
  EXPECT_TRUE(teacher_->material_library(tenant_, course_)->assets.empty());
}

TEST_F(MaterialLibrary, PreparationsSaveWithTheirRevisionAndPublish) {
  // Both ids are bad and the message names the preparation, so that id is checked ahead of the
  // tenant.
  EXPECT_EQ(message_of(teacher_->preparation("not-a-tenant", "not-an-id")), "备课编号无效");
  Preparation preparation = teacher_->create_preparation(tenant_, course_, "第二课").value();
  EXPECT_EQ(control().requests(root() + "preparations").back().body,
            R"({"courseId":")" + course_ + R"(","title":"第二课"})");
  ASSERT_EQ(preparation.stages.size(), 4u);

  // Editing a clone keeps `preparation` as it was created, at revision "1", for the stale publish
  // further down.
  Preparation edited = preparation.clone();
  edited.title = "第二课（修订）";
  edited.stages[0].goal = "唱歌";
  edited.items.push_back(Item{"i1", "课件", Source{Source::Upload{"a", "u"}}, LessonStage::Review, "只给老师看",
                              std::nullopt, std::nullopt, 1200, ordered_json::object()});
  const Preparation saved = teacher_->save_preparation(tenant_, edited).value();
  EXPECT_EQ(saved.revision, "2");
  EXPECT_EQ(saved.items, edited.items);
  const std::string save_body = control().requests(root() + "preparations/" + preparation.id + "/save").back().body;
  // Only the start of the body is compared, up to the first stage: the revision that was read, the
  // edited title, and the new goal beside the stage's initial five minutes.
  EXPECT_TRUE(save_body.starts_with(R"({"expectedRevision":"1","title":"第二课（修订）","stages":[{"kind":"warmup","minutes":5,"goal":"唱歌"})"))
      << save_body;

  // Saving from the stale copy is refused; the stored one stays.
  EXPECT_EQ(message_of(teacher_->save_preparation(tenant_, edited)), "数据已改变，请刷新后重试");
  EXPECT_EQ(message_of(teacher_->publish_preparation(tenant_, preparation)), "数据已改变，请刷新后重试");
  // Neither the refused save nor the refused publish changed the stored copy, which still equals
  // what the accepted save returned.
  EXPECT_EQ(teacher_->preparation(tenant_, preparation.id).value(), saved);

  const std::string snapshot = teacher_->publish_preparation(tenant_, saved).value();
  EXPECT_EQ(assets_.state(tenant_)["snapshots"][0]["id"], snapshot);
  control().add_fault(Fault(root() + "preparations/" + saved.id + "/publish").times(1).status(200).body(R"({"id":5})"));
  EXPECT_EQ(message_of(teacher_->publish_preparation(tenant_, saved)), "素材服务响应格式错误");
}

// What a newer service adds to items and stages goes back to it, in order,
// when this client edits and saves the preparation.
TEST_F(MaterialLibrary, SavingKeepsMembersThisClientDoesNotKnow) {
  const std::string id = quro_test::new_tenant();
  // `ordered_json` keeps members as written, whereas plain `json` sorts its keys and would hide a
  // change of order. `timer`, `zoom` and `hidden` are the members the client does not know.
  const ordered_json stored = ordered_json::parse(R"({"id":")" + id + R"(","title":"t","revision":"4",
      "stages":[{"kind":"teach","minutes":30,"timer":{"sound":"bell","at":[5,1]}}],
      "items":[{"id":"i","label":"l","source":{"kind":"upload","assetId":"a","uploadId":"u"},
                "zoom":{"z":2,"a":1},"stage":"teach","hidden":true}]})");
  assets_.seed(tenant_, course_, ordered_json::array(), ordered_json::array({stored}));

  Preparation read = teacher_->preparation(tenant_, id).value();
  read.items[0].label = "新标题";
  ASSERT_TRUE(teacher_->save_preparation(tenant_, read));
  const ordered_json kept = assets_.state(tenant_)["preparations"][0];
  // Known members are written first and the unknown ones follow in their stored order, so `stage`
  // now precedes `zoom`, which stood before it. Inside `zoom`, "z" still comes before "a".
  EXPECT_EQ(kept["items"].dump(),
            R"([{"id":"i","label":"新标题","source":{"kind":"upload","assetId":"a","uploadId":"u"},"stage":"teach","zoom":{"z":2,"a":1},"hidden":true}])");
  // The stored stage had no goal, and saving does not add an empty one.
  EXPECT_EQ(kept["stages"].dump(), R"([{"kind":"teach","minutes":30,"timer":{"sound":"bell","at":[5,1]}}])");
}

TEST_F(MaterialLibrary, TransferAddresses) {
  Client remote = Client::create("https://service.example/").value();
  // A null message means the address is accepted. Plain http passes only for a loopback IP
  // literal, and only when the service itself is on loopback; the name localhost is refused either
  // way. User info or a fragment makes a link invalid even over https.
  const struct {
    const char* address;
    const char* loopback;  // against this test's loopback service
    const char* remote;    // against an https service
  } cases[] = {
      {"https://storage.example/b/k?X-Sig=abc&e=1", nullptr, nullptr},
      {"https://user@storage.example/k", "文件链接无效", "文件链接无效"},
      {"https://:secret@storage.example/k", "文件链接无效", "文件链接无效"},
      {"https://storage.example/k#part", "文件链接无效", "文件链接无效"},
      {"not a url", "文件链接无效", "文件链接无效"},
      {"http://127.0.0.1:9/k", nullptr, "文件传输必须使用 HTTPS"},
      {"http://[::1]:9/k", nullptr, "文件传输必须使用 HTTPS"},
      {"http://localhost:9/k", "文件传输必须使用 HTTPS", "文件传输必须使用 HTTPS"},
      {"http://storage.example/k", "文件传输必须使用 HTTPS", "文件传输必须使用 HTTPS"},
      {"ftp://storage.example/k", "文件传输必须使用 HTTPS", "文件传输必须使用 HTTPS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto local = teacher_->material_transfer_url(c.address);
    auto far = remote.material_transfer_url(c.address);
    // Where acceptance is expected, the error text is compared with an empty string, so an
    // unexpected refusal shows its message in the failure.
    EXPECT_EQ(c.loopback ? message_of(local) : std::string(local ? "" : local.error()), c.loopback ? c.loopback : "");
    EXPECT_EQ(c.remote ? message_of(far) : std::string(far ? "" : far.error()), c.remote ? c.remote : "");
  }
}

}  // namespace materials_library_test
