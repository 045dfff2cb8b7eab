// The window's life: creation, geometry and appearance, showing and closing,
// and what the application sets. The other sections of window.h live in
// window_*.cpp.
#include "toolkit/window.h"

#include <algorithm>

#include "toolkit/platform/platform.h"
#include "toolkit/window_state.h"

namespace toolkit {

namespace {

class WindowDelegate final : public PlatformWindowDelegate {
 public:
  explicit WindowDelegate(Window& window) : window_(window) {}
  void on_input(const PlatformInput& input) override { window_.dispatch(input); }
  std::optional<FrameImage> on_draw() override {
    // Passed on with the image, so the receiver can tell newly drawn pixels from the last frame
    // shown again.
    const bool drawing = window_.dirty() || !window_.has_frame();
    if (drawing) window_.draw();
    if (!window_.has_frame()) return std::nullopt;
    Painter& painter = window_.painter();
    return FrameImage{painter.pixels(), painter.pixel_width(), painter.pixel_height(), painter.stride(), painter.scale(),
                      drawing};
  }
  // An empty list means that nothing changed, nullopt that the whole image must be taken as
  // changed.
  std::optional<std::vector<Bounds>> draw_changes() override {
    if (!window_.dirty() && window_.has_frame()) return std::vector<Bounds>{};
    // The count tells whether `draw` produced a frame. If it did not and the window is still
    // dirty, the answer is nullopt, since no list of areas can be vouched for.
    const std::uint64_t before = window_.frame_count();
    window_.draw();
    // A frame for pictures alone that found none changed drew nothing.
    if (window_.frame_count() == before) return window_.dirty() ? std::nullopt : std::optional(std::vector<Bounds>{});
    return window_.last_damage();
  }
  void on_resize(Size size, float scale) override { window_.set_viewport(size, scale); }
  void on_close_requested() override { window_.request_close(); }
  void on_active_changed(bool active) override { window_.set_active(active); }
  PlatformInputHandler* input_handler() override { return window_.input_handler(); }
  bool on_external_drag_motion(Point position) override { return window_.drag_external_paths(position); }
  void on_external_drag_leave() override { window_.leave_external_drag(); }
  bool on_external_drop(Point position, ExternalPaths paths) override {
    return window_.drop_external_paths(position, std::move(paths));
  }

 private:
  Window& window_;
};

}  // namespace

// The delegate and the text input are built on a reference to this window, so it must stay at one
// address for as long as they live.
Window::Window(App& app, std::uint64_t id, const WindowOptions& options)
    : app_(&app),
      id_(id),
      title_(options.title),
      background_(options.background),
      size_(options.size),
      frame_(std::make_shared<FrameData>()) {
  focus_visible_ = app.keys_pressed_last();
  delegate_ = std::make_unique<WindowDelegate>(*this);
  text_input_ = make_window_text_input(*this);
  // The bottom of the style stack: `text_style` reads the last entry without checking for an empty
  // stack.
  text_styles_.assign(1, TextStyle{});
  if (options.min_size) set_min_size(*options.min_size);
}

// Defined here because the unique pointers hold types the header only declares, and destroying
// them takes the complete types.
Window::~Window() = default;

// --- Geometry and appearance -------------------------------------------------

Bounds Window::bounds() const {
  if (platform_) return platform_->screen_bounds();
  return {{0, 0}, size_};
}

void Window::set_title(std::string_view title) {
  title_ = std::string(title);
  if (platform_) platform_->set_title(title);
}

void Window::set_background(Rgba color) {
  if (background_ == color) return;
  background_ = color;
  refresh();
}

namespace {

// At least `floor`; a value that is not a number counts as below it.
float at_least(float value, float floor) { return value >= floor ? value : floor; }

// Window systems count in 16-bit units; a larger request is a mistake.
constexpr float kLargestSide = 32767;

}  // namespace

void Window::set_min_size(Size size) {
  // A width that is not a number fails the comparison in `at_least` and becomes 1, so NaN × 40 is
  // kept as 1 × 40.
  min_size_ = {std::min(at_least(size.width, 1), kLargestSide), std::min(at_least(size.height, 1), kLargestSide)};
  if (platform_) platform_->set_min_size(min_size_);
}

void Window::resize(Size size) {
  // With a minimum width of 200, a request for 50 gives 200 and one for 100000 gives 32767.
  // `size_` is left alone here: it follows when the platform reports the new size to
  // `set_viewport`.
  const Size clamped{std::min(at_least(size.width, min_size_.width), kLargestSide),
                     std::min(at_least(size.height, min_size_.height), kLargestSide)};
  if (platform_) platform_->set_size(clamped);
}

// --- Life --------------------------------------------------------------------

void Window::show() {
  if (platform_) platform_->show();
  refresh();
}

void Window::hide() {
  if (platform_) platform_->hide();
}

bool Window::visible() const { return platform_ && platform_->visible(); }

void Window::activate() {
  if (platform_) platform_->activate();
}

void Window::request_close() {
  if (removed_) return;
  // The handler and the removal share one update, so the window outlives the handler's call and
  // closes at the flush.
  app_->update([&](App& app) {
    const bool close = !should_close_ || should_close_(*this, app);
    if (close) remove_window();
  });
}

void Window::remove_window() {
  if (removed_) return;
  // Set at once, though the window closes later: handles refuse updates from here on, and a second
  // call returns early.
  removed_ = true;
  app_->update([](App&) {});  // the flush at its end closes the window
}

void Window::close_now() {
  removed_ = true;
  if (prompt_) {
    // Taken out of the member before completing, so code that looks at the window from then on
    // finds no prompt open.
    auto prompt = std::move(prompt_);
    prompt->completer.complete(std::nullopt);
  }
  if (path_answer_) {
    // The platform's close below takes the panel down unanswered.
    auto answer = std::move(*path_answer_);
    // Moving the value out leaves the optional engaged; without the reset `path_answer_` would
    // still count as an open prompt.
    path_answer_.reset();
    answer.complete(PathAnswer(std::nullopt));
  }
  queued_path_answers_.clear();
  external_drag_ = false;
  if (platform_) {
    platform_->close();
    // From here on `platform_` is null, so later calls such as `refresh` or `set_title` change
    // only the window's own fields.
    platform_.reset();
  }
  // The last frame's listeners and the root may hold entities; drop them now.
  frame_ = std::make_shared<FrameData>();
  building_.reset();
  root_ = AnyView();
  next_frame_.clear();
  // The handler may hold entities or other captured objects as well, so it is released along with
  // the frame.
  should_close_ = nullptr;
  active_drag_.reset();
  pending_drag_.reset();
  tooltip_ = TooltipState{};
}

// The flag is set even while a frame is being drawn or no platform is attached; only the request
// for a frame is held back then.
void Window::refresh() {
  dirty_ = true;
  if (platform_ && !drawing_) platform_->request_frame();
}

void Window::refresh_live() {
  // Kept apart from `dirty_`, so a request for live parts alone can be told from one for a whole
  // frame.
  live_dirty_ = true;
  if (platform_ && !drawing_) platform_->request_frame();
}

void Window::refresh_pictures() {
  pictures_dirty_ = true;
  if (platform_ && !drawing_) platform_->request_frame();
}

void Window::report_live_part(const Bounds&, bool continuing, std::span<const Bounds> damaged) {
  // The counts are kept in all frames, the damage only in live ones. Three reports of which one is
  // not continuing leave `live_now_` 3 and `live_continuing_` 2.
  ++live_now_;
  if (continuing) ++live_continuing_;
  if (!live_frame_) return;
  if (!continuing) {
    // A part that is new or has moved may have left old pixels at a place this report does not
    // name, so a list of areas would not be enough.
    damage_all_ = true;
    return;
  }
  for (const Bounds& area : damaged) {
    if (!area.empty()) damage_.push_back(area);
  }
}

void Window::on_next_frame(std::function<void(Window&, App&)> callback) {
  next_frame_.push_back(std::move(callback));
  // Without a request the callback could wait indefinitely in a window where nothing changes.
  refresh();
}

// --- For the application -----------------------------------------------------

void Window::attach(std::unique_ptr<PlatformWindow> platform) {
  platform_ = std::move(platform);
  // The platform's values replace the size from the options and the default scale of 1, since the
  // platform may have granted another size.
  size_ = platform_->content_size();
  scale_ = platform_->scale_factor();
}

void Window::set_root(AnyView root) {
  root_ = std::move(root);
  refresh();
}

void Window::set_viewport(Size size, float scale) {
  // A report that repeats the current size and scale costs no frame.
  if (size == size_ && scale == scale_) return;
  size_ = size;
  scale_ = scale;
  refresh();
}

void Window::set_active(bool active) {
  // Only the step from active to inactive counts, so a repeated report tells the blur listeners
  // nothing new. `focused_` keeps its value, and the same element has the keys when the window is
  // active again.
  const bool deactivated = active_ && !active;
  active_ = active;
  if (deactivated && focused_) focus_lost(*focused_);
}

}  // namespace toolkit
