/*
 * Derives what the class window shows around the board from the room's JSON record, the local
 * state and the window's own inputs. `build_chrome` puts it together: texts, participant tiles,
 * the notice line and which controls are offered. The star table is built apart by `star_table`
 * and passed in, so one table serves the tiles, the person's own count and the closing summary.
 * Nothing is stored here, and lookups tolerate absent members, which read as null, an empty array
 * or a default.
 */
#include "workspace/room/class_chrome.h"

#include <algorithm>

#include <fmt/format.h>

#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "realtime/document/number.h"
#include "workspace/room/call_notice.h"
#include "workspace/room/media_watch.h"
#include "workspace/room/recording.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::control::room::State;
using quro_core::kit::json_access::flag;
using quro_core::kit::json_access::member_or_null;

// An array member, else an empty array.
const ordered_json& chrome_array(const ordered_json& record, const char* key) {
  // Static, so that the reference returned for an absent or mistyped member outlives the call.
  static const ordered_json kEmpty = ordered_json::array();
  const auto& found = member_or_null(record, key);
  return found.is_array() ? found : kEmpty;
}


// Finds the media user bound to a participant in the room's media plan. The first binding for the
// participant decides, and the result is empty when there is none or its user is not a string.
std::string chrome_media_user(const ordered_json& room, const ordered_json& participant) {
  for (const auto& binding : chrome_array(member_or_null(room, "mediaPlan"), "bindings")) {
    if (member_or_null(binding, "participantId") != participant) continue;
    const auto& user = member_or_null(binding, "vendorUserId");
    return user.is_string() ? user.get<std::string>() : std::string();
  }
  return {};
}

bool is_own(const State& state, const ordered_json& participant) {
  const auto& own = member_or_null(state.participant, "id");
  // An absent id reads as null, and two nulls compare equal, so without this test a participant
  // lacking an id would pass for one's own.
  return !own.is_null() && participant == own;
}

// The hint of a participant who is not the teacher: what the board lets them
// do.
std::string_view access_hint(const ordered_json& me) {
  const bool write = flag(me, "canWriteBoard");
  const bool materials = flag(me, "canEditMaterials");
  if (write) return materials ? "老师已授权操作" : "可书写和打字";
  return materials ? "可操作课件" : "操作需老师授权";
}

// The running time counts from the session's clock origin; with an absent or unreadable origin
// only the words without a time are shown. An origin 12 minutes 5 seconds ago gives "上课中 12:05".
std::string class_clock(const State& state, quro_core::kit::WallTime now) {
  const auto& origin = member_or_null(member_or_null(state.room, "session"), "clockOrigin");
  if (!origin.is_string()) return "上课中";
  const auto parsed = quro_core::kit::parse_rfc3339(origin.get_ref<const std::string&>());
  if (!parsed) return "上课中";
  const auto since = std::chrono::time_point_cast<std::chrono::nanoseconds>(now) - parsed->instant;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  // A local clock that is behind the origin would give a negative time, which is shown as 00:00.
  return "上课中 " + clock_text(std::max(whole, std::chrono::seconds(0)));
}

std::uint64_t percent_of(const quro_core::control::recordings::Progress& progress) {
  // Whole per cents without overflow for any byte counts.
  __extension__ using Wide = unsigned __int128;
  // An unknown or empty total counts as 1 to avoid dividing by zero, so 0 of 0 gives 0%. Otherwise
  // the division drops the fraction: 2 of 3 bytes gives 66%.
  const std::uint64_t total = progress.total == 0 ? 1 : progress.total;
  return static_cast<std::uint64_t>(static_cast<Wide>(progress.done) * 100 / total);
}

std::string recording_suffix(bool teacher, const RecordingFacts& local) {
  // Students get one fixed text whatever the local facts say. For the teacher a running recording
  // hides an earlier failure, and a failure hides an upload's progress.
  if (!teacher) return "本节课录制中";
  if (local.running) return "录制中";
  if (local.failed) return "未能录制：" + local.error;
  if (local.upload) return fmt::format("录像上传中 {}%", percent_of(*local.upload));
  return {};
}

}  // namespace

// Builds one entry per listed participant, in the room's order, present or not. A participant
// without a reward record gets 0, and only the first matching record counts, so duplicates are not
// added up.
StarTable star_table(const ordered_json& room) {
  const auto& rewards = chrome_array(room, "rewards");
  StarTable table;
  for (const auto& participant : chrome_array(room, "participants")) {
    const auto& id = member_or_null(participant, "id");
    Star star{id, 0};
    for (const auto& reward : rewards) {
      if (member_or_null(reward, "participantId") != id) continue;
      star.count = quro_core::realtime::number(member_or_null(reward, "count"));
      break;
    }
    table.push_back(std::move(star));
  }
  return table;
}

std::uint64_t stars_of(const StarTable& table, const ordered_json& participant) {
  for (const auto& star : table) {
    if (star.participant == participant) return star.count;
  }
  return 0;
}

std::uint64_t total_stars(const StarTable& table) {
  std::uint64_t total = 0;
  for (const auto& star : table) total += star.count;
  return total;
}

bool hand_raised(const ordered_json& room, const ordered_json& participant) {
  for (const auto& hand : chrome_array(room, "hands")) {
    // Comparing with the JSON value `true` means that an absent member, a string or a number does
    // not raise the hand.
    if (member_or_null(hand, "participantId") == participant && member_or_null(hand, "raised") == true) return true;
  }
  return false;
}

std::size_t present_count(const ordered_json& room) {
  std::size_t present = 0;
  for (const auto& entry : chrome_array(room, "participants")) {
    if (member_or_null(entry, "status") == "present") present += 1;
  }
  return present;
}

// Prefers the room's entry for this person over the participant record in the state, which is the
// fallback when the id is absent or not listed. The reference points into `state`, so it must not
// be kept after the state changes or goes.
const ordered_json& own_record(const State& state) {
  const auto& own = member_or_null(state.participant, "id");
  if (own.is_null()) return state.participant;
  for (const auto& entry : chrome_array(state.room, "participants")) {
    if (member_or_null(entry, "id") == own) return entry;
  }
  return state.participant;
}

namespace {

// The tiles of the participants whose presence is `present`.
std::vector<classroom::Tile> tiles_of(const State& state, const StarTable& table, bool present) {
  std::vector<classroom::Tile> tiles;
  for (const auto& entry : chrome_array(state.room, "participants")) {
    // An entry without a status counts as not present, so each listed participant lands in exactly
    // one of the two tile lists.
    if ((member_or_null(entry, "status") == "present") != present) continue;
    const auto& id = member_or_null(entry, "id");
    classroom::Tile tile;
    tile.media_user = chrome_media_user(state.room, id);
    // The tile carries text, so an id that is not a string becomes empty here, while the lookups
    // around it still compare the JSON value itself.
    tile.participant_id = id.is_string() ? id.get<std::string>() : std::string();
    tile.is_teacher = member_or_null(entry, "role") == "teacher";
    tile.own = is_own(state, id);
    // Being one's own tile comes before the role, so a teacher sees "我" on their own tile, not
    // "老师".
    tile.label = tile.own ? "我" : tile.is_teacher ? "老师" : "学生";
    tile.stars = stars_of(table, id);
    tile.can_audio = flag(entry, "canPublishAudio");
    tile.can_video = flag(entry, "canPublishVideo");
    // Operating needs both the board and the materials permission; either one alone changes only
    // the hint given by `access_hint`.
    tile.can_operate = flag(entry, "canWriteBoard") && flag(entry, "canEditMaterials");
    tile.hand_raised = hand_raised(state.room, id);
    tiles.push_back(std::move(tile));
  }
  return tiles;
}

}  // namespace

std::vector<classroom::Tile> participant_tiles(const State& state, const StarTable& table) {
  return tiles_of(state, table, true);
}

std::vector<classroom::Tile> absent_tiles(const State& state, const StarTable& table) {
  return tiles_of(state, table, false);
}

std::string call_state_text(const State& state, const ChromeInputs& inputs) {
  // A solo class has no other side to call, and an ended one has no call left to wait for.
  if (state.solo() || state.ended()) return {};
  // The call's own words: a stall (the other side's media stopped, or the
  // media server does not answer) is being repaired by a new join.
  if (inputs.media_stalled) return std::string(kTileStalled);
  if (!inputs.media_in_room) return std::string(kConnecting);
  return std::string(kPeerCallAwaited);
}

std::vector<std::string> star_summary(const State& state, const StarTable& table) {
  std::vector<std::string> texts;
  // Filled only once a shared class is over, so callers can pass the result straight on at other
  // times and get no star text.
  if (!state.ended() || state.solo()) return texts;
  // Absent students are listed too, since stars earned stay theirs after leaving.
  for (const auto& entry : chrome_array(state.room, "participants")) {
    if (member_or_null(entry, "role") != "student") continue;
    const auto& id = member_or_null(entry, "id");
    const std::uint64_t count = stars_of(table, id);
    texts.push_back(is_own(state, id) ? fmt::format("你本节课获得 {} 颗小星星", count)
                                      : fmt::format("学生获得 {} 颗小星星", count));
  }
  return texts;
}

// Appends each part of the summary after a separator: one part for 3 stars gives "本节课已结束 · 学生获得 3
// 颗小星星". An empty summary leaves the bare sentence.
std::string ended_text(const std::vector<std::string>& summary) {
  std::string text = "本节课已结束";
  for (const auto& part : summary) {
    text += " · ";
    text += part;
  }
  return text;
}

std::string clock_text(std::chrono::seconds elapsed) {
  const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
  // Hours appear from 3600 seconds on and are not padded: 65 gives "01:05", 3599 gives "59:59" and
  // 3725 gives "1:02:05". Negative times were raised to 0 above.
  if (total < 3600) return fmt::format("{:02}:{:02}", total / 60, total % 60);
  return fmt::format("{}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
}

std::string phase_text(const State& state, const RecordingFacts& local, quro_core::kit::WallTime now) {
  const bool teacher = state.role() == "teacher";
  std::string text;
  // The order of these cases matters: solo comes before any talk of a link, and the end before a
  // lost connection, so that a link closed after the end does not read as being restored.
  if (state.solo()) {
    text = "只有你自己，不与他人同步";
  } else if (state.ended()) {
    text = "本节课已结束";
  } else if (!state.connected()) {
    text = "连接中断 · 正在恢复";
  } else if (state.in_class()) {
    text = class_clock(state, now);
  } else {
    text = "正在下课…";
  }
  // A teacher needs no permission hint, and after the end there is nothing left to operate. A
  // student in a solo class still gets one.
  if (!teacher && !state.ended()) {
    text += " · ";
    text += access_hint(own_record(state));
  }
  // Recording is mentioned only while the class is on and its session is marked as recorded. The
  // suffix may still be empty, for a teacher with nothing running, failed or uploading, and then
  // no separator is added.
  if (state.in_class() && recording::recorded(member_or_null(state.room, "session"))) {
    const std::string suffix = recording_suffix(teacher, local);
    if (!suffix.empty()) {
      text += " · ";
      text += suffix;
    }
  }
  return text;
}

namespace {

// The participants of `seen_present` the class now shows gone; none while
// this side's own link is lost (everyone else falls silent then: that is no
// leave of theirs), once the class is over or its connection closed.
std::vector<const ordered_json*> departed(const State& state, const std::set<std::string>& seen_present) {
  std::vector<const ordered_json*> gone;
  // Returns pointers into `state.room`, so the result is good only while the state stays
  // unchanged.
  if (!state.connected() || !state.in_class() || seen_present.empty()) return gone;
  for (const auto& entry : chrome_array(state.room, "participants")) {
    const ordered_json& id = member_or_null(entry, "id");
    // Someone who was never seen present, such as a student who has not come yet, is not reported
    // as having left.
    if (!id.is_string() || !seen_present.contains(id.get<std::string>())) continue;
    if (member_or_null(entry, "status") != "present") gone.push_back(&entry);
  }
  return gone;
}

}  // namespace

// When both a teacher and a student are gone, only the teacher's leaving is told. Any role other
// than teacher counts as a student here.
std::string departure_notice(const State& state, const std::set<std::string>& seen_present) {
  bool teacher_gone = false;
  bool student_gone = false;
  for (const ordered_json* entry : departed(state, seen_present)) {
    (member_or_null(*entry, "role") == "teacher" ? teacher_gone : student_gone) = true;
  }
  if (teacher_gone) return "老师已离开课堂";
  return student_gone ? "学生已离开课堂" : std::string();
}

std::vector<std::string> departed_media_users(const State& state, const std::set<std::string>& seen_present) {
  std::vector<std::string> users;
  // Only the tiles' media users are read below, so an empty star table will do.
  const auto tiles = participant_tiles(state, {});
  for (const ordered_json* entry : departed(state, seen_present)) {
    std::string user = chrome_media_user(state.room, member_or_null(*entry, "id"));
    // Without a bound media user the call has nothing to drop for this participant.
    if (user.empty()) continue;
    // A media user someone present still answers for stays on.
    const bool held = std::any_of(tiles.begin(), tiles.end(), [&](const classroom::Tile& tile) { return tile.media_user == user; });
    if (!held) users.push_back(std::move(user));
  }
  return users;
}

std::string chrome_notice(const State& state, const ChromeInputs& inputs) {
  // The most specific complaint wins: first the error of the person's own command, then the
  // state's error, then a departure, and the media notice last.
  if (!inputs.command_error.empty()) return inputs.command_error;
  if (!state.error.empty()) return state.error;
  // Above the media notice: the call's complaint about a peer who left
  // would only mislead.
  if (std::string gone = departure_notice(state, inputs.seen_present); !gone.empty()) return gone;
  // The call ends with the class: nothing of it is joined or recovered
  // after the end, whatever its watch last said.
  if (state.ended()) return {};
  return inputs.media_notice;
}

// Puts together the whole chrome for one state. Several fields rest on `is_teacher`, `shared` and
// `live`, so those must be set before the lines that read them. Fields set only inside a condition
// keep their defaults otherwise.
classroom::SessionChrome build_chrome(const State& state, const StarTable& table, const ChromeInputs& inputs) {
  const ordered_json& me = own_record(state);
  const bool in_class = state.in_class();
  classroom::SessionChrome chrome;
  chrome.phase_text = phase_text(state, inputs.recording, inputs.now);
  chrome.notice = chrome_notice(state, inputs);
  // The stall is told on the remote side apart from the notice line, where an error or a departure
  // may be shown instead of it.
  if (inputs.media_stalled && !state.ended()) chrome.remote_notice = std::string(kTileStalled);
  chrome.tiles = participant_tiles(state, table);
  chrome.absent = absent_tiles(state, table);
  chrome.call_waiting = call_state_text(state, inputs);
  chrome.departed = departed_media_users(state, inputs.seen_present);
  chrome.is_teacher = state.role() == "teacher";
  chrome.shared = !state.solo();
  chrome.ended = state.ended();
  // The choice of sizes is offered only to a teacher whose own recording is running in a shared
  // class. The board's size is multiplied by the scale before `recording::sizes` judges which rows
  // are available.
  if (chrome.is_teacher && chrome.shared && inputs.recording.running) {
    classroom::RecordingSizes sizes;
    sizes.selected = inputs.recording.lines;
    for (const auto& row : recording::sizes(inputs.board_width * inputs.scale, inputs.board_height * inputs.scale)) {
      sizes.rows.push_back({row.lines, std::string(row.label), row.available});
    }
    chrome.recording_sizes = std::move(sizes);
  }
  chrome.stars = stars_of(table, member_or_null(state.participant, "id"));
  chrome.connected = state.connected();
  // False while a write is out, which withdraws the controls that depend on it until the answer
  // comes.
  chrome.live = state.live && !state.busy && !state.ended();
  // A teacher may operate whatever the record says; others need both permissions, as on the tiles.
  chrome.can_operate = chrome.is_teacher || (flag(me, "canWriteBoard") && flag(me, "canEditMaterials"));
  chrome.can_audio = flag(me, "canPublishAudio");
  chrome.can_video = flag(me, "canPublishVideo");
  chrome.can_share_screen = flag(me, "canShareScreen");
  chrome.can_end = chrome.is_teacher && chrome.live && in_class && chrome.shared;
  chrome.members_open = inputs.panel == Panel::Members;
  chrome.messages_open = inputs.panel == Panel::Chat;
  // The hand stays drawn while its own write is out: a button that went
  // for that moment would hand the keyboard to its neighbour, and the next
  // Enter would act there. It shows the room's hand until the answer.
  if (!chrome.is_teacher && state.live && !state.ended() && in_class) {
    // Tests `state.live` rather than `chrome.live`, because the latter turns false while busy. For
    // a teacher, or outside a running class, the field keeps its default.
    chrome.hand_raised = hand_raised(state.room, member_or_null(state.participant, "id"));
  }
  if (chrome.live && chrome.shared && inputs.media_idle) {
    // While the media is idle, 1 says that a grant is pending or the media is wanted, so joining
    // is under way, and 2 that neither holds.
    chrome.call_state = inputs.grant_pending || inputs.media_wanted ? 1 : 2;
  }
  if (chrome.is_teacher && chrome.live && in_class && chrome.shared) {
    // Read from the room's session, not from the local recorder, so it follows what the class has
    // recorded as its setting.
    chrome.recording_on = recording::recorded(member_or_null(state.room, "session"));
  }
  return chrome;
}

// Words the question asked before unsaved changes are lost. `solo` matters only when `end` is set:
// ending gives "清空" in a solo class and "下课" in a shared one, while leaving gives "离开" in both.
// The same verb goes into the question and the button, so the two agree.
UnsavedWords unsaved_words(std::string_view kinds, bool end, bool solo) {
  const std::string_view verb = !end ? "离开" : solo ? "清空" : "下课";
  return {fmt::format("还有{}没有保存，{}后这些改动会丢失。", kinds, verb), fmt::format("仍然{}", verb)};
}

}  // namespace workspace::room
