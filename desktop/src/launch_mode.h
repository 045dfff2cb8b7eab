// What this run of the program is, read from the command line alone: a core
// self-check, an ordinary start, or one of the built-in interface checks,
// tools and labs that the main window shows instead of the product.
//
// Every function here is pure: it reads the arguments it is given (the
// program path first, as in argv) and nothing else. A flag matches only a
// whole argument, byte for byte and with case; each flag is looked for by its
// own pass, so the order of the arguments never matters between flags.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The process's arguments, the program path first.
using Arguments = std::span<const std::string>;

inline constexpr std::string_view kVersion = "0.36.4";
inline constexpr std::string_view kProductTitle = "QuroClass · 库罗中文 0.36.4";
inline constexpr std::string_view kStudioTitle = "QuroClass · 原生媒体实验室";

// The start-up mode; moved into the main window's root builder.
struct LaunchMode {
  // The argument after the first "--courseware-check", whatever it is;
  // absent when that flag is missing or last.
  std::optional<std::string> courseware_entry;
  bool smoke = false;
  bool classroom_ui_smoke = false;
  // The native media lab: "--smoke", "--rtc-smoke" or "--embed-smoke", or
  // else "--studio".
  bool studio = false;
  bool text_smoke = false;
  bool scene_smoke = false;
  bool scene_rtc_smoke = false;
  bool video_object_smoke = false;
  bool rtc_smoke = false;
  bool embed_smoke = false;

  friend bool operator==(const LaunchMode&, const LaunchMode&) = default;
};

// Check mode: some argument after the program path begins with "--".
bool checking(Arguments arguments);
// Whether `flag` is one of the arguments, the program path included.
bool has_flag(Arguments arguments, std::string_view flag);
// The mode passes, in their order.
LaunchMode read_launch_mode(Arguments arguments);

// The five checks of the core library, in the order of their passes.
enum class CoreCheck { EmailAuth, OidcProvider, Material, PdfView, Control };
// The first core check whose flag is present (earlier passes win).
std::optional<CoreCheck> find_core_check(Arguments arguments);
std::string_view core_check_flag(CoreCheck check);
// "EMAIL_AUTH_SMOKE_FAILED: " and its kin.
std::string_view core_check_failure_prefix(CoreCheck check);

// What the launch sequence starts besides the main window.
enum class TrayStart { None, Start, StartWithCheck };
struct LaunchPlan {
  std::string_view title;
  // The 30 s watchdog of "--smoke" and "--classroom-ui-smoke".
  bool watchdog = false;
  TrayStart tray = TrayStart::None;
  // Check mode without "--tray-smoke": the last window to close quits.
  bool quit_with_last_window = false;
  // The app menu, "cmd-q" and the updater: off when an argument after the
  // program path ends in "-smoke" or is "--studio".
  bool app_menu = false;

  friend bool operator==(const LaunchPlan&, const LaunchPlan&) = default;
};
LaunchPlan plan_launch(const LaunchMode& mode, Arguments arguments);

// The arguments of a process as owned texts.
std::vector<std::string> arguments_of(int argc, char** argv);

