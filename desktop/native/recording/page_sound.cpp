/*
 * Finds the sound-server streams played by descendants of this process and records them one by
 * one, handing their samples to the sink. Once the connection is ready, the client subscribes to
 * stream events and lists the streams already playing; both routes end in on_sink_input, which
 * checks the announced process id by walking up /proc, and then in listen. A removal event closes
 * the recording again. The map of open recordings is shared between the client's thread and
 * outside callers, so outsiders take the loop's lock first.
 */
#include "native/recording/page_sound.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <map>
#include <string>

namespace native {

bool descends_from(pid_t process, pid_t ancestor, const std::function<std::optional<pid_t>(pid_t)>& parent_of) {
  // A process table is a tree, but a bound keeps a table read while it
  // changes from looping.
  for (int depth = 0; depth < 64; ++depth) {
    // The walk starts at the parent, so a process is not found to descend from itself. With
    // parents 300 → 200 → 100 and ancestor 100, the first round moves to 200 and the second
    // returns true.
    const std::optional<pid_t> parent = parent_of(process);
    if (!parent || *parent <= 0 || *parent == process) return false;
    if (*parent == ancestor) return true;
    process = *parent;
  }
  return false;
}

std::optional<pid_t> proc_parent(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses,
  // so the fields are read after its last closing parenthesis.
  const auto closing = text.rfind(')');
  // The parent id starts four places after the parenthesis (space, state letter, space), so
  // shorter text has none.
  if (closing == std::string::npos || closing + 4 >= text.size()) return std::nullopt;
  const auto after_state = text.find(' ', closing + 2);
  if (after_state == std::string::npos) return std::nullopt;
  // In "42 (a b) S 7 42" the parenthesis is at 7 and after_state at 10, so one character from 11
  // is taken: "7". If no space follows, the length is huge and substr stops at the end of the
  // text.
  return announced_process(std::string_view(text).substr(after_state + 1, text.find(' ', after_state + 1) - after_state - 1));
}

std::optional<pid_t> announced_process(std::string_view text) {
  pid_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must use up the whole text: "12a" stops early, an empty text or one too large for
  // pid_t sets an error, and "-5" parses but is not positive.
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

namespace {

constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};
constexpr std::uint32_t kFragmentUsec = 20000;

}  // namespace

// Everything below is touched on the sound client's thread, or under its
// lock from others.
struct PageSound::Client {
  Sink sink;
  pid_t self = ::getpid();
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  // Open recordings by the index of the stream they monitor; an entry owns one reference, given up
  // in close.
  std::map<std::uint32_t, pa_stream*> streams;

  // Once connected: streams that start later arrive as events, those
  // already playing from the list.
  static void on_context_state(pa_context* context, void* data) {
    if (pa_context_get_state(context) != PA_CONTEXT_READY) return;
    auto* client = static_cast<Client*>(data);
    // Subscribing comes before listing, so a stream that starts in between is not missed. If it is
    // reported twice, on_sink_input drops the second report.
    pa_context_set_subscribe_callback(context, on_event, client);
    if (pa_operation* subscribed = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr)) {
      pa_operation_unref(subscribed);
    }
    if (pa_operation* listed = pa_context_get_sink_input_info_list(context, on_sink_input, client)) {
      pa_operation_unref(listed);
    }
  }

  static void on_read(pa_stream* stream, std::size_t, void* data) {
    auto* client = static_cast<Client*>(data);
    while (pa_stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t length = 0;
      if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
      // A hole (no bytes) is silence the server skipped: nothing to hand on.
      if (bytes != nullptr) {
        client->sink(static_cast<const float*>(bytes), length / pa_frame_size(&kSpec), static_cast<std::int32_t>(kSpec.rate),
                     kSpec.channels);
      }
      // A hole must be dropped too, or the readable size would stay above zero and the loop would
      // never move on.
      pa_stream_drop(stream);
    }
  }

  static void on_sink_input(pa_context*, const pa_sink_input_info* info, int end, void* data) {
    auto* client = static_cast<Client*>(data);
    // The list ends with a call that has no info and a nonzero end, as does a failed query.
    if (end != 0 || info == nullptr || client->streams.contains(info->index)) return;
    const char* announced = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    const auto process = announced == nullptr ? std::nullopt : announced_process(announced);
    if (!process || !descends_from(*process, client->self, proc_parent)) return;
    client->listen(info->index);
  }

  static void on_event(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* data) {
    auto* client = static_cast<Client*>(data);
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    const auto kind = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      client->forget(index);
    } else if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
      // The event carries just an index, so the stream's properties are asked for and arrive in
      // on_sink_input.
      if (pa_operation* asked = pa_context_get_sink_input_info(context, index, on_sink_input, client)) {
        pa_operation_unref(asked);
      }
    }
  }

  void listen(std::uint32_t index) {
    pa_stream* stream = pa_stream_new(context, "page sound", &kSpec, nullptr);
    if (stream == nullptr) return;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // 20 ms at 48000 frames of 8 bytes is 7680 bytes, or 960 frames.
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &kSpec));
    // The monitored stream has to be chosen before the recording connects.
    pa_stream_set_monitor_stream(stream, index);
    pa_stream_set_read_callback(stream, on_read, this);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, nullptr, &attributes, flags) < 0) {
      pa_stream_unref(stream);
      return;
    }
    streams.emplace(index, stream);
  }

  void forget(std::uint32_t index) {
    const auto found = streams.find(index);
    if (found == streams.end()) return;
    close(found->second);
    streams.erase(found);
  }

  static void close(pa_stream* stream) {
    // The callback goes first, so no read reaches a client that is being destroyed.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }

  ~Client() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    for (const auto& [index, stream] : streams) close(stream);
    streams.clear();
    if (context != nullptr) {
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    // Stopping waits for the client's thread, which needs this lock to finish, so it is released
    // first. For the same reason the client must not be destroyed from within the sink.
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }
};

std::unique_ptr<PageSound> PageSound::start(Sink sink) {
  auto client = std::make_unique<Client>();
  client->sink = std::move(sink);
  client->loop = pa_threaded_mainloop_new();
  if (client->loop == nullptr) return nullptr;
  client->context = pa_context_new(pa_threaded_mainloop_get_api(client->loop), "QuroClass recording");
  if (client->context == nullptr) return nullptr;
  pa_context_set_state_callback(client->context, Client::on_context_state, client.get());
  // The connection completes on the client's own thread, so a slow server
  // never holds up the caller; none is started for a recording, and
  // without one there is simply no page sound.
  if (pa_context_connect(client->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  // The thread starts last, so everything above is set up without the lock. An early return leaves
  // the cleanup to ~Client, which copes with a missing loop or context.
  if (pa_threaded_mainloop_start(client->loop) < 0) return nullptr;
  return std::unique_ptr<PageSound>(new PageSound(std::move(client)));
}

PageSound::PageSound(std::unique_ptr<Client> client) : client_(std::move(client)) {}

PageSound::~PageSound() = default;

std::size_t PageSound::streams() const {
  pa_threaded_mainloop_lock(client_->loop);
  const std::size_t count = client_->streams.size();
  pa_threaded_mainloop_unlock(client_->loop);
  return count;
}

}  // namespace native
