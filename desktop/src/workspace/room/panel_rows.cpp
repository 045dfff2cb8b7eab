/*
 * Turns the room's JSON state and chat messages into plain values for the panels to draw, reading
 * members through `member_or_null` so that a missing one falls through to a default. The member
 * rows and a single chat line are computed afresh from their arguments on each call. `ChatRows`
 * alone keeps state: parallel vectors with one entry per message, compared with the incoming
 * messages by `same_line` and extended or rebuilt by `update`. Its heights come from
 * `chat_row_estimate`, which needs just a byte count and a width, so texts need not be kept.
 */
#include "workspace/room/panel_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kit/json_access.h"
#include "toolkit/long_list.h"
#include "toolkit/style.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

// Compares with JSON true instead of converting, so a number 1, a text "true" or a missing member
// gives false and nothing throws.
bool row_flag(const ordered_json& record, const char* key) { return member_or_null(record, key) == true; }

// The length of a message's text, as `chat_line` shows it.
std::size_t text_bytes(const ordered_json& message) {
  const ordered_json& text = member_or_null(message, "text");
  return text.is_string() ? text.get_ref<const std::string&>().size() : 0;
}

}  // namespace

bool room_live(const quro_core::control::room::State& state) { return state.live && !state.busy && !state.ended(); }

std::vector<MemberRow> member_rows(const quro_core::control::room::State& state, const StarTable& table,
                                   const std::optional<std::string>& selected) {
  std::vector<MemberRow> rows;
  const auto& all = member_or_null(state.room, "participants");
  if (!all.is_array()) return rows;
  const bool teacher = state.role() == "teacher";
  const bool live = room_live(state);
  // Stays a reference into `state`; when it is null no row counts as the own one, since otherwise
  // a participant without an "id" would equal it.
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
    // A raised hand takes precedence over presence in the label, while the rights below still
    // depend on presence.
    row.status = hand_raised(state.room, row.id) ? "正在举手" : present ? "在线" : "已离开";
    row.stars = stars_of(table, row.id);
    const bool student = member_or_null(entry, "role") == "student" && present;
    // `manageable` and `waiting` are never both true: `live` requires that the room is not busy
    // and `waiting` that it is. A command sent for a present student therefore moves its row from
    // the first to the second until the answer comes.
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
  // Without the null check, a message lacking a sender would count as the own one whenever the own
  // id is unknown.
  line.mine = !own_id.is_null() && member_or_null(message, "senderParticipantId") == own_id;
  line.label = line.mine ? "我" : "对方";
  const auto& text = member_or_null(message, "text");
  // The view borrows the message's string, so the message must outlive the line and stay
  // unchanged.
  if (text.is_string()) line.text = text.get_ref<const std::string&>();
  return line;
}

bool carries_line(const std::vector<ordered_json>& messages, std::string_view id) {
  return std::any_of(messages.rbegin(), messages.rend(), [&](const ordered_json& message) {
    // A message whose "id" is no text never matches, not even an empty `id`.
    const ordered_json& line = member_or_null(message, "id");
    return line.is_string() && line.get_ref<const std::string&>() == id;
  });
}

// A 10 px label over a bubble of 13 px text, all at the default line
// height, in a panel of 16 px rems. It errs low (a narrow Latin letter at
// 13 px takes about 3 px a byte, Chinese text about 4.3), so that the rows
// built fill the view; the list stacks rows that turn out taller upward.
float chat_row_estimate(std::size_t bytes, float width) {
  constexpr float rem = 16;
  constexpr float bubble_padding = 0.75f * rem;
  constexpr float line = 13 * toolkit::kDefaultLineHeight;
  constexpr float fixed = 10 * toolkit::kDefaultLineHeight + 0.25f * rem + 2 * bubble_padding;
  constexpr float px_per_byte = 3;
  // At 24 px or less the padding leaves no room for text; the floor of 1 keeps the division below
  // from meeting zero or a negative width.
  const float wrap = std::max(1.0f, width - 2 * bubble_padding);
  // At width 324 the wrap is 300 px, so 250 bytes count as 750 px, or 2.5 lines, rounded up to 3.
  // An empty text still takes one line.
  const float lines = std::max(1.0f, std::ceil(static_cast<float>(bytes) * px_per_byte / wrap));
  return fixed + lines * line;
}

void ChatRows::update(const std::vector<ordered_json>& messages, float width) {
  std::size_t known = 0;
  const std::size_t common = std::min(ids_.size(), messages.size());
  while (known < common && same_line(messages[known], known)) ++known;
  // A later row may be known by its position, which depends on every line
  // before it: from a changed one on, all are worked out again.
  if (known < ids_.size()) {
    // Reached when a known line differs and also when the list became shorter: with 5 rows kept
    // and 3 messages given, at most 3 can match. The vectors and `seen_` must be emptied together,
    // since they share one index and the appending loop starts at `ids_.size()`.
    ids_.clear();
    estimates_.clear();
    id_texts_.clear();
    with_id_.clear();
    bytes_.clear();
    seen_.clear();
  }
  if (width != width_) {
    // Set before rows are appended, because the loop below estimates with `width_`. Rows already
    // kept are measured again from their byte counts, without reading the messages.
    width_ = width;
    for (std::size_t i = 0; i < estimates_.size(); ++i) estimates_[i] = chat_row_estimate(bytes_[i], width_);
  }
  for (std::size_t index = ids_.size(); index < messages.size(); ++index) {
    const ordered_json& id = member_or_null(messages[index], "id");
    const bool with_id = id.is_string();
    std::uint64_t row = with_id ? toolkit::row_id(id.get_ref<const std::string&>()) : 0;
    // The first message with an "id" keeps the row id made from it. If messages 0 and 4 both carry
    // "a", the insert fails for the second, which gets the row id of "message 4" with its control
    // byte prefix.
    if (!with_id || !seen_.insert(row).second) {
      row = toolkit::row_id(fmt::format("\x01message {}", index));
      seen_.insert(row);
    }
    ids_.push_back(row);
    id_texts_.push_back(with_id ? id.get_ref<const std::string&>() : std::string());
    with_id_.push_back(with_id);
    bytes_.push_back(text_bytes(messages[index]));
    estimates_.push_back(chat_row_estimate(bytes_.back(), width_));
  }
}

bool ChatRows::same_line(const ordered_json& message, std::size_t index) const {
  const ordered_json& id = member_or_null(message, "id");
  // Compares just what a row is made from: the id and the byte length. A text replaced by another
  // of equal length counts as the same line, and its estimate would be the same too. `index` must
  // be below the number of rows kept.
  if (id.is_string() != with_id_[index]) return false;
  if (id.is_string() && id.get_ref<const std::string&>() != id_texts_[index]) return false;
  return text_bytes(message) == bytes_[index];
}

}  // namespace workspace::room
