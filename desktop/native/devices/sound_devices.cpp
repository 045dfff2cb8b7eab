#include "native/devices/sound_devices.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <utility>

#include "native/gst_kit.h"

namespace native::devices {
namespace {

std::atomic<std::uint64_t> connections_begun{0};

constexpr auto kFirstAnswer = std::chrono::seconds(3);

}  // namespace

// Everything the server's answers change is touched on the client's own
// thread under `mutex`, and read under it by the listings.
struct SoundDevices::Client {
  // One sink or source as the server described it.
  struct Entry {
    std::string name;
    std::string description;
    bool monitor = false;  // what a speaker plays, offered as a source
  };

  // What the server last said about one kind of device: while `asked`, the
  // list is being read; `again` asks once more when that reading ends (an
  // event came meanwhile).
  struct Kept {
    std::vector<Entry> entries;
    std::vector<Entry> building;
    bool known = false;
    bool asked = false;
    bool again = false;
  };

  static bool is_monitor(pa_proplist* properties) {
    const char* kind = properties != nullptr ? pa_proplist_gets(properties, PA_PROP_DEVICE_CLASS) : nullptr;
    return kind != nullptr && std::strcmp(kind, "monitor") == 0;
  }

  static Entry entry_of(const char* name, const char* description, pa_proplist* properties) {
    return Entry{.name = name != nullptr ? name : "",
                 .description = description != nullptr ? description : "",
                 .monitor = is_monitor(properties)};
  }

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  std::mutex mutex;
  std::condition_variable answered;
  bool failed = false;
  bool server_known = false;
  Kept sinks;
  Kept sources;
  std::string default_sink;
  std::string default_source;

  bool ready() const { return sinks.known && sources.known && server_known; }

  static std::unique_ptr<Client> connect() {
    auto client = std::make_unique<Client>();
    client->loop = pa_threaded_mainloop_new();
    if (client->loop == nullptr) return nullptr;
    client->context = pa_context_new(pa_threaded_mainloop_get_api(client->loop), "QuroClass devices");
    if (client->context == nullptr) return nullptr;
    pa_context_set_state_callback(client->context, on_state, client.get());
    connections_begun.fetch_add(1, std::memory_order_relaxed);
    // A sound server is never started for a listing.
    if (pa_context_connect(client->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    if (pa_threaded_mainloop_start(client->loop) < 0) return nullptr;
    return client;
  }

  ~Client() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    if (context != nullptr) {
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  // Whether the first answers came; waits for them up to `limit`.
  bool wait_ready(std::chrono::steady_clock::duration limit) {
    std::unique_lock guard(mutex);
    answered.wait_for(guard, limit, [this] { return ready() || failed; });
    return ready() && !failed;
  }

  bool broken() {
    const std::lock_guard guard(mutex);
    return failed;
  }

  std::vector<Device> devices(DeviceKind kind) {
    const std::lock_guard guard(mutex);
    const bool speakers = kind == DeviceKind::Speaker;
    const Kept& kept = speakers ? sinks : sources;
    const std::string& chosen = speakers ? default_sink : default_source;
    std::vector<Device> found;
    for (const Entry& entry : kept.entries) {
      if (!speakers && entry.monitor) continue;
      found.push_back(Device{.id = entry.name, .name = entry.description, .system_default = entry.name == chosen});
    }
    return found;
  }

  // On the client's thread from here on.

  static void on_state(pa_context* context, void* data) {
    auto* client = static_cast<Client*>(data);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(context, on_event, client);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* subscribed = pa_context_subscribe(context, mask, nullptr, nullptr)) {
          pa_operation_unref(subscribed);
        }
        client->ask_server();
        client->ask(client->sinks, true);
        client->ask(client->sources, false);
        return;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: {
        const std::lock_guard guard(client->mutex);
        client->failed = true;
        client->answered.notify_all();
        return;
      }
      default: return;
    }
  }

  static void on_event(pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* data) {
    auto* client = static_cast<Client*>(data);
    switch (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
      case PA_SUBSCRIPTION_EVENT_SINK: client->ask(client->sinks, true); return;
      case PA_SUBSCRIPTION_EVENT_SOURCE: client->ask(client->sources, false); return;
      case PA_SUBSCRIPTION_EVENT_SERVER: client->ask_server(); return;
      default: return;
    }
  }

  void ask_server() {
    if (pa_operation* asked = pa_context_get_server_info(context, on_server, this)) pa_operation_unref(asked);
  }

  static void on_server(pa_context*, const pa_server_info* info, void* data) {
    auto* client = static_cast<Client*>(data);
    const std::lock_guard guard(client->mutex);
    if (info != nullptr) {
      client->default_sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
      client->default_source = info->default_source_name != nullptr ? info->default_source_name : "";
    }
    client->server_known = true;
    client->answered.notify_all();
  }

  // Reads the whole list again (events are rare: a device plugged or
  // unplugged, its state changed); one reading at a time.
  void ask(Kept& kept, bool speakers) {
    {
      const std::lock_guard guard(mutex);
      if (kept.asked) {
        kept.again = true;
        return;
      }
      kept.asked = true;
      kept.building.clear();
    }
    pa_operation* asked = speakers ? pa_context_get_sink_info_list(context, on_sink, this)
                                   : pa_context_get_source_info_list(context, on_source, this);
    if (asked != nullptr) {
      pa_operation_unref(asked);
      return;
    }
    const std::lock_guard guard(mutex);
    kept.asked = false;
  }

  // The list's end (`end` > 0) keeps what was read; a failed reading
  // (`end` < 0) keeps the list as it was.
  void finish(Kept& kept, bool speakers, int end) {
    bool again = false;
    {
      const std::lock_guard guard(mutex);
      if (end > 0) kept.entries = std::move(kept.building);
      kept.building.clear();
      kept.known = true;
      kept.asked = false;
      again = std::exchange(kept.again, false);
      answered.notify_all();
    }
    if (again) ask(kept, speakers);
  }

  static void on_sink(pa_context*, const pa_sink_info* info, int end, void* data) {
    auto* client = static_cast<Client*>(data);
    if (end != 0 || info == nullptr) return client->finish(client->sinks, true, end != 0 ? end : -1);
    const std::lock_guard guard(client->mutex);
    client->sinks.building.push_back(entry_of(info->name, info->description, info->proplist));
  }

  static void on_source(pa_context*, const pa_source_info* info, int end, void* data) {
    auto* client = static_cast<Client*>(data);
    if (end != 0 || info == nullptr) return client->finish(client->sources, false, end != 0 ? end : -1);
    const std::lock_guard guard(client->mutex);
    Entry entry = entry_of(info->name, info->description, info->proplist);
    entry.monitor = entry.monitor || info->monitor_of_sink != PA_INVALID_INDEX;
    client->sources.building.push_back(std::move(entry));
  }
};

std::shared_ptr<SoundDevices> SoundDevices::shared() {
  static std::mutex mutex;
  static std::weak_ptr<SoundDevices> kept;
  const std::lock_guard guard(mutex);
  auto devices = kept.lock();
  if (!devices) {
    devices = std::make_shared<SoundDevices>();
    kept = devices;
  }
  return devices;
}

SoundDevices::SoundDevices() = default;

SoundDevices::~SoundDevices() = default;

std::uint64_t SoundDevices::connections() { return connections_begun.load(std::memory_order_relaxed); }

std::vector<Device> SoundDevices::list(DeviceKind kind) {
  if (kind == DeviceKind::Camera) return {};
  // Without a sound server there is nothing to connect to.
  if (!native::gst::sound_server_present()) return {};
  const std::lock_guard guard(connect_mutex_);
  if (client_ && client_->broken()) client_.reset();
  if (!client_) {
    client_ = Client::connect();
    if (!client_) return {};
    if (!client_->wait_ready(kFirstAnswer)) {
      // Refused or closed: tried again at the next listing. Still on its
      // way: kept, and its lists read once they came.
      if (client_->broken()) client_.reset();
      return {};
    }
  }
  return client_->devices(kind);
}

}  // namespace native::devices
