/*
 * Picks the function for a check, runs it and turns its result into an exit status, with any
 * failure text written to a stream.
 */
#include "core_checks.h"

#include "control/checks/email_auth_check.h"
#include "control/checks/material_check.h"
#include "control/checks/pdf_view_check.h"
#include "control/checks/provider_check.h"
#include "control/checks/service_check.h"

CoreCheckEntry core_check_entry(CoreCheck check) {
  switch (check) {
    case CoreCheck::EmailAuth:
      return &quro_core::control::email_auth::smoke;
    case CoreCheck::OidcProvider:
      return &quro_core::control::auth::provider_smoke;
    case CoreCheck::Material:
      return &quro_core::control::checks::material_smoke;
    case CoreCheck::PdfView:
      return &quro_core::control::pdf_view_check::smoke;
    case CoreCheck::Control:
      return &quro_core::control::checks::smoke;
  }
  // Reached only by a value outside the enumeration. The switch has no default label, so a
  // compiler can warn about an enumerator it lacks.
  return &quro_core::control::checks::smoke;
}

int report_core_check(CoreCheck check, const quro_core::Result<void>& result, std::FILE* errors) {
  if (result) return 0;
  const std::string line = std::string(core_check_failure_prefix(check)) + result.error() + "\n";
  std::fwrite(line.data(), 1, line.size(), errors);
  std::fflush(errors);
  return 1;
}

int run_core_check(CoreCheck check) {
  const quro_core::Result<void> result = core_check_entry(check)();
  // Flushed before the report, so that the check's own output precedes the failure line when both
  // streams share a terminal.
  std::fflush(stdout);
  return report_core_check(check, result, stderr);
}
