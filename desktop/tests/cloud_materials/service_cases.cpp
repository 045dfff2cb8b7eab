// The cloud scene's materials against the local test service: the lesson's
// preparations read and pinned, local files and folders imported into the
// class-import preparation and placed, web addresses saved as web links,
// and literacy records queued and uploaded. A scratch data folder holds the
// literacy queue.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cloud_scene_support.h"
#include "control/literacy/queue.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "testkit/assets_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/recordings_control.h"
#include "testkit/service_fixture.h"
#include "testkit/zip_bytes.h"
#include "workspace/cloud_scene/packing.h"

namespace cloud_materials_service_tests {
namespace {

using namespace cloud_scene_testing;
using namespace std::chrono_literals;
using quro_test::Fault;
using workspace::cloud_scene::Service;

// A service clock whose sleeps move it on, so that an upload's waits for
// processing take a few looks instead of seconds.
class SteppingClock final : public quro_core::kit::Clock {
 public:
  quro_core::kit::MonotonicTime now() const override {
    std::lock_guard lock(mutex_);
    return clock_.now();
  }
  quro_core::kit::WallTime wall() const override {
    std::lock_guard lock(mutex_);
    return clock_.wall();
  }
  void sleep(std::chrono::nanoseconds) override {
    std::lock_guard lock(mutex_);
    clock_.advance(1s);
  }
  std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds span) const override {
    return quro_core::kit::look_again(span);
  }

 private:
  mutable std::mutex mutex_;
  quro_core::kit::VirtualClock clock_;
};

std::string png_file_bytes() {
  std::string bytes("\x89PNG\r\n\x1A\n", 8);
  return bytes + quro_test::pattern_bytes(4000, 3);
}

class CloudMaterials : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    assets_.reset();
    quro_core::control::ClientOptions options;
    options.clock = &clock_;
    calls_->served = Service{member_of(tenant_, options), tenant_};
    // The literacy queue lives in this test's own data folder.
    ::setenv("XDG_DATA_HOME", (data_.path() / "data").c_str(), 1);
    scene_.emplace(course_);
  }
  void TearDown() override { scene_.reset(); }

  void intake(bool teacher, ordered_json participants = nullptr) {
    scene_->intake(calls_, teacher, me(), scene_record("1"), participants);
  }
  // Settles until `done` holds: background service calls run on a thread
  // of their own.
  bool settle(const std::function<bool()>& done) {
    for (int round = 0; round < 4000; ++round) {
      scene_->settle();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
  const CloudScene& state() { return scene_->state(); }
  std::size_t count(std::string_view method, std::string_view path_part) {
    std::size_t found = 0;
    for (const auto& request : control().requests()) {
      if (request.method == method && request.target.find(path_part) != std::string::npos) ++found;
    }
    return found;
  }
  std::string root() const { return "/asset-api/v1/tenants/" + tenant_ + "/"; }

  SteppingClock clock_;
  quro_test::AssetsControl assets_{service().url()};
  quro_test::TempDir data_;
  std::string tenant_ = quro_test::new_tenant();
  std::string course_ = quro_test::new_tenant();
  std::shared_ptr<FakeCalls> calls_ = std::make_shared<FakeCalls>();
  std::optional<SceneHarness> scene_;
};

// --- lesson preparations -----------------------------------------------------------------

ordered_json summary(const std::string& id, const std::string& title, const std::string& updated) {
  return {{"id", id}, {"title", title}, {"revision", "1"}, {"itemCount", 0}, {"updatedAt", updated}};
}

TEST_F(CloudMaterials, TheNewestLessonPreparationIsOpenedOnce) {
  const std::string a = quro_test::new_tenant(), b = quro_test::new_tenant(), c = quro_test::new_tenant();
  struct Case {
    const char* name;
    ordered_json listed;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"only the class imports", ordered_json::array({summary(a, "课堂导入", "2026-03-01T08:00:00Z")}), std::nullopt},
      {"equal instants in other offsets, the later listed wins",
       ordered_json::array({summary(a, "一", "2026-03-01T08:00:00+08:00"), summary(b, "二", "2026-03-01T00:00:00Z"),
                            summary(c, "三", "2026-02-01T00:00:00Z")}),
       b},
      {"a time that does not read loses",
       ordered_json::array({summary(a, "一", "2026-01-01T00:00:00Z"), summary(b, "二", "昨天")}), a},
      {"no time reads: the last listed",
       ordered_json::array({summary(a, "一", ""), summary(b, "二", "2026-13-01T00:00:00Z")}), b},
  };
  for (const auto& c_ : cases) {
    SCOPED_TRACE(c_.name);
    assets_.reset();
    control().clear_requests();
    scene_.emplace(course_);
    assets_.seed(tenant_, course_, ordered_json::array(), c_.listed);
    intake(true);
    scene_->with([](CloudScene& s, CloudScene::Context& cx) {
      s.steps.stages_kept = true;
      s.refresh(cx);
    });
    ASSERT_TRUE(settle([&] { return !state().preparation_busy; }));
    EXPECT_EQ(state().preparations.size(), c_.listed.size());
    EXPECT_EQ(state().steps.opened, c_.opened.has_value());
    if (c_.opened) {
      const auto asked = control().requests(root() + "preparations/" + *c_.opened);
      EXPECT_EQ(asked.size(), 1u) << "the chosen preparation is read";
    } else {
      EXPECT_EQ(count("GET", "preparations/"), 0u);
      EXPECT_EQ(state().notice, "打开备课后，可拖入或点击插入课件");
    }
  }
}

TEST_F(CloudMaterials, AnOpenPinsTheSnapshotWhoseItemsCarryItAndARefreshNeverReopens) {
  const std::string prep = quro_test::new_tenant();
  const std::string item = quro_test::new_tenant(), version = quro_test::new_tenant(), manifest = quro_test::new_tenant();
  const ordered_json whole = {{"id", prep},
                              {"title", "第三课"},
                              {"revision", "4"},
                              {"stages", ordered_json::array()},
                              {"items", ordered_json::array({{{"id", item},
                                                              {"label", "生字卡"},
                                                              {"source",
                                                               {{"kind", "asset_version"},
                                                                {"assetId", quro_test::new_tenant()},
                                                                {"assetVersionId", version},
                                                                {"manifestId", manifest}}},
                                                              {"stage", "review"}}})}};
  assets_.seed(tenant_, course_, ordered_json::array(), ordered_json::array({whole}));
  intake(true);
  // "refresh-prep" twice before the first read ends: one read.
  scene_->with([](CloudScene& s, CloudScene::Context& cx) {
    s.steps.stages_kept = true;
    s.refresh(cx);
    s.refresh(cx);
  });
  ASSERT_TRUE(settle([&] { return !state().preparation_busy && !state().preparation_items.empty(); }));
  EXPECT_EQ(count("GET", "preparations?courseId="), 1u);
  ASSERT_TRUE(state().preparation_error.empty()) << state().preparation_error;
  EXPECT_EQ(state().notice, "已固定备课版本 · 拖入白板即与学生共享");
  EXPECT_EQ(state().steps.title, "第三课");
  ASSERT_EQ(state().preparation_items.size(), 1u);
  const auto& [stage, proposal] = state().preparation_items[0];
  EXPECT_EQ(stage, quro_core::control::materials::LessonStage::Review);
  EXPECT_EQ(proposal.title, "生字卡");
  const auto& file = std::get<scene_replica::File>(proposal.source);
  const auto snapshots = assets_.state(tenant_)["snapshots"];
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(file.source_preparation_snapshot_id.to_string(), snapshots[0]["id"].get<std::string>());
  EXPECT_EQ(file.source_item_id.to_string(), item);
  EXPECT_EQ(file.asset_version_id.to_string(), version);

  // A later refresh reads the library again but opens nothing.
  scene_->with([](CloudScene& s, CloudScene::Context& cx) { s.refresh(cx); });
  ASSERT_TRUE(settle([&] { return !state().preparation_busy; }));
  EXPECT_EQ(count("POST", "/publish"), 1u);

  // An id that is not listed is still pinned, with an empty title.
  const std::string unlisted = quro_test::new_tenant();
  auto other = whole;
  other["id"] = unlisted;
  other["title"] = "别的课";
  assets_.seed(tenant_, quro_test::new_tenant(), ordered_json::array(), ordered_json::array({other}));
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) { s.open(unlisted, cx); });
  ASSERT_TRUE(settle([&] { return !state().preparation_busy; }));
  ASSERT_TRUE(state().preparation_error.empty()) << state().preparation_error;
  EXPECT_EQ(state().steps.title, "");
  EXPECT_EQ(count("POST", "/publish"), 2u);
}

TEST_F(CloudMaterials, BadSnapshotsFailTheOpenAndAStudentNeverReads) {
  const std::string prep = quro_test::new_tenant();
  assets_.seed(tenant_, course_, ordered_json::array(),
               ordered_json::array({{{"id", prep}, {"title", "第一课"}, {"revision", "1"}, {"stages", ordered_json::array()},
                                     {"items", ordered_json::array()}}}));
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const std::string good = R"("id":")" + quro_test::new_tenant() + R"(","assetVersionId":")" + quro_test::new_tenant() +
                           R"(","manifestId":")" + quro_test::new_tenant() + R"(","label":"卡片")";
  const Case cases[] = {
      {"no items", R"({"stages":[]})", "服务返回的数据格式不正确"},
      {"an unknown stage", "{\"items\":[{" + good + R"(,"stage":"later"}]})", "服务返回的数据格式不正确"},
      {"an id that is no UUID", R"({"items":[{"id":"x","assetVersionId":"y","manifestId":"z","label":"卡片"}]})",
       "服务返回的数据格式不正确"},
  };
  intake(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control().add_fault(Fault(root() + "preparation-snapshots/").method("GET").times(1).status(200).content_type("application/json").body(c.body));
    scene_->with([&](CloudScene& s, CloudScene::Context& cx) { s.open(prep, cx); });
    ASSERT_TRUE(settle([&] { return !state().preparation_busy; }));
    EXPECT_EQ(state().preparation_error, c.error);
    EXPECT_TRUE(state().preparation_items.empty());
  }
  const auto bad = workspace::cloud_scene::published_items(calls_->served->client.clone(), tenant_, "snapshot-1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "备课版本编号无效");

  control().clear_requests();
  intake(false);
  scene_->with([](CloudScene& s, CloudScene::Context& cx) { s.refresh(cx); });
  scene_->settle();
  EXPECT_FALSE(state().preparation_busy);
  EXPECT_TRUE(control().requests(root()).empty()) << "a student never reads the library";
}

// --- local imports ----------------------------------------------------------------------

TEST_F(CloudMaterials, ImportedFilesAreFiledIntoOneClassImportPreparationAndPlaced) {
  intake(true);
  scene_->with([](CloudScene& s, CloudScene::Context&) {
    s.steps.stage = std::pair{quro_core::control::materials::LessonStage::Review, quro_core::kit::MonotonicTime{}};
  });
  const auto folder = data_.path() / "files";
  quro_test::write_file(folder / "黑板.png", png_file_bytes());
  quro_test::write_file(folder / "讲义.png", png_file_bytes() + "x");
  // Two files sent at once, one pasted at a point.
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) {
    s.import_local(folder / "黑板.png", model::XY{100, 50}, cx);
    s.import_local(folder / "讲义.png", std::nullopt, cx);
  });
  ASSERT_EQ(state().sending.size(), 2u);
  EXPECT_EQ(state().sending[0].name, "黑板.png");
  EXPECT_FALSE(state().sending[0].error);
  ASSERT_TRUE(settle([&] {
    return std::ranges::all_of(state().sending, [](const auto& entry) { return entry.error.has_value(); });
  }));
  ASSERT_TRUE(state().sending.empty()) << state().sending.front().error.value_or("");
  const auto shown = state().replica.projection();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(state().local_files.size(), 2u) << "pictures keep their local files";

  const auto stored = assets_.state(tenant_);
  ASSERT_EQ(stored["preparations"].size(), 1u) << "the first import creates the class-import preparation";
  const auto& preparation = stored["preparations"][0];
  EXPECT_EQ(preparation["title"], "课堂导入");
  ASSERT_EQ(preparation["items"].size(), 2u);
  for (const auto& item : preparation["items"]) EXPECT_EQ(item["stage"], "review");
  EXPECT_EQ(stored["snapshots"].size(), 2u) << "published after each share";
  bool at_point = false;
  for (const auto& window : shown) {
    at_point = at_point || (window.placement.x == 100 && window.placement.y == 50);
    const auto& file = std::get<scene_replica::Asset>(window.resource);
    EXPECT_TRUE(state().local_files.contains(file.id));
  }
  EXPECT_TRUE(at_point) << "the pasted file lands at its point";
}

TEST_F(CloudMaterials, AFolderIsPackedAndAFailedShareStaysOnItsEntry) {
  intake(true);
  const auto deck = data_.path() / "识字课件";
  quro_test::write_file(deck / "index.html", "<!doctype html><title>deck</title>");
  for (int i = 0; i < 11; ++i) quro_test::write_file(deck / ("page" + std::to_string(i) + ".js"), "void 0;");
  for (const char* skipped : {"notes.docx", "raw.psd", "README"}) quro_test::write_file(deck / skipped, "x");
  // The share's publish fails: the entry keeps the service's message.
  control().add_fault(Fault(root() + "preparations/").method("POST").status(503).message("备课服务暂停").times(100));
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) { s.import_local(deck, std::nullopt, cx); });
  ASSERT_TRUE(settle([&] { return state().sending.at(0).error.has_value(); }));
  EXPECT_EQ(*state().sending.at(0).error, "备课服务暂停");
  // The package went up under the folder's name, without the other files.
  const auto uploads = assets_.state(tenant_)["uploads"];
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["fileName"], "识字课件");
  EXPECT_TRUE(state().replica.projection().empty());

  const Uuid failed = state().sending.at(0).id;
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) { s.dismiss_sending(failed, cx); });
  EXPECT_TRUE(state().sending.empty());
}

TEST_F(CloudMaterials, PackingTellsHowManyFilesWentInAndHowManyWereLeftOut) {
  struct Case {
    const char* name;
    int web;
    std::vector<const char*> others;
    const char* told;
  };
  const Case cases[] = {
      {"12 web files and 3 others", 11, {"notes.docx", "raw.psd", "README"}, "已打包 12 个文件（跳过 3 个非网页文件），正在上传…"},
      {"web files only", 1, {}, "已打包 2 个文件，正在上传…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto deck = data_.path() / c.name;
    quro_test::write_file(deck / "index.html", "<!doctype html><title>deck</title>");
    for (int i = 0; i < c.web; ++i) quro_test::write_file(deck / ("page" + std::to_string(i) + ".js"), "void 0;");
    for (const char* other : c.others) quro_test::write_file(deck / other, "x");
    std::vector<std::string> told;
    const auto packed = workspace::cloud_scene::pack_for_upload(deck, [&](std::string text) { told.push_back(std::move(text)); });
    ASSERT_TRUE(packed) << packed.error();
    EXPECT_EQ(told, (std::vector<std::string>{"正在打包课件…", c.told}));
    EXPECT_TRUE(std::filesystem::is_regular_file(packed->path));
  }
}

TEST_F(CloudMaterials, TheFirstOfTwoClassImportPreparationsIsFilled) {
  const std::string first = quro_test::new_tenant(), second = quro_test::new_tenant();
  const auto empty = [](const std::string& id) {
    return ordered_json{{"id", id}, {"title", "课堂导入"}, {"revision", "1"}, {"stages", ordered_json::array()},
                        {"items", ordered_json::array()}};
  };
  assets_.seed(tenant_, course_, ordered_json::array(), ordered_json::array({empty(first), empty(second)}));
  intake(true);
  quro_test::write_file(data_.path() / "黑板.png", png_file_bytes());
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) { s.import_local(data_.path() / "黑板.png", std::nullopt, cx); });
  ASSERT_TRUE(settle([&] { return state().sending.empty() || state().sending[0].error.has_value(); }));
  ASSERT_TRUE(state().sending.empty()) << state().sending[0].error.value_or("");
  const auto preparations = assets_.state(tenant_)["preparations"];
  ASSERT_EQ(preparations.size(), 2u) << "no third one is made";
  EXPECT_EQ(preparations[0]["id"], first);
  EXPECT_EQ(preparations[0]["items"].size(), 1u);
  EXPECT_EQ(preparations[1]["items"].size(), 0u);
  EXPECT_EQ(count("POST", "preparations/" + first + "/publish"), 1u);
  EXPECT_EQ(count("POST", "preparations/" + second), 0u);
}

TEST_F(CloudMaterials, APresentationIsPlacedWithoutItsLocalFile) {
  intake(true);
  quro_test::write_file(data_.path() / "第一课.pptx", quro_test::one_entry_zip("ppt/presentation.xml"));
  quro_test::write_file(data_.path() / "黑板.png", png_file_bytes());
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) {
    s.import_local(data_.path() / "第一课.pptx", std::nullopt, cx);
    s.import_local(data_.path() / "黑板.png", std::nullopt, cx);
  });
  ASSERT_TRUE(settle([&] {
    return std::ranges::all_of(state().sending, [](const auto& entry) { return entry.error.has_value(); });
  }));
  ASSERT_TRUE(state().sending.empty()) << state().sending.front().error.value_or("");
  const auto shown = state().replica.projection();
  ASSERT_EQ(shown.size(), 2u) << "both are placed";
  // Only the picture's original stands in for the download: the service
  // converts a presentation, so the file sent is not what the class shows.
  ASSERT_EQ(state().local_files.size(), 1u);
  EXPECT_EQ(state().local_files.begin()->second, data_.path() / "黑板.png");
}

TEST_F(CloudMaterials, AFolderIsCachedHereBeforeItIsPlacedAndAFailedCacheFailsTheImport) {
  struct Case {
    const char* name;
    bool cache_usable;
    bool download_check;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"the package is cached", true, false, std::nullopt},
      {"the cache refuses it after the publish", false, false, "无法建立课件缓存"},
      {"the download check skips the cache", false, true, std::nullopt},
  };
  const auto deck = data_.path() / "识字课件";
  quro_test::write_file(deck / "index.html", "<!doctype html><title>deck</title>");
  quro_test::write_file(deck / "app.js", "void 0;");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    assets_.reset();
    scene_.emplace(course_);
    intake(true);
    quro_test::ScopedEnvironment environment;
    const auto cache = data_.path() / c.name;
    // A file where the cache's folder would be: nothing can be made there.
    if (c.cache_usable) std::filesystem::create_directories(cache);
    else quro_test::write_file(cache, "x");
    environment.set("XDG_CACHE_HOME", cache.string());
    if (c.download_check) environment.set("KELU_COURSEWARE_DOWNLOAD_CHECK", "1");
    else environment.unset("KELU_COURSEWARE_DOWNLOAD_CHECK");

    scene_->with([&](CloudScene& s, CloudScene::Context& cx) { s.import_local(deck, std::nullopt, cx); });
    ASSERT_TRUE(settle([&] { return state().sending.empty() || state().sending[0].error.has_value(); }));
    const auto stored = assets_.state(tenant_);
    ASSERT_EQ(stored["snapshots"].size(), 1u) << "the share was published either way";
    ASSERT_EQ(stored["preparations"][0]["items"].size(), 1u) << "the item stays in the preparation";
    if (c.error) {
      ASSERT_EQ(state().sending.size(), 1u);
      EXPECT_EQ(state().sending[0].error, c.error);
      EXPECT_TRUE(state().replica.projection().empty()) << "nothing is placed";
      continue;
    }
    ASSERT_TRUE(state().sending.empty()) << state().sending[0].error.value_or("");
    ASSERT_EQ(state().replica.projection().size(), 1u);
    EXPECT_TRUE(state().local_files.empty()) << "a folder keeps no local file";
    const std::string manifest = stored["preparations"][0]["items"][0]["source"]["manifestId"];
    EXPECT_EQ(std::filesystem::exists(cache / "quroclass/courseware" / manifest / "index.html"), c.cache_usable);
  }
}

TEST_F(CloudMaterials, ImportsNeedTheConnectedTeacherAndKeepUnusualNames) {
  intake(false);
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) { s.import_local(data_.path() / "a.png", std::nullopt, cx); });
  EXPECT_EQ(state().notice, "请等待课堂连接恢复后再发送文件");
  EXPECT_TRUE(state().sending.empty());

  intake(true);
  const auto odd = data_.path() / std::string("\xFF\xFE.png");
  quro_test::write_file(odd, png_file_bytes());
  const auto missing = data_.path() / "不存在.png";
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) {
    s.import_local(odd, std::nullopt, cx);
    s.import_local(missing, std::nullopt, cx);
  });
  ASSERT_EQ(state().sending.size(), 2u);
  EXPECT_EQ(state().sending[0].name, "本机文件");
  ASSERT_TRUE(settle([&] {
    return std::ranges::all_of(state().sending, [](const auto& entry) { return entry.error.has_value(); });
  }));
  // Both end on their entries with the upload's refusal; nothing blocks.
  ASSERT_EQ(state().sending.size(), 2u);
  EXPECT_EQ(state().sending[0].error, std::optional<std::string>("文件名无法读取"));
  EXPECT_EQ(state().sending[1].name, "不存在.png");
  EXPECT_EQ(state().sending[1].error, std::optional<std::string>("无法打开所选文件"));
  EXPECT_TRUE(state().replica.projection().empty());
}

// --- web links -----------------------------------------------------------------------------

TEST_F(CloudMaterials, AWebAddressIsSavedSharedAndPlacedUnderItsHost) {
  intake(true);
  struct Refusal {
    const char* address;
    const char* message;
  };
  for (const auto& r : {Refusal{"http://example.com/", "网页仅支持不含账号密码的 HTTPS 地址"},
                        Refusal{"https://user:secret@example.com/", "网页仅支持不含账号密码的 HTTPS 地址"},
                        Refusal{"课件", "请输入完整 HTTPS 地址"}}) {
    std::optional<std::string> refused;
    scene_->with([&](CloudScene& s, CloudScene::Context& cx) { refused = s.import_web(r.address, std::nullopt, cx); });
    EXPECT_EQ(refused, std::optional<std::string>(r.message)) << r.address;
  }
  EXPECT_TRUE(state().sending.empty());

  const std::string long_host = std::string(61, 'a') + ".example.com";
  std::optional<std::string> refused;
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) {
    refused = s.import_web("https://example.com:8443/lesson/one?x=1#part", std::nullopt, cx);
    (void)s.import_web("https://" + long_host + "/", std::nullopt, cx);
  });
  EXPECT_FALSE(refused);
  ASSERT_EQ(state().sending.size(), 2u);
  EXPECT_EQ(state().sending[0].name, "example.com:8443");
  EXPECT_EQ(state().sending[1].name, std::string(60, 'a'));
  ASSERT_TRUE(settle([&] { return state().sending.empty() && state().replica.projection().size() == 2; }))
      << (state().sending.empty() ? "" : state().sending[0].error.value_or("running"));
  const auto posted = control().requests(root() + "web-links");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(ordered_json::parse(posted[0].body),
            (ordered_json{{"courseId", course_}, {"name", "example.com:8443"}, {"url", "https://example.com:8443/lesson/one?x=1#part"}}));
  EXPECT_EQ(ordered_json::parse(posted[1].body)["url"], "https://" + long_host + "/") << "the request keeps the whole address";

  // A failed share leaves a failed entry and no new board object.
  control().add_fault(Fault(root() + "preparations/").method("POST").status(503).message("备课服务暂停").times(100));
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) { (void)s.import_web("https://example.org/", std::nullopt, cx); });
  ASSERT_TRUE(settle([&] { return !state().sending.empty() && state().sending[0].error.has_value(); }));
  EXPECT_EQ(*state().sending[0].error, "备课服务暂停");
  EXPECT_EQ(state().replica.projection().size(), 2u);

  intake(false);
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) { refused = s.import_web("https://example.net/", std::nullopt, cx); });
  EXPECT_EQ(refused, std::optional<std::string>("请等待课堂连接恢复后再打开网页"));
}

// --- literacy records ------------------------------------------------------------------------

ordered_json record_of(int seq) {
  return {{"hanzi", "人"}, {"t0", 1700000000000}, {"at", 1700000000000 + seq * 1000}, {"seq", seq},
          {"correct", true}, {"ms", 1200},          {"attempt", 1}};
}

ordered_json pupil(const std::string& user, const char* status = "present") {
  return {{"id", Uuid::v4(quro_core::kit::system_random()).to_string()}, {"role", "student"}, {"status", status}, {"userId", user}};
}

TEST_F(CloudMaterials, LiteracyRecordsAreQueuedAndUploadedOneUploadAtATime) {
  const Uuid deck = id_of(50);
  const auto one_student = ordered_json::array({pupil("stu-1")});
  const auto send = [&](int seq) {
    scene_->with([&](CloudScene& s, CloudScene::Context& cx) {
      s.courseware_message({scene::web::message::Record{nlohmann::json::parse(record_of(seq).dump())}, deck}, cx);
    });
  };

  // Two present students and no controller: nothing is queued.
  intake(true, ordered_json::array({pupil("stu-1"), pupil("stu-2")}));
  send(1);
  EXPECT_EQ(state().courseware.literacy_notice, "课堂里有几个学生，记录没有上传：测完在成绩单复制记录，贴到官网");
  EXPECT_EQ(quro_core::control::literacy::Queue::open().waiting(tenant_), 0u);
  // A record the check refuses is not queued either.
  intake(true, one_student);
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) {
    s.courseware_message({scene::web::message::Record{nlohmann::json{{"hanzi", "AB"}}}, deck}, cx);
  });
  EXPECT_EQ(state().courseware.literacy_notice, "这份课件的记录不能上传，请更新课件");
  EXPECT_EQ(state().courseware.literacy_object, deck);

  // Three records during an upload fold into one follow-up.
  send(1);
  EXPECT_TRUE(state().courseware.uploading);
  send(2);
  send(3);
  send(4);
  EXPECT_TRUE(state().courseware.again);
  ASSERT_TRUE(settle([&] { return !state().courseware.uploading && state().courseware.waiting == 0; }));
  EXPECT_FALSE(state().courseware.again);
  EXPECT_EQ(state().courseware.saved, 4u);
  EXPECT_TRUE(state().courseware.literacy_notice.empty());

  // An unreachable service keeps the record and tries again 20 s later.
  control().add_fault(Fault("/v1/tenants/" + tenant_ + "/literacy/").status(503).message("识字服务暂停").times(100));
  send(5);
  ASSERT_TRUE(settle([&] { return !state().courseware.uploading; }));
  EXPECT_EQ(state().courseware.waiting, 1u);
  const auto tried = count("POST", "/literacy/");
  EXPECT_GT(tried, 0u);
  scene_->app().advance_clock(19s);
  scene_->settle();
  EXPECT_EQ(count("POST", "/literacy/"), tried) << "nothing before 20 s";
  control().clear_faults();
  scene_->app().advance_clock(1s);
  ASSERT_TRUE(settle([&] { return !state().courseware.uploading && state().courseware.waiting == 0; }));
  EXPECT_EQ(state().courseware.saved, 5u);
}

}  // namespace
}  // namespace cloud_materials_service_tests
