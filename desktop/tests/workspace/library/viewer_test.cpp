// The preparation space's thumbnails and asset viewer against the local test
// service: card pictures, opening each kind, late results, PDF pages,
// stepping through the list and adding from the viewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "control/materials/thumbnails.h"
#include "control/materials/transfer.h"
#include "kit/local_zone.h"
#include "pdf/pdf_fixtures.h"
#include "pdf/raster.h"
#include "scene/board/board_natives.h"
#include "scene/board/picture_fixtures.h"
#include "testkit/environment.h"
#include "testkit/zip_bytes.h"
#include "workspace/library/asset_list.h"
#include "workspace/library/item_order.h"
#include "workspace/library/library_support.h"

namespace {

using desktop_testing::kCourseA;
using desktop_testing::kStudio;
using nlohmann::ordered_json;
using workspace::library::LibraryView;
using workspace::library::Shown;
namespace materials = quro_core::control::materials;

class LibraryViewer : public desktop_testing::LibrarySpaceTest {
 protected:
  // Opens an empty space on the test's virtual clock and uploads the files.
  void upload(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files) {
    std::vector<std::filesystem::path> paths;
    for (const auto& [name, bytes] : files) {
      paths.push_back(files_.path() / name);
      picture_testing::write_file(paths.back(), bytes);
    }
    with_view([&](LibraryView& library, LibraryView::Context& cx) { library.upload(paths, cx); });
    ASSERT_EQ(view().status, "素材已上传");
  }
  // Puts a file on the service as another device would, past this
  // program's own checks before an upload, and shows the library again.
  void upload_elsewhere(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = files_.path() / name;
    picture_testing::write_file(path, bytes);
    auto client = virtual_client_of(*root().client);
    const std::atomic<bool> cancel{false};
    materials::Transfer transfer;
    auto sent = client.upload_file(kStudio, kCourseA, path, cancel, transfer, [](std::string_view) {});
    ASSERT_TRUE(sent.has_value()) << sent.error();
    with_view([](LibraryView& library, LibraryView::Context& cx) { library.refresh(cx); });
  }
  const materials::Asset& named(const std::string& name) {
    const auto& assets = view().library->assets;
    auto found = std::ranges::find(assets, name, &materials::Asset::name);
    EXPECT_NE(found, assets.end()) << name;
    return *found;
  }
  template <class T>
  const T* showing() {
    return view().viewer ? std::get_if<T>(&view().viewer->shown.value) : nullptr;
  }
  void double_click(const std::string& id) {
    const auto at = middle_of(toolkit::ElementId(toolkit::SharedString(id)));
    ASSERT_TRUE(driver().mouse_down(at, toolkit::MouseButton::Left, 1).has_value());
    ASSERT_TRUE(driver().mouse_up(at, toolkit::MouseButton::Left, 1).has_value());
    ASSERT_TRUE(driver().mouse_down(at, toolkit::MouseButton::Left, 2).has_value());
    ASSERT_TRUE(driver().mouse_up(at, toolkit::MouseButton::Left, 2).has_value());
    app_->run_until_idle();
  }
  void key(const char* name) {
    ASSERT_TRUE(driver().send_keystrokes(name).has_value()) << name;
    app_->run_until_idle();
  }
  std::size_t manifest_reads() {
    std::size_t found = 0;
    for (const auto& request : control_.requests("/asset-api/")) {
      if (request.target.find("/manifest") != std::string::npos) ++found;
    }
    return found;
  }

  quro_test::TempDir files_;
};

TEST_F(LibraryViewer, CardsGetThumbnailsOnceAndThePictureAndPdfOpenFromTheCard) {
  open_space(ordered_json::array(), true);
  // The PDF's first page has a black square in its top-left corner.
  upload({{"photo.png", picture_testing::png_bytes(600, 400, 0x336699FF)},
          {"lesson.pdf", pdf_testing::make_pdf({pdf_testing::page_of(300, 400, 0, std::nullopt,
                                                                     pdf_testing::top_left_square(400)),
                                                pdf_testing::page_of(300, 400), pdf_testing::page_of(400, 300)})}});
  const auto photo = named("photo.png");
  const auto lesson = named("lesson.pdf");
  ASSERT_TRUE(photo.current_version_id && lesson.current_version_id);
  // Uploads are dated the day they were made.
  const auto zone = quro_core::kit::LocalZone::system();
  const auto today = [&] {
    const auto date = zone.local_date(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    return fmt::format("图片 · {}月{}日", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  };
  const std::string before = today();
  const std::string dated = workspace::library::asset_status(photo, zone);
  EXPECT_TRUE(dated == before || dated == today()) << dated;
  // A picture's thumbnail is its original, reduced into 480 × 360, and so
  // is the PDF's poster (360 × 480).
  const auto& thumbnails = view().thumbnails;
  ASSERT_TRUE(thumbnails.contains(*photo.current_version_id));
  ASSERT_TRUE(thumbnails.at(*photo.current_version_id).has_value());
  EXPECT_EQ((*thumbnails.at(*photo.current_version_id))->width, 480);
  EXPECT_EQ((*thumbnails.at(*photo.current_version_id))->height, 320);
  ASSERT_TRUE(thumbnails.contains(*lesson.current_version_id));
  ASSERT_TRUE(thumbnails.at(*lesson.current_version_id).has_value());
  const auto& page = **thumbnails.at(*lesson.current_version_id);
  EXPECT_EQ(page.width, 270);
  EXPECT_EQ(page.height, 360);
  // The PDF's card shows its first page: the square's corner is dark, the
  // rest of the page white.
  EXPECT_LT(page.pixel(2, 2).r, 0.25f);
  EXPECT_GT(page.pixel(200, 300).r, 0.94f);
  EXPECT_FALSE(view().loading_thumbnails);
  // Known versions are not asked for again.
  control_.clear_requests();
  with_view([](LibraryView& library, LibraryView::Context& cx) { library.refresh(cx); });
  EXPECT_TRUE(control_.requests("/thumbnail-grants").empty());

  double_click("asset-" + photo.id);
  ASSERT_TRUE(shows("library-viewer"));
  const auto* picture = showing<Shown::Picture>();
  ASSERT_NE(picture, nullptr) << (view().viewer ? view().viewer->shown.value.index() : 99);
  EXPECT_EQ(picture->picture->width, 600);
  EXPECT_EQ(picture->picture->height, 400);
  EXPECT_EQ(view().selected, std::optional(photo.id));

  // The arrow keys step through the visible list without wrapping.
  const auto list = view().visible(*app_);
  ASSERT_EQ(list.size(), 2u);
  const bool photo_first = list.front().id == photo.id;
  key(photo_first ? "left" : "right");
  EXPECT_EQ(view().viewer->asset.id, photo.id);
  key(photo_first ? "right" : "left");
  ASSERT_EQ(view().viewer->asset.id, lesson.id);

  const auto* pdf = showing<Shown::Pdf>();
  ASSERT_NE(pdf, nullptr);
  ASSERT_TRUE(pdf->raster.has_value());
  EXPECT_EQ((*pdf->raster)->width, 1536);  // portrait: the longer side at 2048
  EXPECT_EQ((*pdf->raster)->height, 2048);
  for (int press = 0; press < 5; ++press) key("down");
  pdf = showing<Shown::Pdf>();
  ASSERT_NE(pdf, nullptr);
  EXPECT_EQ(pdf->page, 2u);
  EXPECT_EQ((*pdf->raster)->width, 2048);  // the landscape last page
  EXPECT_EQ((*pdf->raster)->height, 1536);
  EXPECT_TRUE(shows("pdf-next"));
  key("pageup");
  EXPECT_EQ(showing<Shown::Pdf>()->page, 1u);

  key("escape");
  EXPECT_FALSE(view().viewer.has_value());
  EXPECT_FALSE(shows("library-viewer"));
  EXPECT_EQ(view().selected, std::optional(lesson.id));
}

// The service's few bytes for a presentation decode to nothing: the card
// keeps none and does not ask for it again.
TEST_F(LibraryViewer, ACardWithoutAPictureKeepsNoneAndIsNotAskedAgain) {
  open_space(ordered_json::array(), true);
  const std::string zip = quro_test::one_entry_zip("ppt/presentation.xml");
  upload({{"deck.pptx", std::vector<std::uint8_t>(zip.begin(), zip.end())}});
  ASSERT_EQ(view().library->assets.size(), 1u);
  const auto version = view().library->assets.front().current_version_id;
  ASSERT_TRUE(version);
  ASSERT_TRUE(view().thumbnails.contains(*version));
  EXPECT_FALSE(view().thumbnails.at(*version).has_value());
  control_.clear_requests();
  with_view([](LibraryView& library, LibraryView::Context& cx) { library.refresh(cx); });
  EXPECT_TRUE(control_.requests("/thumbnail-grants").empty());
}

// A picture too large to decode has no picture on its card, and the
// thumbnail cache never holds its original in place of a thumbnail.
TEST_F(LibraryViewer, APictureTooLargeToDecodeHasNoThumbnailAndIsNotCached) {
  open_space(ordered_json::array(), true);
  upload_elsewhere("huge.png", picture_testing::png_header_only(12000, 9000));
  const auto version = named("huge.png").current_version_id;
  ASSERT_TRUE(version);
  ASSERT_TRUE(view().thumbnails.contains(*version));
  EXPECT_FALSE(view().thumbnails.at(*version).has_value());
  const auto cached = materials::thumbnail_root() / (*version + ".jpg");
  EXPECT_FALSE(std::filesystem::exists(cached)) << cached;
}

TEST_F(LibraryViewer, AProcessingAssetSaysWhyAndFetchesNothing) {
  open_space(ordered_json::array({ordered_json{{"id", "p1"},
                                               {"name", "还在处理.pdf"},
                                               {"kind", "pdf"},
                                               {"createdAt", "2027-03-05T23:30:00Z"},
                                               {"revision", "1"}}}));
  control_.clear_requests();
  with_view([](LibraryView& library, LibraryView::Context& cx) { library.show(library.library->assets.front(), cx); });
  const auto* failed = showing<Shown::Failed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, "正在处理，就绪后才能预览");
  EXPECT_EQ(manifest_reads(), 0u);
  // Neither the add control nor a thumbnail request for it.
  EXPECT_FALSE(shows("viewer-add"));
  EXPECT_TRUE(control_.requests("/thumbnail-grants").empty());
}

TEST_F(LibraryViewer, LateLoadsAndPagesLandOnlyWhileTheViewerWaitsForThem) {
  open_space(ordered_json::array({desktop_testing::ready_asset("a1", "一", "image"), desktop_testing::ready_asset("a2", "二", "image")}));
  auto picture = [] { return pdf::into_image(pdf::Raster{2, 2, 8, std::vector<std::uint8_t>(16, 0xFF)}); };
  for (const bool stale_first : {true, false}) {
    SCOPED_TRACE(stale_first ? "stale first" : "stale last");
    auto stale = picture();
    auto fresh = picture();
    with_view([&](LibraryView& library, LibraryView::Context& cx) {
      // The viewer moved on to a2 while a1's load ran.
      library.viewer = workspace::library::Viewer{library.library->assets.front(), Shown{Shown::Loading{}}};
      library.viewer->asset.id = "a2";
      auto land = [&](const char* id, const workspace::library::Picture& made) {
        library.apply_load(id, workspace::library::Loaded{workspace::library::Loaded::Picture{made}}, cx);
      };
      if (stale_first) land("a1", stale);
      land("a2", fresh);
      if (!stale_first) land("a1", stale);
    });
    const auto* shown = showing<Shown::Picture>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->picture, fresh);
    EXPECT_EQ(stale.use_count(), 1) << "the stale picture is handed back";
  }

  // Pages: only the page the viewer shows takes its picture, in either order.
  auto source = pdf::Source::from_bytes("三页.pdf", pdf_testing::make_pdf({pdf_testing::page_of(300, 400),
                                                                            pdf_testing::page_of(300, 400),
                                                                            pdf_testing::page_of(300, 400)}));
  ASSERT_TRUE(source.has_value()) << source.error();
  for (const bool old_first : {true, false}) {
    auto old_page = picture();
    auto new_page = picture();
    with_view([&](LibraryView& library, LibraryView::Context& cx) {
      library.viewer = workspace::library::Viewer{library.library->assets.front(), Shown{Shown::Pdf{*source, 2, std::nullopt}}};
      const auto id = library.viewer->asset.id;
      if (old_first) library.apply_page(id, 1, old_page, cx);
      library.apply_page(id, 2, new_page, cx);
      if (!old_first) library.apply_page(id, 1, old_page, cx);
      library.apply_page("another", 2, old_page, cx);
    });
    const auto* pdf = showing<Shown::Pdf>();
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->raster, std::optional(new_page));
    EXPECT_EQ(old_page.use_count(), 1);
  }
  // A page that failed turns the whole viewer into its failure.
  with_view([&](LibraryView& library, LibraryView::Context& cx) {
    library.apply_page(library.viewer->asset.id, 0, quro_core::fail("PDF 页码无效"), cx);
  });
  ASSERT_NE(showing<Shown::Failed>(), nullptr);
  EXPECT_EQ(showing<Shown::Failed>()->message, "PDF 页码无效");
}

// A material by the keyboard alone: Tab reaches its card, Enter opens it
// in the viewer, whose "加入" puts it into the plan, and Escape closes the
// viewer with the focus back on the card; the first item's "↑", which
// would move nothing, is no stop.
TEST_F(LibraryViewer, TabReachesACardThatEnterOpensAndPutsIntoThePlan) {
  open_space(ordered_json::array(), true);
  upload({{"红色.png", picture_testing::png_bytes(40, 30, 0xFF0000FF)}});
  const auto red = named("红色.png");
  click("new-preparation");
  ASSERT_TRUE(view().preparation.has_value()) << view().status;
  // Into the first stage, where the item's "↑" has nowhere to go.
  with_view([](LibraryView& library, LibraryView::Context&) { library.current_stage = workspace::library::kStageOrder.front(); });
  toolkit::Window* window = app_->window(window_.id());
  auto handle_of = [&](const toolkit::ElementId& id) {
    const auto key = window->key_of(id);
    return key ? window->element_focus_handle(*key) : toolkit::FocusHandle();
  };
  auto press = [&](const char* keys) {
    ASSERT_TRUE(driver().send_keystrokes(keys).has_value()) << keys;
    app_->run_until_idle();
  };
  auto tab_to = [&](const std::string& name) {
    const toolkit::ElementId id{toolkit::SharedString(name)};
    for (int tab = 0; tab < 80 && !window->is_focused(handle_of(id)); ++tab) press("tab");
    ASSERT_TRUE(window->is_focused(handle_of(id))) << "Tab never reached " << name;
  };
  tab_to("asset-" + red.id);
  EXPECT_TRUE(window->focus_visible());
  press("enter");
  ASSERT_TRUE(view().viewer.has_value()) << "Enter opened the card";
  ASSERT_NE(showing<Shown::Picture>(), nullptr);
  tab_to("viewer-add");
  press("enter");
  ASSERT_EQ(view().preparation->items.size(), 1u);
  const std::string item = view().preparation->items.front().id;
  press("escape");
  ASSERT_FALSE(view().viewer.has_value());
  EXPECT_TRUE(window->is_focused(handle_of(toolkit::ElementId(toolkit::SharedString("asset-" + red.id)))))
      << "the focus is back on the card the viewer came from, not on the plan below it";
  const auto stops = window->tab_order();
  const auto up = handle_of(toolkit::ElementId(toolkit::SharedString("up-" + item)));
  const auto down = handle_of(toolkit::ElementId(toolkit::SharedString("down-" + item)));
  ASSERT_TRUE(up && down);
  EXPECT_EQ(std::ranges::count(stops, up.id()), 0) << "the first item's ↑ moves nothing and is no stop";
  EXPECT_EQ(std::ranges::count(stops, down.id()), 1) << "its ↓ moves it into the next stage";
}

TEST_F(LibraryViewer, TheHeaderCountsTheVisibleListAndAddsToTheOpenPreparation) {
  open_space(ordered_json::array(), true);
  upload({{"红色.png", picture_testing::png_bytes(40, 30, 0xFF0000FF)},
          {"蓝色.png", picture_testing::png_bytes(30, 40, 0x0000FFFF)},
          {"绿色.png", picture_testing::png_bytes(30, 30, 0x00FF00FF)}});
  const auto red = named("红色.png");
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.show(red, cx); });
  EXPECT_FALSE(shows("viewer-add"));  // no preparation open
  EXPECT_TRUE(shows("library-viewer"));

  // The layer covers the screen: close it to reach the preparation pane.
  with_view([](LibraryView& library, LibraryView::Context& cx) { library.close_viewer(cx); });
  click("new-preparation");
  ASSERT_TRUE(view().preparation.has_value()) << view().status;
  with_view([&](LibraryView& library, LibraryView::Context& cx) {
    library.current_stage = materials::LessonStage::Teach;
    library.show(red, cx);
  });
  ASSERT_NE(showing<Shown::Picture>(), nullptr);
  EXPECT_TRUE(shows("viewer-add"));
  // While busy the add control does nothing.
  with_view([](LibraryView& library, LibraryView::Context&) { library.busy = true; });
  click("viewer-add");
  EXPECT_TRUE(view().preparation->items.empty());
  with_view([](LibraryView& library, LibraryView::Context&) { library.busy = false; });
  click("viewer-add");
  ASSERT_EQ(view().preparation->items.size(), 1u);
  EXPECT_EQ(view().preparation->items.front().stage, materials::LessonStage::Teach);

  // A search that hides the asset: no position, and no step.
  type(view().search_input, "蓝");
  with_view([](LibraryView& library, LibraryView::Context& cx) { library.step(1, cx); });
  EXPECT_EQ(view().viewer->asset.id, red.id);
  with_view([](LibraryView& library, LibraryView::Context& cx) { library.step(-1, cx); });
  EXPECT_EQ(view().viewer->asset.id, red.id);

  // Deleting the shown asset closes the viewer.
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.delete_asset(red, cx); });
  EXPECT_FALSE(view().viewer.has_value());
}

}  // namespace
