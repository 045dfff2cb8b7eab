// The application: owner of every entity and window, the UI thread's
// executor and timers, the background pool, the text system and the assets.
//
// Everything here runs on the UI (main) thread unless a comment says
// otherwise. Changes made inside an update are followed by an "effect flush"
// once the outermost update ends: notifications reach their observers in the
// order they were made, events reach their subscribers, released entities
// are dropped, and windows that showed a changed entity are redrawn.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "kit/clock.h"
#include "kit/result.h"
#include "toolkit/action.h"
#include "toolkit/assets.h"
#include "toolkit/clipboard.h"
#include "toolkit/entity.h"
#include "toolkit/focus.h"
#include "toolkit/keymap.h"
#include "toolkit/menu.h"
#include "toolkit/subscription.h"
#include "toolkit/task.h"
#include "toolkit/window_options.h"

namespace toolkit {

class Platform;
class Window;
class TextSystem;
class PictureCache;
class ThreadPool;
class AnyWindowHandle;
template <class V>
class WindowHandle;
class AnyView;
class App;
class Scheduler;

// What other threads may ask of the application: both post to the UI
// thread, where the handlers registered with `App::on_reopen` and
// `App::on_open_urls` run. Safe to keep after the application is gone
// (the requests are then dropped).
class AppInbox {
 public:
  // The program was started again, or its icon chosen, while it runs.
  void reopen();
  // The system asks the program to open these addresses.
  void open_urls(std::vector<std::string> urls);
  // Runs `job` on the UI thread (another thread learnt something there
  // that the application waits for, such as a message that arrived).
  void post(std::function<void(App&)> job);

 private:
  friend class App;
  std::mutex mutex_;
  App* app_ = nullptr;
};

struct TextSystemOptions {
  // Which fonts the text system sees besides the ones added at run time.
  enum class SystemFonts { Include, Exclude };
  SystemFonts system_fonts = SystemFonts::Include;
  // The family that names beginning with "." stand for.
  std::string ui_family = "sans-serif";
  // The language that picks among fallback fonts (Chinese variants).
  std::string language = "zh-cn";
};

// Whether background jobs start when submitted (Run), or wait, in
// submission order, until a test releases them (Hold) to answer reads in an
// order of its choosing. Alongside starts them when submitted too, but
// `run_until_idle` and `advance_clock` apply only the results already in
// and never wait for a running job: for tests that pace virtual time at
// real time while jobs wait on the UI thread's own timers (a realtime write
// answered only once the room loop's pump has sent it), which would
// otherwise hold the clock still until the job gives up.
enum class BackgroundWork { Run, Hold, Alongside };

struct AppOptions {
  std::shared_ptr<const AssetSource> assets;
  // The clock of timers and tasks; the system clock when absent. A
  // `VirtualClock` makes `advance_clock` available.
  quro_core::kit::Clock* clock = nullptr;
  // Threads of the background pool; 0 picks one per processor (2 to 8).
  std::size_t background_threads = 0;
  // Threads that help the UI thread through a frame's long walks (a board
  // of many objects); by default one per processor but the first (1 to 7).
  // 0 leaves each walk to the UI thread in one slice.
  std::optional<std::size_t> frame_helpers;
  BackgroundWork background_work = BackgroundWork::Run;
  TextSystemOptions text;
  // Hands over the text system at its first use, in place of one made then
  // from `text`: a program makes it on a thread of its own while the
  // display opens and the first window is built, and this waits for it.
  std::function<std::unique_ptr<TextSystem>()> made_text;
};

class App {
 public:
  // The application over a platform (see platform/platform.h).
  static std::unique_ptr<App> create(std::unique_ptr<Platform> platform, AppOptions options = {});
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // --- Running -----------------------------------------------------------

  // Runs the platform's loop on this thread until `quit`; `on_launch` runs
  // first, inside an update.
  void run(std::function<void(App&)> on_launch);
  void quit();
  // Brings the application to the front.
  void activate();
  // `callback` runs once when the application quits, before the loop ends
  // (callbacks in the order they were added). Quitting again runs none.
  void on_quit(std::function<void(App&)> callback);
  bool quitting() const;
  // The handler of reopen requests (the program started again while it
  // runs); the latest registration wins.
  void on_reopen(std::function<void(App&)> callback);
  // The handler of addresses that the system asks the program to open.
  void on_open_urls(std::function<void(std::vector<std::string>, App&)> callback);
  // The entry point of those requests for any thread.
  std::shared_ptr<AppInbox> inbox();
  // Runs the reopen or open-URLs handler now (UI thread); nothing without one.
  void reopen();
  void open_urls(std::vector<std::string> urls);

  // --- App menus ------------------------------------------------------------

  // Replaces the application's menus (a model: see menu.h).
  void set_menus(std::vector<Menu> menus);
  const std::vector<Menu>& menus() const;
  // Runs `f(App&)` as one update and returns its result.
  template <class F>
  decltype(auto) update(F&& f);

  // Without a platform loop (tests, headless checks): runs ready tasks,
  // applies background results (waiting for running background work, except
  // under `BackgroundWork::Alongside`), and draws windows until nothing is
  // left to do now. Timers in the future wait for the clock.
  void run_until_idle();
  // Moves the virtual clock forward by `duration`, firing timers in order
  // with `run_until_idle` after each. Aborts unless the clock is virtual.
  void advance_clock(std::chrono::nanoseconds duration);
  quro_core::kit::Clock& clock() const;
  std::string_view platform_name() const;

  // --- Entities ----------------------------------------------------------

  // A new entity built by `build(Context<T>&) -> T`; the context already
  // knows the entity's handle, so the builder can observe and spawn.
  template <class T, class F>
    requires std::is_invocable_v<F&, Context<T>&>
  Entity<T> new_entity(F&& build);
  // A new entity constructed from `arguments`.
  template <class T, class... Args>
    requires std::is_constructible_v<T, Args...>
  Entity<T> make_entity(Args&&... arguments);

  // Observes another entity from outside any entity: `on_notify(Entity<U>, App&)`.
  template <class U, class F>
  Subscription observe(const Entity<U>& observed, F on_notify);
  // Subscribes to events of type E: `on_event(Entity<U>, const E&, App&)`.
  template <class E, class U, class F>
  Subscription subscribe(const Entity<U>& emitter, F on_event);
  // Runs `f(App&)` at the end of the current effect flush.
  void defer(std::function<void(App&)> f);

  // --- Windows -----------------------------------------------------------

  // Opens a window whose root view `build(Window&, App&)` makes.
  template <class V, class F>
  quro_core::Result<WindowHandle<V>> open_window(const WindowOptions& options, F&& build);
  std::vector<AnyWindowHandle> windows() const;
  // Called after any window closed (the window is gone by then).
  void on_window_closed(std::function<void(App&)> callback);
  // The window with this id; null when it is gone.
  Window* window(std::uint64_t window_id) const;

  // --- Executors ---------------------------------------------------------

  // Starts a task: `f(App&) -> Task<R>` (a coroutine). The callable is kept
  // alive as long as its coroutine, so captures stay valid.
  template <class F>
  auto spawn(F f) -> std::invoke_result_t<F&, App&>;
  // An awaitable that resumes the task after `duration` of the clock.
  TimerAwaiter timer(std::chrono::nanoseconds duration);
  // Runs `f(App&)` on the UI thread soon / after `duration` (callback style).
  void post(std::function<void(App&)> f);
  void post_after(std::chrono::nanoseconds duration, std::function<void(App&)> f);
  // Runs `work()` on the background pool; the task completes on the UI
  // thread with its result. Dropping the task discards the result (the work
  // still runs to its end).
  template <class F>
  auto background_spawn(F work) -> Task<std::invoke_result_t<F&>>;
  // Callback style: `on_done(R, App&)` runs on the UI thread.
  template <class F, class G>
  void background_run(F work, G on_done);
  // Under `BackgroundWork::Hold`: the jobs submitted and not yet released,
  // in submission order. Held jobs are not in flight: `run_until_idle` and
  // `advance_clock` do not wait for them, and those still held when the
  // application ends are dropped unrun.
  std::size_t held_background_jobs() const;
  // Starts the held job at `index` (0 is the oldest still held) on the
  // pool; its result is applied on the UI thread like any other. False when
  // there is no such job.
  bool release_background_job(std::size_t index);
  // Threads that help the UI thread finish a piece of a frame split into
  // independent parts (`ThreadPool::run_each`): one fewer than the
  // processors the program may run on, 1 to 7, made at the first call.
  // Apart from the background pool, so a frame never waits behind its
  // long jobs.
  ThreadPool& frame_helpers();

  // --- Services ----------------------------------------------------------

  TextSystem& text_system();
  PictureCache& pictures();
  const AssetSource& assets() const;
  FocusHandle focus_handle();
  // Stops the event being dispatched from reaching further listeners.
  void stop_propagation();
  // Lets the event or action go on: an action handler that calls it
  // declines the action.
  void propagate();
  bool propagating() const;

  // --- Keys and actions -----------------------------------------------------

  // Adds key bindings (later ones win among equals; see keymap.h).
  void bind_keys(std::vector<KeyBinding> bindings);
  const Keymap& keymap() const;
  // A handler of action A that runs when no element on the dispatch path
  // handled it: `f(const A&, App&)`. The latest handler runs first; one
  // that calls `propagate` declines and the next runs.
  template <class A, class F>
  void on_action(F f) {
    add_global_action(typeid(A), [f = std::move(f)](const Action& action, App& app) mutable { f(static_cast<const A&>(action), app); });
  }
  // Runs the global handlers of `action`; whether one handled it.
  bool dispatch_global_action(const Action& action);

  // --- Clipboard --------------------------------------------------------------

  void write_to_clipboard(const ClipboardItem& item);
  // What the clipboard holds; nothing when it is empty.
  std::optional<ClipboardItem> read_from_clipboard();

  // --- Opening addresses -------------------------------------------------------

  // Asks the system to open `url` with its default handler (a browser, a
  // player for a file URL). Returns at once; where no handler takes it,
  // `failed` runs later on the UI thread with the system's reason (it may
  // be empty). Every address asked for is also recorded, in order, for the
  // checks.
  void open_url(std::string url, std::function<void(std::string, App&)> failed = {});
  const std::vector<std::string>& opened_urls() const;

  // --- For handles and elements (not for views) -----------------------------

  // Whether the person's last press in any of the app's windows was a key
  // rather than the pointer: a window opened meanwhile (a class entered by
  // Enter) shows its focus from the start, as the window before it did.
  bool keys_pressed_last() const;
  void set_keys_pressed_last(bool keys);

  std::shared_ptr<detail::EntityCell> reserve_entity();
  void insert_entity(const std::shared_ptr<detail::EntityCell>& cell, std::unique_ptr<detail::EntityBase> object);
  detail::EntityBase& lease_entity(EntityId id);
  void end_lease(EntityId id);
  const detail::EntityBase& read_entity(EntityId id) const;
  bool entity_alive(EntityId id) const;
  std::size_t entity_count() const;
  void begin_update();
  void end_update();
  void push_notify(EntityId id);
  void push_live_notify(EntityId id, bool pictures_only = false);
  void push_emit(EntityId emitter, std::type_index type, std::shared_ptr<const void> event);
  Subscription observe_entity(EntityId observed, std::optional<EntityId> observer, std::function<bool(App&)> callback);
  Subscription subscribe_event(EntityId emitter, std::type_index type, std::optional<EntityId> subscriber,
                               std::function<bool(const void*, App&)> callback);
  void on_entity_release(EntityId id, std::function<void(detail::EntityBase&, App&)> hook);
  Scheduler& scheduler();
  detail::TaskRegistry& task_registry();
  // Runs `job` on the background pool, or holds it (call on the UI
  // thread). The job must end with `Scheduler::end_background`: the pool's
  // start counts it in flight.
  void submit_background(std::function<void()> job);
  quro_core::Result<Window*> add_window(const WindowOptions& options);
  void set_window_root(Window& window, AnyView root);
  void set_propagation(bool propagate);
  // The window being drawn: entities read or updated meanwhile redraw it
  // when they notify.
  void set_drawing_window(Window* window);
  // Ages the text and picture caches after a frame.
  void finish_frame_caches();
  void add_global_action(std::type_index type, std::function<void(const Action&, App&)> handler);

 private:
  App();
  struct State;
  std::unique_ptr<State> state_;
};

// The context of one entity's update: the application plus that entity.
template <class T>
class Context {
 public:
  Context(App& app, WeakEntity<T> self) : app_(&app), self_(std::move(self)) {}

  App& app() const { return *app_; }
  operator App&() const { return *app_; }  // NOLINT(google-explicit-constructor)

  EntityId entity_id() const { return self_.id(); }
  WeakEntity<T> weak_entity() const { return self_; }
  // A strong handle; aborts when the entity is already released.
  Entity<T> entity() const {
    auto strong = self_.upgrade();
    if (!strong) std::abort();
    return *strong;
  }

  // Marks the entity changed: observers run and windows showing it redraw.
  void notify() { app_->push_notify(self_.id()); }
  // Marks only the entity's live parts changed (the pictures its views show
  // through `Img::keep_scaled`, the divs marked `Div::live_part`, under a
  // new version; what an element reports through
  // `Window::report_live_part`): windows showing it draw again, painting
  // only where such a part changed; observers do not run. Anything else
  // that changed needs `notify`.
  void notify_live() { app_->push_live_notify(self_.id()); }
  // Marks only the newest pictures of the followed pictures its views show
  // changed (`Img::follow`, or the numbers `FollowedCanvas` elements read):
  // windows showing it, when nothing else changed
  // since their last frame, paint those pictures again over the last frame
  // without building their views again; otherwise as `notify_live`. Only
  // for changes a followed picture reads at paint time: a picture that
  // comes or goes, or another part of the view that changes with it, needs
  // `notify_live` or `notify`.
  void notify_pictures() { app_->push_live_notify(self_.id(), true); }
  // Sends `event` to the subscribers of events of type E on this entity.
  template <class E>
  void emit(E event) {
    app_->push_emit(self_.id(), std::type_index(typeid(E)), std::make_shared<const E>(std::move(event)));
  }

  // `on_notify(T&, Entity<U>, Context<T>&)` after each notify of `observed`,
  // while both entities live.
  template <class U, class F>
  Subscription observe(const Entity<U>& observed, F on_notify);
  // `on_event(T&, Entity<U>, const E&, Context<T>&)` for each event E that
  // `emitter` emits, while both entities live.
  template <class E, class U, class F>
  Subscription subscribe(const Entity<U>& emitter, F on_event);
  // `hook(T&, App&)` when this entity is released.
  template <class F>
  void on_release(F hook);
  // `f(T&, Context<T>&)` at the end of the current effect flush, if alive.
  template <class F>
  void defer(F f);
  // Starts `f(WeakEntity<T>, App&) -> Task<R>`.
  template <class F>
  auto spawn(F f) -> std::invoke_result_t<F&, WeakEntity<T>, App&>;
  // An event listener bound weakly to this entity:
  // `f(T&, const E&, Window&, Context<T>&)`; does nothing once released.
  template <class E, class F>
  std::function<void(const E&, Window&, App&)> listener(F f) const;

  template <class U, class F>
  Entity<U> new_entity(F&& build) {
    return app_->new_entity<U>(std::forward<F>(build));
  }
  FocusHandle focus_handle() { return app_->focus_handle(); }

 private:
  App* app_;
  WeakEntity<T> self_;
};

// --- Template definitions ------------------------------------------------------

template <class F>
decltype(auto) App::update(F&& f) {
  struct Finish {
    App& app;
    ~Finish() { app.end_update(); }
  };
  begin_update();
  Finish finish{*this};
  return std::forward<F>(f)(*this);
}

template <class T, class F>
  requires std::is_invocable_v<F&, Context<T>&>
Entity<T> App::new_entity(F&& build) {
  auto cell = reserve_entity();
  // The builder gets a weak handle only: the entity is not readable yet.
  Context<T> context(*this, WeakEntity<T>(cell));
  Entity<T> handle(cell);
  begin_update();
  auto object = std::make_unique<detail::EntityBox<T>>(std::forward<F>(build), context);
  insert_entity(cell, std::move(object));
  end_update();
  return handle;
}

template <class T, class... Args>
  requires std::is_constructible_v<T, Args...>
Entity<T> App::make_entity(Args&&... arguments) {
  return new_entity<T>([&](Context<T>&) { return T(std::forward<Args>(arguments)...); });
}

template <class U, class F>
Subscription App::observe(const Entity<U>& observed, F on_notify) {
  return observe_entity(observed.id(), std::nullopt,
                        [weak = observed.downgrade(), f = std::move(on_notify)](App& app) mutable -> bool {
                          auto strong = weak.upgrade();
                          if (!strong) return false;
                          f(*strong, app);
                          return true;
                        });
}

template <class E, class U, class F>
Subscription App::subscribe(const Entity<U>& emitter, F on_event) {
  return subscribe_event(emitter.id(), std::type_index(typeid(E)), std::nullopt,
                         [weak = emitter.downgrade(), f = std::move(on_event)](const void* event, App& app) mutable -> bool {
                           auto strong = weak.upgrade();
                           if (!strong) return false;
                           f(*strong, *static_cast<const E*>(event), app);
                           return true;
                         });
}

template <class F>
auto App::spawn(F f) -> std::invoke_result_t<F&, App&> {
  auto holder = std::make_shared<F>(std::move(f));
  auto task = std::invoke(*holder, *this);
  auto& state = task.state();
  state->keep_alive = holder;
  state->scheduler = &scheduler();
  state->registry = &task_registry();
  detail::TaskStateBase::wake(state);
  return task;
}

template <class F>
auto App::background_spawn(F work) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto [completer, task] = make_completion<R>(scheduler());
  task.state()->registry = &task_registry();
  Scheduler* queue = &scheduler();
  submit_background([queue, completer = std::move(completer), work = std::move(work)]() mutable {
    if constexpr (std::is_void_v<R>) {
      work();
      queue->post([completer]() mutable { completer.complete(); });
    } else {
      auto result = std::make_shared<R>(work());
      queue->post([completer, result]() mutable { completer.complete(std::move(*result)); });
    }
    queue->end_background();
  });
  return std::move(task);
}

template <class F, class G>
void App::background_run(F work, G on_done) {
  using R = std::invoke_result_t<F&>;
  Scheduler* queue = &scheduler();
  submit_background([this, queue, work = std::move(work), on_done = std::move(on_done)]() mutable {
    if constexpr (std::is_void_v<R>) {
      work();
      queue->post([this, on_done = std::move(on_done)]() mutable { on_done(*this); });
    } else {
      auto result = std::make_shared<R>(work());
      queue->post([this, result, on_done = std::move(on_done)]() mutable { on_done(std::move(*result), *this); });
    }
    queue->end_background();
  });
}

template <class T>
const T& Entity<T>::read(const App& app) const {
  return static_cast<const detail::EntityBox<T>&>(app.read_entity(id())).value;
}

template <class T>
template <class F>
decltype(auto) Entity<T>::update(App& app, F&& f) const {
  struct Finish {
    App& app;
    EntityId id;
    ~Finish() {
      app.end_lease(id);
      app.end_update();
    }
  };
  app.begin_update();
  auto& value = static_cast<detail::EntityBox<T>&>(app.lease_entity(id())).value;
  Finish finish{app, id()};
  Context<T> context(app, downgrade());
  return std::forward<F>(f)(value, context);
}

template <class T>
template <class F>
auto WeakEntity<T>::update(App& app, F&& f) const -> quro_core::Result<std::invoke_result_t<F, T&, Context<T>&>> {
  using R = std::invoke_result_t<F, T&, Context<T>&>;
  auto strong = upgrade();
  if (!strong || !app.entity_alive(id())) return quro_core::fail("entity released");
  if constexpr (std::is_void_v<R>) {
    strong->update(app, std::forward<F>(f));
    return {};
  } else {
    return strong->update(app, std::forward<F>(f));
  }
}

template <class T>
template <class U, class F>
Subscription Context<T>::observe(const Entity<U>& observed, F on_notify) {
  return app_->observe_entity(
      observed.id(), self_.id(),
      [self = self_, weak = observed.downgrade(), f = std::move(on_notify)](App& app) mutable -> bool {
        auto me = self.upgrade();
        auto them = weak.upgrade();
        if (!me || !them) return false;
        me->update(app, [&](T& value, Context<T>& context) { f(value, *them, context); });
        return true;
      });
}

template <class T>
template <class E, class U, class F>
Subscription Context<T>::subscribe(const Entity<U>& emitter, F on_event) {
  return app_->subscribe_event(
      emitter.id(), std::type_index(typeid(E)), self_.id(),
      [self = self_, weak = emitter.downgrade(), f = std::move(on_event)](const void* event, App& app) mutable -> bool {
        auto me = self.upgrade();
        auto them = weak.upgrade();
        if (!me || !them) return false;
        me->update(app, [&](T& value, Context<T>& context) { f(value, *them, *static_cast<const E*>(event), context); });
        return true;
      });
}

template <class T>
template <class F>
void Context<T>::on_release(F hook) {
  app_->on_entity_release(self_.id(), [f = std::move(hook)](detail::EntityBase& base, App& app) mutable {
    f(static_cast<detail::EntityBox<T>&>(base).value, app);
  });
}

template <class T>
template <class F>
void Context<T>::defer(F f) {
  app_->defer([self = self_, f = std::move(f)](App& app) mutable {
    if (auto me = self.upgrade(); me && app.entity_alive(me->id())) me->update(app, f);
  });
}

template <class T>
template <class F>
auto Context<T>::spawn(F f) -> std::invoke_result_t<F&, WeakEntity<T>, App&> {
  return app_->spawn([self = self_, f = std::move(f)](App& app) mutable { return f(self, app); });
}

template <class T>
template <class E, class F>
std::function<void(const E&, Window&, App&)> Context<T>::listener(F f) const {
  return [self = self_, f = std::move(f)](const E& event, Window& window, App& app) mutable {
    auto me = self.upgrade();
    if (!me || !app.entity_alive(me->id())) return;
    me->update(app, [&](T& value, Context<T>& context) { f(value, event, window, context); });
  };
}

}  // namespace toolkit
