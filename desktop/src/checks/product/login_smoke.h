// "--login-ui-smoke": ten states of the sign-in window, driven through the
// root's own operations, each drawn at once, with no service and no network.
#pragma once

#include "checks/harness/run.h"
#include "kit/result.h"
#include "toolkit/app.h"
#include "toolkit/entity.h"
#include "toolkit/task.h"
#include "toolkit/window.h"

namespace workspace::product {
class ProductRoot;
}

namespace workspace::product::login {

// The sign-in check: ten states of the window's root, 120 ms apart, each
// drawn at once. Ends with nothing once all hold, or with the sentence of
// the first that did not.
toolkit::Task<quro_core::Result<void>> run_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                                 toolkit::App& app);

}  // namespace workspace::product::login

namespace workspace::product {
// "--login-ui-smoke": runs the check; on success prints the marker line on
// standard error and quits once it is the last of `runs` to pass; on
// failure prints its sentence and exits 1.
toolkit::Task<void> login_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app,
                                checks::Runs runs = checks::Runs(1));
}  // namespace workspace::product
