/*
 * Passes the platform's text questions and edits on to a `TextInput` that is held only weakly.
 * Questions go through `ask_text_input`, which turns a released input into an empty answer, while
 * edits call `update` directly and drop its result. No text, selection or marked range is kept
 * here, so every call sees the input's state of that moment. The window argument goes unused
 * throughout.
 */
#include "workspace/input/text_input_handler.h"

#include "toolkit/app.h"

namespace workspace::input {

namespace {

// Runs a question on the input; the empty answer once it is gone.
template <class R, class F>
R ask_text_input(const toolkit::WeakEntity<TextInput>& input, toolkit::App& app, F&& question) {
  // Two layers of emptiness meet here: the update's own result says whether the input still
  // exists, and R is the input's answer, itself an optional in the calls below. The caller gets
  // the same empty optional from both and cannot tell them apart.
  auto answer = input.update(app, [&](TextInput& value, TextInput::Context&) -> R { return question(value); });
  if (!answer) return R{};
  return std::move(*answer);
}

}  // namespace

// `adjusted` is captured by reference and written, if at all, by the input itself. For a released
// input the question does not run, so the caller's value stays as it was.
std::optional<std::string> TextInputHandler::text_for_range(toolkit::Utf16Range range, std::optional<toolkit::Utf16Range>& adjusted,
                                                            toolkit::Window&, toolkit::App& app) {
  return ask_text_input<std::optional<std::string>>(input_, app, [&](TextInput& v) { return v.text_for_range(range, adjusted); });
}

std::optional<toolkit::Utf16Selection> TextInputHandler::selected_text_range(toolkit::Window&, toolkit::App& app) {
  return ask_text_input<std::optional<toolkit::Utf16Selection>>(input_, app, [](TextInput& v) { return v.selected_text_range(); });
}

std::optional<toolkit::Utf16Range> TextInputHandler::marked_text_range(toolkit::Window&, toolkit::App& app) {
  return ask_text_input<std::optional<toolkit::Utf16Range>>(input_, app, [](TextInput& v) { return v.marked_text_range(); });
}

void TextInputHandler::unmark_text(toolkit::Window&, toolkit::App& app) {
  (void)input_.update(app, [](TextInput& v, TextInput::Context&) { v.unmark_text(); });
}

// Edits hand the update's context on to the input, which the questions and `unmark_text` do
// without.
void TextInputHandler::replace_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text, toolkit::Window&,
                                             toolkit::App& app) {
  (void)input_.update(app, [&](TextInput& v, TextInput::Context& cx) { v.replace_text_in_range(range, text, cx); });
}

void TextInputHandler::replace_and_mark_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text,
                                                      std::optional<toolkit::Utf16Range> selection, toolkit::Window&,
                                                      toolkit::App& app) {
  (void)input_.update(app, [&](TextInput& v, TextInput::Context& cx) { v.replace_and_mark_text_in_range(range, text, selection, cx); });
}

std::optional<toolkit::Bounds> TextInputHandler::bounds_for_range(toolkit::Utf16Range range, toolkit::Bounds element_bounds,
                                                                  toolkit::Window&, toolkit::App& app) {
  return ask_text_input<std::optional<toolkit::Bounds>>(input_, app,
                                                        [&](TextInput& v) { return v.bounds_for_range(range, element_bounds); });
}

std::optional<std::size_t> TextInputHandler::character_index_for_point(toolkit::Point point, toolkit::Window&, toolkit::App& app) {
  return ask_text_input<std::optional<std::size_t>>(input_, app, [&](TextInput& v) { return v.character_index_for_point(point); });
}

}  // namespace workspace::input
