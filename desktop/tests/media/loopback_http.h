// The HTTP side of a stand-in for Janus's API on loopback: the stand-in
// sets its routes on `routes` before `start`, and calls `stop` once it has
// let go of every request it holds.
#pragma once

#include <string>
#include <thread>

#include <httplib.h>

namespace desktop_testing {

class LoopbackHttp {
 public:
  httplib::Server routes;

  void start() {
    port_ = routes.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { routes.listen_after_bind(); });
  }
  void stop() {
    routes.stop();
    if (thread_.joinable()) thread_.join();
  }
  // The address the call engine takes for its media server.
  [[nodiscard]] std::string janus_address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/janus";
  }

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace desktop_testing
