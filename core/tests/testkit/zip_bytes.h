// Zip archives made up in a test, for the checks that look into a file's
// zip directory (presentations, courseware packages) without a real one.
#pragma once

#include <string>

namespace quro_test {

// A zip archive with one stored entry named `name` (directory and end
// record only; the readers need nothing else).
std::string one_entry_zip(const std::string& name);

}  // namespace quro_test
