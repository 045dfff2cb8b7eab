// The scripted steps of the room checks on two rooms of one class in this
// process, paired through memory, on the local test service: what one side
// does to a placed picture, PDF or stroke shows on its own board at once,
// and the other board follows it, as the checks' probes read them; a
// student without rights changes nothing of what the teacher placed.
#include <gtest/gtest.h>

#include <cmath>

#include "media_fixtures_support.h"
#include "pdf/source.h"
#include "workspace/room/room_pair_support.h"

namespace {

using room_testing::RoomViewTest;
using workspace::room::RoomView;
using quro_core::kit::Uuid;
using quro_core::control::scene_replica::Placement;
using Room = toolkit::Entity<RoomView>;

class RoomStepsTest : public RoomViewTest {
 protected:
  explicit RoomStepsTest(room_testing::Pace pace = room_testing::Pace::Stepped) : RoomViewTest(pace) {}

  // A teacher and a student of the class, each in a class window (so that
  // their boards load what they show), paired, once the teacher's room
  // lists the student.
  std::pair<Room, Room> pair() { return paired(); }
  void step(const Room& room, std::uint64_t n) {
    with(room, [n](RoomView& v, RoomView::Context& cx) { v.smoke_step(static_cast<std::uint32_t>(n), cx); });
  }
  const workspace::cloud_scene::CloudScene& scene(const Room& room) { return read(room).record().cloud.read(*app_); }
  toolkit::Entity<scene::Board> board(const Room& room) { return read(room).record().classroom.read(*app_).board; }
  const scene::Board& shown(const Room& room) { return board(room).read(*app_); }
  bool ready(const Room& room) {
    return with(room, [](RoomView& v, RoomView::Context& cx) { return v.smoke_ready(cx.app()); });
  }
  std::optional<Placement> placement(const Room& room, const Uuid& id) {
    for (const auto& window : scene(room).smoke_materials()) {
      if (window.id == id) return window.placement;
    }
    return std::nullopt;
  }
  // Both boards ready and showing the same materials, PDF pages, readings
  // and strokes.
  bool converged(const Room& a, const Room& b) {
    if (!ready(a) || !ready(b)) return false;
    const auto& one = scene(a);
    const auto& other = scene(b);
    const auto places = [](const workspace::cloud_scene::CloudScene& s) {
      std::vector<std::pair<Uuid, Placement>> list;
      for (const auto& window : s.smoke_materials()) list.emplace_back(window.id, window.placement);
      return list;
    };
    return one.smoke_files() == other.smoke_files() && places(one) == places(other) &&
           one.smoke_pdf_state(*app_) == other.smoke_pdf_state(*app_) &&
           one.ink_smoke_state(*app_) == other.ink_smoke_state(*app_);
  }
  // The first stop of a check, and what each board holds.
  std::string failure() {
    std::string text = failures_.empty() ? std::string() : failures_.front();
    for (const Room& room : views_) {
      const auto& s = scene(room);
      text += " | materials " + std::to_string(s.smoke_materials().size()) + " files " +
              std::to_string(s.smoke_files().materials) + "/" + std::to_string(s.smoke_files().loaded) + " pdf " +
              std::to_string(s.smoke_pdf_state(*app_).size()) + " strokes " +
              std::to_string(s.ink_smoke_state(*app_).size()) + " ready " + std::to_string(ready(room)) + " objects " +
              std::to_string(shown(room).model.doc.objects.size()) + " " + s.smoke_pdf_debug();
    }
    return text;
  }
  quro_core::control::scene_replica::Proposal published_pdf() {
    const auto path = folder_.path() / "演示.pdf";
    const auto bytes = pdf::demo_document();
    quro_test::write_file(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return published(path);
  }
};

// The service holds the picture's insert until the steps are done: no step
// may wait for that write, or it would wait until the client gave up on it.
class RoomStepsUnconfirmedTest : public RoomStepsTest {
 protected:
  RoomStepsUnconfirmedTest() : RoomStepsTest(room_testing::Pace::Real) {}

  // Holds the layout writes of the class at the service until the faults
  // are cleared: the steps run while nothing is confirmed. The path held.
  std::string hold_layout_writes(const Room& room) {
    const auto session = read(room).record().state.room["session"]["id"].get<std::string>();
    std::string path = "/v1/tenants/" + tenant_ + "/sessions/" + session + "/realtime/material";
    control().add_fault(quro_test::Fault(path).method("POST").held());
    return path;
  }
};

TEST_F(RoomStepsTest, StepsOnAPlacedPictureConvergeOnBothBoards) {
  auto [teacher, student] = pair();
  const Uuid id = place(teacher, published());
  ASSERT_TRUE(settle([&] { return placement(student, id) && converged(teacher, student); })) << failure();
  const auto placed = placement(teacher, id);
  EXPECT_EQ(scene(teacher).smoke_files().materials, 1u);

  // A student without rights: enlarging, deleting, raising and paging leave
  // the material as it was, here and on the teacher's board.
  step(student, 6);
  ASSERT_TRUE(settle([&] { return converged(teacher, student); }));
  EXPECT_EQ(placement(teacher, id), placed);

  // The teacher drags it (shown at once), undoes and redoes: the student
  // follows each; then brings it to the front.
  step(teacher, 2);
  ASSERT_TRUE(settle([&] { return converged(teacher, student); }));
  EXPECT_EQ(placement(student, id)->x, placed->x + 110);
  step(teacher, 33);
  ASSERT_TRUE(settle([&] { return converged(teacher, student) && placement(student, id)->x == placed->x; }));
  step(teacher, 34);
  ASSERT_TRUE(settle([&] { return converged(teacher, student) && placement(student, id)->x == placed->x + 110; }));
  step(teacher, 36);
  ASSERT_TRUE(settle([&] { return converged(teacher, student); }));
  EXPECT_TRUE(failures_.empty()) << failure();
}

// Drag, enlarge, delete and undo while the service holds every layout
// write: each shows at once, the undo brings nothing back and releases
// what the picture held; once the writes go through, neither board has it.
TEST_F(RoomStepsUnconfirmedTest, DeletingAnUnconfirmedPictureStaysDeletedWhenTheServiceAnswers) {
  auto [teacher, student] = pair();
  auto proposal = published();
  const std::string held = hold_layout_writes(teacher);
  const Uuid id = place(teacher, std::move(proposal));
  // The insert is out and held before the first step.
  ASSERT_TRUE(settle([&] { return shown(teacher).model.doc.objects.size() == 1 && !control().requests(held).empty(); }))
      << failure();
  for (std::uint64_t n : {2, 3, 4, 5}) step(teacher, n);
  EXPECT_TRUE(failures_.empty()) << failure();
  EXPECT_TRUE(shown(teacher).model.doc.objects.empty());

  control().clear_faults();
  ASSERT_TRUE(settle([&] {
    return converged(teacher, student) && !scene(teacher).replica.in_flight && scene(teacher).smoke_files().materials == 0;
  })) << failure();
  EXPECT_FALSE(placement(student, id));
  EXPECT_TRUE(shown(student).model.doc.objects.empty());
  EXPECT_TRUE(failures_.empty()) << failure();
}

// Two instances of one PDF: turning the selected one leaves the other on
// its page, and deleting the one on page 0 leaves the turned one on both
// boards.
TEST_F(RoomStepsTest, TwoInstancesOfOnePdfKeepTheirOwnPages) {
  auto [teacher, student] = pair();
  auto proposal = published_pdf();
  const Uuid first = place(teacher, proposal, {60, 90, 400, 300, 1});
  // The second copy only once the first is loaded: its insert asks the
  // service for the same source as the first copy's load, and two such
  // requests at once share one idempotency key, the later refused as still
  // in progress.
  ASSERT_TRUE(settle([&] { return scene(teacher).smoke_files().loaded == 1 && converged(teacher, student); }))
      << failure();
  const Uuid second = place(teacher, proposal, {480, 90, 400, 300, 2});
  ASSERT_TRUE(settle([&] { return scene(student).smoke_files().loaded == 2 && converged(teacher, student); })) << failure();
  board(teacher).update(*app_, [&](scene::Board& b, auto&) {
    b.model.set_selection({first});
    b.model.set_target(first);
  });
  step(teacher, 7);
  step(teacher, 9);
  EXPECT_TRUE(failures_.empty()) << failure();
  ASSERT_TRUE(settle([&] { return converged(teacher, student) && scene(student).smoke_files().materials == 1; }))
      << failure();
  const auto pages = scene(student).smoke_pdf_state(*app_);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].object, first);
  EXPECT_EQ(pages[0].page, 1u);
  EXPECT_FALSE(placement(student, second));
}

// The reading of a PDF: a student without rights can neither read it apart
// nor turn it (the teacher's page, reading and frame stay), and the
// teacher's scrolls move its own reading at once, the student's after.
TEST_F(RoomStepsTest, OnlyTheTeacherMovesTheSharedReading) {
  auto [teacher, student] = pair();
  const Uuid id = place(teacher, published_pdf());
  ASSERT_TRUE(settle([&] { return scene(student).smoke_files().loaded == 1 && converged(teacher, student); }))
      << failure();
  const auto readings = [&](const Room& room) { return scene(room).smoke_pdf_views(*app_); };
  const auto pages_before = scene(teacher).smoke_pdf_state(*app_);
  const auto reading_before = readings(teacher);
  const auto frame_before = shown(teacher).model.doc.get(id)->frame;

  step(student, 19);
  ASSERT_TRUE(settle([&] { return converged(teacher, student); }));
  EXPECT_EQ(scene(teacher).smoke_pdf_state(*app_), pages_before);
  EXPECT_EQ(readings(teacher), reading_before);
  EXPECT_EQ(shown(teacher).model.doc.get(id)->frame, frame_before);

  step(teacher, 23);
  EXPECT_NE(readings(teacher), reading_before) << "moved before any answer";
  step(teacher, 25);
  ASSERT_TRUE(settle([&] { return converged(teacher, student) && readings(student) == readings(teacher); }))
      << failure();
  EXPECT_TRUE(failures_.empty()) << failure();
}

// A video played, sought to 7 s and paused on the teacher's board: the
// student's player ends paused at the same place.
TEST_F(RoomStepsTest, PlaySeekAndPauseReachTheOtherPlayer) {
  auto [teacher, student] = pair();
  media_fixtures::Clip clip;
  clip.width = 160;
  clip.height = 120;
  clip.frames = 150;  // 10 s
  clip.sound = false;
  const auto path = folder_.path() / "实验.mp4";
  media_fixtures::make_clip(path, clip);
  const Uuid id = place(teacher, published(path));
  const auto player = [&](const Room& room) -> std::optional<scene::video::State> {
    const auto states = shown(room).shared_video_states();
    const auto found = states.find(id);
    return found == states.end() ? std::nullopt : std::optional(found->second);
  };
  ASSERT_TRUE(settle([&] {
    const auto one = player(teacher);
    const auto other = player(student);
    return one && other && one->ready && other->ready && converged(teacher, student);
  })) << failure();
  step(teacher, 13);
  step(teacher, 14);
  step(teacher, 15);
  EXPECT_TRUE(failures_.empty()) << failure();
  const auto paused_at_seven = [&](const Room& room) {
    const auto state = player(room);
    return state && state->ready && !state->playing && !state->seeking && std::abs(state->position - 7.0) < 0.5;
  };
  ASSERT_TRUE(settle([&] { return converged(teacher, student) && paused_at_seven(teacher) && paused_at_seven(student); }))
      << failure() << " teacher at " << (player(teacher) ? player(teacher)->position : -1) << " student at "
      << (player(student) ? player(student)->position : -1);
}

// A stroke on the picture through the ink history: undone, redone,
// enlarged and deleted on the teacher's board, each followed by the
// student's.
TEST_F(RoomStepsTest, TheInkHistoryStepsReachTheOtherBoard) {
  auto [teacher, student] = pair();
  place(teacher, published());
  ASSERT_TRUE(settle([&] { return scene(student).smoke_files().loaded == 1 && converged(teacher, student); }))
      << failure();
  const auto strokes = [&](const Room& room) { return scene(room).ink_smoke_state(*app_); };
  step(teacher, 10);
  ASSERT_EQ(strokes(teacher).size(), 1u) << failure();
  ASSERT_TRUE(settle([&] { return converged(teacher, student) && strokes(student).size() == 1; })) << failure();
  const auto drawn = strokes(teacher);

  step(teacher, 37);
  ASSERT_TRUE(settle([&] { return converged(teacher, student) && strokes(student).empty(); })) << failure();
  step(teacher, 38);
  ASSERT_TRUE(settle([&] { return converged(teacher, student) && strokes(student) == drawn; })) << failure();
  step(teacher, 39);
  ASSERT_TRUE(settle([&] {
    const auto now = strokes(student);
    return converged(teacher, student) && now.size() == 1 && now[0].width > drawn[0].width;
  })) << failure();
  step(teacher, 40);
  ASSERT_TRUE(settle([&] { return converged(teacher, student) && strokes(student).empty(); })) << failure();
  EXPECT_TRUE(failures_.empty()) << failure();
}

// A student who may edit materials still cannot arrange them: moving,
// resizing, dragging and removing the teacher's picture change nothing and
// queue no layout change; the teacher is refused the step.
TEST_F(RoomStepsTest, AnAuthorisedStudentCannotArrangeAMaterial) {
  auto [teacher, student] = pair();
  const Uuid id = place(teacher, published());
  ASSERT_TRUE(settle([&] { return scene(student).smoke_files().loaded == 1 && converged(teacher, student); }))
      << failure();
  const auto participant = student_record(teacher)["id"];
  with(teacher, [&](RoomView& v, RoomView::Context& cx) { v.set_permission(participant, "materials", true, cx); });
  ASSERT_TRUE(settle([&] { return scene(student).can_edit_materials && !read(teacher).record().state.busy; }));
  const auto placed = placement(teacher, id);

  step(student, 41);
  EXPECT_TRUE(failures_.empty()) << failure();
  ASSERT_TRUE(settle([&] { return converged(teacher, student); })) << failure();
  EXPECT_EQ(placement(teacher, id), placed);

  step(teacher, 41);
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0], "an authorized student");
}

}  // namespace
