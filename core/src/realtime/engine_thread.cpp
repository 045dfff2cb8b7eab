// The engine loop and its shutdown.
#include "realtime/engine_thread.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "kit/json_access.h"
#include "realtime/engine.h"

namespace quro_core::realtime {

namespace {

enum class Step { Go, Stop };

class EngineLoop {
 public:
  explicit EngineLoop(EngineParts parts) : parts_(std::move(parts)) {}

  void run() {
    for (;;) {
      Taken<Input> taken = parts_.input.receive_for(parts_.core->wake_within());
      if (taken.status == ReceiveStatus::Closed) break;
      const std::uint64_t before = published_version();
      if (taken.status == ReceiveStatus::Value && handle(std::move(*taken.value)) == Step::Stop) break;
      if (parts_.published->closed.load()) break;
      parts_.core->tick();
      bool sent = false;
      if (move_frames(sent) == Step::Stop) break;
      if (sent || published_version() != before) wake_reader();
    }
    shutdown();
  }

 private:
  std::uint64_t published_version() {
    const std::lock_guard lock(parts_.published->state_mutex);
    return parts_.published->state.version;
  }

  void wake_reader() {
    Published& published = *parts_.published;
    const std::lock_guard lock(published.waker_mutex);
    if (published.waker) published.waker();
  }

  Step handle(Input input) {
    Core& core = *parts_.core;
    return std::visit(
        [&](auto& item) -> Step {
          using Item = std::decay_t<decltype(item)>;
          if constexpr (std::is_same_v<Item, Received>) {
            core.receive_frame(item.sender, item.frame);
          } else if constexpr (std::is_same_v<Item, Departed>) {
            core.departed(item.sender);
          } else if constexpr (std::is_same_v<Item, Write>) {
            Reply reply = [sender = std::move(item.reply)](Result<ordered_json> result) mutable {
              (void)sender.try_send(std::move(result));
            };
            core.submit(item.path, item.body, std::move(reply));
          } else if constexpr (std::is_same_v<Item, Command>) {
            core.submit(item.path, item.body, std::nullopt);
            core.command_taken();
          } else if constexpr (std::is_same_v<Item, Ready>) {
            core.set_ready(item.ready);
            parts_.record("event-transport-state", ordered_json{{"ready", item.ready}});
          } else if constexpr (std::is_same_v<Item, LinkBack>) {
            core.link_back();
          } else if constexpr (std::is_same_v<Item, PathOpened>) {
            core.path_opened();
          } else if constexpr (std::is_same_v<Item, Idle>) {
            core.idle();
          } else {
            static_assert(std::is_same_v<Item, Close>);
            return Step::Stop;
          }
          return Step::Go;
        },
        input);
  }

  // Offers the codec's frames, front first. A full channel keeps the rest
  // queued, in order, for the next pass; a closed one means the bridge is
  // gone.
  Step move_frames(bool& sent) {
    Core& core = *parts_.core;
    while (std::optional<std::string> frame = core.take_frame()) {
      switch (parts_.frames.try_send(std::move(*frame))) {
        case SendStatus::Sent:
          sent = true;
          continue;
        case SendStatus::Full:
          core.put_back_frame(std::move(*frame));
          return Step::Go;
        case SendStatus::Closed:
          return Step::Stop;
      }
    }
    return Step::Go;
  }

  void shutdown() {
    Core& core = *parts_.core;
    // Writes that were committed get their answers, not "left the class".
    core.finish_saves();
    if (core.owes_checkpoint() && parts_.checkpoint) {
      CheckpointDocument last{core.checkpoint_text(), kit::json_access::member_or_null(core.document(), "sequence")};
      (void)parts_.checkpoint->send(std::move(last));
    }
    core.refuse_open_writes(kLeftClass);
    // The last frames, the farewell among them, wait in the channel for the
    // bridge to send them after this end has gone (Bridge::flush).
    core.farewell();
    bool sent = false;
    (void)move_frames(sent);
    // Inputs still queued are dropped with the channel: their writers learn
    // it from their reply channel closing.
    parts_.input.close();
    parts_.frames.reset();
    parts_.core.reset();
    parts_.checkpoint.reset();
  }

  EngineParts parts_;
};

}  // namespace

void run_engine(EngineParts parts) { EngineLoop(std::move(parts)).run(); }

}  // namespace quro_core::realtime
