// The shared whiteboard between two processes of the application: the
// development teacher and student in the demo's running lesson (the class
// set-up of class_roles), their previews over the call's event channels
// through the service's Janus and their edits through the room document.
//
// The teacher draws on the classroom's board through its pointer events,
// moves the pen, erases and types; the student's board holds each of them
// while the teacher's gesture is still open, so before anything could be
// saved. The student's board follows the teacher's scroll and zoom. At
// each resting point both boards' ink and texts dump to the same bytes:
// after the strokes, the eraser, its undo and redo, the teacher's text and
// the student's own text.
//
// The figure: from the teacher's board taking a pointer sample of its
// stroke until the student's board holds that point, p50 and p95
// ("BOARD_FIGURE"), with how long the teacher's events took (the driver
// draws the whole window before each). Both processes read the same
// monotonic clock; the student looks every 2 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "media/board_roles.h"
#include "scene/model/describe.h"
#include "scene/viewport.h"
#include "workspace/room/pdf_live.h"
#include "testkit/cannot_run.h"

namespace {

using namespace std::chrono_literals;
using class_roles::agree;
using class_roles::at_rest;
using class_roles::board_dump;
using class_roles::on_board;
using class_roles::publish;
using class_roles::Role;
using class_roles::read_all;
namespace model = quro_core::scene::model;

constexpr const char* kTeacherText = "老师写的字";
constexpr const char* kStudentText = "学生写的字";
// Pointer samples per measured stroke, one every 16 ms.
constexpr int kSamples = 40;
// What the student writes for a stroke its document holds.
constexpr float kSettled = 1e9f;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(class_roles::Clock::now().time_since_epoch()).count();
}

std::size_t count_of(const std::string& dump, const char* kind) {
  std::size_t count = 0;
  for (std::size_t at = dump.find(kind); at != std::string::npos; at = dump.find(kind, at + 1)) ++count;
  return count;
}

// A press and release at a point of the board, as a click.
bool click(Role& role, const toolkit::Bounds& board, float x, float y) {
  return role.press(on_board(board, x, y)) && role.release(on_board(board, x, y));
}

// Where the class window draws the board; a failure of the test when it
// draws none.
std::optional<toolkit::Bounds> board_of(Role& role) {
  auto found = role.bounds_of("object-board");
  if (!found) ADD_FAILURE() << "no board in the class window";
  return found;
}

const model::gesture::Stroke* drawing(Role& role) {
  return std::get_if<model::gesture::Stroke>(&role.board().model.gesture());
}

// Draws one stroke of `kSamples` pointer samples 16 ms apart from (x, y)
// to the right, writing each sample's point and time; the pen stays down.
toolkit::Task<bool> draw(Role& role, const toolkit::Bounds& board, float x, float y, std::ofstream& samples) {
  if (!role.press(on_board(board, x, y))) co_return false;
  for (int i = 1; i <= kSamples; ++i) {
    co_await role.pause(16ms);
    const long long sent = now_ns();
    if (!role.move(on_board(board, x + 6.0f * static_cast<float>(i), y + 8.0f * std::sin(static_cast<float>(i) / 6.0f)))) {
      co_return false;
    }
    // The board holds the sample from here on; the time before includes
    // the driver's drawing of the window ahead of the event.
    const long long held = now_ns();
    const auto* stroke = drawing(role);
    if (stroke == nullptr || stroke->points.empty()) {
      ADD_FAILURE() << "the teacher's board draws no stroke";
      co_return false;
    }
    samples << stroke->id.to_string() << " " << stroke->points.back().x << " " << held << " " << held - sent << "\n";
  }
  samples.flush();
  co_return true;
}

toolkit::Task<void> teacher_script(Role& role) {
  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("previews-open", [&] { return role.previews_open(); }));
  ROLE_STEP(role.wait("student-present", [&] { return role.room()->present_student().has_value(); }));
  // The student may operate the board (write and edit materials): the
  // board's tool keys, "t" among them, need both rights.
  ROLE_STEP(role.set_student_operation(true));
  role.mark("teacher-ready");
  ROLE_STEP(role.wait("student-ready", [&] { return role.marked("student-ready"); }));
  const auto found = board_of(role);
  if (!found) co_return;
  const toolkit::Bounds board = *found;

  // A press on the empty board gives it the keys; "p" takes the pen.
  ROLE_DO(click(role, board, 40, 40));
  ROLE_DO(role.keys("p"));
  std::ofstream samples(role.shared("teacher-samples"));
  // The first stroke stays open until the student saw it live.
  ROLE_STEP(draw(role, board, 100, 150, samples));
  role.mark("stroke-open");
  ROLE_STEP(role.wait("student-saw-stroke", [&] { return role.marked("saw-stroke"); }));
  ROLE_DO(role.release(on_board(board, 100 + 6.0f * kSamples, 150)));
  ROLE_STEP(draw(role, board, 100, 300, samples));
  ROLE_DO(role.release(on_board(board, 100 + 6.0f * kSamples, 300)));
  role.mark("strokes-done");
  std::string strokes, erased, undone, redone;
  ROLE_STEP(publish(role, "strokes", &strokes));
  EXPECT_EQ(count_of(strokes, "Ink {"), 2u) << strokes;

  // The pen hovers: its pointer, not a stroke.
  ROLE_DO(role.move(on_board(board, 500, 500)));
  ROLE_STEP(role.wait("student-saw-pen", [&] {
    (void)role.move(on_board(board, 500, 500));
    return role.marked("saw-pen");
  }));

  // The eraser across the second stroke, held until the student saw its trail.
  ROLE_DO(role.keys("e"));
  ROLE_DO(role.press(on_board(board, 250, 260)));
  for (int i = 1; i <= 10; ++i) {
    co_await role.pause(16ms);
    ROLE_DO(role.move(on_board(board, 250, 260 + 8.0f * static_cast<float>(i))));
  }
  role.mark("erasing");
  ROLE_STEP(role.wait("student-saw-trail", [&] { return role.marked("saw-trail"); }));
  ROLE_DO(role.release(on_board(board, 250, 340)));
  ROLE_STEP(publish(role, "erased", &erased));
  // The second stroke is cut in two.
  EXPECT_EQ(count_of(erased, "Ink {"), 3u) << erased;

  // Undo brings the erased ink back on both boards, redo erases it again.
  ROLE_DO(role.keys("ctrl-z"));
  ROLE_STEP(publish(role, "undone", &undone));
  EXPECT_EQ(undone, strokes);
  ROLE_DO(role.keys("ctrl-shift-z"));
  ROLE_STEP(publish(role, "redone", &redone));
  EXPECT_EQ(count_of(redone, "Ink {"), 3u) << redone;

  // Typing in a new text box, open until the student saw the text live;
  // a press on the empty board ends it.
  ROLE_DO(role.keys("t"));
  ROLE_DO(click(role, board, 600, 150));
  ROLE_DO(role.type(kTeacherText));
  role.mark("typing");
  ROLE_STEP(role.wait("student-saw-typing", [&] { return role.marked("saw-typing"); }));
  ROLE_DO(click(role, board, 40, 600));
  ROLE_STEP(publish(role, "teacher-text"));

  // The student's own text reaches this board.
  role.mark("student-turn");
  ROLE_STEP(agree(role, "student-text"));

  // Scroll and zoom: the student's board follows this view.
  const toolkit::Point middle = on_board(board, board.size.width / 2, board.size.height / 2);
  ROLE_DO(role.inject(toolkit::ScrollWheelEvent{.position = middle, .delta = {0, 120}, .unit = toolkit::ScrollUnit::Pixels, .modifiers = {}}));
  ROLE_DO(role.inject(toolkit::ScrollWheelEvent{.position = middle, .delta = {0, -100}, .unit = toolkit::ScrollUnit::Pixels, .modifiers = {.control = true, .alt = false, .shift = false, .platform = false, .function = false}}));
  const auto* room = role.room();
  ROLE_STEP(role.wait("view-shared", [&] {
    const auto shared = workspace::room::pdf_live::shared_viewport(room->record().state);
    const auto visible = workspace::room::pdf_live::visible_rect(role.board().model);
    return shared && shared->x == visible.x && shared->y == visible.y && shared->width == visible.width &&
           shared->height == visible.height;
  }));
  const auto view = workspace::room::pdf_live::visible_rect(role.board().model);
  EXPECT_NE(role.board().model.zoom(), 1.0f) << "the teacher's board zoomed";
  char line[160];
  std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g\n", view.x, view.y, view.width, view.height);
  role.mark("teacher-view", line);
  ROLE_STEP(role.wait("student-followed", [&] { return role.marked("followed"); }));
  role.mark("teacher-final", board_dump(role.board()));
  ROLE_STEP(role.wait("student-done", [&] { return role.marked("student-final"); }));
}

// The student's side of the measured strokes: every 2 ms, the newest point
// of each live stroke the board holds, written when it moved on.
toolkit::Task<bool> watch_strokes(Role& role) {
  std::ofstream seen(role.shared("student-seen"));
  std::map<std::string, float> newest;
  bool saw_open = false;
  // Until the teacher's strokes ended and their last samples arrived (or
  // three seconds after the end).
  std::optional<class_roles::Clock::time_point> ended;
  const auto all_arrived = [&] {
    std::map<std::string, float> last;
    std::ifstream samples(role.shared("teacher-samples"));
    std::string id;
    float x = 0;
    long long at = 0, drawn = 0;
    while (samples >> id >> x >> at >> drawn) last[id] = x;
    for (const auto& [stroke, x_last] : last) {
      auto found = newest.find(stroke);
      if (found == newest.end() || found->second < x_last - 0.01f) return false;
    }
    return !last.empty();
  };
  while (!ended || (class_roles::Clock::now() - *ended < 3s && !all_arrived())) {
    if (!ended && role.marked("strokes-done")) ended = class_roles::Clock::now();
    co_await role.pause(2ms);
    const long long at = now_ns();
    const auto& board = role.board();
    // A stroke the document already holds is settled here: its preview
    // is gone, the whole stroke is shown.
    for (auto& [id, x] : newest) {
      const auto parsed = quro_core::kit::Uuid::parse(id);
      if (x < kSettled && parsed && board.model.doc.get(*parsed) != nullptr) {
        x = kSettled;
        seen << id << " " << x << " " << at << "\n";
      }
    }
    for (const auto& remote : board.remote_inks) {
      if (remote.preview.points.empty()) continue;
      const std::string id = remote.preview.stroke.to_string();
      const float x = remote.preview.points.back().x;
      auto found = newest.find(id);
      if (found == newest.end() || x > found->second) {
        newest[id] = x;
        seen << id << " " << x << " " << at << "\n";
      }
      // The teacher's first stroke is open: held here before any save.
      if (!saw_open && role.marked("stroke-open") && !remote.preview.finished &&
          board.model.doc.get(remote.preview.stroke) == nullptr) {
        saw_open = true;
        role.report("sees-live-stroke-before-save", class_roles::Clock::now());
        role.mark("saw-stroke");
      }
    }
  }
  seen.flush();
  EXPECT_TRUE(saw_open) << "the student's board held the teacher's open stroke";
  co_return saw_open;
}

toolkit::Task<void> student_script(Role& role) {
  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("previews-open", [&] { return role.previews_open(); }));
  ROLE_STEP(role.wait("teacher-ready", [&] { return role.marked("teacher-ready"); }));
  ROLE_STEP(role.wait("may-write", [&] { return role.room()->record().state.participant.value("canWriteBoard", false); }));
  role.mark("student-ready");

  ROLE_STEP(watch_strokes(role));
  ROLE_STEP(agree(role, "strokes"));
  EXPECT_EQ(count_of(board_dump(role.board()), "Ink {"), 2u) << board_dump(role.board());

  ROLE_STEP(role.wait("sees-teacher-pen", [&] {
    for (const auto& pen : role.board().remote_pens) {
      if (pen.who == "老师" && !pen.eraser) return true;
    }
    return false;
  }));
  role.mark("saw-pen");

  ROLE_STEP(role.wait("sees-eraser-trail", [&] {
    if (!role.marked("erasing")) return false;
    for (const auto& remote : role.board().ink.remote_trails) {
      if (!remote.finished && !remote.trail.points().empty()) return true;
    }
    return false;
  }));
  role.mark("saw-trail");
  ROLE_STEP(agree(role, "erased"));
  ROLE_STEP(agree(role, "undone"));
  ROLE_STEP(agree(role, "redone"));

  ROLE_STEP(role.wait("sees-typing", [&] {
    if (!role.marked("typing")) return false;
    for (const auto& remote : role.board().remote_texts) {
      const auto* text = std::get_if<model::Text>(&remote.object.content);
      if (text != nullptr && text->text == kTeacherText && remote.typist == "老师" &&
          role.board().model.doc.get(remote.object.id) == nullptr) {
        return true;
      }
    }
    return false;
  }));
  role.mark("saw-typing");
  ROLE_STEP(agree(role, "teacher-text"));

  // The student types a text of its own.
  ROLE_STEP(role.wait("student-turn", [&] { return role.marked("student-turn"); }));
  const auto found = board_of(role);
  if (!found) co_return;
  const toolkit::Bounds board = *found;
  ROLE_DO(click(role, board, 40, 40));
  ROLE_DO(role.keys("t"));
  ROLE_DO(click(role, board, 600, 450));
  ROLE_DO(role.type(kStudentText));
  ROLE_DO(click(role, board, 40, 600));
  ROLE_STEP(publish(role, "student-text"));

  // The teacher's view, scrolled and zoomed, is shown here.
  ROLE_STEP(role.wait("follows-teacher-view", [&] {
    if (!role.marked("teacher-view")) return false;
    std::istringstream line(read_all(role.shared("teacher-view")));
    float x = 0, y = 0, width = 0, height = 0;
    line >> x >> y >> width >> height;
    const auto& shown = role.board().model;
    const auto shared = shown.shared_view();
    if (!shared || std::abs(shared->position.x - x) > 0.01f || std::abs(shared->position.y - y) > 0.01f ||
        std::abs(shared->size.x - width) > 0.01f || std::abs(shared->size.y - height) > 0.01f) {
      return false;
    }
    const auto fit = quro_core::scene::viewport::fitted(shown, *shared);
    return fit && std::abs(std::get<0>(*fit) - shown.pan().x) < 0.5f && std::abs(std::get<1>(*fit) - shown.pan().y) < 0.5f &&
           std::get<2>(*fit) == shown.zoom();
  }));
  role.mark("followed");
  ROLE_STEP(role.wait("teacher-final", [&] { return role.marked("teacher-final") && at_rest(role); }));
  role.mark("student-final", board_dump(role.board()));
}

// p-th percentile (nearest rank) of `values`, which it sorts.
double percentile(std::vector<double>& values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Each teacher sample until the first student line of its stroke that
// reached its point.
std::vector<double> latencies(const std::filesystem::path& shared) {
  struct Seen {
    float x;
    long long at;
  };
  std::map<std::string, std::vector<Seen>> seen;
  std::ifstream student(shared / "student-seen");
  std::string id;
  float x = 0;
  long long at = 0;
  while (student >> id >> x >> at) seen[id].push_back({x, at});
  std::vector<double> out;
  std::ifstream teacher(shared / "teacher-samples");
  long long drawn = 0;
  while (teacher >> id >> x >> at >> drawn) {
    for (const auto& line : seen[id]) {
      if (line.x >= x - 0.01f) {
        out.push_back(static_cast<double>(line.at - at) / 1e6);
        break;
      }
    }
  }
  return out;
}

// How long the teacher's pointer events took to reach the board, the
// driver's drawing of the window included (median, ms).
// The time between two samples of one stroke on the teacher's side: the
// script asks for 16 ms; what it takes more is the teacher's loop being busy.
double step_median(const std::filesystem::path& shared) {
  std::vector<double> steps;
  std::ifstream teacher(shared / "teacher-samples");
  std::string id, last_id;
  float x = 0;
  long long at = 0, drawn = 0, last_at = 0;
  while (teacher >> id >> x >> at >> drawn) {
    if (id == last_id) steps.push_back(static_cast<double>(at - last_at) / 1e6);
    last_id = id;
    last_at = at;
  }
  return steps.empty() ? 0 : percentile(steps, 50);
}

double event_median(const std::filesystem::path& shared) {
  std::vector<double> took;
  std::ifstream teacher(shared / "teacher-samples");
  std::string id;
  float x = 0;
  long long at = 0, drawn = 0;
  while (teacher >> id >> x >> at >> drawn) took.push_back(static_cast<double>(drawn) / 1e6);
  return took.empty() ? 0 : percentile(took, 50);
}

TEST(BoardTwoProcess, TheTeachersBoardIsLiveOnTheStudentsAndBothSettleAlike) {
  if (!class_roles::in_private_network()) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  class_roles::run_class("BoardTwoProcess.*", "BOARD", {teacher_script, student_script},
                         [](const std::filesystem::path& shared) {
                           const std::string teacher = read_all(shared / "teacher-final");
                           const std::string student = read_all(shared / "student-final");
                           EXPECT_FALSE(teacher.empty());
                           EXPECT_EQ(teacher, student) << "both boards' ink and texts at rest";
                           EXPECT_NE(teacher.find(kTeacherText), std::string::npos);
                           EXPECT_NE(teacher.find(kStudentText), std::string::npos);
                           auto measured = latencies(shared);
                           // Every sample of both strokes reached the student.
                           EXPECT_EQ(measured.size(), 2u * kSamples);
                           if (measured.empty()) return;
                           const double p50 = percentile(measured, 50);
                           const double p95 = percentile(measured, 95);
                           std::fprintf(stderr,
                                        "BOARD_FIGURE stroke_preview_ms samples=%zu p50=%.1f p95=%.1f max=%.1f "
                                        "teacher_event_ms_median=%.1f teacher_step_ms_median=%.1f\n",
                                        measured.size(), p50, p95, measured.back(), event_median(shared),
                                        step_median(shared));
                         });
}

}  // namespace
