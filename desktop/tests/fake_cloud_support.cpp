/*
 * Plays the media engine towards the host: it records many of the calls it receives and lets a
 * test send the answers. Process-wide counts link the factory set by `install` to the newest
 * living instance. Room events are posted to the main loop and arrive only when it runs, whereas
 * frames and sound reach the sink or tap inside the test's own call. Delegates, sinks and the tap
 * are held weakly, so registering one does not keep it alive.
 */
#include "fake_cloud_support.h"

#include <algorithm>
#include <utility>

namespace desktop_testing {
namespace {

struct FakeCloudCounts {
  FakeCloud* current = nullptr;
  int made = 0;
  int destroyed = 0;
  bool system_devices = false;
};

FakeCloudCounts& fake_counts() {
  static FakeCloudCounts counts;
  return counts;
}

std::string sink_key(std::string_view user, std::int32_t stream) {
  return std::string(user) + "/" + std::to_string(stream);
}

}  // namespace

FakeCloud::FakeCloud(sdk::MainLoop& loop) : loop_(loop) {
  if (fake_counts().system_devices) system_devices_ = std::make_unique<native::devices::SystemDeviceManager>();
  fake_counts().current = this;
  fake_counts().made += 1;
}

FakeCloud::~FakeCloud() {
  // With two engines alive, `current` already names the newer one, and destroying the older must
  // not clear it.
  if (fake_counts().current == this) fake_counts().current = nullptr;
  fake_counts().destroyed += 1;
}

FakeCloud* FakeCloud::current() { return fake_counts().current; }
int FakeCloud::made() { return fake_counts().made; }
int FakeCloud::destroyed() { return fake_counts().destroyed; }

void FakeCloud::install(bool system_devices) {
  // The reset must come before the flag is stored, or it would wipe it. The constructor reads the
  // flag, so it affects engines made from here on.
  fake_counts() = {};
  fake_counts().system_devices = system_devices;
  sdk::set_cloud_factory([](sdk::MainLoop& loop) { return std::make_unique<FakeCloud>(loop); });
}

// The counts are left alone, so `made` and `destroyed` can still be read afterwards.
void FakeCloud::uninstall() { sdk::set_cloud_factory({}); }

void FakeCloud::deliver(std::function<void(sdk::CloudEvents&)> call) {
  // The job carries its own copy of the delegate list and not `this`, so it may run after the
  // engine is gone. A delegate added after posting misses the event; one that died meanwhile fails
  // to lock and is skipped.
  loop_.post([delegates = delegates_, call = std::move(call)] {
    for (const auto& held : delegates) {
      if (auto alive = held.lock()) call(*alive);
    }
  });
}

void FakeCloud::answer_exit(std::int64_t reason) {
  deliver([reason](sdk::CloudEvents& events) { events.on_exit_room(reason); });
}

bool FakeCloud::render(const std::string& user, std::int32_t stream, const sdk::VideoFrame& frame) {
  std::shared_ptr<sdk::RenderSink> sink;
  // An empty user selects the local sink whatever the stream; the stream is still passed on to it.
  if (user.empty()) {
    sink = local_sink_.lock();
  } else {
    for (const auto& [key, held] : remote_sinks_) {
      if (key == sink_key(user, stream)) sink = held.lock();
    }
  }
  // Also reached when a sink was registered but has been destroyed since.
  if (!sink) return false;
  sink->on_render_video_frame(frame, user, stream);
  return true;
}

bool FakeCloud::remote_audio(const std::string& user) {
  auto tap = tap_.lock();
  if (!tap) return false;
  tap->on_remote_audio_frame(user, 960);
  return true;
}

bool FakeCloud::remote_sound(const std::string& user, const sdk::AudioFrame& frame) {
  auto tap = tap_.lock();
  if (!tap) return false;
  tap->on_remote_audio_frame(user, static_cast<std::uint32_t>(frame.samples.size()));
  tap->on_remote_audio_samples(user, frame);
  return true;
}

void FakeCloud::add_delegate(std::weak_ptr<sdk::CloudEvents> delegate) {
  calls.push_back("add_delegate");
  delegates_.push_back(std::move(delegate));
}

void FakeCloud::remove_delegate(const sdk::CloudEvents* delegate) {
  calls.push_back("remove_delegate");
  // Entries whose delegate has died are swept out too, so a null `delegate` removes just those.
  std::erase_if(delegates_, [delegate](const std::weak_ptr<sdk::CloudEvents>& held) {
    auto alive = held.lock();
    return !alive || alive.get() == delegate;
  });
}

std::int32_t FakeCloud::set_local_render(std::weak_ptr<sdk::RenderSink> sink, std::int32_t, std::int32_t) {
  // An empty or dead sink means "off". This has to be read before the move below empties `sink`.
  calls.push_back(sink.expired() ? "local_render_off" : "local_render_on");
  local_sink_ = std::move(sink);
  return 0;
}

std::int32_t FakeCloud::set_remote_render(std::string_view user, std::int32_t stream,
                                          std::weak_ptr<sdk::RenderSink> sink, std::int32_t, std::int32_t) {
  calls.push_back((sink.expired() ? "remote_render_off " : "remote_render_on ") + sink_key(user, stream));
  // The old entry goes first, which keeps at most one sink per key: registering "ann" on stream 2
  // again replaces "ann/2", and an expired sink just removes it.
  std::erase_if(remote_sinks_, [&](const auto& entry) { return entry.first == sink_key(user, stream); });
  if (!sink.expired()) remote_sinks_.emplace_back(sink_key(user, stream), std::move(sink));
  return 0;
}

void FakeCloud::set_audio_tap(std::weak_ptr<sdk::AudioTap> tap) { tap_ = std::move(tap); }

void FakeCloud::enter_room(const sdk::EnterParams& params, std::int32_t) {
  calls.push_back("enter_room");
  entered = params;
  if (enter_answer) {
    // Copied now, so a test that changes `enter_answer` before the loop runs does not alter an
    // answer already posted.
    const std::int64_t result = *enter_answer;
    deliver([result](sdk::CloudEvents& events) { events.on_enter_room(result); });
  }
}

void FakeCloud::exit_room() {
  calls.push_back("exit_room");
  if (answer_exits) answer_exit(0);
}

bool FakeCloud::send_custom_message(std::uint32_t command, std::string_view data, bool reliable, bool ordered) {
  // Recorded even when `accept_messages` makes the call report refusal.
  sent.push_back({command, std::string(data), reliable, ordered});
  return accept_messages;
}

void FakeCloud::start_remote_view(std::string_view user, std::int32_t stream) {
  calls.push_back("start_remote_view " + sink_key(user, stream));
}

void FakeCloud::stop_remote_view(std::string_view user, std::int32_t stream) {
  calls.push_back("stop_remote_view " + sink_key(user, stream));
}

}  // namespace desktop_testing
