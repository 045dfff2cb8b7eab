// One joined class: the room view owns the room connection and the last room
// state taken from it, creates the class screen (classroom view, cloud scene,
// chat input), shares the application's one media session, and carries the
// media grant, the panels and dialogs of the class window and the state of
// the live followers.
//
// Four loops on the UI thread drive it (room_loops.cpp): the class clock
// (1 s), the room state (`kStatePeriod`: permissions, media route, grant
// expiry, chat settle, cloud scene, free-board end, grant refresh, call
// join), the pump (the connection's exchange, then the live followers, at
// the pace of `pump_pace`, pump_pace.h) and keep-awake (500 ms). Each waits its period before every tick, holds only
// a weak handle, and ends when the view is gone.
//
// Media grants (room_media.cpp) are asked on the background pool and applied
// back on the UI thread; `media_generation` drops results that a later join
// or stop overtook, `grant_pending` keeps one request in flight, and a join
// whose grant failed is asked again by the state loop once `grant_retry`
// (grant_retry.h) allows.
//
// Room commands follow one rule (`command`): the refusal goes to `error`,
// an accepted command sets the writes-pending flag of the view's own state
// copy, and the effect arrives only with a later room state.
//
// Leaving is one-way: `leave_now` pauses the board's videos, disconnects,
// stops this room's media and emits `Left`; the product window then drops
// the view. Releasing the view ends keep-awake, stops the recording and
// leaves the media session only when it is this room's (its owner tag).
//
// The `smoke_` hooks and `media_smoke_state` exist for the built-in checks;
// a hook fails the running check through `SmokeFailure`.
//
// Once a student's class has ended (the end confirmed), the pump tick stops:
// nothing the engine could still send or receive changes the ended class,
// and the teacher's identity lapses soon after, so every message would be
// dropped and logged. The end is logged once ("class-ended"). A teacher
// goes on pumping, to confirm the end to students that are late.
//
// A transport that tells of its arrivals has each one run a pump tick at
// once (queued on the UI thread, one for a burst), so a message is taken
// when it comes rather than up to a pump period later.
//
// The live followers (room_live.cpp) run on every pump tick in the order
// ink and eraser, text, pen, PDF view, board viewport, each over
// `preview_session` of its channel: ink_live, text_live, pen_live and
// pdf_live hold their state. Recording (recording.h) follows the room
// state from the keep-awake loop.
//
// UI thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/room/connection.h"
#include "control/room/state.h"
#include "kit/clock.h"
#include "kit/uuid.h"
#include "scene/media/media_session.h"
#include "text_input/text_input.h"
#include "toolkit/app.h"
#include "toolkit/div.h"
#include "toolkit/element.h"
#include "toolkit/subscription.h"
#include "toolkit/window.h"
#include "transport/event_transport.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/room/call_notice.h"
#include "workspace/room/class_chrome.h"
#include "workspace/room/grant_retry.h"
#include "workspace/room/ink_live.h"
#include "workspace/room/media_watch.h"
#include "workspace/room/pdf_live.h"
#include "workspace/room/pen_live.h"
#include "workspace/room/pump_pace.h"
#include "workspace/room/recording.h"
#include "workspace/room/text_live.h"

namespace toolkit {
class LongList;
}  // namespace toolkit

namespace workspace::room {

// Emitted once the view has left its class (media stopped, disconnected).
struct Left {};

// The person asked to sign in again: the service refused the sign-in the
// class runs on and it could not be renewed. The class stays open; the
// product window takes the sign-in, which the class's client shares.
struct SignInAgain {};
inline constexpr std::string_view kSignInLost = "登录已过期，请重新登录。重新登录后继续上课，白板内容不会丢失。";
// A guest's sign-in belongs to the class link alone.
inline constexpr std::string_view kGuestSignInLost = "课堂登录已失效，请离开课堂后通过课堂链接重新加入";

// A leave that unsaved shared edits blocked: whether it was ending the
// class, and the kinds of unsaved edits joined with "、".
struct UnsavedLeave {
  bool end = false;
  std::string kinds;
};

// How a room view starts: the process's arguments (program path first,
// compared whole), KELU_DEVICE_CHECK (none when unset) and whether
// KELU_MEDIA_OWN_DEVICES is set (the media check's call then runs on the
// machine's own camera and microphone, as a user's does, rather than on the
// synthetic picture and tone).
struct RoomStart {
  std::vector<std::string> arguments;
  std::optional<std::string> device_check;
  bool own_devices = false;
  // The running process's.
  static RoomStart from_process();
};

// The flags a room decides at construction.
struct StartFlags {
  bool media_smoke = false;
  bool media_wanted = false;
  bool device_check = false;
};
StartFlags start_flags(const RoomStart& start, bool solo);

// The tag "classroom-{session id}-{fresh UUID}"; the session part is empty
// when "session" → "id" is not a string.
std::string owner_tag(const nlohmann::ordered_json& room);

// The instant of the next grant refresh: now + min(left / 2, 60 s), where
// left is the time until `expires` (zero once it passed).
quro_core::kit::MonotonicTime renewal(quro_core::kit::MonotonicTime expires, quro_core::kit::MonotonicTime now);

// What a check hook reports when it fails the running check.
using SmokeFailure = std::function<void(std::string message)>;

// `smoke_quick`'s answer.
struct QuickFacts {
  std::optional<std::string> class_link;
  std::size_t present = 0;
  bool ended = false;
  std::string role;
};

// `media_smoke_state`'s answer.
struct MediaSmokeState {
  std::uint64_t phase = 0;
  std::uint64_t remote_frame = 0;
  std::uint64_t decoded_audio_frames = 0;
  bool remote_present = false;
  std::string notice;
  bool remote_pictures = true;  // the peer has not said its pictures are off
};

// `smoke_live_pdf_counts`' answer.
struct LivePdfCounts {
  std::uint64_t inks = 0;
  bool gesture = false;  // a pointer gesture is still in progress
  std::uint64_t framed = 0;  // ink objects that still resolve to a board frame
  friend bool operator==(const LivePdfCounts&, const LivePdfCounts&) = default;
};

// The state tick's period when the engine published nothing (what it
// publishes runs a tick at once): for the rules the clock alone moves, a
// grant's expiry, the media watch, a call to join again.
inline constexpr std::chrono::milliseconds kStatePeriod{500};

inline constexpr std::string_view kChatPlaceholder = "发给课堂中的所有人";
inline constexpr std::string_view kChatTooLong = "消息最多 4000 字";
inline constexpr std::size_t kChatLongest = 4000;
// The room takes a message of at most this many bytes (UTF-8) and refuses a
// longer one with this text; the view refuses it the same way before sending.
inline constexpr std::size_t kChatMostBytes = 8192;
inline constexpr std::string_view kChatTooManyBytes = "消息长度无效";

class RoomView {
 public:
  using Context = toolkit::Context<RoomView>;
  using State = quro_core::control::room::State;

  // Builds the view and everything around it, starts the four loops and
  // registers the release step.
  static RoomView create(quro_core::control::room::Connection connection, std::string title, std::string course,
                         toolkit::Entity<scene::media::MediaSession> media, Context& cx,
                         RoomStart start = RoomStart::from_process());

  RoomView(RoomView&&) noexcept = default;
  RoomView& operator=(RoomView&&) noexcept = default;

  // --- The record ----------------------------------------------------------------
  std::unique_ptr<quro_core::control::room::Connection> connection;
  State state;
  toolkit::Entity<classroom::ClassroomView> classroom;
  toolkit::Entity<cloud_scene::CloudScene> cloud;
  toolkit::Entity<input::TextInput> chat;
  // The chat list's rows between frames (their heights and the row the
  // person looks at), made with the panel's first frame.
  std::shared_ptr<toolkit::LongList> chat_list;
  std::optional<std::string> pending_message;
  std::string error;
  std::optional<UnsavedLeave> unsaved_leave;
  std::optional<std::string> selected;
  toolkit::Entity<scene::media::MediaSession> media;
  std::string tag;
  CallNotice call_notice;  // the call's line (call_notice.h)
  // The others seen present in this class (participant ids).
  std::set<std::string> seen_present;
  // Whether the other side's media still arrives (media_watch.h).
  MediaWatch media_watch;
  // The class clock's text on the last frame: the clock's second redraws
  // only when what it shows moved on.
  std::string drawn_phase;
  ink_live::LiveInk ink_live;
  text_live::LiveText text_live;
  pen_live::LivePen pen_live;
  pdf_live::PdfFollower pdf_live;
  pdf_live::ViewFollower board_view;
  // The shared PDF views the PDF follower feeds in place of the cloud
  // scene's; when null, the cloud scene's views, or none without a scene.
  std::shared_ptr<pdf_live::PdfViews> pdf_views;
  std::shared_ptr<quro_core::transport::EventTransport> events;  // the solo room's
  // The transport whose arrivals run a pump tick at once, and whether such
  // a tick is queued (shared with the function that transport holds, so
  // that a burst of arrivals queues one tick).
  std::weak_ptr<quro_core::transport::EventTransport> arrivals;
  std::shared_ptr<std::atomic<bool>> arrival_queued = std::make_shared<std::atomic<bool>>(false);
  // The same for the engine's changes (`start_loops`).
  std::shared_ptr<std::atomic<bool>> change_queued = std::make_shared<std::atomic<bool>>(false);
  PumpPace pump_pace;  // the pump's pace (pump_pace.h)
  std::optional<std::string> class_link;
  std::optional<toolkit::AnyWindowHandle> window;
  quro_core::kit::MonotonicTime renew_at;
  std::optional<quro_core::kit::MonotonicTime> grant_expires;
  GrantRetry grant_retry;  // when a failed grant request is asked again (grant_retry.h)
  std::uint64_t media_generation = 0;
  bool grant_pending = false;
  bool media_smoke = false;
  bool media_wanted = false;
  bool device_check = false;
  bool speaker_tested = false;
  bool link_copied = false;
  Panel panel = Panel::None;
  // The device check's open device list: a `scene::media::Device`, 255 none.
  std::uint8_t device_menu = 255;
  bool confirm_end = false;
  bool confirm_leave = false;
  // The class has no usable sign-in (refused, or signed out): the bar
  // offering to sign in again shows until one is installed.
  bool sign_in_lost = false;
  // Whether the product window's sign-in is the class's (not a guest's own),
  // so that signing in there again brings the class back.
  bool sign_in_shared = false;
  // A student's class has ended and its engine is no longer pumped.
  bool class_over = false;
  std::string title;
  std::string course;
  // How the check hooks fail the running check.
  SmokeFailure smoke_failure;
  // Where the room's diagnostics events go; tests listen here.
  quro_core::media_diagnostics::Sink report = quro_core::media_diagnostics::event;

  // --- What the class window asks ---------------------------------------------------
  const State& last_state() const { return state; }
  void show_board_leave() { confirm_leave = true; }
  bool unsaved(Context& cx) { return unsaved(false, cx); }

  // --- Leaving and ending -----------------------------------------------------------
  // Sends one room command by the room command rule.
  void command(std::string_view name, nlohmann::ordered_json body, Context& cx);
  // Whether unsaved shared edits hold leaving (or ending) back; opens the
  // unsaved-edits dialog and records "leave-blocked" when they do.
  bool unsaved(bool end, Context& cx);
  void end_class(Context& cx);
  void leave_board(bool clear, Context& cx);
  void leave_now(Context& cx);
  // The back button and the class window's close: the free-board dialog, or
  // leaving behind the unsaved-edits guard.
  void request_leave(Context& cx);
  // The class window's dialog buttons, by element id; false for another id.
  bool dialog_button(std::string_view id, Context& cx);
  // Escape: closes the side panel, every bar and the device check; false
  // when none was open (the key then goes on).
  bool escape(Context& cx);

  // --- Media ----------------------------------------------------------------------
  void join_media(bool synthetic, toolkit::AnyWindowHandle in_window, Context& cx);
  void refresh_media(Context& cx);
  void stop_media(Context& cx);
  // Whether the media session is this room's.
  bool owns_media(const toolkit::App& app) const;
  // The media watch's step of the room state tick: the stall's notice, and
  // the call joined again when the watch says so.
  void watch_media(Context& cx);

  // --- Classroom events and commands ----------------------------------------------
  void handle(const classroom::ClassroomEvent& event, Context& cx);
  void set_permission(const nlohmann::ordered_json& participant, std::string_view kind, bool on, Context& cx);
  void reward(std::string participant, Context& cx);
  void send_message(Context& cx);

  // --- Live followers (room_live.cpp) ------------------------------------------------
  // Whether previews may flow on `channel` now, and what the followers need
  // for it. A room with its own event transport (a one-person board, or
  // the checks' pair) uses that one under its own binding's media user id;
  // otherwise the media session must be this room's call, of the media
  // plan's provider and room, with its events connected.
  std::optional<PreviewSession> preview_session(std::uint8_t channel, toolkit::App& app) const;
  // The room state's session id text and what it parses as, for
  // `preview_session`.
  mutable std::optional<std::pair<std::string, std::optional<quro_core::kit::Uuid>>> session_id_cache;
  void poll_ink(Context& cx);
  void poll_text(Context& cx);
  void poll_pen(Context& cx);
  void poll_pdf(Context& cx);
  void poll_board_view(Context& cx);

  // --- Recording (room_recording.cpp) ----------------------------------------------
  ::workspace::room::recording::Recording recording;
  std::shared_ptr<::workspace::room::recording::Recorder> recorder = ::workspace::room::recording::native_recorder();
  ::workspace::room::recording::Uploads uploads = ::workspace::room::recording::thread_uploads();
  // Where the recording's diagnostics events go; tests listen here.
  quro_core::media_diagnostics::Sink recording_report = quro_core::media_diagnostics::event;
  // Where a stopped recording's file is finished: off the UI thread.
  ::workspace::room::recording::Finisher recording_finisher = ::workspace::room::recording::thread_finisher();
  void drive_recording(toolkit::Window& window, Context& cx);
  // `drive_recording` in the window's context once this update is over.
  void drive_recording_soon(Context& cx);
  void stop_recording(toolkit::App& app);
  void record_lines(std::uint32_t lines, toolkit::App& app);

  // --- Loop ticks (room_loops.cpp) ---------------------------------------------------
  void clock_tick(Context& cx);
  // Returns the window and flag of a join the tick decided on.
  std::optional<std::pair<toolkit::AnyWindowHandle, bool>> state_tick(Context& cx);
  // The sign-in bar follows whether the service refuses the class's sign-in.
  void follow_sign_in(Context& cx);
  void pump_tick(Context& cx);
  // Remembers who else is present, for the notice once they leave.
  void note_present(Context& cx);
  // The class's event transport: the room's own, else the call's.
  [[nodiscard]] std::shared_ptr<quro_core::transport::EventTransport> class_events(Context& cx) const;
  // The wait before the next pump tick, by `pump_pace` over the shown board.
  [[nodiscard]] std::chrono::milliseconds pump_period(Context& cx);
  // Has `transport` run a pump tick on every arrival it tells of, once.
  void watch_arrivals(const std::shared_ptr<quro_core::transport::EventTransport>& transport, Context& cx);
  void awake_tick(Context& cx);

  // --- Check hooks -----------------------------------------------------------------
  // Joins the two views' connections by an in-memory event pair, each half
  // the `events` transport of one view.
  static void smoke_pair(const toolkit::Entity<RoomView>& first, const toolkit::Entity<RoomView>& second,
                         toolkit::App& app);
  QuickFacts smoke_quick() const;
  bool smoke_ready(toolkit::App& app);
  void smoke_end(Context& cx);
  void smoke_step(std::uint32_t step, Context& cx);
  void smoke_reward(Context& cx);
  void smoke_grant_ink(bool on, Context& cx);
  std::uint64_t smoke_stars() const;
  void smoke_expand_strip(Context& cx);
  MediaSmokeState media_smoke_state(const toolkit::App& app) const;
  // Sets the board's tool; the board's pen colour, 24-bit RGB.
  std::uint32_t smoke_set_tool(std::uint8_t tool, Context& cx);
  std::unordered_map<quro_core::kit::Uuid, scene::video::State, quro_core::scene::model::UuidHash> smoke_video_states(
      const toolkit::App& app) const;
  // The window point at fractions (fx, fy) of the first courseware page on
  // the board; none without one.
  std::optional<quro_core::model::XY> smoke_courseware_at(float fx, float fy, const toolkit::App& app) const;
  void smoke_show_courseware(Context& cx);
  // Whether the classroom view shows one of its menus.
  bool smoke_menu_open(const toolkit::App& app) const;
  std::string smoke_courseware_debug(toolkit::App& app);
  // One step of a scripted live stroke: 0 begins it, 1 to 50 extend it,
  // from 51 on it is finished.
  void smoke_live_ink(std::uint64_t step, Context& cx);
  // How often the live ink follower has run: once per room tick.
  std::uint64_t smoke_follower_runs() const;
  void smoke_live_pdf_action(std::uint8_t action, Context& cx);
  LivePdfCounts smoke_live_pdf_counts(const toolkit::App& app) const;
  void smoke_pdf_scroll(Context& cx);
  void smoke_pen_at(scene::PointerOverride pointer, Context& cx);
  void smoke_switch_stage(quro_core::control::materials::LessonStage stage, Context& cx);
  // Puts two devices of each kind into the media session's state, the first
  // selected, and opens the microphone list (on); takes the six keys out of
  // an object state again and closes the list (off).
  void smoke_device_lists(bool on, Context& cx);

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);
  // The window's pieces (room_panels.cpp, room_bars.cpp).
  void members_panel(toolkit::Div& panel_box, const StarTable& table, Context& cx);
  void chat_panel(toolkit::Div& panel_box, Context& cx);
  std::vector<toolkit::Div> confirm_bars(Context& cx);
  static toolkit::Div ended_banner(const std::vector<std::string>& summary);
  // The pre-class device check card (room_device_check.cpp), and the device
  // picker of one kind under it; `open` is the kind whose list is open, 255
  // for none.
  toolkit::Div device_check_view(Context& cx);
  static toolkit::Div device_picker(std::uint8_t open, scene::media::Device kind, const scene::media::MediaSession& session,
                                    Context& cx);
  // Every participant's stars, from this drawing's room state.
  [[nodiscard]] StarTable stars() const;
  // The chrome's inputs besides the room state, for a window of `scale`.
  [[nodiscard]] ChromeInputs chrome_inputs(float scale, const toolkit::App& app) const;
  [[nodiscard]] classroom::SessionChrome session_chrome(float scale, const toolkit::App& app) const;

 // --- Grant results and helpers (the loops and grant tasks call them) ------------
  void apply_join_result(std::uint64_t generation, const std::string& connection_id, const std::string& lease,
                         bool synthetic, toolkit::Window& in_window,
                         quro_core::Result<quro_core::control::media::TimedGrant> result,
                         const nlohmann::ordered_json& plan, const std::string& participant, Context& cx);
  void apply_refresh_result(std::uint64_t generation, const std::string& connection_id, const std::string& lease,
                            quro_core::Result<quro_core::control::media::TimedGrant> result,
                            const nlohmann::ordered_json& plan, const std::string& participant, Context& cx);
  // Whether a fresh state still fits a grant request's snapshot.
  bool still_fits(const State& fresh, const std::string& connection_id, const std::string& lease,
                  const nlohmann::ordered_json& plan, const std::string& participant) const;
  void update_cloud(const State& from, Context& cx);
  // The first present student of the room state, or none.
  std::optional<nlohmann::ordered_json> present_student() const;
  void fail_check(std::string message) const;
  // What the cloud scene's probes and steps stop the check through.
  [[nodiscard]] std::function<void(std::string)> cloud_stop() const;
  void defer_join(Context& cx);

 private:
  RoomView() = default;
  static void start_loops(RoomView& view, Context& cx);
};

// The "participant.permissions" body for the first present student of
// `participants` whose "id" equals `participant`: the student's six flags as
// the room state shows them, with "board" and "materials" set for kind
// "operation", else the member named `kind`; none without such a student.
std::optional<nlohmann::ordered_json> permission_body(const nlohmann::ordered_json& participants,
                                                      const nlohmann::ordered_json& participant, std::string_view kind,
                                                      bool on);

// The own participant's "id" when it is a string, else empty.
std::string own_id(const quro_core::control::room::State& state);
// The room state's "mediaPlan", null when missing.
nlohmann::ordered_json media_plan(const quro_core::control::room::State& state);

}  // namespace workspace::room
