/*
 * Runs one class test as several processes: run_class starts the demo service, then spawns its own
 * test binary twice, and each child finds its role in the environment and plays that role's
 * script. A Role owns a headless app with the product window, and its scripts act through toolkit
 * drivers and events and learn the outcome by polling the app's state in wait. The roles meet
 * through the service and through small marker files in a shared folder. The parent collects both
 * exit codes, kills a role that overruns, and only then hands the folder to the closing check.
 */
#include "media/class_roles.h"
#include "media/demo_class_service.h"
#include "headless_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <iterator>
#include <map>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "realtime/thread_keeper.h"
#include "testkit/environment.h"
#include "testkit/test_service.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/room/ink_live.h"

extern char** environ;

namespace class_roles {
namespace {

using namespace std::chrono_literals;

// The demo's lesson that is running now ("第 3 课 · 春天", started ten
// minutes before the service).
constexpr const char* kRunningLesson = "00000000-0000-4000-8000-00000000b001";
// One budget for a whole role, counted from its construction and not per step. run_class allows 60
// s more, 300 s in all, so a stuck role can name its failing step before the parent kills it.
constexpr auto kRoleLimit = std::chrono::seconds(240);

// The environment of a role's process: this one's, with `changes` set.
std::vector<std::string> role_environment(const std::map<std::string, std::string>& changes) {
  // Inherited entries whose name is in `changes` are dropped before the new ones are added, so
  // that no name stands twice with two values. With HOME in `changes`, the inherited HOME=/root is
  // left out and the role's own HOME is appended.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (!changes.contains(name)) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

// Starts this test binary again as `role` and returns its process id, or -1 when it could not be
// started. The caller must reap the child. Home, data, state, cache, logs and recordings lie under
// the role's own folder, so the two roles share nothing there; `folder` itself is what they have
// in common.
pid_t spawn_role(const std::string& role, const std::filesystem::path& folder, const std::string& service,
                 const std::string& test_filter) {
  const std::filesystem::path home = folder / role;
  std::filesystem::create_directories(home);
  std::vector<std::string> environment = role_environment({
      {"KELU_CLASS_ROLE", role},
      {"KELU_CLASS_SHARED", folder.string()},
      {"KELU_CLASSROOM_URL", service},
      {"KELU_WEBSITE_URL", "https://site.example"},
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_STATE_HOME", (home / "state").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"KELU_LOG_DIR", (home / "logs").string()},
      {"KELU_RECORDING_DIR", (home / "recordings").string()},
  });
  // These pointers lead into the strings of `environment`, which must stay unchanged until
  // posix_spawn has returned. The list has to end in a null pointer.
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The running binary itself: with the filter below the child reaches the same test, and there
  // run_class takes its role branch.
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test_filter;
  // The calls use the synthetic camera and microphone.
  std::string synthetic = "--classroom-media-smoke";
  char* argv[] = {self.data(), filter.data(), synthetic.data(), nullptr};
  pid_t child = -1;
  // posix_spawn returns an error number rather than -1, so anything but 0 is a failure.
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return child;
}

}  // namespace

// A file that cannot be opened reads as an empty string, so a caller cannot tell a missing file
// from an empty one.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The role's clock starts here, so the time spent on loading fonts and opening the window counts
// toward kRoleLimit too.
Role::Role(std::string name, std::string tag) : name_(std::move(name)), tag_(std::move(tag)), started_(Clock::now()) {
  toolkit::AppOptions options;
  options.assets = std::make_shared<workspace::assets::UiAssets>();
  options.background_threads = 2;
  // With the system's fonts left out, text is drawn with the two files loaded below: one for
  // Latin, one for the Chinese lesson titles.
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
  options.text.ui_family = "DejaVu Sans";
  app_ = toolkit::App::create(toolkit::headless_platform({}), options);
  // Static, so that the bytes the spans below point at last as long as the process, beyond any one
  // app.
  static const auto latin = desktop_testing::read_test_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  static const auto cjk = desktop_testing::read_test_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  std::vector<std::span<const std::uint8_t>> files{latin, cjk};
  (void)app_->text_system().add_fonts(files);
  workspace::bind_keys(*app_);
  toolkit::WindowOptions window_options;
  window_options.title = "QuroClass · " + name_;
  window_options.size = {1300, 900};
  auto window = app_->open_window<ProductRoot>(window_options, [](toolkit::Window&, toolkit::App& cx) {
    return workspace::product::make_product_root(workspace::product::Startup{{"quroclass"}}, cx);
  });
  if (!window) throw std::runtime_error("no product window: " + window.error());
  window_ = *window;
}

// The app is released first, so the join comes after whatever its teardown ends, and both are done
// before the remaining members go.
Role::~Role() {
  app_.reset();
  quro_core::realtime::keeper::join_all();
}

const Role::ProductRoot& Role::root() { return window_.root(*app_)->read(*app_); }

// Null until the root view has a room. The pointer leads into the app's state, so take it anew
// after each wait instead of keeping it across one.
const Role::RoomView* Role::room() {
  const auto& shown = root();
  return shown.room ? &shown.room->read(*app_) : nullptr;
}

// Needs a room: the result of room() is used without a check, so wait for the entry first.
const scene::Board& Role::board() {
  const auto entity = workspace::room::live_board(room()->record().classroom.read(*app_));
  return entity->read(*app_);
}

// Blocks until the script's task has finished. The quit after it is what ends run, also when the
// script returned early because a step failed.
void Role::play(const std::function<toolkit::Task<void>(Role&)>& script) {
  app_->run([&](toolkit::App& cx) {
    cx.spawn([&](toolkit::App& inner) -> toolkit::Task<void> {
        auto played = script(*this);
        co_await std::move(played);
        inner.quit();
      }).detach();
  });
}

// Polls `done` every `every`, the first time after one such period. The limit covers the role's
// whole life: a step begun at 230 s has about 10 s left, and one begun after 240 s fails without
// `done` being called. Some callers act inside `done`, such as asking again, so it must bear being
// called many times.
toolkit::Task<bool> Role::wait(std::string step, std::function<bool()> done, std::chrono::milliseconds every) {
  const auto from = Clock::now();
  auto said = from;
  while (Clock::now() - started_ < kRoleLimit) {
    co_await app_->timer(every);
    if (done()) {
      report(step, from);
      co_return true;
    }
    // A line now and then shows where a slow step stands.
    if (Clock::now() - said > 20s) {
      said = Clock::now();
      std::fprintf(stderr, "%s_WAIT %s %s: %s\n", tag_.c_str(), name_.c_str(), step.c_str(), describe().c_str());
    }
  }
  // Recorded without leaving the function, as gtest's fatal macros use a plain return, which a
  // coroutine cannot have. The false result is what tells the script to stop.
  ADD_FAILURE() << name_ << ": " << step << " did not happen; " << describe();
  co_return false;
}

toolkit::Task<void> Role::pause(std::chrono::milliseconds period) { co_await app_->timer(period); }

// Usable at any stage, since a failure may come before there is a room; the text then ends after
// the status.
std::string Role::describe() {
  std::string text = "status \"" + root().status + "\"";
  const RoomView* shown = room();
  if (shown == nullptr) return text + ", no room";
  const auto smoke = shown->media_smoke_state(*app_);
  const auto& session = shown->record().media.read(*app_);
  // The call's state can be long, so its first 600 bytes have to do.
  std::string call = session.state.dump();
  if (call.size() > 600) call.resize(600);
  return text + ", room error \"" + shown->record().error + "\", notice \"" + shown->record().media_notice.text() + "\", live " +
         std::to_string(shown->record().state.live) + ", ended " + std::to_string(shown->record().state.ended()) + ", window " +
         std::to_string(shown->record().window.has_value()) + ", media_wanted " + std::to_string(shown->record().media_wanted) +
         ", busy " + std::to_string(shown->record().state.busy) + ", grant_pending " + std::to_string(shown->record().grant_pending) + ", owns " + std::to_string(shown->owns_media(*app_)) +
         ", phase " + std::to_string(smoke.phase) + ", remote_frame " + std::to_string(smoke.remote_frame) +
         ", remote_present " + std::to_string(smoke.remote_present) + ", sources " +
         std::to_string(session.sources().size()) + ", images " + std::to_string(session.images.size()) + ", call " + call;
}

toolkit::Task<bool> Role::set_student_operation(bool on) {
  // Not a coroutine itself: the check lives in the wait's own frame.
  return wait(on ? "student-may-operate" : "student-may-not-operate", [this, on] {
    // Success is read from the student's entry in the room and not from having sent the request.
    const RoomView* shown = room();
    const auto student = shown != nullptr ? shown->present_student() : std::nullopt;
    if (!student) return false;
    // The defaults are the opposite of what is wanted, so a missing field counts as not yet done:
    // with `on` true, an absent canWriteBoard reads as false and the wait goes on.
    if (student->value("canWriteBoard", !on) == on && student->value("canEditMaterials", !on) == on) return true;
    // Asked again at each poll until the entry changes, but not while the room is busy with an
    // earlier request.
    if (!shown->record().state.busy) {
      with_room([&](RoomView& view, RoomView::Context& cx) {
        view.set_permission(student->value("id", nlohmann::ordered_json()), "operation", on, cx);
      });
    }
    return false;
  });
}

bool Role::click(const char* id, bool in_class) { return click(toolkit::ElementId(std::string(id)), in_class); }

// Clicks in the class window, or with `in_class` false in the product window the constructor
// opened. A missing window or element is recorded as a test failure, so use shows first where
// absence is normal.
bool Role::click(const toolkit::ElementId& id, bool in_class) {
  auto target = in_class ? class_window() : std::optional<toolkit::AnyWindowHandle>(window_);
  if (!target) {
    ADD_FAILURE() << name_ << ": no class window for " << id.to_string();
    return false;
  }
  auto clicked = toolkit::Driver(*app_, *target).click(id);
  EXPECT_TRUE(clicked.has_value()) << name_ << ": " << id.to_string() << ": " << (clicked ? "" : clicked.error());
  return clicked.has_value();
}

namespace {
// The common path of typing, keys and pointer input. `action` gets a driver that lives for this
// one call and returns a result with an error text; a missing class window or an error fails the
// test, and the caller gets false.
template <class F>
bool drive_class(Role& role, const char* what, F action) {
  auto target = role.class_window();
  if (!target) {
    ADD_FAILURE() << role.name() << ": no class window for " << what;
    return false;
  }
  toolkit::Driver driver(role.app(), *target);
  auto done = action(driver);
  EXPECT_TRUE(done.has_value()) << role.name() << ": " << what << ": " << (done ? "" : done.error());
  return done.has_value();
}
}  // namespace

bool Role::type(std::string_view text) {
  return drive_class(*this, "typing", [&](toolkit::Driver& driver) { return driver.type_text(text); });
}
bool Role::keys(std::string_view keystrokes) {
  return drive_class(*this, "keys", [&](toolkit::Driver& driver) { return driver.send_keystrokes(keystrokes); });
}
// The pointer goes as platform events so that a held button stays held
// between the script's steps (a driver remembers it only while it lives).
bool Role::press(toolkit::Point at) {
  return inject(toolkit::MouseDownEvent{.button = toolkit::MouseButton::Left, .position = at, .modifiers = {}, .click_count = 1});
}
// A move between press and release carries the left button, which makes it a drag; before a press
// or after a release it carries none.
bool Role::move(toolkit::Point to) {
  const bool held = pressed_;
  return inject(toolkit::MouseMoveEvent{
      .position = to, .pressed_button = held ? std::optional(toolkit::MouseButton::Left) : std::nullopt, .modifiers = {}});
}
bool Role::release(toolkit::Point at) {
  return inject(toolkit::MouseUpEvent{.button = toolkit::MouseButton::Left, .position = at, .modifiers = {}, .click_count = 1});
}
// Keeps pressed_ in step with the events for the next move. A left press sets it, a press of
// another button clears it, and so does any release.
bool Role::inject(const toolkit::PlatformInput& input) {
  if (const auto* down = std::get_if<toolkit::MouseDownEvent>(&input)) pressed_ = down->button == toolkit::MouseButton::Left;
  if (std::holds_alternative<toolkit::MouseUpEvent>(input)) pressed_ = false;
  return drive_class(*this, "pointer", [&](toolkit::Driver& driver) { return driver.inject(input); });
}

// Records no failure when the window or the element is missing, so it can be polled.
bool Role::shows(const toolkit::ElementId& id) {
  auto target = class_window();
  return target && toolkit::Driver(*app_, *target).exists(id);
}

// Empty both without a class window and when the element is not found; neither is recorded as a
// failure.
std::optional<toolkit::Bounds> Role::bounds_of(const toolkit::ElementId& id) {
  auto target = class_window();
  if (!target) return std::nullopt;
  auto found = toolkit::Driver(*app_, *target).find(id);
  if (!found) return std::nullopt;
  return found->bounds;
}

std::optional<toolkit::AnyWindowHandle> Role::class_window() {
  const auto& shown = root();
  if (!shown.class_window) return std::nullopt;
  return toolkit::AnyWindowHandle(*shown.class_window);
}

// The number of the first tile on screen that shows another participant. With the list {self,
// other} it skips 0 and returns 1 if the element "camera" 1 exists. When there is none it may open
// the strip and still returns nothing, so it is meant to be polled.
std::optional<std::size_t> Role::other_tile() {
  const RoomView* shown = room();
  if (shown == nullptr) return std::nullopt;
  const auto& session = shown->record().media.read(*app_);
  // The column numbers its tiles among the sources it shows this frame.
  const auto& view = shown->record().classroom.read(*app_);
  const auto call = view.call_frame(*app_);
  // The tile numbers count within this very list; an index taken from the other one could name a
  // different participant.
  const auto& listed = call.share_active() || view.strip_expanded ? call.live : call.unplaced;
  for (std::size_t n = 0; n < listed.size(); ++n) {
    if (listed[n].participant != session.user && shows(toolkit::ElementId("camera", n))) return n;
  }
  // The class's layout may already hold the pictures as windows on the
  // board, which takes them out of the column: ask it to list them too.
  if (!view.strip_expanded && shows("toggle-video-strip")) (void)click("toggle-video-strip");
  return std::nullopt;
}

// Asks for three things together: a remote frame has arrived, the other's tile is on screen, and
// the session holds a picture for that very source.
bool Role::sees_other_video() {
  const RoomView* shown = room();
  if (shown == nullptr || shown->media_smoke_state(*app_).remote_frame == 0) return false;
  const auto n = other_tile();
  if (!n) return false;
  const auto& session = shown->record().media.read(*app_);
  const auto& view = shown->record().classroom.read(*app_);
  const auto call = view.call_frame(*app_);
  // Must choose the list as other_tile does, since *n is an index into it. The list is taken anew
  // here, hence the size check below.
  const auto& listed = call.share_active() || view.strip_expanded ? call.live : call.unplaced;
  return *n < listed.size() && session.image(listed[*n]) != nullptr;
}

bool Role::call_stopped() {
  const RoomView* shown = room();
  // The session keeps its transports after leaving; the call is over once
  // its phase is back to 0 and no picture is held.
  return shown != nullptr && shown->record().state.ended() && shown->media_smoke_state(*app_).phase == 0 &&
         shown->record().media.read(*app_).images.empty();
}

bool Role::previews_open() {
  const RoomView* shown = room();
  if (shown == nullptr) return false;
  for (std::uint8_t channel : {0, 3, 4}) {
    if (!shown->preview_session(channel, *app_)) return false;
  }
  return true;
}

// spawn_role sets the folder for both roles; without it the names resolve in the current
// directory.
std::filesystem::path Role::shared(std::string_view name) const {
  const char* folder = std::getenv("KELU_CLASS_SHARED");
  return std::filesystem::path(folder == nullptr ? "." : folder) / std::string(name);
}

void Role::mark(std::string_view name, std::string_view content) {
  // Written whole under another name first, so the other side never reads
  // half of it.
  const auto path = shared(name);
  const auto part = path.string() + ".part";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the rename. The partial file lies in the same folder, which lets the rename replace an older
  // mark in one step.
  std::ofstream(part, std::ios::binary) << content;
  std::filesystem::rename(part, path);
}

// Once the name exists its content is complete, because mark renames it into place last.
bool Role::marked(std::string_view name) { return std::filesystem::exists(shared(name)); }

// took_ms counts from the step's start and at_ms from the role's: a step begun at 12 s and done at
// 15 s gives took_ms=3000 at_ms=15000.
void Role::report(const std::string& step, Clock::time_point from) {
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
  const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
  std::fprintf(stderr, "%s_STEP %s %s took_ms=%lld at_ms=%lld\n", tag_.c_str(), name_.c_str(), step.c_str(),
               static_cast<long long>(took), static_cast<long long>(at));
  std::fflush(stderr);
}

// Connects, signs in and enters the running lesson, in that order, as each step uses what the one
// before brought: the sign-in needs a client, and the lesson is looked up in the catalog.
toolkit::Task<bool> Role::enter() {
  ROLE_STEP_OR_FALSE(wait("connected", [&] { return root().client.has_value() && !root().busy; }));
  if (!click(teacher() ? "auth-dev-teacher" : "auth-dev-student", false)) co_return false;
  ROLE_STEP_OR_FALSE(wait("signed-in", [&] { return !root().busy && root().catalog && root().catalog->tenant; }));
  std::optional<quro_core::control::Lesson> lesson;
  for (const auto& listed : root().catalog->lessons) {
    if (listed.id == kRunningLesson) lesson = listed;
  }
  // A student's catalog may not list the studio's lessons: the running one
  // as the demo service holds it.
  if (!lesson) {
    lesson = quro_core::control::Lesson{kRunningLesson, "00000000-0000-4000-8000-00000000c001", "第 3 课 · 春天", "", "", "",
                                        "scheduled", "1"};
  }
  // The lesson pages do not list lessons yet: the window's own entry.
  const bool as_teacher = teacher();
  // An hour back, so that the first poll already passes the 1 s gap and tries at once.
  auto tried = Clock::now() - 1h;
  ROLE_STEP_OR_FALSE(wait("entered", [&] {
    const auto& shown = root();
    // Once both the room and its window exist no further entry is asked for; all that remains is
    // to wait for the class to be live.
    if (shown.room && shown.class_window) return room()->record().state.live;
    if (!shown.busy && Clock::now() - tried > 1s) {
      tried = Clock::now();
      with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.enter(*lesson, as_teacher, false, cx); });
    }
    return false;
  }));
  co_return true;
}

// Only asks whether both variables are set; an empty value counts as set.
bool in_private_network() {
  return std::getenv("KELU_MEDIA_ADDRESS") != nullptr && std::getenv("KELU_MEDIA_INTERFACE") != nullptr;
}

// Runs in the parent and again in both children, which the test filter leads back here.
// `meanwhile` may be empty, but `after` must hold a function; both are called in the parent alone.
void run_class(const std::string& test_filter, const std::string& tag, const Scripts& scripts,
               const std::function<void(const std::filesystem::path&)>& after,
               const std::function<void(const std::filesystem::path&)>& meanwhile) {
  ASSERT_TRUE(in_private_network());
  // The media server comes from the grant, as in a real class.
  unsetenv("KELU_MEDIA_SERVER");
  // Cleared before the spawns, because role_environment hands on whatever is still set here.
  unsetenv("KELU_EVENT_PATHS");
  unsetenv("KELU_DEVICE_CHECK");
  // A child plays its script and returns here, so it never starts a service or further roles. Its
  // exit code carries the result to the parent.
  if (const char* role = std::getenv("KELU_CLASS_ROLE"); role != nullptr) {
    Role player(role, tag);
    player.play(std::string(role) == "teacher" ? scripts.teacher : scripts.student);
    return;
  }

  const auto service = demo_class::start_service();
  ASSERT_TRUE(service != nullptr);
  quro_test::TempDir folder;
  const pid_t teacher = spawn_role("teacher", folder.path(), service->url(), test_filter);
  ASSERT_GT(teacher, 0);
  const pid_t student = spawn_role("student", folder.path(), service->url(), test_filter);
  ASSERT_GT(student, 0);

  std::map<pid_t, std::string> running{{teacher, "teacher"}, {student, "student"}};
  const auto deadline = Clock::now() + kRoleLimit + 60s;
  // `meanwhile` runs once a round, about every 100 ms, and holds up the checks on the roles for as
  // long as it takes.
  while (!running.empty() && Clock::now() < deadline) {
    if (meanwhile) meanwhile(folder.path());
    // Each role by its own id: the service is a child of this process too.
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      // With WNOHANG the call returns 0 while the role still runs and its id once it has ended, so
      // this loop never blocks on one role.
      if (waitpid(it->first, &status, WNOHANG) == it->first) {
        // A role that died from a signal has no exit code and fails here as well.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the " << it->second << "'s process failed (see its lines above)";
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  // What is left has overrun the deadline. The blocking waitpid after the kill reaps the process,
  // so neither role is still writing to the folder when `after` reads it.
  for (const auto& [pid, role] : running) {
    ADD_FAILURE() << "the " << role << "'s process did not finish";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Reached also when a role failed, so `after` may find marks or files missing.
  after(folder.path());
}

}  // namespace class_roles
