// A window: a root view drawn every frame into an image, the element state
// kept between frames, focus and the Tab order, pointer, key and action
// dispatch, the platform text input, drags (in-app payloads and files from
// other programs), tooltips, an in-window modal prompt, the system's prompt
// for paths, and access to the last frame for headless driving and pictures.
//
// Pointer events run in this order: window listeners in the capture phase
// (registration order), elements' "outside" listeners (tree order), the
// elements under the pointer (innermost first), then window listeners in
// the bubble phase (reverse registration order). Stopping propagation ends
// the walk.
//
// A key press runs in this order: the key bindings that match it under the
// focused element's context path, each dispatched as an action until one is
// handled; then key listeners, capture (root first) and bubble (focused
// first); then, when nothing stopped it and it types a character, the
// focused text input receives the character.
//
// An action runs capture listeners from the root to the focused element,
// then bubble listeners back to the root, then the application's global
// handlers. A bubble handler handles the action unless it declines with
// `App::propagate`.
//
// Windows belong to the application; code reaches them through window
// handles, whose updates fail with "window not found" once the window is
// gone. Closing takes effect at the end of the current update.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kit/result.h"
#include "toolkit/action.h"
#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/external_paths.h"
#include "toolkit/focus.h"
#include "toolkit/input.h"
#include "toolkit/keymap.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"
#include "toolkit/path_prompt.h"
#include "toolkit/raster.h"
#include "toolkit/style.h"
#include "toolkit/subscription.h"
#include "toolkit/task.h"
#include "toolkit/view.h"
#include "toolkit/window_options.h"

namespace toolkit {

class PlatformWindow;
class PlatformWindowDelegate;
class PlatformInputHandler;
class Interactivity;
class InputHandler;
class Img;
class FollowedCanvas;

enum class DispatchOutcome { Handled, Unhandled };

enum class PromptLevel { Info, Warning, Critical };

// An element with an id, as the last frame drew it.
struct ElementInfo {
  ElementId id;
  Bounds bounds;          // in window coordinates
  Bounds visible_bounds;  // the part not clipped away
  bool visible = false;   // some part is within the window and not clipped
};

// A rectangle that takes part in hit testing, registered during prepaint.
struct Hitbox {
  Bounds bounds;
  Bounds visible;
  std::int32_t parent = -1;
  std::uint64_t key = 0;
  const Interactivity* interactivity = nullptr;
  std::optional<CursorStyle> cursor;
  std::optional<FocusId> focus;
  // Scroll containers: how far the content can scroll on each axis.
  bool scrolls_x = false;
  bool scrolls_y = false;
  Point scroll_limit;
};

class Window {
 public:
  Window(App& app, std::uint64_t id, const WindowOptions& options);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  std::uint64_t id() const { return id_; }
  App& app() const { return *app_; }

  // --- Geometry and appearance ---------------------------------------------

  Size viewport_size() const { return size_; }
  // The window's rectangle on the screen, in screen points.
  Bounds bounds() const;
  float scale_factor() const { return scale_; }
  float rem_size() const { return 16; }
  void set_title(std::string_view title);
  const std::string& title() const { return title_; }
  void set_background(Rgba color);
  Rgba background() const { return background_; }
  void set_min_size(Size size);
  // The smallest content size: the options' minimum, at least 1 × 1.
  Size min_size() const { return min_size_; }
  // Asks for a content size of `size`, as a person resizing the window
  // would: a size below the minimum (zero, negative, not a number) gives the
  // minimum on that axis. The new size reaches `viewport_size`, the layout
  // and the next frame through the platform's resize report: at once
  // headless, once the window system applied it on GTK.
  void resize(Size size);

  // --- Life ------------------------------------------------------------------

  void show();
  void hide();
  bool visible() const;
  void activate();
  bool active() const { return active_; }
  // As the window's close button: asks the should-close handler (closes
  // when there is none or it answers true).
  void request_close();
  // Closes the window at the end of the current update.
  void remove_window();
  bool removed() const { return removed_; }
  void on_should_close(std::function<bool(Window&, App&)> handler) { should_close_ = std::move(handler); }
  // Draws the window again at the next opportunity.
  void refresh();
  // Draws the window again at the next opportunity where only live parts
  // changed (see `Context::notify_live`): unless something else asks for a
  // whole frame first, the frame is built as usual but painted only where a
  // live part reports a change, over what the last frame left.
  void refresh_live();
  // Draws the window again at the next opportunity where only the newest
  // pictures of followed pictures changed (see `Context::notify_pictures`):
  // unless something else asks for a frame first, the last frame's
  // elements, layout and hit boxes stay, each followed picture reads its
  // newest picture, and those that changed are painted again over the last
  // frame. A picture that went, or changed size where the layout takes its
  // size, or a kept picture that follows nothing, makes it a frame for live
  // parts (`refresh_live`).
  void refresh_pictures();
  bool dirty() const { return dirty_ || live_dirty_ || pictures_dirty_; }
  // `callback` runs once, right after the next frame is drawn.
  void on_next_frame(std::function<void(Window&, App&)> callback);
  std::uint64_t frame_count() const { return frame_count_; }
  // The frames that built their elements: all but those drawn for pictures
  // alone, which paint the last one's again. A live part compares the
  // frame that last prepainted it with this (plus one while prepainting)
  // to know whether the frame before showed it.
  std::uint64_t built_frame_count() const { return built_frame_count_; }
  const AnyView& root() const { return root_; }

  // --- Focus -----------------------------------------------------------------

  void focus(const FocusHandle& handle);
  void blur();
  // Calls `on_blur` each time the element tracking `handle` loses the focus:
  // the focus moves elsewhere (a press on another focusable element, Tab,
  // `focus`, `blur`) or the window is deactivated while that element holds
  // the focus (the window keeps its focused element, which has the keys
  // again once the window is active). The call comes at the end of the
  // current effect flush, outside any entity update, and only while the
  // subscription and the window live.
  Subscription on_blur(const FocusHandle& handle, std::function<void(Window&, App&)> on_blur);
  std::optional<FocusId> focused() const { return focused_; }
  bool is_focused(const FocusHandle& handle) const { return handle && focused_ == handle.id(); }
  // Whether the focus is to be shown (focus rings are drawn only then): set
  // when the keyboard moves the focus (`focus_next`, `focus_previous`, a key
  // press whose handling moves it), cleared by any pointer press in the
  // window. Focus moved by the program (`focus`, `focus_first_within`)
  // leaves it as it is, so a field focused after a click shows no ring and
  // one focused after Enter does. A new window starts with it only when
  // the person's last press in the app was a key (`App::keys_pressed_last`).
  bool focus_visible() const { return focus_visible_; }
  // Whether `handle` is focused while the focus is shown.
  bool is_focus_visible(const FocusHandle& handle) const { return focus_visible_ && is_focused(handle); }
  // Whether the focused element is the one tracking `handle` or inside it.
  bool is_focus_within(const FocusHandle& handle) const;
  // Moves focus along the Tab order of the last frame (tree order of the
  // tab stops), wrapping at the ends; from nothing focused, to the first
  // (next) or the last (previous) stop. The stop reached is scrolled into
  // view, as `reveal` does.
  //
  // A focused tab stop that a frame no longer draws (a form that closed
  // under it) hands the focus to the nearest stop before it that the frame
  // still draws, else to the first after it, so the next Tab goes on from
  // where the person was rather than from the top of the window.
  //
  // Where the focus is on no tab stop, Tab goes on from where the person
  // was: from the tab stop the last pointer press landed on when its click
  // handed the keys to something else (a tools bar button giving them back
  // to the board), else from the focused element's place in tree order.
  //
  // While a modal layer is drawn (`Div::modal`), the order is its own stops.
  // A stop that something drawn over it covers is passed by.
  void focus_next();
  void focus_previous();
  // Focuses the first tab stop inside the element of key `container` in the
  // last frame and scrolls it into view; false (focus unchanged) when the
  // container holds none.
  bool focus_first_within(std::uint64_t container);
  // Whether the focused element lies inside the element of key `container`
  // in the last frame.
  bool focus_lies_within(std::uint64_t container) const;
  // Scrolls the scroll containers around the element tracking `id` in the
  // last frame by the least move that shows its box whole (its top when it
  // is taller than the view); the next frame shows it.
  void reveal(FocusId id);
  std::vector<FocusId> tab_order() const;
  // Whether the last frame drew a modal layer, which holds the keyboard.
  bool has_modal_layer() const;
  // The box (window coordinates) of the element tracking `id` in the last
  // frame, when it drew one.
  std::optional<Bounds> focus_bounds(FocusId id) const;

  // --- Actions and keys ----------------------------------------------------------

  // Dispatches `action` along the path from the focused element (or the
  // root when nothing is focused) as described at the top of this file.
  DispatchOutcome dispatch_action(const Action& action);
  // The key contexts from the focused element up to the root (elements
  // that declare none are left out).
  std::vector<KeyContext> context_stack() const;

  // --- Window-level pointer listeners ---------------------------------------------

  // Registers, for the frame being drawn (call while prepainting or
  // painting), `listener(event, phase, window, app)` for every pointer event
  // of type E, wherever the pointer is.
  template <class E>
  void on_mouse_event(std::function<void(const E&, DispatchPhase, Window&, App&)> listener) {
    add_mouse_listener([listener = std::move(listener)](const PlatformInput& input, DispatchPhase phase, Window& window, App& app) {
      if (const E* event = std::get_if<E>(&input)) listener(*event, phase, window, app);
    });
  }

  // --- Text input ------------------------------------------------------------------

  // Registers, for the frame being drawn, the text input of the element
  // tracking `handle`, painted at `element_bounds`.
  void handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler, Bounds element_bounds);
  // The focused element's text input as the platform sees it; null when
  // the focused element registered none in the last frame.
  PlatformInputHandler* input_handler();
  void show_character_palette();
  int character_palette_requests() const { return palette_requests_; }
  // Whether the platform merges pointer motion (false: every move arrives).
  bool coalesces_pointer_motion() const;

  // --- Drag and drop -----------------------------------------------------------------

  // A drag starts when the left button, pressed on a drag source, moves by
  // at least this distance; its preview follows the pointer, and releasing
  // the button drops the payload on the innermost drop target for its type
  // under the pointer (or nowhere).
  static constexpr float kDragThreshold = 3;
  bool has_active_drag() const { return active_drag_.has_value(); }
  // The type of what is dragged over the window: an in-app payload's, or
  // `ExternalPaths` while files from another program hover.
  std::optional<std::type_index> active_drag_type() const;
  void cancel_drag();

  // Files from another program (what the platform reports; a driver can
  // report the same). While they hover, the elements under `position` show
  // their `drag_over<ExternalPaths>` style. Whether an element under
  // `position` takes `ExternalPaths`.
  bool drag_external_paths(Point position);
  // They left the window, or the drag ended elsewhere.
  void leave_external_drag();
  // Hands `paths` to the innermost element under `position` that takes
  // them; whether one did. A drop with no path is taken by no one.
  bool drop_external_paths(Point position, ExternalPaths paths);
  bool has_external_drag() const { return external_drag_; }

  // --- Tooltips ----------------------------------------------------------------------

  // The pointer must rest this long on an element with a tooltip builder
  // before the builder is called; the tooltip goes when the pointer leaves
  // the element, a button is pressed or a key is typed. It is drawn above
  // everything, below and right of the pointer, kept inside the window.
  static constexpr std::chrono::milliseconds kTooltipDelay{500};
  bool tooltip_visible() const { return static_cast<bool>(tooltip_.view); }
  // The view shown as the tooltip; empty while none is shown.
  const AnyView& tooltip_view() const { return tooltip_.view; }
  // Where the last frame drew the tooltip.
  std::optional<Bounds> tooltip_bounds() const;

  // --- Prompt ----------------------------------------------------------------

  // Shows a modal prompt drawn inside the window over its content; the task
  // completes with the index of the chosen answer, or none when the window
  // closes first. Answer buttons carry the ids ("prompt-answer", index).
  Task<std::optional<std::size_t>> prompt(PromptLevel level, SharedString message, std::optional<SharedString> detail,
                                          std::vector<SharedString> answers);
  bool has_prompt() const { return prompt_ != nullptr; }
  // Answers the open prompt as its button would.
  void answer_prompt(std::size_t answer);

  // --- Path prompt -------------------------------------------------------------

  // Shows the system's prompt for paths (see path_prompt.h) over this
  // window, without waiting in a nested loop. The task completes once, on
  // the UI thread, with the answer. A new prompt, and closing the window,
  // close the open prompt, whose task completes with nothing. An answer
  // queued beforehand is taken at once and no panel shows.
  Task<PathAnswer> prompt_for_paths(PathPrompt prompt);
  // The options of the open prompt as the platform shows them; none when no
  // prompt is open.
  std::optional<PathPrompt> path_prompt() const;
  // Answers the open prompt as the person would, and closes its panel;
  // false when no prompt is open.
  bool answer_path_prompt(PathAnswer answer);
  // Keeps `answer` for the next prompt (answers are taken in order).
  void queue_path_answer(PathAnswer answer);

  // --- The last frame ----------------------------------------------------------

  std::optional<ElementInfo> find(const ElementId& id) const;
  std::vector<ElementInfo> find_all(const ElementId& id) const;
  // Whether the topmost element at `position` is `key` or inside it.
  bool hits(std::uint64_t key, Point position) const;
  std::optional<std::uint64_t> key_of(const ElementId& id) const;
  quro_core::Result<Raster> frame_raster() const;
  // What the display shows (a screen read back on a real display).
  quro_core::Result<Raster> capture();

  // --- Input -----------------------------------------------------------------

  void dispatch(const PlatformInput& input);
  Point pointer_position() const { return pointer_; }
  CursorStyle cursor() const { return cursor_; }

  // --- Drawing -----------------------------------------------------------------

  // Renders, lays out and paints a new frame.
  void draw();

  // --- For elements (during the phases of a frame) ----------------------------

  LayoutEngine& layout_engine() { return layout_; }
  Painter& painter() { return painter_; }
  const TextStyle& text_style() const { return text_styles_.back(); }
  void push_text_style(const TextStyleRefinement& refinement);
  void pop_text_style();
  // Enters an element while requesting layout and returns its key: derived
  // from the nearest id'd ancestor and its own id, or from its parent and
  // its position when it has no id.
  std::uint64_t enter_element(const ElementId* id);
  void exit_element();
  // The key of the element whose layout is being requested.
  std::uint64_t current_key() const { return key_stack_.back().key; }
  // Bounds of a layout node in window coordinates, with the current offset.
  Bounds layout_bounds(LayoutId id) const;
  Point element_offset() const { return offsets_.back(); }
  void push_element_offset(Point offset);
  void pop_element_offset();
  Bounds content_mask() const { return masks_.back(); }
  void push_content_mask(Bounds mask);
  void pop_content_mask();
  std::int32_t insert_hitbox(Hitbox hitbox);
  void push_hitbox_parent(std::int32_t hitbox);
  void pop_hitbox_parent();
  void record_element(const ElementId& id, std::uint64_t key, Bounds bounds);
  // The focus handle the window keeps for a focusable element's key.
  FocusHandle element_focus_handle(std::uint64_t key);
  void register_tab_stop(FocusId id);
  // The tab stops inside the element of `key` go just before those inside
  // the element `later` (`Div::tab_before`).
  void register_tab_move(std::uint64_t key, const ElementId& later);
  // How many tab stops the frame being drawn has registered so far (the
  // last frame's, between frames).
  std::size_t tab_stop_count() const;
  // A list that builds only the rows near its view registers, for the frame
  // being drawn, how to bring the rest into view: `seek(part, window)`
  // scrolls it to its `part`-th view-sized part from the top and answers
  // whether it has one; `seek(kSeekBack, window)` scrolls it back to where
  // it was before part 0; `show(box, window)` scrolls a box of the last
  // frame (window coordinates) that lies in the list wholly into its view
  // by the least move, and answers whether the box lies in the list.
  struct Seeker {
    std::function<bool(std::size_t part, Window& window)> seek;
    std::function<bool(Bounds box, Window& window)> show;
  };
  static constexpr std::size_t kSeekBack = static_cast<std::size_t>(-1);
  void register_seeker(Seeker seeker);
  // The seekers of the last frame, in the order of the tree.
  std::vector<Seeker> seekers() const;
  // Draws `element` (already laid out) after the whole tree, on top, with
  // no clipping from its ancestors. Lower priorities draw first.
  void defer_draw(AnyElement& element, int priority);
  // Hover and press state from the last pointer events.
  bool is_hovered(std::uint64_t key) const { return hovered_.contains(key); }
  bool is_pressed(std::uint64_t key) const { return pressed_.contains(key); }
  void mark_hover_sensitive(std::uint64_t key);
  Point scroll_offset(std::uint64_t key) const;
  void set_scroll_offset(std::uint64_t key, Point offset);
  void record_entity_access(EntityId id);
  bool accessed(EntityId id) const;
  // A live part (a kept picture, Img::keep_scaled; a div marked
  // Div::live_part; an element that knows what of it changed, as a canvas
  // may) prepainted at `bounds`: `continuing` when the last frame showed it
  // at the same bounds, `damaged` what of its pixels differs from that
  // frame's (window logical pixels, anywhere its painting reaches). A frame
  // drawn for live parts alone paints the damaged areas, or everything when
  // a part came, went or moved.
  void report_live_part(const Bounds& bounds, bool continuing, std::span<const Bounds> damaged);
  // Whether the frame being drawn repaints only where live parts changed.
  bool painting_live_only() const { return live_frame_; }
  // Whether the frame being drawn paints the last frame's elements again
  // (a frame for pictures alone): elements paint as they did, from what
  // their prepaint kept, and what they register goes nowhere.
  bool repainting() const { return repainting_; }
  // A kept picture (`Img::keep_scaled`) prepainted in the frame being
  // drawn: one that follows its source (`Img::follow`), read again by a
  // frame for pictures alone, or one that follows nothing, which only a
  // frame that builds the view shows anew.
  void follow_picture(Img& picture);
  void keep_unfollowed_picture();
  // An element prepainted in the frame being drawn that reads what it
  // shows again in a frame for pictures alone (`FollowedCanvas`).
  void follow_part(FollowedCanvas& part);
  // What of an element prepainted in the frame being drawn changed since
  // it last painted (window logical pixels; none when nothing did), asked
  // by a frame for pictures alone, which paints the last frame's elements
  // again there: for an element that paints what it reads at paint time
  // (a canvas over its own entity's state) and whose change moves nothing
  // else (`Context::notify_pictures`). Asking takes what changed.
  using ChangedAreas = std::function<std::vector<Bounds>(App&)>;
  void follow_areas(ChangedAreas changed);
  // The areas the last frame painted again, in window logical pixels;
  // nullopt when it painted everything.
  const std::optional<std::vector<Bounds>>& last_damage() const { return last_damage_; }
  // A value kept under `id` from frame to frame for as long as an element
  // asks for it in every frame it draws (call while prepainting or
  // painting): made with `T{}` the first time, handed out again while the
  // frames keep asking, and dropped after a frame that did not ask. The id
  // alone (name and index) is the key, so an element that keeps state needs
  // an id unique in its window. The cell may be held by listeners of the
  // frame: what they write there the next frame reads.
  template <class T>
  std::shared_ptr<T> element_state(const ElementId& id) {
    return std::static_pointer_cast<T>(
        kept_state(id, std::type_index(typeid(T)), [] { return std::static_pointer_cast<void>(std::make_shared<T>()); }));
  }

  // --- For the application --------------------------------------------------

  // The receiver of the platform window's reports.
  PlatformWindowDelegate* delegate() { return delegate_.get(); }
  void attach(std::unique_ptr<PlatformWindow> platform);
  PlatformWindow* platform_window() const { return platform_.get(); }
  void set_root(AnyView root);
  void close_now();
  void set_viewport(Size size, float scale);
  void set_active(bool active);
  // The frame as last drawn, for the platform to show.
  bool has_frame() const { return frame_count_ > 0; }

 private:
  friend class WindowTextInput;
  struct FrameData;
  struct ActivePrompt;
  struct InputRegistration;
  struct ActiveDrag {
    std::type_index type;
    std::shared_ptr<const void> payload;
    AnyView view;
    Point cursor_offset;
  };
  struct PendingDrag {
    std::uint64_t key;
    Point start;
  };
  struct TooltipState {
    std::optional<std::uint64_t> key;
    std::uint64_t generation = 0;
    AnyView view;
    Point anchor;
  };
  struct KeyLevel {
    std::uint64_t key;
    std::uint32_t next_child;
  };
  struct Deferred {
    AnyElement* element;
    int priority;
    Point offset;
    std::int32_t hitbox_parent;
    std::size_t order;
  };

  // The phases of `draw`, in order.
  void start_frame();
  void lay_out_content();
  void lay_out_overlays();
  void prepaint_frame();
  void paint_frame();
  void finish_frame();
  // The deferred elements' share of the prepaint phase.
  void prepaint_deferred();
  // The tree, the deferred elements, the prompt and the overlays, painted
  // in the order of prepaint.
  void paint_elements();
  // Whether the painter's image is of the window's size and scale.
  bool painter_fits() const;
  // A frame for pictures alone (see `refresh_pictures`); false when it
  // takes a frame that builds the elements.
  bool repaint_pictures();
  // Empties the stacks that elements push and pop during a frame.
  void reset_element_stacks();

  std::vector<std::int32_t> hit_path(Point position) const;
  std::vector<std::int32_t> focus_path() const;
  // The path keys and actions travel: the focus path, or the topmost modal
  // layer's own path while the focus lies outside it.
  std::vector<std::int32_t> key_path() const;
  // Runs `event` on the key listeners of the default control of the form
  // whose hitbox is `form`; whether one stopped it.
  bool activate_default(std::size_t form, const KeyDownEvent& event);
  void update_hover();
  void handle_mouse_down(const MouseDownEvent& event);
  void handle_mouse_up(const MouseUpEvent& event);
  void handle_mouse_move(const MouseMoveEvent& event);
  void handle_scroll(const ScrollWheelEvent& event);
  void handle_key_down(const KeyDownEvent& event);
  // The key press through bindings, key listeners and the text input.
  void route_key_down(const KeyDownEvent& event);
  void handle_key_up(const KeyUpEvent& event);
  AnyElement build_prompt();
  void finish_path_prompt(std::uint64_t generation, PathAnswer answer);
  void add_mouse_listener(std::function<void(const PlatformInput&, DispatchPhase, Window&, App&)> listener);
  bool run_window_listeners(const PlatformInput& input, DispatchPhase phase);
  DispatchOutcome dispatch_action_on_path(const Action& action, const std::vector<std::int32_t>& path);
  const InputRegistration* focused_input() const;
  void start_drag_if_moved(Point position);
  void drop(Point position);
  void update_tooltip();
  void hide_tooltip();
  void show_tooltip(std::uint64_t generation);
  std::shared_ptr<void> kept_state(const ElementId& id, std::type_index type, const std::function<std::shared_ptr<void>()>& make);

  App* app_;
  std::uint64_t id_;
  std::unique_ptr<PlatformWindowDelegate> delegate_;
  std::unique_ptr<PlatformWindow> platform_;
  AnyView root_;
  std::string title_;
  Rgba background_;
  Size size_;
  float scale_ = 1;
  bool active_ = true;
  bool removed_ = false;
  bool dirty_ = true;
  bool drawing_ = false;
  // A frame for live parts alone was asked for, and whether the frame
  // being drawn is one, with what it must paint.
  bool live_dirty_ = false;
  bool live_frame_ = false;
  // A frame for followed pictures alone was asked for; the frame being
  // drawn paints the last one's elements again.
  bool pictures_dirty_ = false;
  bool repainting_ = false;
  std::uint64_t built_frame_count_ = 0;
  bool damage_all_ = false;
  std::vector<Bounds> damage_;
  // Live parts reported in the last frame, and in this one those the last
  // frame showed at the same bounds.
  std::size_t live_last_ = 0;
  std::size_t live_now_ = 0;
  std::size_t live_continuing_ = 0;
  std::optional<std::vector<Bounds>> last_damage_;
  std::uint64_t frame_count_ = 0;
  std::function<bool(Window&, App&)> should_close_;
  std::vector<std::function<void(Window&, App&)>> next_frame_;
  std::optional<FocusId> focused_;
  bool focus_visible_ = false;
  void set_focus_visible(bool visible);
  // Listeners of `on_blur`; the subscriptions hold them weakly.
  struct BlurListener {
    std::uint64_t id = 0;
    FocusId focus;
    std::shared_ptr<std::function<void(Window&, App&)>> callback;
  };
  struct BlurListeners {
    std::uint64_t next = 1;
    std::vector<BlurListener> listeners;
  };
  std::shared_ptr<BlurListeners> blur_listeners_ = std::make_shared<BlurListeners>();
  // Tells the listeners of `lost` (focus left it) after this flush.
  void focus_lost(FocusId lost);
  // Moves the focus off a tab stop of the frame before (`stops_before`, its
  // Tab order) that the last frame no longer draws (see `focus_next`).
  void keep_focus_in_place(const std::vector<FocusId>& stops_before);
  // The hitbox of the element tracking `id` in the last frame.
  std::optional<std::size_t> focus_hitbox(FocusId id) const;
  // The stops Tab walks: the frame's, or those of its topmost modal layer,
  // less those something drawn over them covers.
  std::vector<FocusId> scoped_tab_stops() const;
  // Puts the stops of each element drawn with `Div::tab_before` just
  // before those of the element it names, once the frame is drawn.
  void apply_tab_moves();
  // Whether what is drawn over the middle of hitbox `index` (a side panel
  // lying over a tools bar) is something else: the pointer cannot reach it
  // there, and Tab passes it by rather than stop where nothing shows; so
  // does a clip that no scrolling brings it out of.
  bool covered(std::size_t index) const;
  // The tab stop the last pointer press landed on (the innermost stop of
  // its path), none when it landed on no stop.
  std::optional<FocusId> pressed_stop_;
  // The focus the last left press found, before it moved it: a popup list
  // that press opens gives it back (see `follow_modal_layers`).
  std::optional<FocusId> focus_before_press_;
  // The place in `stops` Tab goes on from (see `focus_next`): the index of
  // the stop it stands on, or, between two stops, the index of the stop
  // after it (`stops.size()` past the last), with `between` set.
  struct TabPlace {
    std::size_t index = 0;
    bool between = false;
  };
  std::optional<TabPlace> tab_place(const std::vector<FocusId>& stops) const;
  void focus_step(bool forward);
  // Down or Up in the list of hitbox `list` (see `Div::walk_by_arrows`).
  void arrow_step(std::size_t list, bool forward);
  // Modal layers open, lowest first, each with the focus to give back when
  // it goes.
  struct ModalLayer {
    std::uint64_t key = 0;
    std::optional<FocusId> back;
  };
  std::vector<ModalLayer> modal_layers_;
  // The focus as the last frame ended, which a layer opening in the next
  // one gives back.
  std::optional<FocusId> frame_focus_;
  // After a frame: layers that went give the focus back, a layer that came
  // takes it (see `Div::modal`). `focus_was_drawn`: the frame before drew
  // the focused element.
  void follow_modal_layers(bool focus_was_drawn);
  Point pointer_{-1, -1};
  bool pointer_inside_ = false;
  std::unordered_set<std::uint64_t> hovered_;
  std::unordered_set<std::uint64_t> pressed_;
  std::optional<MouseDownEvent> pressed_event_;
  CursorStyle cursor_ = CursorStyle::Arrow;
  std::unordered_map<std::uint64_t, Point> scroll_offsets_;
  std::shared_ptr<FrameData> frame_;
  std::shared_ptr<FrameData> building_;
  std::unique_ptr<ActivePrompt> prompt_;
  LayoutEngine layout_;
  Painter painter_;
  std::vector<TextStyle> text_styles_;
  std::vector<KeyLevel> key_stack_;
  std::vector<std::uint64_t> id_keys_;
  std::vector<bool> id_pushed_;
  std::vector<Point> offsets_;
  std::vector<Bounds> masks_;
  std::vector<std::int32_t> hitbox_parents_;
  std::vector<Deferred> deferred_;
  std::unordered_map<std::uint64_t, FocusHandle> element_focus_;
  std::unique_ptr<PlatformInputHandler> text_input_;
  int palette_requests_ = 0;
  std::optional<PendingDrag> pending_drag_;
  std::optional<ActiveDrag> active_drag_;
  TooltipState tooltip_;
  Size min_size_{1, 1};
  // The open path prompt: its task's completer, and a number that tells its
  // answer from a closed prompt's late one.
  std::optional<Completer<PathAnswer>> path_answer_;
  std::uint64_t path_prompt_generation_ = 0;
  std::deque<PathAnswer> queued_path_answers_;
  bool external_drag_ = false;
  // Overlays (drag preview, tooltip) take no part in hit testing.
  bool drawing_overlay_ = false;
};

// A window of any root type.
class AnyWindowHandle {
 public:
  AnyWindowHandle() = default;
  explicit AnyWindowHandle(std::uint64_t id) : id_(id) {}
  std::uint64_t id() const { return id_; }
  friend bool operator==(const AnyWindowHandle&, const AnyWindowHandle&) = default;

  // Runs `f(Window&, App&)`; fails with "window not found" when it is gone.
  template <class F>
  auto update(App& app, F&& f) const -> quro_core::Result<std::invoke_result_t<F, Window&, App&>> {
    using R = std::invoke_result_t<F, Window&, App&>;
    Window* window = app.window(id_);
    if (window == nullptr || window->removed()) return quro_core::fail("window not found");
    if constexpr (std::is_void_v<R>) {
      app.update([&](App& context) { f(*window, context); });
      return {};
    } else {
      return app.update([&](App& context) -> R { return f(*window, context); });
    }
  }

 private:
  std::uint64_t id_ = 0;
};

// A window whose root view is a V.
template <class V>
class WindowHandle : public AnyWindowHandle {
 public:
  WindowHandle() = default;
  explicit WindowHandle(std::uint64_t id) : AnyWindowHandle(id) {}

  // Runs `f(V&, Window&, Context<V>&)` on the root view.
  template <class F>
  auto update(App& app, F&& f) const -> quro_core::Result<std::invoke_result_t<F, V&, Window&, Context<V>&>> {
    using R = std::invoke_result_t<F, V&, Window&, Context<V>&>;
    Window* window = app.window(id());
    if (window == nullptr || window->removed()) return quro_core::fail("window not found");
    auto root = WeakEntity<V>(window->root().entity().cell()).upgrade();
    if (!root) return quro_core::fail("window not found");
    if constexpr (std::is_void_v<R>) {
      root->update(app, [&](V& view, Context<V>& context) { f(view, *window, context); });
      return {};
    } else {
      return root->update(app, [&](V& view, Context<V>& context) -> R { return f(view, *window, context); });
    }
  }

  // The root view's entity.
  quro_core::Result<Entity<V>> root(App& app) const {
    Window* window = app.window(id());
    if (window == nullptr || window->removed()) return quro_core::fail("window not found");
    auto root = WeakEntity<V>(window->root().entity().cell()).upgrade();
    if (!root) return quro_core::fail("window not found");
    return *root;
  }
};

template <class V, class F>
quro_core::Result<WindowHandle<V>> App::open_window(const WindowOptions& options, F&& build) {
  QURO_TRY(Window * window, add_window(options));
  Entity<V> root = update([&](App& app) -> Entity<V> { return build(*window, app); });
  set_window_root(*window, AnyView(root));
  return WindowHandle<V>(window->id());
}

}  // namespace toolkit
