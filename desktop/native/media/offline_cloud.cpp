#include "native/media/offline_cloud.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

namespace sdk {

OfflineCloud::OfflineCloud(MainLoop& loop) : loop_(loop) {}

void OfflineCloud::add_delegate(std::weak_ptr<CloudEvents> delegate) { delegates_.push_back(std::move(delegate)); }

void OfflineCloud::remove_delegate(const CloudEvents* delegate) {
  std::erase_if(delegates_, [delegate](const std::weak_ptr<CloudEvents>& held) {
    auto alive = held.lock();
    return !alive || alive.get() == delegate;
  });
}

void OfflineCloud::post_to_delegates(std::function<void(CloudEvents&)> call) {
  loop_.post([delegates = delegates_, call = std::move(call)] {
    for (const auto& held : delegates) {
      if (auto alive = held.lock()) call(*alive);
    }
  });
}

void OfflineCloud::enter_room(const EnterParams&, std::int32_t) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) {
    std::fputs("media: no media server can be reached from here; classes run without live audio and video\n",
               stderr);
  }
  post_to_delegates([](CloudEvents& events) { events.on_enter_room(kOfflineEnterResult); });
}

void OfflineCloud::exit_room() {
  post_to_delegates([](CloudEvents& events) { events.on_exit_room(0); });
}

}  // namespace sdk
