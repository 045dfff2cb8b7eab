// The demo service with a Janus of its own inside the private network that
// scripts/private-network makes, as the tests that hold a live class start
// it: its media server comes from the grant, as in a real class, so the
// variables that would point the clients elsewhere are dropped first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testkit/test_service.h"

namespace demo_class {

// Null outside the private network (KELU_MEDIA_ADDRESS and
// KELU_MEDIA_INTERFACE name its address and interface). `more` follows the
// service's own arguments (such as a short token life).
std::unique_ptr<quro_test::TestService> start_service(const std::vector<std::string>& more = {});

// The same service listening (HTTP, event relay and Janus) on `address` of
// `interface`, run under `wrapper` (such as the words that enter a network
// namespace of its own).
std::unique_ptr<quro_test::TestService> start_service_at(const std::string& address, const std::string& interface,
                                                         const std::vector<std::string>& wrapper,
                                                         const std::vector<std::string>& more = {});

}  // namespace demo_class
