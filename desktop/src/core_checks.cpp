#include "core_checks.h"

#include "control/checks/email_auth_check.h"
#include "control/checks/provider_check.h"
#include "control/checks/service_check.h"

namespace {

quro_core::Result<void> material_check_missing() { return quro_core::fail("共享素材检查尚未包含在此版本中"); }
quro_core::Result<void> pdf_view_check_missing() { return quro_core::fail("共享 PDF 视野检查尚未包含在此版本中"); }

}  // namespace

CoreCheckEntry core_check_entry(CoreCheck check) {
  switch (check) {
    case CoreCheck::EmailAuth:
      return &quro_core::control::email_auth::smoke;
    case CoreCheck::OidcProvider:
      return &quro_core::control::auth::provider_smoke;
    case CoreCheck::Material:
      return &material_check_missing;
    case CoreCheck::PdfView:
      return &pdf_view_check_missing;
    case CoreCheck::Control:
      return &quro_core::control::checks::smoke;
  }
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
  std::fflush(stdout);
  return report_core_check(check, result, stderr);
}
