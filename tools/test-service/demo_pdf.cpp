/*
 * Draws the poem sheet with Cairo and Pango straight into a string. demo_pdf opens a PDF surface
 * whose output goes to append_bytes, has draw_page paint each page through text_at, then finishes
 * the surface and returns the collected bytes. Cairo keeps an error as a status that stays set, so
 * the drawing calls go unchecked and the status is read once after the pages and once after the
 * finish. The small deleter types let unique_ptr release the C objects on the early returns too.
 */
#include "demo_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <fmt/format.h>

#include <array>
#include <memory>
#include <string_view>

namespace quro_test_service {
namespace {

constexpr double kWidth = 600;
constexpr double kHeight = 760;
constexpr std::string_view kFaces = "LXGW WenKai,Noto Serif CJK SC,Noto Sans CJK SC";

struct Poem {
  std::string_view title;
  std::string_view author;
  std::array<std::string_view, 4> lines;
};

constexpr Poem kPoems[] = {
    {"春晓", "唐 · 孟浩然", {"春眠不觉晓，", "处处闻啼鸟。", "夜来风雨声，", "花落知多少。"}},
    {"咏柳", "唐 · 贺知章", {"碧玉妆成一树高，", "万条垂下绿丝绦。", "不知细叶谁裁出，", "二月春风似剪刀。"}},
};

struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoFree {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
struct LayoutFree {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontFree {
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

// Cairo may call this many times for one document, so the bytes are added to the string behind
// `closure`, which is `out` of demo_pdf; that string has to outlive the surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// One line of text whose baseline starts at (x, baseline), `size` points high.
void text_at(cairo_t* cairo, double x, double baseline, double size, bool bold, std::string_view text) {
  const std::unique_ptr<PangoLayout, LayoutFree> layout(pango_cairo_create_layout(cairo));
  const std::unique_ptr<PangoFontDescription, FontFree> font(pango_font_description_from_string(std::string(kFaces).c_str()));
  // An absolute size is taken in device units and not scaled by a font resolution; Pango counts in
  // 1/PANGO_SCALE, so 36 becomes 36 × 1024.
  pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
  pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout.get(), font.get());
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  // Pango places a layout by its top edge, so the distance from there to the baseline is taken
  // off: with a baseline 20 below the top, text asked for at 100 starts at 80.
  cairo_move_to(cairo, x, baseline - static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE);
  pango_cairo_show_layout(cairo, layout.get());
}

void draw_page(cairo_t* cairo, std::size_t page, std::size_t pages) {
  cairo_set_source_rgb(cairo, 0.93, 0.97, 0.91);
  cairo_rectangle(cairo, 0, 0, kWidth, kHeight);
  cairo_fill(cairo);
  cairo_set_source_rgb(cairo, 0.96, 0.72, 0.78);
  cairo_rectangle(cairo, 440, 50, 110, 110);
  cairo_fill(cairo);
  cairo_set_source_rgb(cairo, 0.20, 0.45, 0.30);
  text_at(cairo, 60, 100, 36, true, "春天的诗");
  cairo_set_source_rgb(cairo, 0.30, 0.30, 0.30);
  text_at(cairo, 60, 150, 20, false, fmt::format("第 {} 页，共 {} 页", page + 1, pages));

  cairo_set_source_rgb(cairo, 0.55, 0.65, 0.55);
  cairo_set_line_width(cairo, 2);
  // Ten rules, 48 apart, from y = 220 to 652. The baselines below sit 8 above a rule: the title at
  // 212, the poet at 260, the first line of the poem at 308 over the rule at 316. The spacing of
  // 48 therefore has to change in both loops.
  for (int line = 0; line < 10; ++line) {
    cairo_move_to(cairo, 60, 220 + 48 * line);
    cairo_line_to(cairo, 540, 220 + 48 * line);
  }
  cairo_stroke(cairo);

  // The poem sits on the lines: its title, the poet, then its four lines.
  const Poem& poem = kPoems[page % std::size(kPoems)];
  cairo_set_source_rgb(cairo, 0.15, 0.22, 0.30);
  text_at(cairo, 72, 212, 28, true, poem.title);
  cairo_set_source_rgb(cairo, 0.35, 0.40, 0.45);
  text_at(cairo, 72, 260, 18, false, poem.author);
  cairo_set_source_rgb(cairo, 0.15, 0.22, 0.30);
  for (std::size_t line = 0; line < poem.lines.size(); ++line) {
    text_at(cairo, 72, 308 + 48 * static_cast<double>(line), 26, false, poem.lines[line]);
  }
}

}  // namespace

quro_core::Result<std::string> demo_pdf(std::size_t pages) {
  if (pages == 0) return quro_core::fail("a demo PDF needs a page");
  std::string out;
  {
    const std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_pdf_surface_create_for_stream(append_bytes, &out, kWidth, kHeight));
    cairo_pdf_surface_restrict_to_version(surface.get(), CAIRO_PDF_VERSION_1_4);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, "春天的诗");
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, "2024-03-01T00:00:00");
    const std::unique_ptr<cairo_t, CairoFree> cairo(cairo_create(surface.get()));
    for (std::size_t page = 0; page < pages; ++page) {
      draw_page(cairo.get(), page, pages);
      cairo_show_page(cairo.get());
    }
    if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) {
      return quro_core::fail(fmt::format("the demo PDF cannot be drawn: {}", cairo_status_to_string(cairo_status(cairo.get()))));
    }
    // Finishing writes the rest of the document through append_bytes, so `out` is complete and the
    // surface's status final only after this call.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      return quro_core::fail(
          fmt::format("the demo PDF cannot be written: {}", cairo_status_to_string(cairo_surface_status(surface.get()))));
    }
  }
  return out;
}

}  // namespace quro_test_service
