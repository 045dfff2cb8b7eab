/*
 * Builds the one table of kelu_web_ functions, matched to the fields of Native by position, with
 * static lifetime so that callers may keep the reference.
 */
#include "scene/web/native.h"

#include "native/web/kelu_web.h"

namespace scene::web {

const Native& system_native() {
  static constexpr Native kSystem{kelu_web_create, kelu_web_site,  kelu_web_release, kelu_web_place,
                                  kelu_web_mask,   kelu_web_action, kelu_web_open,   kelu_web_call,
                                  kelu_web_poll,   kelu_web_status, kelu_web_frame, kelu_web_check};
  return kSystem;
}

}  // namespace scene::web
