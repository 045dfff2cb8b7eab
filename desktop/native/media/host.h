// The media host: the one native object through which the desktop runs a
// live call. It owns the room's life cycle over the process's media engine
// (`sdk::Cloud`), keeps a record of everything it observes (the state
// record, read as the status snapshot), stores the newest pictures
// (frame_store.h) and queues received custom messages (message_queues.h).
//
// Phases: 0 idle, 1 joining, 2 in room, 3 leaving. A join raises the
// generation and arms a 30 s enter time-out that acts only while the
// generation is unchanged; a leave raises it again. The engine answers the
// room entry and the exit with one callback each, on the main loop.
//
// A host released while still in a room retires: the process-wide retiring
// set keeps it until its exit arrives, which then destroys the engine's
// shared instance. An exit acts only on a host in its own leaving phase,
// so the late exit of a retired host never tears down another host's room,
// and no host joins while a released one still retires. The one exit
// nobody asked for is the media server's dismissal of the room: it ends
// the room of the host in it (phase 2), which then has nothing to leave.
//
// Lab views: the local and remote video are placements the toolkit draws
// (the host keeps their rectangles and visibility only); the lab's player
// and web page lie on the window's stage at theirs (lab.h).
//
// Main thread only, but for the frame store's render and audio threads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "native/media/cloud.h"
#include "native/media/frame_store.h"
#include "native/media/message_queues.h"
#include "native/media/screen_sources.h"

namespace toolkit {
class App;
}

namespace native::devices {
class HostDevices;
class PermissionProvider;
}

namespace kelu_media {

class ScreenCapture;
class CallSoundTap;
class LabWeb;
class LabPlayer;

inline constexpr std::chrono::seconds kEnterTimeout{30};
inline constexpr std::chrono::nanoseconds kPictureInterval{66'666'667};
inline constexpr std::chrono::milliseconds kToneInterval{20};
// The most tone blocks one late tick sends (half a second).
inline constexpr std::uint64_t kToneCatchUp = 25;
// The frame counters alone renew the status text at most this often. They
// feed the media watch and the diagnostics, which judge over seconds, and
// each new text is read and compared again by the UI's media poll: renewed
// five times a second, that was a third of an idle class's UI thread.
// The peer's feed coming, going, coming up or bringing its first packets
// renews them at once: the call's notice that the media is back waits on
// that look, and a second more of it is a second more of the outage.
inline constexpr std::chrono::milliseconds kCounterPeriod{1000};

struct Placement {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool hidden = false;
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct LabViews {
  Placement local;
  Placement remote;
  Placement player{.hidden = true};
  Placement web{.hidden = true};
  std::uint32_t scene = 0;
};

struct JoinRequest {
  std::uint32_t sdk_app_id = 0;
  std::string user_id;
  std::string user_sig;
  std::string room;
  std::string private_map_key;
  bool synthetic = false;
  bool synthetic_screen = false;
  bool microphone = false;
  bool camera = false;
};

// The 20 ms block of the synthetic tone with the given block number: 320
// samples at 16 kHz.
std::array<std::int16_t, 320> tone_block(std::uint64_t number);

class Host final : public sdk::CloudEvents, public std::enable_shared_from_this<Host> {
 public:
  // `app` runs the main loop, its clock is the media clock; `window_id`
  // names the window the host lives in (0: none).
  Host(toolkit::App& app, std::uint64_t window_id);
  ~Host() override;

  void join(const JoinRequest& request);
  void leave();
  // Disposes the host: it never joins again; in a room it retires.
  void release();
  bool update_map_key(std::string_view key);
  void frame_mode();
  void bounds(std::int32_t view_set, double x, double y, double width, double height);
  void scene(std::uint32_t scene);
  void set_microphone(bool on);
  void set_camera(bool on);

  std::int32_t send_preview(std::uint32_t command, const std::uint8_t* payload, std::uint32_t length);
  // Copies the user id of the next remote user who left the call since it
  // was joined (NUL-terminated) and takes it; its length, 0 when none is
  // waiting or it does not fit.
  std::uint32_t read_departure(char* user, std::uint32_t capacity);
  std::uint32_t read_preview(std::uint32_t command, char* sender, std::uint32_t sender_capacity,
                             std::uint8_t* payload, std::uint32_t payload_capacity);
  // `arrived(context)` runs on the main thread each time a received custom
  // message was filed for `read_preview`, so the reader need not poll for
  // it; a null function stops it.
  void on_message(void (*arrived)(void*), void* context);
  const FrameStore& frames() const { return *frames_; }
  // The snapshot, kept until the next call.
  const std::string& status();
  // What a poll of the media loop takes: the two sound levels, and the
  // revision of everything else in the snapshot.
  struct Polled {
    std::uint64_t revision = 0;
    std::uint32_t mic_volume = 0;
    std::uint32_t remote_volume = 0;
  };
  // The record brought up to date as `status` does, written out only when
  // more than the levels moved.
  Polled poll_status();
  // Moves on each time `status` returns a text other than the one before
  // (never 0 once a status was read), so a reader can skip one it holds.
  std::uint64_t status_version() const { return status_version_; }

  std::int64_t phase() const { return phase_; }
  std::uint64_t generation() const { return generation_; }
  bool disposed() const { return disposed_; }
  bool in_frame_mode() const { return frame_mode_; }
  const LabViews& lab_views() const { return views_; }
  const nlohmann::json& record() const { return state_; }
  std::uint64_t tone_blocks() const { return audio_number_; }

  // The device rules: lists, choices, capture starts, the speaker test.
  native::devices::HostDevices& devices();
  // Camera and microphone permission answers come from `provider` from now
  // on (the developer lab and the tests script them).
  void use_permissions(std::shared_ptr<native::devices::PermissionProvider> provider);

  // The lab's web page, player and prompt (lab.h).
  void open_video(std::string_view path);
  void load_web(std::string_view text);
  void browser_action(std::int32_t action);
  void player_action(std::int32_t action);
  const std::string& prompt(std::int32_t kind, std::string_view initial);
  void embed_check(std::int32_t step);

  // Screen sharing (screen_share.cpp). The listing as compact JSON
  // {"permission", "sources": [{"kind", "name"}]}; indexes refer to the
  // last listing.
  const std::string& screen_sources();
  // Bytes written (width x 4 x height), or 0.
  std::int32_t screen_thumbnail(std::uint32_t index, std::uint8_t* buffer, std::uint32_t capacity,
                                std::uint32_t* width, std::uint32_t* height);
  bool start_screen(std::uint32_t index);
  void stop_screen();

  // How many released hosts still wait for their exit (process-wide).
  static std::size_t retiring_count();

  // sdk::CloudEvents
  void on_enter_room(std::int64_t result) override;
  void on_exit_room(std::int64_t reason) override;
  void on_error(std::int64_t code, std::string_view message) override;
  void on_warning(std::int64_t code, std::string_view message) override;
  void on_remote_user_enter(std::string_view user) override;
  void on_remote_user_leave(std::string_view user, std::int64_t reason) override;
  void on_user_audio_available(std::string_view user, bool available) override;
  void on_user_video_available(std::string_view user, bool available) override;
  void on_user_sub_stream_available(std::string_view user, bool available) override;
  void on_user_voice_volume(const std::vector<sdk::UserVolume>& volumes, std::uint32_t total) override;
  void on_statistics(const sdk::Statistics& statistics) override;
  void on_first_video_frame(std::string_view user, std::int32_t stream, std::uint32_t width,
                            std::uint32_t height) override;
  void on_first_audio_frame(std::string_view user) override;
  void on_camera_ready() override;
  void on_mic_ready() override;
  void on_custom_message(std::string_view user, std::uint32_t command, std::uint32_t sequence,
                         std::string_view message) override;
  // The own share's start and end as the engine reports them
  // (screen_share.cpp).
  void on_screen_capture_started() override;
  void on_screen_capture_stopped(std::int64_t reason) override;
  // Kept in the record as "callSteps", the newest few, each numbered, so
  // that the diagnostics tell each once.
  void on_call_steps(std::string_view what, std::string_view feed, const std::vector<sdk::CallStep>& steps) override;

 private:
  void begin(const sdk::EnterParams& params);
  // A leave that keeps the status line the caller just wrote (the reason
  // the room ends) until the exit arrives.
  void leave_with_reason();
  void tap_audio();
  void quiet_media();
  void stop_timers();
  void start_timers();
  void tone_tick(std::uint64_t timers);
  void picture_tick(std::uint64_t timers);
  void clear_remote_screen();
  void drop_engine();
  quro_core::kit::MonotonicTime media_now() const;
  // The frame store's counters into the record.
  void write_counters();
  // The record for writing: the status is written out again at the next
  // poll. Every write outside the poll goes through it.
  nlohmann::json& record_edit() {
    record_changed_ = true;
    return state_;
  }
  // What the poll itself writes: a member set to the value it holds, or
  // erased while absent, leaves the record unchanged.
  // The peer's feed in the call and the RTP packets it received per
  // stream: what the media watch judges the call by.
  void write_arrivals();
  // The shown peer's newest feed (an earlier one of a restarted program
  // lingers until its session times out), else the newest of anyone's.
  sdk::FeedArrival shown_arrival();
  void put(const char* key, nlohmann::json value);
  // The same for one of the sound levels, which moves the text but not the
  // revision of the rest.
  void put_level(const char* key, std::uint32_t value);
  // The record's members that follow the clock and the devices, as every
  // read of the status finds them.
  void refresh();
  // The text written out again when anything moved.
  void write_status();
  void drop(const char* key);

  toolkit::App& app_;
  std::uint64_t window_id_;
  sdk::Cloud* rtc_ = nullptr;
  std::int64_t phase_ = 0;
  std::uint64_t generation_ = 0;
  bool disposed_ = false;
  std::string local_user_;
  std::string remote_user_;
  bool synthetic_ = false;
  bool synthetic_screen_ = false;
  bool mic_ = false;
  bool camera_ = false;
  bool own_mic_ = false;
  bool frame_mode_ = false;
  bool sharing_ = false;
  quro_core::kit::MonotonicTime entered_at_{};
  nlohmann::json state_;
  std::string json_;
  // Whether the record changed since json_ was written: an unchanged record
  // is neither written nor compared again, since the snapshot is asked for
  // on every poll of the media loop.
  bool record_changed_ = true;
  std::uint64_t status_version_ = 0;
  // Set by put_level: the text is stale in its levels alone.
  bool levels_changed_ = false;
  // Whether this read's refresh wrote the counters already.
  bool counters_fresh_ = false;
  // Moves with the text, except when only the levels moved.
  std::uint64_t record_revision_ = 0;
  std::uint64_t call_steps_told_ = 0;
  std::uint32_t mic_level_ = 0;
  std::uint32_t remote_level_ = 0;
  // The levels json_ was written with.
  std::uint32_t written_mic_ = 0;
  std::uint32_t written_remote_ = 0;
  // When the frame counters were last written into the record.
  std::optional<quro_core::kit::MonotonicTime> counted_at_;
  // What the counters last written said of the shown feed: which one, up,
  // and whether each of its streams had brought anything.
  struct FeedShape {
    std::uint64_t feed = 0;
    bool up = false;
    bool sound = false;
    bool pictures = false;
    bool operator==(const FeedShape&) const = default;
  };
  FeedShape counted_shape_{};
  std::uint64_t timers_ = 0;  // raised to stop the synthetic sources
  std::uint64_t frame_number_ = 0;
  // The synthetic camera's last picture and its tick: the next one redraws
  // only the columns its bar moved through.
  std::vector<std::uint8_t> picture_;
  std::optional<std::uint64_t> picture_drawn_;
  std::uint64_t audio_number_ = 0;
  // The tone's own clock: when the current run of the tone timer began and
  // how many 20 ms periods of it have been dealt with (sent, or skipped with
  // the microphone off), so a tick that comes late sends what is due.
  quro_core::kit::MonotonicTime tone_origin_{};
  std::uint64_t tone_periods_ = 0;
  std::shared_ptr<FrameStore> frames_;
  std::shared_ptr<CallSoundTap> sound_tap_;  // what the engine taps: counts into frames_, sound to the recorder
  MessageQueues messages_;
  void (*arrived_)(void*) = nullptr;
  void* arrived_context_ = nullptr;
  std::uint32_t mic_volume_ = 0;
  std::optional<quro_core::kit::MonotonicTime> mic_volume_at_;
  std::uint32_t remote_volume_ = 0;
  std::optional<quro_core::kit::MonotonicTime> remote_volume_at_;
  LabViews views_;
  void screen_tick(std::uint64_t timers);
  void screen_source_lost(std::uint64_t timers);
  std::vector<ScreenSource> screen_sources_;
  std::string sources_json_;
  std::unique_ptr<ScreenCapture> screen_capture_;
  std::uint64_t screen_number_ = 0;
  std::uint64_t screen_timers_ = 0;
  class DeviceLink;
  friend class DeviceLink;
  std::unique_ptr<DeviceLink> device_link_;
  std::unique_ptr<LabWeb> lab_web_;
  std::unique_ptr<LabPlayer> lab_player_;
  std::string prompt_result_;
  void place_lab_views();
};

}  // namespace kelu_media
