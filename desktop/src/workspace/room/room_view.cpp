/*
 * Builds a joined class view, guards the ways out of it and turns the class screen's events into
 * room commands. `create` wires connection, class screen, cloud scene, loops and release step
 * together; afterwards screen events arrive in `handle`, dialog presses in `dialog_button`.
 * Commands pass through `command`, whose outcome stays in `error`, and whose `busy` mark makes
 * permissions, rewards and chat wait. Leaving runs through the `unsaved` guard to `leave_now`,
 * which does not check for itself, so a new caller has to ask `unsaved` first or have the user's
 * consent to lose edits.
 */
#include "workspace/room/room_view.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "kit/json_access.h"
#include "kit/random.h"
#include "kit/text.h"
#include "kit/uuid.h"
#include "launch_mode.h"
#include "media_diagnostics.h"
#include "native/services.h"
#include "native_services.h"
#include "text_input/unicode_text.h"
#include "transport/solo.h"

namespace workspace::room {
namespace {

using nlohmann::ordered_json;
using quro_core::kit::json_access::member_or_null;

bool argument_given(const std::vector<std::string>& arguments, std::string_view flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

}  // namespace

// The two variables are read differently: KELU_DEVICE_CHECK keeps its text, so set but empty
// differs from unset, while KELU_MEDIA_OWN_DEVICES counts by presence alone, so even "0" turns it
// on.
RoomStart RoomStart::from_process() {
  RoomStart start;
  start.arguments = native::process_arguments();
  if (const char* value = std::getenv("KELU_DEVICE_CHECK")) start.device_check = std::string(value);
  start.own_devices = std::getenv("KELU_MEDIA_OWN_DEVICES") != nullptr;
  return start;
}

StartFlags start_flags(const RoomStart& start, bool solo) {
  const bool media_check = argument_given(start.arguments, "--classroom-media-smoke");
  const bool product_check = argument_given(start.arguments, "--product-ui-smoke");
  StartFlags flags;
  // A media check on the machine's own devices leaves this false, so `defer_join` then asks for a
  // join without the synthetic picture and tone.
  flags.media_smoke = media_check && !start.own_devices;
  flags.media_wanted = !solo && !product_check;
  // Only the exact text "0" turns the device check off by variable. An unset variable compares
  // unequal to "0", so an ordinary start opens it, and so does an empty value or "1". A one-person
  // room and both smoke runs skip it whatever the variable says.
  flags.device_check = !solo && !media_check && !product_check && start.device_check != std::optional<std::string>("0");
  return flags;
}

std::string owner_tag(const ordered_json& room) {
  const auto& id = member_or_null(member_or_null(room, "session"), "id");
  const std::string session = id.is_string() ? id.get<std::string>() : std::string();
  // The fresh UUID gives two views of the same session different tags, so `owns_media` in one is
  // false while the other holds the call.
  return "classroom-" + session + "-" + quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
}

std::string own_id(const quro_core::control::room::State& state) {
  const auto& id = member_or_null(state.participant, "id");
  return id.is_string() ? id.get<std::string>() : std::string();
}

ordered_json media_plan(const quro_core::control::room::State& state) { return member_or_null(state.room, "mediaPlan"); }

// The order matters: the class screen comes first because the cloud scene is made over its board,
// and the cloud scene gets the room's state before its first refresh and before the screen
// attaches it. The view is a local that is returned at the end, so callbacks that run later take
// the view as their parameter and must not capture `view`.
RoomView RoomView::create(quro_core::control::room::Connection opened, std::string title, std::string course,
                          toolkit::Entity<scene::media::MediaSession> media, Context& cx, RoomStart start) {
  RoomView view;
  view.connection = std::make_unique<quro_core::control::room::Connection>(std::move(opened));
  // The view works on its own copy of the state. `command` marks `busy` in this copy, not in the
  // connection.
  view.state = view.connection->state();
  const bool solo = view.state.solo();
  view.tag = owner_tag(view.state.room);
  view.title = title;
  view.course = course;
  view.media = media;
  view.classroom = cx.new_entity<classroom::ClassroomView>([&](toolkit::Context<classroom::ClassroomView>& inner) {
    return classroom::ClassroomView::create(title, media, inner);
  });
  view.classroom.update(cx.app(), [&](classroom::ClassroomView& screen, auto&) { screen.room_tag = view.tag; });
  auto board = view.classroom.read(cx.app()).board;
  view.cloud = cx.new_entity<cloud_scene::CloudScene>([&](toolkit::Context<cloud_scene::CloudScene>& inner) {
    auto made = cloud_scene::CloudScene::create(board, course, inner);
    made.checking = ::checking(start.arguments);
    return made;
  });
  view.update_cloud(view.state, cx);
  view.cloud.update(cx.app(), [](cloud_scene::CloudScene& scene, auto& inner) { scene.refresh(inner); });
  view.classroom.update(cx.app(), [&](classroom::ClassroomView& screen, auto& inner) { screen.attach_cloud(view.cloud, inner); });
  if (view.state.role() == "teacher" && !solo) {
    view.cloud.update(cx.app(), [](cloud_scene::CloudScene& scene, auto& inner) { scene.keep_steps(inner); });
  }
  cx.template subscribe<classroom::ClassroomEvent>(
        view.classroom, [](RoomView& room, toolkit::Entity<classroom::ClassroomView>, const classroom::ClassroomEvent& event,
                           Context& inner) { room.handle(event, inner); })
      .detach();
  start_loops(view, cx);
  // The release step runs without a room context, only the app. It first detaches the callbacks
  // that could still reach the view, then ends keep-awake and the recording, and touches the
  // shared media session last.
  cx.on_release([](RoomView& room, toolkit::App& app) {
    // The media session's transport outlives the view; its arrivals are no
    // longer the view's.
    if (auto watched = room.arrivals.lock()) watched->on_arrival({});
    room.connection->on_change({});
    kelu_keep_awake(0);
    room.stop_recording(app);
    // Only the owner leaves the call, so releasing this view cannot hang up a call that another
    // class has since taken over. `end_class` is told this room's tag in both cases.
    const bool owned = room.owns_media(app);
    room.media.update(app, [&](scene::media::MediaSession& session, scene::media::MediaSession::Context& inner) {
      if (owned) session.leave(inner);
      session.end_class(room.tag);
    });
  });
  view.chat = cx.new_entity<input::TextInput>([](input::TextInput::Context& inner) {
    return input::TextInput::create("", toolkit::SharedString(std::string(kChatPlaceholder)), inner);
  });
  // Starting at the present moment means that the first grant refresh has no waiting time before
  // it.
  view.renew_at = cx.app().clock().now();
  const auto flags = start_flags(start, solo);
  view.media_smoke = flags.media_smoke;
  view.media_wanted = flags.media_wanted;
  view.device_check = flags.device_check;
  // Set only for a one-person room; otherwise `events` stays null here and `class_events` turns to
  // the call's transport.
  if (solo) view.events = std::make_shared<quro_core::transport::Solo>();
  return view;
}

bool RoomView::owns_media(const toolkit::App& app) const {
  // A session with no owner belongs to nobody, so an empty owner is false here rather than a
  // match.
  const auto& owner = media.read(app).owner;
  return owner && *owner == tag;
}

void RoomView::update_cloud(const State& from, Context& cx) {
  // Access comes from the connection as it is now, while role, participants and scene come from
  // `from`. When the connection gives no access the scene is still updated, with none, so an
  // earlier access does not linger.
  auto access = connection->scene_access();
  std::optional<quro_core::control::scene::Access> given;
  if (access) given = std::move(*access);
  // A one-person room has no call, whatever media plan its session lists:
  // no participant's call picture may go up on its board.
  const ordered_json media_plan = from.solo() ? ordered_json(nullptr) : member_or_null(from.room, "mediaPlan");
  cloud.update(cx.app(), [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& inner) {
    scene.update_room(std::move(given), from.role() == "teacher", from.participant, member_or_null(from.room, "participants"),
                      media_plan, from.scene, inner);
  });
}

void RoomView::observe_clock(const State& from, Context& cx) {
  cloud.update(cx.app(), [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& inner) {
    scene.clock.observe(from.scene, inner.app().clock().wall(), inner.app().clock().now());
  });
}

// --- Leaving and ending --------------------------------------------------------------

void RoomView::command(std::string_view name, ordered_json body, Context& cx) {
  // Success clears `error` and refusal fills it, so a caller can read `error.empty()` straight
  // afterwards as the outcome, as `send_message` does. Nothing here checks `busy`: callers that
  // must not overlap a pending command test it themselves.
  auto sent = connection->command(name, std::move(body));
  error = sent ? std::string() : sent.error();
  if (sent) state.busy = true;
  cx.notify();
}

bool RoomView::unsaved(bool end, Context& cx) {
  // The kinds are joined for the dialog with the Chinese list comma and none at the ends: two
  // kinds A and B give "A、B", a single one stands alone.
  const auto kinds = cloud.read(cx.app()).unsaved();
  if (kinds.empty()) return false;
  report("leave-blocked", cloud.read(cx.app()).pending_summary());
  std::string joined;
  for (const auto& kind : kinds) {
    if (!joined.empty()) joined += "、";
    joined += kind;
  }
  // `end` is remembered with the dialog, since "leave-unsaved" must later know whether the user
  // was ending the class or only leaving it.
  unsaved_leave = UnsavedLeave{end, std::move(joined)};
  cx.notify();
  return true;
}

void RoomView::end_class(Context& cx) {
  if (unsaved(true, cx)) return;
  command("session.end", ordered_json::object(), cx);
}

// Clearing means ending the session, so the view stays until the room reports the end; keeping
// means just leaving, which takes effect at once. Either way the unsaved guard can replace this
// dialog with its own.
void RoomView::leave_board(bool clear, Context& cx) {
  confirm_leave = false;
  if (clear) {
    if (unsaved(true, cx)) return;
    command("session.end", ordered_json::object(), cx);
    return;
  }
  if (unsaved(false, cx)) return;
  leave_now(cx);
}

void RoomView::leave_now(Context& cx) {
  // Videos are paused while the board is still attached to a running class. `Left` goes out last,
  // after connection and media are done with, so whoever handles it may drop the view.
  classroom.read(cx.app()).board.update(cx.app(), [](scene::Board& board, auto& inner) { board.pause_videos(inner); });
  connection->disconnect();
  // Before the call and its paths go: the others learn of the leave from
  // its farewell at once, not from seconds of silence.
  connection->flush(class_events(cx).get());
  stop_media(cx);
  cx.emit(Left{});
}

void RoomView::show_board_leave(Context& cx) {
  const auto& shown = classroom.read(cx.app()).board.read(cx.app());
  // An empty board skips only the keep-or-clear question; `leave_board` still asks `unsaved`.
  if (shown.model.doc.objects.empty()) {
    leave_board(false, cx);
    return;
  }
  confirm_leave = true;
  cx.notify();
}

void RoomView::request_leave(Context& cx) {
  // A one-person room that has already ended has no board left to decide about, so it takes the
  // ordinary way out.
  if (state.solo() && !state.ended()) {
    show_board_leave(cx);
    return;
  }
  if (unsaved(false, cx)) return;
  leave_now(cx);
}

bool RoomView::dialog_button(std::string_view id, Context& cx) {
  if (id == "cancel-end") {
    confirm_end = false;
  } else if (id == "confirm-end") {
    // The bar is closed before ending, as `end_class` may open the unsaved-edits dialog instead of
    // sending the command, and the two would otherwise show together.
    confirm_end = false;
    end_class(cx);
  } else if (id == "stay-board") {
    confirm_leave = false;
  } else if (id == "keep-board") {
    leave_board(false, cx);
  } else if (id == "clear-board") {
    leave_board(true, cx);
    // Returning early loses no redraw: both ways through `leave_board(true)`, the unsaved dialog
    // and the command, have already notified.
    return true;
  } else if (id == "sign-in-again") {
    if (sign_in_shared) cx.emit(SignInAgain{});
  } else if (id == "stay-unsaved") {
    unsaved_leave.reset();
    // Staying is for retrying: the preparation tray shows what failed.
    classroom.update(cx.app(), [](classroom::ClassroomView& screen, classroom::ClassroomView::Context& inner) {
      screen.menu = classroom::kDrawerMenu;
      inner.notify();
    });
  } else if (id == "leave-unsaved") {
    // A press that arrives after the dialog has gone counts as handled but does nothing, so it
    // cannot end or leave the class.
    if (!unsaved_leave) return true;
    // Copied out first, because the reset destroys the record it is read from.
    const bool end = unsaved_leave->end;
    unsaved_leave.reset();
    report("leave-unsaved", ordered_json{{"end", end}});
    if (end) {
      // Sent directly rather than through `end_class`, whose guard would find the same unsaved
      // edits and open the dialog again.
      command("session.end", ordered_json::object(), cx);
    } else {
      leave_now(cx);
    }
  } else {
    return false;
  }
  cx.notify();
  return true;
}

// --- Classroom events and room commands ---------------------------------------------------

void RoomView::handle(const classroom::ClassroomEvent& event, Context& cx) {
  // The chain has no final `else`: an event type without a branch compiles and is silently
  // ignored, so a new event needs its branch here.
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, classroom::event::Leave>) {
          request_leave(cx);
        } else if constexpr (std::is_same_v<T, classroom::event::Hand>) {
          command("hand.set", ordered_json{{"raised", value.raised}}, cx);
        } else if constexpr (std::is_same_v<T, classroom::event::Members>) {
          // The button toggles its own panel and replaces the other: with chat open, a press shows
          // the members; a second press closes the panel.
          panel = panel == Panel::Members ? Panel::None : Panel::Members;
          cx.notify();
        } else if constexpr (std::is_same_v<T, classroom::event::Messages>) {
          panel = panel == Panel::Chat ? Panel::None : Panel::Chat;
          chat_to_newest = panel == Panel::Chat ? kChatRevealPasses : 0;
          cx.notify();
        } else if constexpr (std::is_same_v<T, classroom::event::EndClass>) {
          // Nothing is sent yet; the command follows only from the bar's "confirm-end" button.
          confirm_end = true;
          cx.notify();
        } else if constexpr (std::is_same_v<T, classroom::event::RetryCall>) {
          defer_join(cx);
        } else if constexpr (std::is_same_v<T, classroom::event::Permission>) {
          set_permission(ordered_json(value.participant), value.kind, value.on, cx);
        } else if constexpr (std::is_same_v<T, classroom::event::Reward>) {
          reward(value.participant, cx);
        } else if constexpr (std::is_same_v<T, classroom::event::RecordLines>) {
          record_lines(value.lines, cx.app());
        } else if constexpr (std::is_same_v<T, classroom::event::Recording>) {
          command("recording.set", ordered_json{{"recording", value.on}}, cx);
        }
      },
      event);
}

void RoomView::defer_join(Context& cx) {
  // `render` fills in the window, so a retry before the first frame has no window to join in and
  // is dropped.
  if (!window) return;
  // The join runs in the window's context once this update is over; a
  // window or view that is gone by then takes nothing.
  cx.app().defer([handle = *window, weak = cx.weak_entity()](toolkit::App& app) {
    (void)handle.update(app, [&](toolkit::Window&, toolkit::App& inner) {
      (void)weak.update(inner, [&](RoomView& view, Context& in_view) { view.join_media(view.media_smoke, handle, in_view); });
    });
  });
}

// The whole set of flags is sent, not just the changed one. For kind "audio" turned on, a student
// with board and materials off yields audio true and the other flags as recorded; kind "operation"
// turned on yields board and materials true and leaves audio, video and screen alone. A flag
// missing from the record goes out as null.
std::optional<ordered_json> permission_body(const ordered_json& participants, const ordered_json& participant,
                                            std::string_view kind, bool on) {
  if (!participants.is_array()) return std::nullopt;
  const ordered_json* record = nullptr;
  for (const auto& entry : participants) {
    if (member_or_null(entry, "id") == participant && member_or_null(entry, "role") == "student" &&
        member_or_null(entry, "status") == "present") {
      record = &entry;
      break;
    }
  }
  if (record == nullptr) return std::nullopt;
  ordered_json body{{"participantId", member_or_null(*record, "id")},
                    {"audio", member_or_null(*record, "canPublishAudio")},
                    {"video", member_or_null(*record, "canPublishVideo")},
                    {"screen", member_or_null(*record, "canShareScreen")},
                    {"board", member_or_null(*record, "canWriteBoard")},
                    {"materials", member_or_null(*record, "canEditMaterials")}};
  if (kind == "operation") {
    body["board"] = on;
    body["materials"] = on;
  } else {
    // `kind` is used as the member name itself, so it must be one of the names above; another word
    // would add a member instead of changing one.
    body[std::string(kind)] = on;
  }
  return body;
}

void RoomView::set_permission(const ordered_json& participant, std::string_view kind, bool on, Context& cx) {
  if (state.busy || !state.live || state.role() != "teacher" || state.ended()) return;
  // The unchanged flags are sent along, so they are taken from the connection's current state: the
  // view's older copy could undo a change made since the last tick. The guard above uses the
  // view's copy, where `command` sets `busy`.
  const auto fresh = connection->state();
  auto body = permission_body(member_or_null(fresh.room, "participants"), participant, kind, on);
  if (!body) return;
  command("participant.permissions", std::move(*body), cx);
}

void RoomView::reward(std::string participant, Context& cx) {
  // `busy` also absorbs a double press: the first accepted reward sets it, so a second press
  // before the next room state gives nothing.
  if (state.busy || !state.live || state.role() != "teacher" || state.ended()) return;
  command("reward.give", ordered_json{{"participantId", std::move(participant)}}, cx);
}

void RoomView::send_message(Context& cx) {
  if (state.ended()) return;
  const std::string text = chat.read(cx.app()).content.str();
  // Trimming serves only this test; the text is sent with its spaces and line breaks as typed.
  if (quro_core::kit::trim_unicode_white_space(text).empty()) return;
  // A press that sends nothing says why, or the line would look sent.
  if (!state.live || state.busy) {
    const std::string_view why = !state.live ? kChatNotConnected : kChatStillSending;
    // Repeated presses for the same reason change nothing, so they cost no redraw.
    if (chat_notice != why) {
      chat_notice = std::string(why);
      cx.notify();
    }
    return;
  }
  // Two limits apply because characters and bytes differ: in UTF-8, 100 Chinese characters take
  // 300 bytes, so a text can pass the character limit and still fail the byte limit below. Both
  // refusals leave the input as it is.
  if (input::unicode::character_count(text) > kChatLongest) {
    error = std::string(kChatTooLong);
    cx.notify();
    return;
  }
  // Sent, such a text would only come back refused, after a round trip.
  if (text.size() > kChatMostBytes) {
    error = std::string(kChatTooManyBytes);
    cx.notify();
    return;
  }
  // The id is made on this side, so the line can be recognised when a later room state carries it.
  std::string line_id = quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
  ordered_json body{{"messageId", line_id},
                    {"audience", ordered_json{{"kind", "room"}, {"participantIds", ordered_json::array()}}},
                    {"text", text},
                    {"attachmentIds", ordered_json::array()}};
  command("chat.send", std::move(body), cx);
  // Kept only for an accepted send: a refused one must not be settled (and
  // cleared from the input) by the next accepted command.
  if (error.empty()) {
    // The input is not cleared here: acceptance means only that the command went out, and the text
    // is held until the send settles.
    pending_message = text;
    sent_line_id = std::move(line_id);
    chat_notice.clear();
  } else {
    chat_notice = std::string(kChatNotSent) + error;
  }
}

// Any open side panel is replaced, and no redraw is asked for here; the caller has no context to
// pass, so the change shows with the next frame.
void RoomView::show_copied_link(std::string link) {
  class_link = std::move(link);
  link_copied = true;
  panel = Panel::Members;
}

void RoomView::drop_connection() {
  // Unlike `leave_now`, this sends no farewell, keeps the media running and emits no `Left`, so
  // the view stays open without its link.
  if (connection) connection->disconnect();
}

}  // namespace workspace::room
