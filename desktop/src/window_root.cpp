/*
 * Decides from the launch mode what the main window shows, then builds it and starts the checks
 * that go with it. `choose_root` makes the decision as plain data, without touching the window or
 * the app, and `build_window_root` acts on that data. Each branch ends the same way: its content
 * becomes an `AnyView` wrapped in a `WindowRoot`. The table `kProductChecks` serves both steps,
 * first to recognise the flags and then to find the task behind each one.
 */
#include "window_root.h"

#include <algorithm>
#include <array>

#include "checks/classroom/classroom_check.h"
#include "checks/harness/run.h"
#include "checks/product/family_check/family_check.h"
#include "checks/product/login_smoke.h"
#include "checks/product/media_smoke.h"
#include "checks/product/smoke.h"
#include "checks/scene/courseware_check.h"
#include "checks/scene/media_smoke.h"
#include "checks/scene/runner.h"
#include "checks/scene/smoke.h"
#include "checks/scene/text_smoke.h"
#include "checks/scene/video_smoke.h"
#include "lab/lab_root.h"
#include "native/kelu.h"
#include "toolkit/window.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/product/product_root.h"
#include "workspace/product/signin/signin.h"

namespace {

using ProductCheck = toolkit::Task<void> (*)(toolkit::AnyWindowHandle, toolkit::Entity<workspace::product::ProductRoot>,
                                             toolkit::App&, workspace::checks::Runs);

// Each product check's flag beside its task, so no flag can be chosen
// without one.
struct ProductCheckEntry {
  std::string_view flag;
  ProductCheck start;
};
// The order here is the order in which checks are listed in `RootChoice` and spawned, whatever
// their order on the command line.
constexpr std::array<ProductCheckEntry, 4> kProductChecks{{
    {"--login-ui-smoke", &workspace::product::login_smoke},
    {"--product-ui-smoke", &workspace::product::smoke},
    {"--family-ui-smoke", &workspace::product::family_check::family_smoke},
    {"--classroom-media-smoke", &workspace::product::media_smoke},
}};

// Gives one name even when several lab modes are set, the first match winning. The checks
// themselves are chosen separately in `choose_root`: with both `smoke` and `rtc_smoke` set the
// flag reads "--smoke", yet the board check and the media check are both requested.
std::string_view lab_flag(const LaunchMode& mode) {
  if (mode.smoke) return "--smoke";
  if (mode.rtc_smoke) return "--rtc-smoke";
  if (mode.embed_smoke) return "--embed-smoke";
  return "--studio";
}

// The board check of the flag, on the bare board.
void start_board_check(const RootChoice& choice, const scene::checks::Harness& harness, toolkit::App& app) {
  // `choose_root` sets `board_check` whenever it picks the `BoardCheck` content, so the fallback
  // matters only for a choice put together in another way.
  switch (choice.board_check.value_or(BoardCheck::SceneRtc)) {
    case BoardCheck::Scene:
      scene::checks::smoke(app, harness);
      break;
    case BoardCheck::VideoObject:
      scene::video_checks::video_smoke(app, harness);
      break;
    case BoardCheck::Text:
      scene::text::smoke(app, harness);
      break;
    case BoardCheck::SceneRtc:
      scene::checks::media_smoke(app, harness);
      break;
  }
}

// A bare board over a media session that has joined nothing, with the
// check of its flag started on it.
toolkit::Entity<WindowRoot> board_check_root(const RootChoice& choice, const LaunchMode& mode, toolkit::Window& window,
                                             toolkit::App& app) {
  const toolkit::AnyWindowHandle handle(window.id());
  const scene::checks::Harness harness = scene::checks::make_harness(handle, app);
  if (choice.content == RootContent::CoursewareBoard) {
    // The dereference relies on `choose_root`, which picks `CoursewareBoard` only when
    // `courseware_entry` holds a value. The same `mode` must therefore be passed here as was used
    // for the choice.
    scene::courseware_check::courseware_check(harness.board, handle, *mode.courseware_entry, app);
  } else {
    start_board_check(choice, harness, app);
  }
  toolkit::AnyView content(harness.board);
  return app.new_entity<WindowRoot>([&](toolkit::Context<WindowRoot>&) { return WindowRoot{content}; });
}

}  // namespace

// The order of the branches is the precedence: a courseware entry beats every other mode, and the
// product is what remains. The flags stored in the result come from string literals, not from
// `arguments`, so the result may outlive them.
RootChoice choose_root(const LaunchMode& mode, Arguments arguments) {
  RootChoice choice;
  if (mode.courseware_entry) {
    choice.content = RootContent::CoursewareBoard;
    choice.flag = "--courseware-check";
  } else if (mode.text_smoke || mode.scene_smoke || mode.scene_rtc_smoke || mode.video_object_smoke) {
    choice.content = RootContent::BoardCheck;
    // Only one board check is kept: with `text_smoke` and `scene_smoke` both set, `Text` wins. The
    // last `else` needs no test, as the outer condition leaves only `scene_rtc_smoke`.
    if (mode.text_smoke) {
      choice.board_check = BoardCheck::Text;
      choice.flag = "--text-smoke";
    } else if (mode.video_object_smoke) {
      choice.board_check = BoardCheck::VideoObject;
      choice.flag = "--video-object-smoke";
    } else if (mode.scene_smoke) {
      choice.board_check = BoardCheck::Scene;
      choice.flag = "--scene-smoke";
    } else {
      choice.board_check = BoardCheck::SceneRtc;
      choice.flag = "--scene-rtc-smoke";
    }
  } else if (mode.classroom_ui_smoke) {
    choice.content = RootContent::ClassroomHarness;
    choice.flag = "--classroom-ui-smoke";
  } else if (mode.studio) {
    choice.content = RootContent::Studio;
    choice.flag = lab_flag(mode);
    // Either media mode asks for the media check, and the next field tells which: `embed_smoke`
    // alone gives true and false, `rtc_smoke` gives true and true.
    choice.lab_media_check = mode.rtc_smoke || mode.embed_smoke;
    choice.lab_media_rtc = mode.rtc_smoke;
    choice.lab_board_check = mode.smoke;
  } else {
    choice.content = RootContent::Product;
    // Walking the table and not the arguments means that a flag given twice still adds its check
    // once.
    for (const ProductCheckEntry& check : kProductChecks) {
      if (has_flag(arguments, check.flag)) choice.product_checks.push_back(check.flag);
    }
  }
  return choice;
}

// The ground colour is set before any content is made, and then one branch runs according to the
// choice. The product comes last and needs no test, the other four contents having returned by
// then.
toolkit::Entity<WindowRoot> build_window_root(LaunchMode mode, Arguments arguments, toolkit::Window& window,
                                              toolkit::App& app) {
  kelu_web_ground(&window, 0x24282D);
  const RootChoice choice = choose_root(mode, arguments);
  if (choice.content == RootContent::Studio) {
    const lab::LabChecks checks{choice.lab_media_check, choice.lab_media_rtc, choice.lab_board_check};
    toolkit::AnyView lab_root(lab::make_lab(checks, window, app));
    return app.new_entity<WindowRoot>([&](toolkit::Context<WindowRoot>&) { return WindowRoot{lab_root}; });
  }
  if (choice.content == RootContent::ClassroomHarness) {
    toolkit::AnyView classroom(workspace::classroom_ui_smoke(window, app));
    return app.new_entity<WindowRoot>([&](toolkit::Context<WindowRoot>&) { return WindowRoot{classroom}; });
  }
  if (choice.content == RootContent::BoardCheck || choice.content == RootContent::CoursewareBoard) {
    return board_check_root(choice, mode, window, app);
  }
  std::vector<ProductCheck> starts;
  // Turns the chosen flags back into their tasks through the same table, so `starts` keeps the
  // table's order.
  for (const ProductCheckEntry& check : kProductChecks) {
    if (std::ranges::find(choice.product_checks, check.flag) != choice.product_checks.end()) starts.push_back(check.start);
  }
  // The arguments are copied into strings of their own, so the startup data does not depend on the
  // caller's storage.
  workspace::product::Startup startup{std::vector<std::string>(arguments.begin(), arguments.end())};
  auto product = workspace::product::make_product_root(std::move(startup), app);
  // All of them run together; the process ends with 0 only after the last
  // has passed.
  const workspace::checks::Runs runs(starts.size());
  // The count in `runs` is complete before the first task is spawned. Each lambda captures by
  // value because a detached task can go on after this function and its locals are gone. Without
  // check flags the loop does nothing and the product simply opens.
  for (ProductCheck start : starts) {
    app.spawn([start, handle = toolkit::AnyWindowHandle(window.id()), product, runs](toolkit::App& cx) {
         return start(handle, product, cx, runs);
       })
        .detach();
  }
  toolkit::AnyView content(product);
  return app.new_entity<WindowRoot>([&](toolkit::Context<WindowRoot>&) { return WindowRoot{content}; });
}
