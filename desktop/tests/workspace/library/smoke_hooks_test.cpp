// The preparation space's check hooks: the whole scenario against the local
// test service with a web link and with an uploaded picture, each stopping
// sentence, when the view counts as at rest, and the state line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/board/board_natives.h"
#include "scene/board/picture_fixtures.h"
#include "testkit/environment.h"
#include "workspace/library/library_support.h"

namespace {

using desktop_testing::ready_asset;
using nlohmann::ordered_json;
using workspace::library::LibraryView;
using workspace::library::Shown;

class LibraryHooks : public desktop_testing::LibrarySpaceTest {
 protected:
  void catch_failures() {
    with_view([this](LibraryView& library, LibraryView::Context&) {
      library.smoke_failure = [this](std::string message) { failures_.push_back(std::move(message)); };
    });
  }
  // The failure one step reports, or none.
  std::optional<std::string> step(std::uint32_t number) {
    failures_.clear();
    with_view([&](LibraryView& library, LibraryView::Context& cx) { library.smoke_step(number, cx); });
    if (failures_.empty()) return std::nullopt;
    return failures_.front();
  }
  bool ready() {
    bool at_rest = false;
    with_view([&](LibraryView& library, LibraryView::Context& cx) { at_rest = library.smoke_ready(cx); });
    return at_rest;
  }
  // As the product check waits between steps: a redraw every 50 ms until
  // the view is at rest. A web page made meanwhile reports a loaded page
  // with one snapshot, as the native layer does.
  void wait_ready(std::uint32_t number) {
    for (int poll = 0; poll < 400; ++poll) {
      for (auto& page : board_testing::fake_natives().pages) {
        if (page->status == "{}") {
          page->status = R"({"ready":true,"frames":1,"nonblank":true})";
          page->snapshot.assign(static_cast<std::size_t>(page->height) * 4096, 0x60);
        }
      }
      if (ready()) return;
      ASSERT_TRUE(failures_.empty()) << "step " << number << ": " << failures_.front();
      app_->advance_clock(std::chrono::milliseconds(50));
      app_->run_until_idle();
    }
    std::string debug;
    with_view([&](LibraryView& library, LibraryView::Context& cx) { debug = library.smoke_debug(cx); });
    FAIL() << "step " << number << " timeout: library " << debug;
  }
  void run_scenario() {
    catch_failures();
    for (std::uint32_t number = 0; number <= 9; ++number) {
      SCOPED_TRACE(number);
      const auto failure = step(number);
      ASSERT_FALSE(failure.has_value()) << *failure;
      if (number == 9) break;  // leaving the space drops the view
      wait_ready(number);
      if (HasFatalFailure()) return;
    }
    EXPECT_FALSE(root().library.has_value()) << "the last step leaves the preparation space";
  }

  std::vector<std::string> failures_;
  quro_test::TempDir files_;
};

TEST_F(LibraryHooks, TheScenarioRunsWithAWebLink) {
  env_.set("KELU_WEB_SCENE_TEST", "");  // present, even empty
  open_space();
  run_scenario();
  const auto state = assets_.state(desktop_testing::kStudio);
  ASSERT_FALSE(state["snapshots"].empty());
  // The link was deleted, the first material renamed.
  std::vector<std::pair<std::string, bool>> names;
  for (const auto& asset : state["assets"]) names.emplace_back(asset["record"]["name"].get<std::string>(), asset["deleted"].get<bool>());
  EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{{"改名后的素材", false}, {"待删除网页", true}}));
}

TEST_F(LibraryHooks, TheScenarioRunsWithAnUploadedPicture) {
  const auto picture = files_.path() / "课堂图片.png";
  picture_testing::write_file(picture, picture_testing::png_bytes(640, 480, 0x336699FF));
  env_.set("KELU_MATERIAL_FIXTURE", picture.string());
  open_space(ordered_json::array(), true);
  run_scenario();
}

TEST_F(LibraryHooks, EachStepStopsWithItsSentence) {
  env_.unset("KELU_WEB_SCENE_TEST");
  env_.unset("KELU_MATERIAL_FIXTURE");
  open_space(ordered_json::array({ready_asset("a1", "一", "pdf")}));
  catch_failures();
  EXPECT_EQ(step(0).value_or("").rfind("material fixture", 0), 0u);
  EXPECT_EQ(step(5), std::optional<std::string>("no card picture for the pdf just uploaded"));
  EXPECT_EQ(step(6), std::optional<std::string>("preview layer"));
  with_view([](LibraryView& library, LibraryView::Context&) {
    library.viewer = workspace::library::Viewer{library.library->assets.front(), Shown{Shown::Loading{}}};
  });
  EXPECT_EQ(step(6), std::optional<std::string>("assertion failed: !matches!(shown, Shown::Loading | Shown::Failed(_))"));
  with_view([](LibraryView& library, LibraryView::Context&) {
    library.viewer.reset();
    library.dialog = workspace::library::Dialog{};
  });
  EXPECT_EQ(step(7), std::optional<std::string>("assertion failed: self.dialog.is_none()"));
  with_view([](LibraryView& library, LibraryView::Context&) { library.dialog.reset(); });
  EXPECT_EQ(step(7), std::optional<std::string>("rename not listed: [\"一\"]"));
  EXPECT_EQ(step(8), std::optional<std::string>("the added link"));
  EXPECT_EQ(step(9), std::optional<std::string>("after delete: [\"一\"]"));
  EXPECT_TRUE(step(10).has_value());
  EXPECT_TRUE(step(3).has_value()) << "no preparation";
}

TEST_F(LibraryHooks, ReadyWaitsForRestAndStopsOnFailures) {
  open_space(ordered_json::array({ready_asset("a1", "一", "image")}));
  catch_failures();
  std::string debug;
  with_view([&](LibraryView& library, LibraryView::Context& cx) { debug = library.smoke_debug(cx); });
  EXPECT_EQ(debug, "busy=false thumbs=false web=[]");
  EXPECT_TRUE(ready());

  // Busy never stops the check, even with a failure left over.
  with_view([](LibraryView& library, LibraryView::Context&) {
    library.busy = true;
    library.failed = true;
    library.status = "素材服务暂停";
  });
  EXPECT_FALSE(ready());
  EXPECT_TRUE(failures_.empty());
  with_view([](LibraryView& library, LibraryView::Context&) { library.busy = false; });
  EXPECT_FALSE(ready());
  EXPECT_EQ(failures_, (std::vector<std::string>{"library effect failed: 素材服务暂停"}));

  failures_.clear();
  with_view([](LibraryView& library, LibraryView::Context&) {
    library.failed = false;
    library.viewer = workspace::library::Viewer{library.library->assets.front(), Shown{Shown::Loading{}}};
  });
  EXPECT_FALSE(ready());
  with_view([](LibraryView& library, LibraryView::Context&) {
    library.viewer->shown.value = Shown::Failed{"图片格式无效"};
  });
  EXPECT_FALSE(ready());
  EXPECT_EQ(failures_, (std::vector<std::string>{"library preview failed: 图片格式无效"}));
}

}  // namespace
