#include "instance.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "links.h"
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
      // The later start is answered only once the UI thread has taken the
      // message: should this process end first, the later one goes on with
      // its link instead of losing it.
      auto taken = std::make_shared<std::promise<void>>();
      std::future<void> done = taken->get_future();
      std::string message = buffer.substr(0, length);
      inbox->post([taken, message = std::move(message)](toolkit::App& app) mutable {
        if (message.empty()) {
          app.reopen();
        } else {
          // On disk before the answer: the window shows links only on its
          // next poll, and a kill before that must not lose this one.
          links::keep(message, links::pending_file());
          app.open_urls({std::move(message)});
        }
        taken->set_value();
      });
      while (!stop.stop_requested()) {
        if (done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) continue;
        // A job the application dropped unrun (it is ending) took nothing.
        bool ran = true;
        try {
          done.get();
        } catch (const std::future_error&) {
          ran = false;
        }
        if (ran) kelu_single_instance_answer();
        break;
      }
    }
  });
}
