// A whole class between two processes of the application: the development
// teacher and the development student each run the product window headless
// against the demo service, sign in with their buttons and enter the demo's
// running lesson; their calls go through the service's own Janus. Each
// sees the other's video in its classroom tile; the student raises a hand
// and sends a chat message, and the teacher's members and messages panels
// show both; the teacher ends the class through its dialog, and both calls
// stop. Every step is taken by element id, as a person would, and reads
// the views the windows draw; each prints its time ("CLASS_STEP"). The
// teacher also sees the hand on the student's camera tile, grants the
// student the board from that tile's buttons (the student's board tools
// come on), and samples the class window's picture: the bars, and the
// student's tile changing as the video runs. From the student's row of the
// members panel the teacher then gives a star, turns the student's
// microphone off, and takes the board back and gives it again; the
// student's chrome shows the star, the board and no microphone, and after
// the end its banner names the star. Before all that the student opens
// its device check card over the call: connected, its own camera moving in
// the preview; it mutes the microphone from the card, the teacher's call
// hears the sound go, and the student turns it on again (the teacher's
// call hears it come back) and enters the classroom.
//
// Runs only inside the private network that scripts/private-network makes;
// elsewhere it is skipped. The set-up of the two roles is class_roles'.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/class_roles.h"
#include "realtime/core.h"
#include "toolkit/raster.h"
#include "workspace/room/device_check.h"
#include "testkit/cannot_run.h"

namespace {

using class_roles::Role;
using workspace::room::RoomView;

constexpr const char* kStudentChat = "老师，我看到第三页了";

bool hand_of(const RoomView& view, const std::string& participant) {
  const auto& hands = view.record().state.room.value("hands", nlohmann::ordered_json::array());
  return hands.dump().find(participant) != std::string::npos;
}

// The student's tile in the teacher's chrome.
const workspace::classroom::Tile* tile_of(Role& role, const std::string& participant) {
  const auto& chrome = role.room()->record().classroom.read(role.app()).chrome;
  if (!chrome || participant.empty()) return nullptr;
  for (const auto& tile : chrome->tiles) {
    if (tile.participant_id == participant) return &tile;
  }
  return nullptr;
}

std::uint32_t colour_at(const toolkit::Raster& picture, float x, float y) {
  return picture.pixel(static_cast<int>(x), static_cast<int>(y)).to_rgba32() & 0xFFFFFF00u;
}
std::uint32_t rgb_of(std::uint32_t rgb) { return toolkit::rgb(rgb).to_rgba32() & 0xFFFFFF00u; }

// The teacher's class window as drawn: the top bar 40 px in its colour
// with its bottom line, the bottom bar 48 px, and the student's tile
// 12 px into the board area, 220 × 124, its pixels changing.
toolkit::Task<bool> sample_window(Role& role) {
  auto window = role.class_window();
  const auto n = role.other_tile();
  const auto bar = role.bounds_of("classroom-top-bar");
  const auto bottom = role.bounds_of("classroom-bottom-bar");
  const auto area = role.bounds_of("object-drop-target");
  if (!window || !n || !bar || !bottom || !area) {
    ADD_FAILURE() << "the class window lacks its rows or the student's tile";
    co_return false;
  }
  const auto tile = role.bounds_of(toolkit::ElementId("camera", *n));
  if (!tile) {
    ADD_FAILURE() << "no tile";
    co_return false;
  }
  EXPECT_EQ(bar->size.height, 40);
  EXPECT_EQ(bottom->size.height, 48);
  EXPECT_EQ(tile->origin.x - area->origin.x, 12);
  EXPECT_EQ(tile->size.width, 220);
  EXPECT_EQ(tile->size.height, 124);
  auto first = toolkit::Driver(role.app(), *window).screenshot();
  if (!first) {
    ADD_FAILURE() << first.error();
    co_return false;
  }
  const float middle = bar->origin.x + bar->size.width / 2;
  EXPECT_EQ(colour_at(*first, middle, bar->origin.y + 20), rgb_of(0x24282D));
  EXPECT_EQ(colour_at(*first, middle, bar->origin.y + 39), rgb_of(0x393C3C));
  EXPECT_EQ(colour_at(*first, middle, bottom->origin.y), rgb_of(0x393C3C));
  EXPECT_EQ(colour_at(*first, middle, bottom->origin.y + 24), rgb_of(0x24282D));
  // The test picture moves: some pixel of the tile changes within a few seconds.
  auto tile_pixels = [&](const toolkit::Raster& picture) {
    std::vector<std::uint32_t> pixels;
    for (float y = tile->origin.y + 10; y < tile->origin.y + tile->size.height - 10; y += 9) {
      for (float x = tile->origin.x + 10; x < tile->origin.x + tile->size.width - 10; x += 9) pixels.push_back(colour_at(picture, x, y));
    }
    return pixels;
  };
  const auto before = tile_pixels(*first);
  const bool changed = co_await role.wait("tile-pixels-change", [&] {
    auto later = toolkit::Driver(role.app(), *window).screenshot();
    return later && tile_pixels(*later) != before;
  });
  co_return changed;
}

// The student's row in the teacher's members panel: its place in the
// room's "participants".
std::optional<std::uint64_t> row_of(const RoomView& view, const std::string& participant) {
  const auto& all = view.record().state.room.value("participants", nlohmann::ordered_json::array());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].value("id", nlohmann::ordered_json()) == participant) return i;
  }
  return std::nullopt;
}

nlohmann::ordered_json record_of(const RoomView& view, const std::string& participant) {
  const auto n = row_of(view, participant);
  return n ? view.record().state.room["participants"][*n] : nlohmann::ordered_json();
}

bool has_message(const RoomView& view, std::string_view text) {
  for (const auto& message : view.record().state.messages) {
    if (message.value("text", std::string()) == text) return true;
  }
  return false;
}

// What the student's device check card says this frame, read as the card
// reads it.
workspace::room::CheckLines card_lines(Role& role) {
  const RoomView& view = *role.room();
  auto read = workspace::room::read_check_call(view.record().media.read(role.app()), view.record().tag);
  workspace::room::CheckInputs inputs;
  inputs.call = std::move(read.call);
  inputs.selection_missing = read.selection_missing;
  inputs.preview = read.preview != nullptr;
  inputs.grant_pending = view.record().grant_pending;
  inputs.media_wanted = view.record().media_wanted;
  inputs.connected = view.record().state.live;
  inputs.speaker_tested = view.record().speaker_tested;
  return workspace::room::check_lines(inputs);
}

// The student's device check card over the call: connected, the own camera
// fine and moving in the preview, the microphone muted from the card and on
// again, then into the classroom.
toolkit::Task<bool> device_check(Role& role) {
  role.with_room([](RoomView& view, RoomView::Context&) { view.open_device_check(); });
  ROLE_STEP_OR_FALSE(role.wait("check-card-connected", [&] {
    const auto lines = card_lines(role);
    return role.shows("check-card") && lines.header == "音视频已连接" && lines.camera.text == "画面正常" &&
           role.shows("check-mic");
  }));
  auto window = role.class_window();
  const auto box = role.bounds_of("check-preview");
  if (!window || !box) {
    ADD_FAILURE() << "the card lacks its preview";
    co_return false;
  }
  EXPECT_EQ(box->size.width, 288);
  EXPECT_EQ(box->size.height, 162);
  auto preview_pixels = [&](const toolkit::Raster& picture) {
    std::vector<std::uint32_t> pixels;
    for (float y = box->origin.y + 6; y < box->origin.y + box->size.height - 6; y += 8) {
      for (float x = box->origin.x + 6; x < box->origin.x + box->size.width - 6; x += 8) pixels.push_back(colour_at(picture, x, y));
    }
    return pixels;
  };
  auto first = toolkit::Driver(role.app(), *window).screenshot();
  if (!first) {
    ADD_FAILURE() << first.error();
    co_return false;
  }
  const auto before = preview_pixels(*first);
  ROLE_STEP_OR_FALSE(role.wait("check-preview-moves", [&] {
    auto later = toolkit::Driver(role.app(), *window).screenshot();
    return later && preview_pixels(*later) != before;
  }));
  if (!role.click("check-mic")) co_return false;
  ROLE_STEP_OR_FALSE(role.wait("check-mic-muted", [&] {
    const auto lines = card_lines(role);
    return !lines.mic_on && lines.microphone.text == "已静音";
  }));
  role.mark("student-muted");
  ROLE_STEP_OR_FALSE(role.wait("teacher-heard-the-mute", [&] { return role.marked("teacher-heard-mute"); }));
  // The teacher's later steps take the microphone right from a student
  // whose microphone is on, as it was before the card.
  if (!role.click("check-mic")) co_return false;
  ROLE_STEP_OR_FALSE(role.wait("check-mic-on", [&] { return card_lines(role).mic_on; }));
  role.mark("student-unmuted");
  if (!role.click("enter-classroom")) co_return false;
  co_return co_await role.wait("check-card-gone",
                               [&] { return !role.room()->record().device_check && !role.shows("check-card"); });
}

// The student: sees the teacher, raises a hand, says something, and
// waits for the teacher to end the class.
toolkit::Task<void> student_script(Role& role) {
  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("sees-teacher-video", [&] { return role.sees_other_video(); }));
  ROLE_STEP(device_check(role));
  ROLE_STEP(role.wait("board-tools-off", [&] { return !role.board().tools_enabled; }));
  ROLE_DO(role.click("hand"));
  const std::string me = workspace::room::own_id(role.room()->record().state);
  // A hand raised before this side's board is in step with the teacher's is
  // refused with a notice, which goes once it is; a person raises it again.
  bool told_to_wait = false;
  ROLE_STEP(role.wait("hand-committed", [&] {
    const std::string& notice = role.room()->record().state.error;
    if (notice == quro_core::realtime::kWaitingForTeacher) {
      told_to_wait = true;
    } else if (told_to_wait && notice.empty()) {
      told_to_wait = false;
      (void)role.click("hand");
    }
    return hand_of(*role.room(), me) && !role.room()->record().state.busy;
  }));
  ROLE_DO(role.click("messages"));
  ROLE_STEP(role.wait("chat-open", [&] { return role.shows("room-messages"); }));
  ROLE_DO(role.click("text-field"));
  ROLE_DO(role.type(kStudentChat));
  ROLE_DO(role.click("send"));
  ROLE_STEP(role.wait("chat-committed", [&] { return has_message(*role.room(), kStudentChat); }));
  // The teacher grants the board from the student's camera tile.
  ROLE_STEP(role.wait("board-tools-on", [&] { return role.board().tools_enabled; }));
  // Then the members panel's star and rights, once the teacher's last one
  // has settled.
  ROLE_STEP(role.wait("star-board-no-microphone", [&] {
    const auto& chrome = role.room()->record().classroom.read(role.app()).chrome;
    return role.marked("rights-set") && chrome && chrome->stars == 1 && chrome->can_operate && !chrome->can_audio;
  }));
  EXPECT_TRUE(role.board().tools_enabled);
  EXPECT_TRUE(role.room()->record().error.empty()) << role.room()->record().error;
  ROLE_STEP(role.wait("class-ended-call-stopped", [&] { return role.call_stopped(); }));
  EXPECT_TRUE(role.room()->smoke_quick().ended);
  const auto summary = workspace::room::star_summary(role.room()->record().state, role.room()->stars());
  EXPECT_EQ(workspace::room::ended_text(summary), "本节课已结束 · 你本节课获得 1 颗小星星");
  role.mark("student-done");
}

// The teacher: sees the student, waits for the hand and the message in
// its panels, ends the class and stays until the student saw the end.
toolkit::Task<void> teacher_script(Role& role) {
  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("sees-student-video", [&] { return role.sees_other_video(); }));
  // The student mutes from the device check card and turns the sound on
  // again: both reach this side's call.
  const auto remote_audio = [&] {
    return workspace::room::read_check_call(role.room()->record().media.read(role.app()), role.room()->record().tag).call.remote_audio;
  };
  ROLE_STEP(role.wait("student-sound-off",
                      [&] { return role.marked("student-muted") && remote_audio() == std::optional<bool>(false); }));
  role.mark("teacher-heard-mute");
  ROLE_STEP(role.wait("student-sound-on",
                      [&] { return role.marked("student-unmuted") && remote_audio() == std::optional<bool>(true); }));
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
  ROLE_STEP(role.wait("hand-on-tile", [&] {
    const auto* tile = tile_of(role, student());
    return tile != nullptr && tile->hand_raised && role.other_tile().has_value();
  }));
  // The student's tile offers its buttons under the pointer.
  ROLE_STEP(role.wait("tile-actions", [&] {
    const auto n = role.other_tile();
    const auto bounds = n ? role.bounds_of(toolkit::ElementId("camera", *n)) : std::nullopt;
    if (bounds) (void)role.move({bounds->origin.x + 110, bounds->origin.y + 30});
    return role.shows("action-operation");
  }));
  ROLE_DO(role.click("action-operation"));
  ROLE_STEP(role.wait("operation-granted", [&] {
    const auto* tile = tile_of(role, student());
    return tile != nullptr && tile->can_operate;
  }));
  ROLE_STEP(sample_window(role));

  // The student's row of the members panel: a star, the microphone off
  // (the other rights stay), the board taken back and given again. Each
  // press waits for the room's answer: until then the row's controls wait.
  const std::string id = student();
  const auto n = row_of(*role.room(), id);
  if (!n) {
    ADD_FAILURE() << "the student has no row";
    co_return;
  }
  auto settled = [&] { return !role.room()->record().state.busy; };
  ROLE_DO(role.click(toolkit::ElementId("reward", *n)));
  ROLE_STEP(role.wait("star-given", [&] {
    return settled() && role.room()->smoke_stars() == 1 && role.shows(toolkit::ElementId("permissions", *n));
  }));
  ROLE_DO(role.click(toolkit::ElementId("permissions", *n)));
  ROLE_STEP(role.wait("rights-expanded", [&] { return role.shows(toolkit::ElementId("audio", *n)); }));
  const auto before = record_of(*role.room(), id);
  ROLE_DO(role.click(toolkit::ElementId("audio", *n)));
  ROLE_STEP(role.wait("microphone-withdrawn", [&] {
    return settled() && record_of(*role.room(), id)["canPublishAudio"] == false &&
           role.shows(toolkit::ElementId("student-operation", *n));
  }));
  for (const char* kept : {"canPublishVideo", "canShareScreen", "canWriteBoard", "canEditMaterials"}) {
    EXPECT_EQ(record_of(*role.room(), id)[kept], before[kept]) << kept;
  }
  ROLE_DO(role.click(toolkit::ElementId("student-operation", *n)));
  ROLE_STEP(role.wait("board-taken-back", [&] {
    const auto* tile = tile_of(role, id);
    return settled() && tile != nullptr && !tile->can_operate && role.shows(toolkit::ElementId("student-operation", *n));
  }));
  ROLE_DO(role.click(toolkit::ElementId("student-operation", *n)));
  ROLE_STEP(role.wait("board-given-again", [&] {
    const auto* tile = tile_of(role, id);
    return settled() && tile != nullptr && tile->can_operate && tile->stars == 1;
  }));
  role.mark("rights-set");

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
  if (!class_roles::in_private_network()) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  class_roles::run_class("ClassTwoProcess.*", "CLASS", {teacher_script, student_script},
                         [](const std::filesystem::path& shared) {
                           EXPECT_TRUE(std::filesystem::exists(shared / "student-done")) << "the student saw the class end";
                         });
}

}  // namespace
