// The sign-in provider check ("--oidc-provider-smoke"): a teacher and a
// student sign in through the service's OpenID Connect provider with the
// client's own browser sign-in, a scripted browser (python3 running the
// browser script, which reads {"url","role"} on its standard input) standing
// in for the user's; each forces a token refresh; the teacher sets up an
// organisation, a course, an invitation the student accepts and a lesson;
// then the classroom check runs with both. Nothing is saved as a login.
// Prints "OIDC_PROVIDER_SMOKE_OK ..." on standard output.
#pragma once

#include "kit/result.h"

namespace quro_core::control::auth {

// Reads KELU_CLASSROOM_URL and needs KELU_OIDC_TEST_CREDENTIALS set (for
// the browser script); success or the first failure text.
Result<void> provider_smoke();

}  // namespace quro_core::control::auth
