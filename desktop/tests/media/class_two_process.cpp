// A whole class between two processes of the application: the development
// teacher and the development student each run the product window headless
// against the demo service, sign in with their buttons and enter the demo's
// running lesson; their calls go through the service's own Janus. Each
// sees the other's video in its classroom tile; the student raises a hand
// and sends a chat message, and the teacher's members and messages panels
// show both; the teacher ends the class through its dialog, and both calls
// stop. Every step is taken by element id, as a person would, and reads
// the views the windows draw; each prints its time ("CLASS_STEP").
//
// Runs only inside the private network that scripts/private-network makes
// (KELU_MEDIA_ADDRESS names its address); elsewhere it is skipped. The
// first process starts the service and runs each role as a child process
// of this program with a home of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "realtime/thread_keeper.h"
#include "testkit/environment.h"
#include "testkit/test_service.h"
#include "toolkit/toolkit.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using workspace::product::ProductRoot;
using workspace::room::RoomView;
using TwoClock = std::chrono::steady_clock;

// The demo's lesson that is running now ("第 3 课 · 春天", started ten
// minutes before the service).
constexpr const char* kRunningLesson = "00000000-0000-4000-8000-00000000b001";
constexpr const char* kStudentChat = "老师，我看到第三页了";
constexpr auto kRoleLimit = std::chrono::seconds(240);

std::vector<std::uint8_t> two_process_font(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// One step of a role's script that waits: a failure ends the script.
#define TWO_STEP(expression)                          \
  do {                                                \
    auto two_step = (expression);                     \
    if (!co_await std::move(two_step)) co_return;     \
  } while (0)
#define TWO_STEP_OR_FALSE(expression)                 \
  do {                                                \
    auto two_step = (expression);                     \
    if (!co_await std::move(two_step)) co_return false; \
  } while (0)
#define TWO_CLICK(expression) \
  do {                        \
    if (!(expression)) co_return; \
  } while (0)

// One role's product window and the steps it takes.
class Role {
 public:
  explicit Role(std::string name) : name_(std::move(name)), started_(TwoClock::now()) {
    toolkit::AppOptions options;
    options.assets = std::make_shared<workspace::assets::UiAssets>();
    options.background_threads = 2;
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    options.text.ui_family = "DejaVu Sans";
    app_ = toolkit::App::create(toolkit::headless_platform({}), options);
    static const auto latin = two_process_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    static const auto cjk = two_process_font("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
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

  ~Role() {
    app_.reset();
    quro_core::realtime::keeper::join_all();
  }

  toolkit::App& app() { return *app_; }
  const ProductRoot& root() { return window_.root(*app_)->read(*app_); }
  const RoomView* room() {
    const auto& shown = root();
    return shown.room ? &shown.room->read(*app_) : nullptr;
  }
  template <class F>
  void with_root(F step) {
    (void)window_.update(*app_, [&](ProductRoot& view, toolkit::Window&, ProductRoot::Context& cx) { step(view, cx); });
  }
  template <class F>
  void with_room(F step) {
    with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
      if (view.room) view.room->update(cx.app(), [&](RoomView& shown, RoomView::Context& inner) { step(shown, inner); });
    });
  }

  // Runs the application's own loop on the real clock while `script`
  // plays; the loop ends with the script.
  void play(std::function<toolkit::Task<void>(Role&)> script) {
    app_->run([&](toolkit::App& cx) {
      cx.spawn([&](toolkit::App& inner) -> toolkit::Task<void> {
          auto played = script(*this);
          co_await std::move(played);
          inner.quit();
        }).detach();
    });
  }

  // Looks every 50 ms, while the application runs, until `done` holds;
  // records the step's time, or the failure with what the windows show.
  toolkit::Task<bool> wait(std::string step, std::function<bool()> done) {
    const auto from = TwoClock::now();
    auto said = from;
    while (TwoClock::now() - started_ < kRoleLimit) {
      co_await app_->timer(50ms);
      if (done()) {
        report(step, from);
        co_return true;
      }
      // A line now and then shows where a slow step stands.
      if (TwoClock::now() - said > 20s) {
        said = TwoClock::now();
        std::fprintf(stderr, "CLASS_WAIT %s %s: %s\n", name_.c_str(), step.c_str(), describe().c_str());
      }
    }
    ADD_FAILURE() << name_ << ": " << step << " did not happen; " << describe();
    co_return false;
  }

  // What the windows and the call show, for a failure.
  std::string describe() {
    std::string text = "status \"" + root().status + "\"";
    const RoomView* shown = room();
    if (shown == nullptr) return text + ", no room";
    const auto smoke = shown->media_smoke_state(*app_);
    const auto& session = shown->media.read(*app_);
    std::string call = session.state.dump();
    if (call.size() > 600) call.resize(600);
    return text + ", room error \"" + shown->error + "\", notice \"" + shown->media_notice + "\", live " +
           std::to_string(shown->state.live) + ", ended " + std::to_string(shown->state.ended()) + ", window " +
           std::to_string(shown->window.has_value()) + ", media_wanted " + std::to_string(shown->media_wanted) +
           ", grant_pending " + std::to_string(shown->grant_pending) + ", owns " +
           std::to_string(shown->owns_media(*app_)) + ", phase " + std::to_string(smoke.phase) + ", remote_frame " +
           std::to_string(smoke.remote_frame) + ", remote_present " + std::to_string(smoke.remote_present) +
           ", sources " + std::to_string(session.sources().size()) + ", images " +
           std::to_string(session.images.size()) + ", call " + call;
  }

  // Clicks an element of the product window or, with `in_class`, of the
  // class window.
  bool click(const char* id, bool in_class = true) {
    auto target = in_class ? class_window() : std::optional<toolkit::AnyWindowHandle>(window_);
    if (!target) {
      ADD_FAILURE() << name_ << ": no class window for " << id;
      return false;
    }
    auto clicked = toolkit::Driver(*app_, *target).click(toolkit::ElementId(std::string(id)));
    EXPECT_TRUE(clicked.has_value()) << name_ << ": " << id << ": " << (clicked ? "" : clicked.error());
    return clicked.has_value();
  }
  bool type(std::string_view text) {
    auto target = class_window();
    if (!target) return false;
    auto typed = toolkit::Driver(*app_, *target).type_text(text);
    EXPECT_TRUE(typed.has_value()) << name_ << ": " << (typed ? "" : typed.error());
    return typed.has_value();
  }
  bool shows(const std::string& id) {
    auto target = class_window();
    return target && toolkit::Driver(*app_, *target).exists(toolkit::ElementId(id));
  }

  std::optional<toolkit::AnyWindowHandle> class_window() {
    const auto& shown = root();
    if (!shown.class_window) return std::nullopt;
    return toolkit::AnyWindowHandle(*shown.class_window);
  }

  // The other side's camera: a frame of a source that is not this call's
  // own user arrived, and its tile in the classroom draws it.
  bool sees_other_video() {
    const RoomView* shown = room();
    if (shown == nullptr || shown->media_smoke_state(*app_).remote_frame == 0) return false;
    const auto& session = shown->media.read(*app_);
    for (const auto& source : session.sources()) {
      if (source.participant != session.user && session.image(source) && shows("tile-" + source.participant)) return true;
    }
    return false;
  }

  bool call_stopped() {
    const RoomView* shown = room();
    // The session keeps its transports after leaving; the call is over
    // once its phase is back to 0 and no picture is held.
    return shown != nullptr && shown->state.ended() && shown->media_smoke_state(*app_).phase == 0 &&
           shown->media.read(*app_).images.empty();
  }

  void report(const std::string& step, TwoClock::time_point from) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TwoClock::now() - from).count();
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(TwoClock::now() - started_).count();
    std::fprintf(stderr, "CLASS_STEP %s %s took_ms=%lld at_ms=%lld\n", name_.c_str(), step.c_str(),
                 static_cast<long long>(took), static_cast<long long>(at));
    std::fflush(stderr);
  }

  // Signs in with the role's development button and enters the running
  // lesson; a student whose teacher has not opened the class yet tries
  // again a second later, as a person would.
  toolkit::Task<bool> enter() {
    TWO_STEP_OR_FALSE(wait("connected", [&] { return root().client.has_value() && !root().busy; }));
    if (!click(name_ == "teacher" ? "auth-dev-teacher" : "auth-dev-student", false)) co_return false;
    TWO_STEP_OR_FALSE(wait("signed-in", [&] { return !root().busy && root().catalog && root().catalog->tenant; }));
    std::optional<quro_core::control::Lesson> lesson;
    for (const auto& listed : root().catalog->lessons) {
      if (listed.id == kRunningLesson) lesson = listed;
    }
    // A student's catalog may not list the studio's lessons: the running
    // one as the demo service holds it.
    if (!lesson) lesson = quro_core::control::Lesson{kRunningLesson, "00000000-0000-4000-8000-00000000c001", "第 3 课 · 春天",
                                                     "", "", "", "scheduled", "1"};
    // The lesson pages do not list lessons yet: the window's own entry.
    const bool teacher = name_ == "teacher";
    auto tried = TwoClock::now() - 1h;
    TWO_STEP_OR_FALSE(wait("entered", [&] {
      const auto& shown = root();
      if (shown.room && shown.class_window) return room()->state.live;
      if (!shown.busy && TwoClock::now() - tried > 1s) {
        tried = TwoClock::now();
        with_root([&](ProductRoot& view, ProductRoot::Context& cx) { view.enter(*lesson, teacher, false, cx); });
      }
      return false;
    }));
    co_return true;
  }

 private:
  std::string name_;
  TwoClock::time_point started_;
  std::unique_ptr<toolkit::App> app_;
  toolkit::WindowHandle<ProductRoot> window_;
};

bool hand_of(const RoomView& view, const std::string& participant) {
  const auto& hands = view.state.room.value("hands", nlohmann::ordered_json::array());
  return hands.dump().find(participant) != std::string::npos;
}

bool has_message(const RoomView& view, std::string_view text) {
  for (const auto& message : view.state.messages) {
    if (message.value("text", std::string()) == text) return true;
  }
  return false;
}

// The student: sees the teacher, raises a hand, says something, and
// waits for the teacher to end the class.
toolkit::Task<void> student_script(Role& role) {
  TWO_STEP(role.enter());
  TWO_STEP(role.wait("sees-teacher-video", [&] { return role.sees_other_video(); }));
  TWO_CLICK(role.click("hand"));
  const std::string me = workspace::room::own_id(role.room()->state);
  TWO_STEP(role.wait("hand-committed", [&] { return hand_of(*role.room(), me) && !role.room()->state.busy; }));
  TWO_CLICK(role.click("messages"));
  TWO_STEP(role.wait("chat-open", [&] { return role.shows("room-messages"); }));
  TWO_CLICK(role.click("text-field"));
  TWO_CLICK(role.type(kStudentChat));
  TWO_CLICK(role.click("send"));
  TWO_STEP(role.wait("chat-committed", [&] { return has_message(*role.room(), kStudentChat); }));
  EXPECT_TRUE(role.room()->error.empty()) << role.room()->error;
  TWO_STEP(role.wait("class-ended-call-stopped", [&] { return role.call_stopped(); }));
  EXPECT_TRUE(role.room()->smoke_quick().ended);
  std::ofstream(std::getenv("KELU_CLASS_DONE")) << "done\n";
}

// The teacher: sees the student, waits for the hand and the message in
// its panels, ends the class and stays until the student saw the end.
toolkit::Task<void> teacher_script(Role& role) {
  TWO_STEP(role.enter());
  TWO_STEP(role.wait("sees-student-video", [&] { return role.sees_other_video(); }));
  const auto student = [&]() -> std::string {
    const auto present = role.room()->present_student();
    return present && present->value("id", nlohmann::ordered_json()).is_string() ? (*present)["id"].get<std::string>()
                                                                                  : std::string();
  };
  TWO_CLICK(role.click("members"));
  TWO_STEP(role.wait("hand-in-members-panel", [&] {
    const std::string id = student();
    return role.shows("room-participants") && !id.empty() && hand_of(*role.room(), id);
  }));
  TWO_CLICK(role.click("messages"));
  TWO_STEP(role.wait("chat-in-messages-panel",
                     [&] { return role.shows("room-messages") && has_message(*role.room(), kStudentChat); }));
  TWO_CLICK(role.click("end-session"));
  TWO_STEP(role.wait("end-dialog", [&] { return role.shows("confirm-end"); }));
  TWO_CLICK(role.click("confirm-end"));
  TWO_STEP(role.wait("class-ended-call-stopped", [&] { return role.call_stopped(); }));
  // The room stays open for the student to hear the end.
  const std::string done = std::getenv("KELU_CLASS_DONE");
  TWO_STEP(role.wait("student-saw-the-end", [&] { return std::filesystem::exists(done); }));
}

// The environment of a role's process: this one's, with `changes` set.
std::vector<std::string> role_environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (!changes.contains(name)) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

pid_t spawn_role(const std::string& role, const std::filesystem::path& folder, const std::string& service,
                 const std::filesystem::path& done) {
  const std::filesystem::path home = folder / role;
  std::filesystem::create_directories(home);
  std::vector<std::string> environment = role_environment({
      {"KELU_CLASS_ROLE", role},
      {"KELU_CLASS_DONE", done.string()},
      {"KELU_CLASSROOM_URL", service},
      {"KELU_WEBSITE_URL", "https://site.example"},
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_STATE_HOME", (home / "state").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"KELU_LOG_DIR", (home / "logs").string()},
      {"KELU_RECORDING_DIR", (home / "recordings").string()},
  });
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=ClassTwoProcess.*";
  // The calls use the synthetic camera and microphone.
  std::string synthetic = "--classroom-media-smoke";
  char* argv[] = {self.data(), filter.data(), synthetic.data(), nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return child;
}

TEST(ClassTwoProcess, TeacherAndStudentHoldAClassThroughTheServicesJanus) {
  const char* address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (address == nullptr || interface == nullptr) GTEST_SKIP() << "runs only in the test's private network";
  // The media server comes from the grant, as in a real class.
  unsetenv("KELU_MEDIA_SERVER");
  unsetenv("KELU_EVENT_PATHS");
  unsetenv("KELU_DEVICE_CHECK");
  if (const char* role = std::getenv("KELU_CLASS_ROLE"); role != nullptr) {
    Role player(role);
    player.play(std::string(role) == "teacher" ? teacher_script : student_script);
    return;
  }

  // Janus starts with the service; under load that takes a while.
  quro_test::TestService service(quro_test::TestService::Options{
      .arguments = {"--demo", "--media-address", address, "--media-interface", interface},
      .start_timeout = std::chrono::seconds(90)});
  quro_test::TempDir folder;
  const std::filesystem::path done = folder.path() / "student-done";
  const pid_t teacher = spawn_role("teacher", folder.path(), service.url(), done);
  ASSERT_GT(teacher, 0);
  const pid_t student = spawn_role("student", folder.path(), service.url(), done);
  ASSERT_GT(student, 0);

  std::map<pid_t, std::string> running{{teacher, "teacher"}, {student, "student"}};
  const auto deadline = TwoClock::now() + kRoleLimit + 60s;
  while (!running.empty() && TwoClock::now() < deadline) {
    // Each role by its own id: the service is a child of this process too.
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (waitpid(it->first, &status, WNOHANG) == it->first) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the " << it->second << "'s process failed (see its lines above)";
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  for (const auto& [pid, role] : running) {
    ADD_FAILURE() << "the " << role << "'s process did not finish";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(std::filesystem::exists(done)) << "the student saw the class end";
}

}  // namespace
