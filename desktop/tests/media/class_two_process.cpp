// A whole class between two processes of the application: the development
// teacher and the development student each run the product window headless
// against the demo service, sign in with their buttons and enter the demo's
// running lesson; their calls go through the service's own Janus. Each
// sees the other's video in its classroom tile; the student raises a hand
// and sends a chat message, and the teacher's members and messages panels
// show both; the teacher ends the class through its dialog, and both calls
// stop. Every step is taken by element id, as a person would, and reads
// the views the windows draw; each prints its time ("CLASS_STEP").
//
// Runs only inside the private network that scripts/private-network makes;
// elsewhere it is skipped. The set-up of the two roles is class_roles'.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "media/class_roles.h"

namespace {

using class_roles::Role;
using workspace::room::RoomView;

constexpr const char* kStudentChat = "老师，我看到第三页了";

bool hand_of(const RoomView& view, const std::string& participant) {
  const auto& hands = view.state.room.value("hands", nlohmann::ordered_json::array());
  return hands.dump().find(participant) != std::string::npos;
}

bool has_message(const RoomView& view, std::string_view text) {
  for (const auto& message : view.state.messages) {
    if (message.value("text", std::string()) == text) return true;
  }
  return false;
}

// The student: sees the teacher, raises a hand, says something, and
// waits for the teacher to end the class.
toolkit::Task<void> student_script(Role& role) {
  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("sees-teacher-video", [&] { return role.sees_other_video(); }));
  ROLE_DO(role.click("hand"));
  const std::string me = workspace::room::own_id(role.room()->state);
  ROLE_STEP(role.wait("hand-committed", [&] { return hand_of(*role.room(), me) && !role.room()->state.busy; }));
  ROLE_DO(role.click("messages"));
  ROLE_STEP(role.wait("chat-open", [&] { return role.shows("room-messages"); }));
  ROLE_DO(role.click("text-field"));
  ROLE_DO(role.type(kStudentChat));
  ROLE_DO(role.click("send"));
  ROLE_STEP(role.wait("chat-committed", [&] { return has_message(*role.room(), kStudentChat); }));
  EXPECT_TRUE(role.room()->error.empty()) << role.room()->error;
  ROLE_STEP(role.wait("class-ended-call-stopped", [&] { return role.call_stopped(); }));
  EXPECT_TRUE(role.room()->smoke_quick().ended);
  role.mark("student-done");
}

// The teacher: sees the student, waits for the hand and the message in
// its panels, ends the class and stays until the student saw the end.
toolkit::Task<void> teacher_script(Role& role) {
  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("sees-student-video", [&] { return role.sees_other_video(); }));
  const auto student = [&]() -> std::string {
    const auto present = role.room()->present_student();
    return present && present->value("id", nlohmann::ordered_json()).is_string() ? (*present)["id"].get<std::string>()
                                                                                  : std::string();
  };
  ROLE_DO(role.click("members"));
  ROLE_STEP(role.wait("hand-in-members-panel", [&] {
    const std::string id = student();
    return role.shows("room-participants") && !id.empty() && hand_of(*role.room(), id);
  }));
  ROLE_DO(role.click("messages"));
  ROLE_STEP(role.wait("chat-in-messages-panel",
                      [&] { return role.shows("room-messages") && has_message(*role.room(), kStudentChat); }));
  ROLE_DO(role.click("end-session"));
  ROLE_STEP(role.wait("end-dialog", [&] { return role.shows("confirm-end"); }));
  ROLE_DO(role.click("confirm-end"));
  ROLE_STEP(role.wait("class-ended-call-stopped", [&] { return role.call_stopped(); }));
  // The room stays open for the student to hear the end.
  ROLE_STEP(role.wait("student-saw-the-end", [&] { return role.marked("student-done"); }));
}

TEST(ClassTwoProcess, TeacherAndStudentHoldAClassThroughTheServicesJanus) {
  if (!class_roles::in_private_network()) GTEST_SKIP() << "runs only in the test's private network";
  class_roles::run_class("ClassTwoProcess.*", "CLASS", {teacher_script, student_script},
                         [](const std::filesystem::path& shared) {
                           EXPECT_TRUE(std::filesystem::exists(shared / "student-done")) << "the student saw the class end";
                         });
}

}  // namespace
