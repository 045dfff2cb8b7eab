#include "toolkit/text_system.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "toolkit/app.h"
#include "toolkit/cairo_handles.h"
#include "toolkit/glib_handles.h"
#include "toolkit/painter.h"
#include "toolkit/recent_entries.h"

namespace toolkit {

namespace detail {

struct LayoutData {
  std::string text;
  std::shared_ptr<PangoLayout> layout;
  float font_size = 0;
  float line_height = 0;
  Size size;
  float ascent = 0;
  float descent = 0;
  std::vector<TextLine> lines;
  std::vector<float> baselines;                // from the top of the layout
  std::vector<std::vector<FontId>> run_fonts;  // per line, per run
};

}  // namespace detail

namespace {

constexpr float kPangoScale = static_cast<float>(PANGO_SCALE);

// Layouts kept however long ago they were used: a few pages' worth (a page
// of lists draws a few hundred), some kilobytes each.
constexpr std::size_t kCachedLayouts = 2048;

bool looks_like_font(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return false;
  const std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 4);
  return tag == std::string_view("\x00\x01\x00\x00", 4) || tag == "OTTO" || tag == "true" || tag == "ttcf" ||
         tag == "typ1";
}

// Font bytes live in sealed memory files that stay open for the life of the
// process: fontconfig, Cairo and HarfBuzz all open fonts by path, and their
// caches key on the path, so a path must never be reused for other bytes.
class FontFiles {
 public:
  // The file of these bytes: one made before for the same bytes, else a new
  // one. Bytes made ahead by `prepare` at this very address and length are
  // found without reading them again (twenty megabytes of board fonts are
  // some ten milliseconds of hashing on the UI thread at start).
  quro_core::Result<std::string> path_for(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (auto found = prepared_.find({bytes.data(), bytes.size()}); found != prepared_.end()) return found->second;
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto key = std::make_pair(std::hash<std::string_view>()(view), bytes.size());
    if (auto found = files_.find(key); found != files_.end()) return found->second;
    // The same bytes elsewhere (a copy of fonts made ahead) share their file.
    for (const auto& [where, path] : prepared_) {
      if (where.second == bytes.size() && std::memcmp(where.first, bytes.data(), bytes.size()) == 0) {
        files_.emplace(key, path);
        return path;
      }
    }
    QURO_TRY(auto path, file_of(bytes));
    files_.emplace(key, path);
    return path;
  }

  // Makes the files of fonts whose bytes stay where they are, unchanged,
  // for the rest of the process. They are known by where they are, so they
  // are not hashed: on a start's two cores the hashing was ten milliseconds
  // taken from the first frame. Holding the lock throughout makes a
  // `path_for` meanwhile wait for them rather than make its own.
  void prepare(std::span<const std::span<const std::uint8_t>> fonts) {
    std::lock_guard lock(mutex_);
    for (const auto& font : fonts) {
      if (!looks_like_font(font) || prepared_.contains({font.data(), font.size()})) continue;
      if (auto path = file_of(font)) prepared_.emplace(std::make_pair(font.data(), font.size()), std::move(*path));
    }
  }

 private:
  // A new file of these bytes; with the lock held.
  static quro_core::Result<std::string> file_of(std::span<const std::uint8_t> bytes) {
    const int fd = memfd_create("toolkit-font", MFD_CLOEXEC);
    if (fd < 0) return quro_core::fail(std::string("cannot hold a font in memory: ") + std::strerror(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
      const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) {
        ::close(fd);
        return quro_core::fail("cannot hold a font in memory: write failed");
      }
      written += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
  }

  std::mutex mutex_;
  std::map<std::pair<std::size_t, std::size_t>, std::string> files_;
  std::map<std::pair<const std::uint8_t*, std::size_t>, std::string> prepared_;
};

FontFiles& font_files() {
  static auto* files = new FontFiles();  // never destroyed: the files stay open until exit
  return *files;
}

struct FontDescriptionRelease {
  void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionRelease>;

struct AttrListRelease {
  void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};
using AttrListPtr = std::unique_ptr<PangoAttrList, AttrListRelease>;

std::uint16_t channel(float value) { return static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f)); }

// A number of the layout cache's key, as its bytes: fixed width, so no
// separator is needed, and far cheaper than printing it on every lookup of
// every text of every frame. Equal values give equal bytes (a -0 and a 0, or
// two NaNs, may not, which costs only a second layout).
void append_number(std::string& key, double value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  key.append(bytes, sizeof bytes);
}

}  // namespace

struct TextSystem::State {
  FcConfig* config = nullptr;
  std::shared_ptr<PangoFontMap> font_map;
  std::shared_ptr<PangoContext> context;
  std::string ui_family;
  std::vector<FontInfo> fonts;
  std::map<std::pair<std::string, int>, FontId> font_ids;
  struct CacheEntry {
    std::shared_ptr<const detail::LayoutData> data;
    std::uint64_t last_used = 0;
  };
  std::unordered_map<std::string, CacheEntry> cache;
  std::uint64_t frame = 0;
  std::uint64_t font_generation = 0;

  ~State() {
    cache.clear();
    context.reset();
    font_map.reset();
    if (config != nullptr) FcConfigDestroy(config);
  }

  std::string family_for(std::string_view family) const {
    if (family.empty() || family.front() == '.') return ui_family;
    return std::string(family);
  }

  FontDescriptionPtr description(const Font& font, float size) const {
    FontDescriptionPtr description(pango_font_description_new());
    const auto family = family_for(font.family.view());
    pango_font_description_set_family(description.get(), family.c_str());
    pango_font_description_set_weight(description.get(),
                                      static_cast<PangoWeight>(std::clamp(std::lround(font.weight.value), 100L, 1000L)));
    pango_font_description_set_style(description.get(), font.style == FontStyle::Italic    ? PANGO_STYLE_ITALIC
                                                        : font.style == FontStyle::Oblique ? PANGO_STYLE_OBLIQUE
                                                                                           : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(description.get(), static_cast<double>(size) * PANGO_SCALE);
    return description;
  }

  FontId id_for(PangoFont* font) {
    if (font == nullptr || !PANGO_IS_FC_FONT(font)) return FontId{0};
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return FontId{0};
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    const auto key = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
    if (auto found = font_ids.find(key); found != font_ids.end()) return found->second;
    FontInfo info;
    info.file = key.first;
    // Prefer the English family name when the font carries several.
    FcChar8* family = nullptr;
    FcChar8* language = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      if (i == 0) info.family = reinterpret_cast<const char*>(family);
      if (FcPatternGetString(pattern, FC_FAMILYLANG, i, &language) == FcResultMatch &&
          std::strcmp(reinterpret_cast<const char*>(language), "en") == 0) {
        info.family = reinterpret_cast<const char*>(family);
        break;
      }
    }
    double weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) != FcResultMatch) {
      int integer_weight = FC_WEIGHT_REGULAR;
      if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &integer_weight) == FcResultMatch) weight = integer_weight;
    }
    info.weight = FontWeight{static_cast<float>(FcWeightToOpenTypeDouble(weight))};
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
    info.style = slant == FC_SLANT_ITALIC ? FontStyle::Italic : slant == FC_SLANT_OBLIQUE ? FontStyle::Oblique : FontStyle::Normal;
    fonts.push_back(std::move(info));
    const FontId id{static_cast<std::uint32_t>(fonts.size())};
    font_ids.emplace(key, id);
    return id;
  }

  std::shared_ptr<const detail::LayoutData> build(std::string_view text, std::span<const TextRun> runs,
                                                  const TextLayoutOptions& options) {
    auto data = std::make_shared<detail::LayoutData>();
    data->text = std::string(text);
    data->font_size = options.font_size;
    data->line_height = options.line_height;
    PangoLayout* layout = pango_layout_new(context.get());
    data->layout = share_object(layout);
    pango_layout_set_text(layout, data->text.data(), static_cast<int>(data->text.size()));
    const Font base_font = runs.empty() ? Font{".SystemUIFont", {}, FontStyle::Normal} : runs.front().font;
    auto base = description(base_font, options.font_size);
    pango_layout_set_font_description(layout, base.get());

    std::size_t covered = 0;
    for (const auto& run : runs) covered += run.length;
    const bool runs_cover = covered == text.size();
    bool uniform_color = true;
    for (const auto& run : runs) uniform_color = uniform_color && run.color == runs.front().color;
    AttrListPtr attributes(pango_attr_list_new());
    bool any_attribute = false;
    if (runs_cover && runs.size() > 0) {
      std::size_t start = 0;
      for (const auto& run : runs) {
        const auto begin = static_cast<guint>(start);
        const auto end = static_cast<guint>(start + run.length);
        start += run.length;
        auto add = [&](PangoAttribute* attribute) {
          attribute->start_index = begin;
          attribute->end_index = end;
          pango_attr_list_insert(attributes.get(), attribute);
          any_attribute = true;
        };
        if (!(run.font == base_font)) add(pango_attr_font_desc_new(description(run.font, options.font_size).get()));
        if (!uniform_color) {
          add(pango_attr_foreground_new(channel(run.color.r), channel(run.color.g), channel(run.color.b)));
          add(pango_attr_foreground_alpha_new(channel(run.color.a)));
        }
        if (run.background) {
          add(pango_attr_background_new(channel(run.background->r), channel(run.background->g), channel(run.background->b)));
          add(pango_attr_background_alpha_new(channel(run.background->a)));
        }
        if (run.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (run.strikethrough) add(pango_attr_strikethrough_new(TRUE));
      }
    }
    if (any_attribute) pango_layout_set_attributes(layout, attributes.get());
    if (options.wrap_width) {
      pango_layout_set_width(layout, static_cast<int>(std::max(0.0f, *options.wrap_width) * kPangoScale));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else if (options.ellipsis_width) {
      pango_layout_set_width(layout, static_cast<int>(std::max(0.0f, *options.ellipsis_width) * kPangoScale));
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }

    const int count = pango_layout_get_line_count(layout);
    float widest = 0;
    for (int i = 0; i < count; ++i) {
      PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
      PangoRectangle logical;
      pango_layout_line_get_extents(line, nullptr, &logical);
      TextLine entry;
      entry.start = static_cast<std::size_t>(line->start_index);
      entry.end = entry.start + static_cast<std::size_t>(line->length);
      entry.width = static_cast<float>(logical.width) / kPangoScale;
      entry.y = static_cast<float>(i) * options.line_height;
      const float ascent = static_cast<float>(-logical.y) / kPangoScale;
      const float height = static_cast<float>(logical.height) / kPangoScale;
      if (i == 0) {
        data->ascent = ascent;
        data->descent = height - ascent;
      }
      // Half-leading: the glyphs sit in the middle of the line box.
      data->baselines.push_back(entry.y + (options.line_height - height) / 2 + ascent);
      widest = std::max(widest, entry.width);
      std::vector<FontId> fonts_of_line;
      for (GSList* node = line->runs; node != nullptr; node = node->next) {
        auto* item = static_cast<PangoGlyphItem*>(node->data);
        fonts_of_line.push_back(id_for(item->item->analysis.font));
      }
      data->run_fonts.push_back(std::move(fonts_of_line));
      data->lines.push_back(entry);
    }
    data->size = {widest, static_cast<float>(count) * options.line_height};
    return data;
  }
};

TextSystem::TextSystem(const TextSystemOptions& options) : state_(std::make_unique<State>()) {
  state_->ui_family = options.ui_family;
  state_->config = options.system_fonts == TextSystemOptions::SystemFonts::Include ? FcInitLoadConfigAndFonts() : FcConfigCreate();
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (map == nullptr) map = pango_cairo_font_map_new();
  state_->font_map = share_object(map);
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), state_->config);
  state_->context = share_object(pango_font_map_create_context(map));
  PangoContext* context = state_->context.get();
  pango_context_set_language(context, pango_language_from_string(options.language.c_str()));
  pango_context_set_round_glyph_positions(context, FALSE);
  const FontOptionsPtr font_options(cairo_font_options_create());
  cairo_font_options_set_antialias(font_options.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(font_options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(font_options.get(), CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, font_options.get());  // Pango keeps a copy
  pango_cairo_context_set_resolution(context, 96);
}

TextSystem::~TextSystem() = default;

quro_core::Result<void> TextSystem::add_fonts(std::span<const std::span<const std::uint8_t>> fonts) {
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    if (!looks_like_font(fonts[i])) return quro_core::fail("font " + std::to_string(i + 1) + " is not a font file");
  }
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    QURO_TRY(auto path, font_files().path_for(fonts[i]));
    if (FcConfigAppFontAddFile(state_->config, reinterpret_cast<const FcChar8*>(path.c_str())) == FcFalse) {
      return quro_core::fail("font " + std::to_string(i + 1) + " cannot be read");
    }
  }
  if (PANGO_IS_FC_FONT_MAP(state_->font_map.get())) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(state_->font_map.get()));
  pango_context_changed(state_->context.get());
  state_->cache.clear();
  ++state_->font_generation;
  return {};
}

void TextSystem::prepare_fonts(std::span<const std::span<const std::uint8_t>> fonts) {
  font_files().prepare(fonts);
}

std::vector<std::string> TextSystem::all_font_names() const {
  PangoFontFamily** listed = nullptr;
  int count = 0;
  pango_font_map_list_families(state_->font_map.get(), &listed, &count);
  const GlibMemory<PangoFontFamily*> families(listed);  // the array is ours, the families the map's
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) names.insert(pango_font_family_get_name(families.get()[i]));
  return {names.begin(), names.end()};
}

FontId TextSystem::resolve_font(const Font& font) {
  auto description = state_->description(font, 16);
  const ObjectPtr<PangoFont> loaded(pango_font_map_load_font(state_->font_map.get(), state_->context.get(), description.get()));
  return state_->id_for(loaded.get());
}

std::optional<FontInfo> TextSystem::font_info(FontId id) const {
  if (id.value == 0 || id.value > state_->fonts.size()) return std::nullopt;
  return state_->fonts[id.value - 1];
}

TextLayout TextSystem::shape_line(std::string_view text, float font_size, std::span<const TextRun> runs) {
  TextLayoutOptions options;
  options.font_size = font_size;
  options.line_height = font_size * kDefaultLineHeight;
  return layout(text, runs, options);
}

TextLayout TextSystem::layout(std::string_view text, std::span<const TextRun> runs, const TextLayoutOptions& options) {
  bool uniform_color = true;
  for (const auto& run : runs) uniform_color = uniform_color && run.color == runs.front().color;
  std::string key;
  key.reserve(text.size() + 64 + runs.size() * 48);
  // The text's length first: a text holding what looks like the rest of a
  // key cannot meet another text's key.
  append_number(key, static_cast<double>(text.size()));
  key.append(text);
  append_number(key, options.font_size);
  append_number(key, options.line_height);
  append_number(key, options.wrap_width ? *options.wrap_width : -1.0);
  append_number(key, options.ellipsis_width ? *options.ellipsis_width : -1.0);
  for (const auto& run : runs) {
    append_number(key, static_cast<double>(run.length));
    append_number(key, static_cast<double>(run.font.family.view().size()));
    key.append(run.font.family.view());
    append_number(key, run.font.weight.value);
    append_number(key, static_cast<int>(run.font.style));
    if (!uniform_color) append_number(key, run.color.to_rgba32());
    if (run.background) append_number(key, run.background->to_rgba32());
    key.push_back(run.underline ? 'u' : '-');
    key.push_back(run.strikethrough ? 's' : '-');
  }
  auto& entry = state_->cache[key];
  entry.last_used = state_->frame;
  if (!entry.data) entry.data = state_->build(text, runs, options);
  return TextLayout(entry.data);
}

TextLayout TextSystem::layout(std::string_view text, const TextStyle& style, float rem_size, std::optional<float> wrap_width,
                              std::optional<float> ellipsis_width) {
  const TextRun run{text.size(), style.font(), style.color, std::nullopt, false, false};
  TextLayoutOptions options;
  options.font_size = style.font_size;
  options.line_height = style.line_height_px(rem_size);
  options.wrap_width = wrap_width;
  options.ellipsis_width = ellipsis_width;
  return layout(text, std::span<const TextRun>(&run, 1), options);
}

void TextSystem::warm_up(std::string_view sample, std::span<const Sized> fonts) {
  for (const Sized& sized : fonts) {
    const TextRun run{sample.size(), sized.font, black(), std::nullopt, false, false};
    TextLayoutOptions options;
    options.font_size = sized.size;
    options.line_height = sized.size * kDefaultLineHeight;
    (void)state_->build(sample, std::span<const TextRun>(&run, 1), options);
  }
}

void TextSystem::finish_frame() {
  ++state_->frame;
  drop_least_recent(state_->cache, kCachedLayouts, state_->frame, 3, [](const State::CacheEntry& entry) { return entry.last_used; });
}

std::size_t TextSystem::cached_layouts() const { return state_->cache.size(); }

std::uint64_t TextSystem::font_generation() const { return state_->font_generation; }

// --- TextLayout -------------------------------------------------------------

namespace {

const std::vector<TextLine>& no_lines() {
  static const std::vector<TextLine> empty;
  return empty;
}

std::size_t line_of(const detail::LayoutData& data, std::size_t index) {
  for (std::size_t i = 0; i < data.lines.size(); ++i) {
    const bool last = i + 1 == data.lines.size();
    if (index <= data.lines[i].end && (last || index < data.lines[i + 1].start)) return i;
  }
  return data.lines.empty() ? 0 : data.lines.size() - 1;
}

}  // namespace

std::string_view TextLayout::text() const { return data_ ? std::string_view(data_->text) : std::string_view(); }
float TextLayout::font_size() const { return data_ ? data_->font_size : 0; }
float TextLayout::line_height() const { return data_ ? data_->line_height : 0; }
Size TextLayout::size() const { return data_ ? data_->size : Size{}; }
const std::vector<TextLine>& TextLayout::lines() const { return data_ ? data_->lines : no_lines(); }
float TextLayout::ascent() const { return data_ ? data_->ascent : 0; }
float TextLayout::descent() const { return data_ ? data_->descent : 0; }

std::vector<ShapedRun> TextLayout::runs(std::size_t line_index) const {
  std::vector<ShapedRun> runs;
  if (!data_ || line_index >= data_->lines.size()) return runs;
  PangoLayoutLine* line = pango_layout_get_line_readonly(data_->layout.get(), static_cast<int>(line_index));
  std::size_t run_index = 0;
  float x = 0;
  for (GSList* node = line->runs; node != nullptr; node = node->next, ++run_index) {
    auto* item = static_cast<PangoGlyphItem*>(node->data);
    ShapedRun run;
    run.font = run_index < data_->run_fonts[line_index].size() ? data_->run_fonts[line_index][run_index] : FontId{0};
    for (int g = 0; g < item->glyphs->num_glyphs; ++g) {
      const PangoGlyphInfo& info = item->glyphs->glyphs[g];
      ShapedGlyph glyph;
      glyph.id = info.glyph;
      glyph.x = x + static_cast<float>(info.geometry.x_offset) / kPangoScale;
      glyph.index = static_cast<std::size_t>(item->item->offset + item->glyphs->log_clusters[g]);
      run.glyphs.push_back(glyph);
      x += static_cast<float>(info.geometry.width) / kPangoScale;
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

float TextLayout::x_for_index(std::size_t index) const { return position_for_index(index).x; }

Point TextLayout::position_for_index(std::size_t index) const {
  if (!data_ || data_->lines.empty()) return {};
  index = std::min(index, data_->text.size());
  const std::size_t l = line_of(*data_, index);
  const TextLine& entry = data_->lines[l];
  if (index >= entry.end) return {entry.width, entry.y};
  PangoLayoutLine* line = pango_layout_get_line_readonly(data_->layout.get(), static_cast<int>(l));
  int x = 0;
  pango_layout_line_index_to_x(line, static_cast<int>(index), FALSE, &x);
  return {static_cast<float>(x) / kPangoScale, entry.y};
}

std::optional<std::size_t> TextLayout::index_for_x(float x, std::size_t line_index) const {
  if (!data_ || line_index >= data_->lines.size()) return std::nullopt;
  const TextLine& entry = data_->lines[line_index];
  if (x < 0 || x >= entry.width) return std::nullopt;
  PangoLayoutLine* line = pango_layout_get_line_readonly(data_->layout.get(), static_cast<int>(line_index));
  int index = 0;
  int trailing = 0;
  if (!pango_layout_line_x_to_index(line, static_cast<int>(x * kPangoScale), &index, &trailing)) return std::nullopt;
  return static_cast<std::size_t>(index);
}

std::size_t TextLayout::closest_index_for_x(float x, std::size_t line_index) const {
  if (!data_ || data_->lines.empty()) return 0;
  line_index = std::min(line_index, data_->lines.size() - 1);
  const TextLine& entry = data_->lines[line_index];
  if (x <= 0) return entry.start;
  if (x >= entry.width) return entry.end;
  PangoLayoutLine* line = pango_layout_get_line_readonly(data_->layout.get(), static_cast<int>(line_index));
  int index = 0;
  int trailing = 0;
  pango_layout_line_x_to_index(line, static_cast<int>(x * kPangoScale), &index, &trailing);
  const char* text = data_->text.c_str();
  const char* position = text + index;
  for (int i = 0; i < trailing && *position != '\0'; ++i) position = g_utf8_next_char(position);
  return std::clamp(static_cast<std::size_t>(position - text), entry.start, entry.end);
}

std::size_t TextLayout::closest_index_for_position(Point position) const {
  if (!data_ || data_->lines.empty()) return 0;
  const float row = data_->line_height > 0 ? std::floor(position.y / data_->line_height) : 0;
  const auto line = static_cast<std::size_t>(std::clamp(row, 0.0f, static_cast<float>(data_->lines.size() - 1)));
  return closest_index_for_x(position.x, line);
}

void TextLayout::paint(Painter& painter, Point origin, Rgba color, TextAlign align, std::optional<float> width) const {
  if (!data_) return;
  cairo_t* cr = painter.native();
  const Bounds clip = painter.clip_bounds();
  cairo_save(cr);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  for (std::size_t i = 0; i < data_->lines.size(); ++i) {
    const TextLine& entry = data_->lines[i];
    const float top = origin.y + entry.y;
    if (top > clip.bottom() || top + data_->line_height < clip.top()) continue;
    float x = origin.x;
    if (width && align != TextAlign::Left) {
      const float room = *width - entry.width;
      x += align == TextAlign::Center ? room / 2 : room;
    }
    PangoLayoutLine* line = pango_layout_get_line_readonly(data_->layout.get(), static_cast<int>(i));
    cairo_move_to(cr, x, origin.y + data_->baselines[i]);
    pango_cairo_show_layout_line(cr, line);
  }
  cairo_restore(cr);
}

}  // namespace toolkit
