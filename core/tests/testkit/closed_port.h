// A loopback TCP port where nothing listens, for tests of "no answer".
//
// The port stays bound (without listening) for the object's life, so no
// other process can start listening there meanwhile and every connection
// attempt is refused at once.
#pragma once

#include <string>

namespace quro_test {

class ClosedPort {
 public:
  // Throws std::runtime_error when no port can be bound.
  ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  ~ClosedPort();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/"
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace quro_test
