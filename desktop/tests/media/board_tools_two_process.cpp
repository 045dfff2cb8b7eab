// The classroom's board controls between two processes of the application:
// the development teacher and student in the demo's running lesson (the
// class set-up of class_roles), each pressing the classroom's own buttons.
//
// The student has no tools bar until the teacher gives the operation right
// through the room, and loses it when the right is taken back. The teacher
// picks a colour and a width in the pen options and draws: the student's
// board holds the stroke in that colour and width. "undo" and "redo" act on
// both boards. The teacher's text box, still being typed, is painted on the
// student's board with its typist. A web page opened through
// "add-material" → "web-link" → "web-open" lands on both boards alike (the
// headless windows show it through the board tests' stand-in pages).
//
// Each resting point is one side's final state handed to the other through
// the shared marks; the other side waits until it shows the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media/board_roles.h"
#include "media/class_materials.h"
#include "scene/board/board_natives.h"
#include "workspace/room/ink_live.h"
#include "testkit/cannot_run.h"

namespace {

using namespace std::chrono_literals;
using class_roles::agree;
using class_roles::at_rest;
using class_roles::cloud_of;
using class_roles::Ids;
using class_roles::on_board;
using class_roles::placements;
using class_roles::publish;
using class_roles::read_all;
using class_roles::Role;
namespace model = quro_core::scene::model;

constexpr const char* kTyped = "老师正在写";
constexpr const char* kAddress = "https://lesson.example.org/reading/one";
// The second colour and the fourth width of the pen options.
constexpr std::uint32_t kPickedColor = 0x78A9CF;
constexpr float kPickedWidth = 10;

const workspace::classroom::ClassroomView& classroom_of(Role& role) { return role.room()->record().classroom.read(role.app()); }

// Web materials on this side's board at `address`.
Ids web_pages(Role& role) {
  Ids out;
  for (const auto& object : role.board().model.doc.objects) {
    const auto* web = std::get_if<model::Web>(&object.content);
    if (web != nullptr && web->url == kAddress) out.insert(object.id);
  }
  return out;
}

// A role's window is headless: its board shows web pages through the
// stand-in pages of the board tests, never a native view.
void stand_in_web_pages(Role& role) {
  role.with_room([](workspace::room::RoomView& room, workspace::room::RoomView::Context& cx) {
    if (auto board = workspace::room::live_board(room.record().classroom.read(cx.app()))) {
      board->update(cx.app(), [](scene::Board& shown, toolkit::Context<scene::Board>&) {
        shown.web_native = &board_testing::fake_web_native();
      });
    }
  });
}

toolkit::Task<void> teacher_script(Role& role) {
  ROLE_STEP(role.enter());
  stand_in_web_pages(role);
  ROLE_STEP(role.wait("previews-open", [&] { return role.previews_open(); }));
  ROLE_STEP(role.wait("student-present", [&] { return role.room()->present_student().has_value(); }));
  ROLE_STEP(role.wait("student-without-tools", [&] { return role.marked("no-tools"); }));
  ROLE_STEP(role.set_student_operation(true));
  ROLE_STEP(role.wait("student-has-tools", [&] { return role.marked("has-tools"); }));
  const auto found = role.bounds_of("object-board");
  if (!found) {
    ADD_FAILURE() << "no board in the class window";
    co_return;
  }
  const toolkit::Bounds board = *found;

  // The pen, its second colour and fourth width, then a stroke: the press
  // on the board closes the options and still draws. The first click
  // takes the pen; the window drawn between its press and release closes
  // the options the press opened under the select tool, so a second
  // press on the pen, now current, opens them.
  ROLE_DO(role.click("pen"));
  ROLE_DO(role.click("pen"));
  ROLE_STEP(role.wait("pen-options", [&] { return role.shows(toolkit::ElementId("color", 1)); }));
  ROLE_DO(role.click(toolkit::ElementId("color", 1)));
  ROLE_DO(role.click(toolkit::ElementId("pen-width", 3)));
  EXPECT_EQ(role.board().model.pen_color(), kPickedColor);
  EXPECT_EQ(role.board().model.pen_width(), kPickedWidth);
  ROLE_DO(role.press(on_board(board, 100, 150)));
  for (int i = 1; i <= 12; ++i) {
    co_await role.pause(16ms);
    ROLE_DO(role.move(on_board(board, 100 + 12.0f * static_cast<float>(i), 150 + 4.0f * static_cast<float>(i % 3))));
  }
  ROLE_DO(role.release(on_board(board, 244, 150)));
  EXPECT_FALSE(classroom_of(role).menu) << "the press on the board closed the pen options";
  std::string drawn, undone, redone;
  ROLE_STEP(publish(role, "drawn", &drawn));
  EXPECT_NE(drawn.find("Ink {"), std::string::npos) << drawn;

  // "undo" takes the stroke off both boards, "redo" brings it back.
  ROLE_DO(role.click("undo"));
  ROLE_STEP(publish(role, "undone", &undone));
  EXPECT_EQ(undone, "");
  ROLE_DO(role.click("redo"));
  ROLE_STEP(publish(role, "redone", &redone));
  EXPECT_EQ(redone, drawn);

  // A text box being typed, open until the student's board painted it.
  ROLE_DO(role.click("text"));
  ROLE_DO(role.press(on_board(board, 600, 150)) && role.release(on_board(board, 600, 150)));
  ROLE_DO(role.type(kTyped));
  role.mark("typing");
  ROLE_STEP(role.wait("student-painted-typing", [&] { return role.marked("painted-typing"); }));
  ROLE_DO(role.click("select"));
  ROLE_STEP(role.wait("text-committed", [&] { return at_rest(role); }));

  ROLE_STEP(role.set_student_operation(false));
  ROLE_STEP(role.wait("student-lost-tools", [&] { return role.marked("lost-tools"); }));

  // A web page through the file panel's address entry.
  ROLE_DO(role.click("add-material"));
  ROLE_DO(role.click("web-link"));
  ROLE_DO(role.type(kAddress));
  ROLE_DO(role.click("web-open"));
  ROLE_STEP(role.wait("web-placed", [&] {
    const auto& scene = cloud_of(role);
    for (const auto& entry : scene.sending) {
      if (entry.error) {
        ADD_FAILURE() << entry.name << ": " << *entry.error;
        return true;
      }
    }
    const Ids pages = web_pages(role);
    return scene.sending.empty() && scene.inserted.empty() && scene.unsaved().empty() && pages.size() == 1 &&
           !placements(scene, pages).empty();
  }));
  EXPECT_FALSE(classroom_of(role).menu) << "the entry closed on success";
  EXPECT_EQ(classroom_of(role).web_error, "");
  const Ids pages = web_pages(role);
  ROLE_DO(pages.size() == 1);
  role.mark("web", placements(cloud_of(role), pages));
  ROLE_STEP(role.wait("student-shows-web", [&] { return role.marked("web-ok"); }));
}

toolkit::Task<void> student_script(Role& role) {
  ROLE_STEP(role.enter());
  stand_in_web_pages(role);
  // Once the class's first state came, a student without both rights has
  // no tools bar.
  ROLE_STEP(role.wait("chrome-without-right", [&] {
    const auto& chrome = classroom_of(role).chrome;
    return chrome && !chrome->can_operate && role.shows("object-board");
  }));
  EXPECT_FALSE(role.shows("board-tools"));
  role.mark("no-tools");
  ROLE_STEP(role.wait("shows-tools", [&] { return role.shows("board-tools") && role.shows("undo"); }));
  EXPECT_FALSE(role.shows("add-material")) << "a student sends no files";
  role.mark("has-tools");

  ROLE_STEP(agree(role, "drawn"));
  for (const auto& object : role.board().model.doc.objects) {
    if (const auto* ink = std::get_if<model::Ink>(&object.content)) {
      EXPECT_EQ(ink->color, kPickedColor) << "the teacher's colour";
      EXPECT_EQ(ink->width, kPickedWidth) << "the teacher's width";
    }
  }
  ROLE_STEP(agree(role, "undone"));
  ROLE_STEP(agree(role, "redone"));

  // The teacher's open text box: held, then painted here with its typist.
  const std::uint64_t painted_before = role.board().previews_painted;
  ROLE_STEP(role.wait("paints-typing", [&] {
    if (!role.marked("typing")) return false;
    bool held = false;
    for (const auto& remote : role.board().remote_texts) {
      const auto* text = std::get_if<model::Text>(&remote.object.content);
      held = held || (text != nullptr && text->text == kTyped && remote.typist == "老师");
    }
    // Finding an element draws the window when it changed.
    return held && role.shows("object-board") && role.board().previews_painted > painted_before;
  }));
  role.mark("painted-typing");

  ROLE_STEP(role.wait("loses-tools", [&] {
    const auto& chrome = classroom_of(role).chrome;
    return chrome && !chrome->can_operate && !role.shows("board-tools");
  }));
  EXPECT_EQ(role.board().model.tool(), scene::Tool::Select) << "without the right the tool falls back to select";
  role.mark("lost-tools");

  ROLE_STEP(role.wait("teacher-web", [&] { return role.marked("web"); }));
  const std::string teachers = read_all(role.shared("web"));
  const Ids ids = class_roles::ids_in(teachers);
  EXPECT_EQ(ids.size(), 1u);
  ROLE_STEP(role.wait("web-as-teacher", [&] {
    const Ids pages = web_pages(role);
    return pages == ids && placements(cloud_of(role), ids) == teachers;
  }));
  role.mark("web-ok");
}

TEST(BoardToolsTwoProcess, TheClassroomsBoardControlsActOnBothBoards) {
  if (!class_roles::in_private_network()) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  class_roles::run_class("BoardToolsTwoProcess.*", "TOOLS", {teacher_script, student_script},
                         [](const std::filesystem::path& shared) {
                           EXPECT_TRUE(std::filesystem::exists(shared / "web-ok")) << "the web page reached the student";
                         });
}

}  // namespace
