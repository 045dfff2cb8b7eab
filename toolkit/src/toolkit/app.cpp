/*
 * Holds the application's state and moves every change through one cycle. begin_update and
 * end_update bracket a change; the push_ methods queue its effects, and the outermost end_update
 * drains that queue, frees entities without strong handles and closes windows that asked to close.
 * Jobs and timers come through the scheduler, and jobs from elsewhere through AppInbox; `run` and
 * `run_until_idle` run each as an update of its own and then draw the windows that are due. Entity
 * ids, not pointers, tie effects, subscriptions and windows together, so a late effect for a freed
 * entity finds nothing.
 */
#include "toolkit/app.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "toolkit/pictures.h"
#include "toolkit/platform/platform.h"
#include "toolkit/text_system.h"
#include "toolkit/thread_pool.h"
#include "toolkit/window.h"

namespace toolkit {

namespace detail {

// The wake function is copied under the lock and called after it, so it may take other locks, or
// lead to another push, without a deadlock. The id is in the list before the wake goes out, so the
// flush that follows finds it.
void ReleaseQueue::push(EntityId id) {
  std::function<void()> wake_loop;
  {
    std::lock_guard lock(mutex);
    released.push_back(id);
    wake_loop = wake;
  }
  if (wake_loop) wake_loop();
}

void retain(EntityCell& cell) { cell.strong.fetch_add(1, std::memory_order_relaxed); }

void release(EntityCell& cell) {
  // fetch_sub gives the count before the call, so 1 means this was the last strong handle. The
  // entity is not destroyed here: its id is queued, and end_update frees it after checking the
  // count again.
  if (cell.strong.fetch_sub(1, std::memory_order_acq_rel) == 1 && cell.queue) cell.queue->push(cell.id);
}

// Takes a strong reference unless the count has reached zero. A failed exchange reloads `count`:
// if it was read as 1 and another thread drops it to 0 first, the exchange fails, the loop sees 0
// and the result is false.
bool try_retain(EntityCell& cell) {
  auto count = cell.strong.load(std::memory_order_relaxed);
  while (count > 0) {
    if (cell.strong.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

}  // namespace detail

namespace {

[[noreturn]] void bug(const char* message, EntityId id) {
  std::fprintf(stderr, "toolkit: %s (entity %llu)\n", message, static_cast<unsigned long long>(id.value));
  std::abort();
}

// Observers and event subscribers, in subscription order per emitter.
struct SubscriberStore {
  // `event` decides which callback is set: on_notify without it, on_event with it. The callbacks
  // are shared so that end_update can hold one while it runs, even if the entry is removed
  // meanwhile. A callback that returns false ends its subscription.
  struct Entry {
    std::optional<std::type_index> event;  // none: an observer of notifications
    std::optional<EntityId> subscriber;
    std::shared_ptr<std::function<bool(App&)>> on_notify;
    std::shared_ptr<std::function<bool(const void*, App&)>> on_event;
  };
  // The inner map is ordered by subscription id, and ids only grow, so walking it gives
  // subscription order.
  std::unordered_map<std::uint64_t, std::map<std::uint64_t, Entry>> by_emitter;
  // Finds the emitter for an id; end_update also uses it to ask whether a subscription still
  // exists.
  std::unordered_map<std::uint64_t, std::uint64_t> emitter_of;
  std::unordered_map<std::uint64_t, std::unordered_set<std::uint64_t>> by_subscriber;
  std::uint64_t next_id = 1;

  std::uint64_t add(EntityId emitter, Entry entry) {
    const auto id = next_id++;
    // Reads the subscriber before the next line moves the entry away.
    if (entry.subscriber) by_subscriber[entry.subscriber->value].insert(id);
    by_emitter[emitter.value].emplace(id, std::move(entry));
    emitter_of[id] = emitter.value;
    return id;
  }

  // An unknown id is ignored, so a Subscription may be dropped after its emitter or subscriber has
  // gone. Inner containers that become empty are erased, which keeps the three maps in step and
  // stops them from growing with dead entities.
  void remove(std::uint64_t id) {
    auto found = emitter_of.find(id);
    if (found == emitter_of.end()) return;
    auto emitter = by_emitter.find(found->second);
    if (emitter != by_emitter.end()) {
      if (auto entry = emitter->second.find(id); entry != emitter->second.end()) {
        if (entry->second.subscriber) {
          auto subscriber = by_subscriber.find(entry->second.subscriber->value);
          if (subscriber != by_subscriber.end()) {
            subscriber->second.erase(id);
            if (subscriber->second.empty()) by_subscriber.erase(subscriber);
          }
        }
        emitter->second.erase(entry);
      }
      if (emitter->second.empty()) by_emitter.erase(emitter);
    }
    emitter_of.erase(found);
  }

  // Ends what the entity emits and what it subscribed to. The ids are copied first because
  // remove() edits the containers being walked and may erase them whole; for the same reason the
  // last erase goes by key and not by iterator.
  void remove_entity(EntityId entity) {
    if (auto emitter = by_emitter.find(entity.value); emitter != by_emitter.end()) {
      std::vector<std::uint64_t> ids;
      for (const auto& [id, entry] : emitter->second) ids.push_back(id);
      for (auto id : ids) remove(id);
    }
    if (auto subscriber = by_subscriber.find(entity.value); subscriber != by_subscriber.end()) {
      const std::vector<std::uint64_t> ids(subscriber->second.begin(), subscriber->second.end());
      for (auto id : ids) remove(id);
      by_subscriber.erase(entity.value);
    }
  }
};

struct NotifyEffect {
  EntityId entity;
};
// Only the live parts the entity shows changed: windows showing it draw
// again where those parts changed, and its observers are not told.
struct LiveNotifyEffect {
  EntityId entity;
  // Only followed pictures changed, read anew at paint time.
  bool pictures_only = false;
};
struct EmitEffect {
  EntityId emitter;
  std::type_index type;
  // A shared_ptr to void made from one to the event's own type keeps the right deleter, so the
  // event is destroyed correctly though its type is erased here.
  std::shared_ptr<const void> event;
};
struct DeferEffect {
  std::function<void(App&)> callback;
};
using Effect = std::variant<NotifyEffect, LiveNotifyEffect, EmitEffect, DeferEffect>;

}  // namespace

struct App::State {
  // Declared first and so destroyed last: the scheduler's wake function keeps a raw pointer to it.
  std::unique_ptr<Platform> platform;
  bool keys_pressed_last = false;
  quro_core::kit::Clock* clock = nullptr;
  // The same object as `clock` when that is virtual, otherwise null. The null test decides between
  // waiting in real time and moving the clock.
  quro_core::kit::VirtualClock* virtual_clock = nullptr;
  std::shared_ptr<const AssetSource> assets;
  TextSystemOptions text_options;
  std::function<std::unique_ptr<TextSystem>()> made_text;
  std::size_t background_threads = 0;
  // None: the count comes from the processors. Zero: the caller works alone.
  std::optional<std::size_t> frame_helper_threads;
  BackgroundWork background_work = BackgroundWork::Run;
  // Filled only under BackgroundWork::Hold. These jobs are not counted as in flight until they are
  // released.
  std::deque<std::function<void()>> held_jobs;
  std::unique_ptr<Scheduler> scheduler;
  detail::TaskRegistry tasks;
  std::unique_ptr<ThreadPool> pool;
  std::unique_ptr<ThreadPool> frame_helpers;
  std::unique_ptr<TextSystem> text;
  std::unique_ptr<PictureCache> pictures;

  // Shared with each entity's cell, so a handle that outlives the App still has a queue to push
  // to.
  std::shared_ptr<detail::ReleaseQueue> release_queue = std::make_shared<detail::ReleaseQueue>();
  // Ids are not reused, so an old id left in a queue cannot reach a newer entity.
  std::uint64_t next_entity = 1;
  // `object` is null from the moment a release hook creates the slot until insert_entity fills it;
  // lookups treat such a slot as no entity.
  struct Slot {
    std::unique_ptr<detail::EntityBase> object;
    std::shared_ptr<detail::EntityCell> cell;
    // True between lease_entity and end_lease. It rules out a second update, a read or a release
    // while someone holds the mutable reference.
    bool leased = false;
    std::vector<std::function<void(detail::EntityBase&, App&)>> release_hooks;
  };
  std::unordered_map<std::uint64_t, Slot> entities;
  // Subscriptions hold it weakly, so dropping one after the App has gone does nothing.
  std::shared_ptr<SubscriberStore> subscribers = std::make_shared<SubscriberStore>();
  std::deque<Effect> effects;
  // Entities with a NotifyEffect in the queue, so several notifications before a flush make one
  // effect.
  std::unordered_set<std::uint64_t> pending_notifications;
  // The depth of nested updates; effects are flushed when it returns to zero.
  int pending_updates = 0;
  bool flushing = false;

  std::map<std::uint64_t, std::unique_ptr<Window>> windows;
  std::uint64_t next_window = 1;
  std::vector<std::function<void(App&)>> window_closed;
  std::vector<std::string> opened_urls;
  std::uint64_t next_focus = 1;
  bool propagate = true;
  Keymap keymap;
  std::unordered_map<std::type_index, std::vector<std::shared_ptr<std::function<void(const Action&, App&)>>>> global_actions;
  // Stops the loop and is reset by run(), while `quitting` stays true once set, so the quit
  // callbacks run once.
  bool quit_requested = false;
  bool quitting = false;
  std::vector<std::function<void(App&)>> quit_callbacks;
  std::function<void(App&)> reopen;
  std::function<void(std::vector<std::string>, App&)> open_urls;
  std::shared_ptr<AppInbox> inbox = std::make_shared<AppInbox>();
  std::vector<Menu> menus;
  // While set, each entity that is leased or read is recorded as one this window depends on.
  Window* drawing = nullptr;
};

namespace {

// How late a timer may run so that it shares a wake-up with the next one: a
// class runs several periodic loops (16 ms, 100 ms, 1 s) whose wake-ups
// would otherwise each cost a turn of the platform's loop. Half a frame at
// 60 Hz, once: loops re-armed in the same turn stay together.
constexpr std::chrono::milliseconds kTimerGathering{8};

// Connects a platform's loop to the application.
class AppLoop final : public LoopDriver {
 public:
  AppLoop(App& app, std::function<void(App&)> on_launch, std::function<bool()> tick_once,
          std::function<bool()> step)
      : app_(app), on_launch_(std::move(on_launch)), tick_once_(std::move(tick_once)), step_(std::move(step)) {}
  void launch() override {
    // Runs in an update, so what the callback changes is flushed before the platform goes on.
    if (on_launch_) app_.update([&](App& app) { on_launch_(app); });
  }
  void tick() override { tick_once_(); }
  bool has_posted() const override { return app_.scheduler().has_posted(); }
  std::optional<quro_core::kit::MonotonicTime> wake_at() const override {
    return app_.scheduler().wake_at(kTimerGathering);
  }
  bool step_without_events() override { return step_(); }

 private:
  App& app_;
  std::function<void(App&)> on_launch_;
  std::function<bool()> tick_once_;
  std::function<bool()> step_;
};

}  // namespace

App::App() : state_(std::make_unique<State>()) {}

std::unique_ptr<App> App::create(std::unique_ptr<Platform> platform, AppOptions options) {
  std::unique_ptr<App> app(new App());
  State& s = *app->state_;
  s.platform = std::move(platform);
  s.clock = options.clock != nullptr ? options.clock : &quro_core::kit::system_clock();
  // Null for a clock that is not virtual; advance_clock then refuses to run.
  s.virtual_clock = dynamic_cast<quro_core::kit::VirtualClock*>(s.clock);
  s.assets = options.assets ? options.assets : std::make_shared<MemoryAssets>();
  s.text_options = options.text;
  s.made_text = std::move(options.made_text);
  s.background_threads = options.background_threads;
  s.frame_helper_threads = options.frame_helpers;
  s.background_work = options.background_work;
  s.scheduler = std::make_unique<Scheduler>(*s.clock);
  Platform* raw_platform = s.platform.get();
  s.scheduler->set_wake([raw_platform] {
    if (raw_platform != nullptr) raw_platform->wake();
  });
  // A release needs an update to run in: post an empty one (its flush
  // releases), at most one at a time.
  Scheduler* scheduler = s.scheduler.get();
  // Shared by the wake function and the job it posts. Ten releases before the next turn post one
  // job; the job clears the flag as it runs, and the flush after it drains all ten. A release
  // after that posts a new job.
  auto posted = std::make_shared<std::atomic<bool>>(false);
  s.release_queue->wake = [scheduler, posted] {
    if (!posted->exchange(true)) scheduler->post([posted] { posted->store(false); });
  };
  s.pictures = std::make_unique<PictureCache>(s.assets);
  s.inbox->app_ = app.get();
  return app;
}

// The order matters: first the ways in from other threads are shut, then the workers end, then
// tasks, windows and queued jobs go, and the entities with what they hold come last.
App::~App() {
  State& s = *state_;
  {
    // AppInbox::post holds this mutex until its job is queued, so once the pointer is null no
    // later post reaches the App.
    std::lock_guard lock(s.inbox->mutex_);
    s.inbox->app_ = nullptr;
  }
  s.pool.reset();  // waits for running background work
  s.frame_helpers.reset();
  s.held_jobs.clear();  // never started: dropped unrun
  // A task waiting on a timer refers to the scheduler, so tasks go while it still exists.
  s.tasks.clear();
  for (auto& [id, window] : s.windows) window->close_now();
  s.windows.clear();
  s.scheduler->clear();
  {
    std::lock_guard lock(s.release_queue->mutex);
    // From here a dropped handle only adds its id to the queue's list; it no longer posts a job to
    // the scheduler.
    s.release_queue->wake = nullptr;
  }
  // Entities go last: their destructors may still drop handles and
  // subscriptions, which only touch the shared queue and store.
  auto entities = std::move(s.entities);
  // A moved-from map is valid but not certain to be empty. Clearing it lets an entity destructor
  // that looks up another entity find none, and not a map in the middle of being cleared. Release
  // hooks do not run on this path.
  s.entities.clear();
  entities.clear();
  s.effects.clear();
  s.text.reset();
  s.pictures.reset();
}

// --- Running -------------------------------------------------------------------

namespace {

// Draws the dirty windows whose platform does not draw them itself: request_frame returning true
// leaves the frame to the platform. It is asked last, once the other tests have passed, because
// asking has an effect. The windows are collected first so that drawing does not happen while the
// map is being walked.
bool draw_pending_windows(std::map<std::uint64_t, std::unique_ptr<Window>>& windows) {
  bool drew = false;
  std::vector<Window*> due;
  for (auto& [id, window] : windows) {
    if (window->dirty() && !window->removed() && window->platform_window() != nullptr &&
        !window->platform_window()->request_frame()) {
      due.push_back(window.get());
    }
  }
  for (Window* window : due) {
    window->draw();
    drew = true;
  }
  return drew;
}

}  // namespace

namespace {
// Checked before each job and not during one. With jobs of 4 ms, three start, at 0, 4 and 8 ms,
// and the turn stops at 12; a single job of 30 ms still runs to its end.
constexpr std::chrono::milliseconds kTurnBudget{10};
}  // namespace

// Hands the platform two ways to drive the App: a bounded tick for platforms with an event loop,
// and a step that itself waits or moves the clock for those without one. Returns when the
// platform's loop does.
void App::run(std::function<void(App&)> on_launch) {
  State& s = *state_;
  s.quit_requested = false;
  AppLoop loop(
      *this, std::move(on_launch),
      [this] {
        State& st = *state_;
        bool progressed = false;
        // One turn of the GLib loop runs for a bounded time: under load the
        // loops' timers come due again while the turn runs, and a turn that
        // drained them all never handed the loop back, so a web view's
        // answers, layout and drawing waited for as long as the load lasted.
        const auto started = std::chrono::steady_clock::now();
        while (!st.quit_requested && std::chrono::steady_clock::now() - started < kTurnBudget) {
          auto runnable = st.scheduler->pop_ready();
          if (!runnable) break;
          progressed = true;
          // Each job gets its own update, so its effects are flushed before the next job starts.
          update([&](App&) { (*runnable)(); });
        }
        // Reached even when the budget cut the jobs short, so a steady load cannot hold back
        // drawing; one draw covers all the jobs of the turn.
        if (draw_pending_windows(st.windows)) progressed = true;
        return progressed;
      },
      [this] {
        State& st = *state_;
        // False tells the platform that there is nothing more to step through: a quit was asked
        // for, or no job, timer or background work is left.
        if (st.quit_requested) return false;
        bool progressed = false;
        while (auto runnable = st.scheduler->pop_ready()) {
          progressed = true;
          update([&](App&) { (*runnable)(); });
          if (st.quit_requested) return false;
        }
        if (draw_pending_windows(st.windows)) progressed = true;
        if (progressed) return true;
        const auto next = st.scheduler->next_deadline();
        // A running job may wait on one of these timers (a realtime write is
        // answered only once the room loop's pump has sent it): on the real
        // clock the wait for the job ends at the next deadline too. Virtual
        // time stands still until the jobs are in.
        if (next && st.virtual_clock == nullptr) {
          // The deadline is on the application's clock but wait() takes steady_clock time, so only
          // the remaining duration is carried over: a timer due in 40 ms gives steady now plus 40
          // ms. The next step then pops it.
          st.scheduler->wait(std::chrono::steady_clock::now() + (*next - st.clock->now()));
          return true;
        }
        if (st.scheduler->background_in_flight() > 0) {
          // Reached with no timer, or with virtual time, so there is no deadline to wait for: the
          // end of a job has to wake this.
          st.scheduler->wait(std::nullopt);
          return true;
        }
        if (next) {
          const auto now = st.clock->now();
          // The clock is virtual here, since a deadline on a real clock returned above. It jumps
          // straight to the deadline, and not at all if that is already due.
          if (*next > now) st.virtual_clock->advance(*next - now);
          return true;
        }
        return false;
      });
  s.platform->run(loop);
}

// The first call runs the quit callbacks, in the order they were added; later calls only ask the
// platform to stop again.
void App::quit() {
  State& s = *state_;
  if (!s.quitting) {
    // Set before the callbacks run, so one that calls quit() does not start them again.
    s.quitting = true;
    // A copy: a callback may add callbacks; those do not run.
    const auto callbacks = s.quit_callbacks;
    update([&](App& app) {
      for (const auto& callback : callbacks) callback(app);
    });
  }
  s.quit_requested = true;
  s.platform->quit();
}

void App::on_quit(std::function<void(App&)> callback) { state_->quit_callbacks.push_back(std::move(callback)); }

bool App::quitting() const { return state_->quitting; }

void App::on_reopen(std::function<void(App&)> callback) { state_->reopen = std::move(callback); }

void App::on_open_urls(std::function<void(std::vector<std::string>, App&)> callback) {
  state_->open_urls = std::move(callback);
}

std::shared_ptr<AppInbox> App::inbox() { return state_->inbox; }

void App::reopen() {
  // The handler is copied out first, so it may replace itself through on_reopen while it runs.
  if (auto handler = state_->reopen) update([&](App& app) { handler(app); });
}

void App::open_urls(std::vector<std::string> urls) {
  if (auto handler = state_->open_urls) update([&](App& app) { handler(std::move(urls), app); });
}

void App::set_menus(std::vector<Menu> menus) { state_->menus = std::move(menus); }

const std::vector<Menu>& App::menus() const { return state_->menus; }

// The lock is held over both the test and the post, so the App cannot begin to go between them.
// After the App has gone the job is dropped without notice. The job runs later, from the
// scheduler, and not inside this call.
void AppInbox::post(std::function<void(App&)> job) {
  std::lock_guard lock(mutex_);
  if (app_ == nullptr) return;
  App* app = app_;
  app->scheduler().post([app, job = std::move(job)] { job(*app); });
}

void AppInbox::reopen() {
  post([](App& app) { app.reopen(); });
}

void AppInbox::open_urls(std::vector<std::string> urls) {
  // Mutable so that the captured list can be moved on; the job runs once.
  post([urls = std::move(urls)](App& app) mutable { app.open_urls(std::move(urls)); });
}

void App::activate() { state_->platform->activate(); }

std::string_view App::platform_name() const { return state_->platform->name(); }

// Repeats turns of draining jobs and drawing until a turn does neither and no counted background
// job is left. Timers that are not yet due and held jobs are not waited for; with
// BackgroundWork::Alongside, running jobs are not either.
void App::run_until_idle() {
  State& s = *state_;
  // A view that asks for a new frame from every frame would never be idle;
  // the bound keeps a test from hanging on it.
  for (int turn = 0; turn < 10000; ++turn) {
    // Counted before the queue is drained: a job still running after the
    // drain was counted here, and one that ended after the count had posted
    // its completion, so a count of none means nothing is on its way. Read
    // after the drain, a job could post and end between the two reads.
    const std::size_t in_flight = s.scheduler->background_in_flight();
    bool progressed = false;
    while (auto runnable = s.scheduler->pop_ready()) {
      progressed = true;
      update([&](App&) { (*runnable)(); });
    }
    if (draw_pending_windows(s.windows)) progressed = true;
    if (progressed) continue;
    if (s.background_work != BackgroundWork::Alongside && in_flight > 0) {
      // The wait ends after a second at the latest, and the loop then counts and drains anew.
      s.scheduler->wait(std::chrono::steady_clock::now() + std::chrono::seconds(1));
      continue;
    }
    return;
  }
}

// Moves virtual time from deadline to deadline instead of in one jump, so each timer runs at its
// own time. Advancing 100 ms over a timer that re-arms every 30 ms stops at 30, 60 and 90, then
// goes the last 10.
void App::advance_clock(std::chrono::nanoseconds duration) {
  State& s = *state_;
  if (s.virtual_clock == nullptr) {
    std::fprintf(stderr, "toolkit: advance_clock needs a virtual clock\n");
    std::abort();
  }
  // Jobs already waiting run first, so that timers they set are counted from the old time.
  run_until_idle();
  const auto target = s.clock->now() + duration;
  while (true) {
    auto next = s.scheduler->next_deadline();
    // A timer due exactly at the target still runs.
    if (!next || *next > target) break;
    const auto now = s.clock->now();
    if (*next > now) s.virtual_clock->advance(*next - now);
    run_until_idle();
  }
  const auto now = s.clock->now();
  if (target > now) s.virtual_clock->advance(target - now);
  run_until_idle();
}

quro_core::kit::Clock& App::clock() const { return *state_->clock; }

// --- Entities ------------------------------------------------------------------

std::shared_ptr<detail::EntityCell> App::reserve_entity() {
  // The cell comes before the object, so an id and handles can exist while the entity is being
  // built; insert_entity completes it.
  auto cell = std::make_shared<detail::EntityCell>();
  cell->id = EntityId{state_->next_entity++};
  cell->queue = state_->release_queue;
  return cell;
}

void App::insert_entity(const std::shared_ptr<detail::EntityCell>& cell, std::unique_ptr<detail::EntityBase> object) {
  // The slot may exist already: release hooks can be added while building.
  auto& slot = state_->entities[cell->id.value];
  slot.object = std::move(object);
  slot.cell = cell;
}

// Gives exclusive access; the caller must pair it with end_lease. A missing entity or a nested
// lease of the same one stops the process, because two mutable references would otherwise meet.
// The object sits behind a pointer, so the reference survives a rehash of the map when entities
// are added.
detail::EntityBase& App::lease_entity(EntityId id) {
  auto found = state_->entities.find(id.value);
  if (found == state_->entities.end() || !found->second.object) bug("update of an entity that does not exist", id);
  if (found->second.leased) bug("update of an entity that is already being updated", id);
  found->second.leased = true;
  if (state_->drawing != nullptr) state_->drawing->record_entity_access(id);
  return *found->second.object;
}

void App::end_lease(EntityId id) {
  auto found = state_->entities.find(id.value);
  if (found != state_->entities.end()) found->second.leased = false;
}

// Reads may overlap one another but not a lease, which could expose an object halfway through a
// change.
const detail::EntityBase& App::read_entity(EntityId id) const {
  auto found = state_->entities.find(id.value);
  if (found == state_->entities.end() || !found->second.object) bug("read of an entity that does not exist", id);
  if (found->second.leased) bug("read of an entity that is being updated", id);
  if (state_->drawing != nullptr) state_->drawing->record_entity_access(id);
  return *found->second.object;
}

bool App::entity_alive(EntityId id) const {
  auto found = state_->entities.find(id.value);
  return found != state_->entities.end() && found->second.object != nullptr;
}

// Counts slots, so one that has only release hooks so far is included, though entity_alive says
// false for it.
std::size_t App::entity_count() const { return state_->entities.size(); }

void App::begin_update() { ++state_->pending_updates; }

// Only the outermost call outside a flush goes on to flush; nested ones just lower the depth. The
// loop repeats until a pass finds no effect, no release and no window to close, since each of
// these can cause more of the others.
void App::end_update() {
  State& s = *state_;
  if (--s.pending_updates > 0 || s.flushing) return;
  s.flushing = true;
  // With the depth held at 1, an update made by a callback goes to 2 and back to 1 and returns
  // early; its effects join the queue and this loop drains them.
  ++s.pending_updates;  // callbacks below run as nested updates
  bool changed = true;
  while (changed) {
    changed = false;
    while (!s.effects.empty()) {
      changed = true;
      // Taken out of the queue before it is handled, because callbacks append to the same queue.
      Effect effect = std::move(s.effects.front());
      s.effects.pop_front();
      if (auto* notify = std::get_if<NotifyEffect>(&effect)) {
        // Cleared before the observers run, so a notification they send for the same entity is
        // queued again and not lost.
        s.pending_notifications.erase(notify->entity.value);
        for (auto& [id, window] : s.windows) {
          if (window->accessed(notify->entity)) window->refresh();
        }
        // A copy of the list, because callbacks may add or end subscriptions. Those added now do
        // not hear this notification.
        std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<bool(App&)>>>> callbacks;
        if (auto found = s.subscribers->by_emitter.find(notify->entity.value); found != s.subscribers->by_emitter.end()) {
          for (auto& [id, entry] : found->second) {
            if (!entry.event) callbacks.emplace_back(id, entry.on_notify);
          }
        }
        for (auto& [id, callback] : callbacks) {
          if (!s.subscribers->emitter_of.contains(id)) continue;  // ended by an earlier callback
          if (!(*callback)(*this)) s.subscribers->remove(id);
        }
      } else if (auto* live = std::get_if<LiveNotifyEffect>(&effect)) {
        for (auto& [id, window] : s.windows) {
          if (!window->accessed(live->entity)) continue;
          if (live->pictures_only) {
            window->refresh_pictures();
          } else {
            window->refresh_live();
          }
        }
      } else if (auto* emit = std::get_if<EmitEffect>(&effect)) {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<bool(const void*, App&)>>>> callbacks;
        if (auto found = s.subscribers->by_emitter.find(emit->emitter.value); found != s.subscribers->by_emitter.end()) {
          for (auto& [id, entry] : found->second) {
            // Types must match exactly: subscribing to a base type does not catch events of a
            // derived one.
            if (entry.event && *entry.event == emit->type) callbacks.emplace_back(id, entry.on_event);
          }
        }
        for (auto& [id, callback] : callbacks) {
          if (!s.subscribers->emitter_of.contains(id)) continue;
          // The subscriber gets a plain pointer that is good for this call; `effect` owns the
          // event until the loop moves on.
          if (!(*callback)(emit->event.get(), *this)) s.subscribers->remove(id);
        }
      } else if (auto* deferred = std::get_if<DeferEffect>(&effect)) {
        deferred->callback(*this);
      }
    }
    // Release entities whose last strong handle went.
    std::vector<EntityId> released;
    {
      std::lock_guard lock(s.release_queue->mutex);
      // Swapped out so that the lock is not held below: destroying an entity may drop further
      // handles, and their push takes the same mutex.
      released.swap(s.release_queue->released);
    }
    for (EntityId id : released) {
      auto found = s.entities.find(id.value);
      // An id can be listed twice; the second finds the entity gone.
      if (found == s.entities.end()) continue;
      auto cell = found->second.cell;
      // A strong handle may have been taken again since the id was queued. The entity then stays,
      // and its next last release queues the id anew.
      if (!cell || cell->strong.load() > 0) continue;
      if (found->second.leased) bug("release of an entity that is being updated", id);
      changed = true;
      // The entity leaves the map before its hooks and destructor run, so lookups already treat it
      // as gone, while the hooks still get the object itself. Handles dropped by the destructor
      // are picked up in the next pass.
      State::Slot slot = std::move(found->second);
      s.entities.erase(found);
      s.subscribers->remove_entity(id);
      for (auto& hook : slot.release_hooks) {
        if (slot.object) hook(*slot.object, *this);
      }
      slot.object.reset();
    }
    // Close windows that asked to close.
    std::vector<std::uint64_t> closed;
    for (auto& [id, window] : s.windows) {
      if (window->removed()) closed.push_back(id);
    }
    for (auto id : closed) {
      changed = true;
      // Out of the map before it closes, so the callbacks no longer find it by id. They run once
      // for each window closed, from a copy of the list, so one of them may add another.
      auto window = std::move(s.windows[id]);
      s.windows.erase(id);
      window->close_now();
      window.reset();
      auto callbacks = s.window_closed;
      for (auto& callback : callbacks) callback(*this);
    }
  }
  --s.pending_updates;
  s.flushing = false;
  // Windows that platforms draw by themselves are asked for a frame now.
  for (auto& [id, window] : s.windows) {
    // The answer is ignored here: a window whose platform does not draw by itself stays dirty
    // until draw_pending_windows gets to it.
    if (window->dirty() && window->platform_window() != nullptr) window->platform_window()->request_frame();
  }
}

// Only queues, like the other push_ methods; the flush comes with the end of the enclosing update.
void App::push_notify(EntityId id) {
  State& s = *state_;
  if (s.pending_notifications.contains(id.value)) return;
  s.pending_notifications.insert(id.value);
  s.effects.push_back(NotifyEffect{id});
}

// Not merged with earlier ones: each call queues its own effect.
void App::push_live_notify(EntityId id, bool pictures_only) { state_->effects.push_back(LiveNotifyEffect{id, pictures_only}); }

void App::push_emit(EntityId emitter, std::type_index type, std::shared_ptr<const void> event) {
  state_->effects.push_back(EmitEffect{emitter, type, std::move(event)});
}

// The empty update around the push makes sure of a flush. Outside an update `f` has run by the
// time this returns; inside one it waits behind the effects already queued.
void App::defer(std::function<void(App&)> f) {
  begin_update();
  state_->effects.push_back(DeferEffect{std::move(f)});
  end_update();
}

Subscription App::observe_entity(EntityId observed, std::optional<EntityId> observer, std::function<bool(App&)> callback) {
  SubscriberStore::Entry entry;
  entry.subscriber = observer;
  entry.on_notify = std::make_shared<std::function<bool(App&)>>(std::move(callback));
  const auto id = state_->subscribers->add(observed, std::move(entry));
  // Holds the store weakly and the id by value, so the Subscription neither keeps the store alive
  // nor depends on the App still being there.
  return Subscription([weak = std::weak_ptr<SubscriberStore>(state_->subscribers), id] {
    if (auto store = weak.lock()) store->remove(id);
  });
}

Subscription App::subscribe_event(EntityId emitter, std::type_index type, std::optional<EntityId> subscriber,
                                  std::function<bool(const void*, App&)> callback) {
  SubscriberStore::Entry entry;
  entry.event = type;
  entry.subscriber = subscriber;
  entry.on_event = std::make_shared<std::function<bool(const void*, App&)>>(std::move(callback));
  const auto id = state_->subscribers->add(emitter, std::move(entry));
  return Subscription([weak = std::weak_ptr<SubscriberStore>(state_->subscribers), id] {
    if (auto store = weak.lock()) store->remove(id);
  });
}

void App::on_entity_release(EntityId id, std::function<void(detail::EntityBase&, App&)> hook) {
  // Makes the slot if the entity is still being built. Hooks run in the order added when
  // end_update frees the entity.
  state_->entities[id.value].release_hooks.push_back(std::move(hook));
}

// --- Windows ---------------------------------------------------------------------

quro_core::Result<Window*> App::add_window(const WindowOptions& asked) {
  State& s = *state_;
  // Used up even when opening fails, so an id never stands for two windows.
  const auto id = s.next_window++;
  const auto area = s.platform->work_area();
  const WindowOptions options = area ? fit_to_work_area(asked, *area) : asked;
  // Built before the platform's window, which needs its delegate to open. If opening fails, this
  // object is destroyed without having entered the map.
  auto window = std::make_unique<Window>(*this, id, options);
  PlatformWindowOptions platform_options;
  platform_options.title = options.title;
  platform_options.size = options.size;
  platform_options.min_size = options.min_size;
  platform_options.centered = !options.origin.has_value();
  platform_options.origin = options.origin;
  platform_options.maximized = options.start == WindowStart::Maximized;
  platform_options.visible = options.visibility == WindowVisibility::Shown;
  platform_options.focus = options.focus == WindowFocus::Take;
  auto delegate = window->delegate();
  QURO_TRY(auto platform_window, s.platform->open_window(platform_options, *delegate));
  window->attach(std::move(platform_window));
  Window* raw = window.get();
  s.windows.emplace(id, std::move(window));
  // The map keeps ownership; the pointer is good until the window is closed in end_update.
  return raw;
}

void App::set_window_root(Window& window, AnyView root) {
  window.set_root(std::move(root));
  // An empty update, for its end: that is where dirty windows ask their platform for a frame.
  update([](App&) {});
}

std::vector<AnyWindowHandle> App::windows() const {
  std::vector<AnyWindowHandle> handles;
  for (const auto& [id, window] : state_->windows) {
    // A window that asked to close stays in the map until the next flush; it is left out here,
    // though window() still finds it.
    if (!window->removed()) handles.emplace_back(id);
  }
  return handles;
}

void App::on_window_closed(std::function<void(App&)> callback) { state_->window_closed.push_back(std::move(callback)); }

Window* App::window(std::uint64_t window_id) const {
  auto found = state_->windows.find(window_id);
  return found == state_->windows.end() ? nullptr : found->second.get();
}

// --- Executors ---------------------------------------------------------------------

TimerAwaiter App::timer(std::chrono::nanoseconds duration) {
  // The deadline is fixed now, not when the awaiter is first awaited.
  return TimerAwaiter(*state_->scheduler, state_->clock->now() + duration);
}

void App::post(std::function<void(App&)> f) {
  state_->scheduler->post([this, f = std::move(f)] { f(*this); });
}

void App::post_after(std::chrono::nanoseconds duration, std::function<void(App&)> f) {
  state_->scheduler->post_at(state_->clock->now() + duration, [this, f = std::move(f)] { f(*this); });
}

Scheduler& App::scheduler() { return *state_->scheduler; }
detail::TaskRegistry& App::task_registry() { return state_->tasks; }

void App::submit_background(std::function<void()> job) {
  State& s = *state_;
  if (s.background_work == BackgroundWork::Hold) {
    // Not counted as begun, or run_until_idle would wait for a job that nobody runs.
    s.held_jobs.push_back(std::move(job));
    return;
  }
  if (!s.pool) s.pool = std::make_unique<ThreadPool>(s.background_threads);
  // Counted before it is handed over: a quick job could otherwise end before it was counted, and
  // an idle check in between would miss it.
  s.scheduler->begin_background();
  s.pool->submit(std::move(job));
}

std::size_t App::held_background_jobs() const { return state_->held_jobs.size(); }

// Starts one held job, in whatever order the caller picks. The jobs behind it move up: after
// releasing index 0 of three, the old index 1 is the new 0. An index past the end gives false.
bool App::release_background_job(std::size_t index) {
  State& s = *state_;
  if (index >= s.held_jobs.size()) return false;
  auto job = std::move(s.held_jobs[index]);
  s.held_jobs.erase(s.held_jobs.begin() + static_cast<std::ptrdiff_t>(index));
  if (!s.pool) s.pool = std::make_unique<ThreadPool>(s.background_threads);
  s.scheduler->begin_background();
  s.pool->submit(std::move(job));
  return true;
}

ThreadPool& App::frame_helpers() {
  State& s = *state_;
  if (!s.frame_helpers && s.frame_helper_threads) {
    // Zero needs its own constructor tag: no helper threads, the calling thread does the work.
    s.frame_helpers = *s.frame_helper_threads == 0 ? std::make_unique<ThreadPool>(ThreadPool::CallerOnly{})
                                                   : std::make_unique<ThreadPool>(*s.frame_helper_threads);
  }
  if (!s.frame_helpers) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Counts the processors this process may run on, not those of the machine, and takes 2 if the
    // call fails. One is subtracted and the result kept within 1 to 7: 4 give 3 helpers, 1 still
    // gives 1, and 16 give 7.
    const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 2;
    s.frame_helpers = std::make_unique<ThreadPool>(static_cast<std::size_t>(std::clamp(processors - 1, 1, 7)));
  }
  return *s.frame_helpers;
}

// --- Services ------------------------------------------------------------------------

TextSystem& App::text_system() {
  State& s = *state_;
  // The exchange empties the factory before calling it, so it runs at most once. If it returns
  // null, the next line builds the ordinary text system.
  if (!s.text && s.made_text) s.text = std::exchange(s.made_text, nullptr)();
  if (!s.text) s.text = std::make_unique<TextSystem>(s.text_options);
  return *s.text;
}

PictureCache& App::pictures() { return *state_->pictures; }
const AssetSource& App::assets() const { return *state_->assets; }
FocusHandle App::focus_handle() { return FocusHandle(FocusId{state_->next_focus++}); }
void App::stop_propagation() { state_->propagate = false; }
void App::propagate() { state_->propagate = true; }

void App::bind_keys(std::vector<KeyBinding> bindings) { state_->keymap.add(std::move(bindings)); }
const Keymap& App::keymap() const { return state_->keymap; }

void App::add_global_action(std::type_index type, std::function<void(const Action&, App&)> handler) {
  state_->global_actions[type].push_back(std::make_shared<std::function<void(const Action&, App&)>>(std::move(handler)));
}

// Handlers run newest first, and the first that does not call propagate() ends the search with
// true. With A added before B, B runs first and A only if B lets the action through. False means
// no handler, or that all of them passed it on.
bool App::dispatch_global_action(const Action& action) {
  auto found = state_->global_actions.find(action.type());
  if (found == state_->global_actions.end()) return false;
  // A copy: a handler may add handlers while it runs.
  const auto handlers = found->second;
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    // Reset before each handler, so handling the action is the default and passing it on has to be
    // asked for.
    state_->propagate = false;
    (**it)(action, *this);
    if (!state_->propagate) return true;
  }
  return false;
}

void App::write_to_clipboard(const ClipboardItem& item) { state_->platform->write_to_clipboard(item); }
std::optional<ClipboardItem> App::read_from_clipboard() { return state_->platform->read_from_clipboard(); }
void App::open_url(std::string url, std::function<void(std::string, App&)> failed) {
  // Recorded before the platform is asked, so URLs that fail to open are listed too.
  state_->opened_urls.push_back(url);
  std::function<void(std::string)> told;
  if (failed) {
    // The report goes through the inbox, so the platform may call it late or from another thread:
    // `failed` runs as a job of the App, or not at all once the App has gone.
    told = [inbox = inbox(), failed = std::move(failed)](std::string reason) {
      inbox->post([failed, reason = std::move(reason)](App& app) { failed(reason, app); });
    };
  }
  state_->platform->open_url(url, std::move(told));
}
const std::vector<std::string>& App::opened_urls() const { return state_->opened_urls; }
bool App::propagating() const { return state_->propagate; }
bool App::keys_pressed_last() const { return state_->keys_pressed_last; }
void App::set_keys_pressed_last(bool keys) { state_->keys_pressed_last = keys; }
void App::set_propagation(bool propagate) { state_->propagate = propagate; }

// Must be set back to null when drawing ends, or later reads would still be recorded for that
// window.
void App::set_drawing_window(Window* window) { state_->drawing = window; }

void App::finish_frame_caches() {
  // The text system is built on first use and may not exist yet; the picture cache exists from
  // create() on.
  if (state_->text) state_->text->finish_frame();
  state_->pictures->finish_frame();
}

}  // namespace toolkit
