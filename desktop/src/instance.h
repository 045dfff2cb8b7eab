// The first process's side of the single instance: a thread that takes
// what later starts hand over and passes it to the UI thread, a link to
// the application's open-URLs handler, an empty message to its reopen
// handler (which shows the hidden window).
#pragma once

#include <memory>
#include <thread>

#include "toolkit/app.h"

class InstanceListener {
 public:
  // Listens while this process holds the instance; does nothing otherwise.
  explicit InstanceListener(std::shared_ptr<toolkit::AppInbox> inbox);

 private:
  std::jthread thread_;
};
