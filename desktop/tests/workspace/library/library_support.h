// The preparation space opened from a signed-in teacher window against the
// local test service, with the helpers its editing tests share: reading and
// changing the view, typing into its inputs, the asset writes it sent, and
// a client of the same session on a virtual clock of the test's own, so
// that waits of the upload run on virtual time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/assets_control.h"
#include "testkit/service_control.h"
#include "workspace/library/library_view.h"
#include "workspace/product/teacher_pages_support.h"

namespace desktop_testing {

inline nlohmann::ordered_json ready_asset(std::string id, std::string name, std::string kind = "pdf") {
  return nlohmann::ordered_json{{"id", id},
                                {"name", std::move(name)},
                                {"kind", std::move(kind)},
                                {"createdAt", "2027-03-05T23:30:00Z"},
                                {"revision", "1"},
                                {"currentVersionId", "v-" + id}};
}

class LibrarySpaceTest : public TeacherWindowTest {
 protected:
  using LibraryView = workspace::library::LibraryView;

  // Signs in, seeds the course's assets and opens its preparation space;
  // with `virtual_client` the space's client runs on `client_clock_`.
  void open_space(const ordered_json& assets = ordered_json::array(), bool virtual_client = false,
                  toolkit::Size size = {1300, 900}) {
    sign_in("teacher", size);
    assets_.seed(kStudio, kCourseA, assets);
    set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array());
    if (virtual_client) with_root([&](ProductRoot& view, ProductRoot::Context&) { view.client = virtual_client_of(*view.client); });
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_library(view.catalog->courses.front(), cx); });
    ASSERT_TRUE(root().library.has_value());
    ASSERT_TRUE(view().library.has_value()) << view().status;
  }

  // A client of the same session whose clock is `client_clock_`.
  quro_core::control::Client virtual_client_of(const quro_core::control::Client& signed_in) {
    quro_core::control::ClientOptions options;
    options.clock = &client_clock_;
    auto made = quro_core::control::Client::create(service_.url(), options);
    EXPECT_TRUE(made.has_value());
    auto session = signed_in.session();
    EXPECT_TRUE(session.has_value() && session->has_value());
    EXPECT_TRUE(made->install(**session).has_value());
    return std::move(*made);
  }

  const LibraryView& view() { return root().library->read(*app_); }
  template <class F>
  void with_view(F f) {
    (void)root().library->update(*app_, [&](LibraryView& library, LibraryView::Context& cx) {
      f(library, cx);
      cx.notify();
    });
    app_->run_until_idle();
  }
  void type(const LibraryView::Input& input, std::string text) {
    input.update(*app_, [&](workspace::input::TextInput& field, workspace::input::TextInput::Context& cx) {
      field.set(toolkit::SharedString(std::move(text)), cx);
    });
    app_->run_until_idle();
  }
  std::string text(const LibraryView::Input& input) { return workspace::library::text_of(input, *app_); }
  // The writes to the asset service since the last call; the grants for
  // reading thumbnails and originals are POSTed but change nothing.
  std::vector<quro_test::LoggedRequest> writes() {
    std::vector<quro_test::LoggedRequest> found;
    for (auto& request : control_.requests("/asset-api/")) {
      const bool grant = request.target.find("-grants") != std::string::npos;
      if (request.method != "GET" && !grant) found.push_back(std::move(request));
    }
    control_.clear_requests();
    return found;
  }
  toolkit::Point middle_of(const toolkit::ElementId& id) {
    auto info = driver().find(id);
    EXPECT_TRUE(info.has_value()) << (info ? "" : info.error());
    return info ? info->visible_bounds.center() : toolkit::Point{};
  }

  // Starts at the real time, so the session's tokens are as fresh as they are.
  quro_core::kit::VirtualClock client_clock_{quro_core::kit::SleepMode::Advance, quro_core::kit::system_clock().wall()};
  quro_test::ServiceControl control_{service_.url()};
  quro_test::AssetsControl assets_{service_.url()};
};

}  // namespace desktop_testing
