// The two-client board checks (minimise, layout history, material
// permission, ink history, board text, paste) on a teacher's and a
// student's room view of one class on the local test service, drawn by
// turns in one headless product window; each failure ends the process with
// its sentence, so those cases run the check in a child. Beside them, the
// rules the checks judge by, on canned values.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "checks/harness/run.h"
#include "checks/room/board_check.h"
#include "checks/room/ink_history_check.h"
#include "checks/room/layout_check.h"
#include "checks/room/material_permission_check.h"
#include "checks/room/minimize_check.h"
#include "checks/room/paste_check.h"
#include "checks/room/text_check.h"
#include "media_fixtures_support.h"
#include "scene/board/board_natives.h"
#include "scene/web/view.h"
#include "workspace/assets.h"
#include "workspace/cloud_scene/scene_json.h"
#include "workspace/paste/paste.h"
#include "workspace/product/product_root.h"
#include "workspace/product/show_room.h"
#include "workspace/room/room_pair_support.h"

namespace board_checks_tests {

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::control::scene_replica::Placement;
using quro_core::kit::Uuid;
using room_testing::RoomViewTest;
using workspace::room::RoomView;
using Room = toolkit::Entity<RoomView>;
namespace board_check = workspace::room::board_check;
namespace minimize_check = workspace::room::minimize_check;
namespace layout_check = workspace::room::layout_check;
namespace ink_history_check = workspace::room::ink_history_check;
namespace text_check = workspace::room::text_check;
namespace paste_check = workspace::room::paste_check;
namespace permission_check = workspace::room::material_permission_check;
namespace model = quro_core::scene::model;
namespace scene_replica = quro_core::control::scene_replica;

using Check = std::function<toolkit::Task<Result<void>>(toolkit::App&, toolkit::AnyWindowHandle)>;

// The length of the video material, on the service and in the boards'
// players: long enough that no check's run reaches its end.
constexpr int kClipSeconds = 60;

// The end of the check's output as an extended regular expression: the
// exact line last, or an assertion's first line.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}
std::string last_line(std::string_view sentence) { return "(^|\n)" + escaped(sentence) + "\n$"; }
std::string assertion(std::string_view op, std::string_view message) {
  return "(^|\n)" + escaped("assertion `left " + std::string(op) + " right` failed: " + std::string(message)) + "\n";
}

class BoardChecksTest : public RoomViewTest {
 protected:
  BoardChecksTest() : RoomViewTest(room_testing::Pace::Real) {}

  void SetUp() override {
    RoomViewTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    env_.set("HOME", home_.path().string());
    env_.set("XDG_DATA_HOME", (home_.path() / "data").string());
    env_.set("XDG_STATE_HOME", (home_.path() / "state").string());
    env_.set("XDG_CACHE_HOME", (home_.path() / "cache").string());
    env_.set("KELU_RECORDING_DIR", (home_.path() / "recordings").string());
    env_.unset("KELU_VIDEO_SCENE_TEST");
  }

  // The two rooms, drawn only by the check window, as in the product check.
  std::pair<Room, Room> pair() {
    auto rooms = paired(false);
    open_window();
    return rooms;
  }

  void open_window() {
    toolkit::WindowOptions options;
    options.title = "QuroClass";
    options.size = {1300, 900};
    auto window = app_->open_window<workspace::product::ProductRoot>(options, [&](toolkit::Window&, toolkit::App& cx) {
      return workspace::product::make_product_root(workspace::product::Startup{{"quroclass", "--product-ui-smoke"}}, cx);
    });
    ASSERT_TRUE(window.has_value());
    window_ = *window;
    root_ = *window_.root(*app_);
    app_->run_until_idle();
  }

  board_check::Show show() {
    return [root = root_](const Room& room, toolkit::App& app) { workspace::product::show_room(root, room, app); };
  }
  board_check::Sides sides(const Room& teacher, const Room& student) {
    return {&*app_, window_, teacher, student, show()};
  }

  // Draws both rooms, student first, as the minimise check's polls do.
  void draw_both(const Room& teacher, const Room& student) {
    for (const Room* room : {&student, &teacher}) {
      workspace::product::show_room(root_, *room, *app_);
      ASSERT_TRUE(workspace::checks::frame(*app_, window_));
    }
  }

  // Virtual time no faster than real time, so that the service's and the
  // engines' answers keep their pace against the checks' limits.
  bool drive(const std::function<bool()>& done) {
    auto last = std::chrono::steady_clock::now();
    const auto limit = last + 120s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(2ms);
      const auto now = std::chrono::steady_clock::now();
      app_->advance_clock(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last));
      last = now;
    }
    return true;
  }

  // Both rooms ready and showing one layout, drawn by turns, until `more`.
  bool agreed(const Room& teacher, const Room& student, const std::function<bool()>& more = [] { return true; }) {
    return drive([&] {
      draw_both(teacher, student);
      const auto poll = minimize_check::poll(sides(teacher, student), *app_, [](const scene::Board&) { return true; });
      return poll && more();
    });
  }

  // Runs `check` to its end here; its result and what it printed.
  // `at_end` runs the moment it ends, before the step that ended it fires
  // the timers after it (a notice shown for 4 s may go within that step);
  // `during` at each poll while it runs.
  Result<void> passes(const Check& check, std::string& printed, const std::function<void()>& at_end = {},
                      const std::function<void()>& during = {}) {
    std::optional<Result<void>> result;
    testing::internal::CaptureStderr();
    app_->spawn([&, check](toolkit::App& app) -> toolkit::Task<void> {
          auto task = check(app, window_);
          result = co_await std::move(task);
          if (at_end) at_end();
        })
        .detach();
    const bool ended = drive([&] {
      if (!result && during) during();
      return result.has_value();
    });
    printed = testing::internal::GetCapturedStderr();
    if (!ended) return quro_core::fail("the check did not end");
    return *result;
  }
  // Runs `check` as the product check does; returns only when it passed.
  void ends(const Check& check) {
    app_->spawn([check, window = window_](toolkit::App& app) { return workspace::checks::run(app, check(app, window)); })
        .detach();
    (void)drive([&] { return app_->quitting(); });
  }

  const workspace::cloud_scene::CloudScene& scene(const Room& room) { return read(room).record().cloud.read(*app_); }
  const scene::Board& board(const Room& room) { return board_check::board_of(read(room), *app_); }
  std::vector<scene_replica::Window> list(const Room& room) { return board_check::display_list(read(room), *app_); }
  Uuid picture(const Room& teacher, Placement at = {60, 90, 400, 300, 1}) { return place(teacher, published(), at); }
  ink_history_check::Strokes strokes(const Room& room) { return scene(room).ink_smoke_state(*app_); }
  // A pen stroke drawn through the board model as a hand draws it, `at`
  // board units down and to the right of the first.
  void draw(const Room& room, float at) {
    board_check::board_entity(read(room), *app_).update(*app_, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.set_tool(quro_core::model::Tool::Pen);
      b.model.begin(100 + at, 100 + at);
      b.model.motion(160 + at, 140 + at);
      b.model.motion(220 + at, 120 + at);
      b.finish(cx);
    });
  }
  // A text on the teacher's board, written to the room as the board's
  // finish writes it.
  void write(const Room& teacher, std::string words) {
    board_check::board_entity(read(teacher), *app_).update(*app_, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.doc.insert(model::Text{std::move(words), 24, 0x333333, false, model::TextFont::Sans}, "文字",
                         model::Frame{{500, 500}, {200, 60}}, std::nullopt);
      b.finish(cx);
    });
  }
  // The program's own icon as the material fixture, by its name.
  std::filesystem::path fixture() {
    const auto icon = workspace::assets::UiAssets().load("quroclass.png");
    EXPECT_TRUE(icon && *icon);
    const auto path = folder_.path() / "quroclass.png";
    quro_test::write_file(path, std::string((*icon)->bytes.begin(), (*icon)->bytes.end()));
    return path;
  }
  // The paste hook reads what the platform's clipboard offers, through GTK
  // in the product; here the platform is headless, so the room's hook reads
  // the app's clipboard, files before a picture before text, as the GTK
  // reading does.
  void app_clipboard(const Room& room) {
    with(room, [&](RoomView& v, RoomView::Context& cx) {
      v.record().classroom.update(cx.app(), [this](workspace::classroom::ClassroomView& c, auto&) {
        c.clipboard = [this]() -> std::optional<native::ClipboardContent> {
          const auto item = app_->read_from_clipboard();
          if (!item) return std::nullopt;
          for (const auto& entry : item->entries) {
            if (const auto* files = std::get_if<toolkit::ClipboardFiles>(&entry)) {
              native::ClipboardFiles paths;
              for (const auto& path : files->paths) paths.paths.push_back(path.string());
              return paths;
            }
          }
          for (const auto& entry : item->entries) {
            if (const auto* picture = std::get_if<toolkit::ClipboardPicture>(&entry)) {
              return native::ClipboardImage{picture->bytes};
            }
          }
          if (auto text = item->text()) return std::string(*text);
          return std::nullopt;
        };
      });
    });
  }
  // What the room's board last said, for a wait that ran out.
  std::string notice(const Room& room) { return board(room).notice; }
  // The ink history check with `acting` acting passes, prints its ten step
  // lines and its result, and leaves both boards as they were, the window
  // on the peer.
  void round_trip(const Room& acting, const Room& peer) {
    const auto before = strokes(acting);
    std::string printed;
    const Check check = [acting, peer, s = show()](toolkit::App& app, toolkit::AnyWindowHandle window) {
      return ink_history_check::run(app, window, acting, peer, s);
    };
    const auto passed = passes(check, printed);
    ASSERT_TRUE(passed) << passed.error() << printed;
    std::string lines;
    for (const auto& step : ink_history_check::kSteps) {
      lines += "INK_HISTORY_STEP_OK " + std::to_string(step.code) + " removed=" + (step.removed ? "true" : "false") + "\n";
    }
    lines += "INK_HISTORY_UI_OK create=true resize=true delete=true undo_redo=true stable_identity=true peer_bitmap=true\n";
    EXPECT_NE(printed.find(lines), std::string::npos) << printed;
    EXPECT_EQ(strokes(acting), before);
    EXPECT_EQ(strokes(peer), before);
    const auto& shown = root_.read(*app_).room;
    EXPECT_TRUE(shown && shown->id() == peer.id());
    EXPECT_TRUE(failures_.empty()) << failures_.front();
  }
  // Both rooms ready and showing the same `count` strokes.
  bool inked(const Room& teacher, const Room& student, std::size_t count) {
    return agreed(teacher, student, [&] {
      const auto seen = strokes(student);
      return seen.size() == count && seen == strokes(teacher);
    });
  }

  // The boards' video players play on virtual time, which the waits here
  // advance no faster than real time: a clip plays exactly as long as the
  // test runs, not as fast as a headless pipeline can decode it.
  void clocked_players(const Room& teacher, const Room& student) {
    auto& natives = board_testing::fake_natives();
    natives = {};
    natives.clock = &app_.clock;
    natives.clip_seconds = kClipSeconds;
    for (const Room* room : {&teacher, &student}) {
      board_check::board_entity(read(*room), *app_).update(*app_, [](scene::Board& b, toolkit::Context<scene::Board>&) {
        b.video_native = &board_testing::clocked_video_native();
      });
    }
  }
  // A video material of kClipSeconds, placed by the teacher.
  Uuid video(const Room& teacher) {
    media_fixtures::Clip clip;
    clip.width = 160;
    clip.height = 120;
    clip.fps = 2;
    clip.frames = 2 * kClipSeconds;
    clip.sound = false;
    const auto path = folder_.path() / "实验.mp4";
    media_fixtures::make_clip(path, clip);
    return place(teacher, published(path));
  }
  bool player_ready(const Room& room, const Uuid& id) {
    const auto states = board(room).shared_video_states();
    const auto found = states.find(id);
    return found != states.end() && found->second.ready;
  }
  // What each side holds of the video, for a wait that ran out.
  std::string video_seen(const Room& teacher, const Room& student, const Uuid& id) {
    std::string text = "players " + std::to_string(board_testing::fake_natives().players.size());
    for (const Room* room : {&teacher, &student}) {
      const auto files = scene(*room).smoke_files();
      const auto state = board(*room).video_state(id);
      text += "; files " + std::to_string(files.loaded) + "/" + std::to_string(files.materials) + ", player " +
              (state ? (state->ready ? "ready" : "opening") + std::string(" ") + state->error : std::string("none")) +
              ", shared " + std::to_string(board(*room).shared_video_states().size());
    }
    return text;
  }
  quro_test::TempDir home_;
  quro_test::ScopedEnvironment env_;
  toolkit::WindowHandle<workspace::product::ProductRoot> window_;
  toolkit::Entity<workspace::product::ProductRoot> root_;
};

Check minimise(const Room& teacher, const Room& student, board_check::Show show) {
  return [=](toolkit::App& app, toolkit::AnyWindowHandle window) {
    return minimize_check::run(app, window, teacher, student, show);
  };
}
Check history(const Room& teacher, const Room& student) {
  return [=](toolkit::App& app, toolkit::AnyWindowHandle window) { return layout_check::run(app, window, teacher, student); };
}
Check to_front(const Room& teacher, const Room& student) {
  return [=](toolkit::App& app, toolkit::AnyWindowHandle window) { return layout_check::front(app, window, teacher, student); };
}
Check ink(const Room& acting, const Room& peer, board_check::Show show) {
  return [=](toolkit::App& app, toolkit::AnyWindowHandle window) {
    return ink_history_check::run(app, window, acting, peer, show);
  };
}
Check text(const Room& teacher, const Room& student, board_check::Show show) {
  return [=](toolkit::App& app, toolkit::AnyWindowHandle window) {
    return text_check::run(app, window, teacher, student, show);
  };
}
Check pasting(const Room& teacher, const Room& student, board_check::Show show) {
  return [=](toolkit::App& app, toolkit::AnyWindowHandle window) {
    return paste_check::run(app, window, teacher, student, show);
  };
}
Check permission(const Room& teacher, const Room& student) {
  return [=](toolkit::App& app, toolkit::AnyWindowHandle window) {
    return permission_check::run(app, window, teacher, student);
  };
}

// --- Minimise -------------------------------------------------------------------

TEST_F(BoardChecksTest, MinimisingAPictureHidesItOnBothBoardsAndTheRestoreKeepsItsPlace) {
  auto [teacher, student] = pair();
  const Uuid id = picture(teacher);
  ASSERT_TRUE(agreed(teacher, student, [&] { return scene(student).smoke_files().loaded == 1; })) << failures_.size();
  const auto before = list(teacher);

  std::string printed;
  const auto passed = passes(minimise(teacher, student, show()), printed);
  ASSERT_TRUE(passed) << passed.error() << printed;
  EXPECT_NE(printed.find("MINIMIZE_UI_OK teacher=true student_sees=true hidden=true ink_hidden=true video_paused=false "
                         "courseware_silent=false student_restore=false restored_in_place=true\n"),
            std::string::npos)
      << printed;
  // Back on both boards, where it was, and the window left on the teacher.
  for (const Room& room : {teacher, student}) EXPECT_TRUE(board(room).model.doc.minimized.empty());
  const auto placed = [&](const std::vector<scene_replica::Window>& windows) -> std::optional<Placement> {
    for (const auto& window : windows) {
      if (window.id == id) return window.placement;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(placed(before) && placed(list(teacher)));
  EXPECT_TRUE(minimize_check::in_place(*placed(list(teacher)), *placed(before)));
  EXPECT_EQ(list(student), list(teacher));
  const auto& shown = root_.read(*app_).room;
  EXPECT_TRUE(shown && shown->id() == teacher.id());
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

TEST_F(BoardChecksTest, MinimisingAPlayingVideoPausesItForTheRoom) {
  auto [teacher, student] = pair();
  clocked_players(teacher, student);
  const Uuid id = video(teacher);
  ASSERT_TRUE(agreed(teacher, student, [&] { return player_ready(teacher, id) && player_ready(student, id); }))
      << video_seen(teacher, student, id);

  std::string printed;
  const auto passed = passes(minimise(teacher, student, show()), printed);
  ASSERT_TRUE(passed) << passed.error() << printed;
  EXPECT_NE(printed.find("MINIMIZE_UI_OK teacher=true student_sees=true hidden=true ink_hidden=true video_paused=true "
                         "courseware_silent=false student_restore=false restored_in_place=true\n"),
            std::string::npos)
      << printed;
  const auto materials = minimize_check::room_materials(read(teacher));
  EXPECT_TRUE(minimize_check::paused_in_room(materials, id)) << materials.dump();
  // It played on both boards before the minimise stopped it, and the
  // restore did not start it again.
  for (const Room& room : {teacher, student}) {
    const auto state = board(room).video_state(id);
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->playing);
    EXPECT_GT(state->position, 0.0);
    EXPECT_LT(state->position, kClipSeconds);
  }
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

TEST_F(BoardChecksTest, MinimiseFailures) {
  auto [teacher, student] = pair();
  // Only the participants' live windows: nothing to minimise.
  ASSERT_TRUE(agreed(teacher, student, [&] { return !list(student).empty(); }));
  for (const auto& window : list(teacher)) EXPECT_TRUE(std::holds_alternative<scene_replica::Participant>(window.resource));
  EXPECT_EXIT(ends(minimise(teacher, student, show())), testing::ExitedWithCode(1), last_line(minimize_check::kNoMaterial));

  // The student's view in the teacher's place: its minimise changes nothing.
  picture(teacher);
  ASSERT_TRUE(agreed(teacher, student, [&] { return scene(student).smoke_files().loaded == 1; }));
  EXPECT_EXIT(ends(minimise(student, teacher, show())), testing::ExitedWithCode(1),
              assertion("==", "minimizing waited for the room"));

  // A second material already minimised: the teacher's board never lists
  // the one under test alone, right after its own minimise.
  const Uuid second = picture(teacher, {600, 90, 200, 150, 2});
  ASSERT_TRUE(agreed(teacher, student, [&] { return scene(student).smoke_files().loaded == 2; }));
  read(teacher).record().cloud.update(*app_, [&](workspace::cloud_scene::CloudScene& scene, auto& cx) { scene.minimize(second, true, cx); });
  ASSERT_TRUE(agreed(teacher, student, [&] { return board(student).model.doc.minimized == std::vector{second}; }));
  EXPECT_EXIT(ends(minimise(teacher, student, show())), testing::ExitedWithCode(1),
              assertion("==", "minimizing waited for the room"));
}

// --- Layout history ----------------------------------------------------------------

TEST_F(BoardChecksTest, TheLayoutHistoryRoundTripEndsWhereTheDragLeftIt) {
  auto [teacher, student] = pair();
  picture(teacher);
  ASSERT_TRUE(agreed(teacher, student, [&] { return scene(student).smoke_files().loaded == 1; }));
  const auto placed = list(teacher);
  with(teacher, [](RoomView& v, RoomView::Context& cx) { v.smoke_step(2, cx); });
  ASSERT_TRUE(agreed(teacher, student, [&] { return list(student) != placed; }));
  const auto dragged = list(teacher);

  std::string printed;
  const auto passed = passes(history(teacher, student), printed);
  ASSERT_TRUE(passed) << passed.error() << printed;
  EXPECT_NE(printed.find("LAYOUT_HISTORY_UI_OK board_event=true move=true resize=true repeat_undo_redo=true "
                         "peer_converged=true\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(list(teacher), dragged);
  EXPECT_EQ(list(student), dragged);
}

TEST_F(BoardChecksTest, BringingOneOfTwoPicturesToTheFrontTakesFourCommits) {
  auto [teacher, student] = pair();
  picture(teacher, {60, 90, 400, 300, 1});
  picture(teacher, {300, 200, 400, 300, 2});
  ASSERT_TRUE(agreed(teacher, student, [&] { return scene(student).smoke_files().loaded == 2; }));
  const auto before = board_check::snapshot(read(teacher), *app_);
  // The document's revision counts every write of the room, also those the
  // teacher's client makes on its own timers meanwhile (a PDF view's lease
  // renewal, the board viewport): the object's commits are told by its
  // window's scene revision, which only a commit of that window moves. The
  // check itself accounts for every revision in between, step by step
  // (one_commit=true; its rules are
  // BoardCheckRules.TheFrontStepsCountEachObjectCommitAndNoOtherRecordsWrite).
  const auto object = std::ranges::find_if(before.list, [](const scene_replica::Window& entry) {
                        return std::holds_alternative<scene_replica::Asset>(entry.resource);
                      })->id;
  const auto start = layout_check::commits(read(teacher), *app_);
  const auto viewport_revision = [&](const Room& room) {
    const auto& record = workspace::cloud_scene::scene_json::member(read(room).record().state.scene, "viewport");
    return workspace::cloud_scene::scene_json::decimal(workspace::cloud_scene::scene_json::member(record, "revision"))
        .value_or(0);
  };
  const std::uint64_t viewport_before = viewport_revision(teacher);

  // Each step waits until both rooms hold its commit, so every commit of
  // the object is seen here as a scene revision of its own. Once the first
  // is in, the teacher zooms its board: the viewport write that follows is
  // a revision of the room during the steps or just after them, and
  // neither the check nor this count may take it for a commit of the
  // object.
  std::set<std::uint64_t> object_commits;
  bool zoomed = false;
  const auto watch = [&] {
    const auto now = layout_check::commits(read(teacher), *app_);
    const auto own = now.windows.find(object);
    if (own == now.windows.end() || own->second <= start.revision) return;
    object_commits.insert(own->second);
    if (zoomed) return;
    zoomed = true;
    board_check::board_entity(read(teacher), *app_).update(*app_, [](scene::Board& b, auto&) {
      b.model.set_view(b.model.pan(), b.model.zoom() * 1.25f);
    });
  };

  std::string printed;
  const auto passed = passes(to_front(teacher, student), printed, {}, watch);
  ASSERT_TRUE(passed) << passed.error() << printed;
  EXPECT_NE(printed.find("LAYOUT_FRONT_UI_OK two_objects=true one_commit=true unchanged_neighbour=true "
                         "repeat_undo_redo=true\n"),
            std::string::npos)
      << printed;
  ASSERT_TRUE(zoomed) << "the object was never committed";
  // The engine writes the viewport once its wire is idle, which may be
  // after the last step.
  ASSERT_TRUE(drive([&] { return viewport_revision(teacher) > viewport_before; })) << "the zoom wrote no viewport";
  const auto after = board_check::snapshot(read(teacher), *app_);
  const auto end = layout_check::commits(read(teacher), *app_);
  EXPECT_EQ(object_commits.size(), 4u) << "the object's commits, one per step";
  // The zoom's write came after the count began: the room took five writes
  // in its window, each a revision of its own, of which four are the
  // object's.
  const std::uint64_t written = viewport_revision(teacher);
  EXPECT_GT(written, start.revision);
  EXPECT_FALSE(object_commits.contains(written));
  EXPECT_GE(std::max(written, *object_commits.rbegin()), start.revision + 5);
  for (const auto& [id, revision] : start.windows) {
    if (id != object) {
      EXPECT_EQ(end.windows.at(id), revision) << "the neighbour was committed";
    }
  }
  EXPECT_EQ(after.list, before.list);
}

TEST_F(BoardChecksTest, LayoutFailures) {
  auto [teacher, student] = pair();
  // One file material, then three: the front check stops at its count.
  picture(teacher, {60, 90, 400, 300, 1});
  ASSERT_TRUE(agreed(teacher, student, [&] { return scene(student).smoke_files().loaded == 1; }));
  EXPECT_EXIT(ends(to_front(teacher, student)), testing::ExitedWithCode(1),
              "(^|\n)assertion `left == right` failed\n  left: 1\n right: 2\n$");

  // The student's view in the teacher's place has nothing of its own to undo.
  EXPECT_EXIT(ends(history(student, teacher)), testing::ExitedWithCode(1), last_line(layout_check::not_converged(33)));

  picture(teacher, {300, 200, 400, 300, 2});
  picture(teacher, {500, 300, 200, 150, 3});
  ASSERT_TRUE(agreed(teacher, student, [&] { return scene(student).smoke_files().loaded == 3; }));
  EXPECT_EXIT(ends(to_front(teacher, student)), testing::ExitedWithCode(1),
              "(^|\n)assertion `left == right` failed\n  left: 3\n right: 2\n$");
}

// --- Ink history ------------------------------------------------------------------

TEST_F(BoardChecksTest, TheTeachersInkHistoryRoundTripKeepsEveryStrokeOnBothBoards) {
  auto [teacher, student] = pair();
  // An older stroke takes part in every comparison beside the one under test.
  draw(teacher, 0);
  draw(teacher, 300);
  ASSERT_TRUE(inked(teacher, student, 2)) << failures_.size();
  round_trip(teacher, student);
}

TEST_F(BoardChecksTest, TheStudentsInkHistoryRoundTripReachesTheTeacher) {
  auto [teacher, student] = pair();
  const auto participant = student_record(teacher)["id"];
  with(teacher, [&](RoomView& v, RoomView::Context& cx) { v.set_permission(participant, "operation", true, cx); });
  ASSERT_TRUE(drive([&] {
    return permission_check::has_rights(read(student).record().state.participant, true) && board(student).tools_enabled &&
           board(student).ink_allowed == scene::Policy::Allowed;
  }));
  // The teacher's stroke is the student's neighbour, never in its history.
  draw(teacher, 0);
  ASSERT_TRUE(inked(teacher, student, 1));
  draw(student, 300);
  ASSERT_TRUE(inked(teacher, student, 2)) << failures_.size() << " stops, the first: " << (failures_.empty() ? "" : failures_.front())
                                          << "; strokes " << strokes(teacher).size() << " / " << strokes(student).size();
  round_trip(student, teacher);
}

TEST_F(BoardChecksTest, InkHistoryFailures) {
  auto [teacher, student] = pair();
  ASSERT_TRUE(inked(teacher, student, 0));
  EXPECT_EXIT(ends(ink(teacher, student, show())), testing::ExitedWithCode(1),
              last_line("assertion failed: !original.is_empty()"));

  // The latest ink action a resize: the first undo takes that back, the
  // stroke stays, and the step's count never holds.
  draw(teacher, 0);
  ASSERT_TRUE(inked(teacher, student, 1));
  const auto drawn = strokes(teacher);
  with(teacher, [](RoomView& v, RoomView::Context& cx) { v.smoke_step(39, cx); });
  ASSERT_TRUE(agreed(teacher, student, [&] {
    const auto seen = strokes(student);
    return seen.size() == 1 && seen[0].width > drawn[0].width && seen == strokes(teacher);
  }));
  EXPECT_EXIT(ends(ink(teacher, student, show())), testing::ExitedWithCode(1),
              last_line(ink_history_check::not_converged(37)));
}

// --- Board text ---------------------------------------------------------------------

TEST_F(BoardChecksTest, TextEditsReachTheStudentAndTheRefusedTextIsDiscardedBeforeLeaving) {
  auto [teacher, student] = pair();
  ASSERT_TRUE(agreed(teacher, student));
  int blocked = 0;
  with(teacher, [&](RoomView& v, RoomView::Context&) {
    v.report_to([&blocked](std::string_view name, ordered_json) { blocked += name == "leave-blocked" ? 1 : 0; });
  });

  std::string printed;
  const auto passed = passes(text(teacher, student, show()), printed);
  ASSERT_TRUE(passed) << passed.error() << printed;
  std::string lines;
  for (int k = 0; k <= 6; ++k) lines += "TEXT_SYNC_STEP_OK " + std::to_string(k) + "\n";
  lines +=
      "TEXT_SYNC_OK two_clients=true event_transport=true create=true edit=true font=true song=true moved=true "
      "resize=true delete=true undo_redo=true\nTEXT_REFUSED_OK leave_asks=true discard=true\n";
  EXPECT_NE(printed.find(lines), std::string::npos) << printed;
  EXPECT_EQ(blocked, 1);
  // Nothing of either text left, nothing unsaved, and the teacher still in
  // the class with the prompt closed.
  EXPECT_TRUE(text_check::texts(read(teacher), *app_).empty());
  EXPECT_TRUE(text_check::texts(read(student), *app_).empty());
  EXPECT_TRUE(scene(teacher).unsaved().empty());
  EXPECT_FALSE(read(teacher).record().unsaved_leave.has_value());
  EXPECT_EQ(lefts_, 0);
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

TEST_F(BoardChecksTest, AnotherTextOnTheTeachersBoardKeepsTheDeleteFromShowing) {
  auto [teacher, student] = pair();
  write(teacher, "别的字");
  ASSERT_TRUE(agreed(teacher, student, [&] { return text_check::texts(read(student), *app_).size() == 1; }));
  EXPECT_EXIT(ends(text(teacher, student, show())), testing::ExitedWithCode(1),
              assertion("==", text_check::kWaited));
}

// --- Paste --------------------------------------------------------------------------

TEST_F(BoardChecksTest, APastedPictureTextAndFileReachTheStudentAndLeaveWithTheCleanUp) {
  auto [teacher, student] = pair();
  app_clipboard(teacher);
  env_.set("KELU_MATERIAL_FIXTURE", fixture().string());
  env_.unset("KELU_UI_SHOT_DIR");
  picture(teacher);
  ASSERT_TRUE(agreed(teacher, student, [&] { return scene(student).smoke_files().loaded == 1; }));
  const auto before = list(teacher);
  ASSERT_FALSE(app_->read_from_clipboard().has_value());

  std::string printed;
  const auto passed = passes(pasting(teacher, student, show()), printed);
  ASSERT_TRUE(passed) << passed.error() << "\nthe teacher's notice: " << notice(teacher) << "\n" << printed;
  EXPECT_NE(printed.find("PASTE_SYNC_STEP_OK screenshot\nPASTE_SYNC_STEP_OK text\nPASTE_SYNC_STEP_OK file\n"
                         "PASTE_SYNC_OK screenshot=true text=true file=true student=true\n"),
            std::string::npos)
      << printed;
  // Back to the one picture on both sides, the pointer let go, and the
  // clipboard, empty at the start, holding the file.
  EXPECT_EQ(list(teacher), before);
  EXPECT_EQ(list(student), before);
  EXPECT_TRUE(paste_check::texts(read(student), *app_).empty());
  EXPECT_FALSE(workspace::paste::CHECK_POINTER.held().has_value());
  const auto kept = app_->read_from_clipboard();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->entries, std::vector<toolkit::ClipboardEntry>{toolkit::ClipboardFiles{{folder_.path() / "quroclass.png"}}});
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

TEST_F(BoardChecksTest, PasteFailures) {
  auto [teacher, student] = pair();
  app_clipboard(teacher);
  env_.unset("KELU_MATERIAL_FIXTURE");
  EXPECT_EXIT(ends(pasting(teacher, student, show())), testing::ExitedWithCode(1), "(^|\n)material fixture");

  // Uploads refused: the picture never becomes a material, and the check
  // gives back the person's clipboard and the pointer before it stops. The
  // stop first: a child re-runs this test up to it, and a refused upload
  // stays on the teacher's transfer list, so the board of a second paste
  // never settles.
  env_.set("KELU_MATERIAL_FIXTURE", fixture().string());
  ASSERT_TRUE(agreed(teacher, student));
  control().add_fault(
      quro_test::Fault("/asset-api/v1/tenants/" + tenant_ + "/").method("POST").status(503).times(1000));
  const auto mine = toolkit::ClipboardItem::plain_text("我的剪贴板");
  app_->write_to_clipboard(mine);
  EXPECT_EXIT(ends(pasting(teacher, student, show())), testing::ExitedWithCode(1),
              last_line(paste_check::kPictureMissing));
  std::string printed;
  const auto failed = passes(pasting(teacher, student, show()), printed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), paste_check::kPictureMissing);
  EXPECT_EQ(app_->read_from_clipboard(), std::optional(mine));
  EXPECT_FALSE(workspace::paste::CHECK_POINTER.held().has_value());
}

// --- Material permission -------------------------------------------------------

TEST_F(BoardChecksTest, AGrantedStudentArrangesNothingAndTheRevocationLocksItsSelection) {
  auto [teacher, student] = pair();
  const Uuid id = picture(teacher);
  ASSERT_TRUE(agreed(teacher, student, [&] { return scene(student).smoke_files().loaded == 1; }));
  workspace::product::show_room(root_, student, *app_);

  std::string printed;
  std::optional<std::vector<std::string>> notices;
  const auto passed =
      passes(permission(teacher, student), printed, [&] { notices = permission_check::notice_ids(read(student), *app_); });
  ASSERT_TRUE(passed) << passed.error() << printed;
  EXPECT_NE(printed.find("MATERIAL_PERMISSION_UI_OK authorized_drag=false authorized_resize=false "
                         "authorized_close=false shared_state=true revoked_tools=false permit_notice=true\n"),
            std::string::npos)
      << printed;
  const auto& shown = board(student);
  EXPECT_EQ(shown.model.tool(), quro_core::model::Tool::Select);
  EXPECT_EQ(shown.model.target(), std::optional(id));
  EXPECT_TRUE(shown.object_locked(id));
  EXPECT_EQ(notices, std::optional(std::vector<std::string>{"lock"}));
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

// The student's writes wait for its room loop to send them while the views'
// time moves, and both rooms read the service's clock on the real calendar.
TEST_F(BoardChecksTest, AGrantedStudentsPlaybackKeepsBothRoomsInStep) {
  env_.set("KELU_VIDEO_SCENE_TEST", "1");
  auto [teacher, student] = pair();
  clocked_players(teacher, student);
  const Uuid id = video(teacher);
  ASSERT_TRUE(agreed(teacher, student, [&] { return player_ready(teacher, id) && player_ready(student, id); }))
      << video_seen(teacher, student, id);
  // An estimate seconds ahead of the service would start the shared video
  // seconds into its clip: a transit allowance of the capped 10 s is no
  // delay the machine's own service could have had.
  for (const Room* room : {&teacher, &student}) {
    const auto service = scene(*room).clock.service_ms(app_->clock().now());
    const double calendar =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(service.has_value());
    EXPECT_LT(*service - calendar, 5000.0);
  }
  workspace::product::show_room(root_, student, *app_);

  std::string printed;
  std::optional<std::vector<std::string>> notices;
  const auto passed =
      passes(permission(teacher, student), printed, [&] { notices = permission_check::notice_ids(read(student), *app_); });
  ASSERT_TRUE(passed) << passed.error() << printed;
  EXPECT_NE(printed.find("MATERIAL_PERMISSION_UI_OK authorized_drag=false authorized_resize=false "
                         "authorized_close=false shared_state=true revoked_tools=false permit_notice=true\n"),
            std::string::npos)
      << printed;
  // The student's play, its seek to 7 s and its pause a moment later
  // reached both rooms: paused at 7 s or past it, together. On a loaded
  // machine the clip may not have moved on between the seek and the pause.
  const auto teacher_state = board(teacher).shared_video_states().at(id);
  const auto student_state = board(student).shared_video_states().at(id);
  for (const auto& state : {teacher_state, student_state}) {
    EXPECT_FALSE(state.playing);
    EXPECT_GE(state.position, 7.0);
    EXPECT_LT(state.position, kClipSeconds);
  }
  EXPECT_LT(std::abs(teacher_state.position - student_state.position), 0.35);
  // The revocation still leaves the video selected and locked.
  const auto& shown = board(student);
  EXPECT_EQ(shown.model.tool(), quro_core::model::Tool::Select);
  EXPECT_EQ(shown.model.target(), std::optional(id));
  EXPECT_TRUE(shown.object_locked(id));
  EXPECT_EQ(notices, std::optional(std::vector<std::string>{"lock"}));
  EXPECT_TRUE(failures_.empty()) << failures_.front();
}

// --- The rules, on canned values -------------------------------------------------

TEST(BoardCheckRules, AnInkStepConvergesOnANewRevisionWithTheSameStrokesInTheExpectedNumber) {
  using ink_history_check::Reading;
  using Stroke = workspace::cloud_scene::smoke::Stroke;
  const Uuid a = Uuid::parse("00000000-0000-4000-8000-00000000000a").value();
  const Uuid b = Uuid::parse("00000000-0000-4000-8000-00000000000b").value();
  const Uuid pdf = Uuid::parse("00000000-0000-4000-8000-0000000000f0").value();
  const Stroke first{a, pdf, 1, 10, 20, 30, 40};
  const Stroke second{b, std::nullopt, std::nullopt, 100, 100, 50, 50};
  const auto changed = [&](const std::function<void(Stroke&)>& f) {
    auto stroke = first;
    f(stroke);
    return stroke;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Reading reading;
    bool removed;
    bool moved;
    bool agree;
  };
  // Revisions past 5, and an initial list of two.
  const std::vector<Case> cases = {
      {"both at 6 with both strokes", {6, 6, {first, second}, {first, second}}, false, true, true},
      {"the acting room still at 5", {5, 5, {first, second}, {first, second}}, false, false, true},
      {"the peer behind", {7, 6, {first, second}, {first, second}}, false, false, true},
      {"one removed as expected", {6, 6, {second}, {second}}, true, true, true},
      {"still both when one should be gone", {6, 6, {first, second}, {first, second}}, true, true, false},
      {"two lost", {6, 6, {}, {}}, true, true, false},
      {"one gone when none should be", {6, 6, {second}, {second}}, false, true, false},
      {"the peer without the attachment",
       {6, 6, {first, second}, {changed([](Stroke& s) { s.parent.reset(); }), second}}, false, true, false},
      {"the peer on another page", {6, 6, {first, second}, {changed([](Stroke& s) { s.page = 2; }), second}}, false,
       true, false},
      {"the peer's stroke wider", {6, 6, {first, second}, {changed([](Stroke& s) { s.width += 1; }), second}}, false,
       true, false},
      {"NaN on both sides",
       {6, 6, {changed([&](Stroke& s) { s.x = nan; }), second}, {changed([&](Stroke& s) { s.x = nan; }), second}},
       false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ink_history_check::revisions_moved(c.reading, 5), c.moved);
    EXPECT_EQ(ink_history_check::strokes_agree(c.reading, 2, c.removed), c.agree);
  }
}

TEST(BoardCheckRules, TextsCompareByIdOrderOnEveryMember) {
  const Uuid a = Uuid::parse("00000000-0000-4000-8000-00000000000a").value();
  const Uuid b = Uuid::parse("00000000-0000-4000-8000-00000000000b").value();
  const text_check::Entry first{a, "你好", 90, 120, 360, 24, 0x92B9DF, true, model::TextFont::Sans};
  const text_check::Entry second{b, "Hello", 10, 20, 30, 12, 0x000000, false, model::TextFont::Kai};
  const auto changed = [&](const std::function<void(text_check::Entry&)>& f) {
    auto entry = first;
    f(entry);
    return entry;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    text_check::Entry other;
    bool same;
  };
  const std::vector<Case> cases = {
      {"equal", first, true},
      {"id", changed([&](auto& e) { e.id = b; }), false},
      {"text", changed([](auto& e) { e.text = "你"; }), false},
      {"x", changed([](auto& e) { e.x += 1; }), false},
      {"y", changed([](auto& e) { e.y -= 1; }), false},
      {"width", changed([](auto& e) { e.width = 540; }), false},
      {"font size", changed([](auto& e) { e.font_size = 36; }), false},
      {"colour", changed([](auto& e) { e.colour = 0x92B9DE; }), false},
      {"bold", changed([](auto& e) { e.bold = false; }), false},
      {"font", changed([](auto& e) { e.font = model::TextFont::Song; }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first == c.other, c.same);
  }
  const auto lost = changed([&](auto& e) { e.font_size = nan; });
  EXPECT_FALSE(lost == lost) << "NaN is never equal";

  // The board's texts in id order whatever the document order.
  desktop_testing::HeadlessApp app;
  auto board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
  board.update(*app, [&](scene::Board& shown, toolkit::Context<scene::Board>&) {
    for (const auto* entry : {&second, &first}) {
      shown.model.doc.insert_board_object(model::BoardObject{
          entry->id, "文字", model::Text{entry->text, entry->font_size, entry->colour, entry->bold, entry->font},
          model::Frame{{entry->x, entry->y}, {entry->width, 80}}, std::nullopt});
    }
  });
  const auto listed = text_check::texts_of(board.read(*app));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], first);
  EXPECT_EQ(listed[1], second);
  const auto pasted = paste_check::texts_of(board.read(*app));
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_EQ(pasted[0].id, a);
  EXPECT_EQ(pasted[1].id, b);
}

TEST(BoardCheckRules, ThePasteSettleWantsEqualListsLoadedFilesAndTheSameTexts) {
  const Uuid id = Uuid::parse("00000000-0000-4000-8000-00000000000a").value();
  const Uuid asset = Uuid::parse("00000000-0000-4000-8000-0000000000a0").value();
  const Uuid text = Uuid::parse("00000000-0000-4000-8000-0000000000c0").value();
  const scene_replica::Window window{id, scene_replica::Asset{asset}, {60, 90, 400, 300, 1}, "花.png"};
  const paste_check::Side base{9, {window}, {1, 1}, {{text, "课堂粘贴\n第二行", {300, 220}}}};
  const auto changed = [&](const std::function<void(paste_check::Side&)>& f) {
    auto side = base;
    f(side);
    return side;
  };
  struct Case {
    const char* name;
    paste_check::Side student;
    std::optional<std::uint64_t> settled;
  };
  const std::vector<Case> cases = {
      {"agreed", base, 1},
      {"the student's file not loaded", changed([](auto& s) { s.files.loaded = 0; }), std::nullopt},
      {"a placement off", changed([](auto& s) { s.list[0].placement.x += 1; }), std::nullopt},
      {"another label", changed([](auto& s) { s.list[0].label = "草.png"; }), std::nullopt},
      {"another revision", changed([](auto& s) { s.revision = 10; }), std::nullopt},
      {"the text elsewhere", changed([](auto& s) { s.texts[0].position.y += 1; }), std::nullopt},
      {"the text missing", changed([](auto& s) { s.texts.clear(); }), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paste_check::agreed_files(base, c.student), c.settled);
  }
  // The teacher's own file not loaded either.
  const auto unloaded = changed([](auto& s) { s.files.loaded = 0; });
  EXPECT_EQ(paste_check::agreed_files(unloaded, unloaded), std::nullopt);
}

TEST(BoardCheckRules, TheViewCentreIsRightOfTheInsetInBoardUnits) {
  struct Case {
    const char* name;
    toolkit::Size size;
    float inset;
    model::XY scroll;
    float zoom;
    model::XY centre;
  };
  const std::vector<Case> cases = {
      {"plain", {1000, 600}, 0, {0, 0}, 1, {500, 300}},
      {"an inset", {1000, 600}, 200, {0, 0}, 1, {600, 300}},
      {"scrolled", {1000, 600}, 200, {100, -50}, 1, {500, 350}},
      {"zoom 2", {1000, 600}, 200, {100, -50}, 2, {250, 175}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto centre = paste_check::centre_of(c.size, c.inset, c.scroll, c.zoom);
    EXPECT_EQ(centre.x, c.centre.x);
    EXPECT_EQ(centre.y, c.centre.y);
  }
  // At zoom 2, unscrolled: the text's pointer and the file's.
  const auto text_at = paste_check::under({300, 220}, {0, 0}, 2);
  EXPECT_EQ(text_at.x, 150);
  EXPECT_EQ(text_at.y, 110);
  const auto file_at = paste_check::under({560, 24}, {0, 0}, 2);
  EXPECT_EQ(file_at.x, 280);
  EXPECT_EQ(file_at.y, 12);
  // A pasted file's drop box keeps its corner at the pointer whether or not
  // the room has fitted a square picture into it yet.
  for (const Placement placed : {Placement{560, 24, 420, 315, 4}, Placement{612.5f, 24, 315, 315, 4}}) {
    const auto corner = paste_check::drop_corner(placed);
    EXPECT_EQ(corner.x, 560);
    EXPECT_EQ(corner.y, 24);
  }
}

TEST(BoardCheckRules, ThePermissionSettleWantsBothRightsAsBooleans) {
  struct Case {
    const char* name;
    ordered_json record;
    bool expected;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"both granted", {{"canWriteBoard", true}, {"canEditMaterials", true}}, true, true},
      {"both withdrawn", {{"canWriteBoard", false}, {"canEditMaterials", false}}, false, true},
      {"writing without materials", {{"canWriteBoard", true}, {"canEditMaterials", false}}, true, false},
      {"materials missing", {{"canWriteBoard", true}}, true, false},
      {"a flag as text", {{"canWriteBoard", "true"}, {"canEditMaterials", true}}, true, false},
      {"one still granted", {{"canWriteBoard", false}, {"canEditMaterials", true}}, false, false},
      {"no record", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permission_check::has_rights(c.record, c.expected), c.holds);
  }
}

TEST(BoardCheckRules, VideosAreInStepOnlyWhenNeitherSeeksAndThePositionsAreClose) {
  const Uuid a = Uuid::parse("00000000-0000-4000-8000-00000000000a").value();
  const Uuid b = Uuid::parse("00000000-0000-4000-8000-00000000000b").value();
  const auto at = [](double position, bool playing = false, bool seeking = false) {
    scene::video::State state;
    state.position = position;
    state.playing = playing;
    state.seeking = seeking;
    return state;
  };
  using States = permission_check::VideoStates;
  struct Case {
    const char* name;
    States teacher;
    States student;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"no videos", {}, {}, true},
      {"paused together", {{a, at(7.0)}}, {{a, at(7.2)}}, true},
      {"paused 0.35 s apart", {{a, at(1.0)}}, {{a, at(1.35)}}, false},
      // Each side within 0.35 s of the shared clock, on either side of it.
      {"playing 0.41 s apart", {{a, at(21.99, true)}}, {{a, at(21.58, true)}}, true},
      {"playing 0.75 s apart", {{a, at(21.0, true)}}, {{a, at(21.75, true)}}, false},
      {"seeking on the student's side", {{a, at(7.0)}}, {{a, at(7.0, false, true)}}, false},
      {"seeking on the teacher's side", {{a, at(7.0, false, true)}}, {{a, at(7.0)}}, false},
      {"one plays", {{a, at(7.0, true)}}, {{a, at(7.0)}}, false},
      {"missing on the student's side", {{a, at(0)}}, {}, false},
      {"another video", {{a, at(0)}}, {{b, at(0)}}, false},
      {"a position that is not a number", {{a, at(std::nan(""))}}, {{a, at(0)}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!permission_check::videos_apart(c.teacher, c.student).has_value(), c.holds);
  }
}

TEST(BoardCheckRules, TheRoomPausesAMaterialOnlyWithPlayingFalse) {
  const Uuid id = Uuid::parse("00000000-0000-4000-8000-00000000000a").value();
  const std::string text = id.to_string();
  const auto entry = [&](ordered_json playback) { return ordered_json{{"id", text}, {"playback", playback}}; };
  struct Case {
    const char* name;
    ordered_json materials;
    bool paused;
  };
  const std::vector<Case> cases = {
      {"paused", ordered_json::array({entry({{"playing", false}})}), true},
      {"a playing entry first", ordered_json::array({entry({{"playing", true}}), entry({{"playing", false}})}), true},
      {"still playing", ordered_json::array({entry({{"playing", true}})}), false},
      {"no playing member", ordered_json::array({entry(ordered_json::object())}), false},
      {"playing as text", ordered_json::array({entry({{"playing", "false"}})}), false},
      {"another material", ordered_json::array({ordered_json{{"id", "x"}, {"playback", {{"playing", false}}}}}), false},
      {"empty", ordered_json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(minimize_check::paused_in_room(c.materials, id), c.paused);
  }
}

// A board of its own with a picture, a stroke on it and, where a case asks,
// a courseware page in a web view over a fake native page.
class MinimisePredicates : public testing::Test {
 protected:
  void SetUp() override {
    board_ = app_->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
    window_ = desktop_testing::open_view(*app_, {400, 300}, [](auto&, auto&, auto&) { return toolkit::AnyElement(toolkit::div()); });
    edit([&](scene::Board& b) {
      material_ = b.model.doc.insert(model::Image{Uuid::parse("00000000-0000-4000-8000-000000000091").value()}, "花.png",
                                     model::Frame{{60, 90}, {400, 300}}, std::nullopt);
      stroke_ = b.model.doc.insert(model::Ink{{100, 100}, {}, 0x000000, 3}, "笔迹", model::Frame{{10, 10}, {50, 50}},
                                   model::Attachment{model::AttachmentKind::Object, 0, material_, {400, 300}});
    });
  }
  void edit(const std::function<void(scene::Board&)>& change) {
    board_.update(*app_, [&](scene::Board& b, toolkit::Context<scene::Board>&) { change(b); });
  }
  // A courseware page for the picture, its sound off when `muted`, hushed
  // by the board's minimise when `hushed`.
  void courseware(bool muted, bool hushed) {
    auto* native_window = app_->window(window_.id());
    ASSERT_NE(native_window, nullptr);
    const model::WebKind kind{model::WebKind::Type::Courseware, ""};
    auto made = scene::web::View::create("https://example.invalid/", kind, true, *native_window, board_testing::fake_web_native());
    ASSERT_TRUE(made.has_value());
    edit([&](scene::Board& b) {
      b.web_native = &board_testing::fake_web_native();
      // state, address, kind, view, snapshot, mask digest, pages, muted,
      // percent, loading, shown, minimized, unanswered crashes, stalled.
      b.webs.emplace(material_, scene::web::Runtime{{}, "https://example.invalid/", kind, std::move(*made), nullptr, 0, 0,
                                                    muted, 100, false, !hushed, hushed, 0, false});
    });
  }
  const scene::Board& board() { return board_.read(*app_); }

  desktop_testing::HeadlessApp app_;
  toolkit::Entity<scene::Board> board_;
  toolkit::WindowHandle<desktop_testing::FunctionView> window_;
  Uuid material_;
  Uuid stroke_;
};

TEST_F(MinimisePredicates, HiddenWantsTheMaterialAndItsInkWithoutFrames) {
  const minimize_check::Flags plain;
  // Shown with its stroke: neither hidden nor (with the list empty) wrongly
  // restored.
  EXPECT_FALSE(minimize_check::hidden(board(), material_, plain));
  EXPECT_TRUE(minimize_check::restored(board(), material_, plain));
  // The stroke keeps a frame of its own while it hangs on nothing minimised.
  edit([&](scene::Board& b) { b.model.doc.minimized = {stroke_}; });
  EXPECT_FALSE(minimize_check::hidden(board(), material_, plain));
  edit([&](scene::Board& b) { b.model.doc.minimized = {material_}; });
  EXPECT_TRUE(minimize_check::hidden(board(), material_, plain));
  EXPECT_FALSE(minimize_check::restored(board(), material_, plain));
  edit([&](scene::Board& b) { b.model.doc.minimized = {material_, stroke_}; });
  EXPECT_FALSE(minimize_check::hidden(board(), material_, plain)) << "two minimised ids";
}

TEST_F(MinimisePredicates, ACoursewareMustBeHushedWhenHiddenAndSoundAgainWhenRestored) {
  const minimize_check::Flags deck{false, true};
  courseware(false, false);
  edit([&](scene::Board& b) { b.model.doc.minimized = {material_}; });
  EXPECT_FALSE(minimize_check::hidden(board(), material_, deck)) << "never hushed";
  EXPECT_TRUE(minimize_check::hidden(board(), material_, {false, false}));
  edit([&](scene::Board& b) { b.webs.clear(); });
  courseware(false, true);
  EXPECT_TRUE(minimize_check::hidden(board(), material_, deck));

  edit([&](scene::Board& b) {
    b.model.doc.minimized.clear();
    b.webs.clear();
  });
  EXPECT_TRUE(minimize_check::restored(board(), material_, deck)) << "no web view";
  courseware(true, false);
  EXPECT_FALSE(minimize_check::restored(board(), material_, deck)) << "the sound left off";
  EXPECT_TRUE(minimize_check::restored(board(), material_, {false, false}));
}

TEST(BoardCheckRules, DisplayListsAndRestoredPlacesCompareExactly) {
  const Uuid id = Uuid::parse("00000000-0000-4000-8000-00000000000a").value();
  const Uuid asset = Uuid::parse("00000000-0000-4000-8000-0000000000a0").value();
  const scene_replica::Window base{id, scene_replica::Asset{asset}, {60, 90, 400, 300, 1}, "花.png"};
  const auto changed = [&](const std::function<void(scene_replica::Window&)>& f) {
    auto window = base;
    f(window);
    return window;
  };
  struct Case {
    const char* name;
    scene_replica::Window other;
    bool same_list;   // display lists: every member counts
    bool same_place;  // the restore: x, y, width and height only
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"equal", base, true, true},
      {"one unit off in x", changed([](auto& w) { w.placement.x += 1; }), false, false},
      {"one unit off in height", changed([](auto& w) { w.placement.height -= 1; }), false, false},
      {"a new id", changed([](auto& w) { w.id = Uuid::parse("00000000-0000-4000-8000-00000000000b").value(); }), false, true},
      {"only the zIndex", changed([](auto& w) { w.placement.z_index = 7; }), false, true},
      {"another label", changed([](auto& w) { w.label = "草.png"; }), false, true},
      {"not a number", changed([&](auto& w) { w.placement.x = nan; }), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::vector{base} == std::vector{c.other}, c.same_list);
    EXPECT_EQ(minimize_check::in_place(c.other.placement, base.placement), c.same_place);
  }
  // NaN on both sides is never the same place either.
  const Placement lost{nan, 0, 1, 1, 0};
  EXPECT_FALSE(minimize_check::in_place(lost, lost));
}

// The front check's steps, each a state of the teacher's room document:
// the object below and its neighbour, each with its scene revision, and the
// revisions of the other records the teacher writes (a PDF view, the board
// viewport). Each step must commit the object once; a write of another
// record in between, such as a PDF view's lease renewal on its own timer,
// takes a revision of the document without being a layout commit.
TEST(BoardCheckRules, TheFrontStepsCountEachObjectCommitAndNoOtherRecordsWrite) {
  const Uuid object = Uuid::parse("00000000-0000-4000-8000-00000000000a").value();
  const Uuid neighbour = Uuid::parse("00000000-0000-4000-8000-00000000000b").value();
  using Commits = layout_check::Commits;
  const auto state = [&](std::uint64_t revision, std::uint64_t own, std::uint64_t other,
                         std::vector<std::uint64_t> others = {40}) {
    return Commits{revision, {{object, own}, {neighbour, other}}, std::move(others)};
  };
  struct Case {
    const char* name;
    std::vector<Commits> steps;
    std::optional<std::string> stray;  // the start of the text, when off
  };
  const std::vector<Case> cases = {
      {"four commits of the object", {state(50, 48, 49), state(51, 51, 49), state(52, 52, 49), state(53, 53, 49),
                                      state(54, 54, 49)}, std::nullopt},
      {"a PDF view's lease renewed during the redo",
       {state(50, 48, 49), state(51, 51, 49), state(52, 52, 49), state(54, 54, 49, {53}), state(55, 55, 49, {53})},
       std::nullopt},
      {"the board viewport written during the front",
       {state(50, 48, 49), state(52, 52, 49, {40, 51}), state(53, 53, 49), state(54, 54, 49), state(55, 55, 49)},
       std::nullopt},
      {"the undo committed the object twice",
       {state(50, 48, 49), state(51, 51, 49), state(53, 53, 49), state(54, 54, 49), state(55, 55, 49)},
       "revisions that are no step's own commit nor another record's write: 52;"},
      {"the redo committed the neighbour too",
       {state(50, 48, 49), state(51, 51, 49), state(52, 52, 49), state(54, 54, 53), state(55, 55, 53)},
       "step 3 committed another window"},
      {"the last undo committed nothing",
       {state(50, 48, 49), state(51, 51, 49), state(52, 52, 49), state(53, 53, 49), state(54, 53, 49, {54})},
       "step 4 did not commit its object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stray = layout_check::stray_commits(object, c.steps);
    ASSERT_EQ(stray.has_value(), c.stray.has_value()) << stray.value_or("");
    if (c.stray) {
      EXPECT_TRUE(stray->starts_with(*c.stray)) << *stray;
    }
  }
}

}  // namespace

}  // namespace board_checks_tests
