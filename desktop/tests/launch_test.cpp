#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checks/harness/ui_shot.h"
#include "embedded.h"
#include "headless_support.h"
#include "launch.h"
#include "links.h"
#include "shell_support.h"
#include "text_shape_check.h"
#include "toolkit/pictures.h"
#include "tray.h"
#include "updater.h"
#include "widgets/icons.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"

namespace {

using namespace std::chrono_literals;
using shell_testing::ShellApp;

// The machine's fonts a test may add: DejaVu Sans (the UI family) and Noto
// Sans CJK, whose collection alone names ten families.
void add_machine_fonts(toolkit::App& app, bool with_cjk) {
  static const auto latin = desktop_testing::read_test_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  static const auto cjk = desktop_testing::read_test_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  std::vector<std::span<const std::uint8_t>> fonts{latin};
  if (with_cjk) fonts.emplace_back(cjk);
  ASSERT_TRUE(app.text_system().add_fonts(fonts).has_value());
}

struct Events {
  std::vector<std::pair<std::string, std::string>> seen;
  quro_core::media_diagnostics::Sink sink() {
    return [this](std::string_view name, nlohmann::ordered_json data) { seen.emplace_back(name, data.dump()); };
  }
};

TEST(TextShapeCheck, BuiltInFontsPassAndPinyinFallbacksAreRecorded) {
  ShellApp app;
  add_machine_fonts(*app, true);
  ASSERT_TRUE(register_board_fonts(*app).has_value());
  Events events;
  const auto outcome = check_text_shaping(app->text_system(), events.sink());
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // ZCOOL KuaiLe has no tone-marked letters; PingFang SC is not here.
  EXPECT_EQ(*outcome,
            "TEXT_SHAPE_OK: native Latin and Chinese glyphs available, board fonts sans/kai/song/round "
            "(pinyin kai=own song=own round=system)");
  ASSERT_EQ(events.seen.size(), 3u);
  EXPECT_EQ(events.seen[0].first, "board-font-fallback");
  EXPECT_TRUE(events.seen[0].second.starts_with(R"({"family":"PingFang SC","resolved":)")) << events.seen[0].second;
  EXPECT_EQ(events.seen[1].second, R"({"family":"ZCOOL KuaiLe","glyphs":"nǐ hǎo"})");
  // Without an emoji font the emoji of the texts would be boxes: recorded,
  // and the start goes on.
  EXPECT_EQ(events.seen[2].first, "ui-symbol-missing");
  EXPECT_NE(events.seen[2].second.find("🪴"), std::string::npos) << events.seen[2].second;
}

// The machine's own fonts (what scripts/setup installs, the colour emoji
// font among them) draw every symbol the interface's texts use, so none is
// shown as a box.
TEST(TextShapeCheck, TheMachinesFontsDrawEverySymbolOfTheTexts) {
  toolkit::AppOptions options;
  shell_testing::ShellApp fixture;
  options.clock = &fixture.clock;
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Include;
  auto app = toolkit::App::create(toolkit::headless_platform(), options);
  std::string missing;
  for (const auto& symbol : missing_symbols(app->text_system(), kUiSymbols)) missing += symbol;
  EXPECT_EQ(missing, "");
  // The probe itself tells a box from a glyph.
  EXPECT_EQ(missing_symbols(app->text_system(), "\xF3\xB0\x80\x80"), std::vector<std::string>{"\xF3\xB0\x80\x80"});
}

// Every character of a text in the sources beyond ASCII, Chinese and CJK or
// full-width punctuation is in the list the start-up check shapes.
TEST(TextShapeCheck, TheSymbolListHoldsEverySymbolOfTheSources) {
  const std::string listed(kUiSymbols);
  const std::filesystem::path root = QURO_SOURCE_DIR;
  for (const char* tree : {"core/src", "desktop/src"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / tree)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      std::ifstream file(entry.path());
      std::string line;
      for (int number = 1; std::getline(file, line); ++number) {
        // Texts only: comments may say what they like.
        if (const auto comment = line.find("//"); comment != std::string::npos && line.find('"') > comment) continue;
        for (std::size_t at = 0; at < line.size();) {
          const auto lead = static_cast<unsigned char>(line[at]);
          const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
          const std::string symbol = line.substr(at, length);
          at += length;
          if (length == 1) continue;
          std::uint32_t code = lead & (0xFF >> (length + 1));
          for (std::size_t i = 1; i < symbol.size(); ++i) code = (code << 6) | (static_cast<unsigned char>(symbol[i]) & 0x3F);
          const bool cjk = (code >= 0x3000 && code <= 0x303F) || (code >= 0x3400 && code <= 0x9FFF) ||
                           (code >= 0xFF00 && code <= 0xFFEF);
          if (cjk) continue;
          EXPECT_NE(listed.find(symbol), std::string::npos)
              << entry.path().string() << ":" << number << ": " << symbol << " is not in kUiSymbols";
        }
      }
    }
  }
}

TEST(TextShapeCheck, MissingFontsAndBackendsStopTheStart) {
  {
    ShellApp app;
    add_machine_fonts(*app, true);
    const auto outcome = check_text_shaping(app->text_system(), {});
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().starts_with("bundled LXGW WenKai GB Lite fell back to Some(\"")) << outcome.error();
  }
  {
    ShellApp app;
    add_machine_fonts(*app, false);
    ASSERT_TRUE(register_board_fonts(*app).has_value());
    EXPECT_EQ(check_text_shaping(app->text_system(), {}).error(), "native font backend missing");
  }
}

TEST(Watchdog, FiresAfterItsLimitOfTheAppsClock) {
  for (const std::chrono::seconds limit : {kSmokeLimit, kClassroomCheckLimit}) {
    SCOPED_TRACE(limit.count());
    ShellApp app;
    int fired = 0;
    start_watchdog(*app, [&] { ++fired; }, limit);
    app->advance_clock(limit - 1ms);
    EXPECT_EQ(fired, 0);
    app->advance_clock(1ms);
    EXPECT_EQ(fired, 1);
  }
  EXPECT_EQ(kSmokeLimit, 30s);
}

TEST(WatchdogDeathTest, EndsTheProcessWithStatusTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ShellApp app;
        start_watchdog(*app);
        app->advance_clock(31s);
      },
      ::testing::ExitedWithCode(2), "SMOKE_TIMEOUT");
}

TEST(CloseRule, TheLastClosedWindowQuits) {
  ShellApp app;
  int quits = 0;
  app->on_quit([&](toolkit::App&) { ++quits; });
  quit_with_last_window(*app);
  auto first = shell_testing::open_empty(*app);
  auto second = shell_testing::open_empty(*app);
  app->window(first.id())->request_close();
  app->run_until_idle();
  EXPECT_EQ(quits, 0);
  app->window(second.id())->request_close();
  app->run_until_idle();
  EXPECT_EQ(quits, 1);
}

TEST(ShellActions, BuiltByNameAndBoundToKeys) {
  for (const char* name : {"updates::CheckForUpdates", "updates::Quit", "workbench::NextFocus", "workbench::PreviousFocus"}) {
    auto action = toolkit::build_action(name);
    ASSERT_TRUE(action.has_value()) << name;
    EXPECT_EQ((*action)->name(), name);
  }
  ShellApp app;
  workspace::bind_keys(*app);
  updater::start(*app);
  ASSERT_EQ(app->menus().size(), 1u);
  const auto& menu = app->menus()[0];
  EXPECT_EQ(menu.name, "QuroClass · 库罗中文");
  ASSERT_EQ(menu.items.size(), 3u);
  EXPECT_EQ(menu.items[0].name, "检查更新…");
  EXPECT_EQ(menu.items[1].kind, toolkit::MenuItem::Kind::Separator);
  EXPECT_EQ(menu.items[2].name, "退出 QuroClass · 库罗中文");
  int quits = 0;
  app->on_quit([&](toolkit::App&) { ++quits; });
  auto window = shell_testing::open_empty(*app);
  app->run_until_idle();
  toolkit::Driver driver(*app, window);
  ASSERT_TRUE(driver.choose_menu_item(menu.name, menu.items[2].name).has_value());
  EXPECT_EQ(quits, 1);
}

// Every icon a view can ask for is an embedded picture that draws, and
// every picture of the folder is one of the icons (so none is asked for by
// a name the table lacks). A glyph draws only in the colour it is asked
// for: one that names its own colour drew the eraser cursor black on the
// dark board. The illustrations keep their own colours.
TEST(UiAssets, EveryIconOfTheTableIsAnEmbeddedPictureThatDraws) {
  ShellApp app;
  const workspace::assets::UiAssets assets;
  const std::set<std::string_view> illustrations = {"garden.svg", "login-sprout.svg",      "plant.svg",
                                                    "reading.svg", "space.svg", "student-portrait.svg",
                                                    "teacher-portrait.svg"};
  std::set<std::string> listed;
  for (const auto& [icon, file] : workspace::ui::kIcons) {
    SCOPED_TRACE(std::string(file));
    listed.emplace(file);
    auto found = assets.load(file);
    ASSERT_TRUE(found.has_value() && found->has_value());
    auto drawn = app->pictures().render_svg(file, 24, 24, toolkit::rgb(0xD03020));
    ASSERT_TRUE(drawn.has_value()) << drawn.error();
    if (illustrations.contains(file)) continue;
    int inked = 0;
    int off_colour = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        const toolkit::Rgba p = (*drawn)->pixel(x, y);
        if (p.a < 0.5f) continue;
        ++inked;
        if (std::abs(p.r - 0xD0 / 255.0f) > 0.05f || std::abs(p.g - 0x30 / 255.0f) > 0.05f ||
            std::abs(p.b - 0x20 / 255.0f) > 0.05f) {
          ++off_colour;
        }
      }
    }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(off_colour, 0);
  }
  std::set<std::string> folder;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QURO_SOURCE_DIR) / "desktop/assets")) {
    if (entry.path().extension() == ".svg") folder.insert(entry.path().filename().string());
  }
  EXPECT_EQ(listed, folder);
}

TEST(UiAssets, ExactNamesOnly) {
  const workspace::assets::UiAssets assets;
  EXPECT_EQ(embedded::ui_assets().size(), 68u);
  auto pen = assets.load("pen.svg");
  ASSERT_TRUE(pen.has_value() && pen->has_value());
  const std::string text(reinterpret_cast<const char*>((*pen)->bytes.data()), (*pen)->bytes.size());
  EXPECT_NE(text.find(R"(viewBox="0 0 24 24")"), std::string::npos);
  EXPECT_NE(text.find(R"(stroke="currentColor")"), std::string::npos);
  for (const char* name : {"Pen.svg", "pen", "icons/pen.svg", "pen.svg ", "", "missing.svg"}) {
    auto found = assets.load(name);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_FALSE(found->has_value()) << name;
  }
  auto logo = assets.load("quroclass.png");
  ASSERT_TRUE(logo.has_value() && logo->has_value());
  ASSERT_EQ((*logo)->bytes.size(), 12345u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), (*logo)->bytes.begin()));
  EXPECT_TRUE(assets.list("")->empty());
  for (const auto& file : embedded::ui_assets()) {
    if (!file.name.ends_with(".svg")) continue;
    const std::string svg(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    EXPECT_TRUE(svg.starts_with("<svg ")) << file.name;
  }
}

// How many of the memory pages of `bytes` are mapped into this process now
// (the "present" bit of /proc/self/pagemap, readable without privileges).
std::size_t resident_pages(std::span<const std::uint8_t> bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data()) / page;
  const auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() + page - 1) / page;
  const int map = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (map < 0) return 0;
  std::vector<std::uint64_t> entries(end - begin);
  const auto bytes_read = ::pread(map, entries.data(), entries.size() * sizeof(std::uint64_t),
                                  static_cast<off_t>(begin * sizeof(std::uint64_t)));
  ::close(map);
  if (bytes_read != static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t))) return 0;
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](std::uint64_t entry) { return (entry >> 63) != 0; }));
}

// The board fonts leave memory once their files are made, and read the same
// afterwards; the pages shared with a neighbouring file stay.
TEST(EmbeddedFiles, ReleasedPagesLeaveMemoryAndReadTheSame) {
  const auto font = embedded::font_kai();
  ASSERT_GT(font.size(), 1'000'000u);
  const auto sum = [&] { return std::accumulate(font.begin(), font.end(), std::uint64_t{0}); };
  const std::uint64_t before = sum();
  const std::size_t pages = resident_pages(font);
  ASSERT_GT(pages, font.size() / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) - 2) << "read in whole";
  ASSERT_TRUE(embedded::release_pages(font));
  EXPECT_LE(resident_pages(font), 2u) << "at most the two pages it shares with its neighbours";
  EXPECT_EQ(sum(), before);
  EXPECT_FALSE(embedded::release_pages(font.first(100))) << "no whole page";
}

}  // namespace
