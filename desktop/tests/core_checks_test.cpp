// The start-up side of the core service checks: which check each flag runs
// and how a result ends the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "control/checks/email_auth_check.h"
#include "control/checks/material_check.h"
#include "control/checks/pdf_view_check.h"
#include "control/checks/provider_check.h"
#include "control/checks/service_check.h"
#include "core_checks.h"
#include "launch_mode.h"

namespace {

// Checks the launch helpers against one table: find_core_check picks a check from the arguments,
// core_check_entry gives its function, and report_core_check turns a result into a line and an
// exit status. reported_line captures that line by handing over a temporary file, then rewinding
// and reading it to the end. The checks themselves are not run; only their function pointers are
// compared.
std::string reported_line(CoreCheck check, const quro_core::Result<void>& result, int& status) {
  std::FILE* file = std::tmpfile();
  status = report_core_check(check, result, file);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

TEST(CoreChecks, EachFlagRunsItsCheckAndFailsWithItsOwnLine) {
  struct Row {
    const char* flag;
    CoreCheck check;
    CoreCheckEntry entry;
    const char* line;
  };
  const Row rows[] = {
      {"--email-auth-smoke", CoreCheck::EmailAuth, &quro_core::control::email_auth::smoke,
       "EMAIL_AUTH_SMOKE_FAILED: 服务故障\n"},
      {"--oidc-provider-smoke", CoreCheck::OidcProvider, &quro_core::control::auth::provider_smoke,
       "OIDC_PROVIDER_SMOKE_FAILED: 服务故障\n"},
      {"--material-smoke", CoreCheck::Material, &quro_core::control::checks::material_smoke,
       "MATERIAL_SMOKE_FAILED: 服务故障\n"},
      {"--pdf-view-smoke", CoreCheck::PdfView, &quro_core::control::pdf_view_check::smoke,
       "PDF_VIEW_SMOKE_FAILED: 服务故障\n"},
      {"--control-smoke", CoreCheck::Control, &quro_core::control::checks::smoke, "CONTROL_SMOKE_FAILED: 服务故障\n"},
  };
  for (const Row& row : rows) {
    // The flag stands after another option, so the search must look past arguments it does not
    // know.
    const std::vector<std::string> arguments = {"quroclass", "--studio", row.flag};
    ASSERT_EQ(find_core_check(arguments), row.check) << row.flag;
    EXPECT_EQ(core_check_entry(row.check), row.entry) << row.flag;
    // Neither 0 nor 1, so a status that was never set would show.
    int status = -1;
    EXPECT_EQ(reported_line(row.check, quro_core::fail("服务故障"), status), row.line);
    EXPECT_EQ(status, 1);
    // Success prints nothing, and the status must go back from 1 to 0.
    EXPECT_EQ(reported_line(row.check, quro_core::ok(), status), "");
    EXPECT_EQ(status, 0);
  }
  // The e-mail check's pass comes first, whatever the order of the flags.
  const std::vector<std::string> both = {"quroclass", "--control-smoke", "--email-auth-smoke"};
  EXPECT_EQ(find_core_check(both), CoreCheck::EmailAuth);
  int status = -1;
  // An empty message still gives the prefix, the colon and the line end.
  EXPECT_EQ(reported_line(CoreCheck::Control, quro_core::fail(""), status), "CONTROL_SMOKE_FAILED: \n");
  EXPECT_EQ(status, 1);
}

}  // namespace
