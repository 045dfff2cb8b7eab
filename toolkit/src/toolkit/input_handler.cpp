#include "toolkit/input_handler.h"

namespace toolkit {

std::optional<Bounds> candidate_window_bounds(PlatformInputHandler& handler) {
  std::optional<Utf16Range> range = handler.marked_text_range();
  if (!range) {
    auto selection = handler.selected_text_range();
    if (!selection) return std::nullopt;
    // The caret end of the selection: where the next character goes.
    const std::size_t caret = selection->reversed ? selection->range.start : selection->range.end;
    range = Utf16Range{caret, caret};
  }
  return handler.bounds_for_range(*range);
}

}  // namespace toolkit
