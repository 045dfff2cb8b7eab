// "--classroom-media-smoke": one process of the two-process media check, the
// teacher or the student (`KELU_MEDIA_ROLE`), in a live class with the other.
#pragma once

#include "checks/harness/run.h"
#include "toolkit/toolkit.h"
#include "workspace/product/product_root.h"

namespace workspace::product {

// The check's one task on the UI thread, spawned and detached once the main
// window's root exists; a failure ends the process, a success once it is
// the last of `runs` to pass.
toolkit::Task<void> media_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app,
                                checks::Runs runs = checks::Runs(1));

}  // namespace workspace::product
