// One joined class: the room view owns the room connection and the last room
// state taken from it, creates the class screen (classroom view, cloud scene,
// chat input), shares the application's one media session, and carries the
// panels and dialogs of the class window. It holds the state; where what is
// decided over it:
// - the four loops (class clock, room state, pump, keep-awake) and their
//   ticks: room_loops.cpp; the pump's pace: `pump_pace` (pump_pace.h);
// - media grants, their refresh and the call's join: room_media.cpp; a failed
//   grant's retry: `grant_retry` (grant_retry.h); a fresh relay ticket while
//   the class's link or its relay stays lost: `relay_ticket` (relay_ticket.h);
// - a stall of the other side's media: `media_watch` (media_watch.h), fed
//   with the media status (scene/media/media_status.h) at every state tick
//   by `watch_media` (room_call.cpp); the call's line and a stall's notice
//   over it: `media_notice` (call_notice.h);
// - the live followers: room_live.cpp over ink_live, text_live, pen_live and
//   pdf_live; the local recording: room_recording.cpp (recording.h);
// - commands, leaving, ending and dialogs: room_view.cpp; the window's
//   pieces: room_render, room_panels, room_bars, room_chrome and
//   room_device_check; the check hooks: room_hooks.cpp (room_hooks.h).
//
// Room commands follow one rule (`command`): the refusal goes to `error`,
// an accepted command sets the writes-pending flag of the view's own state
// copy, and the effect arrives only with a later room state. Leaving is
// one-way: `leave_now` pauses the board's videos, disconnects, stops this
// room's media and emits `Left`. Releasing the view ends keep-awake, stops
// the recording and leaves the media session only when it is this room's
// (its owner tag). UI thread only.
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
#include "workspace/room/relay_ticket.h"
#include "workspace/room/ink_live.h"
#include "workspace/room/media_watch.h"
#include "workspace/room/pdf_live.h"
#include "workspace/room/pen_live.h"
#include "workspace/room/pump_pace.h"
#include "workspace/room/recording.h"
#include "workspace/room/room_events.h"
#include "workspace/room/room_hooks.h"
#include "workspace/room/room_rules.h"
#include "workspace/room/room_start.h"
#include "workspace/room/text_live.h"

namespace toolkit {
class LongList;
}  // namespace toolkit

namespace workspace::room {

// The room view's record: what it holds between frames and ticks. The room
// folder's files change it, as the view's own member functions; anything
// else reads it through `RoomView::record()` and changes it only by the
// view's named operations.
// The chat panel's rows as the last frame planned them (panel_rows.h).
class ChatRows;

struct RoomRecord {
  std::unique_ptr<quro_core::control::room::Connection> connection;
  quro_core::control::room::State state;
  toolkit::Entity<classroom::ClassroomView> classroom;
  toolkit::Entity<cloud_scene::CloudScene> cloud;
  toolkit::Entity<input::TextInput> chat;
  std::shared_ptr<toolkit::LongList> chat_list;  // the chat rows between frames, from the panel's first
  // Each chat line's row id and height estimate, kept between frames: a
  // class ends with hundreds of lines, and a frame adds a few at the end.
  std::shared_ptr<ChatRows> chat_rows;
  // The chat panel was just opened, or carries the line this side just
  // sent: its next drawings bring the newest line into view. Lines of the
  // others leave the list where the reader left it. More than one, as the
  // first moves by rows' estimated heights and the next by the heights they
  // were laid out at.
  std::uint8_t chat_to_newest = 0;
  static constexpr std::uint8_t kChatRevealPasses = 3;
  std::optional<std::string> pending_message;
  // The message id of the line last handed to the room, until a room state
  // carries it (the sender is then shown their line) or the send settles
  // refused.
  std::optional<std::string> sent_line_id;
  // Why the line in the chat input was not sent, shown under it.
  std::string chat_notice;
  std::string error;
  std::optional<UnsavedLeave> unsaved_leave;
  std::optional<std::string> selected;
  toolkit::Entity<scene::media::MediaSession> media;
  std::string tag;
  CallNotice media_notice;  // the call's line (call_notice.h)
  std::set<std::string> seen_present;  // the others seen present in this class (participant ids)
  // Whether the other side's media still arrives (media_watch.h).
  MediaWatch media_watch;
  // When a look of the watch's own is due (`watch_media`), if one is armed.
  std::optional<quro_core::kit::MonotonicTime> media_look_at;
  std::string drawn_phase;  // the class clock's text on the last frame: it redraws only when that moved
  ink_live::LiveInk ink_live;
  text_live::LiveText text_live;
  pen_live::LivePen pen_live;
  pdf_live::PdfFollower pdf_live;
  pdf_live::ViewFollower board_view;
  // The shared PDF views the PDF follower feeds; null: the cloud scene's, or none.
  std::shared_ptr<pdf_live::PdfViews> pdf_views;
  std::shared_ptr<quro_core::transport::EventTransport> events;  // the solo room's
  // The transport whose arrivals run a pump tick at once, and whether one is
  // queued (a burst of arrivals queues one tick); the same for the engine's changes.
  std::weak_ptr<quro_core::transport::EventTransport> arrivals;
  std::shared_ptr<std::atomic<bool>> arrival_queued = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> change_queued = std::make_shared<std::atomic<bool>>(false);
  PumpPace pump_pace;  // the pump's pace (pump_pace.h)
  std::optional<std::string> class_link;
  std::optional<toolkit::AnyWindowHandle> window;
  quro_core::kit::MonotonicTime renew_at;
  std::optional<quro_core::kit::MonotonicTime> grant_expires;
  GrantRetry grant_retry;  // when a failed grant request is asked again (grant_retry.h)
  RelayTicket relay_ticket;  // when the lost link asks for a fresh relay ticket (relay_ticket.h)
  std::uint64_t media_generation = 0;
  bool grant_pending = false;
  bool media_smoke = false;
  bool media_wanted = false;
  // The call was left to be joined again: the join follows the leave's end
  // rather than the next state tick.
  bool rejoin_on_leave = false;
  // A look of the stalled watch at the call's news is queued (`start_loops`).
  bool stall_look_queued = false;
  bool device_check = false;
  bool speaker_tested = false;
  bool link_copied = false;
  Panel panel = Panel::None;
  std::uint8_t device_menu = 255;  // the device check's open list: a `scene::media::Device`, 255 none
  bool confirm_end = false;
  bool confirm_leave = false;
  bool sign_in_lost = false;    // no usable sign-in: the bar to sign in again shows
  bool sign_in_shared = false;  // the product window's sign-in is the class's (not a guest's own)
  bool class_over = false;      // a student's class has ended: its engine is no longer pumped
  std::string title;
  std::string course;
  SmokeFailure smoke_failure;  // how the check hooks fail the running check
  // Where the room's diagnostics events go; tests listen here.
  quro_core::media_diagnostics::Sink report = quro_core::media_diagnostics::event;
  // The room state's session id text and what it parses as.
  mutable std::optional<std::pair<std::string, std::optional<quro_core::kit::Uuid>>> session_id_cache;

  // The local recording (room_recording.cpp).
  ::workspace::room::recording::Recording recording;
  std::shared_ptr<::workspace::room::recording::Recorder> recorder = ::workspace::room::recording::native_recorder();
  ::workspace::room::recording::Uploads uploads = ::workspace::room::recording::thread_uploads();
  // Where the recording's diagnostics events go; tests listen here.
  quro_core::media_diagnostics::Sink recording_report = quro_core::media_diagnostics::event;
  // Where a stopped recording's file is finished: off the UI thread.
  ::workspace::room::recording::Finisher recording_finisher = ::workspace::room::recording::thread_finisher();
};

class RoomView : private RoomRecord {
  // The room folder's free helpers and the tests plant a record through it (room_view_inside.h).
  friend struct RoomViewInside;

 public:
  using Context = toolkit::Context<RoomView>;
  using State = quro_core::control::room::State;

  // Builds the view and everything around it, starts the loops and registers the release step.
  static RoomView create(quro_core::control::room::Connection connection, std::string title, std::string course,
                         toolkit::Entity<scene::media::MediaSession> media, Context& cx,
                         RoomStart start = RoomStart::from_process());

  RoomView(RoomView&&) noexcept = default;
  RoomView& operator=(RoomView&&) noexcept = default;

  // --- What the product and the checks read and ask ---------------------------------
  // The record, read-only: the room folder alone changes it (room_view_inside.h).
  [[nodiscard]] const RoomRecord& record() const { return *this; }
  // The product window's sign-in is the class's own: the bar to sign in again hands back to it.
  void note_sign_in_shared() { sign_in_shared = true; }
  // The class's link went to the clipboard as the class opened: the members
  // panel shows it, marked copied.
  void show_copied_link(std::string link);
  // Shows one side panel, or none, without its button's press.
  void open_panel(Panel shown) { panel = shown; }
  // The pre-class device check over the class, and closed again without its button.
  void open_device_check() { device_check = true; }
  void close_device_check() { device_check = false; }
  // The unsaved-edits dialog goes without an answer.
  void close_unsaved_dialog() { unsaved_leave.reset(); }
  // How the check hooks fail the running check.
  void fail_checks_through(SmokeFailure failure) { smoke_failure = std::move(failure); }
  // Where the room's diagnostics events go from now on (`record().report` is the sink so far).
  void report_to(quro_core::media_diagnostics::Sink sink) { report = std::move(sink); }
  // Drops the room's link to the service as a lost network would.
  void drop_connection();

  // --- What the class window asks ---------------------------------------------------
  const State& last_state() const { return state; }
  // Opens the free board's leave dialog; a board with nothing on it has
  // nothing to clear and is left at once, kept.
  void show_board_leave(Context& cx);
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
  // The back button and the window's close: the free-board dialog, or leaving behind the guard.
  void request_leave(Context& cx);
  // The class window's dialog buttons, by element id; false for another id.
  bool dialog_button(std::string_view id, Context& cx);
  // Escape: closes the side panel, every bar and the device check; false when none was open.
  bool escape(Context& cx);

  // --- Media ----------------------------------------------------------------------
  void join_media(bool synthetic, toolkit::AnyWindowHandle in_window, Context& cx);
  void refresh_media(Context& cx, bool relay_only = false);
  void stop_media(Context& cx);
  // Ends the call as a leave does: a stall it was in is forgotten, so the
  // watch joins nothing again.
  void end_call(Context& cx) {
    media_watch.reset();
    stop_media(cx);
  }
  // Whether the media session is this room's.
  bool owns_media(const toolkit::App& app) const;
  // The media watch's step of the state tick (room_call.cpp): the notice, and a join again.
  void watch_media(Context& cx);

  // --- Classroom events and commands ----------------------------------------------
  void handle(const classroom::ClassroomEvent& event, Context& cx);
  void set_permission(const nlohmann::ordered_json& participant, std::string_view kind, bool on, Context& cx);
  void reward(std::string participant, Context& cx);
  void send_message(Context& cx);

  // --- Live followers (room_live.cpp) ------------------------------------------------
  // Whether previews may flow on `channel` now, and what the followers need for it.
  std::optional<PreviewSession> preview_session(std::uint8_t channel, toolkit::App& app) const;
  void poll_ink(Context& cx);
  void poll_text(Context& cx);
  void poll_pen(Context& cx);
  void poll_pdf(Context& cx);
  void poll_board_view(Context& cx);

  // --- Recording (room_recording.cpp) ----------------------------------------------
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
  // Joins two views' connections by an in-memory event pair, each half one view's `events`.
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
  // One step of a scripted live stroke: 0 begins it, 1 to 50 extend it, from 51 on it is finished.
  void smoke_live_ink(std::uint64_t step, Context& cx);
  // How often the live ink follower has run: once per room tick.
  std::uint64_t smoke_follower_runs() const;
  void smoke_live_pdf_action(std::uint8_t action, Context& cx);
  LivePdfCounts smoke_live_pdf_counts(const toolkit::App& app) const;
  void smoke_pdf_scroll(Context& cx);
  void smoke_pen_at(scene::PointerOverride pointer, Context& cx);
  void smoke_switch_stage(quro_core::control::materials::LessonStage stage, Context& cx);
  // On: two devices of each kind in the media session's state, the first selected, and the
  // microphone list open; off: the six keys out of an object state again, the list closed.
  void smoke_device_lists(bool on, Context& cx);
  // A fresh cloud scene for the same board, restored from the shared document alone.
  void smoke_rebuild_cloud(Context& cx);
  // Forgets the board view this side sent and restored, and follows the shared view again.
  void smoke_follow_view_again(Context& cx);

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);
  // The window's pieces (room_panels.cpp, room_bars.cpp).
  void members_panel(toolkit::Div& panel_box, const StarTable& table, Context& cx);
  void chat_panel(toolkit::Div& panel_box, Context& cx);
  std::vector<toolkit::Div> confirm_bars(Context& cx);
  static toolkit::Div ended_banner(const std::vector<std::string>& summary);
  // The pre-class device check card (room_device_check.cpp) and its pickers.
  toolkit::Div device_check_view(Context& cx);
  static toolkit::Div device_picker(std::uint8_t open, scene::media::Device kind, const scene::media::MediaSession& session,
                                    Context& cx);
  // Every participant's stars, from this drawing's room state.
  [[nodiscard]] StarTable stars() const;
  // The chrome's inputs besides the room state, for a window of `scale`.
  [[nodiscard]] ChromeInputs chrome_inputs(float scale, const toolkit::App& app) const;
  [[nodiscard]] classroom::SessionChrome session_chrome(float scale, const toolkit::App& app) const;

 // --- Grant results and helpers (the loops and grant tasks call them) ------------
  void apply_join_result(const GrantAsk& ask, bool synthetic, toolkit::Window& in_window,
                         quro_core::Result<quro_core::control::media::TimedGrant> result, Context& cx);
  void apply_refresh_result(const GrantAsk& ask, quro_core::Result<quro_core::control::media::TimedGrant> result,
                            Context& cx);
  void update_cloud(const State& from, Context& cx);
  // The board's clock alone takes the scene's server-time stamp of `from`.
  void observe_clock(const State& from, Context& cx);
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

}  // namespace workspace::room
