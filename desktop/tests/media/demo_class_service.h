// The demo service with a Janus of its own inside the private network that
// scripts/private-network makes, as the tests that hold a live class start
// it: its media server comes from the grant, as in a real class, so the
// variables that would point the clients elsewhere are dropped first.
#pragma once

#include <memory>

#include "testkit/test_service.h"

namespace demo_class {

// Null outside the private network (KELU_MEDIA_ADDRESS and
// KELU_MEDIA_INTERFACE name its address and interface).
std::unique_ptr<quro_test::TestService> start_service();

}  // namespace demo_class
