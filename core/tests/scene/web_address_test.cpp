#include "scene/web_address.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quro_core::scene::web_address {
namespace {

TEST(WebAddress, ValidateTable) {
  const std::string long_path = "https://example.com/" + std::string(8192 - 20, 'a');
  const struct {
    std::string text;
    std::optional<std::string> normalised;  // none: refused
    std::string_view message;
  } cases[] = {
      {"example.com/page", std::nullopt, kIncomplete},
      {"", std::nullopt, kIncomplete},
      {"http://example.com/", std::nullopt, kNotPlainHttps},
      {"https://user:secret@example.com/", std::nullopt, kNotPlainHttps},
      {"https://user@example.com/", std::nullopt, kNotPlainHttps},
      {"ftp://example.com/", std::nullopt, kNotPlainHttps},
      {"https://example.com/a/b?x=1#top", "https://example.com/a/b?x=1#top", {}},
      {"HTTPS://EXAMPLE.COM", "https://example.com/", {}},
      {long_path, long_path, {}},
      {long_path + "a", std::nullopt, kNotPlainHttps},
  };
  ASSERT_EQ(long_path.size(), 8192u);
  for (const auto& c : cases) {
    const auto result = validate_url(c.text);
    if (c.normalised) {
      ASSERT_TRUE(result) << c.text.substr(0, 60);
      EXPECT_EQ(*result, *c.normalised);
    } else {
      ASSERT_FALSE(result) << c.text.substr(0, 60);
      EXPECT_EQ(result.error(), c.message) << c.text.substr(0, 60);
    }
  }
}

TEST(WebAddress, CoursewareAndScope) {
  EXPECT_TRUE(courseware_url("https://www.quroclass.com/courseware/c/deck/start.html"));
  EXPECT_FALSE(courseware_url("https://WWW.quroclass.com/courseware/c/start.html"));  // prefix is byte for byte
  EXPECT_FALSE(courseware_url("https://www.quroclass.com/other/start.html"));
  EXPECT_FALSE(courseware_url(std::string(kCoursewarePrefix) + std::string(8192, 'a')));  // too long
  EXPECT_EQ(scope("a/b/index.html"), "a/b/");
  EXPECT_EQ(scope("abc"), "abc");
}

TEST(WebAddress, RelativePagePaths) {
  const WebKind package{WebKind::Type::Package, "/tmp/pkg"};
  const WebKind courseware{WebKind::Type::Courseware, {}};
  const WebKind plain{};
  const std::string start = "https://www.quroclass.com/courseware/c/deck/start.html";
  const struct {
    const WebKind* kind;
    std::string address;
    std::optional<std::string> path;
  } cases[] = {
      {&package, "quro-courseware://pkg/", "index.html"},
      {&package, "quro-courseware://pkg/p%C3%A4ge%201.html?x=1", "päge 1.html"},
      {&package, "https://pkg.quroclass.com/pages/2.html#a", "pages/2.html"},
      {&package, "quro-courseware://pkg/p%zz.html", std::nullopt},
      {&package, "quro-courseware://pkg/p%4", std::nullopt},
      {&package, "quro-courseware://pkg/%FF.html", std::nullopt},
      {&package, "quro-courseware://pkg/c:/a.html", std::nullopt},
      {&package, "quro-courseware://pkg/a/../b.html", std::nullopt},
      {&package, "quro-courseware://pkg/a%2F..%2Fb.html", std::nullopt},
      {&package, "https://elsewhere.example/p.html", std::nullopt},
      {&courseware, "https://www.quroclass.com/courseware/c/deck/p2.html#top", "p2.html"},
      {&courseware, "https://www.quroclass.com/courseware/c/other/p2.html", std::nullopt},
      {&courseware, "https://www.quroclass.com/courseware/c/deck/", "index.html"},
      {&plain, start, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(relative(*c.kind, start, c.address), c.path) << c.address;
}

TEST(WebAddress, PagePathRule) {
  for (const char* good : {"index.html", "pages/2.html", "päge 1.html"}) EXPECT_TRUE(valid_page_path(good)) << good;
  for (const char* bad : {"", "/a.html", "a//b.html", "./a.html", "a/../b.html", "a.html#top", "a.html?x=1",
                          "c:/a.html", "a\\b.html", "a/"}) {
    EXPECT_FALSE(valid_page_path(bad)) << bad;
  }
  EXPECT_FALSE(valid_page_path(std::string_view("a\0b", 3)));
  EXPECT_TRUE(valid_page_path(std::string(512, 'a')));
  EXPECT_FALSE(valid_page_path(std::string(513, 'a')));
}

class DeckFiles : public ::testing::Test {
 protected:
  DeckFiles() {
    folder = std::filesystem::temp_directory_path() /
             ("deck-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  ~DeckFiles() override { std::filesystem::remove_all(folder); }
  std::uint32_t height_of(std::string_view deck) {
    std::ofstream(folder / "deck.js", std::ios::binary) << deck;
    return page_height(WebKind{WebKind::Type::Package, folder.string()});
  }
  std::filesystem::path folder;
};

TEST_F(DeckFiles, PageHeightFromDeckJs) {
  const struct {
    std::string_view deck;
    std::uint32_t height;
  } cases[] = {
      {"window.__DECK__ = {\"size\":{\"width\":1920,\"height\":1080}};", 576},
      {"\n  window.__DECK__ =  {\"title\":\"x\",\"size\":{\"width\":1024,\"height\":100}} ;\n", 256},
      {"window.__DECK__ = {\"size\":{\"width\":100,\"height\":1000}};", 4096},
      {"window.__DECK__ = {\"size\":[1000,750]};", 768},
      {"window.__DECK__ = [[2048,1000]];", 500},
      {"window.__DECK__ = {\"size\":{\"width\":1920,\"height\":1080}}", 768},     // no ";"
      {"window.__DECK__ = {\"size\":{\"width\":0,\"height\":1080}};", 768},       // zero width
      {"window.__DECK__ = {\"size\":{\"width\":1920}};", 768},                    // no height
      {"window.__DECK__ = {\"size\":{\"width\":\"1920\",\"height\":1080}};", 768},  // a text width
      {"window.__DECK__ = {\"size\":{\"width\":1,\"height\":1}}{};", 768},        // a second object
      {"window.__DECK__= {\"size\":{\"width\":1920,\"height\":1080}};", 768},     // no blank before "="
      {"window.__DECK__ = ;", 768},
      {"", 768},
  };
  for (const auto& c : cases) EXPECT_EQ(height_of(c.deck), c.height) << c.deck;
  // 1024 × 1001 / 2048 = 500.5 rounds away from zero.
  EXPECT_EQ(height_of("window.__DECK__ = {\"size\":{\"width\":2048,\"height\":1001}};"), 501u);
}

TEST_F(DeckFiles, OtherKindsAndMissingFiles) {
  EXPECT_EQ(page_height(WebKind{}), 768u);
  EXPECT_EQ(page_height(WebKind{WebKind::Type::Courseware, folder.string()}), 768u);
  EXPECT_EQ(page_height(WebKind{WebKind::Type::Package, (folder / "absent").string()}), 768u);
}

TEST(WebAddress, DeckRecord) {
  const auto deck = read_deck("{\"size\":{\"width\":1280,\"height\":720}}\n");
  ASSERT_TRUE(deck);
  EXPECT_EQ(deck->size.width, 1280);
  EXPECT_FALSE(read_deck("{\"size\":{\"width\":1280,\"height\":720}} {}"));
  EXPECT_FALSE(read_deck("{\"size\":{\"width\":1280}}"));
  EXPECT_FALSE(read_deck("{\"size\":{\"width\":1,\"height\":2,\"height\":3}}"));
  EXPECT_FALSE(read_deck("{\"size\":[1, 2, 3]}"));
}

}  // namespace
}  // namespace quro_core::scene::web_address
