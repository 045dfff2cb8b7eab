// The shared materials check ("--material-smoke"): uploads (one fixture
// picture, then two equally named pictures at once), the fixture read back
// byte for byte, a lesson preparation saved, reordered, refused when stale,
// read back and published, the course library refused to a student outside
// the course, then a live class of the development teacher and student
// linked in memory: the teacher places the published picture, the student
// reads the same bytes, may not move it, sees the teacher's move and the
// removal, after which the picture can no longer be read.
//
// Reads KELU_CLASSROOM_URL and KELU_MATERIAL_FIXTURE first, and
// KELU_CONTROL_DISCONNECT_TEST ("1": a forced network drop after the move).
// Prints, on standard output, "SCENE_RECONNECT_OK ..." (with the drop),
// "SCENE_SMOKE_OK ..." and "MATERIAL_SMOKE_OK ...".
#pragma once

#include "kit/result.h"

namespace quro_core::control::checks {

// Success or the first failure text.
Result<void> material_smoke();

}  // namespace quro_core::control::checks
