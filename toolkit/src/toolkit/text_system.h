// Text: fonts, shaping and line breaking over Pango, HarfBuzz and
// fontconfig.
//
// Fonts are added from memory (the program's built-in fonts) or resolved
// among the system's fonts. A line is split into runs by the font that really
// shapes each stretch, so a fallback font shows up as a run of its own.
// Offsets are byte offsets into UTF-8 text on character boundaries.
//
// Layouts are cached: asking again for the same text, runs and width returns
// the same layout without shaping again, as long as it was used within a
// few frames or the cache has not reached its budget since (then the layouts
// used longest ago go first).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/result.h"
#include "toolkit/color.h"
#include "toolkit/font.h"
#include "toolkit/geometry.h"
#include "toolkit/style.h"

namespace toolkit {

class Painter;
struct TextSystemOptions;

// A stretch of text (`length` bytes) drawn with one font and colour.
struct TextRun {
  std::size_t length = 0;
  Font font;
  Rgba color = black();
  std::optional<Rgba> background;
  bool underline = false;
  bool strikethrough = false;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct ShapedGlyph {
  std::uint32_t id = 0;
  float x = 0;              // from the start of the line
  std::size_t index = 0;    // byte offset of the glyph's cluster
};

struct ShapedRun {
  FontId font;
  std::vector<ShapedGlyph> glyphs;
};

struct FontInfo {
  std::string family;
  FontWeight weight;
  FontStyle style = FontStyle::Normal;
  std::string file;
};

namespace detail {
struct LayoutData;
}

// One line of a text layout.
struct TextLine {
  std::size_t start = 0;  // byte offset of the line's first character
  std::size_t end = 0;    // byte offset after its last character (line break excluded)
  float width = 0;
  float y = 0;            // top of the line box, from the top of the layout
};

// Shaped, possibly wrapped, text. Cheap to copy (shares its data).
class TextLayout {
 public:
  TextLayout() = default;
  explicit TextLayout(std::shared_ptr<const detail::LayoutData> data) : data_(std::move(data)) {}

  bool valid() const { return data_ != nullptr; }
  std::string_view text() const;
  float font_size() const;
  float line_height() const;
  // The widest line and the total height (lines × line height).
  Size size() const;
  const std::vector<TextLine>& lines() const;
  // Ascent and descent of the first line's fonts.
  float ascent() const;
  float descent() const;

  // The runs of glyphs of line `line`, each with the font that shaped it.
  std::vector<ShapedRun> runs(std::size_t line = 0) const;
  // The x of the caret before byte `index` on its line (the line's width
  // past its end).
  float x_for_index(std::size_t index) const;
  // The position (x, top of line) of the caret before byte `index`.
  Point position_for_index(std::size_t index) const;
  // The byte offset of the character under `x` on line `line`, none when x
  // lies outside the line's text.
  std::optional<std::size_t> index_for_x(float x, std::size_t line = 0) const;
  // The caret offset nearest to `x` on line `line` (a character's end when
  // x lies in its right half).
  std::size_t closest_index_for_x(float x, std::size_t line = 0) const;
  // The caret offset nearest to a position within the layout.
  std::size_t closest_index_for_position(Point position) const;

  // Paints the text with its top left at `origin`; `color` for runs without
  // a colour of their own. Lines are aligned within `width` (when given).
  void paint(Painter& painter, Point origin, Rgba color, TextAlign align = TextAlign::Left,
             std::optional<float> width = std::nullopt) const;

 private:
  std::shared_ptr<const detail::LayoutData> data_;
};

// How to lay out text.
struct TextLayoutOptions {
  float font_size = 16;
  float line_height = 16 * kDefaultLineHeight;
  // Wraps lines at this width; one line per paragraph when absent.
  std::optional<float> wrap_width;
  // Cuts a single line at this width with "…".
  std::optional<float> ellipsis_width;
};

class TextSystem {
 public:
  explicit TextSystem(const TextSystemOptions& options);
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;
  ~TextSystem();

  // Adds font files held in memory (TrueType, OpenType or collections).
  // Every font is checked before any is added; a font that passes the
  // check but still cannot be read stops the call with the reason, and the
  // fonts before it stay added.
  quro_core::Result<void> add_fonts(std::span<const std::span<const std::uint8_t>> fonts);
  // Makes the files that `add_fonts` hands the font engine for these fonts,
  // on any thread, so that a later `add_fonts` of them only adds them. An
  // `add_fonts` meanwhile waits for the files being made. Fonts that fail
  // here are left for `add_fonts` to report. Only for bytes that stay at
  // their address, unchanged, for the rest of the process (built-in data):
  // `add_fonts` finds them again by where they are.
  static void prepare_fonts(std::span<const std::span<const std::uint8_t>> fonts);
  // Every family name the text system knows, sorted, without repeats.
  std::vector<std::string> all_font_names() const;
  // The concrete font that `font` resolves to (a fallback when no family of
  // that name exists).
  FontId resolve_font(const Font& font);
  // What font `id` is; none for an unknown id.
  std::optional<FontInfo> font_info(FontId id) const;

  // Shapes one line (line breaks included as text) with the given runs;
  // runs must cover the text exactly, or the text is shaped with the first
  // run's font throughout.
  TextLayout shape_line(std::string_view text, float font_size, std::span<const TextRun> runs);
  // Shapes and wraps text.
  TextLayout layout(std::string_view text, std::span<const TextRun> runs, const TextLayoutOptions& options);
  // Convenience for text in one style.
  TextLayout layout(std::string_view text, const TextStyle& style, float rem_size, std::optional<float> wrap_width,
                    std::optional<float> ellipsis_width = std::nullopt);

  // A font at one size, as a warm-up asks for it.
  struct Sized {
    Font font;
    float size = 0;
  };
  // Shapes `sample` in each of `fonts` without keeping the layouts: what a
  // first frame pays for a font at a size it has not drawn before (the
  // fallback fonts looked up, the faces opened, the glyphs measured) is paid
  // here instead. A text system is used from one thread at a time; this may
  // run on a thread that makes the text system before handing it on.
  void warm_up(std::string_view sample, std::span<const Sized> fonts);

  // Ends a frame: over the budget, drops the layouts used longest ago.
  void finish_frame();
  std::size_t cached_layouts() const;
  // Counts the changes of the fonts there are: a text measured under
  // another count may measure differently now.
  std::uint64_t font_generation() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace toolkit
