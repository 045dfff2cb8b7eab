#include "toolkit/window.h"

#include <algorithm>
#include <cstring>

#include "toolkit/div.h"
#include "toolkit/pictures.h"
#include "toolkit/platform/platform.h"
#include "toolkit/text_system.h"

namespace toolkit {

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

 private:
  Window& window_;
};

}  // namespace

Window::Window(App& app, std::uint64_t id, const WindowOptions& options)
    : app_(&app),
      id_(id),
      title_(options.title),
      background_(options.background),
      size_(options.size),
      frame_(std::make_shared<FrameData>()) {
  delegate_ = std::make_unique<WindowDelegate>(*this);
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
  hovered_ = std::move(hovered);
  if (changed) refresh();
  const CursorStyle next = cursor.value_or(CursorStyle::Arrow);
  if (next != cursor_) {
    cursor_ = next;
    if (platform_) platform_->set_cursor(next);
  }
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

void Window::handle_mouse_down(const MouseDownEvent& event) {
  pointer_ = event.position;
  pointer_inside_ = true;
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
  }
  pressed_.clear();
  for (auto index : path) pressed_.insert(hitboxes[static_cast<std::size_t>(index)].key);
  pressed_event_ = event;
  refresh();
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& [button, listener] : interactivity->mouse_down) {
      if (button == event.button) listener(event, *this, *app_);
    }
    if (!app_->propagating()) break;
  }
}

void Window::handle_mouse_up(const MouseUpEvent& event) {
  pointer_ = event.position;
  pointer_inside_ = true;
  const auto path = hit_path(event.position);
  const auto& hitboxes = frame_->hitboxes;
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& [button, listener] : interactivity->mouse_up) {
      if (button == event.button) listener(event, *this, *app_);
    }
    if (!app_->propagating()) break;
  }
  if (pressed_event_ && pressed_event_->button == event.button && event.button == MouseButton::Left) {
    app_->set_propagation(true);
    const ClickEvent click{*pressed_event_, event};
    for (auto index : path) {
      const Hitbox& hitbox = hitboxes[static_cast<std::size_t>(index)];
      if (hitbox.interactivity == nullptr || hitbox.interactivity->click.empty()) continue;
      if (!pressed_.contains(hitbox.key)) continue;
      for (const auto& listener : hitbox.interactivity->click) listener(click, *this, *app_);
      if (!app_->propagating()) break;
    }
  }
  pressed_.clear();
  pressed_event_.reset();
  refresh();
}

void Window::handle_mouse_move(const MouseMoveEvent& event) {
  pointer_ = event.position;
  pointer_inside_ = true;
  update_hover();
  const auto path = hit_path(event.position);
  for (auto index : path) {
    const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->mouse_move) listener(event, *this, *app_);
    if (!app_->propagating()) break;
  }
}

void Window::handle_scroll(const ScrollWheelEvent& event) {
  const auto path = hit_path(event.position);
  const auto& hitboxes = frame_->hitboxes;
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->scroll_wheel) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }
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
  const auto& hitboxes = frame_->hitboxes;
  for (auto index : focus_path()) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->key_down) listener(event, *this, *app_);
    if (!app_->propagating()) break;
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

  // 3. Paint.
  painter_.begin_frame(size_, scale_, background_);
  if (root_id) building_->root.paint(*this, app);
  for (const auto& item : deferred_) item.element->paint(*this, app);
  if (prompt_id) building_->prompt.paint(*this, app);
  painter_.end_frame();

  app.set_drawing_window(nullptr);
  app.finish_frame_caches();
  frame_ = std::move(building_);
  building_.reset();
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
