// The session chrome the room view pushes into the classroom on every
// drawing, in its least form until the class window's chrome work arrives
// (debt): tiles, role, rights, stars and the raised hand from the room
// state; no status texts, no recording sizes, no call state.
#include <charconv>

#include "kit/json_access.h"
#include "workspace/room/room_view.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

bool flag(const ordered_json& record, const char* key) { return member_or_null(record, key) == true; }

bool raised(const ordered_json& room, const ordered_json& id) {
  const auto& hands = member_or_null(room, "hands");
  if (!hands.is_array() || id.is_null()) return false;
  for (const auto& hand : hands) {
    if (member_or_null(hand, "participantId") == id && member_or_null(hand, "raised") == true) return true;
  }
  return false;
}

std::uint64_t stars_of(const ordered_json& room, const ordered_json& id) {
  const auto& rewards = member_or_null(room, "rewards");
  if (!rewards.is_array() || id.is_null()) return 0;
  std::uint64_t total = 0;
  for (const auto& given : rewards) {
    if (member_or_null(given, "participantId") == id) total += star_count(member_or_null(given, "count"));
  }
  return total;
}

std::string media_user_of(const ordered_json& room, const ordered_json& id) {
  const auto& bindings = member_or_null(member_or_null(room, "mediaPlan"), "bindings");
  if (!bindings.is_array() || id.is_null()) return {};
  for (const auto& binding : bindings) {
    const auto& user = member_or_null(binding, "vendorUserId");
    if (member_or_null(binding, "participantId") == id && user.is_string()) return user.get<std::string>();
  }
  return {};
}

}  // namespace

std::uint64_t star_count(const ordered_json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (!value.is_string()) return 0;
  const auto& text = value.get_ref<const std::string&>();
  std::uint64_t count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc() && end == text.data() + text.size() ? count : 0;
}

classroom::SessionChrome RoomView::session_chrome() const {
  classroom::SessionChrome chrome;
  const ordered_json own = member_or_null(state.participant, "id");
  // The own record as the room's list shows it now, else the joined one.
  const ordered_json* me = &state.participant;
  const auto& participants = member_or_null(state.room, "participants");
  if (participants.is_array()) {
    for (const auto& entry : participants) {
      const auto& id = member_or_null(entry, "id");
      if (!own.is_null() && id == own) me = &entry;
      if (member_or_null(entry, "status") != "present") continue;
      classroom::Tile tile;
      tile.media_user = media_user_of(state.room, id);
      tile.participant_id = id.is_string() ? id.get<std::string>() : std::string();
      tile.is_teacher = member_or_null(entry, "role") == "teacher";
      tile.label = !own.is_null() && id == own ? "我" : tile.is_teacher ? "老师" : "学生";
      tile.stars = stars_of(state.room, id);
      tile.can_audio = flag(entry, "canPublishAudio");
      tile.can_video = flag(entry, "canPublishVideo");
      tile.can_operate = flag(entry, "canWriteBoard") && flag(entry, "canEditMaterials");
      tile.hand_raised = raised(state.room, id);
      chrome.tiles.push_back(std::move(tile));
    }
  }
  chrome.is_teacher = state.role() == "teacher";
  chrome.shared = !state.solo();
  chrome.connected = state.live;
  chrome.live = state.live && !state.busy && !state.ended();
  chrome.stars = stars_of(state.room, own);
  chrome.can_operate = chrome.is_teacher || (flag(*me, "canWriteBoard") && flag(*me, "canEditMaterials"));
  chrome.can_audio = flag(*me, "canPublishAudio");
  chrome.can_video = flag(*me, "canPublishVideo");
  chrome.can_share_screen = flag(*me, "canShareScreen");
  chrome.can_end = chrome.is_teacher && chrome.shared && chrome.live && state.in_class();
  chrome.members_open = panel == Panel::Members;
  chrome.messages_open = panel == Panel::Chat;
  if (!chrome.is_teacher && chrome.live && state.in_class()) chrome.hand_raised = raised(state.room, own);
  return chrome;
}

}  // namespace workspace::room
