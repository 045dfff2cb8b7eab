// The in-window modal prompt: its task, its answers and the elements that
// draw it over the window's content.
#include "toolkit/window.h"

#include "toolkit/div.h"
#include "toolkit/window_state.h"

namespace toolkit {

// Opens a prompt and returns the task that its answer completes. The task yields the index into
// `answers`, or nullopt when a newer prompt replaces this one first.
Task<std::optional<std::size_t>> Window::prompt(PromptLevel level, SharedString message, std::optional<SharedString> detail,
                                                std::vector<SharedString> answers) {
  if (prompt_) {
    // Moved out before completing, so the old prompt is no longer the open one when its task gets
    // nullopt.
    auto previous = std::move(prompt_);
    previous->completer.complete(std::nullopt);
  }
  auto [completer, task] = make_completion<std::optional<std::size_t>>(app_->scheduler());
  task.state()->registry = &app_->task_registry();
  prompt_ = std::make_unique<ActivePrompt>();
  prompt_->level = level;
  prompt_->message = std::move(message);
  prompt_->detail = std::move(detail);
  prompt_->answers = std::move(answers);
  prompt_->completer = std::move(completer);
  refresh();
  return std::move(task);
}

// Without an open prompt, or with an index past the end, nothing happens: of three answers, 0 to 2
// are taken and 3 is ignored.
void Window::answer_prompt(std::size_t answer) {
  if (!prompt_ || answer >= prompt_->answers.size()) return;
  // Emptying `prompt_` first makes a second answer stop at the check above, so the completer is
  // used once, and the refresh that follows finds no prompt to draw.
  auto prompt = std::move(prompt_);
  prompt->completer.complete(std::optional<std::size_t>(answer));
  refresh();
}

// Needs an open prompt, since `prompt_` is dereferenced unchecked. The handlers below capture only
// an index and receive the window when called, so they hold no reference to the prompt, which may
// be gone by then.
AnyElement Window::build_prompt() {
  const ActivePrompt& active = *prompt_;
  auto buttons = div().flex().flex_row().justify_end().gap(px(8)).margin_top(px(8));
  for (std::size_t i = 0; i < active.answers.size(); ++i) {
    // The first answer is the primary one: it gets the filled colours and becomes the default
    // control, so the order the caller passes matters.
    const bool primary = i == 0;
    auto answer = div()
                      .id(ElementId("prompt-answer", i))
                      .flex()
                      .items_center()
                      .justify_center()
                      .height(px(30))
                      .padding_x(px(14))
                      .rounded(px(6))
                      .border()
                      .border_color(primary ? rgb(0x4D7396) : rgb(0xDDE5EE))
                      .background(primary ? rgb(0x4D7396) : white())
                      .text_color(primary ? white() : rgb(0x26374B))
                      .text_size(px(13))
                      .whitespace_nowrap()
                      .cursor_pointer()
                      .focusable()
                      .tab_stop(TabStop::Yes)
                      .focus_visible([](StyleOverlay& style) {
                        style.border_color(white());
                        style.style().box_shadow.push_back(BoxShadow{rgb(0x4D7396), {}, 0, 2});
                      })
                      .on_click([i](const ClickEvent&, Window& window, App&) { window.answer_prompt(i); })
                      .on_key_down([i](const KeyDownEvent& event, Window& window, App& app) {
                        // Keys other than Enter and Space return without stopping propagation,
                        // which lets Tab travel on to the modal layer's handler below.
                        if (event.keystroke.key != "enter" && event.keystroke.key != "space") return;
                        window.answer_prompt(i);
                        app.stop_propagation();
                      })
                      .child(active.answers[i]);
    if (primary) answer.default_control();
    buttons.child(std::move(answer));
  }
  // The critical level changes only the message's colour, because the detail and the answers set
  // their own text colours.
  auto card = div()
                  .id("prompt")
                  .flex_col()
                  .width(px(380))
                  .gap(px(8))
                  .padding(px(20))
                  .background(white())
                  .rounded(px(8))
                  .shadow(shadow_large())
                  .text_color(active.level == PromptLevel::Critical ? rgb(0xB24343) : rgb(0x26374B))
                  .child(div().text_size(px(15)).font_weight(FontWeight::semibold()).child(active.message));
  // Without a detail no child is added, so the card's gap is not spent on an empty row.
  if (active.detail) card.child(div().text_size(px(13)).text_color(rgb(0x718195)).child(*active.detail));
  card.child(std::move(buttons));
  // It holds the keyboard as any modal layer: Tab goes round its answers
  // (no binding of the window's content reaches it), Enter takes the
  // focused one.
  return div()
      .modal()
      .on_key_down([](const KeyDownEvent& event, Window& window, App& app) {
        // Just Tab is consumed here; with Shift held it moves the focus backwards.
        if (event.keystroke.key != "tab") return;
        if (event.keystroke.modifiers.shift) {
          window.focus_previous();
        } else {
          window.focus_next();
        }
        app.stop_propagation();
      })
      .size_full()
      .flex()
      .items_center()
      .justify_center()
      .background(rgba(0x1F2A3366))
      .child(std::move(card));
}

}  // namespace toolkit
