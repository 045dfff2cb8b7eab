// The names of files in a courseware package: which entry names are valid,
// which extensions a package may hold, which of them are stored without
// compression, and the letter-case folding that finds names which clash on
// file systems that ignore case.
#pragma once

#include <string>
#include <string_view>

namespace quro_core::control::package {

// A valid courseware page path (courseware::valid_path) in which no part
// begins with "." (hidden files and folders) and no part is "__MACOSX".
[[nodiscard]] bool valid(std::string_view name);

// Whether the extension of `name` (after the last "." of its last part,
// ASCII lower-cased) is one of the 22 a package may hold: web pages,
// scripts, styles, text, pictures, sound, video and fonts.
[[nodiscard]] bool allowed(std::string_view name);

// Whether an allowed file is already-compressed media (png, jpg, jpeg, gif,
// webp, mp3, m4a, ogg, mp4, woff, woff2), written without compression.
[[nodiscard]] bool stored(std::string_view name);

// `name` with full Unicode lower-casing (root locale), for comparing names
// without regard to letter case. `name` must be UTF-8.
[[nodiscard]] std::string folded(std::string_view name);

}  // namespace quro_core::control::package
