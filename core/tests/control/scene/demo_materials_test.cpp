// The demo's materials as a new user meets them with `scripts/run`: each
// one of the reading course opens from the library with its file, and each
// item of the running lesson's preparation, and every other material that
// has a file, is placed on the class board and read back from there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control/client.h"
#include "control/courseware/package.h"
#include "control/materials/library.h"
#include "control/materials/originals.h"
#include "control/materials/preparation.h"
#include "control/materials/transfer.h"
#include "control/room/connection.h"
#include "control/scene/access.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "realtime/thread_keeper.h"
#include "scene/web_address.h"
#include "testkit/environment.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"

namespace demo_materials_test {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::Client;
using quro_core::control::room::Connection;
using quro_core::kit::Uuid;
namespace materials = quro_core::control::materials;
namespace replica = quro_core::control::scene_replica;

constexpr const char* kTeacher = "00000000-0000-4000-8000-00000000d001";
constexpr const char* kStudio = "00000000-0000-4000-8000-00000000a001";
constexpr const char* kReading = "00000000-0000-4000-8000-00000000c001";
constexpr const char* kRunningLesson = "00000000-0000-4000-8000-00000000b001";
constexpr const char* kLessonPreparation = "00000000-0000-4000-8000-00000000f101";

std::string kind_of(const ordered_json& manifest) { return manifest.value("kind", std::string()); }

// What a viewer needs of a material of this kind, checked on its manifest
// and file: "" when it has it, else what is missing.
std::string openable(const ordered_json& manifest, const std::string& bytes) {
  const std::string kind = kind_of(manifest);
  if (kind == "web_link") {
    const ordered_json content = manifest.value("content", ordered_json::object());
    const auto valid = quro_core::scene::web_address::validate_url(content.value("url", std::string()));
    return valid ? "" : "no valid address: " + valid.error();
  }
  if (bytes.empty()) return "no file";
  if (kind == "pdf") {
    if (!bytes.starts_with("%PDF-")) return "not a PDF";
    if (manifest.value("pages", ordered_json::array()).empty()) return "no pages";
    return "";
  }
  if (kind == "image") return bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8") ? "" : "not a picture";
  if (kind == "video") {
    for (const ordered_json& rendition : manifest.value("renditions", ordered_json::array())) {
      if (rendition.value("role", std::string()) != "video_playback") continue;
      if (rendition.value("video", ordered_json::object()).value("durationMs", 0) > 0) return "";
    }
    return "no playback length";
  }
  if (kind == "web_package") {
    const auto digest = materials::original_digest(manifest);
    if (!digest) return digest.error();
    const auto folder = quro_core::control::package::unpack(digest->first, digest->second, bytes);
    if (!folder) return folder.error();
    return std::filesystem::exists(*folder / "index.html") ? "" : "no index.html";
  }
  return "a kind no viewer opens: " + kind;
}

class DemoMaterials : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.set("HOME", home_.path().string());
    environment_.unset("XDG_CACHE_HOME");
    quro_core::control::ClientOptions options;
    options.login_folder = home_.path() / "login";
    auto made = Client::create(service_.url(), std::move(options));
    ASSERT_TRUE(made) << made.error();
    teacher_.emplace(std::move(*made));
    quro_test::MintOptions mint;
    mint.subject = kTeacher;
    const quro_test::MintedSession minted = control_.mint_session(mint);
    ASSERT_TRUE(teacher_->install(quro_test::session_from(minted, teacher_->clock().wall() + 1h)));
  }
  void TearDown() override {
    room_.reset();
    quro_core::realtime::keeper::join_all();
  }

  // The materials of the reading course, once the library lists them all
  // with their versions (a presentation is shown converting at first).
  std::vector<materials::Asset> assets() {
    for (int read = 0; read < 3; ++read) {
      auto library = teacher_->material_library(kStudio, kReading);
      EXPECT_TRUE(library) << library.error();
      if (!library) return {};
      if (std::ranges::all_of(library->assets, [](const auto& asset) { return asset.current_version_id.has_value(); })) {
        return library->assets;
      }
    }
    ADD_FAILURE() << "a demo material never got its version";
    return {};
  }

  // The board of the running lesson, as its teacher enters it.
  quro_core::control::scene::Access& board() {
    if (!room_) {
      quro_core::realtime::StartOptions quiet;
      quiet.record = [](std::string_view, ordered_json) {};
      auto opened = Connection::open(teacher_->clone(), kStudio, kRunningLesson, quro_core::control::room::Absent::Create,
                                     Uuid::v4(quro_core::kit::system_random()).to_string(),
                                     quro_core::control::room::Seats::Tutoring,
                                     quro_core::control::room::OtherDevice::Keep, std::move(quiet));
      EXPECT_TRUE(opened) << opened.error();
      room_.emplace(std::move(opened.value()));
      access_.emplace(room_->scene_access().value());
    }
    return *access_;
  }

  // Places every item of `preparation` (published first) and reads each
  // back from the board: the kinds placed, in the preparation's order.
  std::vector<std::string> place_all(const materials::Preparation& preparation) {
    const auto snapshot = teacher_->publish_preparation(kStudio, preparation);
    EXPECT_TRUE(snapshot) << snapshot.error();
    if (!snapshot) return {};
    std::vector<std::string> placed;
    for (const materials::Item& item : preparation.items) {
      const auto* version = std::get_if<materials::Source::AssetVersion>(&item.source.value);
      EXPECT_NE(version, nullptr) << item.label;
      if (version == nullptr) continue;
      const replica::File source{Uuid::parse(version->asset_version_id).value(), Uuid::parse(version->manifest_id).value(),
                                 Uuid::parse(*snapshot).value(), Uuid::parse(item.id).value()};
      const Uuid id = Uuid::v4(quro_core::kit::system_random());
      const std::string revision = board().snapshot().value().value("revision", std::string("0"));
      const ordered_json placement{{"x", 40}, {"y", 40}, {"width", 480}, {"height", 360}, {"zIndex", placed.size()}};
      const auto inserted = board().insert(source, id, placement, revision);
      EXPECT_TRUE(inserted) << item.label << ": " << inserted.error();
      if (!inserted) continue;
      materials::Transfer transfer;
      const auto shared = board().material(id.to_string(), transfer);
      EXPECT_TRUE(shared) << item.label << ": " << shared.error();
      if (!shared) continue;
      EXPECT_EQ(openable(shared->manifest, shared->bytes.value_or(std::string())), "") << item.label;
      placed.push_back(kind_of(shared->manifest));
    }
    return placed;
  }

  quro_test::TestService service_{std::vector<std::string>{"--demo"}};
  quro_test::ServiceControl control_{service_.url()};
  quro_test::TempDir home_;
  quro_test::ScopedEnvironment environment_;
  std::optional<Client> teacher_;
  std::optional<Connection> room_;
  std::optional<quro_core::control::scene::Access> access_;
};

TEST_F(DemoMaterials, EachMaterialOpensFromTheLibraryWithItsFile) {
  const std::vector<materials::Asset> listed = assets();
  // Only kinds the program opens: a demo that offers what it cannot open
  // is a dead end for a new user.
  ASSERT_EQ(listed.size(), 7u);
  for (const materials::Asset& asset : listed) {
    const auto original = teacher_->material_original(kStudio, kReading, asset);
    ASSERT_TRUE(original) << asset.name << ": " << original.error();
    EXPECT_EQ(openable(original->first, original->second), "") << asset.name;
    // A presentation opens as the courseware it was converted to.
    if (asset.kind == "presentation") {
      EXPECT_EQ(kind_of(original->first), "web_package") << asset.name;
    }
  }
}

TEST_F(DemoMaterials, TheLessonsPreparedItemsAndEveryOtherMaterialArePlacedOnTheBoard) {
  const auto prepared = teacher_->preparation(kStudio, kLessonPreparation);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(place_all(*prepared), (std::vector<std::string>{"video", "pdf", "web_package"}));

  // The rest of the library, prepared as a teacher adds it in the library.
  auto others = teacher_->create_preparation(kStudio, kReading, "全部素材");
  ASSERT_TRUE(others) << others.error();
  for (const materials::Asset& asset : assets()) {
    if (asset.kind == "audio") continue;
    auto item = teacher_->material_item(kStudio, asset);
    ASSERT_TRUE(item) << asset.name << ": " << item.error();
    others->items.push_back(std::move(*item));
  }
  auto saved = teacher_->save_preparation(kStudio, *others);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(place_all(*saved),
            (std::vector<std::string>{"pdf", "video", "web_package", "web_package", "web_package", "image", "web_package"}));
}

}  // namespace demo_materials_test
