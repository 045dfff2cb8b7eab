// The media lab's own web page and video player inside the class window,
// and its modal prompt. The host owns one of each and hands them its state
// record, where their results land:
// - the web page: "webReady", "webTitle", "webStatus", "webTest",
//   "webPersist"; it loads built-in HTML (text that begins "<!doctype") or
//   http/https addresses only, lets pages navigate to http, https and about
//   addresses only (a new window opens in place), and refuses camera and
//   microphone requests;
// - the player: "videoVisible", "videoReady", "videoPlaying", "videoMs",
//   "videoError"; it loops while its view is the one on show.
// Both lie on the window's web stage (beneath the toolkit's drawing) at the
// host's placement while shown; a headless window has no stage and they
// work unseen. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace toolkit {
class App;
}

namespace kelu::web {
struct Engine;
}

namespace kelu_media {

struct Placement;

inline constexpr const char* kLabLoadingText = "正在加载网页…";
inline constexpr const char* kLabLoadedText = "网页已加载";
inline constexpr const char* kLabProcessEndedText = "网页进程已退出，请重新加载";
inline constexpr const char* kLabAddressText = "请输入 http 或 https 网页地址";
inline constexpr const char* kLabUntitled = "网页";
// The phrase the embed check types into the test page.
inline constexpr const char* kLabTestPhrase = "嵌入网页测试：你好，世界";

// An address's scheme, lower-cased; empty when it has none.
std::string lab_scheme(std::string_view address);
// Whether the lab page may navigate to `address` (http, https or about).
bool lab_navigation_allowed(std::string_view address);

class LabWeb {
 public:
  LabWeb(toolkit::App& app, std::uint64_t window_id, nlohmann::json& state);
  ~LabWeb();
  LabWeb(const LabWeb&) = delete;
  LabWeb& operator=(const LabWeb&) = delete;

  void load(std::string_view text);
  // 0 reload, 1 back, anything else forward.
  void browser_action(std::int32_t action);
  // Step 0 types and counts ("webTest"), step 1 scrolls and checks that the
  // page kept both ("webPersist"); other steps do nothing.
  void embed_check(std::int32_t step);
  void place(const Placement& placement);

 private:
  toolkit::App& app_;
  std::uint64_t window_id_;
  nlohmann::json& state_;
  // The page, made by the web engine on the first load; a missing engine
  // leaves its error in "webStatus".
  const kelu::web::Engine* engine_ = nullptr;
  void* view_ = nullptr;
  bool ensure_view();
};

class LabPlayer {
 public:
  LabPlayer(toolkit::App& app, std::uint64_t window_id);
  ~LabPlayer();
  LabPlayer(const LabPlayer&) = delete;
  LabPlayer& operator=(const LabPlayer&) = delete;

  // Replaces the video (paused, volume one half); a missing file leaves a
  // player that never becomes ready.
  void open(std::string_view path);
  // 0 plays or pauses, 1 seeks exactly to 0 s, anything else to 5 s.
  void action(std::int32_t action);
  void pause();
  // Where the view lies and whether it is the one on show (the video loops
  // only then).
  void place(const Placement& placement, bool showing);
  // Writes the player's keys into the state record.
  void report(nlohmann::json& state);

  struct View;

 private:
  toolkit::App& app_;
  std::uint64_t window_id_;
  std::shared_ptr<View> view_;
};

// A modal prompt over the window: an address (kind non-zero) or a room name
// (kind 0), the field holding `initial`. The entered text, empty when
// cancelled.
std::string lab_prompt(toolkit::App& app, std::uint64_t window_id, std::int32_t kind, std::string_view initial);

}  // namespace kelu_media
