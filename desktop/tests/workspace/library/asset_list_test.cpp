// The asset list's rules on plain records: kinds, status texts, search,
// kind filter and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "workspace/library/asset_list.h"

namespace {

using quro_core::control::materials::Asset;
using namespace workspace::library;

Asset make(std::string id, std::string name, std::string kind, std::string created = "2027-03-05T10:00:00Z",
           bool ready = true) {
  Asset asset;
  asset.id = std::move(id);
  asset.name = std::move(name);
  asset.kind = std::move(kind);
  asset.created_at = std::move(created);
  asset.revision = "1";
  if (ready) asset.current_version_id = "v-" + asset.id;
  return asset;
}

std::vector<std::string> ids(const std::vector<Asset>& assets) {
  std::vector<std::string> out;
  for (const auto& asset : assets) out.push_back(asset.id);
  return out;
}

// Presentations count with the packages; a kind no chip names counts only
// under "all"; a chip without assets shows its word alone.
TEST(AssetList, EachChipCountsTheAssetsItLetsThrough) {
  const std::vector<Asset> assets = {make("deck", "课件.pptx", "presentation"), make("pack", "互动课件", "web_package"),
                                     make("drill", "练习", "pdf"), make("odd", "扫描件", "scan"),
                                     make("wait", "转换中", "presentation", "", false)};
  const std::vector<std::string> expected = {"全部 5", "PDF 1", "课件 3", "图片", "视频", "网页"};
  std::vector<std::string> labels;
  for (const auto& chip : kFilterChips) labels.push_back(chip_label(chip, chip_count(chip, assets)));
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(chip_label(kFilterChips[0], chip_count(kFilterChips[0], {})), "全部");
}

TEST(AssetList, KindAndSearchChooseTheListedAssets) {
  const std::vector<Asset> assets = {make("deck", "课件.pptx", "presentation"), make("drill", "ppt 练习", "pdf"),
                                     make("pack", "互动课件", "web_package"),     make("pic", "照片", "image"),
                                     make("odd", "扫描件", "scan"),               make("film", "短片", "video"),
                                     make("link", "网站", "web_link")};
  struct Case {
    std::optional<std::string> kind;
    std::string search;
    std::vector<std::string> expected;  // as a set, in list order
  };
  const Case cases[] = {
      {std::nullopt, "", {"deck", "drill", "pack", "pic", "odd", "film", "link"}},
      {std::nullopt, "PPT", {"deck", "drill"}},
      {std::nullopt, " PPT", {}},  // a typed blank is part of the search
      {std::nullopt, " 练习", {"drill"}},
      {std::string("web_package"), "", {"deck", "pack"}},
      {std::string("image"), "", {"pic"}},
      {std::string("pdf"), "ppt", {"drill"}},
      {std::string("video"), "课件", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.value_or("all") + " / " + c.search);
    auto got = ids(listed(assets, c.search, c.kind));
    std::ranges::sort(got);
    auto want = c.expected;
    std::ranges::sort(want);
    EXPECT_EQ(got, want);
  }
}

TEST(AssetList, NewestFirstByInstantThenBytesThenName) {
  const std::vector<Asset> assets = {
      make("utc3", "b", "pdf", "2027-03-05T03:00:00Z"),
      make("east10", "a", "pdf", "2027-03-05T10:00:00+08:00"),  // 02:00 UTC: older
      make("same-b", "乙", "pdf", "2027-03-06T00:00:00Z"),
      make("same-a", "甲", "pdf", "2027-03-06T00:00:00Z"),
      make("bad", "c", "pdf", "not a date"),
      make("empty", "d", "pdf", ""),
      make("bad2", "a", "pdf", "not a date"),
  };
  EXPECT_EQ(ids(listed(assets, "", std::nullopt)),
            (std::vector<std::string>{"same-b", "same-a", "utc3", "east10", "bad2", "bad", "empty"}));
}

TEST(AssetList, StatusTexts) {
  const auto east8 = quro_core::kit::LocalZone::fixed(std::chrono::hours(8));
  struct Case {
    Asset asset;
    std::string expected;
  };
  const Case cases[] = {
      {make("p", "幻灯片", "presentation", "2027-03-05T23:30:00Z", false), "正在转换 PPT…"},
      {make("d", "讲义", "pdf", "2027-03-05T23:30:00Z", false), "正在处理"},
      {make("d", "讲义", "pdf", "2027-03-05T23:30:00Z"), "PDF · 3月6日"},
      {make("w", "网站", "web_link", "2027-11-20T01:00:00Z"), "网页 · 11月20日"},
      {make("x", "未知", "hologram", "2027-03-05T10:00:00Z"), "图片 · 3月5日"},
      {make("e", "空", "video", ""), "视频"},
      {make("m", "坏", "web_package", "2027-02-30T00:00:00Z"), "课件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(asset_status(c.asset, east8), c.expected);
  }
  EXPECT_EQ(kind_icon("presentation").icon, workspace::ui::Icon::Slides);
  EXPECT_EQ(kind_icon("PDF").icon, workspace::ui::Icon::Image);  // exact and case-sensitive
}

TEST(AssetList, NeighboursAndSnapshotCuts) {
  const std::vector<Asset> list = {make("a", "a", "pdf"), make("b", "b", "pdf"), make("c", "c", "pdf")};
  EXPECT_EQ(neighbour_in(list, "b", 1)->id, "c");
  EXPECT_EQ(neighbour_in(list, "b", -1)->id, "a");
  EXPECT_FALSE(neighbour_in(list, "c", 1).has_value());
  EXPECT_FALSE(neighbour_in(list, "a", -1).has_value());
  EXPECT_FALSE(neighbour_in(list, "gone", 1).has_value());
  EXPECT_FALSE(neighbour_in(list, std::nullopt, 1).has_value());

  EXPECT_EQ(cut_bytes("0123456789abcdef", 8), "01234567");
  EXPECT_EQ(cut_bytes("abc", 8), "abc");
  EXPECT_EQ(cut_bytes("ab快照快照", 8), "ab快照");  // never half a character
}

}  // namespace
