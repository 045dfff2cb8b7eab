#include "instance.h"

#include <string>
#include <vector>

#include "native/kelu.h"
#include "native/single_instance.h"

InstanceListener::InstanceListener(std::shared_ptr<toolkit::AppInbox> inbox) {
  thread_ = std::jthread([inbox = std::move(inbox)](std::stop_token stop) {
    std::string buffer(native::kHandOverLimit, '\0');
    while (!stop.stop_requested()) {
      std::uint32_t length = 0;
      const auto got = kelu_single_instance_wait(200, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &length);
      if (got < 0) return;  // no instance held here
      if (got == 0) continue;
      if (length == 0) {
        inbox->reopen();
      } else {
        inbox->open_urls({buffer.substr(0, length)});
      }
    }
  });
}
