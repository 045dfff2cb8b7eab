// The diagnostic text of the board's values: the type's name with its fields
// named, as logs and test failures show them, for example
// `Frame { position: XY { x: 0, y: 0 }, size: XY { x: 10, y: 5 } }`.
// Enumerations give their bare variant name (`Kai`, `Package`). Floats are
// written in their shortest exact form; texts are quoted.
#pragma once

#include <string>

#include "scene/model/board_object.h"

namespace quro_core::scene::model {

[[nodiscard]] std::string describe(const XY& point);
[[nodiscard]] std::string describe(const Frame& frame);
[[nodiscard]] std::string describe(const LiveSource& source);
[[nodiscard]] std::string describe(const Content& content);
[[nodiscard]] std::string describe(TextFont font);
[[nodiscard]] std::string describe(const WebKind& kind);

}  // namespace quro_core::scene::model
