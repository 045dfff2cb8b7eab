/*
 * Answers three questions from one argument list: which core check to run, which mode the main
 * window gets, and what the launch starts beside that window. `arguments_of` makes the owned
 * strings that the other functions view through a span, so they must outlive those calls.
 * `plan_launch` takes the finished mode and the same arguments again, because the tray and menu
 * choices rest on flags the mode does not carry.
 */
#include "launch_mode.h"

#include <algorithm>
#include <array>

namespace {

// The empty case is handled apart because `subspan(1)` on an empty span is undefined.
std::span<const std::string> after_program(Arguments arguments) {
  return arguments.empty() ? arguments : arguments.subspan(1);
}

struct CoreCheckRow {
  CoreCheck check;
  std::string_view flag;
  std::string_view prefix;
};

// Row order decides between two flags: "--control-smoke --material-smoke" gives Material, whose
// row comes first.
constexpr std::array<CoreCheckRow, 5> kCoreChecks{{
    {CoreCheck::EmailAuth, "--email-auth-smoke", "EMAIL_AUTH_SMOKE_FAILED: "},
    {CoreCheck::OidcProvider, "--oidc-provider-smoke", "OIDC_PROVIDER_SMOKE_FAILED: "},
    {CoreCheck::Material, "--material-smoke", "MATERIAL_SMOKE_FAILED: "},
    {CoreCheck::PdfView, "--pdf-view-smoke", "PDF_VIEW_SMOKE_FAILED: "},
    {CoreCheck::Control, "--control-smoke", "CONTROL_SMOKE_FAILED: "},
}};

// The search result is dereferenced without an end test, so a new `CoreCheck` value needs its row
// in the table.
const CoreCheckRow& core_row(CoreCheck check) {
  return *std::ranges::find(kCoreChecks, check, &CoreCheckRow::check);
}

}  // namespace

bool checking(Arguments arguments) {
  return std::ranges::any_of(after_program(arguments),
                             [](const std::string& argument) { return argument.starts_with("--"); });
}

bool has_flag(Arguments arguments, std::string_view flag) {
  return std::ranges::any_of(arguments, [flag](const std::string& argument) { return argument == flag; });
}

LaunchMode read_launch_mode(Arguments arguments) {
  LaunchMode mode;
  mode.video_object_smoke = has_flag(arguments, "--video-object-smoke");
  mode.text_smoke = has_flag(arguments, "--text-smoke");
  // The entry is the very next argument, even when it looks like a flag.
  const auto entry = std::ranges::find(arguments, std::string_view("--courseware-check"));
  // The value is not consumed: "--courseware-check --smoke" sets the entry to "--smoke" and
  // `smoke` to true as well.
  if (entry != arguments.end() && entry + 1 != arguments.end()) mode.courseware_entry = *(entry + 1);
  mode.scene_smoke = has_flag(arguments, "--scene-smoke");
  mode.scene_rtc_smoke = has_flag(arguments, "--scene-rtc-smoke");
  mode.smoke = has_flag(arguments, "--smoke");
  mode.rtc_smoke = has_flag(arguments, "--rtc-smoke");
  mode.embed_smoke = has_flag(arguments, "--embed-smoke");
  mode.classroom_ui_smoke = has_flag(arguments, "--classroom-ui-smoke");
  mode.studio = mode.smoke || mode.rtc_smoke || mode.embed_smoke || has_flag(arguments, "--studio");
  return mode;
}

std::optional<CoreCheck> find_core_check(Arguments arguments) {
  for (const auto& row : kCoreChecks) {
    if (has_flag(arguments, row.flag)) return row.check;
  }
  return std::nullopt;
}

std::string_view core_check_flag(CoreCheck check) { return core_row(check).flag; }

std::string_view core_check_failure_prefix(CoreCheck check) { return core_row(check).prefix; }

LaunchPlan plan_launch(const LaunchMode& mode, Arguments arguments) {
  LaunchPlan plan;
  plan.title = mode.studio ? kStudioTitle : kProductTitle;
  plan.watchdog = mode.smoke || mode.classroom_ui_smoke;
  // Tested before `checking`, which "--tray-smoke" also satisfies and which would leave the tray
  // out.
  if (has_flag(arguments, "--tray-smoke")) {
    plan.tray = TrayStart::StartWithCheck;
  } else if (checking(arguments)) {
    plan.quit_with_last_window = true;
  } else {
    plan.tray = TrayStart::Start;
  }
  plan.app_menu = std::ranges::none_of(after_program(arguments), [](const std::string& argument) {
    return argument.ends_with("-smoke") || argument == "--studio";
  });
  return plan;
}

std::vector<std::string> arguments_of(int argc, char** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(std::max(argc, 0)));
  // A null entry becomes an empty string, so the later arguments keep their positions.
  for (int index = 0; index < argc; ++index) arguments.emplace_back(argv[index] != nullptr ? argv[index] : "");
  return arguments;
}

