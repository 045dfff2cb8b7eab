// The end of the product check: the run's diagnostics uploaded, no UI error
// logged anywhere in the run, then the one summary line.
#include <fmt/format.h>

#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/late_phases.h"
#include "checks/product/smoke.h"
#include "control/diagnostics_upload.h"
#include "kit/log.h"

namespace workspace::product::product_check {

Result<UploadInputs> diagnostics_inputs(const ProductRoot& s) {
  if (!s.client) return quro_core::fail("the client is missing");
  if (!s.catalog) return quro_core::fail("the catalog is missing");
  if (!s.catalog->tenant) return quro_core::fail("the tenant is missing");
  return UploadInputs{s.client->clone(), *s.catalog->tenant, s.device_id};
}

void summary(std::uint64_t errors) {
  checks::expect_eq("", errors, std::uint64_t{0});
  checks::say(kSummaryLine);
}

namespace {

toolkit::Task<Result<void>> finish_walk(Walk& walk) {
  CHECK_TRY(UploadInputs inputs, on_root(walk, [](ProductRoot& s, ProductRoot::Context&) { return diagnostics_inputs(s); }));
  auto upload = walk.app.background_spawn([inputs = std::move(inputs)]() mutable {
    return quro_core::media_diagnostics::upload(inputs.client, inputs.tenant, inputs.device);
  });
  // A refused upload is no upload: the line says only what happened.
  if (Result<void> sent = co_await std::move(upload); !sent) {
    co_return quro_core::fail(fmt::format("diagnostics upload failed: {}", sent.error()));
  }
  checks::say("DIAGNOSTICS_UPLOADED");
  summary(quro_core::kit::log::ui_errors());
  co_return quro_core::ok();
}

}  // namespace

// The walk's frame holds its lambdas, which have no linkage of their own.
toolkit::Task<Result<void>> finish(Walk& walk) { return finish_walk(walk); }

}  // namespace workspace::product::product_check
