// Pictures of a window for the built-in checks, into the folder named by
// `KELU_UI_SHOT_DIR`. A picture that fails never stops a check.
#pragma once

#include <optional>
#include <string>

#include "toolkit/toolkit.h"

namespace workspace::checks {

// The folder from `KELU_UI_SHOT_DIR`; none when it is unset or empty.
std::optional<std::string> shot_folder();

// Photographs `window` into the PNG file `path` and, when `announce`,
// prints "UI_SHOT ok {path}" or "UI_SHOT failed {path}". Whether it was
// written.
bool shot(toolkit::App& app, toolkit::AnyWindowHandle window, const std::string& path, bool announce = true);

}  // namespace workspace::checks
