// The service check ("--control-smoke"): courses, invitations, scheduling
// and permissions against a live classroom service with the development
// teacher and student, then the classroom check on a class lesson, then the
// course archived. Prints "CONTROL_SMOKE_OK ..." on standard output.
#pragma once

#include "kit/result.h"

namespace quro_core::control::checks {

// Reads KELU_CLASSROOM_URL; success or the first failure text.
Result<void> smoke();

}  // namespace quro_core::control::checks
