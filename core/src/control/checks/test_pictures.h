// Two small pictures with one file name, for checks that must prove that
// two uploads of equally named files are kept apart.
//
// They live in the temporary folder under "quro-same-name-{pid}/0/同名.png"
// and ".../1/同名.png": 8 × 6 RGBA PNG files of one colour each (red 40 and
// 200, green 120, blue 40, opaque), so their names are equal and their bytes
// differ. A second call rewrites the same files with the same bytes.
#pragma once

#include <filesystem>
#include <vector>

#include "kit/result.h"

namespace quro_core::control::checks {

// The two paths, picture 0 first: "cannot make picture folder" or "cannot
// write picture" when a file cannot be made.
Result<std::vector<std::filesystem::path>> same_name_pictures();

}  // namespace quro_core::control::checks
