// The state the call engine shares with GStreamer's threads and the
// façade: the main loop and the delegates that room callbacks reach, the
// render sinks, the audio tap and the playout settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "native/media/cloud.h"

namespace sdk {

// What GStreamer's and the engine's threads reach: the main loop, the
// delegates, the sinks. Kept alive by whoever holds it; `closed` turns true
// when the engine is gone, after which nothing is delivered.
struct Shared {
  explicit Shared(MainLoop& main) : loop(main) {}
  MainLoop& loop;
  std::vector<std::weak_ptr<CloudEvents>> delegates;  // main thread only
  std::mutex mutex;
  bool closed = false;
  std::weak_ptr<RenderSink> local_sink;
  std::map<std::pair<std::string, std::int32_t>, std::weak_ptr<RenderSink>> remote_sinks;
  // The remote pictures shown (started remote views), by user and stream:
  // only these are decoded. Under `mutex`.
  std::set<std::pair<std::string, std::int32_t>> viewed;
  std::weak_ptr<AudioTap> tap;
  // Playout of remote sound: volume 0 to 100 and the mute switch (any
  // thread reads them when a remote sound stream starts).
  std::atomic<std::uint32_t> playout_volume{100};
  std::atomic<bool> playout_muted{false};
  // The speaker remote sound plays on: the user's choice while it is the
  // device in use, else empty (the sound server's default, which follows
  // the system and PULSE_SINK). Under `mutex`.
  std::string speaker;
  // Sessions of ended calls whose end the media server never answered (a
  // server held up while the call was made again): it keeps their
  // publications listed, as the peer's feeds that bring nothing, until it
  // times them out itself a minute later, so the next call ends them once
  // it has a session of its own. Under `mutex`; a few at most.
  std::vector<std::uint64_t> unended_sessions;
  // The engine's answer to a room the media server dismissed, by the
  // number of the call that was in it (main thread only).
  std::function<void(std::uint64_t call)> room_dismissed;

  // Runs `work` on the main thread unless the engine is gone (any thread).
  void post_to_engine(std::function<void(Shared&)> work, std::weak_ptr<Shared> self) {
    // A call that ends on its own thread may still post after the engine
    // and its main loop went: once closed, nothing reaches the loop.
    std::lock_guard closing(mutex);
    if (closed) return;
    loop.post([self = std::move(self), work = std::move(work)] {
      auto alive = self.lock();
      if (!alive) return;
      {
        std::lock_guard guard(alive->mutex);
        if (alive->closed) return;
      }
      work(*alive);
    });
  }

  // Calls every delegate still alive (main thread only). A delegate may end
  // the engine meanwhile: the list is a copy.
  void tell(const std::function<void(CloudEvents&)>& call) {
    for (const auto& held : std::vector(delegates)) {
      if (auto delegate = held.lock()) call(*delegate);
    }
  }

  // Posts a room callback (any thread).
  void post(std::function<void(CloudEvents&)> call, std::weak_ptr<Shared> self) {
    post_to_engine([call = std::move(call)](Shared& alive) { alive.tell(call); }, std::move(self));
  }
};

}  // namespace sdk
