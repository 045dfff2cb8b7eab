// The quick-class check: one product window plays both sides of a quick
// class in turn, through the window's own operations, and every wait is a
// poll of the window's state 50 ms apart, drawn each time.
#include "checks/product/quick_smoke.h"

#include <chrono>
#include <functional>
#include <memory>

#include "checks/harness/shot.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/files.h"
#include "workspace/product/product_root.h"
#include "workspace/product/quick/quick.h"

namespace workspace::product::quick {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;

constexpr auto kWaitPeriod = 50ms;
constexpr std::int64_t kWaitLimitSeconds = 60;
constexpr std::string_view kSmokeGuest = "小明";

// What the steps share: the window, its root, and the first failure a room
// view's check hook reported.
struct Stage {
  toolkit::AnyWindowHandle window;
  toolkit::Entity<ProductRoot> root;
  toolkit::App& app;
  std::shared_ptr<std::optional<std::string>> room_failure = std::make_shared<std::optional<std::string>>();
};

using RootStep = std::function<void(ProductRoot&, ProductRoot::Context&)>;
using Condition = std::function<bool(ProductRoot&, ProductRoot::Context&)>;

// Runs `step` on the root within one update of the window; false once the
// window is gone.
bool on_root(Stage& stage, const RootStep& step) {
  return checks::try_root_step(stage.app, stage.window, stage.root, step).has_value();
}

Result<void> window_gone() { return quro_core::fail("quick class: the window is gone"); }

// Waits for `condition` on a window that is not busy, drawn before each
// look. An error in the status line stops the wait with its text; with
// `dialog_errors`, so does a message in the join dialog (where a refused
// entry lands).
toolkit::Task<Result<void>> until(Stage& stage, Condition condition, std::string step, bool dialog_errors = false) {
  checks::Probe probe = [&stage, condition = std::move(condition), dialog_errors]() -> Result<bool> {
    (void)checks::frame(stage.app, stage.window);
    bool met = false;
    std::optional<std::string> stop;
    const bool alive = on_root(stage, [&](ProductRoot& root, ProductRoot::Context& cx) {
      if (root.busy) return;
      if (root.status_error) {
        stop = "quick class: " + root.status;
        return;
      }
      // A leave or end the room holds back for unsaved work would leave the
      // wait to its limit with nothing said.
      if (root.room) {
        if (const auto& held = root.room->read(cx.app()).record().unsaved_leave) {
          stop = "quick class: the room asks first about unsaved " + held->kinds;
          return;
        }
      }
      if (dialog_errors && root.join && !root.join->message.empty()) {
        stop = "quick class: " + root.join->message;
        return;
      }
      met = condition(root, cx);
    });
    if (!alive) return window_gone();
    if (*stage.room_failure) return quro_core::fail(**stage.room_failure);
    if (stop) return quro_core::fail(*stop);
    return met;
  };
  auto wait = checks::until(stage.app, kWaitPeriod, kWaitLimitSeconds, std::move(probe), "quick class: " + step + " timeout");
  co_return co_await std::move(wait);
}

// A picture of the window into KELU_UI_SHOT_DIR, after six frames 50 ms
// apart, with no line of its own; nothing without the folder, and a failed
// capture is passed over.
toolkit::Task<void> shot(Stage& stage, std::string name) {
  const auto folder = checks::shot_folder();
  if (!folder) co_return;
  for (int draws = 0; draws < 6; ++draws) {
    co_await stage.app.timer(50ms);
    (void)checks::frame(stage.app, stage.window);
  }
  (void)checks::shot(stage.app, stage.window, *folder + "/" + name + ".png", false);
}

Condition room_ready(Stage& stage) {
  return [failure = stage.room_failure](ProductRoot& root, ProductRoot::Context& cx) {
    if (!root.room) return false;
    return root.room->update(cx.app(), [&](room::RoomView& view, room::RoomView::Context& inner) {
      view.fail_checks_through([failure](std::string message) {
        if (!*failure) *failure = std::move(message);
      });
      return view.smoke_ready(inner.app());
    });
  };
}

bool no_room(ProductRoot& root, ProductRoot::Context&) { return !root.room; }

// Leaving while the board still saves asks the person first, so the check
// waits for the save as a person would.
bool board_saved(ProductRoot& root, ProductRoot::Context& cx) {
  if (!root.room) return false;
  const room::RoomView& view = root.room->read(cx.app());
  return !view.record().cloud || view.record().cloud.read(cx.app()).unsaved().empty();
}

bool link_read(ProductRoot& root, ProductRoot::Context&) { return root.join && root.join->about; }

// The room's facts; none without a room.
std::optional<room::QuickFacts> room_facts(Stage& stage) {
  std::optional<room::QuickFacts> facts;
  (void)on_root(stage, [&](ProductRoot& root, ProductRoot::Context& cx) {
    if (root.room) facts = root.room->read(cx.app()).smoke_quick();
  });
  return facts;
}

// The room view's leave, as its back button does it, once nothing is
// unsaved. The look and the leave are one step: the class may start a save
// between two (it writes its live videos as the media comes up), and a
// leave then asks the person first.
bool left_once_saved(ProductRoot& root, ProductRoot::Context& cx) {
  if (!board_saved(root, cx)) return false;
  root.room->update(cx.app(), [](room::RoomView& view, room::RoomView::Context& inner) { view.request_leave(inner); });
  return true;
}

// The end, asked for once nothing is unsaved (end_once_saved).
bool ended_once_asked(ProductRoot& root, ProductRoot::Context& cx) {
  if (!root.room) return false;
  return root.room->update(cx.app(), [](room::RoomView& view, room::RoomView::Context& inner) {
    return end_once_saved(view, inner);
  });
}

// The guest-name file as it was: its bytes, or none (missing or unreadable).
std::optional<std::string> kept_name_file() {
  auto file = name_file();
  if (!file) return std::nullopt;
  auto read = quro_core::kit::read_regular_file(*file, kNameFileLimit);
  if (!read || !*read) return std::nullopt;
  return **read;
}

// Puts the guest-name file back; errors are ignored.
void restore_name_file(const std::optional<std::string>& kept) {
  auto file = name_file();
  if (!file) return;
  if (kept) {
    (void)quro_core::kit::save_atomic(*file, *kept);
  } else {
    (void)quro_core::kit::remove_file(*file);
  }
}

toolkit::Task<Result<void>> run_check(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app) {
  Stage stage{window, std::move(root), app};
  const std::optional<std::string> kept_name = kept_name_file();

  // The teacher's quick class.
  if (!on_root(stage, [](ProductRoot& s, ProductRoot::Context& cx) { s.open_quick(cx); })) co_return window_gone();
  CHECK_AWAIT(until(stage, room_ready(stage), "opening"));
  auto facts = room_facts(stage);
  if (!facts) co_return quro_core::fail("快速上课 opens a classroom");
  if (!facts->class_link) co_return quro_core::fail("the teacher has the link to send");
  const std::string link = *facts->class_link;
  std::optional<std::string> copied;
  if (auto item = app.read_from_clipboard()) copied = item->text();
  if (copied != link) {
    co_return quro_core::fail("the link is copied: clipboard " + copied.value_or("(empty)") + ", link " + link);
  }
  if (facts->present != 1 || facts->role != "teacher") {
    co_return quro_core::fail("only the teacher is in: " + std::to_string(facts->present) + " present, role " + facts->role);
  }
  {
    auto task = shot(stage, "quick-class-teacher");
    co_await std::move(task);
  }
  const auto code = quro_core::control::quick::code(link);
  if (!code) co_return quro_core::fail("the link names its class");

  // Out, and back in through the link as the guest.
  CHECK_AWAIT(until(stage, left_once_saved, "saving the board"));
  CHECK_AWAIT(until(stage, no_room, "stepping out"));
  if (!on_root(stage, [&](ProductRoot& s, ProductRoot::Context& cx) { s.open_join(*code, cx); })) co_return window_gone();
  CHECK_AWAIT(until(stage, link_read, "reading the link"));
  std::optional<std::string> refused;
  (void)on_root(stage, [&](ProductRoot& s, ProductRoot::Context&) {
    const bool fine = s.join && s.join->about && s.join->about->open && !s.join->about->taken &&
                      !s.join->about->teacher_name.empty() && s.join->message.empty();
    if (!fine) refused = "an open link: " + (s.join ? s.join->message : std::string("(no dialog)"));
  });
  if (refused) co_return quro_core::fail(*refused);
  {
    auto task = shot(stage, "quick-join-account");
    co_await std::move(task);
  }
  if (!on_root(stage, [](ProductRoot& s, ProductRoot::Context& cx) {
        if (!s.join) return;
        s.join->by_name = true;
        s.guest_name_input.update(cx.app(), [](input::TextInput& view, input::TextInput::Context& inner) {
          view.set(toolkit::SharedString(std::string(kSmokeGuest)), inner);
        });
        cx.notify();
      })) {
    co_return window_gone();
  }
  {
    auto task = shot(stage, "quick-join-name");
    co_await std::move(task);
  }
  if (!on_root(stage, [](ProductRoot& s, ProductRoot::Context& cx) { s.join_submit(cx); })) co_return window_gone();
  CHECK_AWAIT(until(stage, room_ready(stage), "the student coming in", true));
  facts = room_facts(stage);
  if (!facts || facts->class_link || facts->role != "student") co_return quro_core::fail("in as its student");
  bool dialog_open = false;
  (void)on_root(stage, [&](ProductRoot& s, ProductRoot::Context&) { dialog_open = s.join.has_value(); });
  if (dialog_open) co_return quro_core::fail("加入课堂 closes once in");
  const std::string remembered = remembered_name();
  if (remembered != kSmokeGuest) {
    co_return quro_core::fail("the name is kept for the next link: " + remembered + ", wanted " + std::string(kSmokeGuest));
  }
  restore_name_file(kept_name);
  CHECK_AWAIT(until(stage, left_once_saved, "saving the student's board"));
  CHECK_AWAIT(until(stage, no_room, "the student leaving"));

  // The teacher again: the same class, and its student on the service.
  if (!on_root(stage, [](ProductRoot& s, ProductRoot::Context& cx) { s.open_quick(cx); })) co_return window_gone();
  CHECK_AWAIT(until(stage, room_ready(stage), "going back"));
  facts = room_facts(stage);
  if (!facts) co_return quro_core::fail("快速上课 opens a classroom");
  if (facts->class_link != link) {
    co_return quro_core::fail("the same class and link: " + facts->class_link.value_or("(none)") + ", first " + link);
  }
  std::optional<quro_core::control::Client> teacher;
  std::optional<std::string> tenant;
  (void)on_root(stage, [&](ProductRoot& s, ProductRoot::Context&) {
    if (s.client) teacher = s.client->clone();
    if (s.catalog) tenant = s.catalog->tenant;
  });
  if (!teacher || !tenant) co_return quro_core::fail("quick class: no signed-in teacher with a studio");
  std::function<Result<quro_core::control::quick::QuickClass>()> job = [held = std::move(*teacher), studio = *tenant]() mutable {
    return held.quick_class(studio);
  };
  auto asked = app.background_spawn(std::move(job));
  Result<quro_core::control::quick::QuickClass> record = co_await std::move(asked);
  if (!record) co_return quro_core::fail(record.error());
  if (!record->student) co_return quro_core::fail("the student took the seat");
  if (record->student->display_name != kSmokeGuest || !record->student->temporary) {
    co_return quro_core::fail("the temporary student: " + record->student->display_name);
  }

  // The end, and the ended link.
  CHECK_AWAIT(until(stage, ended_once_asked, "asking for the end"));
  CHECK_AWAIT(until(stage, [](ProductRoot& s, ProductRoot::Context& cx) {
    return s.room && s.room->read(cx.app()).smoke_quick().ended;
  }, "ending"));
  CHECK_AWAIT(until(stage, left_once_saved, "saving the ended board"));
  CHECK_AWAIT(until(stage, no_room, "leaving"));
  if (!on_root(stage, [&](ProductRoot& s, ProductRoot::Context& cx) { s.open_join(*code, cx); })) co_return window_gone();
  CHECK_AWAIT(until(stage, link_read, "reading the ended link"));
  std::optional<std::string> wrong;
  (void)on_root(stage, [&](ProductRoot& s, ProductRoot::Context&) {
    if (!s.join || !s.join->about || s.join->about->open || !s.join->about->taken) {
      wrong = "an ended class's link";
    } else if (s.join->message.find("结束") == std::string::npos) {
      wrong = "加入课堂 says the class ended: " + s.join->message;
    }
  });
  if (wrong) co_return quro_core::fail(*wrong);
  {
    auto task = shot(stage, "quick-join-ended");
    co_await std::move(task);
  }
  if (!on_root(stage, [](ProductRoot& s, ProductRoot::Context& cx) {
        s.join.reset();
        cx.notify();
      })) {
    co_return window_gone();
  }
  checks::say(kSmokeMarker);
  co_return quro_core::ok();
}

}  // namespace

bool end_once_saved(room::RoomView& view, room::RoomView::Context& cx) {
  if (view.record().cloud && !view.record().cloud.read(cx.app()).unsaved().empty()) return false;
  view.smoke_end(cx);
  return true;
}

toolkit::Task<Result<void>> smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app) {
  auto task = run_check(window, std::move(root), app);
  co_return co_await std::move(task);
}

}  // namespace workspace::product::quick
