// The updater where the package manager installs updates: nothing starts,
// a check explains where updates come from, and the busy mark is only kept.
#include <atomic>
#include <cstdint>
#include <optional>

#include "native/kelu.h"
#include "toolkit/window.h"

namespace {

std::atomic<std::int32_t> updater_busy{0};

struct Home {
  toolkit::App* app = nullptr;
  std::uint64_t window = 0;
};

Home& updater_home() {
  static Home home;
  return home;
}

toolkit::Task<void> explain_updates(std::uint64_t window_id, toolkit::App& app) {
  toolkit::Window* window = app.window(window_id);
  if (window == nullptr || window->removed()) co_return;
  window->show();
  app.activate();
  window->activate();
  // Built first: GCC 12 cannot keep a braced list across a suspension.
  std::vector<toolkit::SharedString> answers;
  answers.emplace_back("好");
  auto asking = window->prompt(toolkit::PromptLevel::Info, "请使用安装包检查更新",
                               toolkit::SharedString("开发命令行版本不执行自动安装。请用系统的软件包管理器更新 QuroClass。"),
                               std::move(answers));
  (void)co_await asking;
}

}  // namespace

extern "C" {

void kelu_updater_start(void) {}

void kelu_updater_check(void) {
  const Home home = updater_home();
  if (home.app == nullptr) return;
  home.app->post([id = home.window](toolkit::App& app) {
    app.spawn([id](toolkit::App& inner) { return explain_updates(id, inner); }).detach();
  });
}

void kelu_updater_set_busy(std::int32_t busy) { updater_busy.store(busy != 0 ? 1 : 0); }

std::int32_t kelu_updater_busy(void) { return updater_busy.load(); }

void kelu_updater_home(void* view) {
  auto* window = static_cast<toolkit::Window*>(view);
  Home& home = updater_home();
  home = window != nullptr ? Home{&window->app(), window->id()} : Home{};
}

}
