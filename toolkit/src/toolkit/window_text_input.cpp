// Text input: the inputs elements register for a frame, and the focused
// one as the platform's input handler.
#include "toolkit/window.h"

#include "toolkit/input_handler.h"
#include "toolkit/platform/platform.h"
#include "toolkit/window_state.h"

namespace toolkit {

// The focused element's input handler, for the platform: each call is one
// update of the application, with the frame that registered it kept alive.
class WindowTextInput final : public PlatformInputHandler {
 public:
  // Keeps a plain reference, so the window must outlive this handler.
  explicit WindowTextInput(Window& window) : window_(window) {}

  // `adjusted` is handed to the element's handler by reference. With no focused input the handler
  // is not called: the result is nullopt and `adjusted` stays as the caller left it.
  std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted) override {
    return ask<std::optional<std::string>>(
        [&](InputHandler& h, Bounds, App& app) { return h.text_for_range(range, adjusted, window_, app); });
  }
  std::optional<Utf16Selection> selected_text_range() override {
    return ask<std::optional<Utf16Selection>>([&](InputHandler& h, Bounds, App& app) { return h.selected_text_range(window_, app); });
  }
  std::optional<Utf16Range> marked_text_range() override {
    return ask<std::optional<Utf16Range>>([&](InputHandler& h, Bounds, App& app) { return h.marked_text_range(window_, app); });
  }
  void unmark_text() override {
    // The bool carries no meaning; it gives `ask` a value to return, and the caller drops it.
    ask<bool>([&](InputHandler& h, Bounds, App& app) {
      h.unmark_text(window_, app);
      return true;
    });
  }
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override {
    ask<bool>([&](InputHandler& h, Bounds, App& app) {
      h.replace_text_in_range(range, text, window_, app);
      return true;
    });
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                      std::optional<Utf16Range> selection) override {
    ask<bool>([&](InputHandler& h, Bounds, App& app) {
      h.replace_and_mark_text_in_range(range, text, selection, window_, app);
      return true;
    });
  }
  // The one query that passes on the bounds registered with the input; the others leave that
  // argument unnamed.
  std::optional<Bounds> bounds_for_range(Utf16Range range) override {
    return ask<std::optional<Bounds>>(
        [&](InputHandler& h, Bounds bounds, App& app) { return h.bounds_for_range(range, bounds, window_, app); });
  }
  std::optional<std::size_t> character_index_for_point(Point point) override {
    return ask<std::optional<std::size_t>>(
        [&](InputHandler& h, Bounds, App& app) { return h.character_index_for_point(point, window_, app); });
  }

 private:
  // Looks up the focused input anew on each call, so a change of focus takes effect at the next
  // question without replacing this object. With no input focused it returns an empty R: nullopt
  // for the queries, and no effect for the edits.
  template <class R, class F>
  R ask(F&& f) {
    // The registration found next is a pointer into this frame's list. Holding the frame keeps
    // that pointer good even if the window moves to another frame.
    auto keep = window_.frame_;
    const Window::InputRegistration* registration = window_.focused_input();
    if (registration == nullptr) return R{};
    // Handler and bounds are copied out before the update runs, so the call does not depend on the
    // registration while `f` changes things.
    auto handler = registration->handler;
    const Bounds bounds = registration->bounds;
    return window_.app().update([&](App& app) -> R { return f(*handler, bounds, app); });
  }

  Window& window_;
};

std::unique_ptr<PlatformInputHandler> make_window_text_input(Window& window) {
  return std::make_unique<WindowTextInput>(window);
}

// Registers an input for the frame being built; calls outside a build, during the overlay, or with
// an empty handle or handler are ignored. While `repaint_pictures` runs, `building_` is a
// temporary frame that is then dropped, so the last frame's registrations stay in force.
void Window::handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler, Bounds element_bounds) {
  if (!building_ || drawing_overlay_ || !handle || !handler) return;
  building_->inputs.push_back(InputRegistration{handle.id(), std::move(handler), element_bounds});
}

// Searches `frame_`, not `building_`, so an input registered during a build is not found until
// that frame becomes the current one. If two inputs share a focus id, the first registered wins.
// The pointer is borrowed from the frame.
const Window::InputRegistration* Window::focused_input() const {
  if (!focused_) return nullptr;
  for (const auto& registration : frame_->inputs) {
    if (registration.focus == *focused_) return &registration;
  }
  return nullptr;
}

// Null tells the caller that no text input has the focus. Otherwise the same object is returned
// whichever input is focused, as it finds the input itself.
PlatformInputHandler* Window::input_handler() { return focused_input() != nullptr ? text_input_.get() : nullptr; }

void Window::show_character_palette() {
  // Counted even when there is no platform to show the palette.
  ++palette_requests_;
  if (platform_) platform_->show_character_palette();
}

bool Window::coalesces_pointer_motion() const { return platform_ && platform_->coalesces_pointer_motion(); }

}  // namespace toolkit
