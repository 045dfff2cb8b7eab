// The classroom in a class whose call runs over the in-process fake
// transport: the media session joined for the class's room, the fake's
// status written by the test and polled at once, its calls recorded from
// after the join.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "classroom_support.h"

namespace classroom_testing {

inline constexpr const char* kClassRoom = "classroom-t";

struct CallHarness : ClassroomHarness {
  explicit CallHarness(const nlohmann::json& status) : CallHarness(toolkit::Size{1280, 800}, status) {}
  CallHarness(toolkit::Size size, const nlohmann::json& status) : ClassroomHarness(size) {
    with([](ClassroomView& v, ClassroomView::Context&) { v.room_tag = kClassRoom; });
    in_window([](ClassroomView& v, toolkit::Window& shown, ClassroomView::Context& cx) {
      v.media.update(cx.app(), [&](MediaSession& m, MediaSession::Context& inner) {
        auto joined = m.join_with(kClassRoom, {.user_id = "u-1", .user_sig = "sig", .private_map_key = "key", .sdk_app_id = 1},
                                  std::nullopt, false, true, true, true, shown, inner);
        EXPECT_TRUE(joined);
      });
    });
    set_status(status);
    fake().calls.clear();
  }

  desktop_testing::FakeMedia& fake() { return maker.last(); }
  // The transport reports `status` from now on; the session reads it at once.
  void set_status(nlohmann::json status) {
    fake().status = std::move(status);
    on_media([](MediaSession& m, MediaSession::Context& cx) { m.poll(cx); });
    draw();
  }
  // Draws again after a test changed the session or the view behind their backs.
  void refresh() {
    with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
    draw();
  }
  // Presses `id` and lets everything it started finish.
  void press(const toolkit::ElementId& id) {
    auto pressed = driver().click(id);
    EXPECT_TRUE(pressed) << (pressed ? "" : pressed.error());
    draw();
  }
  std::vector<std::string> calls() const { return maker.made.back()->calls; }
};

}  // namespace classroom_testing
