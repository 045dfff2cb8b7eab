// A lab studio over a scripted host in a headless window on virtual time:
// the host answers with the snapshot and prompt answers a test sets and
// records every call it receives, in order, as a short text.
#pragma once

#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "headless_support.h"
#include "lab/host_calls.h"
#include "lab/studio.h"
#include "testkit/environment.h"

namespace lab_testing {

// State shared by a test and the studio it runs: the test sets status and the answers, and the
// scripted calls fill in the rest. Both hold it through one shared pointer, so a change made by
// the test is seen at the studio's next call.
struct ScriptedHost {
  // Null until a test sets it, which the studio has to read as no snapshot at all.
  nlohmann::json status;
  // Used up from the front, one for each prompt. When none is left a prompt answers with an empty
  // string, the same as a cancelled one.
  std::deque<std::string> prompt_answers;
  bool select_answer = true;
  std::vector<std::string> calls;
  // The last placement of each kind of native view: "x,y wxh".
  std::map<int, std::string> bounds;
  // The credentials of the last join.
  std::string joined_user;

  // Matches the whole recorded text, arguments included: "scene 1" is not found by "scene".
  bool called(std::string_view call) const {
    for (const auto& each : calls) {
      if (each == call) return true;
    }
    return false;
  }
  // Calls whose text begins with `prefix`.
  std::vector<std::string> calls_from(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const auto& each : calls) {
      if (each.starts_with(prefix)) found.push_back(each);
    }
    return found;
  }
};

namespace detail {

// The cast is right only for a host pointer that came from a ScriptedHost; scripted_host keeps to
// that by pairing this table with a script.
inline ScriptedHost& script(void* host) { return *static_cast<ScriptedHost*>(host); }

inline void record(void* host, std::string call) { script(host).calls.push_back(std::move(call)); }

// Entries are matched to the fields of lab::HostCalls by position, so their order must follow that
// type. The lambdas capture nothing and reach their state through the host pointer alone.
inline constexpr lab::HostCalls kScripted{
    [](void* host) { return script(host).status; },
    [](void* host, const quro_core::rtc_auth::Credentials& credentials, std::string_view room, bool synthetic_video,
       bool synthetic_screen, bool microphone, bool camera) {
      // The user id is kept apart from the call text, so tests can compare joins exactly without
      // knowing the id.
      script(host).joined_user = credentials.user_id;
      // The four flags become digits in the order synthetic video, synthetic screen, microphone,
      // camera: "join nz-cn-test 0011" has only the last two on.
      record(host, "join " + std::string(room) + " " + std::to_string(synthetic_video) +
                       std::to_string(synthetic_screen) + std::to_string(microphone) + std::to_string(camera));
    },
    [](void* host, std::string_view device) {
      record(host, "select " + std::string(device));
      return script(host).select_answer;
    },
    [](void* host, std::string_view path) { record(host, "video " + std::string(path)); },
    [](void* host, std::string_view text) { record(host, "web " + std::string(text)); },
    [](void* host, std::int32_t kind, std::string_view initial) {
      // Recorded before the answer is looked up, so an unanswered prompt still shows in calls.
      record(host, "prompt " + std::to_string(kind) + " " + std::string(initial));
      auto& answers = script(host).prompt_answers;
      if (answers.empty()) return std::string();
      std::string answer = std::move(answers.front());
      answers.pop_front();
      return answer;
    },
    [](void* host, std::int32_t kind, double x, double y, double width, double height) {
      // Cut to whole numbers, so 12.9 is written as 12. A placement replaces the last one of its
      // kind and is not added to calls, which keeps repeated drawing out of the exact call lists.
      script(host).bounds[kind] = std::to_string(int(x)) + "," + std::to_string(int(y)) + " " +
                                  std::to_string(int(width)) + "x" + std::to_string(int(height));
    },
    [](void* host, std::uint32_t scene) { record(host, "scene " + std::to_string(scene)); },
    [](void* host, bool on) { record(host, std::string("mic ") + (on ? "on" : "off")); },
    [](void* host, bool on) { record(host, std::string("camera ") + (on ? "on" : "off")); },
    [](void* host) { record(host, "leave"); },
    [](void* host, std::int32_t action) { record(host, "player " + std::to_string(action)); },
    [](void* host, std::int32_t action) { record(host, "browser " + std::to_string(action)); },
    [](void* host, std::int32_t step) { record(host, "embed " + std::to_string(step)); },
};

}  // namespace detail

inline const lab::HostCalls& scripted_calls() { return detail::kScripted; }

// The table is a constant with static lifetime, so its address stays valid, and the shared pointer
// keeps the script alive as long as the host.
inline lab::Host scripted_host(const std::shared_ptr<ScriptedHost>& script) { return lab::Host{&scripted_calls(), script}; }

// No credentials anywhere: a file that does not exist and no TRTC_* keys.
inline void without_credentials(quro_test::ScopedEnvironment& environment) {
  // The file setting and the single variables must both be dealt with, or values from the machine
  // running the tests could supply credentials.
  environment.set("KELU_TRTC_ENV", "/nonexistent/quro-lab-trtc.env");
  for (const char* name : {"TRTC_SDK_APP_ID", "TRTC_SECRET_KEY", "TRTC_USER_ID", "TRTC_USER_SIG", "TRTC_PRIVATE_MAP_KEY"}) {
    environment.unset(name);
  }
}

// Credentials made from an app id and a secret key in a file of the test's.
inline void with_credentials(quro_test::ScopedEnvironment& environment, const quro_test::TempDir& folder) {
  // Starts from nothing, so that the file written below is the one source of the app id and key.
  without_credentials(environment);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is made known.
  std::ofstream(folder / "trtc.env") << "TRTC_SDK_APP_ID=1400000001\nTRTC_SECRET_KEY=lab-secret\n";
  environment.set("KELU_TRTC_ENV", (folder / "trtc.env").string());
}

// Opens a studio in a headless window and keeps it running for one test. The environment a test
// needs at start must be set before this is built, because the constructor runs the app to idle.
struct StudioHarness {
  explicit StudioHarness(toolkit::Size size = {1300, 900}) : script(std::make_shared<ScriptedHost>()) {
    toolkit::WindowOptions options;
    options.title = "lab";
    options.size = size;
    options.background = toolkit::white();
    auto opened = app->open_window<lab::Studio>(options, [&](toolkit::Window&, toolkit::App& cx) {
      return cx.new_entity<lab::Studio>(
          [&](lab::Studio::Context& inner) { return lab::Studio::create(scripted_host(script), inner); });
    });
    EXPECT_TRUE(opened.has_value());
    window = *opened;
    studio = *toolkit::WeakEntity<lab::Studio>(win().root().entity().cell()).upgrade();
    // The preloading calls are already in script->calls after this, so tests that compare the
    // whole list clear it first.
    app->run_until_idle();
  }

  // For reading and quick access; a change that needs a context, for instance to notify, goes
  // through with().
  lab::Studio& state() { return const_cast<lab::Studio&>(studio.read(*app)); }
  lab::Board& board() { return const_cast<lab::Board&>(state().board.read(*app)); }
  toolkit::Window& win() { return *app->window(window.id()); }
  toolkit::Driver driver() { return toolkit::Driver(*app, window); }
  void click(const char* id) {
    auto clicked = driver().click(std::string(id));
    EXPECT_TRUE(clicked.has_value()) << id << ": " << (clicked ? "" : clicked.error());
    app->run_until_idle();
  }
  void redraw() {
    win().refresh();
    app->run_until_idle();
  }
  template <class F>
  decltype(auto) with(F&& f) {
    return studio.update(*app, std::forward<F>(f));
  }

  // Declared first and so destroyed last, after the window and studio handles that refer to it.
  desktop_testing::HeadlessApp app;
  std::shared_ptr<ScriptedHost> script;
  toolkit::WindowHandle<lab::Studio> window;
  toolkit::Entity<lab::Studio> studio;
};

}  // namespace lab_testing
