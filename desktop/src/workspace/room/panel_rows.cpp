#include "workspace/room/panel_rows.h"

#include "kit/json_access.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

bool row_flag(const ordered_json& record, const char* key) { return member_or_null(record, key) == true; }

}  // namespace

bool room_live(const quro_core::control::room::State& state) { return state.live && !state.busy && !state.ended(); }

std::vector<MemberRow> member_rows(const quro_core::control::room::State& state, const StarTable& table,
                                   const std::optional<std::string>& selected) {
  std::vector<MemberRow> rows;
  const auto& all = member_or_null(state.room, "participants");
  if (!all.is_array()) return rows;
  const bool teacher = state.role() == "teacher";
  const bool live = room_live(state);
  const ordered_json& own = member_or_null(state.participant, "id");
  rows.reserve(all.size());
  for (const auto& entry : all) {
    MemberRow row;
    row.id = member_or_null(entry, "id");
    if (row.id.is_string()) row.id_text = row.id.get<std::string>();
    row.teacher = member_or_null(entry, "role") == "teacher";
    const bool present = member_or_null(entry, "status") == "present";
    row.name = row.teacher ? "老师" : "学生";
    if (!own.is_null() && row.id == own) row.name += "（我）";
    row.status = hand_raised(state.room, row.id) ? "正在举手" : present ? "在线" : "已离开";
    row.stars = stars_of(table, row.id);
    const bool student = member_or_null(entry, "role") == "student" && present;
    row.manageable = teacher && live && student;
    row.waiting = teacher && student && state.live && state.busy && !state.ended();
    row.expanded = selected && row.id.is_string() && *selected == row.id_text;
    row.operate = row_flag(entry, "canWriteBoard") && row_flag(entry, "canEditMaterials");
    row.audio = row_flag(entry, "canPublishAudio");
    row.video = row_flag(entry, "canPublishVideo");
    row.screen = row_flag(entry, "canShareScreen");
    rows.push_back(std::move(row));
  }
  return rows;
}

ChatLine chat_line(const ordered_json& message, const ordered_json& own_id) {
  ChatLine line;
  line.mine = !own_id.is_null() && member_or_null(message, "senderParticipantId") == own_id;
  line.label = line.mine ? "我" : "对方";
  const auto& text = member_or_null(message, "text");
  if (text.is_string()) line.text = text.get_ref<const std::string&>();
  return line;
}

}  // namespace workspace::room
