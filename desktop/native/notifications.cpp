/*
 * Keeps one list of observations in the order they were added: observing appends, forgetting
 * erases, and posting calls those whose name matches, using serial numbers to notice changes made
 * meanwhile.
 */
#include "native/notifications.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct NotificationObservation {
  std::string name;
  void* context = nullptr;
  KeluNotificationObserver observer = nullptr;
  std::uint64_t serial = 0;
};

// UI thread only, like every caller.
std::vector<NotificationObservation> notification_observations;
std::uint64_t notification_serial = 0;

}  // namespace

extern "C" {

void kelu_notification_observe(const char* name, void* context, KeluNotificationObserver observer) {
  if (name == nullptr || observer == nullptr) return;
  // The same context with another observer is a separate entry; forgetting that context removes
  // both.
  for (const auto& entry : notification_observations) {
    if (entry.name == name && entry.context == context && entry.observer == observer) return;
  }
  notification_observations.push_back({name, context, observer, ++notification_serial});
}

void kelu_notification_forget(const char* name, void* context) {
  std::erase_if(notification_observations, [&](const NotificationObservation& entry) {
    return entry.context == context && (name == nullptr || entry.name == name);
  });
}

void kelu_notification_post(const char* name) {
  if (name == nullptr) return;
  // Observers may add or remove observations while they run: walk a copy
  // and call only those still present.
  const std::vector<NotificationObservation> due = notification_observations;
  for (const auto& entry : due) {
    if (entry.name != name) continue;
    // Matched by serial, since an observer forgotten and added again during the post looks the
    // same otherwise: its copy holds serial 2, the list now 5, so it is not called until the next
    // post.
    const bool present = std::any_of(
        notification_observations.begin(), notification_observations.end(),
        [&](const NotificationObservation& now) { return now.serial == entry.serial; });
    if (present) entry.observer(entry.context);
  }
}
}
