// The files the built-in checks work with (a test video, courseware
// packages), made at build time into "check-fixtures" beside the program.
#pragma once

#include <filesystem>
#include <string_view>

namespace workspace::checks {

// "{folder of the running program}/check-fixtures".
std::filesystem::path fixtures_folder();

// The fixture `name`; a missing one stops the check with
// "check fixture missing: {path}".
std::filesystem::path fixture(std::string_view name);

}  // namespace workspace::checks
