// The hooks of the built-in checks. Ordinary use never calls them; a hook
// that cannot do its step fails the running check through `smoke_failure`.
#include "control/checks/memory_events.h"
#include "kit/json_access.h"
#include "workspace/checks/stop.h"
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

std::uint64_t hook_unsigned(const nlohmann::json& status, const char* key) {
  if (!status.is_object()) return 0;
  auto found = status.find(key);
  if (found == status.end()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return 0;
}

}  // namespace

void RoomView::fail_check(std::string message) const {
  if (smoke_failure) {
    smoke_failure(std::move(message));
    return;
  }
  checks::stop(message);
}

std::optional<ordered_json> RoomView::present_student() const {
  const auto& all = member_or_null(state.room, "participants");
  if (!all.is_array()) return std::nullopt;
  for (const auto& entry : all) {
    if (member_or_null(entry, "role") == "student" && member_or_null(entry, "status") == "present") return entry;
  }
  return std::nullopt;
}

void RoomView::smoke_pair(const toolkit::Entity<RoomView>& first, const toolkit::Entity<RoomView>& second,
                          toolkit::App& app) {
  first.update(app, [&](RoomView& one, Context&) {
    second.update(app, [&](RoomView& other, Context&) {
      auto pair = quro_core::control::checks::memory_pair(*one.connection, *other.connection);
      if (!pair) {
        one.fail_check(pair.error());
        return;
      }
      one.events = std::make_shared<quro_core::control::checks::MemoryEvents>(std::move(pair->first));
      other.events = std::make_shared<quro_core::control::checks::MemoryEvents>(std::move(pair->second));
    });
  });
}

QuickFacts RoomView::smoke_quick() const {
  QuickFacts facts{class_link, 0, state.ended(), state.role()};
  const auto& all = member_or_null(state.room, "participants");
  if (all.is_array()) {
    for (const auto& entry : all) {
      if (member_or_null(entry, "status") == "present") facts.present += 1;
    }
  }
  return facts;
}

bool RoomView::smoke_ready(toolkit::App& app) {
  if (!error.empty()) {
    fail_check("room UI: " + error);
    return false;
  }
  if (!state.error.empty()) {
    fail_check("room control: " + state.error);
    return false;
  }
  const auto& scene = cloud.read(app);
  if (!scene.smoke_ready()) return false;
  const auto revision = cloud_scene::scene_revision(state.scene);
  return revision && *revision == scene.revision;
}

void RoomView::smoke_end(Context& cx) { end_class(cx); }

void RoomView::smoke_step(std::uint32_t step, Context& cx) {
  switch (step) {
    case 27:
    case 62: {
      auto student = present_student();
      if (!student) {
        fail_check("a present student");
        return;
      }
      set_permission(member_or_null(*student, "id"), "operation", true, cx);
      return;
    }
    case 101:
      panel = panel == Panel::Members ? Panel::None : Panel::Members;
      cx.notify();
      return;
    case 102:
    case 103:
      panel = panel == Panel::Chat ? Panel::None : Panel::Chat;
      cx.notify();
      if (step == 103 && panel != Panel::None) fail_check("side panel still open");
      return;
    case 104:
      classroom.update(cx.app(), [](classroom::ClassroomView& screen, classroom::ClassroomView::Context& inner) {
        screen.menu = screen.menu == classroom::kImportMenu ? std::nullopt : std::optional<std::uint8_t>(classroom::kImportMenu);
        inner.notify();
      });
      return;
    default:
      cloud.update(cx.app(), [&](cloud_scene::CloudScene& scene, auto&) { scene.smoke_step(step); });
  }
}

void RoomView::smoke_reward(Context& cx) {
  auto student = present_student();
  if (!student || !member_or_null(*student, "id").is_string()) {
    fail_check("a present student");
    return;
  }
  reward(member_or_null(*student, "id").get<std::string>(), cx);
}

void RoomView::smoke_grant_ink(bool on, Context& cx) {
  auto student = present_student();
  if (!student) {
    fail_check("a present student");
    return;
  }
  set_permission(member_or_null(*student, "id"), "board", on, cx);
}

std::uint64_t RoomView::smoke_stars() const {
  const auto& rewards = member_or_null(state.room, "rewards");
  const auto& all = member_or_null(state.room, "participants");
  if (!rewards.is_array() || !all.is_array()) return 0;
  std::uint64_t total = 0;
  for (const auto& participant : all) {
    for (const auto& given : rewards) {
      if (member_or_null(given, "participantId") == member_or_null(participant, "id") &&
          !member_or_null(participant, "id").is_null()) {
        total += star_count(member_or_null(given, "count"));
      }
    }
  }
  return total;
}

void RoomView::smoke_expand_strip(Context& cx) {
  classroom.update(cx.app(), [](classroom::ClassroomView& screen, classroom::ClassroomView::Context& inner) {
    screen.strip_expanded = true;
    inner.notify();
  });
}

MediaSmokeState RoomView::media_smoke_state(const toolkit::App& app) const {
  const auto& session = media.read(app);
  MediaSmokeState read;
  read.phase = hook_unsigned(session.state, "phase");
  for (const auto& held : session.images) {
    if (held.source.participant != session.user) read.remote_frame = std::max(read.remote_frame, held.sequence);
  }
  read.decoded_audio_frames = hook_unsigned(session.state, "decodedAudioFrames");
  if (session.state.is_object()) {
    auto present = session.state.find("remotePresent");
    read.remote_present = present != session.state.end() && present->is_boolean() && present->get<bool>();
  }
  read.notice = media_notice;
  return read;
}

}  // namespace workspace::room
