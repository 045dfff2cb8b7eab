#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::HeadlessApp;

// Advance widths of DejaVu Sans, from its advance table (units of 2048 per
// em): H 1540, e 1260, l 569, o 1253, space 651.
constexpr float kEm = 16;
float advance(float units) { return units * kEm / 2048; }

TextRun run(std::size_t length, const char* family = "DejaVu Sans") {
  return TextRun{length, Font{SharedString::copy(family), {}, FontStyle::Normal}, black(), std::nullopt, false, false};
}

TEST(Fonts, AddedFromMemoryAreListedAndResolved) {
  HeadlessApp app(Fonts::Latin);
  TextSystem& text = app->text_system();
  const auto names = text.all_font_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans"), names.end());

  const FontId id = text.resolve_font(Font{"DejaVu Sans", FontWeight::normal(), FontStyle::Normal});
  auto info = text.font_info(id);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->family, "DejaVu Sans");
  EXPECT_EQ(info->weight, FontWeight::normal());

  // A family nobody has falls back to a font that exists.
  auto fallback = text.font_info(text.resolve_font(Font{"PingFang SC", {}, FontStyle::Normal}));
  ASSERT_TRUE(fallback.has_value());
  EXPECT_NE(fallback->family, "PingFang SC");
  EXPECT_FALSE(text.font_info(FontId{999}).has_value());
}

TEST(Fonts, BytesThatAreNotAFontAreRefused) {
  HeadlessApp app(Fonts::None);
  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!'};
  const std::vector<std::span<const std::uint8_t>> fonts{std::span<const std::uint8_t>(junk)};
  auto added = app->text_system().add_fonts(fonts);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error(), "font 1 is not a font file");
}

// Fonts whose files were made ahead (on another thread, before or while
// they are added) are added as any others; bytes that are no font are
// skipped there and still refused when added.
TEST(Fonts, PreparedAheadAreAddedAsBefore) {
  enum class When { Before, Meanwhile };
  struct Case {
    const char* name;
    When when;
    std::size_t padding;  // trailing bytes: fonts of their own for the files' cache
    bool copy;            // added from a copy of the bytes made ahead, found by their content
  };
  const std::vector<Case> cases{{"made before", When::Before, 1, false},
                                {"made meanwhile", When::Meanwhile, 2, false},
                                {"made before, added from a copy", When::Before, 3, true}};
  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!'};
  for (const auto& c : cases) {
    HeadlessApp app(Fonts::None);
    std::vector<std::uint8_t> font = testing::latin_font();
    font.resize(font.size() + c.padding, 0);
    const std::vector<std::span<const std::uint8_t>> prepared{std::span<const std::uint8_t>(junk),
                                                              std::span<const std::uint8_t>(font)};
    const std::vector<std::uint8_t> copy = font;
    const std::vector<std::span<const std::uint8_t>> added_fonts{std::span<const std::uint8_t>(c.copy ? copy : font)};
    quro_core::Result<void> added;
    {
      std::jthread maker([&] { TextSystem::prepare_fonts(prepared); });
      if (c.when == When::Before) maker.join();
      added = app->text_system().add_fonts(added_fonts);
    }
    ASSERT_TRUE(added.has_value()) << c.name << ": " << added.error();
    const auto info = app->text_system().font_info(
        app->text_system().resolve_font(Font{"DejaVu Sans", FontWeight::normal(), FontStyle::Normal}));
    ASSERT_TRUE(info.has_value()) << c.name;
    EXPECT_EQ(info->family, "DejaVu Sans") << c.name;
    if (c.copy) {
      // The copy's bytes are those made ahead: they share the file, not a
      // second one of twenty megabytes.
      HeadlessApp other(Fonts::None);
      const std::vector<std::span<const std::uint8_t>> original{std::span<const std::uint8_t>(font)};
      ASSERT_TRUE(other->text_system().add_fonts(original).has_value());
      const auto made_ahead = other->text_system().font_info(
          other->text_system().resolve_font(Font{"DejaVu Sans", FontWeight::normal(), FontStyle::Normal}));
      ASSERT_TRUE(made_ahead.has_value());
      EXPECT_EQ(info->file, made_ahead->file);
    }
    const std::vector<std::span<const std::uint8_t>> only_junk{std::span<const std::uint8_t>(junk)};
    const auto refused = app->text_system().add_fonts(only_junk);
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(refused.error(), "font 1 is not a font file") << c.name;
  }
}

TEST(Shaping, MeasuresWithTheFontsAdvancesAndMapsIndexToX) {
  HeadlessApp app(Fonts::Latin);
  const std::string text = "Hello";
  const auto runs = std::vector<TextRun>{run(text.size())};
  const TextLayout line = app->text_system().shape_line(text, kEm, runs);
  const float h = advance(1540);
  const float e = advance(1260);
  const float l = advance(569);
  const float o = advance(1253);
  EXPECT_NEAR(line.size().width, h + e + l + l + o, 0.05);
  EXPECT_NEAR(line.ascent(), advance(1901), 0.5);

  // Caret positions before each byte.
  const std::vector<float> carets{0, h, h + e, h + e + l, h + e + 2 * l, h + e + 2 * l + o};
  for (std::size_t i = 0; i < carets.size(); ++i) EXPECT_NEAR(line.x_for_index(i), carets[i], 0.05) << "index " << i;

  // x back to index: the character under x, the nearest caret.
  EXPECT_EQ(line.index_for_x(h + 1), 1u);
  EXPECT_FALSE(line.index_for_x(-1).has_value());
  EXPECT_FALSE(line.index_for_x(line.size().width + 1).has_value());
  EXPECT_EQ(line.closest_index_for_x(h + e * 0.4f), 1u);
  EXPECT_EQ(line.closest_index_for_x(h + e * 0.6f), 2u);
  EXPECT_EQ(line.closest_index_for_x(-20), 0u);
  EXPECT_EQ(line.closest_index_for_x(500), 5u);
}

TEST(Shaping, FallbackFontsFormTheirOwnRuns) {
  HeadlessApp app(Fonts::LatinAndCjk);
  TextSystem& text = app->text_system();
  const std::string mixed = "Hello 中文 nǐ";
  const auto runs = std::vector<TextRun>{run(mixed.size())};
  const TextLayout line = text.shape_line(mixed, 18, runs);
  const auto shaped = line.runs();
  ASSERT_EQ(shaped.size(), 3u);
  EXPECT_EQ(text.font_info(shaped[0].font)->family, "DejaVu Sans");
  EXPECT_TRUE(text.font_info(shaped[1].font)->family.starts_with("Noto Sans CJK")) << text.font_info(shaped[1].font)->family;
  EXPECT_EQ(shaped[2].font, shaped[0].font);
  // The Chinese run starts at the first Chinese character and takes the
  // blank after the two characters along (blanks join the run before them).
  ASSERT_EQ(shaped[1].glyphs.size(), 3u);
  EXPECT_EQ(shaped[1].glyphs[0].index, std::string("Hello ").size());
  EXPECT_EQ(shaped[1].glyphs[1].index, std::string("Hello 中").size());
  EXPECT_EQ(shaped[1].glyphs[2].index, std::string("Hello 中文").size());
  std::set<std::uint32_t> glyphs;
  for (const auto& shaped_run : shaped) {
    for (const auto& glyph : shaped_run.glyphs) glyphs.insert(glyph.id);
  }
  EXPECT_GT(glyphs.size(), 3u);
  // Glyph positions grow along the line.
  EXPECT_GT(shaped[1].glyphs[1].x, shaped[1].glyphs[0].x);
}

TEST(Shaping, RunsChangeFontsWithinALine) {
  HeadlessApp app(Fonts::Latin);
  TextSystem& text = app->text_system();
  std::vector<TextRun> runs{run(5), run(5)};
  runs[1].font.weight = FontWeight::bold();
  const TextLayout line = text.shape_line("lllllHHHHH", kEm, runs);
  ASSERT_EQ(line.runs().size(), 2u);
  // Bold is synthesised from the regular face or is a face of its own; either
  // way it is a run of its own and wider than regular.
  const TextLayout regular = text.shape_line("lllllHHHHH", kEm, std::vector<TextRun>{run(10)});
  EXPECT_GT(line.size().width, regular.size().width - 0.01f);
}

TEST(Wrapping, LinesHavePositionsAndCaretsMapBothWays) {
  HeadlessApp app(Fonts::Latin);
  TextStyle style;
  style.font_family = "DejaVu Sans";
  style.font_size = kEm;
  style.line_height = px(20);
  const std::string text = "Hello Hello Hello";
  const float word = advance(1540 + 1260 + 569 + 569 + 1253);
  const float space = advance(651);
  // Room for two words and a space, not three.
  const TextLayout layout = app->text_system().layout(text, style, 16, 2 * word + space + 2);
  ASSERT_EQ(layout.lines().size(), 2u);
  EXPECT_EQ(layout.lines()[0].start, 0u);
  EXPECT_EQ(layout.lines()[1].start, 12u);
  EXPECT_EQ(layout.lines()[1].end, text.size());
  EXPECT_EQ(layout.lines()[1].y, 20);
  EXPECT_EQ(layout.size().height, 40);
  EXPECT_NEAR(layout.lines()[1].width, word, 0.05);

  const Point second_line = layout.position_for_index(13);
  EXPECT_EQ(second_line.y, 20);
  EXPECT_NEAR(second_line.x, advance(1540), 0.05);
  EXPECT_EQ(layout.closest_index_for_position({advance(1540) + 0.5f, 25}), 13u);
  EXPECT_EQ(layout.closest_index_for_position({0, 5}), 0u);
  EXPECT_EQ(layout.closest_index_for_position({1000, 1000}), text.size());
}

TEST(Wrapping, EllipsisCutsASingleLineToItsWidth) {
  HeadlessApp app(Fonts::Latin);
  TextStyle style;
  style.font_family = "DejaVu Sans";
  style.font_size = kEm;
  const TextLayout cut = app->text_system().layout("Hello Hello Hello", style, 16, std::nullopt, 60.0f);
  ASSERT_EQ(cut.lines().size(), 1u);
  EXPECT_LE(cut.size().width, 60.0f);
  EXPECT_GT(cut.size().width, 30.0f);
}

TEST(Fonts, ATextSystemMadeAndWarmedOnAnotherThreadIsTheOneTheAppTakes) {
  // As the program makes its own while the display opens.
  TextSystemOptions options;
  options.system_fonts = TextSystemOptions::SystemFonts::Exclude;
  options.ui_family = "DejaVu Sans";
  std::unique_ptr<TextSystem> made;
  std::thread maker([&] {
    made = std::make_unique<TextSystem>(options);
    const std::span<const std::uint8_t> files[] = {testing::latin_font()};
    EXPECT_TRUE(made->add_fonts(files).has_value());
    const TextSystem::Sized fonts[] = {{Font{".SystemUIFont", FontWeight::normal(), FontStyle::Normal}, 16},
                                       {Font{"DejaVu Sans", FontWeight::bold(), FontStyle::Normal}, 24}};
    made->warm_up("Hello", fonts);
  });
  maker.join();
  EXPECT_EQ(made->cached_layouts(), 0u) << "a warm-up keeps no layouts of its own";
  TextSystem* const handed = made.get();
  int handovers = 0;
  AppOptions app_options;
  app_options.made_text = [&] {
    ++handovers;
    return std::move(made);
  };
  auto app = App::create(headless_platform(), std::move(app_options));
  EXPECT_EQ(&app->text_system(), handed);
  EXPECT_EQ(&app->text_system(), handed);
  EXPECT_EQ(handovers, 1);
  // It shapes on this thread as one made here does.
  TextStyle style;
  style.font_family = "DejaVu Sans";
  style.font_size = kEm;
  HeadlessApp here(Fonts::Latin);
  EXPECT_EQ(app->text_system().layout("Hello Hello", style, 16, std::nullopt).size(),
            here->text_system().layout("Hello Hello", style, 16, std::nullopt).size());
  EXPECT_NEAR(app->text_system().layout("Hello", style, 16, std::nullopt).size().width, advance(1540 + 1260 + 569 + 569 + 1253), 0.01);
}

TEST(Wrapping, LayoutsAreCachedAcrossFramesAndTheOldestDroppedPastTheBudget) {
  HeadlessApp app(Fonts::Latin);
  TextSystem& text = app->text_system();
  TextStyle style;
  const TextLayout first = text.layout("cached", style, 16, 100.0f);
  const TextLayout again = text.layout("cached", style, 16, 100.0f);
  EXPECT_EQ(first.text().data(), again.text().data()) << "the same shaped layout";
  EXPECT_EQ(text.cached_layouts(), 1u);
  // A part of a page shown again after frames of another (a tab switched
  // back) finds its layouts unshaped.
  for (int frame = 0; frame < 50; ++frame) text.finish_frame();
  EXPECT_EQ(text.layout("cached", style, 16, 100.0f).text().data(), first.text().data());
  // Frames of ever new text (a clock, a chat) do not grow the cache without
  // end: the oldest go and the last frame's stay.
  constexpr int kFrames = 200;
  constexpr int kPerFrame = 40;
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int line = 0; line < kPerFrame; ++line) (void)text.layout(std::to_string(frame * kPerFrame + line), style, 16, 100.0f);
    text.finish_frame();
  }
  EXPECT_LT(text.cached_layouts(), static_cast<std::size_t>(kFrames * kPerFrame / 2));
  const std::size_t before = text.cached_layouts();
  (void)text.layout(std::to_string(kFrames * kPerFrame - 1), style, 16, 100.0f);
  EXPECT_EQ(text.cached_layouts(), before) << "the last frame's layout was still there";
  EXPECT_NE(text.layout("cached", style, 16, 100.0f).text().data(), first.text().data()) << "the oldest went";
}

TEST(TextElement, WrapsToItsContainerAndKeepsItsLineHeight) {
  HeadlessApp app(Fonts::Latin);
  const float word = advance(1540 + 1260 + 569 + 569 + 1253);
  auto window = testing::open(*app, {300, 200}, [&](Window&, Context<testing::FunctionView>&) -> AnyElement {
    return div()
        .flex_col()
        .items_start()
        .font_family("DejaVu Sans")
        .text_size(px(kEm))
        .line_height(px(20))
        .child(div().id("narrow").width(px(word * 2)).child("Hello Hello Hello"))
        .child(div().id("wide").child("Hello Hello Hello"))
        .child(div().id("cut").width(px(60)).truncate().child("Hello Hello Hello"));
  });
  app->run_until_idle();
  Driver driver(*app, window);
  auto narrow = driver.find("narrow");
  auto wide = driver.find("wide");
  auto cut = driver.find("cut");
  ASSERT_TRUE(narrow && wide && cut);
  EXPECT_EQ(narrow->bounds.size.height, 60) << "three lines of 20 px";
  EXPECT_EQ(wide->bounds.size.height, 20);
  EXPECT_NEAR(wide->bounds.size.width, std::ceil(3 * word + 2 * advance(651)), 1.0);
  EXPECT_EQ(cut->bounds.size, (Size{60, 20}));
}

}  // namespace
}  // namespace toolkit
