// The e-mail sign-in check ("--email-auth-smoke") against a loopback
// classroom service in its e-mail mode: sign-in by a mailed code, setting a
// password, a saved login that holds no access token and no password, a
// restart restored from it, sign-out, sign-in by password, a transparent
// refresh, and a revoked refresh token that makes the next restore fail and
// removes the saved login. The saved logins live in a temporary folder of
// the run, removed at its end; the user's own are never touched. Prints
// "EMAIL_AUTH_SMOKE_OK ..." on standard output.
#pragma once

#include "kit/result.h"

namespace quro_core::control::email_auth {

// Reads KELU_CLASSROOM_URL; success or the first failure text. A broken
// assumption about the client's own saved login stops the process
// (`checks::stop_check`).
Result<void> smoke();

}  // namespace quro_core::control::email_auth
