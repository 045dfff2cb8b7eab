// The cloud scene over the real board on a headless application with
// virtual time and one background thread (so that the order of room calls
// is the order in which the scene started them), with scripted room calls.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "headless_support.h"
#include "scene/board/board.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace cloud_scene_testing {

using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::kit::Uuid;
using workspace::cloud_scene::CloudScene;
namespace scene_replica = quro_core::control::scene_replica;
namespace model = quro_core::scene::model;

// Lets a test feed room documents into a CloudScene and see what it sends back. A test builds a
// SceneHarness, passes a FakeCalls and JSON records to intake, changes the board through on_board
// and calls settle so that queued work runs; then it reads the scene, the board and the logged
// arguments. Room calls run on the background thread while the test looks on, so the log and the
// answer function share one mutex. The other scripts are plain members read without it, so a test
// sets them before it starts work that reads them.
inline Uuid id_of(std::uint8_t n, std::uint8_t family = 0) {
  Uuid::Bytes bytes{};
  bytes[0] = family;
  bytes[15] = n;
  // Version 4 here and the variant bits on the next line give the id the shape of a random UUID:
  // id_of(21) is 00000000-0000-4000-8000-000000000015.
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

// Scripted room calls: every call is logged as one line ("write texts/…",
// "move …", "snapshot") and answered by `answer(call, argument)`, which by
// default echoes a committed value.
class FakeCalls final : public workspace::cloud_scene::RoomCalls {
 public:
  using Answer = std::function<Result<ordered_json>(const std::string& call, const ordered_json& argument)>;

  // The identity is fixed for the object's life, and two objects built with the default report the
  // same one; a test that needs them apart passes its own string.
  explicit FakeCalls(std::string identity = "session\nconnection\n1") : identity_(std::move(identity)) {}

  std::string identity() const override { return identity_; }
  Result<ordered_json> insert(const scene_replica::Source& source, const Uuid& id, const ordered_json& placement,
                              std::string_view expected) const override {
    // The source's fields lie flat beside id, placement and expected, which replace a source field
    // of the same name.
    ordered_json argument = scene_replica::write_source(source);
    argument["id"] = id.to_string();
    argument["placement"] = placement;
    argument["expected"] = std::string(expected);
    return call("insert", argument);
  }
  Result<ordered_json> move_object(workspace::cloud_scene::Collection collection, const Uuid& id, std::string_view expected,
                                   const ordered_json& placement) const override {
    // The collection is logged only as the flag "live", true for LiveVideos and false for anything
    // else.
    return call("move", {{"id", id.to_string()},
                         {"live", collection == workspace::cloud_scene::Collection::LiveVideos},
                         {"expected", std::string(expected)},
                         {"placement", placement}});
  }
  // The collection is not logged, so a test cannot tell from the arguments which one the scene
  // named.
  Result<ordered_json> remove(workspace::cloud_scene::Collection, const Uuid& id, std::string_view expected) const override {
    return call("remove", {{"id", id.to_string()}, {"expected", std::string(expected)}});
  }
  Result<ordered_json> minimize(const Uuid& id, std::string_view expected, bool minimized) const override {
    return call("minimize", {{"id", id.to_string()}, {"expected", std::string(expected)}, {"minimized", minimized}});
  }
  Result<ordered_json> playback(const Uuid& id, std::string_view expected, bool playing, std::uint64_t position_ms) const override {
    return call("playback",
                {{"id", id.to_string()}, {"expected", std::string(expected)}, {"playing", playing}, {"positionMs", position_ms}});
  }
  Result<ordered_json> write(std::string_view path, ordered_json body) const override {
    ordered_json argument = std::move(body);
    // The path joins the body's own keys, so a test reads arguments("write")[0]["path"] beside
    // ["object"].
    argument["path"] = std::string(path);
    return call("write", argument);
  }
  Result<ordered_json> snapshot() const override { return call("snapshot", ordered_json()); }
  Result<workspace::cloud_scene::ClassStage> stage() const override {
    // A script answers with the wire JSON, which is parsed here as a real answer would be; without
    // a script the parser gets an empty object.
    auto answer = call("stage", ordered_json());
    if (!answer) return quro_core::fail(answer.error());
    return workspace::cloud_scene::ClassStage::from_ordered_json(*answer);
  }
  Result<workspace::cloud_scene::ClassStage> set_stage(quro_core::control::materials::LessonStage stage) const override {
    // The argument is a bare number rather than an object, so a script must not look up keys in
    // it.
    auto answer = call("set_stage", ordered_json(static_cast<int>(stage)));
    if (!answer) return quro_core::fail(answer.error());
    return workspace::cloud_scene::ClassStage::from_ordered_json(*answer);
  }

  // The material service the scene's library, upload and literacy calls
  // reach (a client signed in to the local test service); none: no service.
  std::optional<workspace::cloud_scene::Service> served;
  std::optional<workspace::cloud_scene::Service> service() const override {
    if (!served) return std::nullopt;
    // Each call hands out a clone, so served keeps its own client for the next call.
    return workspace::cloud_scene::Service{served->client.clone(), served->tenant};
  }

  // The room shared ink goes to (the ink pipeline's scripted room); none:
  // these calls carry no ink.
  std::shared_ptr<const workspace::cloud_scene::ink::Room> shared_ink;
  // Depends on shared_ink just as ink_room does, so the identity and the room are either both
  // there or both absent.
  std::optional<workspace::cloud_scene::ink::Identity> ink_identity() const override {
    if (!shared_ink) return std::nullopt;
    return workspace::cloud_scene::ink::Identity{identity_, "", ""};
  }
  std::shared_ptr<const workspace::cloud_scene::ink::Room> ink_room() const override { return shared_ink; }

  // Shared material content and PDF views, scripted per test; a call without
  // a script refuses as the base calls do.
  std::function<Result<quro_core::control::scene::SharedMaterial>(const std::string& id)> materials;
  std::optional<std::filesystem::path> package;
  std::function<Result<quro_core::control::pdf_view::State>(const std::string& call, const Uuid& id)> views;
  std::optional<std::pair<Uuid, std::uint64_t>> own_lease;

  std::optional<std::pair<Uuid, std::uint64_t>> lease() const override { return own_lease; }
  // The call is logged for its id, but the result is the same package whatever id is asked for.
  std::optional<std::filesystem::path> cached_package(std::string_view id) const override {
    (void)call("cached_package", std::string(id));
    return package;
  }
  Result<quro_core::control::scene::SharedMaterial> material(std::string_view id,
                                                             quro_core::control::materials::Transfer&) const override {
    (void)call("material", std::string(id));
    if (!materials) return quro_core::fail(std::string("no material script"));
    return materials(std::string(id));
  }
  Result<quro_core::control::pdf_view::State> pdf_view(const Uuid& id) const override { return view_call("pdf_view", id, {}); }
  Result<quro_core::control::pdf_view::State> pdf_view_control(const Uuid& id, std::uint64_t expected,
                                                               const std::optional<Uuid>& owner) const override {
    // A missing owner is logged as JSON null rather than left out, so the key "owner" is there in
    // both cases.
    return view_call("pdf_view_control", id,
                     {{"expected", expected}, {"owner", owner ? ordered_json(owner->to_string()) : ordered_json()}});
  }
  Result<quro_core::control::pdf_view::State> pdf_view_commit(const Uuid& id,
                                                              const quro_core::control::pdf_view::Step& step) const override {
    return view_call("pdf_view_commit", id,
                     {{"epoch", step.control_epoch}, {"sequence", step.sequence}, {"anchor", step.anchor.to_json()}});
  }
  Result<quro_core::control::pdf_view::State> pdf_view_renew(const Uuid& id,
                                                             const quro_core::control::pdf_view::State& state) const override {
    return view_call("pdf_view_renew", id, {{"revision", state.revision}});
  }

  // The calls so far, one line each: the call and its argument.
  std::vector<std::string> calls() const {
    // The copy is made under the lock, so a test may walk it while the background thread logs
    // more.
    std::lock_guard lock(mutex_);
    return log_;
  }
  // Filters the log by exact name and keeps call order; a call never made gives an empty list, so
  // the size also serves as a call count.
  std::vector<ordered_json> arguments(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<ordered_json> found;
    for (const auto& [call, argument] : seen_) {
      if (call == name) found.push_back(argument);
    }
    return found;
  }
  // Holds for calls that start later; one that has already copied the old script finishes with it.
  // A null function brings back the default echo.
  void set_answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

 private:
  // Logs first and answers second, so a call that a script refuses still counts in arguments().
  Result<ordered_json> call(const std::string& name, const ordered_json& argument) const {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      log_.push_back(name);
      seen_.emplace_back(name, argument);
      // Copied so that the script runs after the lock is released: std::mutex is not recursive,
      // and a script that calls calls() or arguments() would otherwise deadlock.
      answer = answer_;
    }
    // These calls have scripts of their own and drop what comes back from here, so the general
    // script never sees them. rfind from position 0 is a prefix test, which also covers names such
    // as "pdf_view_commit".
    if (answer && name != "material" && name != "cached_package" && name.rfind("pdf_view", 0) != 0) {
      return answer(name, argument);
    }
    if (name == "write") {
      // Commits whatever was sent, always as revision "1" and without comparing the expected
      // revision; a test that needs rising revisions or a conflict sets an answer. A body without
      // "object" gives just the revision.
      ordered_json committed = argument.value("object", ordered_json::object());
      committed["revision"] = "1";
      return committed;
    }
    return ordered_json::object();
  }

  Result<quro_core::control::pdf_view::State> view_call(const std::string& name, const Uuid& id, ordered_json argument) const {
    // pdf_view passes a null argument, which becomes an object when this first key is set.
    argument["id"] = id.to_string();
    (void)call(name, argument);
    if (!views) return quro_core::fail(std::string("no view script"));
    return views(name, id);
  }

  std::string identity_;
  // Mutable, as are the two logs, because the room calls are const and must still record
  // themselves.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> log_;
  mutable std::vector<std::pair<std::string, ordered_json>> seen_;
  Answer answer_;
};

// A headless application with one background thread and the test fonts.
struct OneThreadApp {
  OneThreadApp() {
    toolkit::AppOptions options;
    options.clock = &clock;
    options.background_threads = 1;
    // Only the two files added below supply glyphs, so text measures the same whatever fonts the
    // machine has installed; the family named next must be in one of them.
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    options.text.ui_family = "DejaVu Sans";
    app = toolkit::App::create(toolkit::headless_platform({}), options);
    // Static, so each file is read once per process and its bytes outlive every app; the spans
    // below only point into them.
    static const auto latin = desktop_testing::read_test_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    static const auto cjk = desktop_testing::read_test_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    std::vector<std::span<const std::uint8_t>> files{latin, cjk};
    auto added = app->text_system().add_fonts(files);
    EXPECT_TRUE(added.has_value());
  }
  // Declared before app, which was given its address: it is destroyed after app, and the struct
  // must stay where it was built.
  quro_core::kit::VirtualClock clock;
  std::unique_ptr<toolkit::App> app;
};

// The family byte keeps participants apart from objects made with the default family: id_of(1) is
// not kMe.
inline const Uuid kMe = id_of(1, 0xA0);
inline const Uuid kOther = id_of(2, 0xA0);

// The participant record of this client.
inline ordered_json me(bool write_board = true, std::optional<bool> edit_materials = std::nullopt, Uuid id = kMe) {
  ordered_json record = {{"id", id.to_string()}, {"version", "3"}, {"canWriteBoard", write_board}};
  // Without a value the key is left out altogether, which is a different record from one that says
  // false.
  if (edit_materials) record["canEditMaterials"] = *edit_materials;
  return record;
}

// A shared file material record at a placement.
inline ordered_json material_record(const Uuid& id, const Uuid& asset, float x, float y, std::int32_t z = 0,
                                    std::string revision = "1") {
  return {{"id", id.to_string()},
          {"assetVersionId", asset.to_string()},
          {"manifestId", id_of(90).to_string()},
          {"sourcePreparationSnapshotId", id_of(91).to_string()},
          {"sourceItemId", id_of(92).to_string()},
          {"placement", {{"x", x}, {"y", y}, {"width", 400}, {"height", 300}, {"zIndex", z}}},
          {"sceneRevision", std::move(revision)}};
}

// Only an omitted list takes the empty-array default; an argument written as {} becomes JSON null.
inline ordered_json scene_record(std::string revision, ordered_json materials = ordered_json::array(),
                                 ordered_json texts = ordered_json::array()) {
  return {{"revision", std::move(revision)}, {"materials", std::move(materials)}, {"liveVideos", ordered_json::array()},
          {"texts", std::move(texts)}};
}

struct SceneHarness {
  explicit SceneHarness(std::string course = "course") {
    board = app().new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
    auto shown = board;
    scene = app().new_entity<CloudScene>(
        [&](CloudScene::Context& cx) { return CloudScene::create(shown, course, cx); });
    // Work started by creating the scene is finished here, so it does not mix with what the test
    // does next.
    app().run_until_idle();
  }
  ~SceneHarness() {
    // The scene goes before the board it was created over, and both while the app still lives.
    scene = {};
    board = {};
  }

  toolkit::App& app() { return *holder.app; }
  template <class F>
  decltype(auto) with(F&& f) {
    return scene.update(app(), std::forward<F>(f));
  }
  template <class F>
  decltype(auto) on_board(F&& f) {
    return board.update(app(), std::forward<F>(f));
  }
  const CloudScene& state() { return scene.read(app()); }
  const scene::Board& shown() { return board.read(app()); }
  // Takes scene_json before the two optional records, unlike update_room, which wants it last. It
  // does not settle, so a test can still act before the queued work has run.
  void intake(std::shared_ptr<FakeCalls> given, bool teacher, const ordered_json& own, const ordered_json& scene_json,
              const ordered_json& participants = nullptr, const ordered_json& plan = nullptr) {
    with([&](CloudScene& s, CloudScene::Context& cx) { s.update_room(given, teacher, own, participants, plan, scene_json, cx); });
  }
  void settle() { app().run_until_idle(); }

  // Declared first so that the app exists before the two handles and outlives them.
  OneThreadApp holder;
  toolkit::Entity<scene::Board> board;
  toolkit::Entity<CloudScene> scene;
};

// The panel in a window of its own.
struct PanelHarness : SceneHarness {
  PanelHarness() {
    toolkit::WindowOptions options;
    options.title = "panel";
    options.size = {480, 900};
    options.background = toolkit::white();
    // The window shows the harness's own scene, not a new one, so clicks through driver() and
    // changes through with() meet in the same entity.
    auto shown = scene;
    auto opened = app().open_window<CloudScene>(options, [&](toolkit::Window&, toolkit::App&) { return shown; });
    EXPECT_TRUE(opened.has_value());
    window = *opened;
    settle();
  }
  toolkit::Driver driver() { return toolkit::Driver(app(), window); }
  toolkit::WindowHandle<CloudScene> window;
};

}  // namespace cloud_scene_testing
