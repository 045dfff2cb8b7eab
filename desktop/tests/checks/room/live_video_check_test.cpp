// The live video check's readings of the shared board: when the call
// pictures count as arranged, which length each step leaves, where the moved
// picture must be, and two views of one camera sharing their picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "checks/room/live_video_check.h"

namespace live_video_check_tests {

namespace {

namespace live = workspace::room::live_video_check;
namespace model = quro_core::scene::model;

TEST(LiveVideoCheck, ThePicturesAreArrangedWhenTheBoardShowsExactlyTheCallsCamerasAtLeastTwo) {
  struct Case {
    const char* name;
    live::Counts counts;
    bool arranged;
  };
  // The pair holds the items on the board first and the call's cameras second. They must be equal
  // and at least 2, so 3 items for 2 cameras fails just as 1 for 2 does.
  const Case cases[] = {
      {"not ready", std::nullopt, false},
      {"two cameras, two items", std::pair<std::size_t, std::size_t>{2, 2}, true},
      {"one camera, one item", std::pair<std::size_t, std::size_t>{1, 1}, false},
      {"a material beside the pictures", std::pair<std::size_t, std::size_t>{3, 2}, false},
      {"a camera not shown yet", std::pair<std::size_t, std::size_t>{1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(live::arranged(c.counts), c.arranged);
  }
  std::vector<std::size_t> lengths;
  // Starting from two cameras, the board holds 4 items through step 3, 3 at steps 4 and 5, and 2
  // at step 6.
  for (unsigned step = 0; step <= 6; ++step) lengths.push_back(live::expected_length(2, step));
  EXPECT_EQ(lengths, (std::vector<std::size_t>{4, 4, 4, 4, 3, 3, 2}));
}

TEST(LiveVideoCheck, TheMovedPictureCountsOnlyExactlyWhereTheTeacherPutIt) {
  auto item = [](float x, float y, float w, float h) {
    live::scene_replica::Window window;
    window.placement = {x, y, w, h, 0};
    return window;
  };
  // The matching window comes second, so the search must look past the first one. Position and
  // size are compared without slack, as the next two lines show with half a unit and a hundredth.
  EXPECT_TRUE(live::moved_into_place({item(0, 0, 10, 10), item(100, 120, 400, 300)}));
  EXPECT_FALSE(live::moved_into_place({item(100, 120, 400, 300.5f)}));   // re-fitted
  EXPECT_FALSE(live::moved_into_place({item(100.01f, 120, 400, 300)}));  // rounded
  EXPECT_FALSE(live::moved_into_place({}));
}

TEST(LiveVideoCheck, TwoViewsOfOneCameraShowTheVeryPictureObject) {
  const model::LiveSource camera{"session", "student"};
  const model::LiveSource other{"session", "teacher"};
  const auto picture = std::make_shared<const toolkit::Raster>(toolkit::Raster::blank(2, 2));
  // Equal in size and content to the first picture but a separate object, so only a comparison of
  // pointers can tell them apart.
  const auto copy = std::make_shared<const toolkit::Raster>(toolkit::Raster::blank(2, 2));
  EXPECT_TRUE(live::shared_pictures({{camera, picture}, {camera, picture}, {other, copy}}));
  // The two views of one camera hold different objects here, which is the error even though their
  // pixels agree.
  EXPECT_EQ(live::shared_pictures({{camera, picture}, {other, picture}, {camera, copy}}).error(),
            "duplicate views copied the texture");
}

}  // namespace

}  // namespace live_video_check_tests
