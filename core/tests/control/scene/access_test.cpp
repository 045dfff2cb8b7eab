// The scene access against the local service's board: a published picture
// placed, moved, minimised and removed through the teacher's realtime
// engine, stale revisions refused, the picture read through a realtime
// grant (and no longer once removed), live videos, local files checked
// against the manifest, a student's move refused, and the class stage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "control/checks/memory_events.h"
#include "control/client.h"
#include "control/courseware/package.h"
#include "control/materials/library.h"
#include "control/materials/originals.h"
#include "control/materials/preparation.h"
#include "control/materials/records.h"
#include "control/materials/transfer.h"
#include "control/room/connection.h"
#include "control/scene/access.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "realtime/thread_keeper.h"
#include "testkit/assets_control.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/eventually.h"
#include "testkit/recordings_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace scene_access_test {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::control::Client;
using quro_core::control::room::Absent;
using quro_core::control::room::Connection;
using quro_core::control::scene::Access;
using quro_core::control::scene::Collection;
using quro_core::kit::Uuid;
using quro_test::Fault;
using quro_test::message_of;
namespace materials = quro_core::control::materials;
namespace replica = quro_core::control::scene_replica;

// Besides naming new objects, the tests use it for ids that the board cannot know, to reach the
// refusals for unknown ones.
Uuid fresh_uuid() { return Uuid::v4(quro_core::kit::system_random()); }

// The engine's own time limits stay: a write the test waits for has its
// answer coming, and only a fault would let one run out.
quro_core::realtime::StartOptions quiet_engine() {
  quro_core::realtime::StartOptions options;
  // Drops whatever the engine records. The other options keep their defaults.
  options.record = [](std::string_view, ordered_json) {};
  return options;
}

// What happened to one file, as the kernel reports it: whether it was
// opened and whether any of it was read.
class FileWatch {
 public:
  // These are the kernel's own event bits, so the mask from taken() can be tested against them
  // directly.
  static constexpr std::uint32_t kOpened = IN_OPEN;
  static constexpr std::uint32_t kRead = IN_ACCESS;

  // Events count from here on, so a test creates the watch after its own writes to the file. The
  // file must already exist, or no watch is added. Non-blocking mode is what lets taken() stop at
  // an empty queue instead of waiting for the next event.
  explicit FileWatch(const std::filesystem::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS);
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  // Closing the inotify descriptor releases its watch too.
  ~FileWatch() {
    if (fd_ >= 0) ::close(fd_);
  }

  // To be asserted before taken() is relied on. With a failed watch taken() returns 0, which would
  // look the same as a file nobody touched.
  bool watching() const { return fd_ >= 0 && watch_ >= 0; }

  // The events since the last call, as one mask. The kernel queues them
  // before the call that caused them returns, so nothing is waited for.
  std::uint32_t taken() {
    std::uint32_t seen = 0;
    // The buffer is read through inotify_event pointers below, so it needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      // An empty queue makes the non-blocking read return -1, which is the normal way out of the
      // loop.
      if (got <= 0) return seen;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // The masks are joined by OR, so repeated events leave one bit and their number is lost.
        seen |= event->mask;
        // Records vary in length: a fixed header, then len bytes of name. A watch on a single file
        // reports no name, so len is 0 and the steps go 0, 16, 32.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  // Stays -1 when inotify could not be started, which watching() reports.
  int watch_ = -1;
};

// The two placements differ in every member, so a snapshot shows clearly which of them is in
// force. Both keep the ratio 4:3.
const ordered_json kFirstPlacement{{"x", 30}, {"y", 60}, {"width", 400}, {"height", 300}, {"zIndex", 0}};
const ordered_json kSecondPlacement{{"x", 180}, {"y", 90}, {"width", 500}, {"height", 375}, {"zIndex", 2}};

// Each test starts with a picture that went through upload, preparation and publishing, and with a
// new class opened by the teacher whose board stands at revision "0". The writes go through
// access_, and each one names the revision it builds on.
class SceneAccess : public quro_test::ServiceFixture {
 protected:
  // The order matters: the base fixture comes first, then the teacher's membership of the tenant,
  // then the material made in it, and last the room. An ASSERT that fails here leaves SetUp at
  // once, so the members after it stay unset.
  void SetUp() override {
    ServiceFixture::SetUp();
    assets_.reset();
    const quro_test::MintedSession minted = control().mint_session();
    catalog_.join(minted.subject, tenant_);
    teacher_ = client();
    // The session's end is reckoned from the client's own clock, one hour ahead.
    ASSERT_TRUE(teacher_->install(quro_test::session_from(minted, teacher_->clock().wall() + 1h)));

    // The PNG signature followed by filler. The tests compare these bytes and do not need a
    // picture that can be drawn.
    picture_ = std::string("\x89PNG\r\n\x1A\n", 8) + quro_test::pattern_bytes(40'000, 5);
    picture_path_ = folder_.path() / "花.png";
    quro_test::write_file(picture_path_, picture_);
    std::atomic<bool> cancel{false};
    materials::Transfer transfer;
    const materials::Asset asset =
        teacher_->upload_file(tenant_, course_, picture_path_, cancel, transfer, [](std::string_view) {}).value();
    materials::Preparation preparation = teacher_->create_preparation(tenant_, course_, "植物观察 · 备课").value();
    materials::Item item = teacher_->material_item(tenant_, asset).value();
    // Planted so that a test can search the whole scene for it.
    item.teacher_note = "仅老师：先提问，再展示答案";
    preparation.items = {item};
    // The saved answer replaces the local copy, and both the publishing and the ids in source_ are
    // taken from it.
    preparation = teacher_->save_preparation(tenant_, preparation).value();
    const std::string snapshot = teacher_->publish_preparation(tenant_, preparation).value();
    // Refers into preparation, which has to stay alive and unchanged until source_ is built. If
    // the item had another kind of source, std::get would throw.
    const auto& version = std::get<materials::Source::AssetVersion>(preparation.items[0].source.value);
    source_ = replica::File{Uuid::parse(version.asset_version_id).value(), Uuid::parse(version.manifest_id).value(),
                            Uuid::parse(snapshot).value(), Uuid::parse(preparation.items[0].id).value()};

    // The room gets a clone, so teacher_ stays usable for requests of its own beside the room. The
    // lesson id is new and has no class yet, hence Absent::Create.
    auto opened = Connection::open(teacher_->clone(), tenant_, lesson_, Absent::Create, fresh_uuid().to_string(),
                                   quro_core::control::room::Seats::Tutoring,
                                   quro_core::control::room::OtherDevice::Keep, quiet_engine());
    ASSERT_TRUE(opened) << opened.error();
    teacher_room_.emplace(std::move(*opened));
    access_ = teacher_room_->scene_access().value();
  }
  // The rooms are destroyed by hand because the fixture's members would otherwise live on until
  // after TearDown, and so past the join of the engine's threads.
  void TearDown() override {
    student_room_.reset();
    teacher_room_.reset();
    quro_core::realtime::keeper::join_all();
  }

  // Returns the revision a write produced, which the next write has to name. A failed write is
  // recorded as a test failure and gives an empty text, so the test goes on and later writes fail
  // too.
  std::string revision_of(const Result<ordered_json>& answer) {
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? answer->value("sceneRevision", std::string()) : std::string();
  }

  quro_test::CatalogControl catalog_{service().url()};
  quro_test::AssetsControl assets_{service().url()};
  quro_test::TempDir folder_;
  // Tenant, course and lesson get new ids for each fixture object. GoogleTest makes one such
  // object per test, so no test meets the board of another.
  std::string tenant_ = quro_test::new_tenant();
  std::string course_ = quro_test::new_tenant();
  std::string lesson_ = quro_test::new_tenant();
  std::optional<Client> teacher_;
  std::string picture_;
  std::filesystem::path picture_path_;
  replica::Source source_;
  std::optional<Connection> teacher_room_;
  // Filled only by the test that needs a second participant.
  std::optional<Connection> student_room_;
  std::optional<Access> access_;
};

// Follows one object through its revisions: the insert builds on "0" and gives "1", and each later
// write names the revision returned by the one before. Writes that name an older one are refused
// and must leave the board as it was.
TEST_F(SceneAccess, APublishedPictureIsPlacedMovedAndRemoved) {
  const Uuid id = fresh_uuid();
  // Empties the request log, so the single request expected below can only be the insert's.
  control().clear_requests();
  const std::string inserted = revision_of(access_->insert(source_, id, kFirstPlacement, "0"));
  EXPECT_EQ(inserted, "1");
  // The service is asked for the manifest and item by snapshot and item only.
  const auto asked = control().requests("/" + access_->material_endpoint().value());
  ASSERT_EQ(asked.size(), 1u);
  const auto& file = std::get<replica::File>(source_);
  // The body is compared as text, so the order of its members counts. ordered_json keeps them as
  // written here.
  EXPECT_EQ(asked[0].body, ordered_json({{"preparationSnapshotId", file.source_preparation_snapshot_id.to_string()},
                                         {"itemId", file.source_item_id.to_string()}})
                               .dump());

  ordered_json scene = access_->snapshot().value();
  ASSERT_EQ(scene["materials"].size(), 1u);
  const ordered_json& placed = scene["materials"][0];
  EXPECT_EQ(placed["id"], id.to_string());
  EXPECT_EQ(placed["manifest"]["manifestId"], file.manifest_id.to_string());
  EXPECT_EQ(placed["sourceItemId"], file.source_item_id.to_string());
  EXPECT_EQ(placed["placement"], kFirstPlacement);
  // The teacher's note never reaches the board.
  EXPECT_EQ(scene.dump().find("仅老师"), std::string::npos);

  EXPECT_EQ(access_->image(id.to_string()).value(), picture_);
  materials::Transfer transfer;
  const auto shared = access_->material(id.to_string(), transfer).value();
  EXPECT_EQ(shared.bytes, picture_);
  // Once the read is complete, both numbers of the progress equal the picture's size.
  EXPECT_EQ(transfer.bytes(), (std::pair<std::uint64_t, std::uint64_t>{picture_.size(), picture_.size()}));

  EXPECT_EQ(message_of(access_->move_object(Collection::Materials, id, "0", kSecondPlacement)), "对象已更新，请重试");
  const std::string moved = revision_of(access_->move_object(Collection::Materials, id, inserted, kSecondPlacement));
  EXPECT_EQ(access_->snapshot().value()["materials"][0]["placement"], kSecondPlacement);
  const std::string minimized = revision_of(access_->minimize(id, moved, true));
  EXPECT_TRUE(access_->snapshot().value()["materials"][0].contains("minimized"));
  // A picture has no playback: the writes reach the room document, which says so.
  EXPECT_EQ(message_of(access_->playback(id, minimized, true, 1500)), "视频已最小化");
  EXPECT_EQ(message_of(access_->playback(id, minimized, false, 1500)), "视频时长无效");

  EXPECT_EQ(message_of(access_->remove(Collection::Materials, id, inserted)), "对象已更新，请重试");
  ASSERT_TRUE(access_->remove(Collection::Materials, id, minimized));
  EXPECT_TRUE(access_->snapshot().value()["materials"].empty());
  EXPECT_EQ(message_of(access_->image(id.to_string())), "素材已移除");
  // Removing an object does not free its id. The "4" counts the writes that went through: insert,
  // move, minimise and remove.
  EXPECT_EQ(message_of(access_->insert(source_, id, kFirstPlacement, "4")), "对象 ID 已使用");
}

// Only a courseware package is looked up in the cache: a picture whose
// manifest id and digest name a complete unpack there is still not one.
TEST_F(SceneAccess, APackageIsCachedOnlyForCourseware) {
  quro_test::TempDir home;
  // Declared after the temporary home, so it is destroyed first, while that directory still
  // exists. XDG_CACHE_HOME is unset because by convention it would take precedence over HOME and
  // lead the cache out of the directory.
  quro_test::ScopedEnvironment environment;
  environment.set("HOME", home.path().string());
  environment.unset("XDG_CACHE_HOME");
  const Uuid id = fresh_uuid();
  ASSERT_TRUE(access_->insert(source_, id, kFirstPlacement, "0"));
  const ordered_json manifest = access_->snapshot().value()["materials"][0]["manifest"];
  const auto digest = materials::original_digest(manifest).value();

  const std::filesystem::path site = folder_.path() / "site";
  std::filesystem::create_directories(site);
  quro_test::write_file(site / "index.html", "<p>课件</p>");
  const auto packed = quro_core::control::package::pack(site).value();
  const std::string bytes = quro_test::read_file(packed.path).value();
  // An unrelated web page is unpacked under the picture's manifest id and digest.
  ASSERT_TRUE(quro_core::control::package::unpack(digest.first, digest.second, bytes));
  // Shows that the entry really is in the cache, so the empty answer for the picture below must
  // come from its kind and not from an empty cache.
  ASSERT_TRUE(quro_core::control::package::cached(digest.first, digest.second));

  EXPECT_EQ(access_->cached_package(id.to_string()), std::nullopt);
  // An id that is not on the board, and a text that is no id at all, give an empty answer too, not
  // an error.
  EXPECT_EQ(access_->cached_package(fresh_uuid().to_string()), std::nullopt);
  EXPECT_EQ(access_->cached_package("../not-an-id"), std::nullopt);
}

TEST_F(SceneAccess, ARemovedMaterialCannotBeGrantedOnceTheBoardIsSaved) {
  const Uuid id = fresh_uuid();
  const std::string inserted = revision_of(access_->insert(source_, id, kFirstPlacement, "0"));
  const auto& file = std::get<replica::File>(source_);
  const ordered_json source{{"preparationSnapshotId", file.source_preparation_snapshot_id.to_string()},
                            {"itemId", file.source_item_id.to_string()}};
  // Taken before the removal, because afterwards the scene no longer lists the material.
  const ordered_json manifest = access_->snapshot().value()["materials"][0]["manifest"];
  ASSERT_TRUE(access_->remove(Collection::Materials, id, inserted));
  const ordered_json context{{"kind", "realtime"}, {"path", access_->material_endpoint().value()}, {"source", source}};
  // The checkpoint thread saves the board a few seconds later (the limit
  // is for a save that never comes; each try asks the service once, so
  // the tries are spaced out).
  std::string last;
  EXPECT_TRUE(quro_test::eventually(
      [&] {
        materials::Transfer transfer;
        // Asked through the client and not through access_, which would refuse on its own because
        // the board no longer has the object. Here the refusal has to come from the service, and
        // its message is a different one.
        last = message_of(teacher_->read_material_original(tenant_, manifest, context, transfer));
        return last == "素材已从课堂移除";
      },
      [] { std::this_thread::sleep_for(100ms); }, 5min))
      << last;
}

TEST_F(SceneAccess, AFailedServiceRequestWritesNothing) {
  control().add_fault(Fault("/" + access_->material_endpoint().value()).times(1).status(503).message("素材服务暂停"));
  EXPECT_EQ(message_of(access_->insert(source_, fresh_uuid(), kFirstPlacement, "0")), "素材服务暂停");
  // The failed insert used up no revision, so the next one builds on "0" again.
  EXPECT_EQ(access_->snapshot().value()["revision"], "0");
  // An answer without "item" still places the material.
  const ordered_json manifest = [&] {
    // A real insert supplies a manifest that the service would send. It also takes the board to
    // revision "1", which the last insert builds on.
    const Uuid probe = fresh_uuid();
    EXPECT_TRUE(access_->insert(source_, probe, kFirstPlacement, "0"));
    return access_->snapshot().value()["materials"][0]["manifest"];
  }();
  control().add_fault(Fault("/" + access_->material_endpoint().value())
                          .times(1)
                          .status(200)
                          .content_type("application/json")
                          .body(ordered_json{{"manifest", manifest}}.dump()));
  const Uuid second = fresh_uuid();
  ASSERT_TRUE(access_->insert(source_, second, kSecondPlacement, "1"));
  EXPECT_EQ(access_->snapshot().value()["materials"].size(), 2u);
}

// One published item placed twice is two changes: each copy's requests carry
// a key of their own, and only a repeat of one copy's request reuses its key
// (a shared key made the service refuse the second copy as a duplicate).
TEST_F(SceneAccess, EachCopyOfOneItemHasIdempotencyKeysOfItsOwn) {
  const std::string endpoint = "/" + access_->material_endpoint().value();
  control().clear_requests();
  // The first copy's request gets no usable answer: its key stays for its repeat.
  control().add_fault(Fault(endpoint).times(1).status(503).message("素材服务暂停"));
  const Uuid first = fresh_uuid();
  EXPECT_EQ(message_of(access_->insert(source_, first, kFirstPlacement, "0")), "素材服务暂停");
  const Uuid second = fresh_uuid();
  ASSERT_TRUE(access_->insert(source_, second, kFirstPlacement, "0"));
  // The repeat names another placement and another revision, yet its key must be the same: the
  // request to the service carries neither of them.
  ASSERT_TRUE(access_->insert(source_, first, kSecondPlacement, "1"));
  auto placed = control().requests(endpoint);
  ASSERT_EQ(placed.size(), 3u);
  // Without this check two missing keys would compare equal below, and the test would pass with no
  // key sent.
  ASSERT_TRUE(placed[0].idempotency_key.has_value());
  EXPECT_NE(placed[0].idempotency_key, placed[1].idempotency_key);
  EXPECT_EQ(placed[0].idempotency_key, placed[2].idempotency_key);

  // Reading the two copies: two keys as well.
  control().clear_requests();
  control().add_fault(Fault(endpoint).times(1).status(503).message("素材服务暂停"));
  materials::Transfer transfer;
  EXPECT_EQ(message_of(access_->material(first.to_string(), transfer)), "素材服务暂停");
  ASSERT_TRUE(access_->material(second.to_string(), transfer));
  // The failed read of the first copy, then the second copy's read and its
  // grant request: three keys.
  auto read = control().requests(endpoint);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_NE(read[0].idempotency_key, read[1].idempotency_key);
  EXPECT_NE(read[0].idempotency_key, read[2].idempotency_key);
  // Reading the first copy again: its read reuses the key its failed read kept.
  control().clear_requests();
  ASSERT_TRUE(access_->material(first.to_string(), transfer));
  auto again = control().requests(endpoint);
  // The read and its grant request. The read takes over the kept key, while the grant has a key
  // different from that of the second copy's grant.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].idempotency_key, read[0].idempotency_key);
  EXPECT_NE(again[1].idempotency_key, read[2].idempotency_key);
}

TEST_F(SceneAccess, AnotherManifestThanTheBoardsIsRefusedWithoutDownload) {
  const Uuid id = fresh_uuid();
  ASSERT_TRUE(access_->insert(source_, id, kFirstPlacement, "0"));
  ordered_json manifest = access_->snapshot().value()["materials"][0]["manifest"];
  // Only the manifest's id is changed, so this one difference from the board has to be enough for
  // the refusal.
  manifest["manifestId"] = fresh_uuid().to_string();
  control().add_fault(Fault("/" + access_->material_endpoint().value())
                          .times(1)
                          .status(200)
                          .content_type("application/json")
                          .body(ordered_json{{"manifest", manifest}, {"item", nullptr}}.dump()));
  control().clear_requests();
  EXPECT_EQ(message_of(access_->image(id.to_string())), "素材版本不一致");
  // No request to the storage paths: the manifests are compared before any byte is fetched.
  EXPECT_TRUE(control().requests("/storage/").empty());
}

TEST_F(SceneAccess, LiveVideosNeedNoService) {
  const Uuid id = fresh_uuid();
  // The teacher's own participant id, since a live video must belong to a member of the class.
  const Uuid participant = Uuid::parse(teacher_room_->state().participant["id"].get<std::string>()).value();
  control().clear_requests();
  const std::string inserted = revision_of(access_->insert(replica::Live{participant}, id, kFirstPlacement, "0"));
  EXPECT_TRUE(control().requests("/" + access_->material_endpoint().value()).empty());
  const ordered_json scene = access_->snapshot().value();
  ASSERT_EQ(scene["liveVideos"].size(), 1u);
  EXPECT_EQ(scene["liveVideos"][0]["participantId"], participant.to_string());
  const std::string moved = revision_of(access_->move_object(Collection::LiveVideos, id, inserted, kSecondPlacement));
  // Ids are looked up within the named collection. The live video is still on the board, but among
  // the materials its id counts as removed.
  EXPECT_EQ(message_of(access_->move_object(Collection::Materials, id, moved, kFirstPlacement)), "对象已移除");
  ASSERT_TRUE(access_->remove(Collection::LiveVideos, id, moved));
  EXPECT_TRUE(access_->snapshot().value()["liveVideos"].empty());
  EXPECT_EQ(message_of(access_->insert(replica::Live{fresh_uuid()}, fresh_uuid(), kFirstPlacement, "0")),
            "视频成员不存在");
}

TEST_F(SceneAccess, ReadsAndWritesOfOtherPaths) {
  EXPECT_EQ(message_of(access_->ink_read(fresh_uuid())), "笔迹已删除");
  materials::Transfer transfer;
  EXPECT_EQ(message_of(access_->material(fresh_uuid().to_string(), transfer)), "素材已移除");
  // An unknown write path must come back as an error. Its wording is left open.
  EXPECT_FALSE(access_->write("nowhere/at-all", ordered_json::object()));
}

TEST_F(SceneAccess, ALocalFileMustBeTheOriginal) {
  const Uuid id = fresh_uuid();
  ASSERT_TRUE(access_->insert(source_, id, kFirstPlacement, "0"));
  // Set up after the insert, so the events seen are those of the local file check alone.
  FileWatch picture_watch(picture_path_);
  ASSERT_TRUE(picture_watch.watching());
  const auto [manifest, bytes] = access_->material_from_file(id.to_string(), picture_path_).value();
  EXPECT_EQ(bytes, picture_);
  EXPECT_EQ(picture_watch.taken() & (FileWatch::kOpened | FileWatch::kRead), FileWatch::kOpened | FileWatch::kRead);  // the watch sees reads
  EXPECT_EQ(manifest["manifestId"], std::get<replica::File>(source_).manifest_id.to_string());

  EXPECT_EQ(message_of(access_->material_from_file(id.to_string(), folder_.path() / "missing.png")), "无法读取本机文件");
  EXPECT_EQ(message_of(access_->material_from_file(id.to_string(), folder_.path())), "无法读取本机文件");
  std::string other = picture_;
  // Flips one bit and keeps the size, so only the check of the content can tell the two files
  // apart.
  other[100] ^= 1;
  quro_test::write_file(folder_.path() / "same-size.png", other);
  EXPECT_EQ(message_of(access_->material_from_file(id.to_string(), folder_.path() / "same-size.png")),
            "图片内容校验失败");
  // A huge file of another size is refused by its size, without reading it.
  const auto huge = folder_.path() / "huge.bin";
  quro_test::write_file(huge, "");
  // Extends the empty file to 64 GiB without writing data, so it is sparse where the file system
  // allows it. The LL suffix is needed: 64 shifted by 30 is 68,719,476,736, too large for a 32-bit
  // int.
  ASSERT_EQ(::truncate(huge.c_str(), 64LL << 30), 0);
  FileWatch huge_watch(huge);
  ASSERT_TRUE(huge_watch.watching());
  EXPECT_EQ(message_of(access_->material_from_file(id.to_string(), huge)), "图片内容校验失败");
  EXPECT_EQ(huge_watch.taken() & (FileWatch::kOpened | FileWatch::kRead), FileWatch::kOpened);  // opened to be measured, never read
  // The file is the right one, but the id is not on the board, so there is no manifest to check it
  // against.
  EXPECT_EQ(message_of(access_->material_from_file(fresh_uuid().to_string(), picture_path_)), "素材已移除");
}

TEST_F(SceneAccess, AStudentMayNotMoveTheTeachersMaterial) {
  const quro_test::MintedSession minted = control().mint_session();
  Client student = client();
  ASSERT_TRUE(student.install(quro_test::session_from(minted, student.clock().wall() + 1h)));
  // The student does not create a class but enters the one the teacher opened in SetUp for the
  // same lesson.
  auto opened = Connection::open(student.clone(), tenant_, lesson_, Absent::WaitForTeacher, fresh_uuid().to_string(),
                                 quro_core::control::room::Seats::Tutoring, quro_core::control::room::OtherDevice::Keep,
                                 quiet_engine());
  ASSERT_TRUE(opened) << opened.error();
  student_room_.emplace(std::move(*opened));
  // Links the two rooms within this process. Each room has to be pumped with its own end of the
  // pair.
  auto pair = quro_core::control::checks::memory_pair(*teacher_room_, *student_room_).value();
  const auto pump_both = [&] {
    teacher_room_->pump(&pair.first);
    student_room_->pump(&pair.second);
  };
  const Uuid id = fresh_uuid();
  const std::string inserted = revision_of(access_->insert(source_, id, kFirstPlacement, "0"));
  ASSERT_TRUE(quro_test::eventually(
      [&] {
        const auto scene = student_room_->state().scene;
        // The check for an object comes first because value() throws on any other JSON type. Until
        // the board has arrived, the default null differs from "1" and the wait goes on.
        return scene.is_object() && scene.value("revision", ordered_json()) == "1";
      },
      pump_both));
  const Access student_access = student_room_->scene_access().value();
  // The student reads the picture through the board like the teacher.
  EXPECT_EQ(student_access.image(id.to_string()).value(), picture_);

  // The student's write waits for the teacher's answer, which comes only
  // while both connections are pumped.
  std::optional<Result<ordered_json>> moved;
  std::atomic<bool> done{false};
  // On a thread of its own because the call blocks until the answer arrives, while this thread has
  // to keep pumping. It writes the result before it sets done, so the loop cannot end with the
  // result still unset.
  std::jthread writer([&] {
    moved = student_access.move_object(Collection::Materials, id, inserted, kSecondPlacement);
    done = true;
  });
  // The loop has no limit of its own and relies on the engine's time limits to end a write that
  // gets no answer.
  while (!done) {
    pump_both();
    std::this_thread::sleep_for(20ms);
  }
  writer.join();
  ASSERT_TRUE(moved);
  EXPECT_EQ(message_of(*moved), "没有白板操作权限");
  // Nor switch the class's stage; the teacher may.
  EXPECT_EQ(message_of(student_access.set_stage(materials::LessonStage::Teach)), "只有老师可以切换课堂阶段");
}

TEST_F(SceneAccess, TheClassStageIsReadAndSwitched) {
  const auto first = access_->stage().value();
  // A class that has just been created is in the warm-up stage.
  EXPECT_EQ(first.stage, materials::LessonStage::Warmup);
  control().clear_requests();
  const auto switched = access_->set_stage(materials::LessonStage::Wrapup).value();
  EXPECT_EQ(switched.stage, materials::LessonStage::Wrapup);
  const auto posted = control().requests("/v1/tenants/" + tenant_ + "/sessions/" + access_->session_id + "/stage");
  ASSERT_EQ(posted.size(), 1u);
  // The exact text sent, which also pins the name the service knows this stage by.
  EXPECT_EQ(posted[0].body, R"({"stage":"wrapup"})");
  EXPECT_TRUE(posted[0].idempotency_key);
  EXPECT_EQ(access_->stage().value().stage, materials::LessonStage::Wrapup);
  // Switching to the stage it is in keeps its start.
  EXPECT_EQ(access_->set_stage(materials::LessonStage::Wrapup).value().started_at, switched.started_at);

  // Bound to GET, so it replaces the answer to a read. Its stage is a known one, but a startedAt
  // given as date text makes the whole answer count as malformed.
  control().add_fault(Fault("/v1/tenants/" + tenant_ + "/sessions/" + access_->session_id + "/stage")
                          .method("GET")
                          .times(1)
                          .status(200)
                          .content_type("application/json")
                          .body(R"({"stage":"teach","startedAt":"2030-01-01T00:00:00Z"})"));
  EXPECT_EQ(message_of(access_->stage()), "服务返回的数据格式不正确");
  // A copy, so the fixture's own access keeps its valid tenant.
  Access wrong = *access_;
  wrong.tenant = "not-a-tenant";
  control().clear_requests();
  EXPECT_EQ(message_of(wrong.stage()), "机构编号无效");
  // The tenant is checked before anything is sent, so the log stays empty.
  EXPECT_TRUE(control().requests().empty());
}

}  // namespace scene_access_test
