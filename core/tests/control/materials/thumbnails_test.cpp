// The thumbnail cache: how grant items are split over the workers, batches
// of grant requests against the local service with the downloads running at
// most six at once, and what a cached file must pass before it is used.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/client.h"
#include "control/materials/records.h"
#include "control/materials/thumbnails.h"
#include "kit/crypto.h"
#include "kit/files.h"
#include "testkit/assets_control.h"
#include "testkit/classroom_control.h"
#include "testkit/control_call.h"
#include "testkit/environment.h"
#include "testkit/recordings_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"
#include "testkit/stopped_save.h"

#include "listed_asset.h"

namespace materials_thumbnails_test {

using nlohmann::ordered_json;
using quro_core::control::Client;
using namespace quro_core::control::materials;
using quro_test::Fault;


using Thumbnails = std::vector<std::pair<std::string, std::optional<std::string>>>;

TEST(ThumbnailRuns, ItemsAreSplitIntoAtMostSixRunsInOrder) {
  const struct {
    std::size_t items;
    std::vector<std::size_t> runs;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {6, {1, 1, 1, 1, 1, 1}},
      {7, {2, 2, 2, 1}},
      {13, {3, 3, 3, 3, 1}},
      {200, {34, 34, 34, 34, 34, 30}},
  };
  for (const auto& one : cases) EXPECT_EQ(thumbnail_runs(one.items), one.runs) << one.items;
}

TEST(ThumbnailRoot, WithoutACacheBaseTheFolderIsThisUsersOwn) {
  quro_test::ScopedEnvironment environment;
  environment.set("XDG_CACHE_HOME", "/var/cache-of-someone");
  EXPECT_EQ(thumbnail_root(), std::filesystem::path("/var/cache-of-someone/quroclass/thumbnails"));
  environment.unset("XDG_CACHE_HOME");
  environment.unset("HOME");
  const std::filesystem::path root = thumbnail_root();
  EXPECT_EQ(root.filename(), "thumbnails");
  EXPECT_EQ(root.parent_path().filename(), "quroclass-" + std::to_string(::geteuid()));
  EXPECT_EQ(root.parent_path().parent_path(), std::filesystem::temp_directory_path());
}

// Replacing a cached thumbnail renames two files; a writer killed before
// any of its renames leaves the old picture with its digest, or the new
// one with its own, never a pair that refuses both.
TEST(ThumbnailStore, AKilledWriterLeavesTheOldPairOrTheNewOne) {
  quro_test::TempDir cache;
  const std::filesystem::path folder = cache.path() / "quroclass" / "thumbnails";
  ASSERT_TRUE(quro_core::kit::make_private_folder(folder));
  const std::string version = "7b0e9a3c-1d2f-4a5b-8c6d-0e1f2a3b4c5d";
  const std::string old_picture = "old picture";
  const std::string new_picture = "new picture";
  struct Step {
    int renames_done;
    const std::string* left;
  };
  // Three renames: the digest file listing both, the picture, the digest
  // file listing the new one alone.
  const Step steps[] = {{0, &old_picture}, {1, &old_picture}, {2, &new_picture}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.renames_done);
    ASSERT_TRUE(store_thumbnail(folder, version, old_picture, quro_core::kit::sha256_hex(old_picture)));
    {
      quro_test::StoppedSave writer(
          [&] { (void)store_thumbnail(folder, version, new_picture, quro_core::kit::sha256_hex(new_picture)); },
          step.renames_done);
      writer.kill();
    }
    EXPECT_EQ(cached_thumbnail(folder, version), *step.left);
    // The dead writer's temporary was cleared by that read.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 2u);
  }
  // A whole replacement leaves the new picture with its digest alone.
  ASSERT_TRUE(store_thumbnail(folder, version, new_picture, quro_core::kit::sha256_hex(new_picture)));
  EXPECT_EQ(cached_thumbnail(folder, version), new_picture);
  EXPECT_EQ(quro_test::read_file(folder / (version + ".sha256")), quro_core::kit::sha256_hex(new_picture));
}

class ThumbnailCache : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    assets_.reset();
    reads_("POST", "_test/material-reads/reset");
    environment_.set("XDG_CACHE_HOME", cache_.path().string());
    teacher_ = member_of(tenant_);
  }

  // `count` assets of the course with current versions, seeded in order.
  std::vector<Asset> seed(std::size_t count) {
    std::vector<Asset> assets;
    ordered_json records = ordered_json::array();
    for (std::size_t index = 0; index < count; ++index) {
      Asset asset = listed_asset(quro_test::new_tenant(), "图" + std::to_string(index), "pdf", quro_test::new_tenant());
      records.push_back(ordered_json{{"id", asset.id}, {"name", asset.name}, {"kind", asset.kind},
                                     {"currentVersionId", *asset.current_version_id}});
      assets.push_back(asset);
    }
    assets_.seed(tenant_, course_, records);
    return assets;
  }

  static std::string expected_bytes(const Asset& asset) { return "QURO-THUMBNAIL " + *asset.current_version_id; }

  Thumbnails thumbnails(const std::vector<Asset>& assets) {
    return teacher_->material_thumbnails(tenant_, course_, assets).value();
  }

  std::vector<std::size_t> grant_batches() {
    std::vector<std::size_t> sizes;
    for (const auto& request : control().requests("/asset-api/v1/tenants/" + tenant_ + "/thumbnail-grants")) {
      const ordered_json body = ordered_json::parse(request.body);
      EXPECT_EQ(body["courseId"], course_);
      sizes.push_back(body["assetIds"].size());
    }
    return sizes;
  }

  std::filesystem::path folder() const { return cache_.path() / "quroclass" / "thumbnails"; }

  quro_test::ScopedEnvironment environment_;
  quro_test::TempDir cache_;
  quro_test::AssetsControl assets_{service().url()};
  quro_test::ControlCall reads_{service().url(), "material reads"};
  std::string tenant_ = quro_test::new_tenant();
  std::string course_ = quro_test::new_tenant();
  std::optional<Client> teacher_;
};

TEST_F(ThumbnailCache, FourHundredFiftyMissingGoInThreeBatchesAndAtMostSixDownloadsAtOnce) {
  const std::vector<Asset> assets = seed(450);
  const Thumbnails first = thumbnails(assets);
  EXPECT_EQ(grant_batches(), (std::vector<std::size_t>{200, 200, 50}));
  ASSERT_EQ(first.size(), 450u);
  for (std::size_t index = 0; index < assets.size(); ++index) {
    EXPECT_EQ(first[index].first, *assets[index].current_version_id);
    EXPECT_EQ(first[index].second, expected_bytes(assets[index]));
  }
  const ordered_json seen = reads_("GET", "_test/material-reads");
  EXPECT_EQ(seen["downloads"], 450);
  EXPECT_LE(seen["maxConcurrent"].get<int>(), 6);
  EXPECT_GE(seen["maxConcurrent"].get<int>(), 2);
  EXPECT_EQ(quro_test::mode_of(folder()), 0700u);
  EXPECT_EQ(quro_test::mode_of(folder() / (*assets[0].current_version_id + ".jpg")), 0600u);

  // Everything cached: the service is not asked again, and the cached ones
  // come first in asset order.
  control().clear_requests();
  const std::vector<Asset> more = seed(2);
  std::vector<Asset> mixed{more[0], assets[3], more[1], assets[7]};
  const Thumbnails second = thumbnails(mixed);
  EXPECT_EQ(grant_batches(), (std::vector<std::size_t>{2}));
  EXPECT_EQ(second, (Thumbnails{{*assets[3].current_version_id, expected_bytes(assets[3])},
                                {*assets[7].current_version_id, expected_bytes(assets[7])},
                                {*more[0].current_version_id, expected_bytes(more[0])},
                                {*more[1].current_version_id, expected_bytes(more[1])}}));
}

TEST_F(ThumbnailCache, ACachedFileIsUsedOnlyWhileItsDigestHolds) {
  const std::vector<Asset> assets = seed(2);
  (void)thumbnails(assets);
  const std::string version = *assets[0].current_version_id;
  // A file changed behind the cache's back is not shown: it is fetched again.
  quro_test::write_file(folder() / (version + ".jpg"), "tampered");
  control().clear_requests();
  const Thumbnails again = thumbnails(assets);
  EXPECT_EQ(grant_batches(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(again[1], (std::pair<std::string, std::optional<std::string>>{version, expected_bytes(assets[0])}));
  EXPECT_EQ(quro_test::read_file(folder() / (version + ".jpg")), expected_bytes(assets[0]));
}

TEST_F(ThumbnailCache, AnIdThatIsNoUuidNamesNoFile) {
  // The service gives a version id that walks out of the folder; a file is
  // waiting there, but it is never read, and the grant that follows is
  // refused since its id is no UUID either.
  const std::string escaping = "../planted";
  std::filesystem::create_directories(folder());
  quro_test::write_file(folder().parent_path() / "planted.jpg", "secret");
  Asset asset = listed_asset(quro_test::new_tenant(), "x", "pdf", escaping);
  assets_.seed(tenant_, course_,
               ordered_json::array({ordered_json{{"id", asset.id}, {"name", "x"}, {"kind", "pdf"},
                                                 {"currentVersionId", escaping}}}));
  EXPECT_EQ(thumbnails({asset}), (Thumbnails{{escaping, std::nullopt}}));
  EXPECT_EQ(grant_batches(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(reads_("GET", "_test/material-reads")["downloads"], 0);
}

TEST_F(ThumbnailCache, OversizeGrantsAreSkippedAndFailuresLeaveThumbnailsEmpty) {
  const std::vector<Asset> assets = seed(3);
  const std::string grants = "/asset-api/v1/tenants/" + tenant_ + "/thumbnail-grants";
  ordered_json items = ordered_json::array();
  items.push_back(ordered_json{{"assetVersionId", *assets[0].current_version_id},
                               {"url", service().url() + "storage/assets/thumbnails/none"},
                               {"headers", ordered_json::array()},
                               {"blob", {{"bytes", "2097153"}, {"sha256", "x"}}}});
  control().add_fault(Fault(grants).times(1).status(200).content_type("application/json").body(
      ordered_json{{"items", items}}.dump()));
  EXPECT_EQ(thumbnails(assets), (Thumbnails{{*assets[0].current_version_id, std::nullopt},
                                            {*assets[1].current_version_id, std::nullopt},
                                            {*assets[2].current_version_id, std::nullopt}}));
  EXPECT_EQ(reads_("GET", "_test/material-reads")["downloads"], 0);

  // A refused grant request is no failure of the whole call.
  control().add_fault(Fault(grants).times(1).status(503).message("暂停"));
  EXPECT_EQ(thumbnails(assets).size(), 3u);
  // A bad tenant is, once grants are needed.
  EXPECT_EQ(quro_test::message_of(teacher_->material_thumbnails("tenant", course_, assets)), "机构编号无效");
  EXPECT_TRUE(teacher_->material_thumbnails("tenant", course_, {}).value().empty());
}

TEST_F(ThumbnailCache, AThumbnailThatCannotBeStoredIsStillReturned) {
  const std::vector<Asset> assets = seed(1);
  // A file where the folder should be: nothing can be stored there.
  std::filesystem::create_directories(folder().parent_path());
  quro_test::write_file(folder(), "in the way");
  EXPECT_EQ(thumbnails(assets)[0].second, expected_bytes(assets[0]));
  EXPECT_EQ(quro_test::read_file(folder()), "in the way");
}

}  // namespace materials_thumbnails_test
