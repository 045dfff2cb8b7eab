#include "native/media/cloud.h"

#include <utility>

#include "native/media/offline_cloud.h"
#include "native/media/webrtc_cloud.h"

namespace sdk {
namespace {

// The engine of the process and how it is made. Main thread only, like
// every other use of the engine.
struct SharedCloud {
  std::unique_ptr<Cloud> instance;
  CloudFactory test_factory;
  CloudFactory default_factory;
};

SharedCloud& shared_cloud_state() {
  static SharedCloud state;
  return state;
}

}  // namespace

Cloud& shared_instance(MainLoop& loop) {
  SharedCloud& state = shared_cloud_state();
  if (!state.instance) {
    if (state.test_factory) {
      state.instance = state.test_factory(loop);
    } else if (state.default_factory) {
      state.instance = state.default_factory(loop);
    }
    // Without a media server to reach, rooms fail at once (said once).
    if (!state.instance) {
      state.instance = media_server_configured() ? make_webrtc_cloud(loop) : std::make_unique<OfflineCloud>(loop);
    }
  }
  return *state.instance;
}

void destroy_shared_instance() {
  // Moved out first: an engine's destructor may post work that asks
  // whether an instance exists.
  std::unique_ptr<Cloud> gone = std::move(shared_cloud_state().instance);
  gone.reset();
}

bool has_shared_instance() { return shared_cloud_state().instance != nullptr; }

void set_cloud_factory(CloudFactory factory) { shared_cloud_state().test_factory = std::move(factory); }

void set_default_cloud_factory(CloudFactory factory) { shared_cloud_state().default_factory = std::move(factory); }

}  // namespace sdk
