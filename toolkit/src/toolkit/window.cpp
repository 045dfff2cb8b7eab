#include "toolkit/window.h"

#include <algorithm>
#include <cstring>

#include "toolkit/div.h"
#include "toolkit/input_handler.h"
#include "toolkit/pictures.h"
#include "toolkit/platform/platform.h"
#include "toolkit/text_system.h"

namespace toolkit {

struct Window::InputRegistration {
  FocusId focus;
  std::shared_ptr<InputHandler> handler;
  Bounds bounds;
};

struct Window::FrameData {
  AnyElement root;
  AnyElement prompt;
  std::vector<Hitbox> hitboxes;
  struct Record {
    ElementId id;
    std::uint64_t key;
    Bounds bounds;
    Bounds visible;
  };
  std::vector<Record> elements;
  std::unordered_set<std::uint64_t> accessed;
  std::unordered_set<std::uint64_t> hover_sensitive;
  std::vector<FocusId> tab_stops;
  std::unordered_set<std::uint64_t> focusable_keys;
  std::vector<std::function<void(const PlatformInput&, DispatchPhase, Window&, App&)>> mouse_listeners;
  std::vector<InputRegistration> inputs;
  AnyElement drag_preview;
  AnyElement tooltip;
  std::optional<Bounds> tooltip_bounds;
};

struct Window::ActivePrompt {
  PromptLevel level = PromptLevel::Info;
  SharedString message;
  std::optional<SharedString> detail;
  std::vector<SharedString> answers;
  Completer<std::optional<std::size_t>> completer;
};

namespace {

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  std::uint64_t h = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

class WindowDelegate final : public PlatformWindowDelegate {
 public:
  explicit WindowDelegate(Window& window) : window_(window) {}
  void on_input(const PlatformInput& input) override { window_.dispatch(input); }
  std::optional<FrameImage> on_draw() override {
    if (window_.dirty() || !window_.has_frame()) window_.draw();
    if (!window_.has_frame()) return std::nullopt;
    Painter& painter = window_.painter();
    return FrameImage{painter.pixels(), painter.pixel_width(), painter.pixel_height(), painter.stride(), painter.scale()};
  }
  void on_resize(Size size, float scale) override { window_.set_viewport(size, scale); }
  void on_close_requested() override { window_.request_close(); }
  void on_active_changed(bool active) override { window_.set_active(active); }
  PlatformInputHandler* input_handler() override { return window_.input_handler(); }

 private:
  Window& window_;
};

// Lays out one view on its own, at its content size, and draws it where
// `place(size, viewport)` puts it: the drag preview and the tooltip.
class OverlayElement final : public Element {
 public:
  OverlayElement(AnyElement child, std::function<Point(Size, Size)> place) : child_(std::move(child)), place_(std::move(place)) {
    style_.display = Display::Flex;
    style_.width = relative(1);
    style_.height = relative(1);
    style_.align_items = Align::Start;
  }
  LayoutId request_layout(Window& window, App& app) override {
    const LayoutId child = child_.request_layout(window, app);
    return window.layout_engine().request_layout(style_, std::span<const LayoutId>(&child, 1));
  }
  void prepaint(Bounds, Window& window, App& app) override {
    const Bounds laid_out = window.layout_bounds(child_.layout_id());
    placed_ = Bounds{place_(laid_out.size, window.viewport_size()), laid_out.size};
    window.push_element_offset(window.element_offset() + (placed_.origin - laid_out.origin));
    child_.prepaint(window, app);
    window.pop_element_offset();
  }
  void paint(Bounds, Window& window, App& app) override { child_.paint(window, app); }
  Bounds placed() const { return placed_; }

 private:
  AnyElement child_;
  std::function<Point(Size, Size)> place_;
  Style style_;
  Bounds placed_;
};

}  // namespace

// The focused element's input handler, for the platform: each call is one
// update of the application, with the frame that registered it kept alive.
class WindowTextInput final : public PlatformInputHandler {
 public:
  explicit WindowTextInput(Window& window) : window_(window) {}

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
  std::optional<Bounds> bounds_for_range(Utf16Range range) override {
    return ask<std::optional<Bounds>>(
        [&](InputHandler& h, Bounds bounds, App& app) { return h.bounds_for_range(range, bounds, window_, app); });
  }
  std::optional<std::size_t> character_index_for_point(Point point) override {
    return ask<std::optional<std::size_t>>(
        [&](InputHandler& h, Bounds, App& app) { return h.character_index_for_point(point, window_, app); });
  }

 private:
  template <class R, class F>
  R ask(F&& f) {
    auto keep = window_.frame_;
    const Window::InputRegistration* registration = window_.focused_input();
    if (registration == nullptr) return R{};
    auto handler = registration->handler;
    const Bounds bounds = registration->bounds;
    return window_.app().update([&](App& app) -> R { return f(*handler, bounds, app); });
  }

  Window& window_;
};

Window::Window(App& app, std::uint64_t id, const WindowOptions& options)
    : app_(&app),
      id_(id),
      title_(options.title),
      background_(options.background),
      size_(options.size),
      frame_(std::make_shared<FrameData>()) {
  delegate_ = std::make_unique<WindowDelegate>(*this);
  text_input_ = std::make_unique<WindowTextInput>(*this);
  text_styles_.assign(1, TextStyle{});
}

Window::~Window() = default;

// --- Geometry and appearance ---------------------------------------------------------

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

void Window::set_min_size(Size size) {
  if (platform_) platform_->set_min_size(size);
}

// --- Life ------------------------------------------------------------------------------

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
  app_->update([&](App& app) {
    const bool close = !should_close_ || should_close_(*this, app);
    if (close) remove_window();
  });
}

void Window::remove_window() {
  if (removed_) return;
  removed_ = true;
  app_->update([](App&) {});  // the flush at its end closes the window
}

void Window::close_now() {
  removed_ = true;
  if (prompt_) {
    auto prompt = std::move(prompt_);
    prompt->completer.complete(std::nullopt);
  }
  if (platform_) {
    platform_->close();
    platform_.reset();
  }
  // The last frame's listeners and the root may hold entities; drop them now.
  frame_ = std::make_shared<FrameData>();
  building_.reset();
  root_ = AnyView();
  next_frame_.clear();
  should_close_ = nullptr;
  active_drag_.reset();
  pending_drag_.reset();
  tooltip_ = TooltipState{};
}

void Window::refresh() {
  dirty_ = true;
  if (platform_ && !drawing_) platform_->request_frame();
}

void Window::on_next_frame(std::function<void(Window&, App&)> callback) {
  next_frame_.push_back(std::move(callback));
  refresh();
}

void Window::attach(std::unique_ptr<PlatformWindow> platform) {
  platform_ = std::move(platform);
  size_ = platform_->content_size();
  scale_ = platform_->scale_factor();
}

void Window::set_root(AnyView root) {
  root_ = std::move(root);
  refresh();
}

void Window::set_viewport(Size size, float scale) {
  if (size == size_ && scale == scale_) return;
  size_ = size;
  scale_ = scale;
  refresh();
}

void Window::set_active(bool active) { active_ = active; }

// --- Focus -------------------------------------------------------------------------------

void Window::focus(const FocusHandle& handle) {
  if (!handle || focused_ == handle.id()) return;
  focused_ = handle.id();
  refresh();
}

void Window::blur() {
  if (!focused_) return;
  focused_.reset();
  refresh();
}

bool Window::is_focus_within(const FocusHandle& handle) const {
  if (!handle || !focused_) return false;
  if (*focused_ == handle.id()) return true;
  for (auto index : focus_path()) {
    if (frame_->hitboxes[static_cast<std::size_t>(index)].focus == handle.id()) return true;
  }
  return false;
}

std::vector<FocusId> Window::tab_order() const { return frame_->tab_stops; }

void Window::focus_next() {
  const auto& stops = frame_->tab_stops;
  if (stops.empty()) return;
  std::size_t next = 0;
  if (focused_) {
    auto found = std::find(stops.begin(), stops.end(), *focused_);
    if (found != stops.end()) next = (static_cast<std::size_t>(found - stops.begin()) + 1) % stops.size();
  }
  focus(FocusHandle(stops[next]));
}

void Window::focus_previous() {
  const auto& stops = frame_->tab_stops;
  if (stops.empty()) return;
  std::size_t previous = stops.size() - 1;
  if (focused_) {
    auto found = std::find(stops.begin(), stops.end(), *focused_);
    if (found != stops.end()) previous = (static_cast<std::size_t>(found - stops.begin()) + stops.size() - 1) % stops.size();
  }
  focus(FocusHandle(stops[previous]));
}

FocusHandle Window::element_focus_handle(std::uint64_t key) {
  if (building_) building_->focusable_keys.insert(key);
  auto found = element_focus_.find(key);
  if (found != element_focus_.end()) return found->second;
  FocusHandle handle = app_->focus_handle();
  element_focus_.emplace(key, handle);
  return handle;
}

void Window::register_tab_stop(FocusId id) {
  if (building_ && !drawing_overlay_) building_->tab_stops.push_back(id);
}

// --- Actions -------------------------------------------------------------------------------

std::vector<KeyContext> Window::context_stack() const {
  std::vector<KeyContext> stack;
  for (auto index : focus_path()) {
    const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity != nullptr && !interactivity->key_context.empty()) stack.push_back(interactivity->key_context);
  }
  return stack;
}

DispatchOutcome Window::dispatch_action(const Action& action) {
  auto keep = frame_;
  const auto path = focus_path();
  return app_->update([&](App&) { return dispatch_action_on_path(action, path); });
}

DispatchOutcome Window::dispatch_action_on_path(const Action& action, const std::vector<std::int32_t>& path) {
  const auto& hitboxes = frame_->hitboxes;
  const auto type = action.type();
  app_->set_propagation(true);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(*it)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& entry : interactivity->action_capture) {
      if (entry.type != type) continue;
      entry.value(action, *this, *app_);
      if (!app_->propagating()) return DispatchOutcome::Handled;
    }
  }
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& entry : interactivity->action_bubble) {
      if (entry.type != type) continue;
      app_->set_propagation(false);  // handled unless the handler declines
      entry.value(action, *this, *app_);
      if (!app_->propagating()) return DispatchOutcome::Handled;
    }
  }
  const bool handled = app_->dispatch_global_action(action);
  app_->set_propagation(true);
  return handled ? DispatchOutcome::Handled : DispatchOutcome::Unhandled;
}

// --- Text input ----------------------------------------------------------------------------

void Window::handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler, Bounds element_bounds) {
  if (!building_ || drawing_overlay_ || !handle || !handler) return;
  building_->inputs.push_back(InputRegistration{handle.id(), std::move(handler), element_bounds});
}

const Window::InputRegistration* Window::focused_input() const {
  if (!focused_) return nullptr;
  for (const auto& registration : frame_->inputs) {
    if (registration.focus == *focused_) return &registration;
  }
  return nullptr;
}

PlatformInputHandler* Window::input_handler() { return focused_input() != nullptr ? text_input_.get() : nullptr; }

void Window::show_character_palette() {
  ++palette_requests_;
  if (platform_) platform_->show_character_palette();
}

bool Window::coalesces_pointer_motion() const { return platform_ && platform_->coalesces_pointer_motion(); }

// --- Drag and drop -------------------------------------------------------------------------

std::optional<std::type_index> Window::active_drag_type() const {
  if (!active_drag_) return std::nullopt;
  return active_drag_->type;
}

void Window::cancel_drag() {
  pending_drag_.reset();
  if (active_drag_) {
    active_drag_.reset();
    refresh();
  }
}

void Window::start_drag_if_moved(Point position) {
  if (!pending_drag_ || active_drag_) return;
  const Point moved = position - pending_drag_->start;
  if (std::abs(moved.x) < kDragThreshold && std::abs(moved.y) < kDragThreshold) return;
  const PendingDrag pending = *pending_drag_;
  pending_drag_.reset();
  for (const Hitbox& hitbox : frame_->hitboxes) {
    if (hitbox.key != pending.key || hitbox.interactivity == nullptr || !hitbox.interactivity->drag) continue;
    const DragSource& source = *hitbox.interactivity->drag;
    const Point offset = pending.start - hitbox.bounds.origin;
    AnyView view = source.preview(source.payload.get(), offset, *this, *app_);
    active_drag_ = ActiveDrag{source.type, source.payload, std::move(view), offset};
    // A drag is no click: the release will not click what was pressed.
    pressed_.clear();
    pressed_event_.reset();
    hide_tooltip();
    refresh();
    return;
  }
}

void Window::drop(Point position) {
  if (!active_drag_) return;
  const ActiveDrag drag = std::move(*active_drag_);
  active_drag_.reset();
  refresh();
  for (auto index : hit_path(position)) {
    const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    bool dropped = false;
    for (const auto& entry : interactivity->drop) {
      if (entry.type != drag.type) continue;
      entry.value(drag.payload.get(), *this, *app_);
      dropped = true;
    }
    if (dropped) return;
  }
}

// --- Tooltips ------------------------------------------------------------------------------

std::optional<Bounds> Window::tooltip_bounds() const { return frame_->tooltip_bounds; }

void Window::hide_tooltip() {
  ++tooltip_.generation;  // a pending show is off
  if (tooltip_.view) {
    tooltip_.view = AnyView();
    refresh();
  }
}

void Window::update_tooltip() {
  std::optional<std::uint64_t> target;
  if (pointer_inside_ && !active_drag_ && !pressed_event_) {
    for (auto index : hit_path(pointer_)) {
      const Hitbox& hitbox = frame_->hitboxes[static_cast<std::size_t>(index)];
      if (hitbox.interactivity != nullptr && hitbox.interactivity->tooltip) {
        target = hitbox.key;
        break;
      }
    }
  }
  if (target == tooltip_.key) return;
  hide_tooltip();
  tooltip_.key = target;
  if (!target) return;
  const std::uint64_t generation = tooltip_.generation;
  app_->post_after(kTooltipDelay, [window_id = id_, generation](App& app) {
    if (Window* window = app.window(window_id); window != nullptr && !window->removed()) window->show_tooltip(generation);
  });
}

void Window::show_tooltip(std::uint64_t generation) {
  if (generation != tooltip_.generation || !tooltip_.key || tooltip_.view) return;
  for (const Hitbox& hitbox : frame_->hitboxes) {
    if (hitbox.key != *tooltip_.key || hitbox.interactivity == nullptr || !hitbox.interactivity->tooltip) continue;
    // The builder of the latest frame: it holds what that frame showed.
    auto builder = hitbox.interactivity->tooltip;
    tooltip_.view = (*builder)(*this, *app_);
    tooltip_.anchor = pointer_;
    refresh();
    return;
  }
}

// --- Prompt ----------------------------------------------------------------------------

Task<std::optional<std::size_t>> Window::prompt(PromptLevel level, SharedString message, std::optional<SharedString> detail,
                                                std::vector<SharedString> answers) {
  if (prompt_) {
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

void Window::answer_prompt(std::size_t answer) {
  if (!prompt_ || answer >= prompt_->answers.size()) return;
  auto prompt = std::move(prompt_);
  prompt->completer.complete(std::optional<std::size_t>(answer));
  refresh();
}

AnyElement Window::build_prompt() {
  const ActivePrompt& active = *prompt_;
  auto buttons = div().flex().flex_row().justify_end().gap(px(8)).margin_top(px(8));
  for (std::size_t i = 0; i < active.answers.size(); ++i) {
    const bool primary = i == 0;
    buttons.child(div()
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
                      .on_click([i](const ClickEvent&, Window& window, App&) { window.answer_prompt(i); })
                      .child(active.answers[i]));
  }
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
  if (active.detail) card.child(div().text_size(px(13)).text_color(rgb(0x718195)).child(*active.detail));
  card.child(std::move(buttons));
  return div()
      .size_full()
      .flex()
      .items_center()
      .justify_center()
      .background(rgba(0x1F2A3366))
      .child(std::move(card));
}

// --- The last frame ----------------------------------------------------------------------

std::optional<ElementInfo> Window::find(const ElementId& id) const {
  for (const auto& record : frame_->elements) {
    if (record.id == id) return ElementInfo{record.id, record.bounds, record.visible, !record.visible.empty()};
  }
  return std::nullopt;
}

std::vector<ElementInfo> Window::find_all(const ElementId& id) const {
  std::vector<ElementInfo> found;
  for (const auto& record : frame_->elements) {
    if (record.id == id) found.push_back({record.id, record.bounds, record.visible, !record.visible.empty()});
  }
  return found;
}

std::optional<std::uint64_t> Window::key_of(const ElementId& id) const {
  for (const auto& record : frame_->elements) {
    if (record.id == id) return record.key;
  }
  return std::nullopt;
}

bool Window::hits(std::uint64_t key, Point position) const {
  for (auto index : hit_path(position)) {
    if (frame_->hitboxes[static_cast<std::size_t>(index)].key == key) return true;
  }
  return false;
}

quro_core::Result<Raster> Window::frame_raster() const {
  if (frame_count_ == 0 || painter_.pixels() == nullptr) return quro_core::fail("the window has not drawn a frame yet");
  Raster raster;
  raster.width = painter_.pixel_width();
  raster.height = painter_.pixel_height();
  raster.stride = painter_.stride();
  raster.pixels.assign(painter_.pixels(), painter_.pixels() + static_cast<std::size_t>(raster.stride) * raster.height);
  return raster;
}

quro_core::Result<Raster> Window::capture() {
  if (!platform_) return quro_core::fail("window not found");
  return platform_->capture();
}

// --- Input ---------------------------------------------------------------------------------

std::vector<std::int32_t> Window::hit_path(Point position) const {
  std::vector<std::int32_t> path;
  const auto& hitboxes = frame_->hitboxes;
  for (auto i = static_cast<std::int32_t>(hitboxes.size()) - 1; i >= 0; --i) {
    if (hitboxes[static_cast<std::size_t>(i)].visible.contains(position)) {
      for (std::int32_t j = i; j >= 0; j = hitboxes[static_cast<std::size_t>(j)].parent) path.push_back(j);
      break;
    }
  }
  return path;
}

std::vector<std::int32_t> Window::focus_path() const {
  std::vector<std::int32_t> path;
  const auto& hitboxes = frame_->hitboxes;
  std::int32_t start = hitboxes.empty() ? -1 : 0;
  if (focused_) {
    for (std::size_t i = 0; i < hitboxes.size(); ++i) {
      if (hitboxes[i].focus == focused_) {
        start = static_cast<std::int32_t>(i);
        break;
      }
    }
  }
  for (std::int32_t j = start; j >= 0; j = hitboxes[static_cast<std::size_t>(j)].parent) path.push_back(j);
  return path;
}

void Window::update_hover() {
  std::unordered_set<std::uint64_t> hovered;
  std::optional<CursorStyle> cursor;
  if (pointer_inside_) {
    for (auto index : hit_path(pointer_)) {
      const Hitbox& hitbox = frame_->hitboxes[static_cast<std::size_t>(index)];
      hovered.insert(hitbox.key);
      if (!cursor && hitbox.cursor) cursor = hitbox.cursor;
    }
  }
  bool changed = false;
  for (auto key : frame_->hover_sensitive) {
    if (hovered.contains(key) != hovered_.contains(key)) {
      changed = true;
      break;
    }
  }
  std::vector<std::pair<const Interactivity*, bool>> hover_changes;
  for (const Hitbox& hitbox : frame_->hitboxes) {
    if (hitbox.interactivity == nullptr || hitbox.interactivity->hover.empty()) continue;
    const bool now = hovered.contains(hitbox.key);
    if (now != hovered_.contains(hitbox.key)) hover_changes.emplace_back(hitbox.interactivity, now);
  }
  hovered_ = std::move(hovered);
  if (changed) refresh();
  const CursorStyle next = cursor.value_or(CursorStyle::Arrow);
  if (next != cursor_) {
    cursor_ = next;
    if (platform_) platform_->set_cursor(next);
  }
  for (const auto& [interactivity, now] : hover_changes) {
    for (const auto& listener : interactivity->hover) listener(now, *this, *app_);
  }
  update_tooltip();
}

void Window::dispatch(const PlatformInput& input) {
  auto keep = frame_;  // the listeners of this frame stay alive while they run
  app_->update([&](App& app) {
    app.set_propagation(true);
    std::visit(
        [&](const auto& event) {
          using E = std::decay_t<decltype(event)>;
          if constexpr (std::is_same_v<E, MouseDownEvent>) {
            handle_mouse_down(event);
          } else if constexpr (std::is_same_v<E, MouseUpEvent>) {
            handle_mouse_up(event);
          } else if constexpr (std::is_same_v<E, MouseMoveEvent>) {
            handle_mouse_move(event);
          } else if constexpr (std::is_same_v<E, MouseExitEvent>) {
            pointer_inside_ = false;
            update_hover();
            if (run_window_listeners(input, DispatchPhase::Capture)) run_window_listeners(input, DispatchPhase::Bubble);
          } else if constexpr (std::is_same_v<E, ScrollWheelEvent>) {
            handle_scroll(event);
          } else if constexpr (std::is_same_v<E, KeyDownEvent>) {
            handle_key_down(event);
          } else if constexpr (std::is_same_v<E, KeyUpEvent>) {
            handle_key_up(event);
          }
        },
        input);
  });
}

void Window::add_mouse_listener(std::function<void(const PlatformInput&, DispatchPhase, Window&, App&)> listener) {
  if (building_ && !drawing_overlay_) building_->mouse_listeners.push_back(std::move(listener));
}

bool Window::run_window_listeners(const PlatformInput& input, DispatchPhase phase) {
  const auto& listeners = frame_->mouse_listeners;
  if (phase == DispatchPhase::Capture) {
    for (const auto& listener : listeners) {
      listener(input, phase, *this, *app_);
      if (!app_->propagating()) return false;
    }
  } else {
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
      (*it)(input, phase, *this, *app_);
      if (!app_->propagating()) return false;
    }
  }
  return true;
}

namespace {

std::unordered_set<std::uint64_t> keys_of(const std::vector<Hitbox>& hitboxes, const std::vector<std::int32_t>& path) {
  std::unordered_set<std::uint64_t> keys;
  for (auto index : path) keys.insert(hitboxes[static_cast<std::size_t>(index)].key);
  return keys;
}

}  // namespace

void Window::handle_mouse_down(const MouseDownEvent& event) {
  pointer_ = event.position;
  pointer_inside_ = true;
  hide_tooltip();
  update_hover();
  const auto path = hit_path(event.position);
  const auto& hitboxes = frame_->hitboxes;
  if (event.button == MouseButton::Left) {
    for (auto index : path) {
      if (auto focus_id = hitboxes[static_cast<std::size_t>(index)].focus) {
        focus(FocusHandle(*focus_id));
        break;
      }
    }
    pending_drag_.reset();
    for (auto index : path) {
      const Hitbox& hitbox = hitboxes[static_cast<std::size_t>(index)];
      if (hitbox.interactivity != nullptr && hitbox.interactivity->drag) {
        pending_drag_ = PendingDrag{hitbox.key, event.position};
        break;
      }
    }
  }
  pressed_.clear();
  for (auto index : path) pressed_.insert(hitboxes[static_cast<std::size_t>(index)].key);
  pressed_event_ = event;
  refresh();

  const PlatformInput input(event);
  if (!run_window_listeners(input, DispatchPhase::Capture)) return;
  const auto inside = keys_of(hitboxes, path);
  for (const Hitbox& hitbox : hitboxes) {
    if (hitbox.interactivity == nullptr || hitbox.interactivity->mouse_down_out.empty() || inside.contains(hitbox.key)) continue;
    for (const auto& listener : hitbox.interactivity->mouse_down_out) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& [button, listener] : interactivity->mouse_down) {
      if (button == event.button) listener(event, *this, *app_);
    }
    if (!app_->propagating()) return;
  }
  run_window_listeners(input, DispatchPhase::Bubble);
}

void Window::handle_mouse_up(const MouseUpEvent& event) {
  pointer_ = event.position;
  pointer_inside_ = true;
  const auto path = hit_path(event.position);
  const auto& hitboxes = frame_->hitboxes;
  const std::optional<MouseDownEvent> pressed = pressed_event_;
  const auto pressed_keys = pressed_;
  pressed_.clear();
  pressed_event_.reset();
  refresh();
  if (event.button == MouseButton::Left) {
    pending_drag_.reset();
    drop(event.position);
  }

  const PlatformInput input(event);
  app_->set_propagation(true);
  auto finish = [&] { update_hover(); };
  if (!run_window_listeners(input, DispatchPhase::Capture)) return finish();
  const auto inside = keys_of(hitboxes, path);
  for (const Hitbox& hitbox : hitboxes) {
    if (hitbox.interactivity == nullptr || hitbox.interactivity->mouse_up_out.empty() || inside.contains(hitbox.key)) continue;
    for (const auto& [button, listener] : hitbox.interactivity->mouse_up_out) {
      if (button == event.button) listener(event, *this, *app_);
    }
    if (!app_->propagating()) return finish();
  }
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& [button, listener] : interactivity->mouse_up) {
      if (button == event.button) listener(event, *this, *app_);
    }
    if (!app_->propagating()) break;
  }
  if (pressed && pressed->button == event.button && event.button == MouseButton::Left) {
    app_->set_propagation(true);
    const ClickEvent click{*pressed, event};
    for (auto index : path) {
      const Hitbox& hitbox = hitboxes[static_cast<std::size_t>(index)];
      if (hitbox.interactivity == nullptr || hitbox.interactivity->click.empty()) continue;
      if (!pressed_keys.contains(hitbox.key)) continue;
      for (const auto& listener : hitbox.interactivity->click) listener(click, *this, *app_);
      if (!app_->propagating()) break;
    }
  }
  app_->set_propagation(true);
  run_window_listeners(input, DispatchPhase::Bubble);
  finish();
}

void Window::handle_mouse_move(const MouseMoveEvent& event) {
  pointer_ = event.position;
  pointer_inside_ = true;
  const bool left_down =
      event.pressed_button == MouseButton::Left || (pressed_event_ && pressed_event_->button == MouseButton::Left);
  if (left_down) start_drag_if_moved(event.position);
  if (active_drag_) refresh();  // the preview follows the pointer
  update_hover();
  const PlatformInput input(event);
  if (!run_window_listeners(input, DispatchPhase::Capture)) return;
  const auto path = hit_path(event.position);
  for (auto index : path) {
    const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->mouse_move) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }
  run_window_listeners(input, DispatchPhase::Bubble);
}

void Window::handle_scroll(const ScrollWheelEvent& event) {
  const PlatformInput input(event);
  if (!run_window_listeners(input, DispatchPhase::Capture)) return;
  const auto path = hit_path(event.position);
  const auto& hitboxes = frame_->hitboxes;
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->scroll_wheel) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }
  if (!run_window_listeners(input, DispatchPhase::Bubble)) return;
  const float unit = event.unit == ScrollUnit::Lines ? 20.0f : 1.0f;
  const Point delta{event.delta.x * unit, event.delta.y * unit};
  for (auto index : path) {
    const Hitbox& hitbox = hitboxes[static_cast<std::size_t>(index)];
    const bool can_x = hitbox.scrolls_x && delta.x != 0 && hitbox.scroll_limit.x > 0;
    const bool can_y = hitbox.scrolls_y && delta.y != 0 && hitbox.scroll_limit.y > 0;
    if (!can_x && !can_y) continue;
    const Point before = scroll_offset(hitbox.key);
    Point after = before;
    if (can_x) after.x = std::clamp(before.x + delta.x, 0.0f, hitbox.scroll_limit.x);
    if (can_y) after.y = std::clamp(before.y + delta.y, 0.0f, hitbox.scroll_limit.y);
    if (after == before) continue;
    set_scroll_offset(hitbox.key, after);
    refresh();
    return;
  }
}

void Window::handle_key_down(const KeyDownEvent& event) {
  if (prompt_) return;  // a modal prompt takes no keys away from its buttons
  hide_tooltip();
  const auto path = focus_path();
  const auto& hitboxes = frame_->hitboxes;

  // 1. Key bindings, under the contexts from the focused element up.
  std::vector<const KeyContext*> contexts;
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    contexts.push_back(interactivity != nullptr && !interactivity->key_context.empty() ? &interactivity->key_context : nullptr);
  }
  for (const KeyBinding* binding : app_->keymap().match(event.keystroke, contexts)) {
    if (dispatch_action_on_path(binding->action(), path) == DispatchOutcome::Handled) return;
  }

  // 2. Key listeners: capture from the root, then bubble from the focus.
  app_->set_propagation(true);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(*it)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->key_down_capture) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->key_down) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }

  // 3. Typed text goes to the focused text input.
  const Modifiers& modifiers = event.keystroke.modifiers;
  if (event.keystroke.key_char && !modifiers.control && !modifiers.alt && !modifiers.platform) {
    if (PlatformInputHandler* handler = input_handler()) handler->replace_text_in_range(std::nullopt, *event.keystroke.key_char);
  }
}

void Window::handle_key_up(const KeyUpEvent& event) {
  if (prompt_) return;
  const auto& hitboxes = frame_->hitboxes;
  for (auto index : focus_path()) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->key_up) listener(event, *this, *app_);
    if (!app_->propagating()) break;
  }
}

// --- Drawing -------------------------------------------------------------------------------

void Window::draw() {
  if (drawing_ || removed_) return;
  App& app = *app_;
  drawing_ = true;
  dirty_ = false;
  app.begin_update();
  app.set_drawing_window(this);
  building_ = std::make_shared<FrameData>();
  layout_.clear();
  layout_.set_rem_size(rem_size());
  text_styles_.assign(1, TextStyle{});
  const std::uint64_t seed = mix(0x5EED5EED5EEDull, id_);
  key_stack_.assign(1, KeyLevel{seed, 0});
  id_keys_.assign(1, seed);
  offsets_.assign(1, Point{});
  const Bounds whole{{0, 0}, size_};
  masks_.assign(1, whole);
  hitbox_parents_.assign(1, -1);
  deferred_.clear();

  // 1. Render and request layout.
  if (root_) building_->root = AnyElement(root_);
  if (prompt_) building_->prompt = build_prompt();
  std::optional<LayoutId> root_id;
  std::optional<LayoutId> prompt_id;
  if (building_->root) root_id = building_->root.request_layout(*this, app);
  if (building_->prompt) prompt_id = building_->prompt.request_layout(*this, app);
  if (root_id) layout_.compute_layout(*root_id, size_);
  if (prompt_id) layout_.compute_layout(*prompt_id, size_);
  // Overlays: the drag preview under the pointer, then the tooltip.
  OverlayElement* tooltip_overlay = nullptr;
  if (active_drag_ && active_drag_->view) {
    const Point origin = pointer_ - active_drag_->cursor_offset;
    building_->drag_preview = AnyElement(OverlayElement(AnyElement(active_drag_->view), [origin](Size, Size) { return origin; }));
  }
  if (tooltip_.view) {
    const Point anchor = tooltip_.anchor;
    building_->tooltip = AnyElement(OverlayElement(AnyElement(tooltip_.view), [anchor](Size size, Size viewport) {
      // Below and right of the pointer; above it when there is no room below.
      Point origin{anchor.x + 8, anchor.y + 20};
      if (origin.x + size.width > viewport.width) origin.x = viewport.width - size.width;
      if (origin.y + size.height > viewport.height) origin.y = anchor.y - 4 - size.height;
      return Point{std::max(0.0f, origin.x), std::max(0.0f, origin.y)};
    }));
    tooltip_overlay = static_cast<OverlayElement*>(building_->tooltip.get());
  }
  for (AnyElement* overlay : {&building_->drag_preview, &building_->tooltip}) {
    if (*overlay) layout_.compute_layout(overlay->request_layout(*this, app), size_);
  }

  // 2. Prepaint: the tree, then deferred elements by priority, then the prompt.
  if (root_id) building_->root.prepaint(*this, app);
  for (std::size_t done = 0; done < deferred_.size();) {
    std::stable_sort(deferred_.begin() + static_cast<std::ptrdiff_t>(done), deferred_.end(),
                     [](const Deferred& a, const Deferred& b) { return a.priority < b.priority; });
    const Deferred next = deferred_[done++];
    offsets_.push_back(next.offset);
    masks_.push_back(whole);
    hitbox_parents_.push_back(next.hitbox_parent);
    next.element->prepaint(*this, app);
    hitbox_parents_.pop_back();
    masks_.pop_back();
    offsets_.pop_back();
  }
  if (prompt_id) {
    hitbox_parents_.push_back(-1);
    building_->prompt.prepaint(*this, app);
    hitbox_parents_.pop_back();
  }
  drawing_overlay_ = true;
  for (AnyElement* overlay : {&building_->drag_preview, &building_->tooltip}) {
    if (*overlay) overlay->prepaint(*this, app);
  }
  drawing_overlay_ = false;
  if (tooltip_overlay != nullptr) building_->tooltip_bounds = tooltip_overlay->placed();

  // 3. Paint.
  painter_.begin_frame(size_, scale_, background_);
  if (root_id) building_->root.paint(*this, app);
  for (const auto& item : deferred_) item.element->paint(*this, app);
  if (prompt_id) building_->prompt.paint(*this, app);
  for (AnyElement* overlay : {&building_->drag_preview, &building_->tooltip}) {
    if (*overlay) overlay->paint(*this, app);
  }
  painter_.end_frame();

  app.set_drawing_window(nullptr);
  app.finish_frame_caches();
  frame_ = std::move(building_);
  building_.reset();
  // Handles of focusable elements that left the tree go with them.
  std::erase_if(element_focus_, [&](const auto& entry) { return !frame_->focusable_keys.contains(entry.first); });
  ++frame_count_;
  drawing_ = false;
  update_hover();
  auto callbacks = std::move(next_frame_);
  next_frame_.clear();
  for (auto& callback : callbacks) callback(*this, app);
  app.end_update();
}

// --- For elements ------------------------------------------------------------------------------

void Window::push_text_style(const TextStyleRefinement& refinement) {
  TextStyle style = text_styles_.back();
  refinement.apply_to(style, rem_size());
  text_styles_.push_back(std::move(style));
}

void Window::pop_text_style() {
  if (text_styles_.size() > 1) text_styles_.pop_back();
}

std::uint64_t Window::enter_element(const ElementId* id) {
  KeyLevel& parent = key_stack_.back();
  std::uint64_t key = 0;
  if (id != nullptr) {
    key = mix(id_keys_.back(), id->hash());
    id_keys_.push_back(key);
  } else {
    key = mix(parent.key, parent.next_child + 1);
  }
  ++parent.next_child;
  key_stack_.push_back(KeyLevel{key, 0});
  id_pushed_.push_back(id != nullptr);
  return key;
}

void Window::exit_element() {
  key_stack_.pop_back();
  if (id_pushed_.back()) id_keys_.pop_back();
  id_pushed_.pop_back();
}

Bounds Window::layout_bounds(LayoutId id) const { return layout_.layout_bounds(id).offset(offsets_.back()); }

void Window::push_element_offset(Point offset) { offsets_.push_back(offset); }
void Window::pop_element_offset() {
  if (offsets_.size() > 1) offsets_.pop_back();
}

void Window::push_content_mask(Bounds mask) { masks_.push_back(masks_.back().intersect(mask)); }
void Window::pop_content_mask() {
  if (masks_.size() > 1) masks_.pop_back();
}

std::int32_t Window::insert_hitbox(Hitbox hitbox) {
  if (drawing_overlay_) return -1;
  hitbox.parent = hitbox_parents_.back();
  building_->hitboxes.push_back(hitbox);
  return static_cast<std::int32_t>(building_->hitboxes.size() - 1);
}

void Window::push_hitbox_parent(std::int32_t hitbox) { hitbox_parents_.push_back(hitbox); }
void Window::pop_hitbox_parent() {
  if (hitbox_parents_.size() > 1) hitbox_parents_.pop_back();
}

void Window::record_element(const ElementId& id, std::uint64_t key, Bounds bounds) {
  const Bounds visible = bounds.intersect(masks_.back()).intersect(Bounds{{0, 0}, size_});
  building_->elements.push_back({id, key, bounds, visible});
}

void Window::defer_draw(AnyElement& element, int priority) {
  deferred_.push_back(Deferred{&element, priority, offsets_.back(), hitbox_parents_.back(), deferred_.size()});
}

void Window::mark_hover_sensitive(std::uint64_t key) { building_->hover_sensitive.insert(key); }

Point Window::scroll_offset(std::uint64_t key) const {
  auto found = scroll_offsets_.find(key);
  return found == scroll_offsets_.end() ? Point{} : found->second;
}

void Window::set_scroll_offset(std::uint64_t key, Point offset) { scroll_offsets_[key] = offset; }

void Window::record_entity_access(EntityId id) {
  if (building_) building_->accessed.insert(id.value);
}

bool Window::accessed(EntityId id) const {
  return (frame_ && frame_->accessed.contains(id.value)) || (building_ && building_->accessed.contains(id.value));
}

}  // namespace toolkit
