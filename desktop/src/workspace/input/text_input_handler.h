// The platform text input of one `TextInput`: what its elements register
// with the window each frame. Each of the eight operations is one update of
// the input; once the input is released, questions answer nothing and edits
// do nothing.
#pragma once

#include "toolkit/entity.h"
#include "toolkit/input_handler.h"
#include "workspace/input/text_input.h"

namespace workspace::input {

class TextInputHandler final : public toolkit::InputHandler {
 public:
  explicit TextInputHandler(toolkit::WeakEntity<TextInput> input) : input_(std::move(input)) {}

  std::optional<std::string> text_for_range(toolkit::Utf16Range range, std::optional<toolkit::Utf16Range>& adjusted,
                                            toolkit::Window& window, toolkit::App& app) override;
  std::optional<toolkit::Utf16Selection> selected_text_range(toolkit::Window& window, toolkit::App& app) override;
  std::optional<toolkit::Utf16Range> marked_text_range(toolkit::Window& window, toolkit::App& app) override;
  void unmark_text(toolkit::Window& window, toolkit::App& app) override;
  void replace_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text, toolkit::Window& window,
                             toolkit::App& app) override;
  void replace_and_mark_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text,
                                      std::optional<toolkit::Utf16Range> selection, toolkit::Window& window,
                                      toolkit::App& app) override;
  std::optional<toolkit::Bounds> bounds_for_range(toolkit::Utf16Range range, toolkit::Bounds element_bounds, toolkit::Window& window,
                                                  toolkit::App& app) override;
  std::optional<std::size_t> character_index_for_point(toolkit::Point point, toolkit::Window& window, toolkit::App& app) override;

 private:
  toolkit::WeakEntity<TextInput> input_;
};

}  // namespace workspace::input
