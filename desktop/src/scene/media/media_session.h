// The application's one live audio and video session. The product window
// makes it once and hands the same entity to every class; the joined class
// joins, renews, restricts and leaves it, and the views read it every frame.
//
// It owns the realtime session of the current call (media transport and
// event transport), keeps the transport's latest status object, the device
// choices, the publish switches and permissions, the latest video frame of
// each live source as an image, and the notices for the user. From the
// first call on a 16 ms loop polls the transport; changes reach the views
// through two events without payload: `SessionChanged` (always with a
// redraw request) and `FramesChanged` (images added, replaced or released;
// no redraw request). The status's running figures (statistics, counters,
// volumes) change it without either: no view draws them, but the level dots
// and who is speaking. Who is speaking views draw as live parts: its change
// asks for a frame of live parts (`Context::notify_live`). The dots read the
// level as they paint: lit dots that changed alone emit `LevelsMoved` and
// ask for a frame of pictures (`Context::notify_pictures`).
//
// The owner tag: whoever joins names itself; permissions and renewals act
// only for that tag, and room views compare it with their own to tell
// whether the call is theirs. A join by the same owner keeps the device
// choices, switches and the held microphone; a new owner starts afresh.
//
// Operations that change the transport poll before they return, so views
// see the effect in the same frame. Status members of the wrong type count
// as absent: a status without keys is phase 0 with no sources.
//
// Devices (devices.cpp): the picker lists and names, choosing a device, the
// notices when one is gone or refused, bringing a lost camera back by its
// name, restarting a failed camera and the speaker test tone. Screen sharing
// (picker.cpp): the picker of shareable sources, starting and stopping a
// share and the notice that says why a share did not start or ended.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/media/grant.h"
#include "kit/clock.h"
#include "kit/result.h"
#include "media_diagnostics.h"
#include "rtc_auth.h"
#include "scene/camera.h"
#include "scene/media/class_events.h"
#include "scene/media/frame_rasters.h"
#include "scene/model/board_object.h"
#include "toolkit/app.h"
#include "toolkit/raster.h"
#include "transport/media_transport.h"
#include "transport/relay_grant.h"

namespace toolkit {
class Window;
}

namespace scene::media {

// The status, voice flags or camera health changed, or an operation changed
// notices, permissions, switches or choices (emitted with a redraw request).
struct SessionChanged {};
// Frame images were added, replaced or released.
struct FramesChanged {};
// The sound levels moved alone, so far that the microphone's lit dots
// changed: the dots read them when they paint (`notify_pictures`); a view
// that shows the levels otherwise draws again on this.
struct LevelsMoved {};

// A device the user chose; an empty id means the system's current one.
struct DeviceChoice {
  std::string id;
  std::string name;
};

// A drawable frame: the toolkit's raster, shared with whoever draws it.
using Image = std::shared_ptr<const toolkit::Raster>;

// A device kind, with its status keys, choice, notice and label.
enum class Device : std::uint8_t { Camera = 0, Microphone = 1, Speaker = 2 };

// One entry of a device picker.
struct DeviceOption {
  std::string id;
  std::string name;
  bool selected = false;
  friend bool operator==(const DeviceOption&, const DeviceOption&) = default;
};

// One shareable source, at its position in the transport's last listing.
struct ScreenChoice {
  std::string name;
  std::optional<Image> thumbnail;
  bool window = false;
};

// The open screen-share picker.
struct ScreenPicker {
  std::vector<ScreenChoice> choices;
  bool permitted = false;
};

// The speaker test tone: 48 kHz 16-bit mono PCM WAV, a falling two-note
// chime of 0.7 s and 0.7 s of silence (134,444 bytes).
std::vector<std::uint8_t> speaker_tone();
// Writes `bytes` as "quroclass-speaker-test.wav" in a folder only this user
// can reach ($XDG_RUNTIME_DIR/quroclass, else a 0700 folder of ours in the
// temporary folder), through a temporary file and a rename, never through a
// link; the path written.
quro_core::Result<std::string> write_speaker_tone(const std::vector<std::uint8_t>& bytes);
inline constexpr std::string_view kSpeakerToneName = "quroclass-speaker-test.wav";

// The latest frame of one live source, with the storage its next frames
// arrive in.
struct SourceImage {
  quro_core::scene::model::LiveSource source;
  std::uint64_t sequence = 0;
  Image image;
  // Moves on whenever `image` shows other pixels (a picture repeated keeps it).
  std::uint64_t version = 0;
  transport::Picture incoming;
  FrameRasters rasters;
};

// The latest frame of a remote screen share.
struct ScreenImage {
  std::string sharer;
  std::uint64_t sequence = 0;
  Image image;
  transport::ScreenPicture incoming;
  FrameRasters rasters;
};

// Makes the realtime session of a call, with the call's own event path:
// `transport::trtc::create_call` over the native host by default; tests
// give their own. The class's relay is the session's (class_events.h).
using RealtimeMaker =
    std::function<transport::RealtimeSession(toolkit::Window&, const quro_core::rtc_auth::Credentials&)>;

// Room name of the test-room join when KELU_RTC_TEST_ROOM is unset.
inline constexpr std::string_view kDefaultTestRoom = "nz-cn-test";
inline constexpr const char* kTestRoomVariable = "KELU_RTC_TEST_ROOM";
inline constexpr const char* kScreenCaptureVariable = "KELU_MEDIA_SCREEN_CAPTURE";

inline constexpr std::string_view kCallRunning = "已有通话，请先结束当前通话";
inline constexpr std::string_view kBadRoomName = "房间名仅支持 1–32 位字母、数字、短横线或下划线";
inline constexpr std::string_view kWaitForLeave = "请等待当前通话完成退出";
inline constexpr std::string_view kRenewRefused = "通话已改变，无法更新媒体授权";
// The own capture delivers nothing while the microphone is on ("micNoSound").
inline constexpr std::string_view kNoMicSound = "没有收到麦克风的声音，请检查麦克风，或在麦克风菜单中选择其他设备";

// The own devices' line: a choice of the user's that failed, in its own
// words, or the microphone's silence, which goes by itself once sound comes
// and gives way to the user's choice. The kind decides that, never the words.
struct DeviceNotice {
  enum class Kind : std::uint8_t { None, Choice, NoMicSound };
  Kind kind = Kind::None;
  std::string text;

  void choice(std::string words) {
    kind = words.empty() ? Kind::None : Kind::Choice;
    text = std::move(words);
  }
  void no_mic_sound() {
    kind = Kind::NoMicSound;
    text = std::string(kNoMicSound);
  }
  void clear() {
    kind = Kind::None;
    text.clear();
  }
};

// Above this volume a microphone or the remote audio counts as loud; a
// voice flag stays up this long after the last loud poll.
inline constexpr std::uint64_t kLoudVolume = 12;
inline constexpr std::chrono::milliseconds kVoiceHold{800};
inline constexpr std::chrono::milliseconds kPollPeriod{16};
// The poll of a call whose only moving things are the voice levels: they
// are measured every 100 ms, so a faster poll shows nothing sooner.
inline constexpr std::chrono::milliseconds kLevelPollPeriod{100};
// The poll of a call whose pictures stand still and that hears no own
// microphone: its status alone, which changes at the pace of people, not of
// frames. A picture that repeats stands still.
inline constexpr std::chrono::milliseconds kQuietPollPeriod{250};
// A quiet call whose status showed nothing new for `kRestAfter`, and that
// the user did not act on, rests: what still moves then (its counters,
// renewed once a second) is judged over seconds, and a peer's arrival or
// a device's change is shown within a second. Any action of the user's
// polls at once and brings back the quiet pace.
inline constexpr std::chrono::milliseconds kRestPollPeriod{1000};
inline constexpr std::chrono::seconds kRestAfter{10};
// Pictures count as moving for this long after the last new one shown.
inline constexpr std::chrono::seconds kPicturesQuietAfter{2};

class MediaSession {
 public:
  using Context = toolkit::Context<MediaSession>;

  // A session whose calls run over the native media host; starts the loop.
  static MediaSession create(Context& cx);
  // The same with another maker of realtime sessions.
  static MediaSession create(Context& cx, RealtimeMaker maker);

  // --- The record -------------------------------------------------------------
  std::optional<transport::RealtimeSession> realtime;  // the call's transports; kept by `leave`
  nlohmann::json state;                                // the status as last polled
  std::string room;                                    // the media room `join_with` joins
  std::optional<std::string> owner;                    // the tag of whoever joined last
  std::string user;                                    // own media user id
  std::vector<SourceImage> images;                     // latest frame per live source
  DeviceChoice camera;
  std::string camera_notice;
  std::optional<std::string> rebound;
  DeviceChoice microphone;
  DeviceChoice speaker;
  DeviceNotice device_notice;
  std::optional<ScreenPicker> picker;
  std::optional<ScreenImage> remote_screen;
  std::string share_notice;
  quro_core::media_diagnostics::Monitor monitor;
  std::vector<std::uint8_t> frame_buffer;
  quro_core::scene::camera::CameraWatch camera_watch;
  std::optional<quro_core::kit::MonotonicTime> local_loud_at;
  std::optional<quro_core::kit::MonotonicTime> picture_changed_at;
  std::optional<quro_core::kit::MonotonicTime> stirred_at;  // a change shown, or the user's action
  std::optional<quro_core::kit::MonotonicTime> remote_loud_at;
  bool local_voice = false;
  bool remote_voice = false;
  std::uint64_t frames_shown = 0;    // camera frames turned into images
  std::uint64_t status_version = 0;   // of the status `state` was last polled from
  std::uint64_t frames_dropped = 0;  // frames refused for their size
  bool microphone_on = true;
  bool camera_on = true;
  bool may_publish_audio = true;
  bool may_publish_video = true;
  bool may_share_screen = true;
  bool microphone_held = false;

  // --- Calls ---------------------------------------------------------------------

  // Joins the test room `room` with the development credentials.
  quro_core::Result<void> join(std::string owner_tag, bool synthetic, toolkit::Window& window, Context& cx);
  // A new realtime session in `window`, joining `room`; its events are the
  // class's relay (kept from the owner's last call in that room, renewed
  // with `relay`) beside the call's own path.
  quro_core::Result<void> join_with(std::string owner_tag, const quro_core::rtc_auth::Credentials& credentials,
                                    std::optional<quro_core::transport::relay::RelayGrant> relay, bool synthetic,
                                    bool audio, bool video, bool screen, toolkit::Window& window, Context& cx);
  // Leaves the call; records "media-leave-request" with the caller's place.
  // The class's relay stays, carrying the class until the next call.
  void leave(Context& cx, std::source_location caller = std::source_location::current());
  // The class of `owner_tag` is over: its relay closes.
  void end_class(std::string_view owner_tag);
  // Renews the authorization in place for the owner of the call.
  quro_core::Result<void> renew(std::string_view owner_tag, const quro_core::control::media::Grant& grant, Context& cx);
  // Hands the class relay kept for `owner_tag` the grant's ticket, whatever
  // the call does; false when the grant brings none or no relay is kept.
  bool renew_relay(std::string_view owner_tag, const quro_core::control::media::Grant& grant);
  // Whether the class relay kept for `owner_tag` is lost while its call may
  // still carry the class.
  [[nodiscard]] bool relay_lost(std::string_view owner_tag);
  // Applies publish permissions for the owner of the call.
  void permissions(std::string_view owner_tag, bool audio, bool video, bool screen, Context& cx);
  // The status "phase" when it is an unsigned integer, else 0.
  [[nodiscard]] std::uint64_t phase() const;
  // The wait before the next poll: kPollPeriod while a picture changed
  // within kPicturesQuietAfter or a share is picked or shown;
  // kLevelPollPeriod while a voice may be heard or a started microphone's
  // level shown; else kQuietPollPeriod
  // within kRestAfter of the last change shown or action, else
  // kRestPollPeriod.
  [[nodiscard]] std::chrono::milliseconds poll_period(quro_core::kit::MonotonicTime now) const;
  void set_microphone(bool on, Context& cx);
  void set_camera(bool on, Context& cx);
  // One poll of the transport.
  void poll(Context& cx);

  // --- Images ----------------------------------------------------------------------

  // The live sources of the current status: own camera, then the remote one.
  [[nodiscard]] std::vector<quro_core::scene::model::LiveSource> sources() const;
  // The latest frame of a source; none for a failed own camera.
  [[nodiscard]] Image image(const quro_core::scene::model::LiveSource& source) const;
  // The version of the picture `image` gives for `source`, for views that
  // keep it resampled until it changes (0 without one).
  [[nodiscard]] std::uint64_t image_version(const quro_core::scene::model::LiveSource& source) const;
  // Releases every image and closes the picker; emits `FramesChanged`.
  void clear_images(Context& cx);

  // --- Devices (devices.cpp) --------------------------------------------------------

  [[nodiscard]] std::vector<DeviceOption> device_options(Device kind) const;
  [[nodiscard]] std::string device_name(Device kind) const;
  void select(Device kind, std::string_view id, Context& cx);
  void select_camera(std::string_view id, Context& cx);
  // Restarts a camera that failed after it was live.
  void retry_camera(Context& cx);
  // Plays the test tone in the room, else the system sound.
  void test_speaker();

  // --- Screen sharing (picker.cpp) ------------------------------------------------------

  void open_picker(Context& cx);
  void close_picker(Context& cx);
  void share_screen(std::uint32_t index, Context& cx);
  void stop_screen(Context& cx);

  // Where "camera-rebind" and "screen-share" go; tests listen here.
  quro_core::media_diagnostics::Sink report = quro_core::media_diagnostics::event;
  // Plays the system sound; tests listen here.
  std::function<void(bool)> system_sound;

 private:
  explicit MediaSession(RealtimeMaker maker);
  void start_loop(Context& cx);
  // The user acted on the call: polls now, and a resting loop is replaced
  // by one at the quiet pace, so that what the action changes shows soon.
  void poll_now(Context& cx);
  void stir(Context& cx);
  void update_voice(Context& cx);
  void update_frames(Context& cx);
  // Recomputes the publish switches from granted permissions (join and
  // `permissions` share the rule).
  void apply_permissions(bool audio, bool video, bool screen);
  // Device follow-ups of a changed status.
  void share_notice_rule(const nlohmann::json& status, const nlohmann::json& old);
  void camera_rebind_rule(Context& cx);
  // The own microphone's silence told as the device notice, and taken back
  // when its sound returns.
  void mic_sound_rule(const nlohmann::json& status);
  // Whether a share may start: in the room, permitted, nobody sharing.
  [[nodiscard]] bool share_guard() const;

  RealtimeMaker maker_;
  ClassEvents class_events_;
  // Whether the 16 ms loop runs: not before the first call, when there is
  // nothing to poll and a loop would only wake the UI thread.
  bool polling_ = false;
  // The loop that polls: an older one ends at its next wake.
  std::uint64_t poll_generation_ = 0;
  bool resting_ = false;  // the loop waits kRestPollPeriod
};

}  // namespace scene::media
